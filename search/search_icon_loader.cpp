/*
 * Runs a worker thread that turns queued row icon requests into bitmaps, sharing one mutex and one
 * condition variable with the UI-thread calls. The request, prefer, hold and clear calls change
 * the pending map or the rule for choosing the next row, then wake the thread. The thread takes
 * one request, makes its icon with the lock released, and queues the answer unless clear ran in
 * the meantime; retrieve hands the queued answers over. on_ready is called only when the answer
 * queue goes from empty to non-empty, so the UI side must retrieve to get the next notice.
 */
#include "search/search_icon_loader.h"

#include <unordered_map>

#include "core/auto_co_initialize.h"
#include "core/gdiplus_error.h"
#include "core/system_error.h"
#include "shell/file_icon.h"
#include "shell/shell_icon_extraction.h"
#include "shell/shell_icon_extraction_model.h"
#include "toolkit/thread_name.h"

namespace zelk {

namespace {

constexpr unsigned icon_size = 16;

// The shell's icons as the file lists make them: one extraction, converted icons kept
// by image index; a file the shell knows nothing of gets its extension's icon.
class ShellResultIcons {
public:
    SharedBitmap operator()(const AbsolutePath& path, FileAttributes attributes) {
        try {
            // A system or GDI+ failure is not passed on: the code below returns the directory icon
            // or the extension's icon instead.
            return file_icon_with_overlay(extraction_, os_, path, icon_size, attributes, &converted_);
        } catch (const SystemError&) {
        } catch (const GdiplusError&) {
        }
        if (path.is_root() || attributes.is_directory()) {
            if (directory_.empty())
                directory_ = directory_icon(icon_size);
            return directory_;
        }
        const std::wstring extension = path.get_file_name().get_extension();
        // operator[] adds an empty bitmap the first time an extension is seen, so each extension's
        // icon is made once and then shared.
        auto& icon = by_extension_[extension];
        if (icon.empty())
            icon = extension_icon(extension, icon_size);
        return icon;
    }

private:
    ShellOS::OS os_ = get_os();
    ShellIconExtractionImpl extraction_;
    IconIndexCache converted_;
    SharedBitmap directory_;
    std::unordered_map<std::wstring, SharedBitmap> by_extension_;
};

} // namespace

SearchIconLoader::SearchIconLoader(std::function<void()> on_ready, MakeIcon make_icon)
    : on_ready_(std::move(on_ready)) {
    // thread_ is the last member, so every field that run reads is built before the thread starts.
    thread_ = std::thread([this, make_icon = std::move(make_icon)]() mutable { run(std::move(make_icon)); });
}

SearchIconLoader::~SearchIconLoader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SearchIconLoader::request(std::vector<ResultIconRequest> requests) {
    if (requests.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        for (auto& r : requests) {
            const int row = r.row;
            // pending_ is keyed by row, so a later request for the same row replaces the earlier
            // one.
            pending_.insert_or_assign(row, std::move(r));
        }
    }
    wake_.notify_all();
}

void SearchIconLoader::prefer(int first, int count) {
    {
        std::lock_guard lock(mutex_);
        prefer_first_ = first;
        prefer_count_ = count;
    }
    wake_.notify_all();
}

void SearchIconLoader::hold_rows_out_of_view(bool hold) {
    {
        std::lock_guard lock(mutex_);
        hold_out_of_view_ = hold;
    }
    wake_.notify_all();
}

void SearchIconLoader::clear() {
    std::lock_guard lock(mutex_);
    pending_.clear();
    answers_.clear();
    ++generation_;   // the icon in hand belongs to rows that are gone
}

std::vector<std::pair<int, SharedBitmap>> SearchIconLoader::retrieve() {
    std::lock_guard lock(mutex_);
    return std::exchange(answers_, {});
}

std::size_t SearchIconLoader::pending() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void SearchIconLoader::run(MakeIcon make_icon) {
    ui::set_thread_name(L"Search icons");
    AutoCoInitialize com;
    std::optional<ShellResultIcons> shell;
    // The shell maker is built on this thread, after COM is set up here, and it lives only as long
    // as run does.
    if (!make_icon) {
        shell.emplace();
        make_icon = [&shell](const AbsolutePath& path, FileAttributes attributes) { return (*shell)(path, attributes); };
    }
    std::unique_lock lock(mutex_);
    // A row in view first, else the first row waiting unless those are held.
    const auto next_request = [&] {
        // Example: after prefer(100, 20) with rows 5 and 130 pending, row 130 lies outside 100 to
        // 119; while held, nothing is served, otherwise row 5 is.
        auto next = pending_.lower_bound(prefer_first_);
        if (next != pending_.end() && next->first < prefer_first_ + prefer_count_)
            return next;
        return hold_out_of_view_ ? pending_.end() : pending_.begin();
    };
    for (;;) {
        auto next = pending_.end();
        // The predicate stores its pick in next while the lock is held, so the iterator stays
        // valid until erase.
        wake_.wait(lock, [&] { return stopping_ || (next = next_request()) != pending_.end(); });
        // Stopping is checked before any work, so requests still pending at destruction are
        // dropped.
        if (stopping_)
            return;
        ResultIconRequest request = std::move(next->second);
        pending_.erase(next);
        // The generation is read before unlocking; if clear() runs while the icon is made, the
        // comparison below drops the stale answer.
        const std::uint64_t generation = generation_;
        lock.unlock();
        SharedBitmap icon;
        try {
            icon = make_icon(request.path, request.attributes);
        } catch (...) {
            // No icon is no reason to lose the row: it keeps its blank image.
        }
        lock.lock();
        // An empty bitmap, which is also what a failed make_icon leaves, is never queued as an
        // answer.
        if (icon.empty() || generation != generation_)
            continue;
        const bool first = answers_.empty();
        answers_.emplace_back(request.row, std::move(icon));
        if (first && on_ready_) {
            // on_ready runs unlocked, so it can call retrieve or request without locking the
            // non-recursive mutex a second time.
            lock.unlock();
            on_ready_();
            lock.lock();
        }
    }
}

} // namespace zelk
