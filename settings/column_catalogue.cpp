/*
 * Accepts exactly the ids 1000 to 1003 and 2000 to 2003.
 */
#include "settings/column_catalogue.h"

namespace zelk {

bool FixedColumnCatalogue::is_valid(ColumnId id) const {
    return (id >= 1000 && id <= 1003) || (id >= 2000 && id <= 2003);
}

} // namespace zelk
