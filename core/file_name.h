#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace zelk {

class RelativePath;
class AbsolutePath;

// One path component, kept exactly as given. Never empty, never "." or "..", and
// free of the characters that file names forbid; compared case-insensitively.
// The text is immutable and shared by every copy: a listed entry's name, kept by the
// listing, the index and the icon loader's queue at once, is held once.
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
    FileName(const FileName& other) noexcept : text_(other.text_) { add_reference(); }
    FileName(FileName&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    FileName& operator=(const FileName& other) noexcept;
    FileName& operator=(FileName&& other) noexcept;
    ~FileName() { release(); }

    // A moved-from name reads as empty.
    const std::wstring& get_name() const noexcept { return text_ ? text_->text : empty_text(); }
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
    FileName(Unchecked, std::wstring name);

    struct SharedText {
        std::atomic<std::uint32_t> references{1};
        const std::wstring text;
    };
    static const std::wstring& empty_text() noexcept;
    void add_reference() const noexcept {
        if (text_)
            text_->references.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;

    SharedText* text_;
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
