#pragma once

// Lives on the UI thread.

#include "filelist_view/file_list_helper.h"

namespace zelk {

class UIStrings;

// The file commands' dialogs as the program shows them: the quick path dialog, the
// parameters dialog and the ensure-directory boxes. The shell calls are left empty
// for the caller to fill. The strings must outlive the result.
FileCommandServices dialog_file_command_services(const UIStrings& strings);

} // namespace zelk
