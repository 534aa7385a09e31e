#pragma once

// Lives on the UI thread of its list view.

#include <map>
#include <string>
#include <vector>

#include "toolkit/list_view.h"

namespace zelk::ui {

// The columns of a list view that are switched on per run (the search window's result
// columns): each registered id is shown or not; rows are built column by column with
// add_to_item; widths follow the longest text of each column.
class DynamicColumns {
public:
    explicit DynamicColumns(IListView& list);
    DynamicColumns(const DynamicColumns&) = delete;
    DynamicColumns& operator=(const DynamicColumns&) = delete;

    // Registers the id once (a second registration changes nothing); a shown column
    // gets a header sized to its text.
    void add_column(int id, const std::wstring& header, bool shown);
    bool is_enabled(int id) const;
    // The first shown column's text becomes the row's text, the others are appended
    // as sub-items in the order of these calls. Ids that are not shown are ignored.
    void add_to_item(ListRow& row, int id, const std::wstring& text);
    // Removes every header and forgets every id.
    void clear();
    // Some column's longest text grew by more than 5 characters since the last resize.
    bool grown() const;
    // Resizes the columns only when grown().
    void auto_resize();
    // Resizes every shown column and records the current lengths.
    void force_auto_resize();

    // The list column of a shown id, or -1.
    int column_index(int id) const;

private:
    struct Column {
        int index = -1; // list column, or -1 when not shown
        std::wstring header;
        std::wstring longest;
        std::size_t resized_length = 0;
    };

    void resize(Column& column);

    IListView& list_;
    std::map<int, Column> columns_;
    int shown_ = 0;
};

} // namespace zelk::ui
