// Text formats: salads, the text codecs, key-value texts, numbers in text and UTF-8.
#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_Base64.h"
#include "engine/system/text/qv_NumberText.h"
#include "engine/system/text/qv_Salad.h"
#include "engine/system/text/qv_TextBase32.h"
#include "engine/system/text/qv_TextCRC.h"
#include "engine/system/text/qv_TextCurrency.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "engine/system/text/qv_TextTime.h"
#include "engine/system/text/qv_TextWord.h"
#include "engine/system/text/qv_UTF8.h"
#include "engine/system/text/qv_WStringPool.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Salads: parsing, errors, paths, readers, bindings, writing, files and the console command.
namespace qv_salad_test {

using qv_test::ReadAll;
using qv_test::TempFolder;

// Frees every salad a test made.
class Salads : public ::testing::Test {
protected:
    // Stores are limited in number and outlive a test body. Without this reset, a salad left by
    // one test would take a store from the next and upset its count of stores in use.
    void TearDown() override { qv_Salad_ResetState(); }
    // The result must fit in 4096 bytes with its terminator; a longer one would be cut, and a
    // comparison with the full text would fail.
    static std::string Written(qvSalad* salad) {
        char buffer[4096];
        qv_Salad_WriteToBuffer(salad, buffer, sizeof buffer);
        return buffer;
    }
    // A store counts as taken when it has a name, so this also sees stores whose salad pointer the
    // test never received, as after a failed parse.
    static int StoresInUse() {
        int count = 0;
        for (int store = 0; store < kQvSaladStores; ++store) count += qv_Salad_GetStoreName(store) ? 1 : 0;
        return count;
    }
};

// Every written text reads back as the same salad. A quoted string before "=" is a name too, and a
// path's parts become names ("a.b.59" names an item "59"): a name that would not read back bare is
// written quoted.
TEST_F(Salads, TextsReadBackAndWriteBack) {
    // The expected texts also fix the writer's order: unnamed items come before named ones, and
    // names come sorted, so s, t, e is written as e, s, t. A name given twice keeps its last
    // value. Short lists of unnamed items stay on one line, while named items get a line each.
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"a = 1, b = 2", "a = 1\nb = 2"},
        {"1, 2, 3", "1, 2, 3"},
        {"pos = { 1, 2, 3 }", "pos = { 1, 2, 3 }"},
        {"x =\n5", "x = 5"},
        {"x = -.5", "x = -0.5"},
        {"a = 1 } b = 2", "a = 1"},  // a "}" at the top ends the text
        {"a = 1\nb = 2\na = 3", "a = 3\nb = 2"},
        {"v = 1e3 // thousands\n", "v = 1000"},
        {"s = \"two words\", t = name_1.x, e = \"\"", "e = \"\"\ns = \"two words\"\nt = name_1.x"},
        {"k = 1\xc3\xa9 = 2", "k = 1"},  // a byte above 127 ends the text
        {"outer = { inner = { 1 }, 2 }", "outer = {\n  2\n  inner = { 1 }\n}"},
        {"{ 1, 2 }, { a = 1 }", "{ 1, 2 }\n{\n  a = 1\n}"},
        {"\"car one\" = 1", "\"car one\" = 1"},
        {"\"front,rear\" = 2", "\"front,rear\" = 2"},  // bare, it would read back as a string and a name
        {"\"c{\" = { 1 }", "\"c{\" = { 1 }"},
        {"a.b.59 = x", "a = {\n  b = {\n    \"59\" = x\n  }\n}"},
        {"\"two\nlines\" = \"\"", "\"two\nlines\" = \"\""},
        {"\"plain_name\" = 3", "plain_name = 3"},
    };
    for (const auto& c : cases) {
        qvSalad* salad = qv_Salad_ParseText(c.text);
        ASSERT_NE(salad, nullptr) << c.text << ": " << qv_Salad_GetLastError();
        // A successful parse must leave no error text, because callers read null as "no error".
        EXPECT_EQ(qv_Salad_GetLastError(), nullptr);
        EXPECT_EQ(Written(salad), c.written) << c.text;
        qv_Salad_Free(salad);
        // The written text goes through the parser once more and must come out unchanged. This
        // catches a writer that drops quotes the parser needs, which a single comparison with the
        // expected text could not prove.
        qvSalad* again = qv_Salad_ParseText(c.written);
        ASSERT_NE(again, nullptr) << c.written << ": " << qv_Salad_GetLastError();
        EXPECT_EQ(Written(again), c.written) << c.text;
        qv_Salad_Free(again);
    }
}

TEST_F(Salads, SyntaxErrorsNameTheProblemAndReleaseTheStore) {
    const struct {
        const char* text;
        const char* error;
        int line, column;
    } cases[] = {
        {"a = 1 // c\nb = 2", "Expecting separator", 2, 1},
        {"1 2", "Expecting separator", 1, 3},
        {"a 5", "Expecting separator or '='", 1, 3},
        {"= 5", "Unexpected '='", 1, 1},
        {"a = }", "Expecting string, number, or salad", 1, 5},
        {"a = #", "Unrecognized token", 1, 5},
        {"#", "Unrecognised token", 1, 1},
        {"\t=", "Unexpected '='", 1, 5},
        {"x = \"open", "Reached end of buffer while scanning STRING token", 1, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv_Salad_ParseText(c.text), nullptr) << c.text;
        ASSERT_NE(qv_Salad_GetLastError(), nullptr) << c.text;
        EXPECT_STREQ(qv_Salad_GetLastError(), c.error) << c.text;
        EXPECT_EQ(qv_Salad_GetErrorLine(), c.line) << c.text;
        EXPECT_EQ(qv_Salad_GetErrorColumn(), c.column) << c.text;
        // The store taken for the parse has to be given back on each kind of error, or a few bad
        // texts would use up all stores.
        EXPECT_EQ(StoresInUse(), 0) << c.text;
    }
}

TEST_F(Salads, OversizedTextsFailCleanly) {
    // A bare name of 600 characters is refused while it is scanned, before anything is stored
    // under it.
    const std::string long_name(600, 'n');
    EXPECT_EQ(qv_Salad_ParseText((long_name + " = 1").c_str()), nullptr);
    EXPECT_STREQ(qv_Salad_GetLastError(), "Reached end of line while scanning STRING token");
    // 17 pages' worth of distinct 400-character strings do not fit the 16 pages of a store.
    std::string many;
    // The names s0 to s199 all differ, so no line replaces another, and the values alone add up to
    // 80,000 characters.
    for (int i = 0; i < 200; ++i) many += "s" + std::to_string(i) + " = \"" + std::string(400, 'v') + "\"\n";
    EXPECT_EQ(qv_Salad_ParseText(many.c_str()), nullptr);
    EXPECT_STREQ(qv_Salad_GetLastError(), "Out of salads or memory (or something)");
    EXPECT_EQ(StoresInUse(), 0);
    // Nesting is capped rather than exhausting the stack.
    EXPECT_EQ(qv_Salad_ParseText(std::string(100000, '{').c_str()), nullptr);
    // After 100,000 opening braces the parser has to unwind from its nesting limit and still
    // release the store.
    EXPECT_EQ(StoresInUse(), 0);

    // Sixteen stores at most.
    for (int i = 0; i < kQvSaladStores; ++i) ASSERT_NE(qv_Salad_Create(("s" + std::to_string(i)).c_str()), nullptr);
    // Each root salad holds a store of its own, so with all of them taken even a tiny text cannot
    // be parsed. The message is the same as for a text that is too large.
    EXPECT_EQ(qv_Salad_ParseText("a = 1"), nullptr);
    EXPECT_STREQ(qv_Salad_GetLastError(), "Out of salads or memory (or something)");
}

TEST_F(Salads, DottedPathsFindAndCreate) {
    // Holds the three shapes the path calls are tried on: nested salads, a list of mixed kinds,
    // and a list of exactly three numbers.
    qvSalad* salad = qv_Salad_ParseText("a.b.c = 5, list = { 1, 2, 3.5, x }, v = { 1, 2, 3 }");
    ASSERT_NE(salad, nullptr);
    float number = 0;
    EXPECT_TRUE(qv_Salad_GetNumber(salad, "a.b.c", &number));
    EXPECT_EQ(number, 5.0f);
    EXPECT_TRUE(qv_Salad_GetNumber(salad, "a..b.c.", &number));  // empty components are ignored
    EXPECT_FALSE(qv_Salad_Exists(salad, "a.x"));
    EXPECT_FALSE(qv_Salad_Exists(salad, "a.b.c.d"));  // through a number
    // With false as the last argument the search does not create the item it fails to find.
    EXPECT_EQ(qv_Salad_Find(salad, "a.x", false), nullptr);

    std::int32_t ints[8] = {};
    // The result is the count of numbers stored, not the room offered: 1, 2 and 3.5 are read, x
    // ends the run. The 3.5 is cut to 3.
    EXPECT_EQ(qv_Salad_ReadInts(salad, "list", ints, 8), 3);  // stops at the string
    EXPECT_EQ(ints[2], 3);
    float xyz[3] = {};
    EXPECT_TRUE(qv_Salad_ReadVector3(salad, "v", xyz));
    EXPECT_EQ(xyz[2], 3.0f);
    // The item "a" exists but holds a named salad, not three numbers, so existence alone is not
    // enough.
    EXPECT_FALSE(qv_Salad_ReadVector3(salad, "a", xyz));

    // Creating through a number turns it into a salad.
    ASSERT_TRUE(qv_Salad_SetNumber(salad, "a.b.c.d", 7));
    EXPECT_TRUE(qv_Salad_GetNumber(salad, "a.b.c.d", &number));
    EXPECT_EQ(number, 7.0f);
    ASSERT_TRUE(qv_Salad_SetString(salad, "name", "Mr Blue"));
    // A salad below the root is written as its own text, starting without indentation and without
    // its name. The former value 5 of "c" is gone, replaced by the salad that now holds "d".
    EXPECT_EQ(Written(qv_Salad_GetSalad(salad, "a")), "b = {\n  c = {\n    d = 7\n  }\n}");
}

TEST_F(Salads, UnnamedItemsReadInOrder) {
    qvSalad* salad = qv_Salad_ParseText("1, two, { 3 }, 4");
    ASSERT_NE(salad, nullptr);
    std::int32_t value = 0;
    const char* text = nullptr;
    // Both readers share one position, and a read of the wrong kind still moves past its item. The
    // four calls therefore use up the four items, and a caller cannot retry a failed read with the
    // other function.
    EXPECT_TRUE(qv_Salad_NextNumber(salad, &value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(qv_Salad_NextNumber(salad, &value));  // "two" is passed over as a non-number
    EXPECT_FALSE(qv_Salad_NextString(salad, &text));    // the salad
    EXPECT_TRUE(qv_Salad_NextNumber(salad, &value));
    EXPECT_EQ(value, 4);
    int salads = 0;
    // The walk passes over numbers and strings, and it finds { 3 } although the readers above have
    // already gone past it, so it does not depend on their position.
    qv_Salad_ForEachSalad(salad, [](qvSalad*, void* count) {
        ++*static_cast<int*>(count);
        return false;
    }, &salads);
    EXPECT_EQ(salads, 1);
}

TEST_F(Salads, BoundVariablesTakeTheValueAndLaterWrites) {
    qvSalad* salad = qv_Salad_ParseText("speed = 12.75, gears = 5, label = fast");
    ASSERT_NE(salad, nullptr);
    float speed = 0;
    std::int32_t gears = 0;
    std::int32_t missing = 99;
    const char* label = nullptr;
    // Binding ties a caller's variable to an item by address and copies the current value into it.
    // The variable has to live as long as the salad may still write to it or read from it.
    ASSERT_TRUE(qv_Salad_BindFloat(salad, "speed", &speed));
    ASSERT_TRUE(qv_Salad_BindInt(salad, "gears", &gears));
    // The path does not exist yet, so binding creates it. The variable keeps its 99, and that
    // value turns up under "new" when the salad is written.
    ASSERT_TRUE(qv_Salad_BindInt(salad, "new.depth", &missing));
    ASSERT_TRUE(qv_Salad_BindString(salad, "label", &label));
    EXPECT_EQ(speed, 12.75f);
    EXPECT_EQ(gears, 5);
    EXPECT_EQ(missing, 99);  // nothing to copy
    EXPECT_STREQ(label, "fast");

    // Setting an item from text also updates the bound variable. The text is read as a value: 6.9
    // is cut to 6 for an integer, and the quotes around a string are removed.
    qv_Salad_SetValueFromText(qv_Salad_Find(salad, "speed", false), "20");
    qv_Salad_SetValueFromText(qv_Salad_Find(salad, "gears", false), "6.9");
    qv_Salad_SetValueFromText(qv_Salad_Find(salad, "label", false), "\"very fast\"");
    qv_Salad_SetValueFromText(qv_Salad_Find(salad, "gears", false), "=");  // changes nothing
    EXPECT_EQ(speed, 20.0f);
    EXPECT_EQ(gears, 6);
    EXPECT_STREQ(label, "very fast");
    // The variable is changed directly, with no call to the salad. The written text must show 4,
    // so the writer reads through the binding and does not use a stored copy.
    gears = 4;
    EXPECT_EQ(Written(salad), "gears = 4\nlabel = 0\nnew = {\n  depth = 99\n}\nspeed = 20");
    EXPECT_EQ(qv_Salad_Find(salad, "gears", false)->kind, kQvSaladBoundInt);
    // Binding an item that is already bound changes its kind, even when the variable is the same
    // one.
    qv_Salad_BindInt(salad, "gears", &gears);
    EXPECT_EQ(qv_Salad_Find(salad, "gears", false)->kind, kQvSaladBoundInt2);
}

TEST_F(Salads, WritingNeverPassesTheBuffer) {
    qvSalad* salad = qv_Salad_ParseText("a = 1, b = 2");
    ASSERT_NE(salad, nullptr);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The size passed is 6 although the buffer has 8 bytes, which leaves marked bytes behind the
    // limit. Five characters and the terminator fill the six, and the result does not count the
    // terminator.
    EXPECT_EQ(qv_Salad_WriteToBuffer(salad, buffer, 6), 5u);
    EXPECT_STREQ(buffer, "a = 1");
    EXPECT_EQ(buffer[6], '#');
}

TEST_F(Salads, WriteGoesOnWithThePrinterTheLastWriteUsed) {
    qvSalad* a = qv_Salad_ParseText("1, 2");
    qvSalad* b = qv_Salad_ParseText("x = 3");
    ASSERT_TRUE(a && b);
    // The printer keeps the caller's buffer and its fill position between calls, so the buffer has
    // to stay alive until the last write that continues in it. Here 4 characters are followed by 5
    // more.
    char buffer[64];
    EXPECT_EQ(qv_Salad_WriteToBuffer(a, buffer, sizeof buffer), 4u);
    EXPECT_EQ(qv_Salad_Write(b), 5u) << "appended to the buffer the last write filled";
    EXPECT_STREQ(buffer, "1, 2x = 3");
    char small[8];
    qv_Salad_WriteToBuffer(a, small, sizeof small);
    // Eight bytes hold seven characters and the terminator. Four are taken by "1, 2", so three of
    // the five in "x = 3" still fit.
    EXPECT_EQ(qv_Salad_Write(b), 3u) << "never past the buffer's size";
    EXPECT_STREQ(small, "1, 2x =");
}

TEST_F(Salads, FilesAndRoots) {
    TempFolder folder;
    const std::string path = (folder.path / "car.txt").string();
    qvSalad* made = qv_Salad_Create("car");
    qv_Salad_SetNumber(made, "mass", 1200);
    qv_Salad_SetString(made, "wheels.front", "soft");
    EXPECT_EQ(qv_Salad_SaveFile(made, path.c_str()), 0);
    EXPECT_EQ(qv_Salad_GetLastError(), nullptr);
    // Files are indented with a tab, while the buffer writer uses two blanks, as the comparison
    // after loading shows.
    EXPECT_EQ(ReadAll(path), "mass = 1200\nwheels = {\n\tfront = soft\n}");

    qvSalad* loaded = qv_Salad_LoadFile(path.c_str(), "loaded");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(qv_Salad_FindByName("loaded"), loaded);
    EXPECT_EQ(Written(loaded), "mass = 1200\nwheels = {\n  front = soft\n}");

    EXPECT_EQ(qv_Salad_LoadFile((folder.path / "none.txt").c_str(), nullptr), nullptr);
    EXPECT_STREQ(qv_Salad_GetLastError(), "file not found");
    // The same absent file that gives null above gives a salad here, registered under the name
    // passed in.
    qvSalad* fresh = qv_Salad_LoadFileOrCreate((folder.path / "none.txt").c_str(), "fresh");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(qv_Salad_FindByName("fresh"), fresh);

    // A salad inside another belongs to its root and cannot be freed alone. The call reports an
    // error and leaves the whole tree in place, so the root can still be found and freed.
    qv_Salad_Free(qv_Salad_GetSalad(loaded, "wheels"));
    EXPECT_STREQ(qv_Salad_GetLastError(), "Not root salad");
    EXPECT_EQ(qv_Salad_FindByName("loaded"), loaded);
    qv_Salad_Free(loaded);
    EXPECT_EQ(qv_Salad_FindByName("loaded"), nullptr);

    // The folder "no" does not exist, so the file cannot be opened. The result is 0, just as for
    // the good save above; the error text is what tells the two apart.
    EXPECT_EQ(qv_Salad_SaveFile(made, (folder.path / "no" / "x.txt").c_str()), 0);
    EXPECT_STREQ(qv_Salad_GetLastError(), "Couldn't open file for writing");
}

// The console's "salad" command, typed.
class SaladCommand : public Salads {
protected:
    // The string pool comes first. If it fails, the assertion leaves this method and the console
    // is not started.
    void SetUp() override {
        ASSERT_EQ(qv_WString_PoolInit(), 0);
        qv_Console_Init();
    }
    void TearDown() override {
        qv_Console_Shutdown();
        // This override replaces the base method, so the reset of the salads has to be called by
        // name.
        Salads::TearDown();
    }
    // The console text is emptied first, so the result holds the output of this one command. It is
    // copied while the text lock is held, and zero bytes are dropped because the expected strings
    // are plain text.
    static std::string Run(const char* arguments) {
        qv_Console_FreeText();
        qv_Console_ExecuteCommand("salad", arguments);
        qvLockGuard hold(qv_Console_TextLock());
        // A std::string must not be built from a null pointer, so an empty literal takes its place
        // when the console holds no text block.
        std::string text(qv_Console_Text().data ? qv_Console_Text().data : "", qv_Console_Text().length);
        std::string plain;
        for (const char c : text)
            if (c != '\0') plain.push_back(c);
        return plain;
    }
};

TEST_F(SaladCommand, ListsShowsAndSets) {
    // The range form takes a length and does not rely on a terminator; 28 is the exact length of
    // the text.
    qvSalad* tuning = qv_Salad_ParseRange("grip = 0.8, gears = { 1, 2 }", 28, "tuning");
    ASSERT_NE(tuning, nullptr);
    float grip = 0;
    qv_Salad_BindFloat(tuning, "grip", &grip);
    // Without arguments the command lists the names of the root salads, followed by an empty line.
    EXPECT_EQ(Run(""), "tuning\n\n");
    EXPECT_EQ(Run("tuning"), "gears = { 1, 2 }\ngrip = 0.8\n");
    EXPECT_EQ(Run("tuning.gears"), "{ 1, 2 }\n");
    // An assignment prints the new value and, as the next check shows, reaches the bound variable
    // too.
    EXPECT_EQ(Run("tuning.grip = 0.95"), "0.95\n");
    EXPECT_FLOAT_EQ(grip, 0.95f);
    // Neither "brakes" nor "front" existed, so assigning to a path creates the levels on the way.
    // Merely asking for an unknown path prints an empty line.
    EXPECT_EQ(Run("tuning.brakes.front = { 3, 4 }"), "{ 3, 4 }\n");
    EXPECT_TRUE(qv_Salad_Exists(tuning, "brakes.front"));
    EXPECT_EQ(Run("tuning.nothing"), "\n");
    EXPECT_EQ(Run("unknown"), "\n");
}

}  // namespace qv_salad_test

namespace {

// Callers get a plain string and own no engine memory. The size is passed along, so zeros inside
// the bytes are encoded as well.
std::string Base64(const std::string& bytes) {
    char* text = qv_Base64Encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::string out = text ? text : "<null>";
    qv_Mem_Free(text);
    return out;
}

// The decoded bytes, or "<null>" when refused.
std::string Unbase64(const char* text) {
    // The 99 would survive if a refusal forgot to set the length, and the check below would fail.
    uint32_t length = 99;
    uint8_t* bytes = qv_Base64Decode(text, &length);
    if (!bytes) {
        EXPECT_EQ(length, 0u);
        return "<null>";
    }
    std::string out(reinterpret_cast<char*>(bytes), length);
    qv_Mem_Free(bytes);
    return out;
}

TEST(TextCodec, Base64FollowsRfc4648) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xFF\xFE", 3), "AP/+"},
    };
    // The lengths 0 to 6 pass through each padding case twice: one byte over a multiple of three
    // gives "==", two bytes over give "=", none over gives no padding.
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Base64(bytes), text);
        EXPECT_EQ(Unbase64(text.c_str()), bytes);
    }
}

TEST(TextCodec, Base64RefusesMalformedText) {
    const uint64_t before = qv_Mem_BlocksInUse();
    // The cases are, in order: too little padding, a stray fifth character, a sign outside the
    // alphabet, padding inside a group, text after padding, padding alone and a blank. None may be
    // skipped over or repaired.
    for (const char* bad : {"Zg=", "Zm9vY", "Zm9v!mFy", "Z=g=", "Zg==Zg==", "====", "Zm 9"})
        EXPECT_EQ(Unbase64(bad), "<null>") << bad;
    EXPECT_EQ(Unbase64(nullptr), "<null>");
    EXPECT_EQ(qv_Mem_BlocksInUse(), before);
}

TEST(TextCodec, Base32UsesTheEngineAlphabet) {
    EXPECT_EQ(qv_Base32EncodeString(std::string(1, '\xFF')), "Z7");
    EXPECT_EQ(qv_Base32EncodeString(std::string(1, '\0')), "00");
    EXPECT_EQ(qv_Base32EncodeString(""), "");
    EXPECT_EQ(qv_Base32EncodeString("hello").size(), 8u);  // ceil(40 / 5)
    std::string appended = "key_";
    // Encoding appends to the string it is given. The low five bits of 01 come first as "1", the
    // three left over give "0".
    qv_Base32Encode("\x01", 1, appended);
    EXPECT_EQ(appended, "key_10");

    std::string bytes;
    ASSERT_TRUE(qv_Base32DecodeString("Z7", bytes));
    EXPECT_EQ(bytes, std::string(1, '\xFF'));         // the two spare bits are dropped
    ASSERT_TRUE(qv_Base32DecodeString("z7", bytes));  // lower case accepted
    EXPECT_EQ(bytes, std::string(1, '\xFF'));

    // All byte values in order, so zeros and values above 127 are covered. The 2048 bits need 410
    // digits, which carry 2050 bits; the decoder has to drop the spare two and return 256 bytes.
    const std::string all = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
        return s;
    }();
    const std::string encoded = qv_Base32EncodeString(all);
    EXPECT_EQ(encoded.find_first_of("AIOUaiou"), std::string::npos);
    ASSERT_TRUE(qv_Base32DecodeString(encoded.c_str(), bytes));
    EXPECT_EQ(bytes, all);

    uint32_t length = 0;
    uint8_t* raw = qv_Base32Decode(encoded.c_str(), &length);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), length), all);
    qv_Mem_Free(raw);
}

TEST(TextCodec, Base32WideTextAndRefusals) {
    // The last character lies above U+FFFF and takes two UTF-16 units, so both halves must come
    // back in order.
    const std::u16string wide = u"caf\u00E9 \U0001F600";
    const std::string encoded = qv_Base32EncodeWString(wide);
    std::u16string back = u"unchanged";
    ASSERT_TRUE(qv_Base32DecodeWString(encoded.c_str(), back));
    EXPECT_EQ(back, wide);
    // Little-endian pairs: "A" is the bytes 41 00.
    EXPECT_EQ(qv_Base32EncodeWString(u"A"), qv_Base32EncodeString(std::string("A\0", 2)));

    // Taken before the refusals, so a decoder that allocates first and then meets a bad digit must
    // also free its block.
    const uint64_t before = qv_Mem_BlocksInUse();
    uint32_t length = 7;
    EXPECT_EQ(qv_Base32Decode("Z7A", &length), nullptr);  // "A" is a vowel: not in the alphabet
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(qv_Base32Decode(nullptr, &length), nullptr);
    EXPECT_EQ(qv_Mem_BlocksInUse(), before);
    std::string s = "unchanged";
    EXPECT_FALSE(qv_Base32DecodeString("U0", s));
    EXPECT_EQ(s, "unchanged");
    back = u"unchanged";
    EXPECT_FALSE(qv_Base32DecodeWString("0-", back));
    EXPECT_EQ(back, u"unchanged");
}

TEST(TextCodec, TextCrc) {
    EXPECT_EQ(qv_Text_GetCrc(""), 0u);
    EXPECT_EQ(qv_Text_GetCrc(nullptr), 0u);
    EXPECT_EQ(qv_Text_GetCrc("123456789"), 0xCBF43926u);  // the standard check value
    // The text CRC equals the plain CRC with start value 0 over the characters, without the
    // terminator.
    EXPECT_EQ(qv_Text_GetCrc("Name"), qv_CRC32(0, "Name", 4));
}

TEST(TextCodec, CurrencySymbols) {
    struct Case {
        std::u16string price, spaced, plain;
    };
    const Case cases[] = {
        {u"9,99 EUR", u"9,99  \u20AC", u"9,99 \u20AC"},
        {u"GBP 5 / USD 7", u"GBP 5 /  $ 7", u"GBP 5 / $ 7"},  // USD is looked for first
        {u"100 JPY", u"100  \u00A5", u"100 \u00A5"},
        {u"5 RUS", u"5  RUB", u"5 RUB"},
        {u"12.00", u"12.00", u"12.00"},
    };
    // The spaced form puts one more blank before the symbol than the plain form. A price without a
    // known code must come back unchanged from both.
    for (const auto& c : cases) {
        std::u16string a = c.price, b = c.price;
        qv_Text_CurrencySymbolSpaced(a);
        qv_Text_CurrencySymbol(b);
        EXPECT_EQ(a, c.spaced);
        EXPECT_EQ(b, c.plain);
    }
}

TEST(TextCodec, FloatToStringIsFixed) {
    EXPECT_EQ(qv_Text_FloatToString(1.5), "1.500000");
    EXPECT_EQ(qv_Text_FloatToString(-0.25), "-0.250000");
    // Large values are written out in full and do not switch to an exponent.
    EXPECT_EQ(qv_Text_FloatToString(1e10), "10000000000.000000");
}

}  // namespace

namespace {

TEST(TextWord, ReadsTheNextWord) {
    const std::string text = "  \tword next";
    size_t cursor = 0;
    std::string word;
    ASSERT_TRUE(qv_Text_NextWord(text, cursor, word));
    EXPECT_EQ(word, "word");
    // The next call starts from this position, so the cursor has to be kept between calls and set
    // back to 0 for a new text.
    EXPECT_EQ(cursor, 7u);  // on the blank after the word
    ASSERT_TRUE(qv_Text_NextWord(text, cursor, word));
    EXPECT_EQ(word, "next");
    EXPECT_FALSE(qv_Text_NextWord(text, cursor, word));
    cursor = 0;
    EXPECT_FALSE(qv_Text_NextWord("   ", cursor, word));
    cursor = 0;
    EXPECT_FALSE(qv_Text_NextWord("\r\nx", cursor, word));
}

TEST(TextKeyValue, FindsKeysAtLineStarts) {
    const std::string text = "alpha 1\r\n\r\nbeta  2 3\r\nkey\tvalue\n\rgamma 4.5 \t\nlast";
    struct Case {
        const char* key;
        bool found;
        const char* value;
    };
    const Case cases[] = {
        {"beta", true, "2 3"},     {"alpha", true, "1"}, {"2", false, ""},  // not the first token of its line
        {"key", true, "\tvalue"},                                           // only blanks are skipped after the key
        {"gamma", true, "4.5 \t"},                                          // trailing blanks and tabs stay
        {"last", true, ""},        {"alph", false, ""},  {"", false, ""},
    };
    for (const auto& c : cases) {
        // The output is compared when the key is found; its content after a failed search is left
        // open here.
        std::string value = "unset";
        EXPECT_EQ(qv_Text_GetValue(&value, c.key, text), c.found) << c.key;
        if (c.found) {
            // An empty value is still a find, as the key "last" shows: callers must look at the
            // result, not at whether the string is empty.
            EXPECT_EQ(value, c.value) << c.key;
        }
        EXPECT_EQ(qv_Text_HasKey(text, c.key), c.found);
    }
    EXPECT_TRUE(qv_Text_GetValue(nullptr, "beta", text));
}

TEST(TextKeyValue, ParsesNumbers) {
    const std::string text = "alpha 1\r\n\r\nbeta  2 3\r\nneg -7\r\nf 2.5\r\nword abc\r\nv1 1,2\r\nv2 1 2,3\r\n";
    int i = 0;
    EXPECT_TRUE(qv_Text_GetInt(text, "alpha", &i));
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(qv_Text_GetInt(text, "neg", &i));
    EXPECT_EQ(i, -7);
    unsigned u = 0;
    EXPECT_TRUE(qv_Text_GetUnsigned(text, "beta", &u));
    EXPECT_EQ(u, 2u);
    float f = 9.0f;
    EXPECT_TRUE(qv_Text_GetFloat(text, "f", &f));
    EXPECT_FLOAT_EQ(f, 2.5f);
    f = 9.0f;
    EXPECT_TRUE(qv_Text_GetFloat(text, "word", &f));  // found but not a number: 0
    EXPECT_EQ(f, 0.0f);
    f = 9.0f;
    EXPECT_FALSE(qv_Text_GetFloat(text, "missing", &f));
    EXPECT_EQ(f, 0.0f);

    float v[3] = {-1, -1, -1};
    // The output array is not checked after this failure, so callers should not count on its old
    // content.
    EXPECT_FALSE(qv_Text_GetVector3(text, "v1", v));
    EXPECT_TRUE(qv_Text_GetVector3(text, "v2", v));
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], 3.0f);
}

TEST(TextKeyValue, ValueListKeepsEmptyPieces) {
    const std::string text = "l1 a,,b\nl2 a , b\nl3\nl4 x, \n";
    std::vector<std::string> list = {"old"};
    EXPECT_TRUE(qv_Text_GetValueList(text, "l1", list));
    EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(qv_Text_GetValueList(text, "l2", list));
    EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));
    // A key with nothing behind it counts as one empty piece; the absent "l5" below clears the
    // list instead.
    EXPECT_TRUE(qv_Text_GetValueList(text, "l3", list));
    EXPECT_EQ(list, (std::vector<std::string>{""}));
    EXPECT_TRUE(qv_Text_GetValueList(text, "l4", list));
    EXPECT_EQ(list, (std::vector<std::string>{"x", ""}));
    EXPECT_FALSE(qv_Text_GetValueList(text, "l5", list));
    EXPECT_TRUE(list.empty());
}

}  // namespace

namespace {

TEST(TextNumber, ThousandsSeparators) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {-999, "-999"},
        {-1000, "-1,000"},
        {-1234567, "-1,234,567"},
        {1000000, "1,000,000"},
        {INT64_MIN, "-9,223,372,036,854,775,808"},
        {INT64_MAX, "9,223,372,036,854,775,807"},
    };
    // The longest result, INT64_MIN, has 19 digits, 6 commas and a sign, 26 characters, so 40
    // bytes leave room to spare.
    char buf[40];
    for (const auto& [value, text] : cases) EXPECT_STREQ(qv_Int64ToTextSep(buf, sizeof buf, value), text);
    EXPECT_STREQ(qv_Int64ToTextSep(buf, 4, 123456), "123");  // cut to the buffer

    std::u16string w;
    qv_IntToWStringSep(w, -1234);
    EXPECT_EQ(w, u"-1,234");

    const std::pair<int32_t, const char*> iCases[] = {
        {-123, "-123"},  {-123456, "-123,456"}, {123, "123"},
        {1234, "1,234"}, {-1234, "-1,234"},     {INT_MIN, "-2,147,483,648"},
    };
    for (const auto& [value, text] : iCases) EXPECT_STREQ(qv_IntToTextSepI(buf, sizeof buf, value), text);
}

TEST(TextNumber, Ordinals) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"},       {1, "1st"},     {2, "2nd"},     {3, "3rd"},     {4, "4th"},       {11, "11th"},
        {12, "12th"},   {13, "13th"},   {21, "21st"},   {22, "22nd"},   {23, "23rd"},     {101, "101st"},
        {110, "110th"}, {111, "111th"}, {112, "112th"}, {113, "113th"}, {1011, "1011th"}, {121, "121st"},
    };
    char buf[16];
    // Both ends of the 11 to 13 exception are covered, with and without hundreds in front, since a
    // rule on the last digit alone would give "11st" or "112nd".
    for (const auto& [value, text] : cases) EXPECT_STREQ(qv_OrdinalText(buf, sizeof buf, value, false, false), text);
    EXPECT_STREQ(qv_OrdinalText(buf, sizeof buf, 2, true, false), "2ND");
    EXPECT_STREQ(qv_OrdinalText(buf, sizeof buf, 3, false, true), "rd");
    EXPECT_STREQ(qv_OrdinalText(buf, sizeof buf, 0, false, true), "");
}

TEST(TextTime, TimeForms) {
    struct Case {
        char form;  // 'l' lap, 's' short, 'h' hour
        float seconds;
        bool dashes, twoDigit;
        const char* expected;
    };
    // A negative time keeps its sign on the seconds: -1.5 has 0 whole minutes, so it reads
    // "0:-1.50". Dashes replace the digits when the time is 0 and the flag is set; with the flag
    // off, 0 is written as zeros.
    const Case cases[] = {
        {'l', 0.0f, true, true, "--:--.--"},       {'l', 0.0f, true, false, "-:--.--"},
        {'l', 0.0f, false, true, "00:00.00"},      {'l', 0.0f, false, false, "0:00.00"},
        {'l', 83.25f, false, false, "1:23.25"},    {'l', 83.57f, false, false, "1:23.56"},
        {'l', 3725.25f, false, false, "62:05.25"}, {'l', 60.0f, false, false, "1:00.00"},
        {'l', -1.5f, false, false, "0:-1.50"},     {'s', 0.0f, true, true, "--:--"},
        {'s', 0.0f, true, false, "-:--"},          {'s', 83.9f, false, true, "01:23"},
        {'s', -1.5f, false, false, "0:-1"},        {'h', 3725.0f, false, true, "01:02.05"},
        {'h', 0.0f, true, true, "--:--.--"},       {'h', 59.0f, false, false, "0:00.59"},
    };
    for (const auto& c : cases) {
        char buf[32];
        std::u16string w;
        switch (c.form) {
            case 'l':
                qv_LapTimeToText(buf, sizeof buf, c.seconds, c.dashes, c.twoDigit, false);
                // The argument order differs from the char form: here the dashes flag comes before
                // the seconds. The compiler accepts either order, so check it when adding a call.
                qv_LapTimeToWString(w, c.dashes, c.seconds, c.twoDigit, false);
                break;
            case 's':
                qv_ShortTimeToText(buf, sizeof buf, c.seconds, c.dashes, c.twoDigit, false);
                qv_ShortTimeToWString(w, c.dashes, c.seconds, c.twoDigit, false);
                break;
            default:
                qv_HourTimeToText(buf, sizeof buf, c.seconds, c.dashes, c.twoDigit, false);
                qv_HourTimeToWString(w, c.dashes, c.seconds, c.twoDigit, false);
                break;
        }
        EXPECT_STREQ(buf, c.expected) << c.form << " " << c.seconds;
        // The expected texts are plain ASCII, so widening them char by char gives valid UTF-16.
        EXPECT_EQ(w, std::u16string(c.expected, c.expected + std::char_traits<char>::length(c.expected)));
    }
    char small[4];
    EXPECT_STREQ(qv_LapTimeToText(small, sizeof small, 83.25f, false, false, false), "1:2");
}

TEST(TextTime, BlinkHidesColonsInTheFirstHalfSecond) {
    char a[] = "1:23.25";
    // Works in place and takes the time as an argument, so no clock has to be set up.
    qv_BlinkColonsAt(a, 10.25f);
    EXPECT_STREQ(a, "1 23.25");
    char b[] = "1:23.25";
    qv_BlinkColonsAt(b, 10.75f);
    EXPECT_STREQ(b, "1:23.25");
}

// The game clock is process-wide: drive it from a clock source in a child process.
uint32_t g_fakeMs = 1000;
uint32_t FakeMilliseconds() { return g_fakeMs; }
bool NoCounter(int64_t*) { return false; }
void NoSleep(uint32_t) {}

TEST(TextTime, BlinkFollowsTheGameClock) {
    // The clock source is installed before the timer starts, and the reset fixes the zero point at
    // a fake time of 1000. The offsets 10250, 10750 and 20100 therefore read as 10.25, 10.75 and
    // 20.1 seconds.
    QV_RUN_IN_CHILD({
        static const qvClockSource source = {FakeMilliseconds, NoCounter, NoCounter, NoSleep};
        qv_Timer_SetClockSource(&source);
        qv_Timer_Init();
        qv_Time_SetClocksRunning(true);
        qv_Time_ResetClocks();
        char buf[32];
        g_fakeMs = 1000 + 10250;
        EXPECT_STREQ(qv_LapTimeToText(buf, sizeof buf, 83.25f, false, true, true), "01 23.25");
        g_fakeMs = 1000 + 10750;
        EXPECT_STREQ(qv_LapTimeToText(buf, sizeof buf, 83.25f, false, true, true), "01:23.25");
        std::u16string w;
        g_fakeMs = 1000 + 20100;
        qv_ShortTimeToWString(w, false, 83.25f, false, true);
        EXPECT_EQ(w, u"1 23");
    });
}

}  // namespace

namespace {

struct DecodeCase {
    const char* name;
    // Built from literals without a length, so a case cannot hold a zero byte; this lets the same
    // bytes feed both the terminated and the counted form.
    std::string bytes;
    std::u16string expected;
};

TEST(TextUtf8, DecodesTextToUtf16) {
    // For a well-formed case, E2 82 AC carries the bits 2, 02 and 2C, and 2 * 4096 + 2 * 64 + 44
    // is 0x20AC. In the broken cases one U+FFFD stands for a sequence that was cut, however many
    // of its bytes were present.
    const std::vector<DecodeCase> cases = {
        {"ascii", "abc", u"abc"},
        {"two-byte", "\xC3\xA9", u"\u00E9"},
        {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
        // Four-byte sequences become a surrogate pair, not a truncated unit.
        {"four-byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"lone continuation", "\x80x", u"\uFFFDx"},
        // The byte that should have continued the sequence starts the next character.
        {"missing continuation",
         "\xC3"
         "A",
         u"\uFFFDA"},
        {"three-byte cut short",
         "\xE2\x82"
         "b",
         u"\uFFFDb"},
        {"truncated at end", "a\xE2\x82", u"a\uFFFD"},
        {"invalid lead",
         "\xFF"
         "z",
         u"\uFFFDz"},
        // F7 cannot start a sequence; each byte after it is a stray continuation.
        {"beyond U+10FFFF", "\xF7\xBF\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv_UTF8ToWString(c.bytes.c_str()), c.expected);
        std::u16string counted;
        // The counted form gets the size without the terminator and must agree with the terminated
        // form above.
        qv_UTF8BytesToWString(counted, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(counted, c.expected);
    }
}

// Byte sequences that decode to a value by the bit pattern but are not UTF-8: every byte of them is
// one U+FFFD, and the byte after them is read as itself. The well-formed sequences at each edge of a
// shut-out range decode.
TEST(TextUtf8, OverlongSurrogateAndOutOfRangeFormsAreMalformed) {
    // By bit pattern alone, C0 AF and E0 80 AF would both give "/", F0 8F BF BF would give U+FFFF,
    // which fits in three bytes, ED A0 80 would give the surrogate D800, and F4 90 80 80 would
    // give 0x110000, one past the largest code point.
    const std::vector<DecodeCase> cases = {
        {"over-long slash",
         "a\xC0\xAF"
         "b",
         u"a\uFFFD\uFFFDb"},
        {"over-long zero",
         "\xC0\x80"
         "b",
         u"\uFFFD\uFFFDb"},
        {"over-long C1", "\xC1\xBF", u"\uFFFD\uFFFD"},
        {"three-byte over-long",
         "\xE0\x80\xAF"
         "b",
         u"\uFFFD\uFFFD\uFFFDb"},
        {"four-byte over-long", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"encoded high surrogate",
         "\xED\xA0\x80"
         "b",
         u"\uFFFD\uFFFD\uFFFDb"},
        {"encoded pair", "\xED\xA0\xBD\xED\xB8\x80", std::u16string(6, 0xFFFD)},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"F5 lead",
         "\xF5\x80"
         "b",
         u"\uFFFD\uFFFDb"},
        {"smallest two-byte", "\xC2\x80", u"\u0080"},
        {"smallest three-byte", "\xE0\xA0\x80", u"\u0800"},
        {"last before surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"first after surrogates", "\xEE\x80\x80", u"\uE000"},
        {"smallest four-byte", "\xF0\x90\x80\x80", u"\U00010000"},
        {"largest scalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv_UTF8ToWString(c.bytes.c_str()), c.expected);
        std::u16string counted;
        qv_UTF8BytesToWString(counted, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(counted, c.expected);
    }
    // The byte that breaks a sequence is not consumed with it.
    const char* text = "\xE0\x9F\xBF";
    const char* p = text;
    // After E0 the next byte has to be A0 or above, so 9F already breaks the sequence. The cursor
    // moves by one byte, and 9F and BF are then judged by themselves.
    EXPECT_EQ(qv_UTF8_DecodeCharN(&p, text + 3), QV_UTF8_REPLACEMENT);
    EXPECT_EQ(p, text + 1);
}

TEST(TextUtf8, DecodeCharAdvancesOverItsBytesOnly) {
    // The literal is split because "A" is a hex digit and would otherwise be read as part of the
    // escape before it.
    const char* text =
        "\xE2\x82\xAC\xC3"
        "A";
    const char* p = text;
    EXPECT_EQ(qv_UTF8_DecodeChar(&p), U'\u20AC');
    EXPECT_EQ(p, text + 3);
    EXPECT_EQ(qv_UTF8_DecodeChar(&p), QV_UTF8_REPLACEMENT);
    EXPECT_EQ(p, text + 4);  // the "A" is not consumed
    EXPECT_EQ(qv_UTF8_DecodeChar(&p), U'A');
}

TEST(TextUtf8, CountedFormStopsAtCountAndKeepsZeros) {
    const char bytes[] = {'a', 0, 'b', '\xC3', '\xA9'};
    std::u16string out = u"old";
    // The count, not the zero at index 1, ends the text. The array has no terminator, so the
    // decoder must not look past the four bytes it was given. The old content of the output is
    // replaced.
    qv_UTF8BytesToWString(out, bytes, 4);  // cuts the two-byte sequence
    EXPECT_EQ(out, (std::u16string{u'a', 0, u'b', 0xFFFD}));
    qv_UTF8ToWString(out, nullptr);
    EXPECT_TRUE(out.empty());
}

TEST(TextUtf8, EncodesCodePointsAndPairs) {
    struct Case {
        std::u16string wide;
        std::string bytes;
    };
    // In the last case the low half stands before the high half. That is not a pair, so it gives
    // two replacement characters and not one four-byte sequence.
    const std::vector<Case> cases = {
        {u"A", "A"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u20AC", "\xE2\x82\xAC"},
        // A valid pair is one four-byte sequence (never CESU-8).
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        // Lone surrogates have no UTF-8 form: each becomes U+FFFD.
        {std::u16string{0xD83D, u'x'}, "\xEF\xBF\xBDx"},
        {std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv_WStringToUTF8(c.wide), c.bytes);
        EXPECT_EQ(qv_WideToUTF8(c.wide.c_str()), c.bytes);
    }
    EXPECT_EQ(qv_WideToUTF8(nullptr), "");
}

TEST(TextUtf8, EncodeCharReturnsByteCount) {
    char buf[8];
    // 0x7FF, 0xFFFF and 0x10FFFF are the largest values for two, three and four bytes.
    for (const auto& [cp, n] :
         std::vector<std::pair<char32_t, int>>{{0x41, 1}, {0x7FF, 2}, {0xFFFF, 3}, {0x10FFFF, 4}}) {
        char* p = buf;
        EXPECT_EQ(qv_UTF8_EncodeChar(&p, cp), n);
        // The pointer has to move by exactly the count returned, since callers write the next
        // character there.
        EXPECT_EQ(p, buf + n);
        const char* q = buf;
        EXPECT_EQ(qv_UTF8_DecodeCharN(&q, buf + n), cp);
    }
    // Values that are not scalar values are written as U+FFFD, never as a form a decoder must refuse
    // (0x200000 kept to its low 21 bits would have been the over-long F0 80 80 80).
    for (const char32_t cp :
         {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0x200000}, char32_t{0xFFFFFFFF}}) {
        SCOPED_TRACE(static_cast<unsigned>(cp));
        char* p = buf;
        ASSERT_EQ(qv_UTF8_EncodeChar(&p, cp), 3);
        EXPECT_EQ(std::string(buf, 3), "\xEF\xBF\xBD");
    }
}

TEST(TextUtf8, RoundTripKeepsEveryScalarValue) {
    std::u16string all;
    // Starts at 1 because the text is passed back as a terminated string, where a zero would end
    // it. Below 0x3000 each value is tried, which covers all one-byte and two-byte forms; above
    // that, steps of 97 keep the run short.
    for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x3000 ? 1 : 97)) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (cp > 0xFFFF) {
            // Splits a value above U+FFFF into its halves. For 0x1F600 the offset is 0xF600; its
            // upper ten bits 0x3D give D83D, its lower ten bits 0x200 give DE00.
            all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            all.push_back(static_cast<char16_t>(cp));
        }
    }
    EXPECT_EQ(qv_UTF8ToWString(qv_WStringToUTF8(all).c_str()), all);
}

// The whole-text conversions take runs of ASCII several bytes at a time; whatever mix of runs and other
// bytes they meet, they give what decoding and encoding one character at a time gives.
TEST(TextUtf8, WholeTextConversionsAgreeWithTheStepCodec) {
    // The seed is fixed, so a failing round comes back on the next run with the same text.
    std::mt19937 rng(99);
    const char* const pieces[] = {
        "a",    "abcdefgh", "0123456789abcdef", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
        "\x80", "\xC0\xAF", "\xED\xA0\x80",     "\xE2\x82", "\xFF"};
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        const int count = static_cast<int>(rng() % 12);
        // The 11 is the number of pieces and has to change with the table. ASCII pieces of 1, 8
        // and 16 bytes shift where the runs begin, and the broken pieces can join with what
        // follows them.
        for (int i = 0; i < count; ++i) bytes += pieces[rng() % 11];
        std::u16string expected;
        // Builds the expected text one character at a time. The loop ends because each step moves
        // the cursor by at least one byte.
        for (const char* p = bytes.data(); p < bytes.data() + bytes.size();) {
            const char32_t cp = qv_UTF8_DecodeCharN(&p, bytes.data() + bytes.size());
            if (cp > 0xFFFF) {
                expected.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                expected.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                expected.push_back(static_cast<char16_t>(cp));
            }
        }
        std::u16string wide;
        qv_UTF8BytesToWString(wide, bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_EQ(wide, expected) << bytes;

        // Back: each unit or pair through the step encoder, lone surrogates included.
        wide.insert(wide.begin() + static_cast<std::ptrdiff_t>(rng() % (wide.size() + 1)),
                    static_cast<char16_t>(0xDC00 + rng() % 0x400));
        // In a third of the rounds a high half goes in as well. Either insertion may split an
        // existing pair or form a new one, so the loop below decides from the finished text what
        // counts as a pair.
        if (round % 3 == 0)
            wide.insert(wide.begin() + static_cast<std::ptrdiff_t>(rng() % (wide.size() + 1)),
                        static_cast<char16_t>(0xD800 + rng() % 0x400));
        std::string encoded;
        for (size_t i = 0; i < wide.size(); ++i) {
            char32_t cp = wide[i];
            // The bound is tested before the next unit is read. For a pair, the index also moves
            // over the low half, so it is not encoded a second time by itself.
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
                cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[++i] - 0xDC00);
            char buf[4];
            char* q = buf;
            encoded.append(buf, static_cast<size_t>(qv_UTF8_EncodeChar(&q, cp)));
        }
        ASSERT_EQ(qv_WStringToUTF8(wide), encoded);
        // Into a string that held other text, longer or shorter; and appended after it.
        std::string reused(rng() % 64, 'x');
        // This form replaces what the string held, up to 63 characters here, while the append form
        // below keeps its prefix.
        qv_WStringToUTF8(reused, wide);
        ASSERT_EQ(reused, encoded);
        std::string appended = "prefix";
        qv_UTF8_AppendWide(appended, wide.data(), wide.size());
        ASSERT_EQ(appended, "prefix" + encoded);
    }
}

}  // namespace

namespace {

// ---- The plain step codec ------------------------------------------------------------------------------

struct PlainDecodeCase {
    const char* name;
    std::string bytes;
    char32_t expected;
    // How far the cursor must move, which matters as much as the value: a caller loops on it.
    std::ptrdiff_t advance;
};

TEST(TextUtf8Plain, DecodeTakesShapesAsTheyStandAndAdvancesPastWhatItRead) {
    // Unlike the checked decoder, this one reports a broken sequence as 0 and also consumes the
    // byte that broke it: C3 41 advances by 2, and the "A" is lost. The terminator is the
    // exception: E2 82 at the end advances by 2 and stops on it, so a loop over the text does not
    // run past its end.
    const std::vector<PlainDecodeCase> cases = {
        {"ascii", "A", U'A', 1},
        {"euro", "\xE2\x82\xAC", 0x20AC, 3},
        {"lone continuation", "\x80x", 0, 1},
        {"lead then ascii", "\xC3\x41", 0, 2},
        {"over-long slash", "\xC0\xAF", 0x2F, 2},
        {"encoded surrogate", "\xED\xA0\x80", 0xD800, 3},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
        {"cut by the terminator", std::string("\xE2\x82", 2), 0, 2},
        {"lead at the terminator", std::string("\xC3", 1), 0, 1},
    };
    for (const PlainDecodeCase& c : cases) {
        const std::string text = c.bytes;  // terminated by the string
        const char* cursor = text.c_str();
        EXPECT_EQ(qv_UTF8_Decode(&cursor), c.expected) << c.name;
        EXPECT_EQ(cursor - text.c_str(), c.advance) << c.name;
    }
}

TEST(TextUtf8Plain, EncodeWritesEveryValueInItsLength) {
    struct Case {
        char32_t cp;
        std::string bytes;
    };
    // Takes the bits as they are: 0x7FF splits into 1F and 3F and becomes DF BF, and the surrogate
    // D800 gets an ordinary three-byte form that the checked decoder would refuse.
    const std::vector<Case> cases = {
        {0x41, "A"},
        {0x7FF, "\xDF\xBF"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},  // no check of the value
        {0x1F600, "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        char buffer[4];
        char* cursor = buffer;
        const int n = qv_UTF8_Encode(&cursor, c.cp);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), c.bytes);
        EXPECT_EQ(cursor, buffer + n);
    }
    // The checked encoder shares the writing and adds its check.
    char buffer[4];
    char* cursor = buffer;
    // The same D800 that was written as ED A0 80 above becomes U+FFFD here, so the choice of
    // encoder decides whether the output is valid UTF-8.
    qv_UTF8_EncodeChar(&cursor, 0xD800);
    EXPECT_EQ(std::string(buffer, 3), "\xEF\xBF\xBD");
}

TEST(TextUtf8Plain, StepsForwardAndBack) {
    // The characters take 1, 2 and 3 bytes, so they start at offsets 0, 1 and 3, and the
    // terminator is at 6.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC";
    const char* const start = text.c_str();
    const char* p = qv_UTF8_StepForward(start);
    EXPECT_EQ(p, start + 1);
    p = qv_UTF8_StepForward(p);
    EXPECT_EQ(p, start + 3);
    p = qv_UTF8_StepForward(p);
    EXPECT_EQ(p, start + 6);
    EXPECT_EQ(qv_UTF8_StepForward(p), p);  // at the terminator
    EXPECT_EQ(qv_UTF8_StepBack(p), start + 3);
    const char* cursor = start + 6;
    // Moves the cursor back to the start of the character before it and returns that character, so
    // repeated calls walk the text from its end.
    EXPECT_EQ(qv_UTF8_Prev(&cursor), char32_t(0x20AC));
    EXPECT_EQ(cursor, start + 3);
    EXPECT_EQ(qv_UTF8_Prev(&cursor), char32_t(0xE9));
    EXPECT_EQ(cursor, start + 1);
}

TEST(TextUtf8Plain, SurrogateHalvesAndTheirPair) {
    // The low half is the first argument. The high half gives 0x3D * 0x400 = 0xF400 and the low
    // half 0x200; with 0x10000 added the result is 0x1F600.
    EXPECT_EQ(qv_UTF16_Combine(0xDE00, 0xD83D), char32_t(0x1F600));
    EXPECT_EQ(qv_UTF16_HighSurrogate(0x1F600), char16_t(0xD83D));
    EXPECT_EQ(qv_UTF16_LowSurrogate(0x1F600), char16_t(0xDE00));
    for (char32_t cp : {char32_t(0x10000), char32_t(0x10FFFF), char32_t(0x2A6D6)})
        EXPECT_EQ(qv_UTF16_Combine(qv_UTF16_LowSurrogate(cp), qv_UTF16_HighSurrogate(cp)), cp);
}

TEST(TextUtf8Plain, WideIntoABufferStopsWhileACharacterStillFits) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    // Another unit is started while at least 5 of the given bytes are left. After the euro sign 2
    // of 5 are left, so "a" is not written although it would fit. The result counts units written,
    // not bytes.
    EXPECT_EQ(qv_WStringToUTF8Buffer(buffer, 5, u"\u20ACab"), 1);  // one character of up to 3 bytes
    EXPECT_STREQ(buffer, "\xE2\x82\xAC");
    EXPECT_EQ(qv_WStringToUTF8Buffer(buffer, 5, u"ab"), 1);
    EXPECT_STREQ(buffer, "a");
    std::memset(buffer, 'x', sizeof buffer);
    // With 4 bytes not even the first unit is started, and just the terminator is written, as the
    // untouched byte after it shows.
    EXPECT_EQ(qv_WStringToUTF8Buffer(buffer, 4, u"ab"), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(buffer[1], 'x');
    // Each unit by itself: a pair becomes two three-byte sequences.
    EXPECT_EQ(qv_WStringToUTF8Buffer(buffer, 16, u"\xD83D\xDE00"), 2);
    EXPECT_STREQ(buffer, "\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(qv_WStringToUTF8Buffer(buffer, 16, u"hello world"), 11);
    EXPECT_STREQ(buffer, "hello world");
    // Units are started with 10 down to 5 bytes left, which makes six: "hello" and the blank.
    EXPECT_EQ(qv_WStringToUTF8Buffer(buffer, 10, u"hello world"), 6);
    EXPECT_STREQ(buffer, "hello ");
}

}  // namespace
