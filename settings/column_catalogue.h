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

// Answers through a catalogue that tests its own id type, `is_valid(Catalogue::Column)`,
// such as the file-list engine's ColumnsManager. The catalogue must outlive this.
template <typename Catalogue>
class ColumnCatalogueAdapter final : public IColumnCatalogue {
public:
    explicit ColumnCatalogueAdapter(const Catalogue& catalogue) : catalogue_(catalogue) {}
    bool is_valid(ColumnId id) const override {
        return catalogue_.is_valid(static_cast<typename Catalogue::Column>(id));
    }

private:
    const Catalogue& catalogue_;
};

} // namespace zelk
