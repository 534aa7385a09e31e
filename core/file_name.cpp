/*
 * Validates, stores and compares single path components. The text lives in a heap SharedText with
 * an atomic reference count. Copies share it, and moves hand over the pointer and leave a null
 * that reads as empty. Equality, hashing and ordering all go through the lower-cased helpers, so
 * sorted and hashed containers agree with operator==.
 */
#include "core/file_name.h"

#include <algorithm>
#include <ostream>

#include "core/contract.h"
#include "core/string_helper.h"

namespace zelk {

namespace {

// Rejects every control character below 32 as well as the quote, angle brackets, pipe, colon,
// asterisk, question mark and both slashes.
bool is_forbidden(wchar_t c) {
    if (c < 32)
        return true;
    switch (c) {
    case L'"': case L'<': case L'>': case L'|': case L':': case L'*': case L'?': case L'\\': case L'/':
        return true;
    default:
        return false;
    }
}

} // namespace

bool FileName::is_valid(std::wstring_view text) {
    if (text.empty() || text == L"." || text == L"..")
        return false;
    for (const wchar_t c : text) {
        if (is_forbidden(c))
            return false;
    }
    return true;
}

// Looser than is_valid: it still rejects control characters and slashes, but lets through the
// other characters that is_valid forbids.
bool FileName::is_valid_entry_name(std::wstring_view text) {
    if (text.empty() || text == L"." || text == L"..")
        return false;
    return std::none_of(text.begin(), text.end(), [](wchar_t c) { return c < 32 || c == L'\\' || c == L'/'; });
}

// The check reports but does not stop, so a failing name is still wrapped unchanged.
FileName FileName::entry_name(std::wstring name) {
    ZELK_PRECONDITION(is_valid_entry_name(name));
    return FileName(Unchecked{}, std::move(name));
}

FileName::FileName(std::wstring name) : text_(new SharedText{{1}, std::move(name)}) {
    ZELK_PRECONDITION(is_valid(text_->text));
}

FileName::FileName(Unchecked, std::wstring name) : text_(new SharedText{{1}, std::move(name)}) {}

// The new reference is added before the old one is released, so assigning a name to itself never
// frees the shared text on the way.
FileName& FileName::operator=(const FileName& other) noexcept {
    SharedText* const text = other.text_;
    other.add_reference();
    release();
    text_ = text;
    return *this;
}

// The moved-from name is left null and reads as empty through empty_text.
FileName& FileName::operator=(FileName&& other) noexcept {
    if (this != &other) {
        release();
        text_ = other.text_;
        other.text_ = nullptr;
    }
    return *this;
}

const std::wstring& FileName::empty_text() noexcept {
    static const std::wstring empty;
    return empty;
}

// fetch_sub returns the count before the decrement, so 1 means this was the last holder; acq_rel
// makes that holder see every other holder's use before the delete.
void FileName::release() noexcept {
    if (text_ && text_->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete text_;
    text_ = nullptr;
}

// Uses the last dot, so "a.tar.gz" gives "gz" and ".profile" gives "profile".
std::wstring FileName::get_extension() const {
    const std::wstring& name = get_name();
    const auto dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return {};
    return name.substr(dot + 1);
}

// "a.tar.gz" gives "a.tar", and ".profile" gives an empty string.
std::wstring FileName::get_name_without_extension() const {
    const std::wstring& name = get_name();
    const auto dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return name;
    return name.substr(0, dot);
}

// Case-insensitive, so "Readme.TXT" equals "readme.txt"; FileNameHash and CompareFileName use the
// same folding.
bool operator==(const FileName& a, const FileName& b) {
    return lowercase_equal(a.get_name(), b.get_name());
}

std::wostream& operator<<(std::wostream& out, const FileName& name) {
    return out << name.get_name();
}

std::size_t FileNameHash::operator()(const FileName& name) const {
    return lowercase_hash(name.get_name());
}

bool CompareFileName::operator()(const FileName& a, const FileName& b) const {
    return lowercase_less(a.get_name(), b.get_name());
}

} // namespace zelk
