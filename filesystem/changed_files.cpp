/*
 * Merges file system events into a ChangedFiles batch by name: a deletion erases any new or
 * changed record of the name, and a change refreshes whichever record it belongs to.
 */
#include "filesystem/changed_files.h"

#include "core/contract.h"

namespace zelk {

namespace {

// A set keeps the element first inserted under an equal key, so the old record is erased first,
// letting the newer data take its place.
void replace(ChangedFiles::Entries& entries, const FindFileData& entry) {
    entries.erase(entry);
    entries.insert(entry);
}

} // namespace

void ChangedFiles::insert_new_file(const FindFileData& entry) {
    new_files_.insert(entry);
}

void ChangedFiles::insert_changed_file(const FindFileData& entry) {
    if (new_files_.count(entry) != 0)
        replace(new_files_, entry);
    else if (deleted_files_.count(entry.name) == 0)
        replace(changed_files_, entry);
}

void ChangedFiles::insert_deleted_file(const FileName& name) {
    const FindFileData key(name);
    new_files_.erase(key);
    changed_files_.erase(key);
    deleted_files_.insert(name);
}

void ChangedFiles::clear() {
    new_files_.clear();
    changed_files_.clear();
    deleted_files_.clear();
    needs_relisting_ = false;
    watch_failure_.reset();
    ZELK_POSTCONDITION(empty());
}

} // namespace zelk
