// The short-name converter: shortening rules, collisions, the folder walk and its records.
#include "engine/files/paths/qv_ShortNames.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/random/qv_Random.h"
#include "files_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using qv_files_test::ReadBytes;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

// Builds the input the converter expects: old_name starts as the bare name, with the extension
// kept apart and flagged. qv_ShortNames_Convert later joins the two, so "readme_first" and "txt"
// come back as old_name "readme_first.txt". A null extension leaves has_extension false through
// the zero initialisation.
qvShortNameEntry Entry(const char* name, const char* extension) {
    qvShortNameEntry entry{};
    std::snprintf(entry.old_name, sizeof entry.old_name, "%s", name);
    if (extension) {
        std::snprintf(entry.extension, sizeof entry.extension, "%s", extension);
        entry.has_extension = true;
    }
    return entry;
}

TEST(ShortNames, NamesShortenByTheRulesOfProfileOne) {
    const struct {
        const char* name;
        const char* extension;
        const char* old_name;
        const char* new_name;
    } cases[] = {
        {"readme_first", "txt", "readme_first.txt", "RDMFIRST.TXT"},
        {"texture_256_diffuse", nullptr, "texture_256_diffuse", "TXTRDFFS"},
        {"TRACK_64_A_B_C", nullptr, "TRACK_64_A_B_C", "TRACKABC"},
        {"ABCDFGHJKLM", nullptr, "ABCDFGHJKLM", "ABCHJKLM"},
        {"Options", nullptr, "Options", "OPTIONS"},
        {"my car!", "jpg", "my car!.jpg", "MY_CAR_.JPG"},
        {"yyyyyyyyyy", nullptr, "yyyyyyyyyy", "YYYYYYYY"},
    };
    for (const auto& c : cases) {
        qvShortNameEntry entry = Entry(c.name, c.extension);
        qv_ShortNames_Convert(1, &entry, 1);
        EXPECT_STREQ(entry.old_name, c.old_name) << c.name;
        EXPECT_STREQ(entry.new_name, c.new_name) << c.name;
    }
}

TEST(ShortNames, NamesThatComeOutAlikeAreMadeDifferentInTheirNamePart) {
    // A fixed generator state keeps the outcome independent of what earlier tests drew from the
    // shared generator.
    qv_Random_Current->state = 12345;
    // "read_me_first" and "readme_first" differ only in an underscore, so both shorten to
    // RDMFIRST.TXT and collide. "other" is there as an entry that takes no part in the collision.
    qvShortNameEntry entries[3] = {Entry("readme_first", "txt"), Entry("read_me_first", "txt"), Entry("other", "txt")};
    qv_ShortNames_Convert(3, entries, 1);
    EXPECT_STREQ(entries[0].new_name, "RDMFIRST.TXT");  // the first keeps its name
    const std::string second = entries[1].new_name;
    // Eight name characters plus ".TXT" make 12. This has to be an ASSERT, because the substr and
    // the indexing below rely on that length.
    ASSERT_EQ(second.size(), 12u);
    EXPECT_NE(second, "RDMFIRST.TXT");
    EXPECT_EQ(second.substr(8), ".TXT");  // never in the extension
    // Exactly one of the eight positions may change, which keeps the second name recognisable.
    int differing = 0;
    for (int i = 0; i < 8; ++i) differing += second[i] != "RDMFIRST"[i] ? 1 : 0;
    EXPECT_EQ(differing, 1);
    // If the changed position is the first one, the replacement must still be a letter, not a
    // digit or a sign.
    EXPECT_TRUE(second[0] >= 'A' && second[0] <= 'Z');
}

TEST(ShortNames, CharacterSetsAndProfiles) {
    // Each row pairs a character with a set number. Set 0 raises letters to upper case and
    // replaces '!', set 1 keeps '!' and '~', and set 2 leaves lower case alone. The separators are
    // replaced in some sets and pass in others: ':' becomes '_' in set 2 but stays in set 9.
    const struct {
        char c;
        int set;
        char mapped;
    } cases[] = {
        {'a', 0, 'A'}, {'!', 0, '_'}, {'!', 1, '!'}, {'~', 1, '~'}, {'.', 1, '_'}, {'a', 2, 'a'},
        {':', 2, '_'}, {'\t', 2, '_'}, {'*', 3, '_'}, {'!', 3, '!'}, {'\\', 6, '_'}, {':', 9, ':'},
    };
    for (const auto& c : cases) EXPECT_EQ(qv_ShortNames_MapChar(c.c, c.set), c.mapped) << c.c << " in " << c.set;
    // A profile is copied out as 32-bit values, and index 8 is read below, so the array needs nine
    // elements.
    std::int32_t values[9] = {};
    EXPECT_EQ(qv_ShortNames_GetProfile(2, values), 0);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[8], 32);
    // Profile 4 and profile -1 lie just outside the accepted range at either end; reading and
    // writing report the same error.
    EXPECT_EQ(qv_ShortNames_GetProfile(4, values), kQvShortNameErrorProfile);
    EXPECT_EQ(qv_ShortNames_SetProfile(-1, values), kQvShortNameErrorProfile);

    char path[256] = "data";
    qv_Path_AddSlash(path);
    // The second call finds the slash already there and must not add another.
    qv_Path_AddSlash(path);
    EXPECT_STREQ(path, "data/");
    char text[] = "a64b64";
    // The return value is the length of what remains: six characters less the two of "64" give 4.
    // Only the first match goes, so the later "64" stays.
    EXPECT_EQ(qv_String_RemoveFirst(text, "64"), 4);
    EXPECT_STREQ(text, "ab64");
}

// Gives each walk test its own temporary folder and registers it as the data root, without which
// the converter refuses to work.
class ShortNameWalk : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_ShortNames_SetDataRoot(m_root.Path().c_str());
    }
    // The root is a global setting, so it is cleared here, while m_root still exists; otherwise it
    // would go on naming a deleted folder in later tests.
    void TearDown() override { qv_ShortNames_SetDataRoot(nullptr); }
    bool Exists(const std::string& relative) { return std::filesystem::exists(m_root / relative); }
    TempFolder m_root;
};

TEST_F(ShortNameWalk, RenamesEveryFolderAndRecordsTheChanges) {
    WriteBytes(m_root / "readme_first.txt", "a");
    WriteBytes(m_root / "KEEP.TXT", "b");
    std::filesystem::create_directory(m_root.Path() + "/level_textures");
    WriteBytes(m_root / "level_textures/texture_256_diffuse.dds", "c");
    // Its short name is taken by a link the converter leaves alone: the entry stays as it is rather than
    // replace the link.
    WriteBytes(m_root / "Options.cfg", "d");
    // Options.cfg and OPTIONS.CFG can stand side by side only on a file system that tells letter
    // case apart.
    std::filesystem::create_symlink("KEEP.TXT", m_root.Path() + "/OPTIONS.CFG");

    EXPECT_EQ(qv_ShortNames_ProcessTree(m_root.Path().c_str(), 1, kQvShortNamesSummary | kQvShortNamesChangeFiles), 0);
    EXPECT_TRUE(Exists("RDMFIRST.TXT"));
    EXPECT_TRUE(Exists("KEEP.TXT"));
    // Folders are shortened by the same rules as files: LEVELTEXTURES has 13 letters and loses
    // five vowels to become LVLTXTRS. The file inside is reached under the new folder name.
    EXPECT_TRUE(Exists("LVLTXTRS/TXTRDFFS.DDS"));
    EXPECT_TRUE(std::filesystem::is_symlink(m_root.Path() + "/OPTIONS.CFG"));
    EXPECT_EQ(ReadBytes(m_root / "Options.cfg"), "d");

    const std::string summary = ReadBytes(m_root / "SUMMRY83.TXT");
    const std::string top = m_root.Path() + "/";
    EXPECT_NE(summary.find("DIRECTORY: " + top + "\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("                readme_first.txt changed to RDMFIRST.TXT\n"), std::string::npos) << summary;
    // The heading of the subfolder carries its new name, so the rename has to come before the walk
    // enters it.
    EXPECT_NE(summary.find("DIRECTORY: " + top + "LVLTXTRS/\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("     Options.cfg not changed: OPTIONS.CFG exists\n"), std::string::npos) << summary;
    // The whole content is compared: one "old,new" line for the single renamed entry and nothing
    // else.
    EXPECT_EQ(ReadBytes(m_root / "LVLTXTRS/CHANGE83.TXT"), "texture_256_diffuse.dds,TXTRDFFS.DDS\n");

    char found[64];
    // The old name is given in another letter case than the one the file had, so the match must
    // ignore case.
    EXPECT_TRUE(qv_ShortNames_Lookup("README_FIRST.TXT", m_root.Path().c_str(), found, sizeof found));
    EXPECT_STREQ(found, "RDMFIRST.TXT");
    EXPECT_FALSE(qv_ShortNames_Lookup("nothing", m_root.Path().c_str(), found, sizeof found));
}

TEST_F(ShortNameWalk, WorksOnlyInTheDataFolder) {
    WriteBytes(m_root / "long_file_name.txt", "a");
    std::filesystem::create_directory(m_root.Path() + "/sub_folder_name");
    // Even a folder inside the data root is refused as a starting point, with the same code 30 as
    // a folder outside it.
    EXPECT_EQ(qv_ShortNames_ProcessTree((m_root / "sub_folder_name").c_str(), 1, 0), 30);
    EXPECT_EQ(qv_ShortNames_ProcessTree("/tmp", 1, 0), 30);
    EXPECT_EQ(qv_ShortNames_ProcessTree(m_root.Path().c_str(), 4, 0), kQvShortNameErrorProfile);
    // Flags of 0 still rename, as the ProcessFolder call below shows, so the surviving long name
    // proves that the refusals came before any change.
    EXPECT_TRUE(Exists("long_file_name.txt"));
    qv_ShortNames_SetDataRoot(nullptr);
    // With no root set, the folder that was accepted as root before is refused as well.
    EXPECT_EQ(qv_ShortNames_ProcessTree(m_root.Path().c_str(), 1, 0), 30);
    EXPECT_TRUE(Exists("long_file_name.txt"));

    // The folder alone: its own entries change, the folders below are not entered.
    qv_ShortNames_SetDataRoot(m_root.Path().c_str());
    WriteBytes(m_root / "sub_folder_name/inner_long_name.txt", "b");
    EXPECT_EQ(qv_ShortNames_ProcessFolder(m_root.Path().c_str(), 1, 0), 0);
    // LONGFILENAME loses O, I, E and A and stops at eight letters, which leaves its last E in
    // place.
    EXPECT_TRUE(Exists("LNGFLNME.TXT"));
    EXPECT_TRUE(Exists("SBFLDRNM/inner_long_name.txt"));
    EXPECT_FALSE(Exists("SUMMRY83.TXT"));  // not asked for
}

}  // namespace
