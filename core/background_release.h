#pragma once

// Any thread.

#include <functional>
#include <memory>
#include <utility>

namespace zelk {

// Frees what it is given on a thread of its own, in the order given. Freeing the rows of
// 100,000 entries takes tens of milliseconds under Wine's heap: a UI thread hands them
// over instead. What is handed over must be safe to destroy on another thread and must
// not need anything that ends before it is freed (see wait_for_background_releases).
void release_in_background(std::function<void()> release);

template <class T>
void release_in_background(T value) {
    auto held = std::make_shared<T>(std::move(value));
    release_in_background(std::function<void()>([held = std::move(held)]() mutable { held.reset(); }));
}

// Returns once everything handed over before the call is freed (before GDI+ ends, as
// bitmaps may be among it).
void wait_for_background_releases();

} // namespace zelk
