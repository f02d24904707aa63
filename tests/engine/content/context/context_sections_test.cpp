// Content sections and filters: the section hash, entry order, removal and limits; filter pattern sets.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_ContentFilter.h"
#include "engine/content/context/qv_SectionList.h"
#include "engine/files/files_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using QV::SectionList;

namespace {

// Joins the names in stored order, so one string checks both order and number of entries. A null
// section gives "", which lets a failed lookup show up as a failed comparison.
std::string EntryNames(const SectionList::Section* section) {
    std::string names;
    for (std::uint32_t i = 0; section && i < section->count; ++i) names += section->entries[i].name;
    return names;
}

}  // namespace

TEST(ContentSections, TheHashIgnoresBracketsCaseAndWhatFollowsTheName) {
    const char* rest = nullptr;
    // The hash stops at the closing bracket and rest is left just behind it, at "CD".
    EXPECT_EQ(qv_HashSectionName("[AB]CD", &rest), qv_HashSectionName("AB"));
    EXPECT_STREQ(rest, "CD");
    EXPECT_EQ(qv_HashSectionName("[#model]\\x"), qv_HashSectionName("#MODEL"));
    EXPECT_EQ(qv_HashSectionName("[#MODEL]"), qv_HashSectionName("#MODEL"));
    // The leading # is part of the name and counts in the hash; only the brackets are skipped.
    EXPECT_NE(qv_HashSectionName("#DATA"), qv_HashSectionName("DATA"));
    // A null name yields the FNV-1a start value, with no character mixed in.
    EXPECT_EQ(qv_HashSectionName(nullptr), 0x811C9DC5u);
    // FNV-1a of "A": (basis ^ 'A') * prime.
    EXPECT_EQ(qv_HashSectionName("a"), (0x811C9DC5u ^ 0x41u) * 16777619u);
}

TEST(ContentSections, EntriesRunByOrderThenByTheOrderTheyWereAdded) {
    auto list = std::make_unique<SectionList>();
    // Orders 5, 5, 1, 255 and 0 sort to E, C, A, B, D. A and B tie at 5, and A stays first because
    // it was added first.
    list->AddEntry("#DATA", "a", "A", 5);
    list->AddEntry("#DATA", "b", "B", 5);
    list->AddEntry("#DATA", "c", "C", 1);
    list->AddEntry("#DATA", "d", "D", 255);
    list->AddEntry("#DATA", "e", "E", 0);
    EXPECT_EQ(EntryNames(list->FindSection("[#data]")), "ECABD");
    EXPECT_STREQ(list->FindSection("#DATA")->name, "#DATA");

    list->AddEntry("#DATA", "a2", "A", 7);  // a second entry of an existing name
    // The entries now run E, C, A, B, A, D. Only the first A goes, and the one with order 7 stays
    // between B and D.
    list->RemoveEntry("#DATA", "A");
    EXPECT_EQ(EntryNames(list->FindSection("#DATA")), "ECBAD");
    // Neither an unknown entry nor an unknown section may disturb the list.
    list->RemoveEntry("#DATA", "nothing");
    list->RemoveEntry("#NONE", "A");
    // Drops the five entries still there and leaves the new one alone in the section.
    EXPECT_TRUE(list->ReplaceSection("#DATA", "only", "Only", 3));
    EXPECT_EQ(EntryNames(list->FindSection("#DATA")), "Only");
}

TEST(ContentSections, RemovingASectionKeepsTheOthersFindable) {
    auto list = std::make_unique<SectionList>();
    const char* names[] = {"#MODEL", "[SCRIPTS]", "#TEXTURE"};
    for (const char* name : names) list->AddEntry(name, "x", "X", 1);
    // Takes the name from whichever section stands at index 0, so the test doesn't depend on how
    // sections are ordered.
    list->RemoveSection(list->GetSection(0).name);
    EXPECT_EQ(list->GetSectionCount(), 2);
    int found = 0;
    // Looks up all three names again: the removed one must be missing and the other two still
    // reachable.
    for (const char* name : names) found += list->FindSection(name) ? 1 : 0;
    EXPECT_EQ(found, 2);
    const char* rest = nullptr;
    EXPECT_EQ(list->FindByToken("SCRIPTS\\a", &rest), nullptr) << "a token path begins with [";
}

TEST(ContentSections, LimitsRefuseAndChangeNothing) {
    // Has to exist before the refused calls, whose messages are counted further down.
    qv_files_test::LogCapture log;
    auto list = std::make_unique<SectionList>();
    for (int i = 0; i < SectionList::kMaxEntries; ++i) EXPECT_TRUE(list->AddEntry("#FULL", "p", "n", 1));
    // Order 0 would sort to the front, yet the new entry is refused and doesn't push out the last
    // one.
    EXPECT_FALSE(list->AddEntry("#FULL", "p", "33rd", 0));
    EXPECT_EQ(list->FindSection("#FULL")->count, 32u);
    // #FULL takes one of the 64 places, so S1 to S63 fill the rest.
    for (int i = 1; i < SectionList::kMaxSections; ++i) ASSERT_TRUE(list->GetOrAddSection(("S" + std::to_string(i)).c_str()));
    EXPECT_EQ(list->GetOrAddSection("S65"), nullptr);
    // AddEntry needs the section first and fails for the same reason as the call above, hence two
    // messages about S65.
    EXPECT_FALSE(list->AddEntry("S65", "p", "n", 1));
    EXPECT_EQ(list->GetSectionCount(), 64);
    EXPECT_EQ(qv_files_test::LogCapture::Count("holds 32 entries already"), 1);
    EXPECT_EQ(qv_files_test::LogCapture::Count("no room for section \"S65\""), 2);
    const std::string tooLong(260, 'x');
    // S1 exists but is empty, so its count of 0 shows that the refused path left no partial entry.
    EXPECT_FALSE(list->AddEntry("S1", tooLong.c_str(), "n", 1));
    EXPECT_EQ(list->FindSection("S1")->count, 0u);
}

TEST(ContentFilters, PatternSetsExcludeFirstAndTextNamesBothLists) {
    QV::ContentPatternSet set;
    // With no patterns a set accepts everything. Once it has an include pattern, a name has to
    // match one, which is why a.png is refused below.
    EXPECT_TRUE(set.Accepts("anything"));
    EXPECT_EQ(set.GetText(), "");
    set.AddExclude("*.tmp");
    set.AddInclude("*.dds");
    EXPECT_TRUE(set.Accepts("a.dds"));
    EXPECT_FALSE(set.Accepts("a.tmp"));
    EXPECT_FALSE(set.Accepts("a.png"));
    EXPECT_EQ(set.GetText(), "E:*.tmp;I:*.dds;");

    QV::ContentFilter filter;
    // Slashes are turned into backslashes as the pattern is added, so it matches folder names
    // written with backslashes.
    filter.AddFolderInclude("sub/dir/*");
    filter.AddFileInclude("*.dds");
    // Folder patterns are written after D= and file patterns after F=, each list in the form a
    // single set gives.
    EXPECT_EQ(filter.GetText(), "D=I:sub\\dir\\*;F=I:*.dds;");
    EXPECT_TRUE(filter.AcceptsFolder("sub\\dir\\x"));
    EXPECT_FALSE(filter.AcceptsFolder("other\\x"));
    EXPECT_TRUE(filter.AcceptsFile("a.dds"));
}

TEST(ContentSections, APrivateCopyExpandsItsEntriesAndLeavesTheSharedTableAlone) {
    auto shared = std::make_unique<SectionList>();
    shared->AddEntry("#MATERIAL", "[CURRENT_MDL_FOLDER]", "CurrentMDL", 0);
    shared->AddEntry("#MATERIAL", "", "Default", 255);
    QV::LumpContext context;
    context.SetCurrentMdlFolder("cars\\");
    auto copy = std::make_unique<SectionList>(*shared);
    // Expansion overwrites the entry paths in place. Done on the shared list, it would fix this
    // one context's folder into it for every later user.
    copy->ExpandEntries(nullptr, &context);
    EXPECT_STREQ(copy->FindSection("#MATERIAL")->entries[0].path, "cars\\");
    // An empty path has nothing to expand and stays empty.
    EXPECT_STREQ(copy->FindSection("#MATERIAL")->entries[1].path, "");
    EXPECT_STREQ(shared->FindSection("#MATERIAL")->entries[0].path, "[CURRENT_MDL_FOLDER]");
}
