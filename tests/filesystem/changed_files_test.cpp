/*
 * Checks how ChangedFiles folds several events on one name into a batch: which of the new, changed
 * and deleted sets the name ends in for each order of events, that names match regardless of case,
 * which record's data survives a merge, and that clear() empties every set and the relisting mark
 * while a copy taken before keeps its own.
 */
#include "filesystem/changed_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/filesystem/name_list.h"

namespace zelk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::names;

// Only name and size are set; the size shows which record a merge kept.
FindFileData entry(const wchar_t* name, std::uint64_t size = 0) {
    FindFileData data{FileName(name)};
    data.size = size;
    return data;
}

// One letter per event on the name f1: n new, c changed, d deleted.
struct MergeCase {
    // Applied left to right; any letter other than n or c inserts a deletion.
    const char* events;
    std::vector<std::wstring> expected_new;
    std::vector<std::wstring> expected_changed;
    std::vector<std::wstring> expected_deleted;
};

TEST(ChangedFiles, MergeRules) {
    const std::vector<std::wstring> f1{L"f1"};
    const std::vector<std::wstring> none;
    const MergeCase cases[] = {
        {"dn", f1, none, f1},   // deleted and made again: both
        {"nd", none, none, f1}, // made and deleted in one batch: deleted only
        {"cdn", f1, none, f1},  // the deletion stays, the new entry joins it
        {"nc", f1, none, none}, // a change of a new entry keeps it new
        {"dc", none, none, f1},
        {"cd", none, none, f1},
        {"cc", none, f1, none},
        {"nn", f1, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events);
        // A fresh batch per case, so cases cannot affect each other.
        ChangedFiles batch;
        for (const char* e = c.events; *e != '\0'; ++e) {
            if (*e == 'n')
                batch.insert_new_file(entry(L"f1"));
            else if (*e == 'c')
                batch.insert_changed_file(entry(L"f1"));
            else
                batch.insert_deleted_file(FileName(L"f1"));
        }
        EXPECT_EQ(names(batch.new_files()), c.expected_new);
        EXPECT_EQ(names(batch.changed_files()), c.expected_changed);
        EXPECT_EQ(names(batch.deleted_files()), c.expected_deleted);
    }
}

TEST(ChangedFiles, LatestDataWinsAndNamesMergeCaseInsensitively) {
    ChangedFiles batch;
    batch.insert_new_file(entry(L"new.txt", 1));
    batch.insert_changed_file(entry(L"NEW.TXT", 7));
    ASSERT_EQ(batch.new_files().size(), 1u);
    // The change folds into the new entry: still one new file, now with size 7, and nothing in
    // changed.
    EXPECT_EQ(batch.new_files().begin()->size, 7u);
    EXPECT_THAT(batch.changed_files(), IsEmpty());

    // A second "new" keeps the record already there.
    batch.insert_new_file(entry(L"new.txt", 9));
    EXPECT_EQ(batch.new_files().begin()->size, 7u);

    batch.insert_changed_file(entry(L"f1", 1));
    batch.insert_changed_file(entry(L"f2", 2));
    batch.insert_changed_file(entry(L"F1", 3));
    // F1 replaced the f1 record, spelling and size 3 included, leaving two names.
    EXPECT_THAT(names(batch.changed_files()), ElementsAre(L"F1", L"f2"));
    EXPECT_EQ(batch.changed_files().begin()->size, 3u);

    // The second deletion differs only in case, so the set keeps the first spelling, f2.
    batch.insert_deleted_file(FileName(L"f2"));
    batch.insert_deleted_file(FileName(L"F2"));
    EXPECT_THAT(names(batch.deleted_files()), ElementsAre(L"f2"));
}

TEST(ChangedFiles, ClearEmptiesEverythingIncludingTheRelistingMark) {
    ChangedFiles batch;
    batch.insert_new_file(entry(L"a"));
    batch.insert_changed_file(entry(L"b"));
    batch.insert_deleted_file(FileName(L"c"));
    batch.set_needs_relisting();
    EXPECT_FALSE(batch.empty());

    // Copied before clear(), so the copy must keep its own sets and mark.
    const ChangedFiles copy = batch;
    batch.clear();
    EXPECT_TRUE(batch.empty());
    EXPECT_FALSE(batch.needs_relisting());
    EXPECT_TRUE(copy.needs_relisting());
    EXPECT_EQ(copy.new_files().size(), 1u);
}

} // namespace
} // namespace zelk
