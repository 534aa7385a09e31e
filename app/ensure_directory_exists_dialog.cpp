/*
 * Sorts the target path with one attribute query, then either accepts it, warns, or asks whether
 * to create the directory and tries to. look_up runs under a wait cursor and tells a missing root
 * apart from any other missing path, because only the second is offered for creation. ensure()
 * shows every box modal to the owner.
 */
#include "app/ensure_directory_exists_dialog.h"

#include <optional>

#include "core/auto_wait_cursor.h"
#include "core/ui_strings.h"
#include "filesystem/file_helper.h"
#include "toolkit/message_box.h"

namespace zelk {
namespace {

enum class Target { directory, missing_root, file, missing };

Target look_up(const AbsolutePath& path) {
    AutoWaitCursor wait;
    const DWORD attributes = ::GetFileAttributesW(path.get_path().c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Target::directory : Target::file;
    // A missing root cannot be made by creating a directory, so it gets a warning instead of the
    // offer to create it.
    return path.is_root() ? Target::missing_root : Target::missing;
}

} // namespace

EnsureDirectoryExistsDialog::EnsureDirectoryExistsDialog(AbsolutePath path, const UIStrings& strings, HWND owner)
    : path_(std::move(path)), strings_(strings), owner_(owner) {}

bool EnsureDirectoryExistsDialog::ensure() const {
    const auto text = [&](const std::wstring& why) { return path_.get_path() + L"\n" + why; };
    switch (look_up(path_)) {
    case Target::directory:
        return true;
    case Target::missing_root:
        ui::show_message_box(owner_, L"", text(strings_.path_does_not_exist()), ui::BoxIcon::warning);
        return false;
    case Target::file:
        ui::show_message_box(owner_, L"", text(strings_.target_directory_is_file()), ui::BoxIcon::warning);
        return false;
    case Target::missing:
        break;
    }
    // A "no" returns false with no further box.
    if (!ui::ask_yes_no(owner_, L"", text(strings_.create_target_directory_question())))
        return false;
    std::wstring error;
    bool made = false;
    {
        // The wait cursor covers only the creation attempt, so it is gone before any error box
        // appears.
        AutoWaitCursor wait;
        made = try_make_directory(path_, error);
    }
    if (!made)
        ui::show_message_box(owner_, L"", text(error), ui::BoxIcon::error);
    return made;
}

} // namespace zelk
