#include "app/plugins_manager.h"

#include <stdexcept>
#include <string>

#include "core/program_path.h"
#include "core/string_helper.h"
#include "core/thread_report.h"
#include "core/unique_handle.h"
#include "settings/settings_folders.h"
#include "toolkit/message_box.h"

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

// Intentionally never unloaded. A plug-in gets no call at exit, so it may leave its
// code hooked into the main window, which outlives this manager; and an exception
// thrown by Init carries code of its library (its what(), its destructor) up to the
// program's last report, after this manager is gone. Pinning makes any release of
// the library, ours or a stray one, a no-op.
void keep_loaded_for_the_process(UniqueModule library) {
    HMODULE pinned = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<const wchar_t*>(library.get()), &pinned))
        library.release(); // not pinned: our reference is never given back instead
}

// The exception's type and message, without the call stack that follows.
std::string first_line(const std::string& text) { return text.substr(0, text.find("\r\n")); }

// A file that holds no usable plug-in is left out; the start goes on.
void warn_skipped(const std::wstring& file, const std::string& reason) {
    ui::show_message_box(nullptr, L"Plug-ins", L"The plug-in " + file + L" was skipped: " + from_utf8(reason));
}

} // namespace

PluginsManager::PluginsManager(IZelkEngine& engine, const std::wstring& folder) {
    std::vector<std::wstring> files; // beside plugins_
    for (const std::wstring& file : files_in_listing_order(folder)) {
        // Never searched for: only the file itself, with its own folder for its imports.
        UniqueModule library(::LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        if (!library)
            continue;
        const auto entry =
            reinterpret_cast<ZelkGetPluginFunction>(
            reinterpret_cast<void*>(::GetProcAddress(library.get(), zelk_plugin_entry_point)));
        if (!entry)
            continue;
        IZelkPlugin* plugin = nullptr;
        try {
            plugin = entry();
        } catch (...) {
            // Described here, while the library that holds the exception's code is loaded.
            warn_skipped(file, first_line(describe_escaped_exception(std::current_exception())));
            continue;
        }
        if (!plugin) {
            warn_skipped(file, "It gave no plug-in object.");
            continue;
        }
        keep_loaded_for_the_process(std::move(library));
        plugins_.push_back(plugin);
        files.push_back(file);
    }
    for (std::size_t i = 0; i < plugins_.size(); ++i) {
        try {
            plugins_[i]->Init(engine);
        } catch (...) {
            // The report names the plug-in that failed: the exception alone may not.
            throw std::runtime_error("The plug-in " + to_utf8(files[i]) + " failed to start: " +
                                     first_line(describe_escaped_exception(std::current_exception())));
        }
    }
}

PluginsManager::PluginsManager(IZelkEngine& engine) : PluginsManager(engine, default_folder()) {}

PluginsManager::~PluginsManager() = default;

std::wstring PluginsManager::default_folder() {
    return join_path(program_folder(), L"plugins");
}

} // namespace zelk
