#include "search/file_name_mask.h"

#include <windows.h>
#include <shlwapi.h>

#include <boost/regex.hpp>
#include <boost/regex/v5/w32_regex_traits.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/file_name.h"
#include "core/string_helper.h"
#include "search/boolean_parser.h"
#include "search/global_spirit_guard.h"

namespace zelk {

namespace {

using Regex = boost::basic_regex<wchar_t, boost::w32_regex_traits<wchar_t>>;

// The longest name and pattern the shell's wildcard matcher is given.
constexpr std::size_t wildcard_limit = 260;

struct Operand {
    std::wstring text;
    std::wstring lowered;
    std::optional<Regex> regex;   // absent when the text is not a valid expression
    // For "*" and a tail of ASCII without "*", "?" and ";" ("*.doc"): the tail, lower-cased.
    // On an ASCII name the shell's matcher then says exactly whether the name ends with the
    // tail in any letter case, and a search asks that of every entry.
    std::optional<std::wstring> ascii_tail;
};

std::optional<std::wstring> ascii_tail(const std::wstring& text) {
    if (text.empty() || text[0] != L'*' || text.size() >= wildcard_limit)
        return std::nullopt;
    const std::wstring_view tail = std::wstring_view(text).substr(1);
    for (const wchar_t c : tail)
        if (c < 0x20 || c >= 0x80 || c == L'*' || c == L'?' || c == L';')
            return std::nullopt;
    return lower_string(tail);
}

bool is_ascii(std::wstring_view text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
}

std::optional<Regex> compile(const std::wstring& text) {
    try {
        return Regex(text, boost::regex_constants::perl | boost::regex_constants::icase);
    } catch (const boost::regex_error&) {
    } catch (const std::runtime_error&) {
    }
    return std::nullopt;
}

bool regex_found(const Regex& regex, std::wstring_view name) {
    // A search that runs away raises a complexity error: it counts as no match.
    try {
        return boost::regex_search(name.begin(), name.end(), regex);
    } catch (const boost::regex_error&) {
    } catch (const std::runtime_error&) {
    }
    return false;
}

bool is_match(const Operand& operand, const std::wstring& name, std::wstring_view lowered_name, bool ascii_name) {
    if (lowered_name.find(operand.lowered) != std::wstring_view::npos)
        return true;
    if (name.size() < wildcard_limit && operand.text.size() < wildcard_limit) {
        if (operand.ascii_tail && ascii_name) {
            if (lowered_name.ends_with(*operand.ascii_tail))
                return true;
        } else if (::PathMatchSpecW(name.c_str(), operand.text.c_str())) {
            return true;
        }
    }
    return operand.regex && regex_found(*operand.regex, name);
}

// factor = operand | "!" factor ; operand = one or more characters other than "!" and the blank.
// The "!"s are counted, not recursed into: any number of them parses.
class MaskParser : public BooleanParser::ExpressionParser<MaskParser> {
public:
    using ExpressionParser::ExpressionParser;
    static constexpr bool groups = false;

    bool factor() {
        skip_blanks();
        const std::size_t save = pos_;
        std::size_t nots = 0;
        for (; at(L'!'); ++nots) {
            ++pos_;
            skip_blanks();
        }
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != L'!' && text_[pos_] != L' ')
            ++pos_;
        if (pos_ == start) {
            pos_ = save;
            return false;
        }
        program.push_operand(operands.size());
        operands.emplace_back(text_.substr(start, pos_ - start));
        for (; nots > 0; --nots)
            program.push_operator(BooleanParser::Program::Op::not_op);
        return true;
    }

    std::vector<std::wstring> operands;
};

} // namespace

struct FileNameMask::Compiled {
    bool valid = false;
    BooleanParser::Program program;
    std::vector<Operand> operands;
};

FileNameMask::FileNameMask(std::wstring mask) : mask_(std::move(mask)) {
    if (mask_.empty())
        return;
    auto compiled = std::make_shared<Compiled>();
    {
        GlobalSpiritGuard guard;
        MaskParser parser(mask_);
        compiled->valid = parser.parse();
        compiled->program = std::move(parser.program);
        for (auto& text : parser.operands) {
            Operand operand;
            operand.lowered = lower_string(text);
            operand.regex = compile(text);
            operand.ascii_tail = ascii_tail(text);
            operand.text = std::move(text);
            compiled->operands.push_back(std::move(operand));
        }
    }
    compiled_ = std::move(compiled);
}

bool FileNameMask::match(const FileName& name) const { return match(name.get_name()); }

bool FileNameMask::match(std::wstring_view name) const { return match(std::wstring(name)); }

bool FileNameMask::match(const std::wstring& name) const {
    if (!compiled_)
        return true;
    if (!compiled_->valid)
        return false;
    std::array<wchar_t, wildcard_limit> buffer;
    std::wstring spill;
    const std::wstring_view lowered = lower_string(name, buffer, spill);
    const bool ascii = is_ascii(name);
    return compiled_->program.evaluate(
        [&](std::size_t i) { return is_match(compiled_->operands[i], name, lowered, ascii); });
}

bool FileNameMask::is_valid(std::wstring_view text) {
    if (text.empty())
        return true;
    GlobalSpiritGuard guard;
    return MaskParser(text).parse();
}

} // namespace zelk
