#include "filelist_view/file_drop_helper.h"

#include <shlobj.h>

#include <cstring>
#include <string_view>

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
std::optional<std::vector<std::wstring_view>> wide_texts(const std::vector<std::uint8_t>& block) {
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

DropAction decide_drop(const std::vector<AbsolutePath>& files, const AbsolutePath& target, DWORD key_state,
                       std::uint8_t preferred, DWORD allowed) {
    DropAction action;
    for (const AbsolutePath& file : files) {
        // A root has no directory to be in; the shell refuses to copy a folder into itself.
        if (file.is_root() || file.get_directory() != target)
            action.files.push_back(file);
    }
    if (action.files.empty())
        return {};
    action.effect = requested_drop_effect(key_state, preferred, allowed);
    if (action.effect == 0)
        action.files.clear();
    return action;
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

void FileDropHelper::take(IDataObject* data) {
    block_ = services_.file_drop_block ? services_.file_drop_block(data) : std::nullopt;
    preferred_ = services_.preferred_drop_effect ? services_.preferred_drop_effect(data) : 0;
    taken_from_ = data;
    taken_ = true;
    find_directories();
}

void FileDropHelper::find_directories() {
    directories_.clear();
    roots_ = false;
    any_file_ = false;
    if (!block_)
        return;
    // Dragged files mostly come from one folder: a text whose part before its last
    // backslash is the previous valid file's, and whose name cannot change the folder,
    // is in that file's directory. Only the others get a path made.
    std::wstring_view previous_folder;
    bool previous_counted = false;
    std::vector<std::wstring> parsed;
    std::optional<std::vector<std::wstring_view>> texts = wide_texts(*block_);
    if (!texts) {
        parsed = ui::parse_file_drop(*block_);
        texts.emplace(parsed.begin(), parsed.end());
    }
    for (const std::wstring_view text : *texts) {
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
        any_file_ = true;
        if (file->is_root()) {
            roots_ = true;
            continue;
        }
        directories_.insert(file->get_directory());
        previous_folder = folder;
        previous_counted = slash != std::wstring::npos;
    }
}

std::uint8_t FileDropHelper::effect_at(const ui::DragEvent& event) const {
    if (!any_file_ || !target_directory_)
        return 0;
    const auto target = target_directory_(event.screen_point);
    if (!target)
        return 0;
    // As decide_drop: something goes unless every file is in the target already.
    const bool goes_somewhere = roots_ || directories_.size() > 1 ||
                                (directories_.size() == 1 && *directories_.begin() != *target);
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
    any_file_ = false;
    preferred_ = 0;
    taken_from_ = nullptr;
    taken_ = false;
    directories_.clear();
    roots_ = false;
}

DWORD FileDropHelper::drop(const ui::DragEvent& event) {
    // The drop's data is the one that counts: other data than the entered drag's is read.
    if (!taken_ || event.data != taken_from_)
        take(event.data);
    const auto target = target_directory_ && any_file_ ? target_directory_(event.screen_point) : std::nullopt;
    const std::uint8_t effect = target ? effect_at(event) : 0;
    std::vector<std::uint8_t> block = block_ ? std::move(*block_) : std::vector<std::uint8_t>{};
    drag_leave();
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
