#pragma once

// Lives on the UI thread.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tabs/tab_list.h"

namespace zelk {

class ColumnsManager;
class UIStrings;

namespace ui {
class ListView;
class Window;
} // namespace ui

// A file list that reads its directory on the UI thread and shows the entries with
// their shell icons and the view's columns: the name first, then the view's
// columns in order. Directories come first, each group by name; ".." leads below a
// root. Enter or a double click opens a directory (in a new tab when the list is
// fixed), Backspace goes to the parent.
class PlainDirectoryList final : public ITabList {
public:
    // Throws SystemError when the directory cannot be read.
    PlainDirectoryList(ui::Window& parent, const RECT& bounds, const TabListArguments& arguments, ITabListHost& host,
                       const ColumnsManager& columns, const UIStrings& strings);
    ~PlainDirectoryList() override;

    // A factory for TabManager; `columns` and `strings` must outlive every list it makes.
    static TabListFactory factory(const ColumnsManager& columns, const UIStrings& strings);

    HWND handle() const override;
    AbsolutePath get_current_directory() const override { return path_; }
    bool is_fixed() const override { return fixed_; }
    bool is_waiting() const override { return false; }
    bool get_monitoring() const override { return monitoring_; }
    bool get_monitoring_subdirectories() const override { return false; }
    ViewPtr get_presentation_parameters_ref() const override { return view_; }
    void got_selection() override {}
    void lost_selection() override {}
    void close() override;

    // In place, or in a new tab when fixed. A directory that cannot be read leaves the
    // list as it was, with the warning "Browse to directory".
    void change_directory(const AbsolutePath& path);
    void browse_to_parent();

    ui::ListView& control() const { return *control_; }

private:
    void fill(const AbsolutePath& directory, const std::optional<AbsolutePath>& file_to_select);
    void activate(int row);
    int icon_of(const std::wstring& name, bool directory);

    ITabListHost& host_;
    const ColumnsManager& columns_;
    const UIStrings& strings_;
    std::unique_ptr<ui::ListView> control_;
    AbsolutePath path_;
    ViewPtr view_;
    PresentationParameters values_;
    bool fixed_;
    bool monitoring_;
    bool closed_ = false;
    // Shell icon per lower-case extension ("" for files without one, "\\" for directories).
    std::map<std::wstring, int> icons_;
};

} // namespace zelk
