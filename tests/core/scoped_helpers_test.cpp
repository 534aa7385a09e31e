/*
 * Tests the scoped owners. UniqueHandle is checked with an int "handle" whose close function logs
 * into closed and whose empty value is -1; this traces each transfer and close. The file, COM,
 * cursor, pointer and byte-array helpers are each checked by watching the system state they change
 * within a scope and after it. The COM tests run on their own threads, so the test runner's
 * apartment is never altered.
 */
#include <windows.h>
#include <objbase.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/auto_co_initialize.h"
#include "core/auto_file_handle.h"
#include "core/auto_ptr.h"
#include "core/auto_wait_cursor.h"
#include "core/byte_array.h"
#include "core/unique_handle.h"

namespace zelk {
namespace {

// Shared by record_close across tests, so each test that uses it clears it first.
std::vector<int> closed;
void record_close(int value) noexcept {
    closed.push_back(value);
}
int minus_one() noexcept {
    return -1;
}
using FakeHandle = UniqueHandle<int, &record_close, &minus_one>;

TEST(UniqueHandle, ClosesExactlyWhatItOwns) {
    closed.clear();
    {
        // At scope end d, c, b, none and a are destroyed in that order. Only d still owns a value,
        // 3, so exactly one close is added.
        FakeHandle a(1);
        FakeHandle none;
        EXPECT_FALSE(none);
        EXPECT_EQ(none.get(), -1);
        FakeHandle b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), 1);
        // Resetting closes the 1 that b got from a.
        b.reset(2);
        EXPECT_EQ(closed, (std::vector<int>{1}));
        *b.put() = 3; // put closes 2 first
        EXPECT_EQ(closed, (std::vector<int>{1, 2}));
        FakeHandle c(4);
        EXPECT_EQ(c.release(), 4); // handed over: not closed
        FakeHandle d(5);
        d = std::move(b); // 5 closes, 3 moves in
        EXPECT_EQ(closed, (std::vector<int>{1, 2, 5}));
    }
    EXPECT_EQ(closed, (std::vector<int>{1, 2, 5, 3}));
}

// GetTempFileNameW with a unique value of 0 creates the file, which is why open_exclusive can open
// it with OPEN_EXISTING.
std::wstring temp_file_path() {
    wchar_t directory[MAX_PATH];
    ::GetTempPathW(MAX_PATH, directory);
    wchar_t path[MAX_PATH];
    ::GetTempFileNameW(directory, L"zlk", 0, path);
    return path;
}

// A share mode of 0 makes any other open of the file fail while this handle stays open.
HANDLE open_exclusive(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
}

TEST(UniqueHandle, NullIsEmptyByDefault) {
    using UniqueEvent = UniqueHandle<HANDLE, &::CloseHandle>;
    UniqueEvent none;
    EXPECT_FALSE(none);
    UniqueEvent event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    HANDLE duplicate = nullptr;
    ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), event.get(), ::GetCurrentProcess(), &duplicate, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS));
    // The owner's handle is closed here, but the duplicate is a separate handle.
    event.reset();
    // The duplicate keeps the event alive; the owner's handle is gone.
    DWORD flags = 0;
    EXPECT_TRUE(::GetHandleInformation(duplicate, &flags));
    ::CloseHandle(duplicate);
}

TEST(AutoFileHandle, ClosesTheFileAtTheEndOfItsScope) {
    const std::wstring path = temp_file_path();
    {
        AutoFileHandle file(open_exclusive(path));
        ASSERT_NE(static_cast<HANDLE>(file), INVALID_HANDLE_VALUE);
        // Opened without sharing: a second open fails while the owner lives.
        AutoFileHandle second(open_exclusive(path));
        EXPECT_EQ(static_cast<HANDLE>(second), INVALID_HANDLE_VALUE);
    }
    {
        AutoFileHandle again(open_exclusive(path));
        EXPECT_NE(static_cast<HANDLE>(again), INVALID_HANDLE_VALUE);
        AutoFileHandle failed(INVALID_HANDLE_VALUE); // nothing to close
    }
    EXPECT_TRUE(::DeleteFileW(path.c_str()));
}

APTTYPE apartment_of_this_thread() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(::CoGetApartmentType(&type, &qualifier)))
        return static_cast<APTTYPE>(-2);
    return type;
}

TEST(AutoCoInitialize, MakesASingleThreadedApartmentForItsScope) {
    std::thread([] {
        {
            AutoCoInitialize com;
            const APTTYPE type = apartment_of_this_thread();
            EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;
            AutoCoInitialize nested; // counted: needs its own uninitialise
        }
        // Uninitialised again: the thread may now join the multi-threaded apartment.
        const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        EXPECT_EQ(hr, S_OK);
        ::CoUninitialize();
    }).join();
}

TEST(AutoCoInitialize, LeavesAThreadOfAnotherApartmentAlone) {
    std::thread([] {
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        { AutoCoInitialize com; } // fails to change the mode and must not uninitialise
        EXPECT_EQ(apartment_of_this_thread(), APTTYPE_MTA);
        ::CoUninitialize();
    }).join();
}

TEST(AutoWaitCursor, ShowsTheWaitCursorForItsScope) {
    const HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
    const HCURSOR wait = ::LoadCursorW(nullptr, IDC_WAIT);
    ::SetCursor(arrow);
    {
        AutoWaitCursor busy;
        EXPECT_EQ(::GetCursor(), wait);
    }
    EXPECT_EQ(::GetCursor(), arrow);
}

struct Counted {
    explicit Counted(int* deletions) : deletions(deletions) {}
    ~Counted() { ++*deletions; }
    int* deletions;
    int value = 7;
};

TEST(AutoPtr, DisposeDeletesOnceAndGetTurnsNull) {
    int deletions = 0;
    {
        AutoPtr<Counted> owner(new Counted(&deletions));
        EXPECT_EQ((*owner).value, 7);
        EXPECT_EQ(owner->value, 7);
        owner.dispose();
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(owner.get(), nullptr);
        // A second dispose finds null and deletes nothing.
        owner.dispose();
    }
    EXPECT_EQ(deletions, 1);
    {
        // Ownership handed over from a unique_ptr passes to second through the move, so exactly
        // one deletion happens at scope end.
        AutoPtr<Counted> first(std::make_unique<Counted>(&deletions));
        AutoPtr<Counted> second(std::move(first));
        EXPECT_EQ(first.get(), nullptr);
        EXPECT_NE(second.get(), nullptr);
    }
    EXPECT_EQ(deletions, 2);
}

TEST(ByteArray, RoundTripKeepsLengthAndBytes) {
    // The bytes include zeros, at the ends and inside, and values both above and below 0x80.
    // Length and contents are checked, not just text.
    const std::vector<std::uint8_t> bytes = {0, 1, 0x7F, 0x80, 0xFF, 0};
    const ByteArray array = vector_to_array(bytes);
    ASSERT_EQ(array.size(), bytes.size());
    EXPECT_EQ(array[4], std::byte{0xFF});
    EXPECT_EQ(array_to_vector(array), bytes);
    EXPECT_TRUE(array_to_vector(vector_to_array({})).empty());
}

} // namespace
} // namespace zelk
