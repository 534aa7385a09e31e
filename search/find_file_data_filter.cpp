/*
 * Compiles and evaluates filter expressions over directory entries. FilterParser splits the text
 * into conditions and a boolean program. compile_condition turns each condition into a field, a
 * direction and a 64-bit value, after replacing the string table's today and yesterday words with
 * the current day's short date. program() caches the result in one of two ways. A fixed copy is
 * built in the constructor when the expression has no day words. Otherwise a copy is rebuilt under
 * the cache's mutex whenever the clock's date moves. match runs the program against an entry's
 * times, size and attributes.
 */
#include "search/find_file_data_filter.h"

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/contract.h"
#include "core/ui_strings.h"
#include "filesystem/file_attributes_names.h"
#include "filesystem/find_file_data.h"
#include "search/boolean_parser.h"
#include "search/dimensional_size.h"
#include "search/global_spirit_guard.h"

namespace zelk {

namespace {

// factor = condition | "(" expression ")" ;
// condition = one or more characters other than "|", "&", "(" and ")".
class FilterParser : public BooleanParser::ExpressionParser<FilterParser> {
public:
    using ExpressionParser::ExpressionParser;
    static constexpr bool groups = true;

    // Blanks are not skipped here; they stay in the condition text and are trimmed when it is
    // split. A condition ends at any of "|", "&", "(" or ")", so none of these can appear inside a
    // value.
    bool factor() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && std::wstring_view(L"|&()").find(text_[pos_]) == std::wstring_view::npos)
            ++pos_;
        if (pos_ == start)
            return false;
        program.push_operand(conditions.size());
        conditions.emplace_back(text_.substr(start, pos_ - start));
        return true;
    }

    std::vector<std::wstring> conditions;
};

struct ParsedExpression {
    std::wstring left;
    std::wstring op;
    std::wstring right;
};

// parse takes the first operator of this list that occurs anywhere, not the leftmost one. Because
// "!=" is tried before "=", "Attributes != Hidden" splits at "!=" rather than at its "=".
const std::wstring_view all_ops[] = {L">", L"<", L"!=", L"="};

// The first operator of the list that occurs anywhere, split at its first occurrence.
std::optional<ParsedExpression> parse(std::wstring_view text) {
    for (const std::wstring_view op : all_ops) {
        const std::size_t at = text.find(op);
        if (at == std::wstring_view::npos)
            continue;
        return ParsedExpression{std::wstring(BooleanParser::trim(text.substr(0, at))), std::wstring(op),
                                std::wstring(BooleanParser::trim(text.substr(at + op.size())))};
    }
    return std::nullopt;
}

void replace_all(std::wstring& text, const std::wstring& word, const std::wstring& by) {
    if (word.empty())
        return;
    // The next search starts after the inserted text, so a replacement that itself contains the
    // word is not replaced again.
    for (std::size_t at = text.find(word); at != std::wstring::npos; at = text.find(word, at + by.size()))
        text.replace(at, word.size(), by);
}

} // namespace

struct FindFileDataFilter::Program {
    enum class Field { created, modified, accessed, size, attributes };
    struct Condition {
        Field field;
        // For attributes, true means "=" and false means "!=".
        bool greater_or_has;   // ">" for times and sizes, "=" for attributes
        std::uint64_t value;
    };
    bool valid = false;
    BooleanParser::Program steps;
    std::vector<Condition> conditions;
};

// Shared by every copy of the filter. fixed is written only in the constructor and read without a
// lock. program and day change only while mutex is held.
struct FindFileDataFilter::Cache {
    DateCulture culture;
    Clock clock;
    bool depends_on_date = false;
    std::shared_ptr<const Program> fixed;
    std::mutex mutex;
    std::shared_ptr<const Program> program;
    LocalDateTime day;
};

namespace {

struct ConditionContext {
    const UIStrings& strings;
    const DateCulture& culture;
    std::wstring today;
    std::wstring yesterday;
};

// Nothing for a condition the language does not know or whose value does not fit.
std::optional<FindFileDataFilter::Program::Condition> compile_condition(const ConditionContext& context,
                                                                         std::wstring text);

} // namespace

FindFileDataFilter::FindFileDataFilter(const UIStrings& strings, std::wstring expression)
    : FindFileDataFilter(strings, std::move(expression), DateCulture::from_locale(), &current_local_time) {}

FindFileDataFilter::FindFileDataFilter(const UIStrings& strings, std::wstring expression, DateCulture culture,
                                       Clock clock)
    : expression_(std::move(expression)), strings_(&strings), cache_(std::make_shared<Cache>()) {
    cache_->culture = std::move(culture);
    cache_->clock = std::move(clock);
    const std::wstring today = strings.today();
    const std::wstring yesterday = strings.yesterday();
    // A plain substring test on the whole expression; the actual replacement happens per condition
    // in compile_condition.
    cache_->depends_on_date = (!today.empty() && expression_.find(today) != std::wstring::npos) ||
                              (!yesterday.empty() && expression_.find(yesterday) != std::wstring::npos);
    // Without "Today" or "Yesterday" the compiled form never changes: made once, read without a lock.
    if (!expression_.empty() && !cache_->depends_on_date)
        cache_->fixed = program();
}

std::shared_ptr<const FindFileDataFilter::Program> FindFileDataFilter::program() const {
    if (cache_->fixed)
        return cache_->fixed;
    std::lock_guard lock(cache_->mutex);
    LocalDateTime now;
    // The clock is read only when the result can depend on the date or nothing has been compiled
    // yet.
    if (cache_->depends_on_date || !cache_->program)
        now = cache_->clock();
    // The cached program is reused when it ignores the day or was built for today's date. After
    // midnight the next call recompiles, so "Today" moves with the clock.
    if (cache_->program && (!cache_->depends_on_date || now.date() == cache_->day))
        return cache_->program;

    ConditionContext context{*strings_, cache_->culture, {}, {}};
    if (cache_->depends_on_date) {
        context.today = format_short_date(now.date(), cache_->culture);
        // "Yesterday" is the day number just before now's.
        context.yesterday = format_short_date(LocalDateTime::from_day_number(now.day_number() - 1), cache_->culture);
    }
    auto program = std::make_shared<Program>();
    {
        GlobalSpiritGuard guard;
        FilterParser parser(expression_);
        // If the parse fails, the loop stops at once. A condition that does not compile also marks
        // the whole program invalid, so match rejects every entry.
        program->valid = parser.parse();
        program->steps = std::move(parser.program);
        for (auto& text : parser.conditions) {
            if (!program->valid)
                break;
            const auto condition = compile_condition(context, std::move(text));
            if (condition)
                program->conditions.push_back(*condition);
            else
                program->valid = false;
        }
    }
    // An invalid program is cached too, so a bad expression is not parsed again on each match.
    cache_->program = program;
    cache_->day = now.date();
    return program;
}

bool FindFileDataFilter::is_valid() const { return expression_.empty() || program()->valid; }

bool FindFileDataFilter::match(const FindFileData& entry) const {
    if (expression_.empty())
        return true;
    const auto compiled = program();
    if (!compiled->valid)
        return false;
    return compiled->steps.evaluate([&](std::size_t i) {
        const Program::Condition& c = compiled->conditions[i];
        switch (c.field) {
        case Program::Field::attributes:
            // The test is whether the entry has the flag equals whether the operator was "=", so
            // "!=" matches entries that lack the flag.
            return entry.attributes.has(static_cast<std::uint32_t>(c.value)) == c.greater_or_has;
        case Program::Field::size:
            // The comparisons are strict: "Size > 10 KB" excludes an entry of exactly 10240 bytes.
            return c.greater_or_has ? entry.size > c.value : entry.size < c.value;
        default: {
            const std::uint64_t time = c.field == Program::Field::created    ? entry.creation_time
                                       : c.field == Program::Field::modified ? entry.last_write_time
                                                                              : entry.last_access_time;
            // Compares the entry's file time with the UTC file time converted from the condition's
            // local date.
            return c.greater_or_has ? time > c.value : time < c.value;
        }
        }
    });
}

namespace {

std::optional<FindFileDataFilter::Program::Condition> compile_condition(const ConditionContext& context,
                                                                         std::wstring text) {
    using Program = FindFileDataFilter::Program;
    if (!ZELK_PRECONDITION(!text.empty()))
        return std::nullopt;
    const UIStrings& strings = context.strings;
    // The words are replaced before the split, so "Modified > Today" becomes a date text that
    // parse_date_time reads as that day's midnight. An empty word is left untouched by
    // replace_all.
    replace_all(text, strings.today(), context.today);
    replace_all(text, strings.yesterday(), context.yesterday);
    const auto parsed = parse(text);
    if (!parsed)
        return std::nullopt;
    // Only used when the operator is ">" or "<"; attributes use "=" instead.
    const bool greater = parsed->op == L">";
    const bool time_or_size_op = parsed->op == L">" || parsed->op == L"<";

    std::optional<Program::Field> time_field;
    if (parsed->left == strings.created())
        time_field = Program::Field::created;
    else if (parsed->left == strings.modified())
        time_field = Program::Field::modified;
    else if (parsed->left == strings.accessed())
        time_field = Program::Field::accessed;
    if (time_field) {
        if (!time_or_size_op)
            return std::nullopt;
        const auto local = parse_date_time(parsed->right, context.culture);
        if (!local)
            return std::nullopt;
        const auto file_time = local_time_to_file_time(*local);
        if (!file_time)
            return std::nullopt;
        return Program::Condition{*time_field, greater, *file_time};
    }
    if (parsed->left == strings.size()) {
        // Both units and words come from the string table, so "Size > 2 K" is read with the same
        // unit words the user sees.
        const auto size = DimensionalSize(strings).try_parse(parsed->right);
        if (!time_or_size_op || !size)
            return std::nullopt;
        return Program::Condition{Program::Field::size, greater, *size};
    }
    if (parsed->left == strings.attributes()) {
        const FileAttributesNames names(strings);
        // Attributes take only "=" or "!=", and only a name the attribute table knows.
        if ((parsed->op != L"=" && parsed->op != L"!=") || !names.is_valid(parsed->right))
            return std::nullopt;
        return Program::Condition{Program::Field::attributes, parsed->op == L"=", names.attribute(parsed->right)};
    }
    return std::nullopt;
}

} // namespace

} // namespace zelk
