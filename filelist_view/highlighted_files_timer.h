#pragma once

// Lives on the UI thread: the timer ticks there, and every call comes from there.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "core/file_name.h"

namespace zelk::ui {
class ITimer;
}

namespace zelk {

// Counts down the highlight of new and changed rows in ticks of 400 ms and reports
// each highlight that runs out. A name marked while the timer is stopped ends on the
// third tick; marked while it runs, on the fourth (its first tick comes early).
class HighlightedFilesTimer {
public:
    static constexpr unsigned interval_milliseconds = 400;

    // Precondition: the callback is not empty. The callback must not mark, erase or
    // clear. `timer` replaces the system timer (tests tick it themselves).
    explicit HighlightedFilesTimer(std::function<void(const FileName&)> highlighting_ended,
                                   std::unique_ptr<ui::ITimer> timer = nullptr);
    ~HighlightedFilesTimer();
    HighlightedFilesTimer(const HighlightedFilesTimer&) = delete;
    HighlightedFilesTimer& operator=(const HighlightedFilesTimer&) = delete;

    // Start or restart the name's highlight.
    void mark_new(const FileName& name);
    void mark_changed(const FileName& name);
    bool is_new(const FileName& name) const;
    // Every name highlighted, and whether it is new (else changed); the new ones last.
    template <class F>
    void for_each(F&& f) const {
        for (const auto& [name, ticks] : changed_files_)
            f(name, false);
        for (const auto& [name, ticks] : new_files_)
            f(name, true);
    }
    // End highlights without calling back.
    void erase(const FileName& name);
    void clear();

    // 3 while the timer is stopped, 4 while it runs.
    std::uint32_t get_highlight_intervals() const;
    bool is_running() const;

private:
    using Counts = std::map<FileName, std::uint32_t, CompareFileName>;

    void update_timer();
    void on_timer();
    // One tick for every name of the map; the names that ran out are removed and
    // called back afterwards, in name order.
    void tick_map(Counts& counts);

    std::function<void(const FileName&)> highlighting_ended_;
    Counts new_files_;
    Counts changed_files_;
    std::unique_ptr<ui::ITimer> timer_;
};

} // namespace zelk
