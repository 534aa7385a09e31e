#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zelk {

class FileName;

// A name-mask expression: operands joined by "|" (or) and "&" (and), each possibly
// negated by "!". An operand is a substring of the name, else a wildcard mask of the
// whole name, else a Perl regular expression searched in the name; letter case never
// matters. Operators are only read where an operand ended at a blank, so "1&2" is one
// operand. Immutable after construction: any thread may match at once.
class FileNameMask {
public:
    explicit FileNameMask(std::wstring mask = {});

    // An empty mask matches every name; a text that does not parse matches none.
    bool match(const FileName& name) const;
    bool match(std::wstring_view name) const;
    bool match(const std::wstring& name) const;
    // Whether the text parses; operand values, bad regular expressions included, do not matter.
    static bool is_valid(std::wstring_view text);

    const std::wstring& text() const { return mask_; }

private:
    struct Compiled;
    // The mask as typed; case is ignored by each matching step, so regular-expression
    // escapes keep their meaning ("\D" is not "\d").
    std::wstring mask_;
    std::shared_ptr<const Compiled> compiled_;
};

} // namespace zelk
