#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/identity.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ranked_index.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>

#include "core/node_pool.h"
#include "filelist/columns_manager.h"
#include "filelist/file_records.h"
#include "settings/presentation_parameters.h"
#include "settings/priority_groups.h"

namespace zelk {

// Every entry of one listed directory, hidden ones included, in the view's display order
// and by name. Row numbers count the visible entries only.
// The main order holds the visible entries first and the hidden ones behind them (each
// part in display order), so that a visible entry's rank is its row number; names are
// hashed, case-insensitively. One ordered index and a hash keep a fill of 100,000 entries
// at a fraction of what three ordered indexes cost. The nodes live in a pool of the
// index's own, given back to the system with the index.
// Lives on the UI thread (the row model's), or on the thread that fills it before.
class FileListIndex {
public:
    // The display order: directories first (when asked), the sort column, the file groups
    // (a directory's priority is 0), the name without extension, the full name. Every rule
    // compares a value of each entry alone, so the order is a strict weak order.
    class FileSorter {
    public:
        // `sort_column` is the view's sort column resolved through the catalogue (or null).
        FileSorter(PriorityGroups priority_groups, PresentationParameters presentation_parameters,
                   ColumnPtr sort_column);
        bool operator()(const InitialFileInfo& a, const InitialFileInfo& b) const;

    private:
        friend class FileListIndex;
        std::int32_t priority(const InitialFileInfo& entry) const;

        PriorityGroups priority_groups_;
        PresentationParameters presentation_parameters_;
        ColumnPtr sort_column_;
        // get_priority of every grouped extension, by its lower-cased text: a look-up
        // here spares the system's lower-casing in most comparisons.
        std::map<std::wstring, std::int32_t, std::less<>> grouped_;
    };

private:
    struct MainOrder {};
    struct NameOrder {};

    // A record taken as visible whatever its attributes: the key of main_lower_bound.
    struct AsVisible {
        const InitialFileInfo& record;
    };
    // Orders before every hidden entry and after every visible one.
    struct FirstHidden {};

    // The display order with the hidden entries (when not shown) moved behind the visible
    // ones. Entries the display order finds equivalent have one name, which the name
    // index keeps out.
    class RowSorter {
    public:
        RowSorter(FileSorter sorter, bool show_hidden) : sorter_(std::move(sorter)), show_hidden_(show_hidden) {}
        const FileSorter& sorter() const noexcept { return sorter_; }
        bool operator()(const InitialFileInfo& a, const InitialFileInfo& b) const;
        bool operator()(const InitialFileInfo& a, const AsVisible& b) const;
        bool operator()(const AsVisible& a, const InitialFileInfo& b) const;
        bool operator()(const InitialFileInfo& a, FirstHidden) const;
        bool operator()(FirstHidden, const InitialFileInfo& b) const;

    private:
        bool hidden(const InitialFileInfo& entry) const;

        FileSorter sorter_;
        bool show_hidden_;
    };

    using Container = boost::multi_index_container<
        InitialFileInfo,
        boost::multi_index::indexed_by<
            boost::multi_index::ranked_unique<boost::multi_index::tag<MainOrder>,
                                              boost::multi_index::identity<InitialFileInfo>, RowSorter>,
            boost::multi_index::hashed_unique<
                boost::multi_index::tag<NameOrder>,
                boost::multi_index::member<InitialFileInfo, FileName, &InitialFileInfo::name>, FileNameHash>>,
        PoolAllocator<InitialFileInfo>>;

public:
    // Positions stay valid while their entry stays in the index. The entries cannot be
    // changed in place: replace_by_name moves a changed entry to its places.
    using MainPosition = Container::index<MainOrder>::type::const_iterator;
    using NamePosition = Container::index<NameOrder>::type::const_iterator;

    // `columns` resolves the view's sort column.
    FileListIndex(const PriorityGroups& priority_groups, const PresentationParameters& presentation_parameters,
                  const ColumnsManager& columns);

    // False, and the position of the entry in the way, when an entry of the same name (any
    // case) or an equivalent one is present; one in the way under another case is marked
    // a case twin.
    std::pair<MainPosition, bool> insert(const InitialFileInfo& entry);
    // The same, taking the entry when it goes in.
    std::pair<MainPosition, bool> insert(InitialFileInfo&& entry);
    // Inserts every entry, as insert does, at a fraction of its cost for many: the entries
    // are sorted on compact keys first and go in at the end of the main order. Of entries
    // of one name (any case) the first given stays, marked a case twin: a listing keeps the
    // first listed. Leaves `entries` empty.
    void insert_all(std::vector<InitialFileInfo>&& entries);
    // Moves the entry to its new places; false, with nothing changed, on a collision.
    bool replace_by_name(NamePosition position, const InitialFileInfo& entry);
    NamePosition erase(NamePosition position);
    // The next name position after the erased entry (names are hashed: in no particular
    // order), or the end when there is none of that name.
    NamePosition erase(const FileName& name);
    NamePosition find_by_name(const FileName& name) const;
    MainPosition project_name_to_main(NamePosition position) const;

    // The visible entries by row number, then the hidden ones.
    MainPosition main_index_begin() const { return container_.get<MainOrder>().begin(); }
    MainPosition main_index_end() const { return container_.get<MainOrder>().end(); }
    NamePosition name_index_begin() const { return container_.get<NameOrder>().begin(); }
    NamePosition name_index_end() const { return container_.get<NameOrder>().end(); }

    // Hidden entries included.
    std::size_t size() const { return container_.size(); }
    // Room for that many entries by name, so that a fill does not rehash as it grows.
    void reserve(std::size_t entries) { container_.get<NameOrder>().reserve(entries); }
    void clear() { container_.clear(); }

    bool is_visible(const InitialFileInfo& entry) const;
    // The number of visible entries; row numbers run below it.
    std::size_t visible_count() const;

    // The row number of a visible entry. Precondition: the entry is visible.
    unsigned main_index(MainPosition position) const;
    // The visible entry with row number n. Contract checks: n is below visible_count();
    // the end after a failure.
    MainPosition main_by_index(unsigned n) const;
    // The first visible entry that does not order before `record`, or the end.
    MainPosition main_lower_bound(const InitialFileInfo& record) const;

    const PresentationParameters& get_presentation_parameters() const noexcept { return presentation_parameters_; }

private:
    static Container::ctor_args_list make_ctor_args(const FileSorter& sorter, bool show_hidden);
    void mark_twin(MainPosition in_way, const FileName& given);

    Container container_;
    PresentationParameters presentation_parameters_;
};

} // namespace zelk
