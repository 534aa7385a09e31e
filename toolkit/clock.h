#pragma once

// Any thread.

#include <cstdint>

namespace zelk::ui {

// A monotonic clock in milliseconds: wall-clock changes never move it.
class IClock {
public:
    virtual ~IClock() = default;
    virtual std::uint64_t now_ms() const = 0;
};

// GetTickCount64.
class SystemClock final : public IClock {
public:
    std::uint64_t now_ms() const override;
};

// A clock for tests: moves only when told to.
class ManualClock final : public IClock {
public:
    explicit ManualClock(std::uint64_t start_ms = 0) : now_(start_ms) {}
    std::uint64_t now_ms() const override { return now_; }
    void advance(std::uint64_t milliseconds) { now_ += milliseconds; }

private:
    std::uint64_t now_;
};

} // namespace zelk::ui
