#pragma once

// Lives on the UI thread.

#include <memory>

#include "filelist/directory_manager.h"
#include "filelist_view/list_directory_manager.h"

namespace zelk {

class ColumnsManager;
class ILoaderPlatform;

// Makes each list's DirectoryManager with its row model over the list control.
// `columns` must outlive every manager it makes. `loader_platform` replaces the
// shell and file system of the managers' loaders (null: the real ones).
// `make_directory_watcher` replaces how the change monitors are made (empty: the real one).
ListDirectoryManagerFactory directory_manager_factory(
    const ColumnsManager& columns, std::shared_ptr<ILoaderPlatform> loader_platform = nullptr,
    DirectoryManagerPlatform::MakeDirectoryWatcher make_directory_watcher = {});

} // namespace zelk
