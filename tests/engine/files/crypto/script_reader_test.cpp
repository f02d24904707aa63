// The text data scripts: searches, value lines and their modes, typed readers, blocks, loading, and
// enciphered scripts read through the script key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/curves/qv_PolyLine.h"
#include "engine/maths/curves/qv_PolyLineText.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "files_test_support.h"

namespace script_reader_test {

// A script made from text, closed at the end of the scope.
class Script {
public:
    explicit Script(const std::string& text) : m_script(qv_Scripting_FromString(text)) {}
    explicit Script(qvScript* script) : m_script(script) {}
    ~Script() { qv_Scripting_Close(m_script); }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
    qvScript* operator->() const { return m_script; }
    operator qvScript*() const { return m_script; }

private:
    qvScript* m_script;
};

std::string Line(qvScript* script) {
    const char* line = qv_Scripting_ReadLine(script);
    return line ? line : "<null>";
}

class ScriptReader : public ::testing::Test {
protected:
    void SetUp() override { qv_Scripting_SetCommaMode(); }
    void TearDown() override {
        qv_Scripting_SetCommaMode();
        qv_Scripting_FreeLineBuffer();
    }
};

TEST_F(ScriptReader, SectionsEntriesAndValues) {
    Script script("[a]\r\n<b>\r\n1, 2, 3\r\n[ABC]\r\n<x>\r\n7\r\n");
    float x = 0, y = 0, z = 0;
    ASSERT_TRUE(qv_Scripting_FindSection(script, "a"));
    ASSERT_TRUE(qv_Scripting_FindEntry(script, "b"));
    ASSERT_TRUE(qv_Scripting_ReadVector3(script, x, y, z));
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.0f);
    EXPECT_EQ(z, 3.0f);
    EXPECT_TRUE(qv_Scripting_FindSection(script, "abc"));  // any letter case
    EXPECT_FALSE(qv_Scripting_FindEntry(script, "b"));     // entry searches stay in their section
    EXPECT_TRUE(qv_Scripting_FindEntry(script, "X"));
    EXPECT_EQ(qv_Scripting_GetInt(script), 7);
    EXPECT_FALSE(qv_Scripting_FindSection(script, "missing"));
    EXPECT_FALSE(qv_Scripting_FindSection(script, std::string(600, 'n').c_str()));  // too long: refused

    // Headers inside blocks are not found, and a "}" ends a search.
    Script blocks("{ [hidden] { [deeper] } }\r\n[seen]\r\n}\r\n[after]\r\n");
    EXPECT_FALSE(qv_Scripting_FindSection(blocks, "hidden"));
    EXPECT_FALSE(qv_Scripting_FindSection(blocks, "deeper"));
    EXPECT_TRUE(qv_Scripting_FindSection(blocks, "seen"));
    EXPECT_FALSE(qv_Scripting_FindSection(blocks, "after"));

    Script marks("@x(y)z[sec]\n[two]\n<e1>\n1\n<e2>\n[three]\n");
    char name[64];
    EXPECT_EQ(qv_Scripting_CountSections(marks), 3);
    EXPECT_EQ(qv_Scripting_GetPosition(marks), 0);
    ASSERT_TRUE(qv_Scripting_NextSectionMark(marks));
    EXPECT_EQ(qv_Scripting_ByteAt(marks, 1), 's');
    ASSERT_TRUE(qv_Scripting_NextSection(marks, name, sizeof name));
    EXPECT_STREQ(name, "[sec]");
    ASSERT_TRUE(qv_Scripting_NextSection(marks, name, sizeof name));
    EXPECT_STREQ(name, "[two]");
    const qvScriptEnum entries[] = {{"<E2>", 2}, {"<e1>", 1}, {nullptr, 0}};
    std::int32_t which = 0;
    EXPECT_TRUE(qv_Scripting_ReadEntryEnum(marks, entries, which));
    EXPECT_EQ(which, 1);
    EXPECT_EQ(qv_Scripting_CountLinesToSection(marks), 2);
    EXPECT_TRUE(qv_Scripting_ReadEntryEnum(marks, entries, which));
    EXPECT_EQ(which, 2);
    EXPECT_FALSE(qv_Scripting_ReadEntryEnum(marks, entries, which));  // "[" ends the section's tags
    EXPECT_EQ(which, -1);
    ASSERT_TRUE(qv_Scripting_NextSection(marks, name, 4));  // cut to the buffer
    EXPECT_STREQ(name, "[t]");
}

TEST_F(ScriptReader, StopCharactersRewindOrNot) {
    Script script("[s]\n<tag>\n1\n");
    ASSERT_TRUE(qv_Scripting_FindSection(script, "s"));
    std::int32_t value = 99;
    const std::int32_t at_tag = qv_Scripting_GetPosition(script);
    EXPECT_FALSE(qv_Scripting_ReadInt(script, value));
    EXPECT_EQ(value, 99);
    EXPECT_EQ(qv_Scripting_GetPosition(script), at_tag);  // rewound onto the tag line
    float f = 5.0f;
    EXPECT_FALSE(qv_Scripting_ReadFloat(script, f));
    EXPECT_GT(qv_Scripting_GetPosition(script), at_tag);  // not rewound
    EXPECT_EQ(f, 5.0f);
    EXPECT_EQ(qv_Scripting_UnreadLine(script), 0);
    EXPECT_EQ(qv_Scripting_GetPosition(script), at_tag);
    EXPECT_EQ(qv_Scripting_UnreadLine(script), 1);
    EXPECT_TRUE(qv_Scripting_FindEntry(script, "tag"));
    EXPECT_EQ(qv_Scripting_GetInt(script), 1);
    EXPECT_TRUE(qv_Scripting_AtEnd(script));

    Script text("[t]\nfirst line\nsecond, line\n<next>\n");
    ASSERT_TRUE(qv_Scripting_FindSection(text, "t"));
    std::string joined;
    qv_Scripting_ReadText(text, joined);
    EXPECT_EQ(joined, "first line\nsecond, line");
    EXPECT_EQ(qv_Scripting_ByteAt(text, 0), '<');
}

TEST_F(ScriptReader, ValueLinesCommentsLimitsAndModes) {
    Script comment("5   // c\nnext");
    EXPECT_EQ(Line(comment), "5   ");
    EXPECT_EQ(Line(comment), "next");
    EXPECT_EQ(Line(comment), "<null>");

    Script longest(std::string(1022, 'x') + "\n" + std::string(1023, 'y') + "\n");
    EXPECT_EQ(Line(longest).size(), 1022u);
    qv_Error_Reset();
    EXPECT_EQ(Line(longest), "<null>");
    EXPECT_EQ(qv_Error_GetLast(), QV_ERR_OUT_OF_MEMORY);

    Script tabs("a\t\tb\n");
    EXPECT_FALSE(qv_Scripting_SetTabMode());
    EXPECT_EQ(Line(tabs), "a");
    EXPECT_EQ(Line(tabs), "<null>");  // the empty field
    EXPECT_EQ(Line(tabs), "b");
    EXPECT_TRUE(qv_Scripting_SetTabMode());
    qv_Scripting_SetCommaMode();
    qv_Scripting_Rewind(tabs);
    EXPECT_EQ(Line(tabs), "a");
    EXPECT_EQ(Line(tabs), "b");

    // A lone "/" opens a comment only straight after skipped white bytes.
    Script slash("  /x\nY");
    EXPECT_EQ(qv_Scripting_SkipWhitespace(slash, false), 5);
    Script bare("/x\nY");
    EXPECT_EQ(qv_Scripting_SkipWhitespace(bare, false), 0);

    Script raw("ab\tc\x01\n" "last");
    char buffer[16];
    EXPECT_TRUE(qv_Scripting_ReadRawLine(raw, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "abc");  // bytes below 0x20 are dropped
    EXPECT_FALSE(qv_Scripting_ReadRawLine(raw, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "last");
    EXPECT_EQ(qv_Scripting_GetPosition(raw), 6);  // unchanged
}

TEST_F(ScriptReader, TypedReaders) {
    Script script(
        "255, 128, 0\n"
        "255, 128, 0, 64\n"
        "0x1F\n0X1F\n1F\n"
        "true\n0\n2\nmaybe\n"
        "abc\n"
        "4294967296\n4294967295\n"
        "-2, 7\n"
        "3 1 2 3\n5 1 2\n9 1 2 3 4 5 6 7 8 9\n"
        "1 2 3\n4 5 6\n7 8 9\n10 11 12\n"
        "first, second, third\n"
        "  word// comment\n"
        "\"\"abc\"\" tail\n");
    std::uint32_t colour = 0;
    EXPECT_TRUE(qv_Scripting_ReadColourRGB(script, colour));
    EXPECT_EQ(colour, 0xFFFF8000u);
    EXPECT_TRUE(qv_Scripting_ReadColourARGB(script, colour));
    EXPECT_EQ(colour, 0x40FF8000u);
    std::uint32_t hex = 0;
    EXPECT_TRUE(qv_Scripting_ReadHex(script, hex));
    EXPECT_EQ(hex, 31u);
    hex = 0;
    EXPECT_TRUE(qv_Scripting_ReadHex(script, hex));
    EXPECT_EQ(hex, 31u);
    EXPECT_FALSE(qv_Scripting_ReadHex(script, hex));
    bool flag = false;
    EXPECT_TRUE(qv_Scripting_ReadBool(script, flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(qv_Scripting_ReadBool(script, flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(qv_Scripting_ReadBool(script, flag));
    EXPECT_TRUE(flag);
    flag = false;
    EXPECT_FALSE(qv_Scripting_ReadBool(script, flag));  // not a number
    EXPECT_FALSE(flag);
    std::int32_t kept = 42;
    EXPECT_FALSE(qv_Scripting_ReadInt(script, kept));  // "abc": false, the value kept
    EXPECT_EQ(kept, 42);
    std::uint32_t wide = 7;
    EXPECT_FALSE(qv_Scripting_ReadULong(script, wide));  // above 32 bits
    EXPECT_EQ(wide, 7u);
    EXPECT_TRUE(qv_Scripting_ReadULong(script, wide));
    EXPECT_EQ(wide, 4294967295u);
    std::int8_t small = 0;
    EXPECT_TRUE(qv_Scripting_ReadByte(script, small));
    EXPECT_EQ(small, -2);

    std::int32_t list[4] = {-1, -1, -1, -1};
    EXPECT_EQ(qv_Scripting_ReadIntList(script, list, 4), 3);
    EXPECT_EQ(list[2], 3);
    EXPECT_EQ(qv_Scripting_ReadIntList(script, list, 4), 0);  // one missing
    list[0] = -1;
    EXPECT_EQ(qv_Scripting_ReadIntList(script, list, 4), 0);  // more than the array holds: nothing written
    EXPECT_EQ(list[0], -1);

    float matrix[12] = {};
    EXPECT_TRUE(qv_Scripting_ReadMatrix34(script, matrix));
    EXPECT_EQ(matrix[0], 1.0f);
    EXPECT_EQ(matrix[11], 12.0f);

    char a[8], b[256], c[256];
    EXPECT_TRUE(qv_Scripting_ReadThreeStrings(script, a, 4, b, sizeof b, c, sizeof c));
    EXPECT_STREQ(a, "fir");  // bounded
    EXPECT_STREQ(b, " second");
    EXPECT_STREQ(qv_Scripting_ReadWord(script), "word");
    char quoted[16];
    EXPECT_TRUE(qv_Scripting_ReadQuoted(script, quoted, sizeof quoted));
    EXPECT_STREQ(quoted, "abc");
    EXPECT_EQ(qv_Scripting_ByteAt(script, 0), ' ');
    EXPECT_EQ(qv_Scripting_ByteAt(script, 1), 't');
    EXPECT_FALSE(qv_Scripting_ReadQuoted(script, quoted, sizeof quoted));
    EXPECT_EQ(qv_Scripting_GetPosition(script), script->size);

    char trim[] = "text \t\xA0";
    EXPECT_EQ(qv_Scripting_TrimRight(trim), 3);
    EXPECT_STREQ(trim, "text");
    EXPECT_FLOAT_EQ(qv_Scripting_ParseFloat("2.5x"), 2.5f);
}

TEST_F(ScriptReader, BlocksSkipToTheirEndOrReportTheMissingBracket) {
    Script nested("{ a { b } }  next");
    qv_Scripting_SkipBlock(nested);
    EXPECT_EQ(qv_Scripting_ByteAt(nested, 0), 'n');

    Script flat("{ a { b } c } tail");
    qv_Scripting_SkipToBlockEnd(flat);
    EXPECT_EQ(qv_Scripting_ByteAt(flat, 0), 'c');

    qv_files_test::LogCapture log;
    Script open_block("{ a { b }");
    qv_Scripting_SkipBlock(open_block);
    EXPECT_EQ(qv_Scripting_GetPosition(open_block), open_block->size - 1);
    EXPECT_EQ(log.Count("Unmatched curly brackets in (text)"), 1);
    Script no_end("{ none");
    qv_Scripting_SkipToBlockEnd(no_end);
    EXPECT_EQ(qv_Scripting_GetPosition(no_end), no_end->size);
    EXPECT_EQ(log.Count("Unmatched curly brackets"), 2);

    // A tag scan that meets a block the data ends inside ends there, rather than standing on it.
    Script tags("<a>\n{ <b> }{");
    char tag[16];
    EXPECT_TRUE(qv_Scripting_NextEntry(tags, tag, sizeof tag));
    EXPECT_FALSE(qv_Scripting_NextEntry(tags, tag, sizeof tag));
    EXPECT_EQ(qv_Scripting_GetPosition(tags), tags->size);
    EXPECT_EQ(log.Count("Unmatched curly brackets"), 3);

    Script opens("a { b { c }\nx\n");
    EXPECT_TRUE(qv_Scripting_LineOpensBlock(opens));
    EXPECT_FALSE(qv_Scripting_LineOpensBlock(opens));
}

TEST_F(ScriptReader, LoadingFromDisk) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    qv_files_test::WriteBytes(dir / "cars/setup.TXT", "[wheels]\n4\n");
    qv_files_test::WriteBytes(dir / "empty.txt", "");

    Script opened(qv_Scripting_Open((dir.Path() + "\\CARS\\setup").c_str()));  // retried with ".TXT"
    ASSERT_NE(static_cast<qvScript*>(opened), nullptr);
    EXPECT_TRUE(qv_Scripting_FindSection(opened, "wheels"));
    EXPECT_EQ(qv_Scripting_GetInt(opened), 4);
    EXPECT_EQ(std::string(opened->name), dir.Path() + "\\CARS\\setup.TXT");
    EXPECT_EQ(opened->flags, 0u);

    qv_Error_Reset();
    EXPECT_EQ(qv_Scripting_Load((dir / "empty.txt").c_str()), nullptr);
    EXPECT_EQ(qv_Error_GetLast(), QV_ERR_NONE);
    EXPECT_EQ(qv_Scripting_Load(nullptr), nullptr);
    EXPECT_EQ(qv_Error_GetLast(), QV_ERR_NOT_FOUND);
    qv_Error_Reset();
    EXPECT_EQ(qv_Scripting_Load(""), nullptr);
    EXPECT_EQ(qv_Error_GetLast(), QV_ERR_NOT_FOUND);
    EXPECT_EQ(qv_Scripting_Open((dir / "missing.txt").c_str()), nullptr);

    // The hooks: a data location that redirects, and an observer that sees the bytes.
    static std::string observed;
    qvScriptingHooks hooks{};
    hooks.find_data_file = [](const char* path, const char* extension, char* out, std::size_t capacity) {
        if (std::strstr(path, "logical") == nullptr || extension == nullptr) return false;
        std::snprintf(out, capacity, "%s", path);
        std::memcpy(std::strstr(out, "logical"), "cars/se", 7);  // "logical" -> "cars/se"
        std::strcat(out, ".TXT");
        return true;
    };
    hooks.load_observer = [](const void* data, std::int32_t size, const char*) {
        observed.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    qv_Scripting_SetHooks(&hooks);
    Script redirected(qv_Scripting_Load((dir / "logicaltup").c_str()));
    qv_Scripting_SetHooks(nullptr);
    ASSERT_NE(static_cast<qvScript*>(redirected), nullptr);
    EXPECT_EQ(observed, "[wheels]\n4\n");
    EXPECT_EQ(std::string(redirected->name), dir / "logicaltup");  // the name asked for
}

TEST_F(ScriptReader, EncipheredScriptsReadLikeTheirPlainText) {
    const std::string plain =
        "// a comment\r\n[Setup]\r\n<wheels>\r\n0.5, 1.5, 2.5\r\n{ [inner] }\r\n<name>\r\nbig \"\"car\"\"\r\n"
        "[Next]\r\n12\r\n";
    const std::uint8_t key[] = {'t', 'e', 's', 't', 'k', 'e', 'y'};
    std::uint8_t* enciphered = nullptr;
    std::int32_t size = 0;
    ASSERT_EQ(qv_RC4_Decrypt(reinterpret_cast<const std::uint8_t*>(plain.data()), static_cast<std::int32_t>(plain.size()),
                             key, sizeof key, &enciphered, &size), 0);
    Script script(std::string(reinterpret_cast<char*>(enciphered), static_cast<std::size_t>(size)));
    qv_Mem_Free(enciphered);
    script->flags = kQvScriptFlag_Enciphered;
    ASSERT_TRUE(qv_RC4_SetKey(key, sizeof key));

    // Walk it twice (the second walk goes back to the start) and read the same values as in plain text.
    for (int pass = 0; pass < 2; ++pass) {
        float x = 0, y = 0, z = 0;
        ASSERT_TRUE(qv_Scripting_FindSection(script, "setup")) << pass;
        ASSERT_TRUE(qv_Scripting_FindEntry(script, "wheels"));
        ASSERT_TRUE(qv_Scripting_ReadVector3(script, x, y, z));
        EXPECT_EQ(z, 2.5f);
        ASSERT_TRUE(qv_Scripting_FindEntry(script, "name"));
        char quoted[16];
        ASSERT_TRUE(qv_Scripting_ReadQuoted(script, quoted, sizeof quoted));
        EXPECT_STREQ(quoted, "car");
        EXPECT_FALSE(qv_Scripting_FindSection(script, "inner"));
        ASSERT_TRUE(qv_Scripting_FindSection(script, "next"));
        EXPECT_EQ(qv_Scripting_GetInt(script), 12);
        EXPECT_EQ(qv_Scripting_CountSections(script), 3);  // the header scan does not step over blocks
    }
    qv_RC4_SetKey(nullptr, 0);
}

TEST_F(ScriptReader, ScriptsFeedTheCurveReaders) {
    Script script("[other]\n1\n[line]\n0 0 0\n2\n1.0, 2.0, 3.0\n4.0, 5.0, 6.0\n");
    QV::ScriptSectionSource source(script);
    QV::PolyLine* line = qv_PolyLine_Create();
    EXPECT_EQ(qv_PolyLine_Read(line, &source, "line"), 0);
    EXPECT_EQ(line->count, 2);
    line->Release();
}

}  // namespace script_reader_test
