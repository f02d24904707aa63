// The buffer ciphers and the text data scripts, plain and enciphered.
#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/files/qv_FilesState.h"
#include "engine/maths/curves/qv_PolyLine.h"
#include "engine/maths/curves/qv_PolyLineText.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"

#include "files_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The buffer ciphers: RC4 whole and at an offset, the forward-moving keystream, and the substitution
// cipher's kinds.
namespace cipher_test {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
const std::uint8_t* Key(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

Bytes DecryptWhole(const Bytes& data, const char* key) {
    std::uint8_t* out = nullptr;
    std::int32_t size = -1;
    EXPECT_EQ(qv_RC4_Decrypt(data.data(), static_cast<std::int32_t>(data.size()), Key(key),
                             static_cast<std::int32_t>(std::strlen(key)), &out, &size), 0);
    Bytes result(out, out + size);
    qv_Mem_Free(out);
    return result;
}

TEST(Ciphers, RC4MatchesThePublishedStreamWholeAndAtAnyOffset) {
    const Bytes plain = ToBytes("Plaintext");
    EXPECT_EQ(DecryptWhole(plain, "Key"), (Bytes{0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}));

    Bytes data(600);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const Bytes whole = DecryptWhole(data, "a longer key");
    QV::RC4Stream stream;
    ASSERT_TRUE(stream.Reset(Key("a longer key"), 12));
    // Offsets out of order: the stream moves forward and starts again when asked to go back.
    for (std::int32_t offset : {0, 1, 255, 256, 599, 10, 300}) {
        std::uint8_t byte = 0;
        EXPECT_EQ(qv_RC4_DecryptByte(data.data(), offset, Key("a longer key"), 12, &byte), 0);
        EXPECT_EQ(byte, whole[offset]) << offset;
        EXPECT_EQ(static_cast<std::uint8_t>(data[offset] ^ stream.ByteAt(offset)), whole[offset]) << offset;
    }

    std::uint8_t byte = 0;
    EXPECT_EQ(qv_RC4_DecryptAt(data.data(), 0, 1, Key("k"), 0, &byte, nullptr), 30);  // empty key
    EXPECT_EQ(qv_RC4_DecryptAt(data.data(), -1, 1, Key("k"), 1, &byte, nullptr), 30);
    EXPECT_FALSE(stream.Reset(Key("k"), 257));
}

TEST(Ciphers, ScriptKeyIsSetAtRunTimeAndRefusedBeyond256Bytes) {
    const std::uint32_t generation = qv_RC4_KeyGeneration();
    ASSERT_TRUE(qv_RC4_SetKey(Key("abcd"), 4));
    EXPECT_NE(qv_RC4_KeyGeneration(), generation);
    const Bytes too_long(257, 'x');
    EXPECT_FALSE(qv_RC4_SetKey(too_long.data(), 257));
    EXPECT_FALSE(qv_RC4_SetKey(nullptr, 3));
    const std::uint8_t* key = nullptr;
    std::int32_t length = 0;
    EXPECT_TRUE(qv_RC4_GetKey(&key, &length));
    ASSERT_EQ(length, 4);
    EXPECT_EQ(std::memcmp(key, "abcd", 4), 0);
    EXPECT_TRUE(qv_RC4_SetKey(nullptr, 0));
    qv_RC4_GetKey(nullptr, &length);
    EXPECT_EQ(length, 0);
}

// Enciphers and deciphers with the substitution cipher; the enciphered bytes go to *enciphered.
Bytes RoundTrip(std::int32_t kind, const char* alphabet, const Bytes& input, const char* key, Bytes* enciphered) {
    std::uint8_t* out = nullptr;
    std::int32_t size = 0;
    const auto key_length = static_cast<std::int32_t>(key ? std::strlen(key) : 0);
    EXPECT_EQ(qv_Cipher_Encipher(alphabet, kind, input.data(), static_cast<std::int32_t>(input.size()), Key(key),
                                 key_length, &out, &size), kQvCipherDone);
    enciphered->assign(out, out + size);
    qv_Mem_Free(out);
    EXPECT_EQ(qv_Cipher_Substitute(false, alphabet, kind, enciphered->data(), size, Key(key), key_length, &out, &size),
              kQvCipherDone);
    Bytes back(out, out + size);
    qv_Mem_Free(out);
    return back;
}

TEST(Ciphers, SubstitutionRoundTripsEveryKind) {
    Bytes all(300);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 13);
    struct Case {
        std::int32_t kind;
        const char* alphabet;
        Bytes input;
        const char* members;  // characters the enciphered text must be made of (null: any byte)
    };
    const Case cases[] = {
        {0, nullptr, all, nullptr},
        {1, nullptr, ToBytes("the quick brown fox, 42!"), "abcdefghijklmnopqrstuvwxyz ,42!"},
        {2, nullptr, ToBytes("THE QUICK BROWN FOX"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ "},
        {3, nullptr, ToBytes("deadbeef0123456789"), "0123456789abcdef"},
        {4, nullptr, ToBytes("DEADBEEF0123456789"), "0123456789ABCDEF"},
        {5, "XYZW", Bytes{0, 1, 2, 3, 3, 2, 1, 0, 0}, "XYZW"},
    };
    for (const Case& c : cases) {
        Bytes enciphered;
        EXPECT_EQ(RoundTrip(c.kind, c.alphabet, c.input, "key", &enciphered), c.input) << "kind " << c.kind;
        if (c.members) {
            for (std::uint8_t b : enciphered) EXPECT_NE(std::strchr(c.members, b), nullptr) << "kind " << c.kind;
        }
        Bytes again;
        RoundTrip(c.kind, c.alphabet, c.input, "key", &again);
        EXPECT_EQ(again, enciphered) << "the same key gives the same output, kind " << c.kind;
    }

    // An empty key seeds with 0, like a key whose bytes add up to 0 would.
    Bytes with_empty, with_none;
    RoundTrip(0, nullptr, all, "", &with_empty);
    RoundTrip(0, nullptr, all, nullptr, &with_none);
    EXPECT_EQ(with_empty, with_none);
}

TEST(Ciphers, SubstitutionRefusesBadKindsAndAlphabets) {
    const Bytes data = ToBytes("abc");
    std::uint8_t* out = nullptr;
    std::int32_t size = 0;
    EXPECT_EQ(qv_Cipher_Encipher(nullptr, 6, data.data(), 3, Key("k"), 1, &out, &size), kQvCipherBadKind);
    EXPECT_EQ(qv_Cipher_Encipher(nullptr, 5, data.data(), 3, Key("k"), 1, &out, &size), kQvCipherBadKind);
    EXPECT_EQ(qv_Cipher_Encipher("", 5, data.data(), 3, Key("k"), 1, &out, &size), kQvCipherBadKind);
    EXPECT_EQ(qv_Cipher_Encipher(nullptr, -1, data.data(), 3, Key("k"), 1, &out, &size), kQvCipherBadKind);
    EXPECT_EQ(out, nullptr);

    std::uint8_t counter = 0;
    EXPECT_FALSE(qv_Cipher_AdvanceCounter(&counter, 3));
    EXPECT_FALSE(qv_Cipher_AdvanceCounter(&counter, 3));
    EXPECT_TRUE(qv_Cipher_AdvanceCounter(&counter, 3));
    EXPECT_EQ(counter, 0);
    qv_Cipher_SetSeed(1);
    const std::int32_t first = qv_Cipher_Random();
    qv_Cipher_SetSeed(1);
    EXPECT_EQ(qv_Cipher_RandomRange(9), first * 10 / 32768);
}

}  // namespace cipher_test

// The text data scripts: searches, value lines and their modes, typed readers, blocks, loading, and
// enciphered scripts read through the script key.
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
    void SetUp() override { qv_Files_ResetState(); }
    void TearDown() override { qv_Files_ResetState(); }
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
