#pragma once

#include <string>

namespace zelk::testing {

// A plug-in DLL of the build, as a Windows path.
std::wstring example_plugin_file();
std::wstring throwing_plugin_file();
// Plug-ins whose entry point throws, or returns no object.
std::wstring throwing_entry_plugin_file();
std::wstring null_entry_plugin_file();

// Copies the DLL into the folder; returns the copy's path.
std::wstring copy_into(const std::wstring& file, const std::wstring& folder);

} // namespace zelk::testing
