// Localisation spreadsheets end to end: the string table reads real XML spreadsheet files through the
// file layer (Windows-style paths in any case) and the SAX spreadsheet reader.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/sheets/qv_XmlSheetStringTable.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/locale/qv_StringTable.h"
#include "files_test_support.h"
#include "sheet_TestSheets.h"

namespace sheet_stringtable_test {

using qv_sheet_test::SheetRow;
using qv_sheet_test::WorkbookXml;

// Feeds spreadsheet files to QV::StringTable and checks which rows become strings, and under which
// tags. WriteSheet stores a workbook under a temporary folder and returns its path in upper case
// with backslashes; AddStringFile then loads it, and Text or FindString looks at the result. The
// spreadsheet reader has to be installed into the string table before the first load, and the
// current language picks the text column. Both are shared by the whole process, so the fixture
// sets them up before and resets them after each test.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class SheetStringTable : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_XmlSheet_InstallStringTableIO();
        qv_Locale_SetSupportedLanguages({});
        qv_Locale_SetLanguage(1);
        ASSERT_FALSE(folder.Path().empty());
    }
    void TearDown() override {
        qv_StringTable_ResetFileState();
        qv_Locale_ResetState();
    }

    // Writes a one-worksheet spreadsheet under a lower-case name; returns the name as the data spells
    // it: "\" separators, in upper case.
    std::string WriteSheet(const std::string& relative, const std::vector<SheetRow>& rows) {
        // The file keeps the case given here while the returned path is all upper case, so a test
        // that loads by that path also needs the file layer to find names regardless of case.
        qv_files_test::WriteBytes(folder / relative, WorkbookXml({rows}));
        std::string windows = folder.Path() + "\\" + relative;
        for (char& c : windows)
            if (c == '/') c = '\\';
        return Upper(windows);
    }
    // Cuts each UTF-16 unit down to one char, which is exact for the ASCII texts used in these
    // tests and would garble others.
    std::string Text(QV::StringTable& table, const char* tag) {
        const std::u16string& text = table.GetStringFromLocTag(tag);
        return std::string(text.begin(), text.end());
    }

    qv_files_test::TempFolder folder;
};

TEST_F(SheetStringTable, TheFileLayerAndTheSpreadsheetReaderAreInstalled) {
    // Compares addresses: the string table has to use the spreadsheet reader's own table of
    // functions, not a copy.
    const qvStringTableFileIO& io = qv_StringTable_GetFileIO();
    EXPECT_EQ(&io, qv_XmlSheet_GetStringTableIO());
    EXPECT_NE(io.loadSheet, nullptr);
}

TEST_F(SheetStringTable, RowsAreFilteredAndEnteredFromTheSecondRowUntilARowWithoutCells) {
    // Column 1 holds the tag and, for language 1, column 3 the text. The PC_ prefix is taken off,
    // so "pc_title" is entered as TITLE; an XB1_ row is dropped, and X360_TITLE is entered with
    // its prefix.
    const std::string path = WriteSheet("text/menu.xml", {
                                                             {"HEADER", "", "never entered"},
                                                             {"pc_title", "", "PC title"},
                                                             {"XB1_TITLE", "", "dropped"},
                                                             {"X360_TITLE", "", "kept"},
                                                             {"", "", "no tag"},
                                                             {"NO_TEXT"},
                                                             {},  // a row without cells ends the read
                                                             {"AFTER_GAP", "", "never reached"},
                                                         });
    QV::StringTable table;
    EXPECT_TRUE(table.AddStringFile(false, path.c_str()));
    EXPECT_EQ(Text(table, "TITLE"), "PC title");
    EXPECT_EQ(Text(table, "X360_TITLE"), "kept");
    const std::u16string* text = nullptr;
    // A row with a tag but no text cell is still entered, with an empty string, so it can be told
    // apart from a tag that is absent.
    ASSERT_TRUE(table.FindString("NO_TEXT", &text));
    EXPECT_EQ(*text, u"");
    EXPECT_FALSE(table.FindString("HEADER", nullptr));
    EXPECT_FALSE(table.FindString("PC_TITLE", nullptr));
    EXPECT_FALSE(table.FindString("XB1_TITLE", nullptr));
    EXPECT_FALSE(table.FindString("AFTER_GAP", nullptr));
}

TEST_F(SheetStringTable, LanguageChoosesTheColumn) {
    SheetRow row = {"WORD"};
    // Each cell names its own column, so the text found tells which column was read: "c6" for
    // language 3.
    for (int column = 2; column <= 21; ++column) row.push_back("c" + std::to_string(column));
    const std::string path = WriteSheet("words.xml", {{"HEADER"}, row});
    struct Case {
        int language;
        int column;
    } const cases[] = {{1, 3}, {2, 4}, {3, 6}, {6, 3}, {13, 15}, {17, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        qv_Locale_SetLanguage(c.language);
        // A new table for each language, because a tag that is already defined keeps its first
        // text and WORD would stay "c3".
        QV::StringTable table;
        ASSERT_TRUE(table.AddStringFile(false, path.c_str()));
        EXPECT_EQ(Text(table, "WORD"), "c" + std::to_string(c.column));
    }
}

TEST_F(SheetStringTable, FirstFileToDefineATagKeepsIt) {
    const std::string first = WriteSheet("first.xml", {{"H"}, {"SHARED", "", "first"}, {"ONLY_FIRST", "", "1"}});
    // "shared" in lower case is the same tag as SHARED, so this file's text for it is ignored
    // while its other row is added.
    const std::string second = WriteSheet("second.xml", {{"H"}, {"shared", "", "second"}, {"ONLY_SECOND", "", "2"}});
    QV::StringTable table;
    ASSERT_TRUE(table.AddStringFile(false, first.c_str()));
    ASSERT_TRUE(table.AddStringFile(false, second.c_str()));
    EXPECT_EQ(Text(table, "SHARED"), "first");
    EXPECT_EQ(Text(table, "ONLY_FIRST"), "1");
    EXPECT_EQ(Text(table, "ONLY_SECOND"), "2");

    // A binary string file first (written and renamed through the file layer), then a spreadsheet.
    const std::string stem = folder / "binary";
    {
        QV::StringTable writer;
        writer.SetString(u"from binary", u"SHARED");
        ASSERT_TRUE(writer.SaveBinaryStringFile((stem + "_1.bsf").c_str()));
    }
    EXPECT_TRUE(qv_files_test::Exists(stem + "_1.bsf"));
    // The ".tmp" name is used while writing, so finding it here would mean that the rename didn't
    // happen.
    EXPECT_FALSE(qv_files_test::Exists(stem + "_1.bsf.tmp"));
    QV::StringTable mixed;
    ASSERT_TRUE(mixed.AddStringFile(false, stem.c_str()));
    ASSERT_TRUE(mixed.AddStringFile(false, second.c_str()));
    EXPECT_EQ(Text(mixed, "SHARED"), "from binary");
    EXPECT_EQ(Text(mixed, "ONLY_SECOND"), "2");
}

TEST_F(SheetStringTable, MissingSpreadsheetIsLoggedWithTheUpperCasedPath) {
    const std::string path = folder.Path() + "\\Text\\Missing.xml";
    QV::StringTable table;
    // Entered first to show that a failed load leaves the strings already in the table.
    table.SetString(u"before", u"KEPT");
    qv_files_test::LogCapture log;
    EXPECT_FALSE(table.AddStringFile(false, path.c_str()));
    EXPECT_EQ(log.Lines(), "InstantAddStringFile : Localisation file not found (" + Upper(path) + ")\n");
    EXPECT_EQ(Text(table, "KEPT"), "before");
    EXPECT_FALSE(table.FindString("MISSING", nullptr));
}

TEST_F(SheetStringTable, SameFileNameIsAddedOnceUnlessForced) {
    WriteSheet("folder/text.xml", {{"H"}, {"A", "", "folder"}});
    WriteSheet("other/text.xml", {{"H"}, {"B", "", "other"}});
    const std::string in_folder = folder.Path() + "\\FOLDER\\TEXT.XML";
    const std::string in_other = folder.Path() + "\\OTHER\\text.xml";

    QV::StringTable table;
    ASSERT_TRUE(table.AddStringFile(false, in_folder.c_str()));
    // Returns true although nothing is added: the file name text.xml is already known, and the
    // folder in front of it doesn't count.
    EXPECT_TRUE(table.AddStringFile(false, in_other.c_str()));
    EXPECT_EQ(Text(table, "A"), "folder");
    EXPECT_FALSE(table.FindString("B", nullptr));

    QV::StringTable forced;
    ASSERT_TRUE(forced.AddStringFile(true, in_folder.c_str()));
    ASSERT_TRUE(forced.AddStringFile(true, in_other.c_str()));
    EXPECT_EQ(Text(forced, "A"), "folder");
    EXPECT_EQ(Text(forced, "B"), "other");
}

TEST_F(SheetStringTable, MalformedSpreadsheetKeepsTheRowsBeforeTheFault) {
    std::string xml = WorkbookXml({{{"H"}, {"GOOD", "", "read"}, {"LATER", "", "lost"}}});
    // Cuts the text just before the LATER row. The unfinished "<Row><Cell" added below then breaks
    // the XML after GOOD is complete.
    xml.resize(xml.find("<Row><Cell><Data ss:Type=\"String\">LATER"));
    qv_files_test::WriteBytes(folder / "broken.xml", xml + "<Row><Cell");
    QV::StringTable table;
    qv_files_test::LogCapture log;
    // A parse error doesn't fail the load; it shows in the log alone, and the rows read before it
    // stay in the table.
    EXPECT_TRUE(table.AddStringFile(false, (folder / "broken").c_str()));
    EXPECT_EQ(Text(table, "GOOD"), "read");
    EXPECT_FALSE(table.FindString("LATER", nullptr));
    EXPECT_NE(log.Lines().find("XML: FATAL ERROR: "), std::string::npos);
}

}  // namespace sheet_stringtable_test
