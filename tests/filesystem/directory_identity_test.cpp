// Whether a path still names the directory a watch holds open, after another process
// renamed it away, deleted it, made another one or put a link or a file in its place.
#include <windows.h>

#include <memory>

#include <gtest/gtest.h>

#include "filesystem/directory_identity.h"
#include "filesystem/platform_directory_watcher.h"
#include "tests/filesystem/temp_directory.h"

namespace zelk {
namespace {

using testing::TempDirectory;

// Text for EXPECT_STREQ, so a mismatch prints readable names; the last return covers values
// outside the listed enumerators.
const char* name_of(PathNames names) {
    switch (names) {
    case PathNames::held_directory: return "held directory";
    case PathNames::other_directory: return "other directory";
    case PathNames::no_directory: return "no directory";
    case PathNames::unknown: return "unknown";
    }
    return "?";
}

TEST(HeldDirectory, TellsWhatThePathOfAWatchedDirectoryNamesAfterAnotherProcessActed) {
    struct Case {
        const char* script;
        PathNames names;
    };
    // Each script runs natively in a tree of shown (a.txt, b.txt) and other (a.txt); ":" is the
    // shell's no-op.
    const Case cases[] = {
        {":", PathNames::held_directory},
        {"touch shown/new.txt && rm shown/a.txt", PathNames::held_directory},
        {"mv shown shown.old && mv shown.old shown", PathNames::held_directory},
        {"mv shown shown.old && mkdir shown && echo precious > shown/a.txt", PathNames::other_directory},
        {"rm -rf shown && ln -s other shown", PathNames::other_directory},
        // The number of the deleted directory may well be given to the new one.
        {"rm -rf shown && mkdir shown", PathNames::other_directory},
        {"rm -rf shown", PathNames::no_directory},
        {"mv shown shown.old", PathNames::no_directory},
        {"rm -rf shown && echo f > shown", PathNames::no_directory},
        {"rm -rf shown && ln -s nowhere shown", PathNames::no_directory},
        {"mv shown other/shown", PathNames::no_directory},
    };
    // A fresh tree and watch per case, so no script sees what an earlier one did.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        TempDirectory temp;
        temp.make_directory(L"shown");
        temp.make_directory(L"other");
        temp.make_file(L"shown\\a.txt", "old");
        temp.make_file(L"shown\\b.txt", "");
        temp.make_file(L"other\\a.txt", "other");
        const auto watch = make_platform_directory_watcher();
        // Empty handlers: events are ignored, only the held directory is asked about.
        watch->set_handlers({});
        watch->start(temp.text(L"shown"), false);
        // Taken before the script runs, so it stands for the directory as the watch opened it.
        const std::shared_ptr<const HeldDirectory> held = watch->watched_directory();
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->path(), temp.path(L"shown"));

        temp.run_natively(c.script);
        EXPECT_STREQ(name_of(held->what_path_names()), name_of(c.names));
    }
}

TEST(HeldDirectory, NoWatchHoldsNothing) {
    const auto watch = make_platform_directory_watcher();
    // A watcher that was never started holds no directory.
    EXPECT_EQ(watch->watched_directory(), nullptr);
}

TEST(NearestExistingParent, IsTheClosestDirectoryAboveThatIsThere) {
    TempDirectory temp;
    temp.make_directory(L"a");
    temp.make_directory(L"a\\b");
    temp.make_file(L"a\\file", "f");
    // gone is missing, so its parent a\b is the answer; with x, y and z all missing the search
    // climbs to a.
    EXPECT_EQ(nearest_existing_parent(temp.path(L"a\\b\\gone")), temp.path(L"a\\b"));
    EXPECT_EQ(nearest_existing_parent(temp.path(L"a\\x\\y\\z")), temp.path(L"a"));
    // A file is no directory to go to.
    EXPECT_EQ(nearest_existing_parent(temp.path(L"a\\file\\x")), temp.path(L"a"));
    // A drive root gives no result.
    EXPECT_EQ(nearest_existing_parent(AbsolutePath(L"C:\\")), std::nullopt);
}

} // namespace
} // namespace zelk
