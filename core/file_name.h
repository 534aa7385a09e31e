#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace zelk {

class RelativePath;
class AbsolutePath;

// One path component, kept exactly as given. Never empty, never "." or "..", and
// free of the characters that file names forbid; compared case-insensitively.
class FileName {
public:
    static bool is_valid(std::wstring_view text);
    // A name a directory listing may give: also the characters Windows names cannot hold
    // (`"<>|:*?`) but a Linux name can, which this platform passes through unchanged. Not
    // for names the user types: those must be valid.
    static bool is_valid_entry_name(std::wstring_view text);
    // Precondition: is_valid_entry_name(name).
    static FileName entry_name(std::wstring name);

    // Precondition: is_valid(name). After a failed check the text is kept as given.
    explicit FileName(std::wstring name);

    const std::wstring& get_name() const noexcept { return name_; }
    // The text after the last dot; empty when there is no dot or the dot ends the name.
    std::wstring get_extension() const;
    // The text before the last dot; the whole name when there is none.
    std::wstring get_name_without_extension() const;

    friend bool operator==(const FileName& a, const FileName& b);

private:
    friend class RelativePath;
    friend class AbsolutePath;
    struct Unchecked {};
    // For pieces already validated as a whole, and for the empty neutral value that an
    // operation returns after a failed contract check.
    FileName(Unchecked, std::wstring name) : name_(std::move(name)) {}

    std::wstring name_;
};

std::wostream& operator<<(std::wostream& out, const FileName& name);

// Orders by the lower-cased names; the key order of sorted containers of names.
struct CompareFileName {
    bool operator()(const FileName& a, const FileName& b) const;
};

// Hashes names as operator== compares them; the key hash of hashed containers of names.
struct FileNameHash {
    std::size_t operator()(const FileName& name) const;
};

} // namespace zelk
