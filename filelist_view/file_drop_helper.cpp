#include "filelist_view/file_drop_helper.h"

#include "filelist_view/file_list_helper.h"
#include "toolkit/drag_drop.h"

namespace zelk {
namespace {

constexpr std::uint8_t copy_effect = 1;
constexpr std::uint8_t move_effect = 2;

bool allows(DWORD allowed, std::uint8_t effect) { return (allowed & effect) != 0; }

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
    return FileDropServices{services.files_from_data_object, services.preferred_drop_effect,
                            services.paste_files_threaded};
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
    files_ = services_.files_from_data_object ? services_.files_from_data_object(data) : std::vector<AbsolutePath>{};
    preferred_ = services_.preferred_drop_effect ? services_.preferred_drop_effect(data) : 0;
    taken_from_ = data;
    taken_ = true;
    directories_.clear();
    roots_ = false;
    for (const AbsolutePath& file : files_) {
        if (file.is_root())
            roots_ = true;
        else
            directories_.insert(file.get_directory());
    }
}

std::uint8_t FileDropHelper::effect_at(const ui::DragEvent& event) const {
    if (files_.empty() || !target_directory_)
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
    files_.clear();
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
    const auto target = target_directory_ && !files_.empty() ? target_directory_(event.screen_point) : std::nullopt;
    const DropAction action =
        target ? decide_drop(files_, *target, event.key_state, preferred_, event.allowed) : DropAction{};
    drag_leave();
    if (action.effect == 0 || !services_.paste_files_threaded)
        return DROPEFFECT_NONE;
    const PasteReply reply = reply_for_ ? reply_for_(action.effect) : PasteReply{};
    try {
        services_.paste_files_threaded(*target, action.files, action.effect, false, reply);
    } catch (...) {
        if (!reply.report)
            throw;
        reply.report(std::current_exception());
        return DROPEFFECT_NONE;
    }
    // The move is ours, done on a thread of its own: the source must not delete anything.
    return action.effect == move_effect ? DROPEFFECT_NONE : DROPEFFECT_COPY;
}

} // namespace zelk
