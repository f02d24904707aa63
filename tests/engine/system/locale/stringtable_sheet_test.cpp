// String tables: spreadsheet rows, adding files, lookups and placeholders, language switches.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/system/diag/qv_Log.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/locale/qv_StringTable.h"

namespace fs = std::filesystem;

namespace stringtable_sheet_test {

// A spreadsheet held in memory: rows of cells by column (column 1 first); a missing cell is nullopt.
class FakeSheet : public QV::IStringSheet {
public:
    using Row = std::vector<std::optional<std::u16string>>;
    explicit FakeSheet(std::vector<Row> rows) : m_rows(std::move(rows)) {}
    std::size_t GetRowCount() const override { return m_rows.size(); }
    // A cell holding an empty text still counts as a cell; only nullopt is missing. The row must
    // be below GetRowCount, as the index is not checked here or in the two methods below.
    bool RowHasCells(std::size_t row) const override {
        for (const auto& cell : m_rows[row])
            if (cell) return true;
        return false;
    }
    // Returns the first cell present in whatever column it stands, so a row whose column 1 is
    // missing would give a later cell as its first text.
    std::u16string GetFirstCellText(std::size_t row) const override {
        for (const auto& cell : m_rows[row])
            if (cell) return *cell;
        return u"";
    }
    bool GetCellText(std::size_t row, std::uint32_t column, std::u16string& text) const override {
        const Row& cells = m_rows[row];
        // Columns count from 1. Column 0 and columns past the row's end are turned away before
        // cells[column - 1] is read, which would otherwise index outside the row. On false, text
        // keeps its old value.
        if (column == 0 || column > cells.size() || !cells[column - 1]) return false;
        text = *cells[column - 1];
        return true;
    }

private:
    std::vector<Row> m_rows;
};

// A row: tag in column 1 and the English text in column 3.
FakeSheet::Row Row(const char16_t* tag, const char16_t* english) { return {tag, std::nullopt, english}; }

// The spreadsheets that the fake file layer knows, by the (upper-cased) path asked for.
std::map<std::string, std::vector<FakeSheet::Row>> g_sheets;
// Holds every path the loader was asked for, in order, found or not, so a test can tell whether a
// spreadsheet was wanted at all.
std::vector<std::string> g_sheetsAsked;

std::unique_ptr<QV::IStringSheet> LoadFakeSheet(const char* path) {
    g_sheetsAsked.push_back(path);
    const auto found = g_sheets.find(path);
    if (found == g_sheets.end()) return nullptr;
    // The rows are copied into the new sheet, so later changes to g_sheets do not reach a sheet
    // already handed out.
    return std::make_unique<FakeSheet>(found->second);
}

// Registered paths come back upper-cased; like the engine's file layer, find them whatever their case
// (only below the test's folder, whose files are named in lower case).
std::string g_caseFolder;

std::string Upper(std::string text) {
    // The cast to unsigned char is needed because toupper has undefined behaviour for negative
    // values, which a plain char can hold.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void* OpenAnyCase(const char* path, const char* extension, const char* mode) {
    const qvStringTableFileIO& disk = qv_StringTable_GetDiskFileIO();
    std::string wanted(path);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Both sides are upper-cased because the path arrives that way.
    if (!g_caseFolder.empty() && Upper(wanted).rfind(Upper(g_caseFolder), 0) == 0) {
        std::string rest = wanted.substr(g_caseFolder.size());
        for (char& c : rest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The folder's own spelling has mixed case and cannot be rebuilt from the upper-cased
        // path, so it is taken from g_caseFolder. With the folder "/tmp/qv_sheet_aB",
        // "/TMP/QV_SHEET_AB/MENU" becomes "/tmp/qv_sheet_aB/menu". Upper-casing keeps the length,
        // so the cut falls in the right place.
        wanted = g_caseFolder + rest;
    }
    return disk.openWithExtension(wanted.c_str(), extension, mode);
}

const qvStringTableFileIO& SheetIO() {
    // Built once on first use and kept for the whole run, so the address given to
    // qv_StringTable_SetFileIO stays valid. Everything but the two replaced functions still goes
    // to disk.
    static const qvStringTableFileIO io = [] {
        qvStringTableFileIO with_sheets = qv_StringTable_GetDiskFileIO();
        with_sheets.loadSheet = LoadFakeSheet;
        with_sheets.openWithExtension = OpenAnyCase;
        return with_sheets;
    }();
    return io;
}

class StringSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qv_sheet_XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs the string's own
        // writable buffer.
        folder = mkdtemp(pattern.data());
        g_caseFolder = folder.string();
        g_sheets.clear();
        g_sheetsAsked.clear();
        qv_StringTable_SetFileIO(&SheetIO());
        qv_Locale_SetSupportedLanguages({});
        qv_Locale_SetLanguage(1);
    }
    void TearDown() override {
        qv_StringTable_ResetFileState();
        qv_Locale_ResetState();
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::u16string Text(QV::StringTable& table, const char* tag) { return table.GetStringFromLocTag(tag); }

    fs::path folder;
};

TEST_F(StringSheetTest, RowsAreFilteredUpperCasedAndEnteredFromTheSecondRow) {
    // The key is the path as the table asks for it: "text" is upper-cased and given the extension,
    // so it arrives as "TEXT.XML".
    g_sheets["TEXT.XML"] = {
        Row(u"HEADER", u"never entered"),
        Row(u"pc_title", u"PC title"),
        Row(u"XB1_TITLE", u"dropped"),
        Row(u"X360_TITLE", u"kept"),
        Row(u"", u"no tag"),
        {std::nullopt, std::nullopt, std::nullopt},  // a row without cells ends the read
        Row(u"AFTER_GAP", u"never reached"),
    };
    QV::StringTable table;
    EXPECT_TRUE(table.InstantAddStringFile("text"));
    EXPECT_EQ(g_sheetsAsked, std::vector<std::string>{"TEXT.XML"});
    EXPECT_EQ(Text(table, "TITLE"), u"PC title");
    EXPECT_EQ(Text(table, "X360_TITLE"), u"kept");
    // The first row is taken as headings, so its tag is not entered although it looks like any
    // other row.
    EXPECT_FALSE(table.FindString("HEADER", nullptr));
    EXPECT_FALSE(table.FindString("XB1_TITLE", nullptr));
    EXPECT_FALSE(table.FindString("AFTER_GAP", nullptr));
}

TEST_F(StringSheetTest, LanguageChoosesTheColumn) {
    std::vector<FakeSheet::Row> rows = {Row(u"HEADER", u"")};
    FakeSheet::Row row(21);
    row[0] = u"WORD";
    // Each column holds a text of its own, "c" and the letter 'A' + column. Column 3 holds "cD",
    // so the text found tells which column was read.
    for (std::size_t column = 2; column <= 21; ++column) row[column - 1] = u"c" + std::u16string(1, u'A' + column);
    rows.push_back(row);
    rows.push_back({u"NO_CELL"});  // a row that stops before the language's column
    g_sheets["WORDS.XML"] = rows;
    struct Case {
        // The mapping is not a plain offset: languages 3 and 4 read columns 6 and 5, and languages
        // 6 and 9 read column 3, the same as language 1.
        int language;
        std::uint32_t column;
    } const cases[] = {{1, 3}, {2, 4}, {3, 6}, {4, 5}, {6, 3}, {9, 3}, {13, 15}, {17, 21}, {18, 13}, {19, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        qv_Locale_SetLanguage(c.language);
        QV::StringTable table;
        ASSERT_TRUE(table.AddStringFile(false, "words"));
        EXPECT_EQ(Text(table, "WORD"), u"c" + std::u16string(1, u'A' + c.column));
        const std::u16string* text = nullptr;
        // The tag is entered even though the row has no cell for the language; its text is then
        // empty.
        ASSERT_TRUE(table.FindString("NO_CELL", &text));
        EXPECT_EQ(*text, u"");
    }
}

TEST_F(StringSheetTest, MissingSpreadsheetIsLoggedAndLeavesTheTableAsItWas) {
    const std::string log_file = (folder / "LOG.TXT").string();
    // Any log opened earlier is closed before the name changes, so that this test's message goes
    // to a file of its own.
    qv_Log_CloseFile();
    qv_Log_Enable();
    qv_Log_SetFileName(log_file.c_str());
    QV::StringTable table;
    table.SetString(u"before", u"KEPT");
    EXPECT_FALSE(table.AddStringFile(false, "Data\\Text\\Missing.xml"));
    // The log is closed before it is read back, so that nothing is left in a buffer.
    qv_Log_CloseFile();
    std::ifstream in(log_file);
    std::stringstream logged;
    logged << in.rdbuf();
    // The whole file is compared, so this must be the only message. The path appears upper-cased,
    // as it was looked for.
    EXPECT_EQ(logged.str(), "InstantAddStringFile : Localisation file not found (DATA\\TEXT\\MISSING.XML)\n");
    EXPECT_EQ(Text(table, "KEPT"), u"before");
}

TEST_F(StringSheetTest, FirstFileToDefineATagKeepsIt) {
    g_sheets["FIRST.XML"] = {Row(u"H", u""), Row(u"SHARED", u"first"), Row(u"ONLY_FIRST", u"1")};
    // The tag "shared" is upper-cased before it is entered, so it meets SHARED from the first file
    // and loses to it.
    g_sheets["SECOND.XML"] = {Row(u"H", u""), Row(u"shared", u"second"), Row(u"ONLY_SECOND", u"2")};
    QV::StringTable table;
    ASSERT_TRUE(table.AddStringFile(false, "first"));
    ASSERT_TRUE(table.AddStringFile(false, "second"));
    EXPECT_EQ(Text(table, "SHARED"), u"first");
    EXPECT_EQ(Text(table, "ONLY_SECOND"), u"2");

    // A binary string file first, then a spreadsheet: the binary text stays.
    const std::string stem = (folder / "binary").string();
    {
        QV::StringTable writer;
        writer.SetString(u"from binary", u"SHARED");
        ASSERT_TRUE(writer.SaveBinaryStringFile((stem + "_1.bsf").c_str()));
    }
    QV::StringTable mixed;
    // The stem has no entry in g_sheets, so this can succeed only through the binary file saved
    // above for language 1.
    ASSERT_TRUE(mixed.AddStringFile(false, stem.c_str()));
    ASSERT_TRUE(mixed.AddStringFile(false, "second"));
    EXPECT_EQ(Text(mixed, "SHARED"), u"from binary");
    EXPECT_EQ(Text(mixed, "ONLY_SECOND"), u"2");
}

TEST_F(StringSheetTest, SameFileNameIsAddedOnceUnlessForced) {
    g_sheets["FOLDER\\TEXT.XML"] = {Row(u"H", u""), Row(u"A", u"folder")};
    g_sheets["OTHER\\TEXT.XML"] = {Row(u"H", u""), Row(u"B", u"other")};
    QV::StringTable table;
    ASSERT_TRUE(table.AddStringFile(false, "FOLDER\\TEXT.XML"));
    // Files are told apart by name without folder or case, so this counts as already added: the
    // result is true, but nothing is read and B stays unknown.
    EXPECT_TRUE(table.AddStringFile(false, "OTHER\\text.xml"));
    EXPECT_FALSE(table.FindString("B", nullptr));

    QV::StringTable forced;
    ASSERT_TRUE(forced.AddStringFile(true, "FOLDER\\TEXT.XML"));
    // With true as the first argument the name check does not stop the read, so both files are
    // entered.
    ASSERT_TRUE(forced.AddStringFile(true, "OTHER\\text.xml"));
    EXPECT_EQ(Text(forced, "A"), u"folder");
    EXPECT_EQ(Text(forced, "B"), u"other");

    // True means that the name was known already. Once forgotten, the same name answers false, and
    // case plays no part in any of the three calls.
    EXPECT_TRUE(forced.MarkFileLoaded("text.XML"));
    forced.ForgetFile("Text.xml");
    EXPECT_FALSE(forced.MarkFileLoaded("TEXT.XML"));
    // RegisterFile answers in the same way: false for a new path, true when it is there already in
    // any case.
    EXPECT_FALSE(forced.RegisterFile("new\\path"));
    EXPECT_TRUE(forced.RegisterFile("NEW\\PATH"));
}

TEST_F(StringSheetTest, SheetRowsFromAParsedSheetOverwriteTheCurrentBank) {
    const FakeSheet sheet({Row(u"H", u""), Row(u"TAG", u"from sheet"), Row(u"psx_ok", u"kept prefix")});
    QV::StringTable table;
    table.SetString(u"old", u"TAG");
    // A sheet passed in directly replaces texts already in the bank, unlike AddStringFile, where
    // the first definition stays. The tag "psx_ok" is upper-cased but keeps its prefix.
    EXPECT_TRUE(table.AddStringFileFromSheet("Lang\\Menu.xml", sheet));
    EXPECT_EQ(Text(table, "TAG"), u"from sheet");
    EXPECT_EQ(Text(table, "PSX_OK"), u"kept prefix");
    // Changes the text so that a second read of the sheet would show by putting "from sheet" back.
    table.SetString(u"changed", u"TAG");
    EXPECT_TRUE(table.AddStringFileFromSheet("Other\\MENU.XML", sheet));  // same name: skipped
    EXPECT_EQ(Text(table, "TAG"), u"changed");
}

TEST_F(StringSheetTest, LookupsGivePlaceholdersForMissingOrEmptyTexts) {
    QV::StringTable table;
    const std::u16string& first = table.GetString(u"foo");
    EXPECT_EQ(first, u"[FOO]");
    // Comparing addresses shows that one placeholder is stored for each upper-cased tag and handed
    // out again, rather than built anew for every call.
    EXPECT_EQ(&table.GetString(u"FOO"), &first);  // the same stored text
    // A placeholder is not an entry, so having asked for a tag does not make it exist.
    EXPECT_FALSE(table.FindString("foo", nullptr));

    table.SetString(u"", u"EMPTY");
    EXPECT_EQ(table.GetString(u"empty"), u"[EMPTY]");
    EXPECT_EQ(table.GetString(nullptr), u"Undefined string *** invalid pointer ***");
    EXPECT_EQ(table.GetStringFromLocTag(nullptr), u"Undefined string *** invalid pointer ***");

    // Banks are searched in order; SetString filters and refuses.
    table.SetCurrentBank(1);
    // The bank 1 text is entered first, yet the lookup gives bank zero: the bank number decides,
    // not the time of entry.
    table.SetString(u"bank one", u"ORDER");
    table.SetCurrentBank(0);
    table.SetString(u"bank zero", u"ORDER");
    EXPECT_EQ(table.GetStringFromLocTag("order"), u"bank zero");
    EXPECT_TRUE(table.SetString(u"pc text", u"pc_thing"));
    EXPECT_EQ(Text(table, "THING"), u"pc text");
    EXPECT_FALSE(table.SetString(u"x", u"IPAD_THING"));
    EXPECT_FALSE(table.SetString(nullptr, u"TAG"));
    EXPECT_FALSE(table.SetString(u"x", u""));
    EXPECT_FALSE(table.SetString(u"x", nullptr));
    // Emptying bank 0 uncovers the text of the same tag in bank 1, which had been hidden and not
    // replaced.
    table.ClearBank(0);
    EXPECT_EQ(table.GetStringFromLocTag("order"), u"bank one");
}

TEST_F(StringSheetTest, LanguageSwitchReloadsRegisteredFilesInOrderAndKeepsPlaceholders) {
    // Language 2 has a binary file for "menu"; "hud" is only a spreadsheet.
    const std::string menu = (folder / "menu").string();
    {
        QV::StringTable writer;
        writer.SetString(u"Menu EN", u"MENU");
        writer.SetString(u"menu first", u"SHARED");
        ASSERT_TRUE(writer.SaveBinaryStringFile((menu + "_1.bsf").c_str()));
        // Empties the writer so that the second file holds only the texts entered for language 2.
        writer.Clear();
        writer.SetString(u"Menu FR", u"MENU");
        writer.SetString(u"menu premier", u"SHARED");
        ASSERT_TRUE(writer.SaveBinaryStringFile((menu + "_2.bsf").c_str()));
    }
    // Language 1 reads column 3 and language 2 column 4, so each row carries both texts after an
    // empty column 2.
    g_sheets["HUD.XML"] = {Row(u"H", u""), {u"SHARED", std::nullopt, u"hud en", u"hud fr"}, {u"HUD", std::nullopt, u"Hud EN", u"Hud FR"}};

    QV::StringTable table;
    ASSERT_TRUE(table.AddStringFile(false, menu.c_str()));
    ASSERT_TRUE(table.AddStringFile(false, "hud"));
    EXPECT_FALSE(table.SetLanguage(1));  // already loaded for language 1
    // The reference is kept across the language switch below to check that it still points to the
    // stored placeholder.
    const std::u16string& placeholder = table.GetString(u"NOWHERE");
    EXPECT_EQ(Text(table, "MENU"), u"Menu EN");
    EXPECT_EQ(Text(table, "HUD"), u"Hud EN");

    // Forgets the requests of the first load, so that the list afterwards shows only what the
    // switch asked for.
    g_sheetsAsked.clear();
    // The switch also returns false, although the language does change, so the texts and the
    // language are what tell that it happened.
    EXPECT_FALSE(table.SetLanguage(2));
    EXPECT_EQ(qv_Locale_GetLanguage(), 2);
    EXPECT_EQ(table.GetLanguage(), 2);
    EXPECT_EQ(Text(table, "MENU"), u"Menu FR");
    EXPECT_EQ(Text(table, "HUD"), u"Hud FR");
    EXPECT_EQ(Text(table, "SHARED"), u"menu premier");  // registered order: menu before hud
    // Only "hud" went to a spreadsheet: "menu" has a binary file for language 2, so no sheet was
    // asked for.
    EXPECT_EQ(g_sheetsAsked, std::vector<std::string>{"HUD.XML"});
    // The entries were reloaded but the placeholder kept its address, so callers may hold such a
    // reference across a switch.
    EXPECT_EQ(&table.GetString(u"NOWHERE"), &placeholder);
}

TEST(StringTableSingleton, ConstructionRecordsTheTable) {
    {
        QV::StringTable table;
        // The constructor records the table as the current instance. Leaving the inner block
        // destroys it, and the check after the block expects null again.
        EXPECT_EQ(QV::StringTable::GetInstance(), &table);
    }
    EXPECT_EQ(QV::StringTable::GetInstance(), nullptr);
}

TEST(StringTableSheets, NoSpreadsheetReaderMeansNotFound) {
    qv_StringTable_SetFileIO(nullptr);
    // A missing file is normally logged. The log is turned off for this expected failure and on
    // again afterwards for later tests.
    qv_Log_Disable();
    QV::StringTable table;
    EXPECT_FALSE(table.InstantAddStringFile("anything"));
    qv_Log_Enable();
}

}  // namespace stringtable_sheet_test
