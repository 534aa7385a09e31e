#pragma once

// Lives on the UI thread.

#include "filelist_view/list_directory_manager.h"

namespace zelk {

class ColumnsManager;

// Makes each list's DirectoryManager with its row model over the list control.
// `columns` must outlive every manager it makes.
ListDirectoryManagerFactory directory_manager_factory(const ColumnsManager& columns);

} // namespace zelk
