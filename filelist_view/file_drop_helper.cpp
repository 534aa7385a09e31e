#include "filelist_view/file_drop_helper.h"

#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <set>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>

#include "filelist_view/file_list_helper.h"
#include "filesystem/exact_path.h"
#include "toolkit/data_object.h"
#include "toolkit/drag_drop.h"

namespace zelk {
namespace {

constexpr std::uint8_t copy_effect = 1;
constexpr std::uint8_t move_effect = 2;

bool allows(DWORD allowed, std::uint8_t effect) { return (allowed & effect) != 0; }

// The texts of a wide file-drop block as views into it: parse_file_drop's texts without
// a string made for each of thousands. None for another block; empty for one cut short,
// of which nothing is trusted.
std::optional<std::vector<std::wstring_view>> wide_texts(std::span<const std::uint8_t> block) {
    if (block.size() < sizeof(DROPFILES))
        return std::nullopt;
    DROPFILES header;
    std::memcpy(&header, block.data(), sizeof header);
    if (!header.fWide || header.pFiles % sizeof(wchar_t) != 0 || header.pFiles > block.size())
        return std::nullopt;
    const auto* const chars = reinterpret_cast<const wchar_t*>(block.data() + header.pFiles);
    const std::size_t count = (block.size() - header.pFiles) / sizeof(wchar_t);
    std::vector<std::wstring_view> texts;
    for (std::size_t at = 0;;) {
        const std::size_t start = at;
        while (at < count && chars[at] != L'\0')
            ++at;
        if (at >= count)
            return std::vector<std::wstring_view>{};
        if (at == start)
            return texts;
        texts.emplace_back(chars + start, at - start);
        ++at;
    }
}

} // namespace

std::uint8_t requested_drop_effect(DWORD key_state, std::uint8_t preferred, DWORD allowed) {
    std::uint8_t effect = copy_effect;
    if (key_state & MK_CONTROL)
        effect = copy_effect;
    else if (key_state & MK_SHIFT)
        effect = move_effect;
    else if (preferred == copy_effect || preferred == move_effect)
        effect = preferred;
    if (allows(allowed, effect))
        return effect;
    if (allows(allowed, copy_effect))
        return copy_effect;
    if (allows(allowed, move_effect))
        return move_effect;
    return 0;
}

FileDropServices file_drop_services(const FileCommandServices& services) {
    return FileDropServices{services.file_drop_block, services.preferred_drop_effect,
                            services.paste_file_drop_threaded};
}

FileDropHelper::FileDropHelper(FileDropServices services, TargetDirectory target_directory, DropFeedback feedback,
                               ReplyFor reply_for)
    : services_(std::move(services)),
      target_directory_(std::move(target_directory)),
      feedback_(std::move(feedback)),
      reply_for_(std::move(reply_for)) {}

FileDropHelper::~FileDropHelper() { detach(); }

void FileDropHelper::attach(HWND window) {
    detach();
    target_ = std::make_unique<ui::DropTarget>(window);
    target_->on_drag_enter = [this](const ui::DragEvent& event) { return drag_enter(event); };
    target_->on_drag_over = [this](const ui::DragEvent& event) { return drag_over(event); };
    target_->on_drag_leave = [this] { drag_leave(); };
    target_->on_drop = [this](const ui::DragEvent& event) { return drop(event); };
}

void FileDropHelper::detach() { target_.reset(); }

// The directories of a block's files, each once, and whether a root or any valid path is
// among them: enough to tell at each move of the mouse whether some file would go anywhere.
struct FileDropHelper::Scan {
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};
    std::set<AbsolutePath, CompareAbsolutePath> directories;
    bool roots = false;
    bool any_file = false;

    void run(std::span<const std::uint8_t> block) {
        // Dragged files mostly come from one folder: a text whose part before its last
        // backslash is the previous valid file's, and whose name cannot change the folder,
        // is in that file's directory. Only the others get a path made.
        std::wstring_view previous_folder;
        bool previous_counted = false;
        std::vector<std::wstring> parsed;
        std::optional<std::vector<std::wstring_view>> texts = wide_texts(block);
        if (!texts) {
            parsed = ui::parse_file_drop(block);
            texts.emplace(parsed.begin(), parsed.end());
        }
        std::size_t seen = 0;
        for (const std::wstring_view text : *texts) {
            if (++seen % 4096 == 0 && cancelled.load(std::memory_order_relaxed))
                return;
            const auto slash = text.rfind(L'\\');
            const std::wstring_view folder = slash == text.npos ? std::wstring_view{} : text.substr(0, slash);
            const std::wstring_view name = slash == text.npos ? std::wstring_view{} : text.substr(slash + 1);
            const bool plain_name = !name.empty() && name != L"." && name != L".." && name.find(L'/') == name.npos;
            if (previous_counted && plain_name && folder == previous_folder)
                continue;
            previous_counted = false;
            const auto file = path_from_exact_text(text);
            if (!file)
                continue;
            any_file = true;
            if (file->is_root()) {
                roots = true;
                continue;
            }
            directories.insert(file->get_directory());
            previous_folder = folder;
            previous_counted = slash != std::wstring::npos;
        }
        done.store(true, std::memory_order_release);
    }
};

void FileDropHelper::take(IDataObject* data) {
    if (scan_)
        scan_->cancelled = true;
    block_ = services_.file_drop_block ? services_.file_drop_block(data) : nullptr;
    preferred_ = services_.preferred_drop_effect ? services_.preferred_drop_effect(data) : 0;
    taken_from_ = data;
    taken_ = true;
    scan_ = std::make_shared<Scan>();
    if (!block_) {
        scan_->done = true;
        return;
    }
    // About a millisecond's texts are read here; more on a thread, while the mouse moves.
    constexpr std::size_t read_here = 64 * 1024;
    if (block_->bytes().size() <= read_here) {
        scan_->run(block_->bytes());
        return;
    }
    try {
        std::thread([scan = scan_, block = block_] {
            try {
                scan->run(block->bytes());
            } catch (...) {
                // Unknown stays unknown: the effect asked for is shown, the paste decides.
            }
        }).detach();
    } catch (const std::system_error&) {
        scan_->run(block_->bytes());
    }
}

std::uint8_t FileDropHelper::effect_at(const ui::DragEvent& event) const {
    if (!scan_ || !target_directory_)
        return 0;
    const bool known = scan_->done.load(std::memory_order_acquire);
    if (known && !scan_->any_file)
        return 0;
    const auto target = target_directory_(event.screen_point);
    if (!target)
        return 0;
    // As the paste's files_outside: something goes unless every file is in the target already.
    const auto& directories = scan_->directories;
    const bool goes_somewhere = !known || scan_->roots || directories.size() > 1 ||
                                (directories.size() == 1 && *directories.begin() != *target);
    return goes_somewhere ? requested_drop_effect(event.key_state, preferred_, event.allowed) : 0;
}

DWORD FileDropHelper::drag_enter(const ui::DragEvent& event) {
    take(event.data);
    return drag_over(event);
}

DWORD FileDropHelper::drag_over(const ui::DragEvent& event) {
    if (feedback_)
        feedback_(event.screen_point);
    return effect_at(event);
}

void FileDropHelper::drag_leave() {
    block_.reset();
    preferred_ = 0;
    taken_from_ = nullptr;
    taken_ = false;
    if (scan_)
        scan_->cancelled = true;
    scan_.reset();
}

DWORD FileDropHelper::drop(const ui::DragEvent& event) {
    // The drop's data is the one that counts: other data than the entered drag's is read.
    if (!taken_ || event.data != taken_from_)
        take(event.data);
    const std::uint8_t effect = effect_at(event);
    const auto target = effect != 0 ? target_directory_(event.screen_point) : std::nullopt;
    std::shared_ptr<const ui::HeldFormat> block = std::move(block_);
    drag_leave();
    if (!target || !block)
        return DROPEFFECT_NONE;
    if (effect == 0 || !services_.paste_file_drop_threaded)
        return DROPEFFECT_NONE;
    const PasteReply reply = reply_for_ ? reply_for_(effect) : PasteReply{};
    try {
        services_.paste_file_drop_threaded(*target, std::move(block), effect, reply);
    } catch (...) {
        if (!reply.report)
            throw;
        reply.report(std::current_exception());
        return DROPEFFECT_NONE;
    }
    // The move is ours, done on a thread of its own: the source must not delete anything.
    return effect == move_effect ? DROPEFFECT_NONE : DROPEFFECT_COPY;
}

} // namespace zelk
