/*
 * Creates a uniquely named scratch directory in the user's temp folder for one test, makes
 * subdirectories and one-byte files inside it, and deletes the whole tree on destruction.
 */
#include "tests/filelist_view/list_view_test_support.h"

#include <fstream>
#include <stdexcept>

namespace zelk::testing {

TemporaryDirectory::TemporaryDirectory() {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring base(temp);
    while (!base.empty() && base.back() == L'\\')
        base.pop_back();
    // Names count up from the tick count until create_directory reports it made a fresh directory,
    // so a name already taken is skipped rather than reused.
    for (unsigned n = ::GetTickCount();; ++n) {
        root_ = std::filesystem::path(base + L"\\zelk-list-view-" + std::to_wstring(n));
        if (std::filesystem::create_directory(root_))
            break;
    }
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
}

AbsolutePath TemporaryDirectory::make_directory(const std::wstring& name) const {
    std::filesystem::create_directories(root_ / name);
    return AbsolutePath((root_ / name).wstring());
}

AbsolutePath TemporaryDirectory::make_file(const std::wstring& name) const {
    std::ofstream(root_ / name) << "x";
    return AbsolutePath((root_ / name).wstring());
}

} // namespace zelk::testing
