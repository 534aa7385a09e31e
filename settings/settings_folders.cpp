/*
 * Works out the two settings folders. The defaults live in a "settings" folder beside the program.
 * The user's files live in the folder named by an environment variable, or otherwise in "Zelk"
 * under the roaming application-data folder.
 */
#include "settings/settings_folders.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <memory>

#include "core/program_path.h"
#include "core/system_error.h"

namespace zelk {

namespace {

std::wstring environment_variable(const wchar_t* name) {
    DWORD length = ::GetEnvironmentVariableW(name, nullptr, 0);
    // A length of zero means the variable is unset or empty. Both cases return an empty string,
    // which for_this_program treats as unset.
    if (length == 0)
        return {};
    std::wstring value(length, L'\0');
    length = ::GetEnvironmentVariableW(name, value.data(), length);
    // The first call's length includes the terminating NUL and the second call's does not, so this
    // resize drops the trailing NUL.
    value.resize(length);
    return value;
}

std::wstring roaming_app_data() {
    PWSTR raw = nullptr;
    HRESULT result = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
    // The buffer is owned before the result is checked, so CoTaskMemFree frees it even when
    // check_hresult throws.
    std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owner(raw, &::CoTaskMemFree);
    check_hresult(result);
    return raw;
}

} // namespace

SettingsFolders SettingsFolders::for_this_program() {
    SettingsFolders folders;
    folders.program_settings = join_path(program_folder(), L"settings");
    folders.user = environment_variable(L"ZELK_USER_SETTINGS_DIR");
    if (folders.user.empty())
        folders.user = join_path(roaming_app_data(), L"Zelk");
    return folders;
}

} // namespace zelk
