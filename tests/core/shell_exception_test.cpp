/*
 * Tests ShellException: its stored code, the message shell_exception_message gives for each code,
 * and copying and catching it through its base Exception.
 */
#include "core/shell_exception.h"

#include <gtest/gtest.h>

#include "core/ui_strings.h"

namespace zelk {
namespace {

TEST(ShellException, MessageOfEveryCode) {
    const UIStrings strings;
    struct Case {
        int code;
        const wchar_t* message;
    };
    const Case with_text[] = {
        {5, L"Root directory is combined with other files."},
        {6, L"File for operation does not exist."},
        {7, L"Files don't belong to one directory."},
        {8, L"Execution of context menu command failed."},
        {11, L"No files in Clipboard for Copy or Move operation."},
        {13, L"Environment variable 'ComSpec' wasn't found."},
        {20, L"Error forming shortcut name."},
    };
    for (const auto& c : with_text) {
        SCOPED_TRACE(c.code);
        const ShellException e(static_cast<ShellException::CODE>(c.code));
        EXPECT_EQ(e.get_code(), c.code);
        EXPECT_EQ(shell_exception_message(e, strings), c.message);
    }
    // Every code outside the table, including negative codes and codes past the table's range,
    // gets the generic text.
    for (const int code : {0, 1, 2, 3, 4, 9, 10, 12, 14, 15, 16, 17, 18, 19, 21, 22, 23, -1, 24, 1000}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(shell_exception_message(ShellException(static_cast<ShellException::CODE>(code)), strings),
                  L"ShellException");
    }
}

TEST(ShellException, CopiesKeepTheCodeAndTheBaseCatchesIt) {
    const ShellException original(ShellException::no_comspec);
    const ShellException copy = original; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy.get_code(), ShellException::no_comspec);
    EXPECT_EQ(copy.get_code(), 13);

    int caught = -1;
    try {
        throw ShellException(ShellException::shortcut_name_failed);
    } catch (const Exception& e) {
        // The catch by base reference must keep the dynamic type, so the cast recovers the thrown
        // code.
        const auto* shell = dynamic_cast<const ShellException*>(&e);
        ASSERT_NE(shell, nullptr);
        caught = shell->get_code();
    }
    EXPECT_EQ(caught, 20);
}

} // namespace
} // namespace zelk
