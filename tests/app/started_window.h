#pragma once

#include <string>
#include <vector>

#include "app/main_form.h"
#include "core/ui_strings.h"
#include "filelist/columns_manager.h"
#include "settings/column_catalogue.h"
#include "settings/custom_settings.h"
#include "tests/settings/temporary_folder.h"

namespace zelk::testing {

// The settings and the (hidden) main window of one start with this command line and
// show command, over empty settings folders.
struct StartedWindow {
    StartedWindow(const std::wstring& command_line, int show_command, const std::vector<AbsolutePath>& paths = {})
        : settings(command_line, show_command, reporter, catalogue, SettingsFolders{program.path(), user.path()}),
          form(&settings, &strings, columns, paths) {}

    TemporaryFolder program;
    TemporaryFolder user;
    UIStrings strings;
    ColumnsManager columns{strings};
    ColumnCatalogueAdapter<ColumnsManager> catalogue{columns};
    XML_IO_ErrorReporter reporter{[](const std::wstring&, const std::wstring&) {}};
    CustomSettings settings;
    MainForm form;
};

} // namespace zelk::testing
