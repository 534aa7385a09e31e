/*
 * Finds this process's threads by their descriptions, so tests can check which threads exist or
 * wait for them to end. A toolhelp snapshot lists the threads; each one still running is opened
 * and its description is read through GetThreadDescription. Callers then filter the names by
 * prefix.
 */
#include "tests/support/process_threads.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>

namespace zelk::testing {

namespace {

using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);

std::wstring thread_name(HANDLE thread) {
    // Looked up once at run time; where kernel32 lacks it or a call fails, the name is empty.
    static const auto get = reinterpret_cast<GetThreadDescriptionFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR text = nullptr;
    if (get == nullptr || FAILED(get(thread, &text)) || text == nullptr)
        return {};
    std::wstring name = text;
    ::LocalFree(text);
    return name;
}

// Calls `each` with an open handle and the name of every named thread of this process.
template <class Each>
void for_each_thread(Each each) {
    // The snapshot lists every thread in the system, so those of other processes are skipped
    // below.
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != ::GetCurrentProcessId())
            continue;
        const HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ThreadID);
        if (!thread)
            continue; // ended meanwhile
        // A zero wait that succeeds means the thread has ended, so only running threads reach
        // `each`.
        if (::WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)
            each(thread, thread_name(thread));
        ::CloseHandle(thread);
    }
    ::CloseHandle(snapshot);
}

} // namespace

std::wstring current_thread_name() { return thread_name(::GetCurrentThread()); }

std::vector<std::wstring> thread_names_starting_with(const std::wstring& prefix) {
    std::vector<std::wstring> names;
    for_each_thread([&](HANDLE, const std::wstring& name) {
        if (name.starts_with(prefix))
            names.push_back(name);
    });
    std::sort(names.begin(), names.end());
    return names;
}

bool wait_for_threads_to_end(const std::wstring& prefix, std::chrono::milliseconds timeout) {
    // One deadline covers every wait; the signed difference gives 0 once it has passed, even
    // across a GetTickCount wrap: deadline 100 and now 120 gives −20, so 0.
    const DWORD deadline = ::GetTickCount() + static_cast<DWORD>(timeout.count());
    bool ended = true;
    for_each_thread([&](HANDLE thread, const std::wstring& name) {
        if (!name.starts_with(prefix))
            return;
        const DWORD now = ::GetTickCount();
        const DWORD left = static_cast<int>(deadline - now) > 0 ? deadline - now : 0;
        if (::WaitForSingleObject(thread, left) != WAIT_OBJECT_0)
            ended = false;
    });
    return ended;
}

} // namespace zelk::testing
