#pragma once

// Lives on the UI thread.

#include <memory>

#include "tabs/tab_list.h"
#include "toolkit/form.h"

namespace zelk {

class TabManager;
class UIStrings;

// A file list in a window of its own, detached from the tabs. Its caption is the
// bracketed product name and the path; its tooltips show at the window; new tabs
// and a list whose first listing fails go back to the tab manager (the failure as
// the warning "Detach"). It is never a selected tab, so its list keeps the
// monitoring it was made with.
class DetachedFileList final : public ui::Form, private ITabListHost {
public:
    // Makes the list through `factory`; throws what the factory throws.
    DetachedFileList(TabManager& manager, const TabListFactory& factory, const TabListArguments& arguments,
                     const UIStrings& strings);
    ~DetachedFileList() override;

    ITabList& list() const { return *list_; }

    // ITabListHost
    void waiting_failed(const std::wstring& message) override;
    void update() override;
    void show_warning_tooltip(const std::wstring& title, const std::wstring& text) override;
    void show_info_tooltip(const std::wstring& title, const std::wstring& text) override;
    void create_tab(const ViewPtr& view, const PresentationParameters& values, const AbsolutePath& path, bool fixed,
                    const std::optional<AbsolutePath>& file_to_select) override;
    void key_down(ListCommand command) override;
    void browse(const AbsolutePath& path) override;
    void indicate_operation() override;

protected:
    std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void layout();
    // Closes the window once the list's current call is over.
    void close_later();

    TabManager& manager_;
    const UIStrings& strings_;
    std::unique_ptr<ITabList> list_;
};

} // namespace zelk
