// The WAD archive walk: a read archive holds, each broken link or count is found and described, and a
// checking build stops at one (in a child: a process reports only its first fatal error).
#include "engine/files/wad/qv_WADFile.h"
#include "engine/files/wad/qv_WADValidate.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

#include "wad_test_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Unity builds share one namespace between test files: names are qualified rather than imported.
// ROOT holds A (with B inside, holding two entries) and an entry of its own.
qv_wad_test::WadLayout Nested() {
    qv_wad_test::WadLayout layout;
    layout.root.entries = {qv_wad_test::Entry("TOP.TXT", "top")};
    // A has no entries of its own, so ONE.TXT and TWO.TXT are reached only through ROOT, A, B. The
    // layout gives three folders and three entries, the counts the first test expects.
    layout.root.folders = {{"A", {{"B", {}, {qv_wad_test::Entry("ONE.TXT", "one"), qv_wad_test::Entry("TWO.TXT", "two")}}}, {}}};
    return layout;
}

TEST(WadValidate, AReadArchiveHoldsWithAndWithoutItsFlatIndex) {
    const std::string bytes = qv_wad_test::WriteWad(Nested());
    qvWADArchive* archive = qv_WAD_OpenFromMemory("nested", bytes.data(), bytes.size());
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->folder_count, 3u);
    EXPECT_EQ(archive->entry_count, 3u);
    // An empty string is the answer for an archive that holds; anything else describes the fault.
    EXPECT_EQ(qv_WAD_FindArchiveFault(archive), "");
    ASSERT_NE(qv_WAD_FlatEntry(archive, 0), nullptr);  // builds the flat index
    EXPECT_EQ(qv_WAD_FindArchiveFault(archive), "");
    qv_WAD_Close(archive);
    // No archive counts as no fault, so the walk accepts null.
    EXPECT_EQ(qv_WAD_FindArchiveFault(nullptr), "");
}

// One archive serves all cases: each breaks a single thing, checks the description, mends it and
// checks that the archive holds again, so no fault leaks into the next case.
TEST(WadValidate, EveryBrokenLinkOrCountIsFoundAndDescribed) {
    const std::string bytes = qv_wad_test::WriteWad(Nested());
    qvWADArchive* archive = qv_WAD_OpenFromMemory("nested", bytes.data(), bytes.size());
    ASSERT_NE(archive, nullptr);
    // These pointers are taken while the links are whole, because the mending steps restore from
    // them.
    qvWADDir* a = archive->root->first_subfolder;
    ASSERT_NE(a, nullptr);
    qvWADDir* b = a->first_subfolder;
    ASSERT_NE(b, nullptr);
    qvWADEntry* first = b->first_entry;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    // The stray lies on the stack, outside the archive's entries, but borrows a valid name so that
    // the link is what gets reported. It also keeps the original name pointer for mending the name
    // case.
    qvWADEntry stray{};
    stray.name = first->name;
    const char* outside_name = "NOT IN THE BLOCK";
    // The lambdas capture by reference and run only in the loop. In the last case the writer's
    // location holds the copy count in its top byte and the first offset index below it: with
    // three offsets, adding 3 turns index 0 into 3, past the last index, 2.
    const struct {
        const char* expected;
        std::function<void()> breakIt;
        std::function<void()> mend;
    } cases[] = {
        {"the root is the first folder node", [&] { archive->root = a; }, [&] { archive->root = archive->folders; }},
        {"the walk meets fewer folders than the archive counts", [&] { archive->root->first_subfolder = nullptr; },
         [&] { archive->root->first_subfolder = a; }},
        {"an entry link leads outside the archive's entries", [&] { first->next = &stray; }, [] {}},
        {"an entry is reached twice", [&] { first->next = first; }, [] {}},
        {"an entry's name lies outside the names block", [&] { first->name = outside_name; }, [&] { first->name = stray.name; }},
        {"an entry's copies lie beyond the offset table", [&] { first->location += archive->offset_count; },
         [&] { first->location -= archive->offset_count; }},
    };
    // Still the true link here, since no case has run yet.
    qvWADEntry* const second = first->next;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        c.breakIt();
        EXPECT_THAT(qv_WAD_FindArchiveFault(archive), ::testing::HasSubstr(c.expected));
        c.mend();
        // The two cases that redirect this link have empty mending steps and rely on this line,
        // which must come before the second check.
        first->next = second;
        EXPECT_EQ(qv_WAD_FindArchiveFault(archive), "");
    }
    qv_WAD_Close(archive);
}

TEST(WadValidate, ABrokenArchiveOrAForeignEntryStopsACheckingBuild) {
    // Without checked asserts neither call below would stop the process, so there would be no
    // fatal error to expect.
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    const std::string bytes = qv_wad_test::WriteWad(Nested());
    QV_EXPECT_FATAL_ERROR(
        {
            qvWADArchive* archive = qv_WAD_OpenFromMemory("nested", bytes.data(), bytes.size());
            archive->root->first_subfolder = nullptr;
            qv_WAD_ValidateArchive(archive);
        },
        "the walk meets fewer folders than the archive counts");
    // The copy equals the archive's first entry in every field and differs only in its address, so
    // the check has to go by where the entry lies.
    QV_EXPECT_FATAL_ERROR(
        {
            qvWADArchive* archive = qv_WAD_OpenFromMemory("nested", bytes.data(), bytes.size());
            qvWADEntry foreign = archive->entries[0];
            qv_WAD_EntryDataOffset(archive, &foreign);
        },
        "an entry is one of its archive's");
}

}  // namespace
