/*
 * Keeps two maps from file name to remaining ticks, one for new rows and one for changed rows, and
 * runs the timer only while either map is non-empty. Marking stores a count of 3 or 4 and starts
 * the timer if needed. Each tick decrements every count, removes and reports the names that reach
 * zero, then stops the timer once both maps are empty. Erase and clear drop names without
 * reporting them.
 */
#include "filelist_view/highlighted_files_timer.h"

#include <utility>
#include <vector>

#include "core/contract.h"
#include "toolkit/timer.h"

namespace zelk {

HighlightedFilesTimer::HighlightedFilesTimer(std::function<void(const FileName&)> highlighting_ended,
                                             std::unique_ptr<ui::ITimer> timer)
    : highlighting_ended_(std::move(highlighting_ended)),
      timer_(timer ? std::move(timer) : std::make_unique<ui::Timer>()) {
    ZELK_PRECONDITION(static_cast<bool>(highlighting_ended_));
    timer_->set_interval(interval_milliseconds);
    timer_->set_enabled(false);
    timer_->on_tick = [this] { on_timer(); };
}

HighlightedFilesTimer::~HighlightedFilesTimer() {
    // The tick callback is detached before stopping, so no tick reaches on_timer during
    // destruction.
    timer_->on_tick = nullptr;
    timer_->set_enabled(false);
}

std::uint32_t HighlightedFilesTimer::get_highlight_intervals() const {
    return timer_->enabled() ? 4 : 3;
}

bool HighlightedFilesTimer::is_running() const {
    return timer_->enabled();
}

void HighlightedFilesTimer::mark_new(const FileName& name) {
    // Marking again overwrites the count, so the highlight starts over; a name can sit in both
    // maps at once.
    new_files_[name] = get_highlight_intervals();
    update_timer();
}

void HighlightedFilesTimer::mark_changed(const FileName& name) {
    changed_files_[name] = get_highlight_intervals();
    update_timer();
}

bool HighlightedFilesTimer::is_new(const FileName& name) const {
    return new_files_.contains(name);
}

void HighlightedFilesTimer::erase(const FileName& name) {
    new_files_.erase(name);
    changed_files_.erase(name);
    update_timer();
}

void HighlightedFilesTimer::clear() {
    new_files_.clear();
    changed_files_.clear();
    update_timer();
}

void HighlightedFilesTimer::update_timer() {
    const bool wanted = !new_files_.empty() || !changed_files_.empty();
    // set_enabled is called only when the wanted state differs, so marking while the timer runs
    // leaves its tick schedule as it is.
    if (wanted != timer_->enabled())
        timer_->set_enabled(wanted);
}

void HighlightedFilesTimer::on_timer() {
    // Changed names are ticked and reported before new ones within the same tick.
    tick_map(changed_files_);
    tick_map(new_files_);
    update_timer();
}

void HighlightedFilesTimer::tick_map(Counts& counts) {
    std::vector<FileName> ended;
    for (auto it = counts.begin(); it != counts.end();) {
        // A zero count breaks the precondition and is treated as ended; otherwise a count of 1
        // drops to 0 and the name is removed.
        if (!ZELK_PRECONDITION(it->second > 0) || --it->second == 0) {
            ended.push_back(it->first);
            it = counts.erase(it);
        } else {
            ++it;
        }
    }
    // Callbacks run after the loop, so the map is not changed while it is being iterated.
    for (const auto& name : ended)
        highlighting_ended_(name);
}

} // namespace zelk
