#pragma once

#include <mutex>

namespace zelk {

// One process-wide lock held while any name mask or filter expression is parsed, so
// the UI thread and search threads parse one after the other.
class GlobalSpiritGuard {
public:
    GlobalSpiritGuard() : lock_(m) {}
    GlobalSpiritGuard(const GlobalSpiritGuard&) = delete;
    GlobalSpiritGuard& operator=(const GlobalSpiritGuard&) = delete;

    static std::mutex m;

private:
    std::lock_guard<std::mutex> lock_;
};

} // namespace zelk
