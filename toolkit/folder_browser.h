#pragma once

// Lives on the UI thread.

#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <memory>
#include <string>

namespace zelk::ui {

struct CoTaskMemDeleter {
    void operator()(void* p) const noexcept { ::CoTaskMemFree(p); }
};
// An absolute item identifier list from the shell's allocator.
using UniqueItemIdList = std::unique_ptr<ITEMIDLIST, CoTaskMemDeleter>;

// What the shell's folder browser is asked to show.
struct FolderBrowserRequest {
    HWND owner = nullptr;
    std::wstring title;
    bool new_dialog_style = true;
    bool new_folder_button = false;
};

// Replaces the folder browser (tests answer without a dialog); returns the previous
// handler. An empty handler restores the shell's dialog. The handler returns the
// chosen item, or null when the user cancelled; it may throw.
using FolderBrowserHandler = std::function<UniqueItemIdList(const FolderBrowserRequest&)>;
FolderBrowserHandler set_folder_browser_handler(FolderBrowserHandler handler);

// Lets the user pick a shell folder (any item, virtual folders included) and returns
// its absolute list, or null when cancelled. Needs COM on the calling thread.
UniqueItemIdList browse_for_folder(const FolderBrowserRequest& request);

} // namespace zelk::ui
