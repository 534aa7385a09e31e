#pragma once

#include <optional>
#include <set>

#include "core/file_name.h"
#include "filesystem/find_file_data.h"

namespace zelk {

// One batch of changes in a watched directory, merged by name (case-insensitively).
class ChangedFiles {
public:
    using Entries = std::set<FindFileData, CompareFindFileData>;
    using Names = std::set<FileName, CompareFileName>;

    const Entries& new_files() const { return new_files_; }
    const Entries& changed_files() const { return changed_files_; }
    const Names& deleted_files() const { return deleted_files_; }

    // Keeps a record already there. A name deleted earlier in the batch stays deleted as well.
    void insert_new_file(const FindFileData& entry);
    // A new entry takes the latest data and stays new; a deleted one stays deleted;
    // otherwise the latest change wins.
    void insert_changed_file(const FindFileData& entry);
    // Whatever the batch knew of the name becomes its deletion.
    void insert_deleted_file(const FileName& name);
    // Events were lost: the owner must list the directory again.
    bool needs_relisting() const { return needs_relisting_; }
    void set_needs_relisting() { needs_relisting_ = true; }
    // The watch ended with this error: no later change is seen until it is started again.
    std::optional<unsigned long> watch_failure() const { return watch_failure_; }
    void set_watch_failure(unsigned long error) { watch_failure_ = error; }
    // Also drops the relisting mark and the watch failure.
    void clear();

    bool empty() const {
        return new_files_.empty() && changed_files_.empty() && deleted_files_.empty() && !needs_relisting_ &&
               !watch_failure_;
    }

private:
    Entries new_files_;
    Entries changed_files_;
    Names deleted_files_;
    bool needs_relisting_ = false;
    std::optional<unsigned long> watch_failure_;
};

} // namespace zelk
