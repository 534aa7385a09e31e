#pragma once

#include <functional>
#include <memory>
#include <string>

#include "filelist/local_date_time.h"
#include "search/date_time_parser.h"

namespace zelk {

class UIStrings;
struct FindFileData;

// A filter expression over an entry's times, size and attributes: conditions such as
// "Size > 10 KB", "Modified < Today", "Attributes = Hidden", joined by "|" and "&" (equal
// precedence, from the left) and grouped by parentheses. The words come from the string
// table. Copies share the compiled form; any thread may match at once.
class FindFileDataFilter {
public:
    // The local "now" behind "Today" and "Yesterday".
    using Clock = std::function<LocalDateTime()>;

    FindFileDataFilter(const UIStrings& strings, std::wstring expression);
    FindFileDataFilter(const UIStrings& strings, std::wstring expression, DateCulture culture, Clock clock);

    // An empty expression matches every entry; an invalid one matches none.
    bool match(const FindFileData& entry) const;
    bool is_valid() const;

    const std::wstring& expression() const { return expression_; }

    // The compiled form, opaque to callers.
    struct Program;

private:
    struct Cache;
    // The expression compiled for the current day: "Today" always means the day of the match.
    std::shared_ptr<const Program> program() const;

    std::wstring expression_;
    const UIStrings* strings_;
    std::shared_ptr<Cache> cache_;
};

} // namespace zelk
