// Text and values through the file layer: SHA-256 of a file's range, text scripts edited and saved, the sheet
// reader, localisation spreadsheets, text files and the value primitives.
#include "engine/files/crypto/qv_SHA256File.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_PointGraph.h"
#include "engine/files/io/qv_TextFiles.h"
#include "engine/files/io/qv_ValueIO.h"
#include "engine/files/sheets/qv_XmlSheet.h"
#include "engine/files/sheets/qv_XmlSheetStringTable.h"
#include "engine/files/textscript/qv_SaladSection.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/files/zip/qv_ZipPreLoad.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_UniqueFileName.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_Salad.h"
#include "engine/system/text/qv_WStringPool.h"
#include "tests/support/temp_folder.h"

#include "files_test_support.h"
#include "zip_test_writer.h"
#include "sheet_TestSheets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

// SHA-256 over a byte range of an open engine file.
namespace {
// Checks the code that sits on the engine's file layer, from file hashing and text scripts to
// spreadsheets, string tables, value readers and point graphs. Most tests write a file into a
// temporary folder, run it through the engine and compare bytes, values, return codes or the last
// recorded error. Small helpers and fixtures own what a test opens and release it at the end.
// Several settings belong to the process and not to one test: the last error, the file callbacks,
// the language and the skipping of empty cells. A test that changes one of them puts it back or
// resets it first.
std::string Sha256HexOf(const uint8_t* data, size_t size) {
    char text[qvSHA256_TextSize];
    qv_SHA256_Text(data, size, text);
    return text;
}
}  // namespace

// Gives each test its own folder, named after the process and the test, so that tests running at
// the same time don't overwrite each other's files.
class HashSHA256FileRange : public ::testing::Test {
protected:
    // Runs once for the whole suite, before the first test, since the tests here leave the file
    // layer's state alone.
    static void SetUpTestSuite() { qv_File_Init(); }

    void SetUp() override {
        m_folder =
            std::filesystem::temp_directory_path() / ("qv_sha256file_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // Writes `bytes` to a file in the test's folder and returns its path.
    std::string WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = (m_folder / name).string();
        // The stream is closed when the function returns, so the bytes are on disk before a test
        // opens the path through the engine.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // A fixed seed gives the same bytes in each run, because the standard defines the exact
    // sequence of mt19937. A failure can therefore be repeated.
    static std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> bytes(size);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        return bytes;
    }

    std::filesystem::path m_folder;
};

TEST_F(HashSHA256FileRange, RangeWithoutTheLast512BytesMatchesTheTruncatedCopy) {
    // Over two 1 MiB pieces, so that the range is read in several pieces.
    const std::vector<uint8_t> bytes = RandomBytes(2 * 1048576 + 1000, 1);
    // The copy lacks the last 512 bytes, so hashing all of it has to give the same digest as
    // hashing the first size - 512 bytes of the full file.
    const std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - 512);
    const std::string path = WriteFile("signed.bin", bytes);
    const std::string truncatedPath = WriteFile("truncated.bin", truncated);

    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char rangeText[qvSHA256_TextSize];
    // The end offset is exclusive: of 2098152 bytes the range 0 to 2097640 is hashed. That crosses
    // the 2 MiB mark, so the last piece is a partial one.
    ASSERT_TRUE(qv_SHA256_FileRange(file, nullptr, rangeText, 0, static_cast<int64_t>(bytes.size() - 512)));
    qv_FClose(file);

    qvFileHandle* copy = qv_FOpen(truncatedPath.c_str(), "rb");
    ASSERT_NE(copy, nullptr);
    char wholeText[qvSHA256_TextSize];
    // -1 for start and end takes the whole file.
    ASSERT_TRUE(qv_SHA256_FileRange(copy, nullptr, wholeText, -1, -1));
    qv_FClose(copy);

    EXPECT_STREQ(rangeText, wholeText);
    // Compares with a digest made straight from memory; two file hashes that were wrong in the
    // same way would pass the check above.
    EXPECT_EQ(std::string(rangeText), Sha256HexOf(truncated.data(), truncated.size()));
}

TEST_F(HashSHA256FileRange, MiddleRangeRawAndTextOutputs) {
    const std::vector<uint8_t> bytes = RandomBytes(5000, 2);
    const std::string path = WriteFile("data.bin", bytes);
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);

    uint8_t raw[qvSHA256_DigestSize], expectedRaw[qvSHA256_DigestSize];
    // From 100 up to but not including 4000, which is 3900 bytes. The expected digest below starts
    // at the same offset and takes the same length.
    ASSERT_TRUE(qv_SHA256_FileRange(file, raw, nullptr, 100, 4000));
    qvSHA256Context ctx;
    qv_SHA256_Start(&ctx);
    qv_SHA256_Add(&ctx, bytes.data() + 100, 3900);
    qv_SHA256_Finish(&ctx, expectedRaw);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 32), std::vector<uint8_t>(expectedRaw, expectedRaw + 32));

    // With both outputs the text is written.
    char text[qvSHA256_TextSize];
    ASSERT_TRUE(qv_SHA256_FileRange(file, raw, text, 100, 4000));
    EXPECT_EQ(std::string(text), Sha256HexOf(bytes.data() + 100, 3900));
    qv_FClose(file);
}

TEST_F(HashSHA256FileRange, RefusedRanges) {
    const std::vector<uint8_t> bytes = RandomBytes(1000, 3);
    const std::string path = WriteFile("small.bin", bytes);
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char text[qvSHA256_TextSize];

    // Each call breaks one rule, and a refusal must not depend on the calls before it, so all of
    // them share one open file.
    EXPECT_FALSE(qv_SHA256_FileRange(file, nullptr, text, 10, 10));    // start equal to end
    EXPECT_FALSE(qv_SHA256_FileRange(file, nullptr, text, 20, 10));    // start above end
    EXPECT_FALSE(qv_SHA256_FileRange(file, nullptr, text, 0, 2000));   // the read comes back short
    EXPECT_FALSE(qv_SHA256_FileRange(file, nullptr, text, 1000, -1));  // nothing from the end on
    qv_FClose(file);
}

TEST_F(HashSHA256FileRange, NullFileIsRefusedAndRecordsNotFoundWhenTheEndIsOpen) {
    char text[qvSHA256_TextSize];
    // The last error outlives a test, so it is cleared first; otherwise the 0 expected below could
    // be spoiled by an earlier failure.
    qv_Error_Reset();
    EXPECT_FALSE(qv_SHA256_FileRange(nullptr, nullptr, text, 0, 100));
    EXPECT_EQ(qv_Error_GetLast(), 0);
    // An open end makes the function ask the file for its size, and a null file records error 20
    // there. With a fixed end, as above, it is refused without an error.
    EXPECT_FALSE(qv_SHA256_FileRange(nullptr, nullptr, text, 0, -1));
    EXPECT_EQ(qv_Error_GetLast(), 20);
}

// Editing text scripts in memory, saving them, and printing the text format.
namespace script_edit_test {

// Owns one script for the length of a scope and closes it at the end, also when an ASSERT leaves
// the test early. It converts to qvScript*, so it can be passed straight to the qv_Scripting
// functions.
class Edited {
public:
    explicit Edited(const std::string& text) : m_script(qv_Scripting_FromString(text)) {}
    // Takes over a script the caller has loaded. The pointer may be null after a failed load, so
    // tests check it before they use it.
    explicit Edited(qvScript* script) : m_script(script) {}
    ~Edited() {
        qv_Scripting_Close(m_script);
        // The line buffer belongs to no single script, so it is given back separately after the
        // close.
        qv_Scripting_FreeLineBuffer();
    }
    // A copy would hold the same pointer, and the script would be closed twice.
    Edited(const Edited&) = delete;
    Edited& operator=(const Edited&) = delete;
    operator qvScript*() const { return m_script; }
    qvScript* operator->() const { return m_script; }
    // Takes the length from size and not from the terminating zero, so a wrong size after an edit
    // shows up as a wrong text.
    std::string Text() const { return std::string(reinterpret_cast<const char*>(m_script->data), m_script->size); }

private:
    qvScript* m_script;
};

}  // namespace script_edit_test

using script_edit_test::Edited;
using qv_files_test::ReadBytes;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

TEST(ScriptEdit, AppendAndAddToSection) {
    Edited x("x");
    // "x" has no line end, so a line feed is put in first. The appended line gets none of its own.
    EXPECT_TRUE(qv_Scripting_AppendLine(x, "y"));
    EXPECT_EQ(x.Text(), "x\ny");
    EXPECT_TRUE(x->modified);
    EXPECT_EQ(x->data[x->size], 0) << "the data stays terminated";

    Edited ended("x\r\n");
    EXPECT_TRUE(qv_Scripting_AppendLine(ended, "y"));
    EXPECT_EQ(ended.Text(), "x\r\ny");

    Edited archived("x");
    // Set by hand to mark the script as coming from an archive. All three edits then have to
    // refuse and leave both the text and the modified flag alone.
    archived->flags = kQvFileFlag_ArchiveEntry;
    EXPECT_FALSE(qv_Scripting_AppendLine(archived, "y"));
    EXPECT_FALSE(qv_Scripting_AddToSection(archived, "a", "y"));
    EXPECT_FALSE(qv_Scripting_RemoveEntry(archived, "a", "b"));
    EXPECT_EQ(archived.Text(), "x");
    EXPECT_FALSE(archived->modified);

    // The added line ends in CR LF whatever line ends the script uses, and section names match in
    // any case, as "A" finds [a]. In the fourth case T lands between "1" and "[b]". In the last
    // one, comment and blank lines before the next header stay in front of T.
    struct Case {
        const char* before;
        const char* section;
        const char* after;
    } const cases[] = {
        {"[a]\r\n1\r\n", "new", "[new]\r\nT\r\n[a]\r\n1\r\n"},          // a missing section goes first
        {"[a]\r\n1\r\n", "a", "[a]\r\n1\r\nT\r\n"},                      // the last section: at the end
        {"[a]\r\n1", "a", "[a]\r\n1\nT\r\n"},                            // no line end at the end: LF first
        {"[a]\n1\n[b]\n2\n", "A", "[a]\n1\nT\r\n[b]\n2\n"},              // before the next header's line
        {"[a]\r\n1\r\n// note\r\n\r\n[b]\r\n", "a", "[a]\r\n1\r\n// note\r\n\r\nT\r\n[b]\r\n"},
    };
    for (const Case& c : cases) {
        Edited script(c.before);
        EXPECT_TRUE(qv_Scripting_AddToSection(script, c.section, "T"));
        EXPECT_EQ(script.Text(), c.after) << c.before;
    }
}

TEST(ScriptEdit, RemoveEntriesAndSections) {
    // Both sections have an entry <e>, so a search that ran past the end of [a] would remove the
    // wrong one.
    Edited only("[a]\r\n<e>\r\n1\r\n2\r\n[b]\r\n<e>\r\n3\r\n");
    EXPECT_TRUE(qv_Scripting_RemoveEntry(only, "a", "e"));
    // The cut runs from "<e>" to just before the last line feed in front of [b]. The carriage
    // return before that line feed goes with it, which leaves a bare line feed.
    EXPECT_EQ(only.Text(), "[a]\r\n\n[b]\r\n<e>\r\n3\r\n") << "the header and the line end before [b] stay";
    // The entry is gone from [a], and the <e> under [b] must not be taken in its place.
    EXPECT_FALSE(qv_Scripting_RemoveEntry(only, "a", "e"));
    EXPECT_FALSE(qv_Scripting_RemoveEntry(only, "c", "e"));

    Edited two("[a]\n<e>\n1\n<f>\n2\n");
    EXPECT_TRUE(qv_Scripting_RemoveEntry(two, "a", "e"));
    // An entry also ends at the next entry of its own section: <f> and its line stay.
    EXPECT_EQ(two.Text(), "[a]\n\n<f>\n2\n");
    EXPECT_TRUE(qv_Scripting_RemoveEntry(two, "a", "f"));
    EXPECT_EQ(two.Text(), "[a]\n\n\n") << "at the end the last byte stays";

    // Removes all sections of that name in any case, with their headers: both [cam] and [CAM] go.
    // [keep2] after the second one shows that the removal stops at the next header.
    Edited sections("[cam]\n1\n[keep]\n2\n[CAM]\n3\n[keep2]\n4\n");
    EXPECT_TRUE(qv_Scripting_RemoveSections(sections, "cam"));
    EXPECT_EQ(sections.Text(), "[keep]\n2\n[keep2]\n4\n");
    const std::string once = sections.Text();
    // Finding nothing to remove still counts as success, and the text stays as it was.
    EXPECT_TRUE(qv_Scripting_RemoveSections(sections, "cam"));
    EXPECT_EQ(sections.Text(), once);

    Edited all("[x]\n1\n");
    EXPECT_TRUE(qv_Scripting_RemoveSections(all, "x"));
    // Removing the last section leaves a script of size 0 whose data is still there and still ends
    // in a zero.
    EXPECT_EQ(all->size, 0);
    EXPECT_EQ(all->data[0], 0);

    Edited car("[in_car_cam_offset]\n0,1,2\n[in_car_cam_offset]\n3\n");
    // Unlike RemoveSections, this takes out one section per call, and it returns false when there
    // is none or the script is null.
    EXPECT_TRUE(qv_Scripting_RemoveInCarCamOffset(car));
    EXPECT_EQ(car.Text(), "[in_car_cam_offset]\n3\n") << "only the first";
    EXPECT_TRUE(qv_Scripting_AppendLine(car, "[in_car_cam_offset]"));
    Edited none("[a]\n");
    EXPECT_FALSE(qv_Scripting_RemoveInCarCamOffset(none));
    EXPECT_FALSE(qv_Scripting_RemoveInCarCamOffset(nullptr));

    // An enciphered script is never changed (and the removal ends).
    Edited sealed("[x]\n1\n");
    sealed->flags = kQvScriptFlag_Enciphered;
    // Returns true although nothing was removed: the six bytes of "[x]\n1\n" are all still there.
    // The result alone therefore doesn't tell that a section is gone.
    EXPECT_TRUE(qv_Scripting_RemoveSections(sealed, "x"));
    EXPECT_EQ(sealed->size, 6);
}

TEST(ScriptEdit, SaveAndSaveIfModified) {
    qv_File_Init();
    TempFolder dir;
    const std::string path = dir / "car.txt";
    WriteBytes(path, "[in_car_cam_offset]\n1\n[body]\n2\n");
    Edited loaded(qv_Scripting_Load(path.c_str()));
    ASSERT_NE(static_cast<qvScript*>(loaded), nullptr);

    // Changes the file behind the script's back, so that a save that should not happen would show
    // by overwriting this text.
    WriteBytes(path, "changed on disk");
    EXPECT_FALSE(qv_Scripting_SaveIfModified(loaded)) << "nothing was edited";
    EXPECT_EQ(ReadBytes(path), "changed on disk");

    // Takes the section out and adds it again at the end, which is how a section's values get
    // replaced. [body] therefore comes first in the saved file.
    ASSERT_TRUE(qv_Scripting_RemoveInCarCamOffset(loaded));
    ASSERT_TRUE(qv_Scripting_AppendLine(loaded, "[in_car_cam_offset]"));
    ASSERT_TRUE(qv_Scripting_AppendLine(loaded, "0.5,1,0"));
    EXPECT_TRUE(qv_Scripting_SaveIfModified(loaded));
    EXPECT_EQ(ReadBytes(path), "[body]\n2\n[in_car_cam_offset]\n0.5,1,0");
    // Saving doesn't clear the flag, so modified tells that the script was edited at some time,
    // not that it has unsaved changes.
    EXPECT_TRUE(loaded->modified);

    Edited text("t");
    // Saving goes to the name the script was loaded from. This one was made from a string and has
    // nowhere to go.
    EXPECT_FALSE(qv_Scripting_SaveIfModified(text)) << "a script made from text has no name";
    EXPECT_FALSE(qv_Scripting_Save(text, (dir / "no/such/folder/x.txt").c_str()));
}

TEST(ScriptEdit, WritersPrintTheFormatAndReadBack) {
    qv_File_Init();
    TempFolder dir;
    const std::string path = dir / "out.txt";
    // The writers below each add one line, so the order of the calls is the order of the file.
    // Only closing the output makes it ready to be compared.
    qvFileHandle* out = qv_Scripting_CreateOutput(path.c_str());
    ASSERT_NE(out, nullptr);
    qv_Scripting_WriteSection(out, "a");
    qv_Scripting_WriteEntry(out, "e");
    qv_Scripting_WriteString(out, "name");
    qv_Scripting_WriteInt(out, -3);
    qv_Scripting_WriteInt2(out, 1, 2);
    qv_Scripting_WriteInt3(out, 1, 2, 3);
    qv_Scripting_WriteUnsigned(out, 4000000000u);
    qv_Scripting_WriteShort(out, -7);
    qv_Scripting_WriteByte(out, 200);
    // Pairs of bytes are parted by a comma, as floats are, while the int writers above use spaces.
    qv_Scripting_WriteBytePair(out, -1, 5);
    qv_Scripting_WriteFloat(out, 1.5f);
    qv_Scripting_WriteFloat2(out, 1, 2);
    qv_Scripting_WriteVector3(out, 1, 2, 3);
    qv_Scripting_WriteFloat4(out, 1, 2, 3, 4);
    qv_Scripting_WriteFloat5(out, 1, 2, 3, 4, 5);
    // This writer adds an "l" after the digits. The two values lie on either side of the 32-bit
    // limit, for the read back below.
    qv_Scripting_WriteULong(out, 4294967295ull);
    qv_Scripting_WriteULong(out, 4294967296ull);
    qv_Scripting_CloseOutput(out);
    EXPECT_EQ(ReadBytes(path),
              "\n[a]\n\n<e>\nname\n-3\n1 2\n1 2 3\n4000000000\n-7\n200\n-1,5\n1.500000\n1.000000,2.000000\n"
              "1.000000,2.000000,3.000000\n1.000000,2.000000,3.000000,4.000000\n"
              "1.000000,2.000000,3.000000,4.000000,5.000000\n4294967295l\n4294967296l\n");

    Edited back(qv_Scripting_Load(path.c_str()));
    ASSERT_TRUE(qv_Scripting_FindSection(back, "a"));
    ASSERT_TRUE(qv_Scripting_FindEntry(back, "e"));
    // Passes the thirteen lines from "name" to the five floats, so that the next read meets
    // 4294967295l. Adding a writer above means changing this count.
    for (int i = 0; i < 13; ++i) ASSERT_NE(qv_Scripting_ReadLine(back), nullptr);
    std::uint32_t value = 0;
    EXPECT_TRUE(qv_Scripting_ReadULong(back, value));
    EXPECT_EQ(value, 4294967295u);
    // 7 is neither the number in the file nor its low 32 bits, which are 0, so an overflow that
    // was stored would be noticed.
    value = 7;
    EXPECT_FALSE(qv_Scripting_ReadULong(back, value)) << "above 32 bits is refused, not wrapped";
    EXPECT_EQ(value, 7u);
}

TEST(ScriptEdit, AScriptNotOnDiskIsReadFromAPreloadedArchiveAndCanBeEdited) {
    qv_File_Init();
    TempFolder dir;
    qv_zip_test::TestArchive archive;
    // The entry has a lower-case name, while the load below asks for CARS/Setup.txt: the search in
    // the archive ignores case.
    archive.entries.push_back(qv_zip_test::Entry("cars/setup.txt", "[body]\n1\n", 8));
    WriteBytes(dir / "pack.zip", qv_zip_test::WriteZip(archive));
    ASSERT_NE(qv_ZipPreLoad_Add((dir / "pack.zip").c_str()), nullptr);  // loaded, not installed
    {
        // No such file exists in the folder, so the text has to come from the archive. The inner
        // block closes the script before the archive is unloaded.
        Edited script(qv_Scripting_Load((dir / "CARS/Setup.txt").c_str()));
        ASSERT_NE(static_cast<qvScript*>(script), nullptr);
        EXPECT_EQ(script.Text(), "[body]\n1\n");
        // The script isn't marked as an archive entry although its text came from one. With that
        // mark the edit below would be refused.
        EXPECT_EQ(script->flags, 0u);
        EXPECT_TRUE(qv_Scripting_AddToSection(script, "body", "2"));
    }
    EXPECT_TRUE(qv_ZipPreLoad_UnloadAll());
}

// The sheet reader: the tree it builds, its cursor and its typed cell readers.
namespace sheet_reader_test {

// Declares the ss prefix that the bodies below use for attributes such as ss:Index. Load adds the
// closing tag, so a body holds worksheets and nothing else.
const char kHead[] =
    "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
    "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n";

// Makes one cell with text; nothing is escaped, so the text must be valid XML content.
std::string Cell(const std::string& text) { return "<Cell><Data ss:Type=\"String\">" + text + "</Data></Cell>"; }

// Holds one workbook at a time. Load replaces it and TearDown frees the last one, so a test frees
// book itself just when it wants to look at memory, and then sets it to null.
class SheetReader : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        ASSERT_EQ(qv_WString_PoolInit(), 0);
        // Clears what an earlier test may have left, since the setting outlives the workbook it
        // was used with.
        qv_Sheet_ClearSkipEmptyCells();
    }
    void TearDown() override {
        qv_Sheet_Free(book);
        qv_Sheet_ClearSkipEmptyCells();
    }
    // Loads kHead + body + "</Workbook>".
    qvWorkbook* Load(const std::string& body) {
        qv_files_test::WriteBytes(folder / "sheet.xml", kHead + body + "</Workbook>\n");
        // Frees the workbook of an earlier Load in the same test. On the first call book is null,
        // which the free accepts.
        qv_Sheet_Free(book);
        book = qv_Sheet_Load((folder / "sheet").c_str());
        return book;
    }
    std::string ReadText() {
        // The text put in beforehand shows whether a failed read wrote to the buffer: an empty
        // cell clears it, a missing cell doesn't touch it.
        char buffer[64] = "unchanged";
        return qv_Sheet_ReadCellText(book, buffer, sizeof buffer) ? buffer : std::string("false:") + buffer;
    }
    // Column first, then row, the same order as the arguments of qv_Sheet_Seek.
    std::pair<int, int> Position() {
        int column = -1;
        int row = -1;
        qv_Sheet_GetPosition(book, &column, &row);
        return {column, row};
    }

    qv_files_test::TempFolder folder;
    qvWorkbook* book = nullptr;
};

// ss:Index="3" on the only cell makes the reader put empty cells in columns 1 and 2, so the cursor
// starts on an empty cell and needs two reads to reach "x".
TEST_F(SheetReader, CellIndexFillsSkippedColumnsWithEmptyCells) {
    const std::string body =
        "<Worksheet ss:Name=\"Data\"><Table ss:ExpandedColumnCount=\"3\" ss:ExpandedRowCount=\"2\">"
        "<Row><Cell ss:Index=\"3\"><Data>x</Data></Cell></Row>"
        "<Row>" + Cell("next") + "</Row></Table></Worksheet>";
    ASSERT_NE(Load(body), nullptr);
    EXPECT_EQ(Position(), std::make_pair(1, 1));
    EXPECT_EQ(ReadText(), "false:");  // an empty cell: false, and the cursor moves on
    EXPECT_EQ(Position(), std::make_pair(2, 1));
    EXPECT_EQ(ReadText(), "false:");
    EXPECT_EQ(ReadText(), "x");
    // Past the last cell there is nothing to read, and the cursor doesn't run on into the second
    // row by itself.
    EXPECT_EQ(ReadText(), "false:unchanged");  // past the row's end: no cell
    EXPECT_TRUE(qv_Sheet_NextCell(book, true));
    EXPECT_EQ(Position(), std::make_pair(1, 1));

    // The setting has to come before the load here, because loading already places the cursor on
    // the first cell it accepts, now column 3.
    qv_Sheet_SetSkipEmptyCells();
    ASSERT_NE(Load(body), nullptr);
    EXPECT_EQ(Position(), std::make_pair(3, 1));
    EXPECT_EQ(ReadText(), "x");
    EXPECT_TRUE(qv_Sheet_NextCell(book, true));  // wraps over the empty cells to column 3
    EXPECT_EQ(Position(), std::make_pair(3, 1));
}

// Row numbers follow ss:Index and then count up by one for each row, so the rows are 2, 3 and 4.
// The empty row 3 uses up its number although the cursor never stops there.
TEST_F(SheetReader, RowsWithoutUsableCellsArePassedOver) {
    const std::string body =
        "<Worksheet><Table>"
        "<Row ss:Index=\"2\"><Cell/><Cell><Data/></Cell></Row>"  // cells, none with text
        "<Row></Row>"                                             // no cells at all
        "<Row>" + Cell("last") + "</Row></Table></Worksheet>";
    ASSERT_NE(Load(body), nullptr);
    EXPECT_EQ(Position(), std::make_pair(1, 2));
    EXPECT_TRUE(qv_Sheet_NextRow(book, false));
    EXPECT_EQ(Position(), std::make_pair(1, 4));  // the row without cells is skipped; indexes run on
    EXPECT_FALSE(qv_Sheet_NextRow(book, false));
    // The failed step above doesn't lock the cursor: with wrap it goes on from the last row to the
    // first usable one.
    EXPECT_TRUE(qv_Sheet_NextRow(book, true));  // wrap: from the first row again
    EXPECT_EQ(Position(), std::make_pair(1, 2));

    qv_Sheet_SetSkipEmptyCells();
    ASSERT_NE(Load(body), nullptr);
    // Row 2 has cells but none with text, so with skipping on it is passed over like row 3.
    EXPECT_EQ(Position(), std::make_pair(1, 4));
    EXPECT_EQ(ReadText(), "last");
}

// Tells a row's place from its number: the second row carries the number 10, so seeking to row 2
// reports 10. An argument of -1 leaves the column or the row as it is.
TEST_F(SheetReader, SeekMovesByRowPositionWithinTheCounts) {
    const std::string body =
        "<Worksheet><Table ss:ExpandedColumnCount=\"2\" ss:ExpandedRowCount=\"3\">"
        "<Row>" + Cell("a1") + Cell("b1") + "</Row>"
        "<Row ss:Index=\"10\">" + Cell("a2") + Cell("b2") + "</Row>"
        "<Row>" + Cell("a3") + "</Row></Table></Worksheet>";
    ASSERT_NE(Load(body), nullptr);
    int columns = 0;
    int rows = 0;
    qv_Sheet_GetSize(book, &columns, &rows);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 3);
    // Both outputs may be null when the caller doesn't want them.
    qv_Sheet_GetSize(book, nullptr, nullptr);

    EXPECT_TRUE(qv_Sheet_Seek(book, 2, 2));
    EXPECT_EQ(Position(), std::make_pair(2, 10));
    EXPECT_FALSE(qv_Sheet_Seek(book, 1, 4));  // beyond ExpandedRowCount: nothing moves
    EXPECT_EQ(Position(), std::make_pair(2, 10));
    EXPECT_FALSE(qv_Sheet_Seek(book, 3, -1));  // beyond ExpandedColumnCount
    EXPECT_TRUE(qv_Sheet_Seek(book, 1, -1));
    EXPECT_EQ(Position(), std::make_pair(1, 10));
    // Keeps column 1 from the seek before and goes back to the first row, whose number is 1.
    EXPECT_TRUE(qv_Sheet_Seek(book, -1, 1));
    EXPECT_EQ(Position(), std::make_pair(1, 1));
    // Row 3 and column 2 are within the table's counts, yet the row ends after "a3", so the seek
    // still fails.
    EXPECT_FALSE(qv_Sheet_Seek(book, 2, 3));  // row 3 has one cell
    EXPECT_FALSE(qv_Sheet_Seek(book, 1, 0));  // row 0: no current row
    EXPECT_EQ(Position(), std::make_pair(0, 0));
    EXPECT_FALSE(qv_Sheet_Seek(book, -1, 1));
    // After the seek to row 0 there is no current cell, and a seek that keeps the column fails.
    // The wrapping row step gives the cursor a row again.
    EXPECT_TRUE(qv_Sheet_NextRow(book, true));
    // Goes to column 2 of the current row, which is the first one, so "b1" is read and not "a2".
    EXPECT_TRUE(qv_Sheet_SeekRow(book, 2));
    EXPECT_EQ(ReadText(), "b1");
}

// The first row has one cell for each reader, in the order of the calls. A reader that took too
// many or too few cells would shift all the results after it.
TEST_F(SheetReader, TypedReadersScanTheirFormats) {
    const std::string body =
        "<Worksheet><Table ss:ExpandedColumnCount=\"9\" ss:ExpandedRowCount=\"3\">"
        "<Row>" + Cell("1.5") + Cell("-7") + Cell("4000000000") + Cell("ff") + Cell("-300") + Cell("258") +
        Cell("0") + Cell("2") + Cell("abc") + "</Row>"
        "<Row>" + Cell("255") + Cell("0") + Cell("51") + Cell("255") + Cell("1") + Cell("2") + Cell("3") +
        Cell("4") + "</Row>"
        "<Row>" + Cell("1") + Cell("2") + "<Cell/>" + Cell("9") + "</Row>"
        "</Table></Worksheet>";
    ASSERT_NE(Load(body), nullptr);
    float f = 0.0f;
    EXPECT_TRUE(qv_Sheet_ReadCellFloat(book, &f));
    EXPECT_FLOAT_EQ(f, 1.5f);
    EXPECT_EQ(qv_Sheet_GetCellInt(book), -7);
    EXPECT_EQ(qv_Sheet_GetCellUInt(book), 4000000000u);
    std::uint32_t hex = 0;
    // The digits are read as hexadecimal without a prefix: "ff" gives 255.
    EXPECT_TRUE(qv_Sheet_ReadCellHex(book, &hex));
    EXPECT_EQ(hex, 0xFFu);
    EXPECT_EQ(qv_Sheet_GetCellShort(book), -300);
    EXPECT_EQ(qv_Sheet_GetCellByte(book), 2);  // the low byte of 258
    bool flag = true;
    EXPECT_TRUE(qv_Sheet_ReadCellBool(book, &flag));
    EXPECT_FALSE(flag);
    // The cell holds 2: any number but 0 counts as true.
    EXPECT_TRUE(qv_Sheet_GetCellBool(book));
    // 77 separates two cases. A cell whose text isn't a number counts as read and leaves the
    // value, while a missing cell fails and sets it to 0.
    std::int32_t kept = 77;
    EXPECT_TRUE(qv_Sheet_ReadCellInt(book, &kept));  // "abc": not a number, read, output unchanged
    EXPECT_EQ(kept, 77);
    EXPECT_FALSE(qv_Sheet_ReadCellInt(book, &kept));  // past the end: 0
    EXPECT_EQ(kept, 0);
    flag = true;
    EXPECT_FALSE(qv_Sheet_ReadCellBool(book, &flag));  // the bool reader leaves its output
    EXPECT_TRUE(flag);
    EXPECT_FALSE(qv_Sheet_GetCellBool(book));

    ASSERT_TRUE(qv_Sheet_NextRow(book, false));
    float colour[4] = {};
    // Uses up four cells, including the 255 in the fourth, so the packed read further down starts
    // at the cell "1". Values are scaled from 0..255 to about 0..1.
    EXPECT_TRUE(qv_Sheet_ReadCellColour(book, colour));
    EXPECT_FLOAT_EQ(colour[0], 255 * 0.003921569f);
    EXPECT_FLOAT_EQ(colour[1], 0.0f);
    EXPECT_FLOAT_EQ(colour[2], 51 * 0.003921569f);
    std::uint32_t packed = 0;
    EXPECT_TRUE(qv_Sheet_ReadCellPackedRGB(book, &packed));
    // The cells 1, 2 and 3 fill the lower three bytes in that order, and the top byte is set to FF
    // without a cell for it.
    EXPECT_EQ(packed, 0xFF010203u);
    // Back to column 1 of the same row, to read the four colour cells again in packed form.
    EXPECT_TRUE(qv_Sheet_Seek(book, 1, -1));
    EXPECT_TRUE(qv_Sheet_ReadCellPackedRGBA(book, &packed));
    // The fourth cell, 255, becomes the top byte; below it come 255, 0 and 51, which is 0x33.
    EXPECT_EQ(packed, 0xFFFF0033u);

    // Several cells stop at the first failure, leaving later outputs as they were.
    ASSERT_TRUE(qv_Sheet_NextRow(book, false));
    // All four start at -1, so the results show how far the read got: the empty third cell stores
    // 0 and ends it, and d is never reached.
    std::int32_t a = -1, b = -1, c = -1, d = -1;
    EXPECT_FALSE(qv_Sheet_ReadCellInts4(book, &a, &b, &c, &d));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(d, -1);
    // The failed cell has been passed, so reading continues at the fourth cell.
    EXPECT_EQ(qv_Sheet_GetCellInt(book), 9);
}

// Each row sets up one way for a read of several cells to end. The rows are taken in order with
// NextRow, so a new case belongs at the end or needs its own step.
TEST_F(SheetReader, MultiCellReadersStopAtTheFirstFailure) {
    const std::string body =
        "<Worksheet><Table ss:ExpandedColumnCount=\"4\" ss:ExpandedRowCount=\"4\">"
        "<Row>" + Cell("1.5") + Cell("2.5") + "</Row>"
        "<Row>" + Cell("7") + Cell("abc") + Cell("9") + "</Row>"
        "<Row>" + Cell("4000000000") + Cell("1") + Cell("2") + Cell("x") + "</Row>"
        "<Row>" + Cell("257") + Cell("-1") + "<Cell/>" + Cell("t") + "</Row>"
        "</Table></Worksheet>";
    ASSERT_NE(Load(body), nullptr);
    // Two cells left for three floats: two stored, the third read finds no cell (0), a fourth untouched.
    float a = -1, b = -1, c = -1, d = -1;
    EXPECT_FALSE(qv_Sheet_ReadCellFloats4(book, &a, &b, &c, &d));
    EXPECT_FLOAT_EQ(a, 1.5f);
    EXPECT_FLOAT_EQ(b, 2.5f);
    EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(d, -1.0f);

    // A text that is not a number counts as read and keeps its output: the readers go on past it.
    ASSERT_TRUE(qv_Sheet_NextRow(book, false));
    // j keeps its -1 because "abc" gives no number, but the read goes on and k gets the 9. A
    // caller can't tell from the result that j wasn't set.
    std::int32_t i = -1, j = -1, k = -1;
    EXPECT_TRUE(qv_Sheet_ReadCellInts3(book, &i, &j, &k));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(j, -1);
    EXPECT_EQ(k, 9);
    EXPECT_EQ(qv_Sheet_GetCellInt(book), 0) << "past the row's end";

    // The other spellings name the same readers.
    ASSERT_TRUE(qv_Sheet_NextRow(book, false));
    std::uint32_t u = 0, v = 0, w = 0;
    EXPECT_TRUE(qv_Sheet_ReadCellUints3(book, &u, &v, &w));
    EXPECT_EQ(u, 4000000000u);
    EXPECT_EQ(w, 2u);
    // The getter has no way to report failure: "x" gives 0 just as a cell holding 0 would.
    EXPECT_EQ(qv_Sheet_GetCellUint(book), 0u);  // "x"

    // Bytes keep the low byte; the text reader gives the cell's own text (null without one).
    ASSERT_TRUE(qv_Sheet_NextRow(book, false));
    // 257 is 0x101, so its low byte is 1; -1 has all bits set, so its low byte is 255.
    std::uint8_t x = 0, y = 0;
    EXPECT_TRUE(qv_Sheet_ReadCellBytes2(book, &x, &y));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 255);
    // Null stands for the empty cell here, and for the end of the row two calls later. The cursor
    // has moved on in between, as the "t" cell is found.
    EXPECT_EQ(qv_Sheet_GetCellText(book), nullptr);  // the empty cell, passed
    ASSERT_NE(qv_Sheet_GetCellText(book), nullptr);
    EXPECT_EQ(qv_Sheet_GetCellText(book), nullptr);  // past the end

    // Takes effect on the workbook already loaded. The read of "-1" in column 2 then moves past
    // the empty third column to the fourth.
    qv_Sheet_SkipEmptyCellsOn();
    ASSERT_TRUE(qv_Sheet_Seek(book, 2, 4));
    EXPECT_EQ(ReadText(), "-1");
    EXPECT_EQ(Position(), std::make_pair(4, 4));  // the empty cell is stepped over
    qv_Sheet_SkipEmptyCellsOff();
}

// The numbers are row times 10 plus column, so the last row holds 30, 31 and 32. Each matrix
// element therefore names the cell it came from.
TEST_F(SheetReader, MatrixReadsFourRowsFromTheStartingColumn) {
    std::string rows;
    for (int r = 0; r < 4; ++r) {
        rows += "<Row><Cell><Data>x</Data></Cell>";
        for (int c = 0; c < 3; ++c) rows += Cell(std::to_string(r * 10 + c));
        rows += "</Row>";
    }
    ASSERT_NE(Load("<Worksheet><Table ss:ExpandedColumnCount=\"4\" ss:ExpandedRowCount=\"4\">" + rows +
                   "</Table></Worksheet>"),
              nullptr);
    // Steps over the "x" in the first row. The matrix read has to return to this column in the
    // three rows after it; starting at column 1 would meet the other "x" cells.
    ASSERT_TRUE(qv_Sheet_SkipCell(book));
    float matrix[4][3] = {};
    EXPECT_TRUE(qv_Sheet_ReadCellMatrix(book, matrix));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(matrix[r][c], static_cast<float>(r * 10 + c));
}

// Covers which elements count: a prefix or a lower-case "worksheet" is accepted, <Other> is not,
// and a lower-case "table" is ignored with its rows.
TEST_F(SheetReader, WorksheetsNamesAndRowNumbersAcrossThem) {
    const std::string body =
        "<worksheet ss:Name=\"First\"><Table><Row ss:Index=\"5\">" + Cell("a") + "</Row></Table></worksheet>"
        "<x:Worksheet xmlns:x=\"u\" ss:Name=\"Second&amp;\"><table><Row>" + Cell("hidden") + "</Row></table>"
        "<Table><Row>" + Cell("b") + "</Row></Table></x:Worksheet>"
        "<Worksheet><Table/></Worksheet>"
        "<Other><Table><Row>" + Cell("not a sheet") + "</Row></Table></Other>";
    ASSERT_NE(Load(body), nullptr);
    EXPECT_EQ(qv_Sheet_GetSheetCount(book), 3);
    ASSERT_NE(qv_Sheet_GetSheetName(book, 1), nullptr);
    EXPECT_EQ(*qv_Sheet_GetSheetName(book, 1), u"Second&amp;");  // attribute values as written
    // The third worksheet exists but has no name, which gives null just as the indexes outside 0
    // to 2 do.
    EXPECT_EQ(qv_Sheet_GetSheetName(book, 2), nullptr);
    EXPECT_EQ(qv_Sheet_GetSheetName(book, 3), nullptr);
    EXPECT_EQ(qv_Sheet_GetSheetName(book, -1), nullptr);

    EXPECT_EQ(Position(), std::make_pair(1, 5));
    // The search ignores case but compares the name as it is written in the file, with its entity,
    // so the caller has to spell out "&AMP;" too.
    EXPECT_TRUE(qv_Sheet_SelectSheet(book, "second&AMP;"));
    // The worksheet has one usable row, so the wrapping step comes back to that same row.
    EXPECT_TRUE(qv_Sheet_NextRow(book, true));
    EXPECT_EQ(Position(), std::make_pair(1, 6));  // numbered on from the first worksheet
    EXPECT_EQ(ReadText(), "b");                    // "table" in lower case is no table
    const std::u16string first = u"FIRST";
    EXPECT_TRUE(qv_Sheet_SelectSheetW(book, &first));
    // Read straight after the selection: choosing a worksheet moves the cursor to its first cell.
    EXPECT_EQ(ReadText(), "a");
    EXPECT_FALSE(qv_Sheet_SelectSheet(book, "Third"));
    EXPECT_FALSE(qv_Sheet_SelectSheet(book, ""));  // a worksheet without a name never matches
}

// The first two cells look alike but differ: <Data></Data> holds an empty text, while <Data/>
// holds none. With skipping on, the first is stopped at and the second is passed over.
TEST_F(SheetReader, DataTextsEmptyOrWithMarkup) {
    const std::string body =
        "<Worksheet><Table><Row>"
        "<Cell><Data></Data></Cell>"
        "<Cell><Data/></Cell>"
        "<Cell><ss:Data>it's a &lt;b&gt; \"quote\"</ss:Data></Cell>"
        "<Cell><Data>" + std::string(1500, 'z') + "</Data></Cell>"
        "</Row></Table></Worksheet>";
    qv_Sheet_SetSkipEmptyCells();
    ASSERT_NE(Load(body), nullptr);
    EXPECT_EQ(Position(), std::make_pair(1, 1));  // an empty text is text: not skipped
    EXPECT_EQ(ReadText(), "");
    EXPECT_EQ(Position(), std::make_pair(3, 1));  // the empty-element data tag left the cell empty
    std::u16string* text = qv_Sheet_ReadCellTextPtr(book);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, u"it's a <b> \"quote\"");
    // The cell holds 1500 characters; the rest is cut off without failing the read.
    EXPECT_EQ(qv_Sheet_ReadCellTextPtr(book)->size(), 1024u);  // the first 1024 characters
    EXPECT_EQ(qv_Sheet_ReadCellTextPtr(book), nullptr);
}

TEST_F(SheetReader, FreeingReleasesEverythingAndBadInputGivesNullOrEmpty) {
    const std::string body = "<Worksheet ss:Name=\"S\"><Table><Row>" + Cell("a") + Cell("b") + "</Row></Table></Worksheet>";
    // Loaded and freed once before measuring, so that memory the file layer keeps for itself isn't
    // taken for a leak of the workbook.
    ASSERT_NE(Load(body), nullptr);  // the first load also fills the file layer's folder cache
    qv_Sheet_Free(book);
    book = nullptr;
    const int pool = qv_WString_PoolIndex();
    const int in_use = qv_MemPool_GetInUse(pool);
    const std::uint64_t blocks = qv_Mem_BlocksInUse();
    ASSERT_NE(Load(body), nullptr);
    // Makes sure the load really used the pool; the equal counts after the free mean something
    // only then.
    EXPECT_GT(qv_MemPool_GetInUse(pool), in_use);
    qv_Sheet_Free(book);
    book = nullptr;
    EXPECT_EQ(qv_MemPool_GetInUse(pool), in_use);
    EXPECT_EQ(qv_Mem_BlocksInUse(), blocks);
    qv_Sheet_Free(nullptr);

    EXPECT_EQ(qv_Sheet_Load((folder / "missing").c_str()), nullptr);
    // A file without worksheets loads to a workbook of zero sheets. The calls below fail
    // gracefully on it, and the int reader stores 0 as for any missing cell.
    ASSERT_NE(Load("<NoSheets/>"), nullptr);
    EXPECT_EQ(qv_Sheet_GetSheetCount(book), 0);
    EXPECT_FALSE(qv_Sheet_NextRow(book, true));
    std::int32_t value = 5;
    EXPECT_FALSE(qv_Sheet_ReadCellInt(book, &value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(Position(), std::make_pair(0, 0));

    // Starts catching log lines before the load that is expected to write one.
    qv_files_test::LogCapture log;
    // An index this large must not make the reader create that many empty cells. The cell is left
    // out with a log line, and "kept" is then the first one found.
    ASSERT_NE(Load("<Worksheet><Table><Row><Cell ss:Index=\"999999999\"/>" + Cell("kept") + "</Row></Table></Worksheet>"),
              nullptr);
    EXPECT_EQ(ReadText(), "kept");
    EXPECT_NE(log.Lines().find("XML spreadsheet: cells beyond column 16384 left out"), std::string::npos);
}

}  // namespace sheet_reader_test

// Localisation spreadsheets end to end: the string table reads real XML spreadsheet files through the
// file layer (Windows-style paths in any case) and the SAX spreadsheet reader.
namespace sheet_stringtable_test {

using qv_sheet_test::SheetRow;
using qv_sheet_test::WorkbookXml;

// Converting to unsigned char first matters: toupper is undefined for negative values other than
// EOF, and plain char may be negative.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Installs the spreadsheet reader into the string table and fixes the language at 1, for which the
// text stands in column 3. Both are global, so TearDown resets the string table's file state and
// the locale for the tests that follow.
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
        // The file is made under the name as given, while callers get an upper-case path. Opening
        // that path works because the file layer looks names up regardless of case.
        qv_files_test::WriteBytes(folder / relative, WorkbookXml({rows}));
        std::string windows = folder.Path() + "\\" + relative;
        for (char& c : windows)
            if (c == '/') c = '\\';
        return Upper(windows);
    }
    // Narrows each UTF-16 unit to a char, which keeps ASCII as it is. Texts with other characters
    // would need a different comparison.
    std::string Text(QV::StringTable& table, const char* tag) {
        const std::u16string& text = table.GetStringFromLocTag(tag);
        return std::string(text.begin(), text.end());
    }

    qv_files_test::TempFolder folder;
};

TEST_F(SheetStringTable, TheFileLayerAndTheSpreadsheetReaderAreInstalled) {
    const qvStringTableFileIO& io = qv_StringTable_GetFileIO();
    // Equal addresses mean the string table calls the spreadsheet reader's own functions.
    EXPECT_EQ(&io, qv_XmlSheet_GetStringTableIO());
    EXPECT_NE(io.loadSheet, nullptr);
}

TEST_F(SheetStringTable, RowsAreFilteredAndEnteredFromTheSecondRowUntilARowWithoutCells) {
    // Each row is tag, an unused second cell, and the text for language 1. Taken in order, the
    // rows cover the skipped header, a removed PC_ prefix, a dropped XB1_ row, a kept X360_ tag, a
    // missing tag, a missing text and the row that ends the read.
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
    // Has to be found even though the row stops after its tag; its text is then empty.
    ASSERT_TRUE(table.FindString("NO_TEXT", &text));
    EXPECT_EQ(*text, u"");
    EXPECT_FALSE(table.FindString("HEADER", nullptr));
    EXPECT_FALSE(table.FindString("PC_TITLE", nullptr));
    EXPECT_FALSE(table.FindString("XB1_TITLE", nullptr));
    EXPECT_FALSE(table.FindString("AFTER_GAP", nullptr));
}

TEST_F(SheetStringTable, LanguageChoosesTheColumn) {
    SheetRow row = {"WORD"};
    // The text of a cell is "c" and its column number, so the result names the column: with
    // language 13 it is "c15".
    for (int column = 2; column <= 21; ++column) row.push_back("c" + std::to_string(column));
    const std::string path = WriteSheet("words.xml", {{"HEADER"}, row});
    struct Case {
        int language;
        int column;
    } const cases[] = {{1, 3}, {2, 4}, {3, 6}, {6, 3}, {13, 15}, {17, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        qv_Locale_SetLanguage(c.language);
        // The table is made anew inside the loop. In a shared one the first text for WORD would
        // stay, and the later languages would never show.
        QV::StringTable table;
        ASSERT_TRUE(table.AddStringFile(false, path.c_str()));
        EXPECT_EQ(Text(table, "WORD"), "c" + std::to_string(c.column));
    }
}

TEST_F(SheetStringTable, FirstFileToDefineATagKeepsIt) {
    const std::string first = WriteSheet("first.xml", {{"H"}, {"SHARED", "", "first"}, {"ONLY_FIRST", "", "1"}});
    const std::string second = WriteSheet("second.xml", {{"H"}, {"shared", "", "second"}, {"ONLY_SECOND", "", "2"}});
    QV::StringTable table;
    // The order of the two calls decides: SHARED comes from the first file, and the second adds
    // just the tags that are still free.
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
        // The name ends in "_1", matching the current language, and the load further down is given
        // the stem without it.
        ASSERT_TRUE(writer.SaveBinaryStringFile((stem + "_1.bsf").c_str()));
    }
    EXPECT_TRUE(qv_files_test::Exists(stem + "_1.bsf"));
    // The temporary name must be gone, which shows that the file was written there and then
    // renamed.
    EXPECT_FALSE(qv_files_test::Exists(stem + "_1.bsf.tmp"));
    QV::StringTable mixed;
    ASSERT_TRUE(mixed.AddStringFile(false, stem.c_str()));
    // The rule holds across file kinds: the spreadsheet can't replace a text that came from the
    // binary file.
    ASSERT_TRUE(mixed.AddStringFile(false, second.c_str()));
    EXPECT_EQ(Text(mixed, "SHARED"), "from binary");
    EXPECT_EQ(Text(mixed, "ONLY_SECOND"), "2");
}

TEST_F(SheetStringTable, MissingSpreadsheetIsLoggedWithTheUpperCasedPath) {
    const std::string path = folder.Path() + "\\Text\\Missing.xml";
    QV::StringTable table;
    // A string set beforehand has to survive the failed load.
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
    // Reports success without reading the file, as one named text.xml has been added already. The
    // different folder makes no difference, which the missing tag B confirms.
    EXPECT_TRUE(table.AddStringFile(false, in_other.c_str()));
    EXPECT_EQ(Text(table, "A"), "folder");
    EXPECT_FALSE(table.FindString("B", nullptr));

    QV::StringTable forced;
    ASSERT_TRUE(forced.AddStringFile(true, in_folder.c_str()));
    // true forces the load, so a second file of the same name is read and its strings join those
    // of the first.
    ASSERT_TRUE(forced.AddStringFile(true, in_other.c_str()));
    EXPECT_EQ(Text(forced, "A"), "folder");
    EXPECT_EQ(Text(forced, "B"), "other");
}

TEST_F(SheetStringTable, MalformedSpreadsheetKeepsTheRowsBeforeTheFault) {
    std::string xml = WorkbookXml({{{"H"}, {"GOOD", "", "read"}, {"LATER", "", "lost"}}});
    // Ends the text right before the row for LATER; the line below adds an unfinished row in its
    // place. GOOD is thus complete when the parser meets the fault.
    xml.resize(xml.find("<Row><Cell><Data ss:Type=\"String\">LATER"));
    qv_files_test::WriteBytes(folder / "broken.xml", xml + "<Row><Cell");
    QV::StringTable table;
    qv_files_test::LogCapture log;
    // Still true, so a caller learns of the broken file from the log and not from the result.
    EXPECT_TRUE(table.AddStringFile(false, (folder / "broken").c_str()));
    EXPECT_EQ(Text(table, "GOOD"), "read");
    EXPECT_FALSE(table.FindString("LATER", nullptr));
    EXPECT_NE(log.Lines().find("XML: FATAL ERROR: "), std::string::npos);
}

}  // namespace sheet_stringtable_test

namespace {

using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

class TextFiles : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        ASSERT_EQ(qv_WString_PoolInit(), 0);
        ASSERT_FALSE(m_dir.Path().empty());
    }
    void TearDown() override { qv_File_Init(); }

    TempFolder m_dir;
};

TEST_F(TextFiles, FileCrcIsTheCrcOfItsBytes) {
    std::string bytes;
    // 7 is odd, so the low bytes of i * 7 run through all 256 values before they repeat, and 10000
    // bytes hold each of them many times.
    for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<char>(i * 7));
    const std::string path = m_dir / "data.bin";
    WriteBytes(path, bytes);
    const uint32_t expected = qv_CRC32(0, bytes.data(), bytes.size());
    EXPECT_EQ(qv_File_GetCrcByName(path.c_str()), expected);

    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char skip[100];
    // Moves the file position to 100 first. Equal results then show that the CRC covers the whole
    // file and not the rest from the current position.
    qv_FRead(file, skip, sizeof skip, false);  // the CRC starts from the beginning anyway
    EXPECT_EQ(qv_File_GetCrc(file), expected);
    qv_FClose(file);

    WriteBytes(m_dir / "empty.bin", "");
    EXPECT_EQ(qv_File_GetCrcByName((m_dir / "empty.bin").c_str()), 0u);
    // A missing file gives 0 as an empty one does, so the value alone can't tell them apart.
    EXPECT_EQ(qv_File_GetCrcByName((m_dir / "missing.bin").c_str()), 0u);

    qv_Error_Reset();
    EXPECT_EQ(qv_File_GetCrc(nullptr), 0u);
    EXPECT_EQ(qv_Error_GetLast(), 20);
}

TEST_F(TextFiles, LoadXmlTextFileDecodesUtf8) {
    // Has characters of two, three and four UTF-8 bytes, which need different steps to decode.
    const std::string text = "<?xml version=\"1.0\"?><r a=\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"/>";
    WriteBytes(m_dir / "menu.XML", text);
    // Any extension given is replaced by ".XML".
    std::u16string* loaded = qv_LoadXMLTextFile((m_dir / "menu.txt").c_str());
    ASSERT_NE(loaded, nullptr);
    // The four-byte character becomes two UTF-16 units, a surrogate pair, so the string is longer
    // than its number of characters.
    EXPECT_EQ(*loaded, u"<?xml version=\"1.0\"?><r a=\"caf\u00E9 \u20AC \U0001F600\"/>");
    // UTF-8 never decodes to more UTF-16 units than it has bytes, so room for the byte count is
    // enough for any text.
    EXPECT_GE(loaded->capacity(), text.size());
    // The string belongs to the caller and goes back through the pool's own delete.
    qv_WString_Delete(loaded);

    EXPECT_EQ(qv_LoadXMLTextFile((m_dir / "nothere").c_str()), nullptr);
}

// A file-layer spy: reads come up short and closes are counted.
std::atomic<int> g_closes{0};
// The callbacks in force before the spy. Both functions below pass their calls on to it, so it has
// to be filled before the spy is installed.
qvFileCallbacks g_realTable;

// Does the real read but reports one item less: 16 items come back as 15. A read of a single item
// comes back as 0, so a caller that reads the file as one block sees a short read too.
std::size_t ShortRead(void* buffer, std::size_t size, std::size_t count, qvFileHandle* handle) {
    const std::size_t got = g_realTable.read(buffer, size, count, handle);
    return got > 1 ? got - 1 : 0;
}

// Counts and then really closes, so the handle isn't leaked by the test itself.
int CountingClose(qvFileHandle* handle) {
    ++g_closes;
    return g_realTable.close(handle);
}

TEST_F(TextFiles, LoadXmlTextFileClosesTheFileAfterAShortRead) {
    WriteBytes(m_dir / "short.xml", "<a>some text</a>");
    qv_File_GetCallbacks(&g_realTable);
    qvFileCallbacks spy{};
    spy.read = ShortRead;
    spy.close = CountingClose;
    qv_File_SetCallbacks(&spy);
    // Reset here because the counter is global and keeps its value from earlier closes.
    g_closes = 0;
    const int inUse = qv_MemPool_GetInUse(qv_WString_PoolIndex());
    EXPECT_EQ(qv_LoadXMLTextFile((m_dir / "short").c_str()), nullptr);
    EXPECT_EQ(g_closes.load(), 1);
    // The string made for the text has to go back to the pool on this path as well, not just the
    // file handle.
    EXPECT_EQ(qv_MemPool_GetInUse(qv_WString_PoolIndex()), inUse);
    // Puts the real callbacks back; later tests would otherwise get short reads.
    qv_File_SetCallbacks(&g_realTable);
}

TEST_F(TextFiles, NumberedFileNamePicksTheFirstFreeNumber) {
    // Names are looked up through the file layer, so a name taken in another letter case is taken.
    WriteBytes(m_dir / "SHOT000000.PNG", "x");
    char path[512];
    // snprintf turns "%%" into a single "%", the mark that is replaced by the number.
    std::snprintf(path, sizeof path, "%s/shot%%.png", m_dir.Path().c_str());
    ASSERT_TRUE(qv_MakeNumberedFileName(path, sizeof path));
    // Number 000000 is taken by SHOT000000.PNG, although its case differs, so the next one is
    // chosen.
    EXPECT_EQ(std::string(path), m_dir / "shot000001.png");

    char plain[64] = "no_mark.png";
    // A name without the mark is left as it is and counts as success; no number is added.
    EXPECT_TRUE(qv_MakeNumberedFileName(plain, sizeof plain));
    EXPECT_STREQ(plain, "no_mark.png");

    // The six digits must fit: "a%" needs 2 + 5 + 1 bytes.
    char tight[8] = "a%";
    // The result "a000000" has seven characters and needs an eighth byte for its zero. With 7 the
    // call fails and must leave the pattern whole, so it can be tried again below.
    EXPECT_FALSE(qv_MakeNumberedFileName(tight, 7));
    EXPECT_STREQ(tight, "a%");
    EXPECT_TRUE(qv_MakeNumberedFileName(tight, 8));
    EXPECT_STREQ(tight, "a000000");
}

TEST_F(TextFiles, ExclusiveCreateNeverEmptiesAnExistingFile) {
    const std::string path = m_dir / "kept.txt";
    WriteBytes(path, "keep me");
    // The "x" in the mode refuses a file that exists. A plain "wb" would have emptied it before
    // anything could be checked.
    EXPECT_EQ(qv_FOpen(path.c_str(), "wbx"), nullptr);
    EXPECT_EQ(qv_files_test::ReadBytes(path), "keep me");

    char name[512];
    std::snprintf(name, sizeof name, "%s/report%%.csv", m_dir.Path().c_str());
    void* file = nullptr;
    // Finds the free name and creates the file in one call. The name comes back in the buffer and
    // the open file in the last argument, which the caller has to close.
    ASSERT_TRUE(qv_File_CreateUniqueFile(name, sizeof name, &file));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::string(name), m_dir / "report000000.csv");
    qv_FClose(static_cast<qvFileHandle*>(file));
}

}  // namespace

// Value read and write primitives over memory cursors and engine files.
namespace {

// Six letters, their zero and one byte more. The "x" shows whether a reader goes past the
// terminator.
const std::uint8_t kQvValueIOAbcdef[] = {'a', 'b', 'c', 'd', 'e', 'f', 0, 'x'};

// Floats whose bits must survive: negative zero, a subnormal, infinity, a NaN with payload bits.
qvV3 ValueIOOddVector() {
    // A quiet NaN with extra bits set. It is copied in as bits, because the payload can't be
    // written as a float constant.
    const std::uint32_t nan_bits = 0x7FC12345u;
    float nan;
    std::memcpy(&nan, &nan_bits, sizeof nan);
    return {-0.0f, std::numeric_limits<float>::denorm_min(), nan};
}

// Compares bytes, since == would call the NaN unequal to itself and take -0.0 for 0.0.
bool ValueIOSameBits(const qvV3& a, const qvV3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ValueIOMemory, WritesMoveTheCursorByWhatTheyReturn) {
    std::uint8_t buffer[128] = {};
    std::uint8_t* cursor = buffer;
    const std::int32_t ints[2] = {-2, 0x01020304};
    const std::int16_t shorts[3] = {1, -1, 0x0A0B};
    qvM34 matrix;
    // Numbers the twelve values row by row, so the fourth row starts with element 9, the value
    // 9.5.
    for (int i = 0; i < 12; ++i) matrix.m[i / 3][i % 3] = static_cast<float>(i) + 0.5f;

    // An empty string still takes one byte, its zero; the reader needs it to find the end.
    EXPECT_EQ(qv_MemWriteString(&cursor, ""), 1u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(qv_MemWriteString(&cursor, "hi"), 3u);
    EXPECT_EQ(qv_MemWriteInt32s(&cursor, ints, 2), 8u);
    EXPECT_EQ(qv_MemWriteInt16s(&cursor, shorts, 3), 6u);
    // A count of 0 writes nothing and leaves the cursor where it is.
    EXPECT_EQ(qv_MemWriteInt32s(&cursor, ints, 0), 0u);
    EXPECT_EQ(qv_MemWriteMatrix34(&cursor, matrix), 48u);
    EXPECT_EQ(qv_MemWriteVector(&cursor, ValueIOOddVector()), 12u);
    EXPECT_EQ(qv_MemWriteFloat(&cursor, 1.5f), 4u);
    EXPECT_EQ(qv_MemWriteByte(&cursor, 0xAB), 1u);
    EXPECT_EQ(qv_MemWriteInt16(&cursor, -3), 2u);
    EXPECT_EQ(qv_MemWriteInt32(&cursor, 0x11223344), 4u);
    // The sum of all the returned sizes, 89 bytes: each writer has to move the cursor by exactly
    // what it reports.
    EXPECT_EQ(cursor - buffer, 1 + 3 + 8 + 6 + 48 + 12 + 4 + 1 + 2 + 4);

    // Little-endian, no padding: the int32 0x01020304 sits at offset 8 as 04 03 02 01.
    EXPECT_EQ(buffer[8], 0x04);
    EXPECT_EQ(buffer[11], 0x01);

    // Reads have to follow the order of the writes, as the data carries no marks of type or
    // length.
    const std::uint8_t* in = buffer;
    char text[8];
    EXPECT_EQ(qv_MemReadString(&in, text, sizeof text), 1u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(qv_MemReadString(&in, text, sizeof text), 3u);
    EXPECT_STREQ(text, "hi");
    std::int32_t ints_back[2];
    std::int16_t shorts_back[3];
    qv_MemReadInt32s(&in, ints_back, 2);
    qv_MemReadInt16s(&in, shorts_back, 3);
    EXPECT_EQ(ints_back[1], ints[1]);
    EXPECT_EQ(shorts_back[1], -1);
    float rows[12];
    // The matrix starts at offset 18, after 1 + 3 + 8 + 6 bytes. Copying it out avoids reading
    // floats from an address that may not be aligned.
    std::memcpy(rows, in, sizeof rows);  // the matrix is its rows, X, Y, Z, translation
    EXPECT_EQ(rows[9], 9.5f);
    in += 48;
    qvV3 vector;
    qv_MemReadVector(&in, &vector);
    EXPECT_TRUE(ValueIOSameBits(vector, ValueIOOddVector()));
    in += 4;
    EXPECT_EQ(qv_MemReadByte(&in), 0xAB);
    // Stops after the single byte; the last two integers are left unread, so six bytes of the
    // written data remain.
    EXPECT_EQ(in, buffer + 1 + 3 + 8 + 6 + 48 + 12 + 4 + 1);
}

TEST(ValueIOMemory, SingleUnsignedAndFloatValuesReadBackFromAnOddAddressLowestByteFirst) {
    std::uint8_t buffer[1 + 2 + 4 + 4] = {};
    std::uint8_t* out = buffer + 1;  // odd: no alignment is needed
    // 0xBEEF doesn't fit a positive int16, so it is stored as the negative number with the same
    // bits. Reading it as unsigned below has to give 0xBEEF again, without sign extension.
    qv_MemWriteInt16(&out, static_cast<std::int16_t>(0xBEEF));
    qv_MemWriteInt32(&out, static_cast<std::int32_t>(0x89ABCDEFu));
    qv_MemWriteFloat(&out, -2.75f);
    EXPECT_EQ(buffer[1], 0xEF);
    EXPECT_EQ(buffer[3], 0xEF) << "the 32-bit value's lowest byte comes first";
    const std::uint8_t* in = buffer + 1;
    EXPECT_EQ(qv_MemReadU16(&in), 0xBEEF);
    EXPECT_EQ(qv_MemReadU32(&in), 0x89ABCDEFu);
    EXPECT_EQ(qv_MemReadFloat(&in), -2.75f);
    EXPECT_EQ(in, buffer + sizeof buffer);
}

TEST(ValueIOMemory, StringReadsTakeTheWholeStringAndAlwaysTerminate) {
    const std::uint8_t* in = kQvValueIOAbcdef;
    char buffer[4] = {'?', '?', '?', '?'};
    // Returns the seven bytes the string takes in the data, not the four stored. The cursor
    // therefore lands on the next value even when the text is cut.
    EXPECT_EQ(qv_MemReadString(&in, buffer, 4), 7u);
    EXPECT_EQ(in, kQvValueIOAbcdef + 7);
    EXPECT_STREQ(buffer, "abc");  // cut to n - 1 characters and terminated

    in = kQvValueIOAbcdef;
    // With a size of 0 not even the terminator may be written, so the "a" from the first read is
    // still there. The string is passed all the same.
    EXPECT_EQ(qv_MemReadString(&in, buffer, 0), 7u);  // no room: nothing stored
    EXPECT_EQ(buffer[0], 'a');
}

TEST(ValueIOMemory, EightBytesAndInt64) {
    std::uint8_t buffer[16];
    std::uint8_t* cursor = buffer;
    const std::int64_t value = -0x0102030405060708LL;
    // Puts the value in with memcpy, in the machine's own byte order, and the reader has to return
    // the same number.
    std::memcpy(cursor, &value, 8);
    cursor += 8;
    const std::uint8_t* in = buffer;
    EXPECT_EQ(qv_MemReadInt64(&in), value);
    in = buffer;
    std::uint8_t copy[8];
    qv_MemRead8Bytes(&in, copy);
    EXPECT_EQ(std::memcmp(copy, buffer, 8), 0);
    EXPECT_EQ(in, buffer + 8);
}

TEST(ValueIOMemory, BoundedReadsFailAtTheEndAndLeaveEverythingUntouched) {
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const std::uint8_t* const end = bytes + sizeof bytes;
    // Seven bytes are one too few for each of the 8-byte reads below, and the vector needs twelve.
    // A bounds check that is off by one would let them through.
    const std::uint8_t* in = bytes + 4;  // 7 bytes left

    qvV3 vector{7, 7, 7};
    EXPECT_FALSE(qv_MemReadVector(&in, end, &vector));
    EXPECT_EQ(vector.x, 7);
    std::int64_t wide = 5;
    EXPECT_FALSE(qv_MemReadInt64(&in, end, &wide));
    EXPECT_EQ(wide, 5);
    std::uint8_t eight[8] = {};
    EXPECT_FALSE(qv_MemRead8Bytes(&in, end, eight));
    std::int32_t ints[2] = {};
    EXPECT_FALSE(qv_MemReadInt32s(&in, end, ints, 2));
    EXPECT_FALSE(qv_MemReadInt32s(&in, end, ints, SIZE_MAX / 2));  // a count whose bytes overflow
    std::int16_t shorts[4] = {};
    EXPECT_FALSE(qv_MemReadInt16s(&in, end, shorts, 4));
    // After all the refused reads the cursor hasn't moved, so a caller can still try a smaller
    // read from the same place.
    EXPECT_EQ(in, bytes + 4);

    // Three shorts take six of the seven bytes, which leaves exactly one for the byte read below
    // and none for the one after it.
    EXPECT_TRUE(qv_MemReadInt16s(&in, end, shorts, 3));
    EXPECT_EQ(in, bytes + 10);
    std::uint8_t byte = 0;
    EXPECT_TRUE(qv_MemReadByte(&in, end, &byte));
    EXPECT_EQ(byte, 11);
    EXPECT_FALSE(qv_MemReadByte(&in, end, &byte));
    EXPECT_TRUE(qv_MemReadInt32s(&in, end, ints, 0));  // a count of 0 is valid at the end
    EXPECT_EQ(in, end);
}

TEST(ValueIOMemory, BoundedStringReadNeedsATerminatorBeforeTheEnd) {
    const std::uint8_t* in = kQvValueIOAbcdef;
    char buffer[4] = "xy";
    std::size_t consumed = 0;
    // The end lies just before the zero at offset 6, so the string isn't finished within the data.
    // The read is refused even though the buffer could have held a cut version.
    EXPECT_FALSE(qv_MemReadString(&in, kQvValueIOAbcdef + 6, buffer, sizeof buffer, &consumed));
    EXPECT_EQ(in, kQvValueIOAbcdef);
    EXPECT_STREQ(buffer, "xy");
    // One byte further the zero is inside. The text is cut to fit the buffer, but consumed still
    // counts all seven bytes.
    EXPECT_TRUE(qv_MemReadString(&in, kQvValueIOAbcdef + 7, buffer, sizeof buffer, &consumed));
    EXPECT_EQ(consumed, 7u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(in, kQvValueIOAbcdef + 7);
}

class ValueIOFile : public ::testing::Test {
protected:
    void SetUp() override { qv_File_Init(); }
    std::string Path(const char* name) const { return m_dir / name; }
    qv_test::TempFolder m_dir{"qv_valueio"};
};

TEST_F(ValueIOFile, EveryWriterRoundTripsThroughItsReader) {
    const std::string path = Path("values.bin");
    // The last value is the largest int32, and the shorts below start with the smallest int16, so
    // a lost sign or a narrowed value would show.
    const std::int32_t ints[3] = {1, -2, 0x7FFFFFFF};
    const std::int16_t shorts[2] = {-32768, 77};
    qvM33 m33;
    for (int i = 0; i < 9; ++i) m33.m[i / 3][i % 3] = -1.25f * static_cast<float>(i);

    qvFileHandle* out = qv_FOpen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(qv_FWriteInt32s(out, ints, 3), 12u);
    EXPECT_EQ(qv_FWriteInt16s(out, shorts, 2), 4u);
    EXPECT_EQ(qv_FWriteInt16s(out, shorts, 0), 0u);
    EXPECT_EQ(qv_FWriteString(out, "name"), 5u);
    EXPECT_EQ(qv_FWriteMatrix33(out, m33), 36u);
    EXPECT_EQ(qv_FWriteVector(out, ValueIOOddVector()), 12u);
    EXPECT_EQ(qv_FWriteVector2(out, qvV2{2.5f, -4.0f}), 8u);
    EXPECT_EQ(qv_FWriteByte(out, 0xFE), 1u);
    EXPECT_EQ(qv_FWriteInt16(out, -5), 2u);
    EXPECT_EQ(qv_FWriteInt64(out, -1234567890123LL), 8u);
    const std::int32_t counted[2] = {42, 43};
    // Returns the number of items, 2, where the other writers return bytes; eight bytes are
    // written.
    EXPECT_EQ(qv_FWriteCounted(counted, 4, 2, out), 2u);
    // The parts add up to 96. The position in the file confirms that the returned sizes were
    // really written.
    EXPECT_EQ(qv_FTell(out), 12u + 4 + 5 + 36 + 12 + 8 + 1 + 2 + 8 + 8);
    // Closed before the file is opened again, so that nothing is still waiting in a buffer.
    qv_FClose(out);

    qvFileHandle* in = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::int32_t ints_back[3];
    std::int16_t shorts_back[2];
    EXPECT_EQ(qv_FReadInt32s(in, ints_back, 3), 12u);
    EXPECT_EQ(qv_FReadInt16s(in, shorts_back, 2), 4u);
    EXPECT_EQ(std::memcmp(ints_back, ints, sizeof ints), 0);
    EXPECT_EQ(shorts_back[0], -32768);
    char name[16];
    EXPECT_EQ(qv_FReadString(in, name, sizeof name), 5u);
    EXPECT_STREQ(name, "name");
    qvM33 m33_back;
    qv_FReadMatrix33(in, &m33_back);
    EXPECT_EQ(std::memcmp(&m33_back, &m33, sizeof m33), 0);
    qvV3 vector;
    qv_FReadVector(in, &vector);
    EXPECT_TRUE(ValueIOSameBits(vector, ValueIOOddVector()));
    // The two-part vector has no padding or mark, so it can be read back as two plain floats.
    EXPECT_EQ(qv_FReadFloat(in), 2.5f);
    EXPECT_EQ(qv_FReadFloat(in), -4.0f);
    EXPECT_EQ(qv_FReadByte(in), 0xFE);
    EXPECT_EQ(qv_FReadInt16(in), -5);
    std::int64_t wide = 0;
    // Counts items like the counted writer: one item of eight bytes gives 1.
    EXPECT_EQ(qv_FReadChecked(&wide, 8, 1, in), 1u);
    EXPECT_EQ(wide, -1234567890123LL);
    EXPECT_EQ(qv_FReadInt32(in), 42);
    EXPECT_EQ(qv_FReadInt32(in), 43);
    // At the end: nothing more, values read as 0, the checked read gives 0 without raising.
    EXPECT_EQ(qv_FReadInt32(in), 0);
    EXPECT_EQ(qv_FReadChecked(&wide, 8, 1, in), 0u);
    qv_FClose(in);
}

TEST_F(ValueIOFile, UnsignedAndFloatFormsAreLittleEndianAndReportTheirSize) {
    const std::string path = Path("unsigned.bin");
    qvFileHandle* out = qv_FOpen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(qv_FWriteU8(out, 0xAB), 1u);
    EXPECT_EQ(qv_FWriteU16(out, 0xBEEF), 2u);
    EXPECT_EQ(qv_FWriteU32(out, 0x89ABCDEFu), 4u);
    EXPECT_EQ(qv_FWriteFloat(out, 1.0f), 4u);
    qv_FClose(out);
    // The length 11 is given because the data contains zero bytes, which would end the string
    // early. 0xBEEF is stored as EF BE, and 1.0f, whose bits are 0x3F800000, as 00 00 80 3F.
    EXPECT_EQ(qv_test::ReadAll(path), std::string("\xAB\xEF\xBE\xEF\xCD\xAB\x89\x00\x00\x80\x3F", 11));

    qvFileHandle* in = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(qv_FReadByte(in), 0xAB);
    EXPECT_EQ(qv_FReadU16(in), 0xBEEF);
    EXPECT_EQ(qv_FReadU32(in), 0x89ABCDEFu);
    EXPECT_EQ(qv_FReadFloat(in), 1.0f);
    EXPECT_EQ(qv_FReadU32(in), 0u) << "past the end";
    // A file opened for reading takes no bytes, and the writers still report their sizes.
    EXPECT_EQ(qv_FWriteU16(in, 1), 2u);
    EXPECT_EQ(qv_FWriteU32(in, 1), 4u);
    qv_FClose(in);
    EXPECT_EQ(qv_test::ReadAll(path).size(), 11u);
}

TEST_F(ValueIOFile, StringReadStopsAfterNBytesAndTerminates) {
    const std::string path = Path("string.bin");
    // Copies the first seven bytes, up to and including the zero, so the file ends with the
    // string.
    qv_test::WriteBytes(path, std::vector<std::uint8_t>(kQvValueIOAbcdef, kQvValueIOAbcdef + 7));
    qvFileHandle* in = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char buffer[4];
    // Takes four bytes from the file but has room for three and a zero, so the "d" is read and
    // lost. The memory reader differs: it passes the whole string.
    EXPECT_EQ(qv_FReadString(in, buffer, 4), 4u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(qv_FTell(in), 4u);
    // The next read goes on in the middle of the same string. A caller whose buffer is too small
    // gets the rest as if it were another string.
    EXPECT_EQ(qv_FReadString(in, buffer, 4), 3u);  // "ef" and its zero
    EXPECT_STREQ(buffer, "ef");
    EXPECT_EQ(qv_FReadString(in, buffer, 4), 0u);  // end of file: an empty string
    EXPECT_STREQ(buffer, "");
    qv_FClose(in);
}

TEST_F(ValueIOFile, FixedSizeWritersReportTheirSizeEvenWhenNothingIsWritten) {
    const std::string path = Path("readonly.bin");
    qv_test::WriteBytes(path, {1, 2, 3});
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    qvM33 m33{};
    EXPECT_EQ(qv_FWriteMatrix33(file, m33), 36u);
    EXPECT_EQ(qv_FWriteVector(file, qvV3{1, 2, 3}), 12u);
    EXPECT_EQ(qv_FWriteString(file, "abc"), 4u);
    const std::int32_t one = 1;
    // The result tells the two kinds of writers apart: the fixed-size ones above report their size
    // regardless, while this one reports 0 when nothing was written.
    EXPECT_EQ(qv_FWriteInt32s(file, &one, 1), 0u);  // the block writers pass the layer's result on
    qv_FClose(file);
    EXPECT_EQ(qv_test::ReadAll(path), std::string("\x01\x02\x03", 3));
}

TEST_F(ValueIOFile, VariableLengthIntegersAndMatricesKeepTheirBytes) {
    struct Case {
        std::uint32_t value;
        std::string bytes;
    };
    // Seven bits go into each byte, highest group first, and all bytes but the last have the top
    // bit set. 300 is 2 * 128 + 44, which gives 0x82 and 0x2C. The values lie on both sides of the
    // points where one more byte is needed; the largest takes five, with four bits in the first.
    const Case cases[] = {
        {0, std::string("\x00", 1)},        {127, "\x7F"},
        {128, std::string("\x81\x00", 2)}, {300, "\x82\x2C"},
        {0x4000, std::string("\x81\x80\x00", 3)}, {0x0FFFFFFF, "\xFF\xFF\xFF\x7F"},
        {0x10000000, std::string("\x81\x80\x80\x80\x00", 5)}, {0xFFFFFFFF, "\x8F\xFF\xFF\xFF\x7F"},
    };
    const std::string path = Path("varints.bin");
    for (const Case& c : cases) {
        qvFileHandle* out = qv_FOpen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(qv_FWriteVarU32(out, c.value), c.bytes.size()) << c.value;
        qv_FClose(out);
        const std::string written = qv_test::ReadAll(path);
        EXPECT_EQ(written, c.bytes) << c.value;
        const auto* in = reinterpret_cast<const std::uint8_t*>(written.data());
        EXPECT_EQ(qv_MemReadVarU32(&in), c.value);
        EXPECT_EQ(in, reinterpret_cast<const std::uint8_t*>(written.data()) + written.size());
        // The bounded form needs the ending byte inside the data.
        in = reinterpret_cast<const std::uint8_t*>(written.data());
        std::uint32_t value = 7;
        // The end is set one byte early, which cuts off the last byte of the number. The read has
        // to fail and leave both the cursor and the 7 alone.
        EXPECT_FALSE(qv_MemReadVarU32(&in, in + written.size() - 1, &value));
        EXPECT_EQ(value, 7u);
        EXPECT_TRUE(qv_MemReadVarU32(&in, in + written.size(), &value));
        EXPECT_EQ(value, c.value);
    }
    // A run of continuation bytes: the trusted form stops after five, the bounded form refuses it.
    const std::uint8_t run[7] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    const std::uint8_t* in = run;
    qv_MemReadVarU32(&in);
    EXPECT_EQ(in, run + 5);
    in = run;
    std::uint32_t value = 0;
    EXPECT_FALSE(qv_MemReadVarU32(&in, run + 7, &value));
    EXPECT_EQ(in, run);

    qvM34 m;
    // Most of these values have no exact float form, so a trip through text or rounding would
    // change their bits.
    for (int i = 0; i < 12; ++i) m.m[i / 3][i % 3] = 0.1f * static_cast<float>(i) - 0.35f;
    qvFileHandle* out = qv_FOpen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(qv_FWriteM34(out, m), 48u);
    qv_FClose(out);
    const std::string bytes = qv_test::ReadAll(path);
    ASSERT_EQ(bytes.size(), 48u);
    float first_of_translation = 0;
    // Nine floats of four bytes come before the fourth row, which puts its first element at offset
    // 36.
    std::memcpy(&first_of_translation, bytes.data() + 36, 4);
    EXPECT_EQ(first_of_translation, m.m[3][0]);
    in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    qvM34 back{};
    qv_MemReadM34(&in, &back);
    EXPECT_EQ(std::memcmp(&back, &m, sizeof m), 0);
    EXPECT_EQ(in, reinterpret_cast<const std::uint8_t*>(bytes.data()) + 48);
}

}  // namespace

namespace qv_point_graph_test {

// Keeps the graph files of one test in a folder of their own; the file layer must be ready before
// they are written.
class PointGraphFile : public ::testing::Test {
protected:
    void SetUp() override { qv_File_Init(); }
    std::string Path(const char* name) const { return m_dir / name; }
    qv_test::TempFolder m_dir{"qv_pointgraph"};
};

TEST_F(PointGraphFile, WritesAndReadsBackEveryTableAndRefusesShortFiles) {
    QV::PointGraph graph;
    graph.points = {{0, 0, 0}, {1, 2, 3}, {1.00005f, 2, 3}};
    // One list per point, matched by index, with different lengths down to an empty one. FindPoint
    // returns the list that belongs to the point it finds.
    graph.indexLists = {{1, 2}, {0}, {}};
    QV::PointGraph::FirstRecord first;
    first.values[0] = -5;
    first.values[3] = 9;
    first.tag = 200;  // above 127: sign-extended in the file, its low byte kept on reading
    graph.firstRecords = {first};
    QV::PointGraph::SecondRecord second;
    second.values[5] = 77;
    second.tag = 3;
    graph.secondRecords = {second, second};
    graph.extraValue = 42;
    const std::string path = Path("graph.bin");
    ASSERT_EQ(qv_PointGraph_Write(graph, path.c_str()), 0);
    const std::string bytes = qv_test::ReadAll(path);
    // 200 is 0xC8, and as a signed byte it is -56, which is stored in 32 bits as C8 FF FF FF.
    // Offset 20 is where the records begin, since an empty graph's file is 20 bytes long.
    EXPECT_EQ(bytes.substr(20, 4), std::string("\xC8\xFF\xFF\xFF", 4));

    const std::unique_ptr<QV::PointGraph> back = qv_PointGraph_Read(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->extraValue, 42);
    ASSERT_EQ(back->points.size(), 3u);
    EXPECT_EQ(back->points[1].z, 3.0f);
    EXPECT_EQ(back->indexLists, graph.indexLists);
    ASSERT_EQ(back->firstRecords.size(), 1u);
    // Keeping the low byte on reading turns the -56 in the file back into 200.
    EXPECT_EQ(back->firstRecords[0].tag, 200);
    EXPECT_EQ(back->firstRecords[0].values[0], -5);
    ASSERT_EQ(back->secondRecords.size(), 2u);
    EXPECT_EQ(back->secondRecords[1].values[5], 77);

    // Two points within 0.0001 of the query: the later one.
    EXPECT_EQ(qv_PointGraph_FindPoint(*back, {1, 2, 3}), &back->indexLists[2]);
    EXPECT_EQ(qv_PointGraph_FindPoint(*back, {5, 5, 5}), nullptr);
    EXPECT_EQ(qv_Error_GetLast(), 57);

    const std::string empty = Path("empty.bin");
    ASSERT_EQ(qv_PointGraph_Write(QV::PointGraph{}, empty.c_str()), 0);
    // With all tables empty the header is all there is.
    EXPECT_EQ(qv_test::ReadAll(empty).size(), 20u);

    // Cut anywhere inside, or with a count far past the bytes: refused, nothing kept.
    for (std::size_t cut : {std::size_t{10}, std::size_t{30}, bytes.size() - 1}) {
        qv_test::WriteBytes(Path("cut.bin"), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_EQ(qv_PointGraph_Read(Path("cut.bin").c_str()), nullptr) << cut;
        EXPECT_EQ(qv_Error_GetLast(), 15);
    }
    std::string huge = bytes;
    // Fills the lower three bytes of a count in the header, making it about 16.7 million. It has
    // to be refused because the file is far too short for that many entries.
    huge[12] = '\xFF', huge[13] = '\xFF', huge[14] = '\xFF';
    qv_test::WriteBytes(Path("huge.bin"), std::vector<std::uint8_t>(huge.begin(), huge.end()));
    EXPECT_EQ(qv_PointGraph_Read(Path("huge.bin").c_str()), nullptr);
    EXPECT_EQ(qv_PointGraph_Read(Path("missing.bin").c_str()), nullptr);
    // A file that can't be opened gives a different error from one that is cut, so a caller can
    // tell them apart.
    EXPECT_EQ(qv_Error_GetLast(), 20);
}

}  // namespace qv_point_graph_test

// Salads read from one section of a text script: the body runs to the next heading, its braces are the
// salad's, and a missing heading is reported (or made an empty salad by the loader that creates).
TEST(SaladSections, ASectionsBodyParsesIntoASaladNamedAfterItsHeading) {
    // "mass" stands in two sections and "x" in another one, so values picked up from outside [car]
    // would show.
    Edited script("[other]\nx = 9\n\n[car]\nmass = 1200\npos = { 1, 2, 3 }\n[next]\nmass = 5\n");
    qvSalad* car = qv_Salad_ParseSection(script, "car");
    ASSERT_NE(car, nullptr) << (qv_Salad_GetLastError() ? qv_Salad_GetLastError() : "");
    std::int32_t mass = 0;
    EXPECT_TRUE(qv_Salad_GetNumber(car, "mass", &mass));
    EXPECT_EQ(mass, 1200) << "the next heading ends the body";
    float pos[3] = {};
    EXPECT_TRUE(qv_Salad_ReadVector3(car, "pos", pos));
    EXPECT_EQ(pos[2], 3.0f) << "braces inside the body belong to the salad";
    EXPECT_FALSE(qv_Salad_Exists(car, "x"));
    // Parsing also registers the salad under its heading, so it can be found by name without the
    // pointer.
    EXPECT_EQ(qv_Salad_FindByName("car"), car);
    // Shows where the parse leaves the script: after the last line of the body, ready for the next
    // section.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(script->data) + script->position, 6), "[next]")
        << "the cursor stands on the next heading";

    EXPECT_EQ(qv_Salad_ParseSection(script, "missing"), nullptr);
    EXPECT_STREQ(qv_Salad_GetLastError(), "heading not found in script");
    // Where the plain parser gives null for a missing heading, this one returns an empty salad
    // that is registered by name as well.
    qvSalad* made = qv_Salad_LoadSectionOrCreate(script, "missing");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(qv_Salad_FindByName("missing"), made);
    EXPECT_FALSE(qv_Salad_Exists(made, "mass")) << "an empty salad";
    // The search isn't tied to the cursor's place left by the calls before: the heading [next] is
    // found after a failed search for another one.
    qvSalad* last = qv_Salad_LoadSectionOrCreate(script, "next");
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(qv_Salad_GetNumber(last, "mass", &mass));
    EXPECT_EQ(mass, 5) << "the last section runs to the end of the script";
    // Salads are registered for the whole process, so the ones made here are cleared before
    // another test looks up the same names.
    qv_Salad_ResetState();
}
