#pragma once

// Lives on the UI thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/absolute_path.h"
#include "toolkit/timer.h"
#include "toolkit/window.h"

namespace zelk {

// The running search's animation: every directory and file still waiting to be
// looked at is a dot; processed ones disappear. Shrunk to no height while no search
// runs.
class SearchProgressControl final : public ui::Window {
public:
    static constexpr int expanded_height = 50;
    static constexpr unsigned animation_interval_ms = 120;

    // bounds: where it sits when expanded (its height is taken from expanded_height).
    SearchProgressControl(const ui::Window& parent, const RECT& bounds,
                          std::unique_ptr<ui::ITimer> timer = std::make_unique<ui::Timer>());
    ~SearchProgressControl() override;

    // Height expanded_height, animation on.
    void expand();
    // Height 0, animation off, everything forgotten.
    void shrink();
    // One merged progress record: the new entries become dots, the processed ones go.
    void update(const std::vector<AbsolutePath>& new_directories, const std::vector<AbsolutePath>& new_files,
                const std::vector<AbsolutePath>& processed_directories,
                const std::vector<AbsolutePath>& processed_files);

    int height() const { return expanded_ ? expanded_height : 0; }
    bool animating() const { return timer_->enabled(); }
    std::size_t pending_directories() const { return directories_.total; }
    std::size_t pending_files() const { return files_.total; }
    // Places it (its height follows the state).
    void set_position(int x, int y, int width);

    // Raised after expand or shrink changed the height; the parent lays itself out.
    std::function<void()> on_height_changed;

protected:
    std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    // A multiset of path texts: one path may be reported by two locations.
    struct Pending {
        std::unordered_map<std::wstring, std::size_t> counts;
        std::size_t total = 0;
        void add(const AbsolutePath& path);
        void remove(const AbsolutePath& path);
        void clear();
    };

    void paint(HDC dc);
    // The dots drawn for a count in one line.
    int dots(std::size_t count) const;
    void resize_to_state();

    std::unique_ptr<ui::ITimer> timer_;
    Pending directories_;
    Pending files_;
    bool expanded_ = false;
    unsigned phase_ = 0;
    std::pair<int, int> shown_{-1, -1};   // the dots of each line at the last paint
    int x_ = 0, y_ = 0, width_ = 0;
};

} // namespace zelk
