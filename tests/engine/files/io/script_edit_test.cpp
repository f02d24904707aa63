// Editing text scripts in memory, saving them, and printing the text format.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/files/zip/qv_ZipPreLoad.h"
#include "files_test_support.h"
#include "zip_test_writer.h"

namespace script_edit_test {

// Owns one script and closes it at the end of the scope, also when an assertion leaves the test
// early.
class Edited {
public:
    explicit Edited(const std::string& text) : m_script(qv_Scripting_FromString(text)) {}
    // Takes over the pointer, which may be null after a failed load. Tests of loaded scripts
    // therefore check it before they use the script.
    explicit Edited(qvScript* script) : m_script(script) {}
    ~Edited() {
        qv_Scripting_Close(m_script);
        // The line buffer is not tied to a script: the call takes no argument. With several of
        // these objects in a test it runs once for each of them.
        qv_Scripting_FreeLineBuffer();
    }
    // A copy would close the same script twice.
    Edited(const Edited&) = delete;
    Edited& operator=(const Edited&) = delete;
    // Lets the object be passed directly to the scripting functions, which take a plain pointer.
    operator qvScript*() const { return m_script; }
    qvScript* operator->() const { return m_script; }
    // The length comes from the size field and not from the terminator, so a wrong size shows up
    // in the comparisons. The script must not be null.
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
    EXPECT_TRUE(qv_Scripting_AppendLine(x, "y"));
    // The old text has no line end, so a LF is put before the new line. The new line itself gets
    // none after it.
    EXPECT_EQ(x.Text(), "x\ny");
    EXPECT_TRUE(x->modified);
    EXPECT_EQ(x->data[x->size], 0) << "the data stays terminated";

    Edited ended("x\r\n");
    EXPECT_TRUE(qv_Scripting_AppendLine(ended, "y"));
    EXPECT_EQ(ended.Text(), "x\r\ny");

    Edited archived("x");
    // Setting the flag by hand stands in for a script that came out of an archive. The three edits
    // must refuse it and leave both the text and the modified mark alone.
    archived->flags = kQvFileFlag_ArchiveEntry;
    EXPECT_FALSE(qv_Scripting_AppendLine(archived, "y"));
    EXPECT_FALSE(qv_Scripting_AddToSection(archived, "a", "y"));
    EXPECT_FALSE(qv_Scripting_RemoveEntry(archived, "a", "b"));
    EXPECT_EQ(archived.Text(), "x");
    EXPECT_FALSE(archived->modified);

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
    // The added line ends in CR LF even in a script that uses LF alone, and "A" finds [a], so
    // section names ignore letter case. In the last case the comment and the empty line still
    // belong to [a], and the new line goes after them.
    for (const Case& c : cases) {
        Edited script(c.before);
        EXPECT_TRUE(qv_Scripting_AddToSection(script, c.section, "T"));
        EXPECT_EQ(script.Text(), c.after) << c.before;
    }
}

TEST(ScriptEdit, RemoveEntriesAndSections) {
    Edited only("[a]\r\n<e>\r\n1\r\n2\r\n[b]\r\n<e>\r\n3\r\n");
    EXPECT_TRUE(qv_Scripting_RemoveEntry(only, "a", "e"));
    // The cut runs from the entry's header to just before the LF in front of [b], which takes the
    // CR with it and leaves a lone LF.
    EXPECT_EQ(only.Text(), "[a]\r\n\n[b]\r\n<e>\r\n3\r\n") << "the header and the line end before [b] stay";
    // [b] has an entry of the same name, but the search stays inside the named section.
    EXPECT_FALSE(qv_Scripting_RemoveEntry(only, "a", "e"));
    EXPECT_FALSE(qv_Scripting_RemoveEntry(only, "c", "e"));

    Edited two("[a]\n<e>\n1\n<f>\n2\n");
    EXPECT_TRUE(qv_Scripting_RemoveEntry(two, "a", "e"));
    EXPECT_EQ(two.Text(), "[a]\n\n<f>\n2\n");
    EXPECT_TRUE(qv_Scripting_RemoveEntry(two, "a", "f"));
    // The first removal left one empty line before <f>. The second cuts from <f> to just before
    // the final LF, so that byte joins the two already there.
    EXPECT_EQ(two.Text(), "[a]\n\n\n") << "at the end the last byte stays";

    Edited sections("[cam]\n1\n[keep]\n2\n[CAM]\n3\n[keep2]\n4\n");
    EXPECT_TRUE(qv_Scripting_RemoveSections(sections, "cam"));
    // Both [cam] and [CAM] go, header and lines together, while [keep2] shows that the text around
    // them is not disturbed.
    EXPECT_EQ(sections.Text(), "[keep]\n2\n[keep2]\n4\n");
    const std::string once = sections.Text();
    // Finding nothing to remove still counts as success here, unlike the removal of an entry,
    // which returns false.
    EXPECT_TRUE(qv_Scripting_RemoveSections(sections, "cam"));
    EXPECT_EQ(sections.Text(), once);

    Edited all("[x]\n1\n");
    EXPECT_TRUE(qv_Scripting_RemoveSections(all, "x"));
    EXPECT_EQ(all->size, 0);
    // Even an empty script keeps its terminator.
    EXPECT_EQ(all->data[0], 0);

    Edited car("[in_car_cam_offset]\n0,1,2\n[in_car_cam_offset]\n3\n");
    EXPECT_TRUE(qv_Scripting_RemoveInCarCamOffset(car));
    EXPECT_EQ(car.Text(), "[in_car_cam_offset]\n3\n") << "only the first";
    EXPECT_TRUE(qv_Scripting_AppendLine(car, "[in_car_cam_offset]"));
    Edited none("[a]\n");
    EXPECT_FALSE(qv_Scripting_RemoveInCarCamOffset(none));
    EXPECT_FALSE(qv_Scripting_RemoveInCarCamOffset(nullptr));

    // An enciphered script is never changed (and the removal ends).
    Edited sealed("[x]\n1\n");
    sealed->flags = kQvScriptFlag_Enciphered;
    EXPECT_TRUE(qv_Scripting_RemoveSections(sealed, "x"));
    // The 6 bytes are the whole original text, so the true result above does not mean that
    // something was removed.
    EXPECT_EQ(sealed->size, 6);
}

TEST(ScriptEdit, SaveAndSaveIfModified) {
    qv_File_Init();
    TempFolder dir;
    const std::string path = dir / "car.txt";
    WriteBytes(path, "[in_car_cam_offset]\n1\n[body]\n2\n");
    Edited loaded(qv_Scripting_Load(path.c_str()));
    ASSERT_NE(static_cast<qvScript*>(loaded), nullptr);

    // The file is changed behind the script's back so that an unwanted save would be visible: it
    // would bring the loaded text back.
    WriteBytes(path, "changed on disk");
    EXPECT_FALSE(qv_Scripting_SaveIfModified(loaded)) << "nothing was edited";
    EXPECT_EQ(ReadBytes(path), "changed on disk");

    ASSERT_TRUE(qv_Scripting_RemoveInCarCamOffset(loaded));
    ASSERT_TRUE(qv_Scripting_AppendLine(loaded, "[in_car_cam_offset]"));
    ASSERT_TRUE(qv_Scripting_AppendLine(loaded, "0.5,1,0"));
    EXPECT_TRUE(qv_Scripting_SaveIfModified(loaded));
    // Removing the first section leaves text that ends in LF, so the new header follows directly.
    // The value line then needs a LF before it, and the saved file ends without one.
    EXPECT_EQ(ReadBytes(path), "[body]\n2\n[in_car_cam_offset]\n0.5,1,0");
    // A save does not clear the mark.
    EXPECT_TRUE(loaded->modified);

    Edited text("t");
    EXPECT_FALSE(qv_Scripting_SaveIfModified(text)) << "a script made from text has no name";
    EXPECT_FALSE(qv_Scripting_Save(text, (dir / "no/such/folder/x.txt").c_str()));
}

TEST(ScriptEdit, WritersPrintTheFormatAndReadBack) {
    qv_File_Init();
    TempFolder dir;
    const std::string path = dir / "out.txt";
    qvFileHandle* out = qv_Scripting_CreateOutput(path.c_str());
    ASSERT_NE(out, nullptr);
    qv_Scripting_WriteSection(out, "a");
    qv_Scripting_WriteEntry(out, "e");
    qv_Scripting_WriteString(out, "name");
    qv_Scripting_WriteInt(out, -3);
    qv_Scripting_WriteInt2(out, 1, 2);
    qv_Scripting_WriteInt3(out, 1, 2, 3);
    // This value is above the signed 32-bit maximum of 2147483647, so printing it as signed would
    // show a negative number.
    qv_Scripting_WriteUnsigned(out, 4000000000u);
    qv_Scripting_WriteShort(out, -7);
    qv_Scripting_WriteByte(out, 200);
    qv_Scripting_WriteBytePair(out, -1, 5);
    qv_Scripting_WriteFloat(out, 1.5f);
    qv_Scripting_WriteFloat2(out, 1, 2);
    qv_Scripting_WriteVector3(out, 1, 2, 3);
    qv_Scripting_WriteFloat4(out, 1, 2, 3, 4);
    qv_Scripting_WriteFloat5(out, 1, 2, 3, 4, 5);
    qv_Scripting_WriteULong(out, 4294967295ull);
    qv_Scripting_WriteULong(out, 4294967296ull);
    // The output is closed before it is read back, so that all of the text has reached the file.
    qv_Scripting_CloseOutput(out);
    EXPECT_EQ(ReadBytes(path),
              "\n[a]\n\n<e>\nname\n-3\n1 2\n1 2 3\n4000000000\n-7\n200\n-1,5\n1.500000\n1.000000,2.000000\n"
              "1.000000,2.000000,3.000000\n1.000000,2.000000,3.000000,4.000000\n"
              "1.000000,2.000000,3.000000,4.000000,5.000000\n4294967295l\n4294967296l\n");

    Edited back(qv_Scripting_Load(path.c_str()));
    ASSERT_TRUE(qv_Scripting_FindSection(back, "a"));
    ASSERT_TRUE(qv_Scripting_FindEntry(back, "e"));
    // Thirteen value lines, from the name to the five floats, lie between the entry header and the
    // first number with the l suffix.
    for (int i = 0; i < 13; ++i) ASSERT_NE(qv_Scripting_ReadLine(back), nullptr);
    std::uint32_t value = 0;
    EXPECT_TRUE(qv_Scripting_ReadULong(back, value));
    EXPECT_EQ(value, 4294967295u);
    // The value 7 shows that a refused read leaves the variable alone. The next number is
    // 4294967296, which would wrap to 0 in 32 bits.
    value = 7;
    EXPECT_FALSE(qv_Scripting_ReadULong(back, value)) << "above 32 bits is refused, not wrapped";
    EXPECT_EQ(value, 7u);
}

TEST(ScriptEdit, AScriptNotOnDiskIsReadFromAPreloadedArchiveAndCanBeEdited) {
    qv_File_Init();
    TempFolder dir;
    qv_zip_test::TestArchive archive;
    archive.entries.push_back(qv_zip_test::Entry("cars/setup.txt", "[body]\n1\n", 8));
    WriteBytes(dir / "pack.zip", qv_zip_test::WriteZip(archive));
    ASSERT_NE(qv_ZipPreLoad_Add((dir / "pack.zip").c_str()), nullptr);  // loaded, not installed
    {
        // The path lies in the folder of the archive and differs from the entry in letter case,
        // yet it finds it. The inner scope closes the script before the archives are unloaded.
        Edited script(qv_Scripting_Load((dir / "CARS/Setup.txt").c_str()));
        ASSERT_NE(static_cast<qvScript*>(script), nullptr);
        EXPECT_EQ(script.Text(), "[body]\n1\n");
        // No archive flag is set on a script read this way, which is why the edit below is
        // accepted.
        EXPECT_EQ(script->flags, 0u);
        EXPECT_TRUE(qv_Scripting_AddToSection(script, "body", "2"));
    }
    EXPECT_TRUE(qv_ZipPreLoad_UnloadAll());
}
