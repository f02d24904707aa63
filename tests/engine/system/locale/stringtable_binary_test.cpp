// String tables and binary string files: layout, round trip, refusals, damaged files and language files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/temp_folder.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/locale/qv_StringTable.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace stringtable_binary_test {

using qv_test::ReadAll;
using qv_test::ReadBytes;
using qv_test::TempFolder;
using qv_test::WriteBytes;

// Builds the 16 header bytes, with version and width stored low byte first: version 2 becomes 2,
// 0. The defaults give a header that loads; other arguments build ones that must be refused.
Bytes Header(std::uint16_t version = 1, std::uint16_t width = 2) {
    return {'Q', 'V', 'B', 'T', static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8),
            static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8), 16, 0, 0, 0, 0, 0, 0, 0};
}

// One record as a save writes it (ASCII tag and text).
Bytes Record(const std::string& tag, const std::string& text) {
    // Both lengths count characters, not bytes: the text "OK" has length 2 but takes four bytes.
    // The tag length has a single byte, so a tag over 255 characters would wrap in the cast.
    Bytes out = {0, static_cast<std::uint8_t>(tag.size()), static_cast<std::uint8_t>(text.size()),
                 static_cast<std::uint8_t>(text.size() >> 8)};
    // Each character becomes a 16-bit unit, low byte first. The zero high byte is right only for
    // ASCII.
    for (char c : tag + text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

class BinaryStringFileTest : public ::testing::Test {
protected:
    void SetUp() override { qv_Locale_SetLanguage(1); }
    // One test installs its own file functions and several change the language. Both are global
    // state, so both are reset here even when a test stops early.
    void TearDown() override {
        qv_StringTable_ResetFileState();
        qv_Locale_ResetState();
    }

    // Gives a path inside this test's own folder. Saves use the name as given, while loads add the
    // language and extension: "all" is read from "all_1.bsf" under language 1.
    std::string Stem(const std::string& name) const { return (folder.path / name).string(); }
    std::u16string Text(QV::StringTable& table, const char* tag) { return table.GetStringFromLocTag(tag); }

    TempFolder folder;
};

TEST_F(BinaryStringFileTest, SaveWritesTheHeaderAndRecordsFieldByField) {
    QV::StringTable table;
    table.SetString(u"OK", u"ui_ok");
    ASSERT_TRUE(table.SaveBinaryStringFile(Stem("one.bsf").c_str()));
    // After the header come the marker 0, tag length 5, text length 2 in two bytes, then the tag
    // and the text. The tag was entered as "ui_ok" and is stored in upper case.
    EXPECT_EQ(ReadBytes(folder.path / "one.bsf"),
              Join({Header(), Bytes{0x00, 0x05, 0x02, 0x00, 'U', 0, 'I', 0, '_', 0, 'O', 0, 'K', 0, 'O', 0, 'K', 0}}));
    // A finished save leaves no temporary file beside the table.
    EXPECT_FALSE(fs::exists(folder.path / "one.bsf.tmp"));
}

TEST_F(BinaryStringFileTest, SaveThenLoadKeepsEveryEntryAndPlatformEntriesGoLast) {
    QV::StringTable table;
    table.SetString(u"Zed", u"Z_LAST");
    table.SetString(u"", u"EMPTY_TEXT");
    table.SetString(u"\u00e9t\u00e9 \u6f22", u"WIDE");
    table.SetCurrentBank(1);
    table.SetString(u"one", u"BANK1");
    // Entered directly with their prefixes (SetString would filter them).
    const Bytes prefixed = Join({Header(), Record("PS3_A", "p"), Record("X360_B", "x")});
    table.ParseBinaryStringFile(prefixed.data(), prefixed.size());
    table.SetCurrentBank(2);
    table.SetString(u"two", u"AA_BANK2");
    ASSERT_TRUE(table.SaveBinaryStringFile(Stem("all_1.bsf").c_str()));

    // Bank 0 in tag order, then bank 1, then bank 2, then the held-back entries in the order held.
    const Bytes saved = ReadBytes(folder.path / "all_1.bsf");
    // AA_BANK2 sorts before BANK1 by name, so finding it second shows that the bank number decides
    // first. The two prefixed entries come last although they were entered before bank 2 was
    // filled.
    const Bytes tail = Join({Record("BANK1", "one"), Record("AA_BANK2", "two"), Record("PS3_A", "p"), Record("X360_B", "x")});
    // Stops the test if the file is too short; otherwise the subtraction below would form an
    // iterator before the start of the vector.
    ASSERT_GE(saved.size(), tail.size());
    // Only the end of the file is compared byte by byte. The bank 0 entries include non-ASCII
    // text, which Record cannot build, so they are checked through the load below.
    EXPECT_EQ(Bytes(saved.end() - static_cast<std::ptrdiff_t>(tail.size()), saved.end()), tail);

    QV::StringTable loaded;
    ASSERT_TRUE(loaded.LoadBinaryStringFile(Stem("all").c_str()));
    EXPECT_EQ(loaded.GetString(u"Z_LAST"), u"Zed");
    EXPECT_EQ(loaded.GetString(u"WIDE"), u"\u00e9t\u00e9 \u6f22");
    EXPECT_EQ(loaded.GetString(u"BANK1"), u"one");
    EXPECT_EQ(loaded.GetString(u"AA_BANK2"), u"two");
    EXPECT_EQ(loaded.GetString(u"X360_B"), u"x");
    EXPECT_EQ(loaded.GetString(u"PS3_A"), u"p");
    const std::u16string* empty = nullptr;
    // GetString would answer an empty text with a placeholder, so FindString is used to tell an
    // entry with empty text from a missing one.
    ASSERT_TRUE(loaded.FindString("EMPTY_TEXT", &empty));
    EXPECT_EQ(*empty, u"");
}

TEST_F(BinaryStringFileTest, OversizedEntriesAreLeftOutOfASave) {
    QV::StringTable table;
    // The record has one byte for the tag length and two for the text length, so 255 and 65535 are
    // the largest that fit. 256 and 65536 are each one too many.
    const std::u16string long_tag(256, u'T');
    const std::u16string long_text(65536, u'x');
    table.SetString(u"fits", std::u16string(255, u'A').c_str());
    table.SetString(u"tag too long", long_tag.c_str());
    table.SetString(long_text.c_str(), u"TEXT_TOO_LONG");
    table.SetString(std::u16string(65535, u'y').c_str(), u"TEXT_FITS");
    // Leaving entries out does not make the save fail: it returns true and the entries that fit
    // are written.
    ASSERT_TRUE(table.SaveBinaryStringFile(Stem("big_1.bsf").c_str()));
    QV::StringTable loaded;
    ASSERT_TRUE(loaded.LoadBinaryStringFile(Stem("big").c_str()));
    const std::u16string* text = nullptr;
    EXPECT_TRUE(loaded.FindString(std::string(255, 'A').c_str(), &text));
    EXPECT_TRUE(loaded.FindString("TEXT_FITS", &text));
    EXPECT_EQ(text->size(), 65535u);
    EXPECT_FALSE(loaded.FindString(std::string(256, 'T').c_str(), &text));
    EXPECT_FALSE(loaded.FindString("TEXT_TOO_LONG", &text));
}

TEST_F(BinaryStringFileTest, SaveThatCannotBeWrittenLeavesTheOldFileWhole) {
    QV::StringTable table;
    table.SetString(u"new", u"TAG");
    // The folder does not exist, so the file cannot be created and the save reports false.
    EXPECT_FALSE(table.SaveBinaryStringFile(Stem("missing_folder/x.bsf").c_str()));

    // A failing write (the file system is full) keeps the previous table in place.
    const Bytes old = Join({Header(), Record("TAG", "old")});
    WriteBytes(folder.path / "keep.bsf", old);
    // Copies the disk functions and replaces only write, which stores nothing and reports half the
    // size asked for. The table is handed over by address, so it is static to stay valid while
    // installed.
    static const qvStringTableFileIO kFullDisk = [] {
        qvStringTableFileIO io = qv_StringTable_GetDiskFileIO();
        io.write = [](const void*, void*, std::size_t size) -> std::size_t { return size / 2; };
        return io;
    }();
    qv_StringTable_SetFileIO(&kFullDisk);
    EXPECT_FALSE(table.SaveBinaryStringFile(Stem("keep.bsf").c_str()));
    qv_StringTable_SetFileIO(nullptr);
    // The old table must match byte for byte, and the failed save must also clear away its
    // temporary file.
    EXPECT_EQ(ReadBytes(folder.path / "keep.bsf"), old);
    EXPECT_FALSE(fs::exists(folder.path / "keep.bsf.tmp"));
}

TEST_F(BinaryStringFileTest, BadHeadersAreRefusedWhole) {
    struct Case {
        const char* name;
        Bytes bytes;
    } const cases[] = {
        {"exactly 16 bytes", Header()},
        {"version 2", Join({Header(2), Record("TAG", "t")})},
        {"other magic", Join({Bytes{'Q', 'V', 'B', 'X', 1, 0, 2, 0, 16, 0, 0, 0, 0, 0, 0, 0}, Record("TAG", "t")})},
        {"width 1", Join({Header(1, 1), Record("TAG", "t")})},
        {"short", Bytes{'Q', 'V'}},
    };
    // Each case overwrites the same file and is loaded into a new table. A valid header with
    // nothing after it is refused as well. Four of the cases carry no valid table start or no
    // record, and the TAG lookup shows that nothing was taken from a refused file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(folder.path / "bad_1.bsf", c.bytes);
        QV::StringTable table;
        EXPECT_FALSE(table.LoadBinaryStringFile(Stem("bad").c_str()));
        EXPECT_FALSE(table.FindString("TAG", nullptr));
    }
}

TEST_F(BinaryStringFileTest, DamagedRecordsStopOrSkipSafely) {
    struct Case {
        const char* name;
        Bytes bytes;
        // Tags that must be found, and tags that must not be found, once the bytes have been
        // parsed.
        std::vector<const char*> present, absent;
    } const cases[] = {
        {"record cut off by the end",
         Join({Header(), Record("FIRST", "1"), Bytes{0, 9, 4, 0, 'C', 0, 'U', 0}}),
         {"FIRST"},
         {"CU"}},
        {"stray bytes between records",
         Join({Header(), Record("FIRST", "1"), Bytes{7, 0xFF, 1}, Record("SECOND", "2")}),
         {"FIRST", "SECOND"},
         {}},
        {"tag length 0 moves on", Join({Header(), Bytes{0, 0, 1, 0, 'x', 0}, Record("AFTER", "a")}), {"AFTER"}, {}},
        {"text length overruns the buffer",
         Join({Header(), Record("FIRST", "1"), Bytes{0, 2, 0xFF, 0xFF, 'A', 0, 'B', 0}}),
         {"FIRST"},
         {"AB"}},
        {"marker at the very end", Join({Header(), Record("FIRST", "1"), Bytes{0, 3}}), {"FIRST"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QV::StringTable table;
        // Damage after a good header does not fail the parse, so the result is true for every
        // case. The cut-off record promises a 9-character tag, 18 bytes, but only 4 bytes follow.
        // The overrunning one claims 0xFFFF = 65535 characters of text with none left. Neither is
        // entered, while the records before them stay.
        EXPECT_TRUE(table.ParseBinaryStringFile(c.bytes.data(), c.bytes.size()));
        for (const char* tag : c.present) EXPECT_TRUE(table.FindString(tag, nullptr)) << tag;
        for (const char* tag : c.absent) EXPECT_FALSE(table.FindString(tag, nullptr)) << tag;
    }
}

TEST_F(BinaryStringFileTest, RecordsPassThePlatformFilterAndTheFirstDefinitionWins) {
    // The order matters: PC_TITLE loses its prefix and is entered as TITLE, so the later plain
    // TITLE record finds the tag taken and "pc" stays.
    const Bytes bytes = Join({Header(), Record("PC_TITLE", "pc"), Record("XB1_TITLE", "xb1"), Record("PS4_X", "ps4"),
                              Record("IPAD_X", "ipad"), Record("ANDROID_X", "android"), Record("X360_TITLE", "x360"),
                              Record("TITLE", "second"), Record("lower", "as stored")});
    QV::StringTable table;
    table.SetCurrentBank(2);
    // HELD sits in bank 2 while the parse runs with bank 0 current. Lookups search bank 0 first,
    // so had the parse entered "later" there, it would hide this text. Getting "bank two" back
    // shows that a definition in another bank also blocks the record.
    table.SetString(u"bank two", u"HELD");
    table.SetCurrentBank(0);
    const Bytes again = Join({Header(), Record("HELD", "later")});
    table.ParseBinaryStringFile(again.data(), again.size());
    table.ParseBinaryStringFile(bytes.data(), bytes.size());
    EXPECT_EQ(Text(table, "TITLE"), u"pc");
    EXPECT_EQ(Text(table, "X360_TITLE"), u"x360");
    EXPECT_EQ(Text(table, "HELD"), u"bank two");
    // "X" is in the list to show that a refused record such as PS4_X is not entered with its
    // prefix cut off either.
    for (const char* tag : {"XB1_TITLE", "PS4_X", "IPAD_X", "ANDROID_X", "X"}) EXPECT_FALSE(table.FindString(tag, nullptr));
    // Binary tags are entered as stored: a lower-case tag cannot be found by the upper-casing lookups.
    EXPECT_EQ(Text(table, "lower"), u"[LOWER]");
}

TEST_F(BinaryStringFileTest, MissingLanguageFileFallsBackToLanguageOne) {
    WriteBytes(folder.path / "_text_1.bsf", Join({Header(), Record("HELLO", "Hello")}));
    WriteBytes(folder.path / "_text_2.bsf", Join({Header(), Record("HELLO", "Bonjour")}));
    struct Case {
        int language;
        const char* text;
    } const cases[] = {{2, "Bonjour"}, {3, "Hello"}, {1, "Hello"}};
    // Only languages 1 and 2 have a file. Language 3 looks for "_text_3.bsf", does not find it and
    // reads "_text_1.bsf".
    for (const Case& c : cases) {
        qv_Locale_SetLanguage(c.language);
        QV::StringTable table;
        ASSERT_TRUE(table.LoadBinaryStringFile(Stem("_text.xml").c_str()));  // ".xml" is dropped first
        // The table reports the language asked for, even when its texts came from the fallback: 3
        // here, with "Hello" from language 1.
        EXPECT_EQ(table.GetLanguage(), c.language);
        // The expected text is ASCII, so widening it character by character gives the right
        // UTF-16.
        EXPECT_EQ(Text(table, "HELLO"), std::u16string(c.text, c.text + std::strlen(c.text)));
    }
    QV::StringTable table;
    // With no file for language 1 either, there is nothing to fall back to and the load fails.
    EXPECT_FALSE(table.LoadBinaryStringFile(Stem("no_such_text").c_str()));
}

TEST_F(BinaryStringFileTest, IsBinaryStringFileChecksMagicAndVersion) {
    WriteBytes(folder.path / "v1.bsf", Join({Header(), Record("A", "a")}));
    WriteBytes(folder.path / "v2.bsf", Join({Header(2), Record("A", "a")}));
    const qvStringTableFileIO& io = qv_StringTable_GetFileIO();
    for (const auto& [name, expected] : {std::pair{"v1.bsf", true}, std::pair{"v2.bsf", false}}) {
        // The check takes an open handle, not a path. The handle must come from the current file
        // functions, and closing it stays with the caller.
        void* file = io.open(Stem(name).c_str(), "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(QV::StringTable::IsBinaryStringFile(file), expected) << name;
        io.close(file);
    }
}

TEST(StringTableExtension, ExtensionReplacementFollowsTheLastSeparator) {
    // The dot in "dir.v2" belongs to the folder, before the last separator, so the extension is
    // appended. Both kinds of slash count as separators.
    EXPECT_EQ(qv_StringTable_ReplaceExtension("dir.v2\\file", "bsf"), "dir.v2\\file.bsf");
    EXPECT_EQ(qv_StringTable_ReplaceExtension("dir.v2/file_1", "bsf"), "dir.v2/file_1.bsf");
    // A new extension may bring its own dot: ".c" gives "a.c", not "a..c".
    EXPECT_EQ(qv_StringTable_ReplaceExtension("a.b", ".c"), "a.c");
}

}  // namespace stringtable_binary_test
