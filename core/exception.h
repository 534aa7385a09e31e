#pragma once

namespace zelk {

// Base of the program's own exceptions. No data, no text: derived types carry a
// numeric code. Thrown by value and caught by the concrete type, never as Exception.
// Not a std::exception: where any exception must be caught, catch (...).
class Exception {
public:
    Exception() = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    virtual ~Exception() = default;
};

} // namespace zelk
