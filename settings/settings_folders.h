#pragma once

#include <string>

#include "core/string_helper.h" // join_path, used with the folders

namespace zelk {

// Where the settings live. Tests pass their own temporary folders.
struct SettingsFolders {
    // The read-only defaults: the "settings" folder beside the program.
    std::wstring program_settings;
    // The user's own files: "Zelk" under the roaming application-data folder, or the
    // folder named by the environment variable ZELK_USER_SETTINGS_DIR when it is set.
    std::wstring user;

    // Throws SystemError when the system cannot name a folder.
    static SettingsFolders for_this_program();
};

} // namespace zelk
