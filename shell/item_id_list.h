#pragma once

#include <windows.h>
#include <shlobj.h>

namespace zelk {

// Sole owner of one shell item identifier list, absolute or relative (the type
// does not record which). Null means empty; the desktop's list (the terminator
// alone) is not empty. Copies clone the list and never share memory.
// One object is used by one thread at a time.
class ItemIdList {
public:
    ItemIdList() noexcept = default;
    // Takes over a list from the shell's allocator; null fails a contract check.
    explicit ItemIdList(LPITEMIDLIST list);
    // Clones; a failed clone raises ShellException 22.
    ItemIdList(const ItemIdList& other);
    ItemIdList(ItemIdList&& other) noexcept;
    ItemIdList& operator=(ItemIdList other) noexcept;
    ~ItemIdList();

    void swap(ItemIdList& other) noexcept;
    bool empty() const noexcept { return list_ == nullptr; }

    // Items from the first to the end, terminator included: the desktop counts 1.
    unsigned count() const;

    // Drops the last item in place; needs count() > 1. ShellException 23 when the
    // shell refuses.
    void remove_last_id();

    // The list, still owned; not for an empty object.
    LPITEMIDLIST get() const;

    // Hands the list over to the caller.
    LPITEMIDLIST release() noexcept;

    friend bool operator==(const ItemIdList& a, const ItemIdList& b);
    friend bool operator!=(const ItemIdList& a, const ItemIdList& b) { return !(a == b); }

private:
    LPITEMIDLIST list_ = nullptr;
};

inline void swap(ItemIdList& a, ItemIdList& b) noexcept { a.swap(b); }

} // namespace zelk
