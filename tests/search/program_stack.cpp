/*
 * Reads zelk.exe's stack reservation by taking the first 4096 bytes of its image and reading
 * SizeOfStackReserve from the 64-bit NT headers that the DOS header points to. It then runs a
 * callable on a new thread reserved to that size and waits for it, so the code under test meets
 * the same stack limit as the program's own threads. A missing image or a header outside the bytes
 * read gives 0, which run reports as a test failure.
 */
#include "tests/search/program_stack.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zelk::program_stack {

namespace {

// Changes forward slashes to backslashes and prefixes drive Z:, so "/a/b" becomes "Z:\a\b".
std::wstring program_path() {
    const std::string linux_path = ZELK_PROGRAM_PATH;
    std::wstring path = L"Z:";
    for (const char c : linux_path)
        path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

DWORD WINAPI run_body(void* body) {
    (*static_cast<const std::function<void()>*>(body))();
    return 0;
}

} // namespace

unsigned long long reserve() {
    std::vector<char> head(4096);
    FILE* file = ::_wfopen(program_path().c_str(), L"rb");
    if (!file) {
        ADD_FAILURE() << "zelk.exe not found";
        return 0;
    }
    // A short read shrinks head, so the bounds checks below only see bytes that were read.
    head.resize(std::fread(head.data(), 1, head.size(), file));
    std::fclose(file);
    IMAGE_DOS_HEADER dos{};
    if (head.size() < sizeof dos)
        return 0;
    std::memcpy(&dos, head.data(), sizeof dos);
    IMAGE_NT_HEADERS64 nt{};
    // A negative offset, or NT headers that would run past the bytes read, gives 0 instead of
    // reading outside the buffer.
    if (dos.e_lfanew < 0 || static_cast<std::size_t>(dos.e_lfanew) + sizeof nt > head.size())
        return 0;
    std::memcpy(&nt, head.data() + dos.e_lfanew, sizeof nt);
    return nt.OptionalHeader.SizeOfStackReserve;
}

void run(const std::function<void()>& body) {
    const unsigned long long size = reserve();
    ASSERT_GT(size, 0u);
    // STACK_SIZE_PARAM_IS_A_RESERVATION makes size the reservation instead of the first commit.
    // body is passed by address, which stays valid because run waits for the thread to end.
    HANDLE thread = ::CreateThread(nullptr, static_cast<SIZE_T>(size), &run_body,
                                   const_cast<std::function<void()>*>(&body), STACK_SIZE_PARAM_IS_A_RESERVATION,
                                   nullptr);
    ASSERT_NE(thread, nullptr);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
}

} // namespace zelk::program_stack
