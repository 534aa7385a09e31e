#pragma once

// Lives on the UI thread.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tabs/tab_list.h"

namespace zelk {

class TabManager;

// The images a tab title shows, in the order they are drawn.
enum class TitleImage { view_picture, waiting, monitoring_off, subdirectories_tracked };

// One tab page: hosts one file list and turns the list's state into the tab's title.
class BaseFileTabPage final : public ITabListHost {
public:
    // Makes the list through `factory`; throws what the factory throws (no page then).
    BaseFileTabPage(TabManager& manager, ui::Window& parent, const RECT& bounds, const TabListFactory& factory,
                    const TabListArguments& arguments);
    ~BaseFileTabPage() override;
    BaseFileTabPage(const BaseFileTabPage&) = delete;
    BaseFileTabPage& operator=(const BaseFileTabPage&) = delete;

    ITabList& list() const { return *list_; }

    // The path shown in the title.
    const std::wstring& get_title() const noexcept { return title_; }
    bool is_fixed() const noexcept { return fixed_; }
    const std::vector<TitleImage>& get_title_images() const noexcept { return images_; }

    // Raised by update(): the title's path, fixed flag or images may have changed.
    std::function<void()> on_title_changed;

    void set_bounds(const RECT& bounds);
    void set_visible(bool visible);
    void got_selection();
    void lost_selection();
    // Closes the list; the owner destroys the page afterwards.
    void close();

    // ITabListHost
    void waiting_failed(const std::wstring& message) override;
    void update() override;
    void show_warning_tooltip(const std::wstring& title, const std::wstring& text) override;
    void show_info_tooltip(const std::wstring& title, const std::wstring& text) override;
    void create_tab(const ViewPtr& view, const PresentationParameters& values, const AbsolutePath& path, bool fixed,
                    const std::optional<AbsolutePath>& file_to_select) override;
    void key_down(ListCommand command) override;
    void indicate_operation() override;
    // Updates the title and records the path in the tab manager's history.
    void browse(const AbsolutePath& path) override;

private:
    TabManager& manager_;
    std::unique_ptr<ITabList> list_;
    std::wstring title_;
    bool fixed_ = false;
    std::vector<TitleImage> images_;
    bool closed_ = false;
};

} // namespace zelk
