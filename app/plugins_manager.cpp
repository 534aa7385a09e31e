#include "app/plugins_manager.h"

#include "core/program_path.h"
#include "core/unique_handle.h"
#include "settings/settings_folders.h"

namespace zelk {

namespace {

std::vector<std::wstring> files_in_listing_order(const std::wstring& folder) {
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW data{};
    UniqueFindHandle find(::FindFirstFileW(join_path(folder, L"*").c_str(), &data));
    if (!find)
        return files;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(join_path(folder, data.cFileName));
    } while (::FindNextFileW(find.get(), &data));
    return files;
}

} // namespace

PluginsManager::PluginsManager(IZelkEngine& engine, const std::wstring& folder) {
    for (const std::wstring& file : files_in_listing_order(folder)) {
        // Never searched for: only the file itself, with its own folder for its imports.
        UniqueModule library(::LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        if (!library)
            continue;
        const auto entry =
            reinterpret_cast<ZelkGetPluginFunction>(
            reinterpret_cast<void*>(::GetProcAddress(library.get(), zelk_plugin_entry_point)));
        IZelkPlugin* plugin = entry ? entry() : nullptr;
        if (!plugin)
            continue;
        plugins_.push_back(plugin);
        libraries_.push_back(library.release());
    }
    for (IZelkPlugin* plugin : plugins_)
        plugin->Init(engine);
}

PluginsManager::PluginsManager(IZelkEngine& engine) : PluginsManager(engine, default_folder()) {}

PluginsManager::~PluginsManager() = default;

std::wstring PluginsManager::default_folder() {
    return join_path(program_folder(), L"plugins");
}

} // namespace zelk
