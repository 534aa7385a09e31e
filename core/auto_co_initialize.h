#pragma once

namespace zelk {

// Makes the current thread a single-threaded COM apartment for the scope. Only a
// successful initialisation is undone, so a thread already in another apartment is
// left as it was.
class AutoCoInitialize {
public:
    AutoCoInitialize() noexcept;
    ~AutoCoInitialize();
    AutoCoInitialize(const AutoCoInitialize&) = delete;
    AutoCoInitialize& operator=(const AutoCoInitialize&) = delete;

private:
    bool initialized_;
};

} // namespace zelk
