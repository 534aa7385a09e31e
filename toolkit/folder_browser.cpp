/*
 * Shows the shell's folder browser, or calls the installed replacement instead. The replacement
 * lives in a function-local static that is created on first use.
 */
#include "toolkit/folder_browser.h"

#include "core/replaceable_handler.h"

namespace zelk::ui {

namespace {

ReplaceableHandler<FolderBrowserHandler>& handler() {
    static ReplaceableHandler<FolderBrowserHandler> instance;
    return instance;
}

UniqueItemIdList shell_browse(const FolderBrowserRequest& request) {
    BROWSEINFOW info{};
    info.hwndOwner = request.owner;
    // An empty title is passed as null rather than as an empty string.
    info.lpszTitle = request.title.empty() ? nullptr : request.title.c_str();
    if (request.new_dialog_style)
        info.ulFlags |= BIF_NEWDIALOGSTYLE;
    if (!request.new_folder_button)
        info.ulFlags |= BIF_NONEWFOLDERBUTTON;
    // The returned list is owned and later freed with CoTaskMemFree. It is null when the user
    // cancels.
    return UniqueItemIdList(::SHBrowseForFolderW(&info));
}

} // namespace

FolderBrowserHandler set_folder_browser_handler(FolderBrowserHandler replacement) {
    return handler().replace(std::move(replacement));
}

UniqueItemIdList browse_for_folder(const FolderBrowserRequest& request) {
    // A non-empty replacement answers alone. An empty one falls through to the shell dialog.
    if (const auto replaced = handler().get())
        return replaced(request);
    return shell_browse(request);
}

} // namespace zelk::ui
