/*
 * Holds one shell item identifier list and frees it with ILFree when the owner is destroyed. A
 * copy makes its own list with ILClone. Assignment takes its argument by value and swaps with it,
 * so copy and move assignment share one path, and the old list is freed along with the temporary.
 */
#include "shell/item_id_list.h"

#include "core/contract.h"
#include "core/shell_exception.h"

#include <utility>

namespace zelk {

ItemIdList::ItemIdList(LPITEMIDLIST list) : list_(list) {
    ZELK_PRECONDITION(list != nullptr);
}

ItemIdList::ItemIdList(const ItemIdList& other) {
    if (other.list_ == nullptr)
        return;
    list_ = ILClone(other.list_);
    if (list_ == nullptr)
        throw ShellException(ShellException::copy_id_list_failed);
}

ItemIdList::ItemIdList(ItemIdList&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}

ItemIdList& ItemIdList::operator=(ItemIdList other) noexcept {
    swap(other);
    return *this;
}

ItemIdList::~ItemIdList() {
    if (list_ != nullptr)
        ILFree(list_);
}

void ItemIdList::swap(ItemIdList& other) noexcept { std::swap(list_, other.list_); }

unsigned ItemIdList::count() const {
    if (!ZELK_PRECONDITION(!empty()))
        return 0;
    unsigned result = 1;
    // Walks the list item by item, stepping forward by each mkid.cb byte size until it reaches the
    // zero-size terminator. Starting at 1 counts that terminator, so a list with two items gives
    // 3.
    for (LPCITEMIDLIST item = list_; item->mkid.cb != 0;
         item = reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE*>(item) + item->mkid.cb))
        ++result;
    return result;
}

void ItemIdList::remove_last_id() {
    const unsigned before = count();
    if (!ZELK_PRECONDITION(before > 1))
        return;
    // The count is checked again as well as the shell's return value, so a shell call that reports
    // success but leaves the list unchanged still raises.
    if (!ILRemoveLastID(list_) || count() != before - 1)
        throw ShellException(ShellException::remove_last_id_failed);
    ZELK_POSTCONDITION(count() == before - 1);
}

LPITEMIDLIST ItemIdList::get() const {
    ZELK_PRECONDITION(!empty());
    return list_;
}

LPITEMIDLIST ItemIdList::release() noexcept { return std::exchange(list_, nullptr); }

bool operator==(const ItemIdList& a, const ItemIdList& b) {
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    return ILIsEqual(a.list_, b.list_) != FALSE;
}

} // namespace zelk
