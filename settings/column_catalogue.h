#pragma once

#include "settings/presentation_parameters.h"

namespace zelk {

// The column ids a saved view may name. The file-list engine's column catalogue is
// the real one; the settings only need to know which ids exist.
class IColumnCatalogue {
public:
    virtual ~IColumnCatalogue() = default;
    virtual bool is_valid(ColumnId id) const = 0;
};

// The eight fixed ids: 1000-1003 (times) and 2000-2003 (sizes and counts).
class FixedColumnCatalogue : public IColumnCatalogue {
public:
    bool is_valid(ColumnId id) const override;
};

} // namespace zelk
