// Salads: parsing, errors, paths, readers, bindings, writing, files and the console command.
#include "engine/system/jobs/qv_Mutex.h"
#include "engine/system/text/qv_Salad.h"

#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "tests/support/temp_folder.h"
#include "engine/system/text/qv_WStringPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qv_salad_test {

using qv_test::ReadAll;
using qv_test::TempFolder;

// Frees every salad a test made.
class Salads : public ::testing::Test {
protected:
    // This runs even when an ASSERT has ended a test early, so salads left behind do not occupy
    // stores in the next test.
    void TearDown() override { qv_Salad_ResetState(); }
    // The writer cuts text that does not fit, so expected texts must stay below 4096 characters.
    static std::string Written(qvSalad* salad) {
        char buffer[4096];
        qv_Salad_WriteToBuffer(salad, buffer, sizeof buffer);
        return buffer;
    }
    // A store counts as taken while it has a name. Tests use this to show that a failed parse
    // leaves nothing behind.
    static int StoresInUse() {
        int count = 0;
        for (int store = 0; store < kQvSaladStores; ++store) count += qv_Salad_GetStoreName(store) ? 1 : 0;
        return count;
    }
};

// The written column is a normal form, not an echo. Unnamed items come first, named ones follow in
// name order (s, t, e comes out as e, s, t), and a repeated name replaces the earlier value.
// Braces holding only plain unnamed values stay on one line; a named item or a nested salad
// spreads them over several.
TEST_F(Salads, TextsReadBackAndWriteBack) {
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
    };
    for (const auto& c : cases) {
        qvSalad* salad = qv_Salad_ParseText(c.text);
        ASSERT_NE(salad, nullptr) << c.text << ": " << qv_Salad_GetLastError();
        EXPECT_EQ(qv_Salad_GetLastError(), nullptr);
        EXPECT_EQ(Written(salad), c.written) << c.text;
        // Freeing inside the loop keeps one store in use at a time, however many rows are added.
        qv_Salad_Free(salad);
    }
}

// Lines and columns count from 1 and point at the offending token: "1 2" fails at column 3, where
// the 2 stands. A leading tab moves the next character to column 5. In the first row the newline
// that ends a comment does not serve as a separator, although a plain newline does. The two
// spellings of "Unrecognized" belong to different positions, after "=" and at the start of an
// item, and each must match exactly.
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
        // A failed parse has to give its store back, or repeated failures would use up the fixed
        // number of stores.
        EXPECT_EQ(StoresInUse(), 0) << c.text;
    }
}

TEST_F(Salads, OversizedTextsFailCleanly) {
    // The text has no newline at all; this error is also what a name too long for the scanner
    // reports.
    const std::string long_name(600, 'n');
    EXPECT_EQ(qv_Salad_ParseText((long_name + " = 1").c_str()), nullptr);
    EXPECT_STREQ(qv_Salad_GetLastError(), "Reached end of line while scanning STRING token");
    // 17 pages' worth of distinct 400-character strings do not fit the 16 pages of a store.
    std::string many;
    // Every line brings a new name, s0 to s199, because a repeated name would replace its item
    // instead of adding one. The values alone come to 200 * 400 = 80,000 characters.
    for (int i = 0; i < 200; ++i) many += "s" + std::to_string(i) + " = \"" + std::string(400, 'v') + "\"\n";
    EXPECT_EQ(qv_Salad_ParseText(many.c_str()), nullptr);
    EXPECT_STREQ(qv_Salad_GetLastError(), "Out of salads or memory (or something)");
    EXPECT_EQ(StoresInUse(), 0);
    // Nesting is capped rather than exhausting the stack.
    EXPECT_EQ(qv_Salad_ParseText(std::string(100000, '{').c_str()), nullptr);
    EXPECT_EQ(StoresInUse(), 0);

    // Sixteen stores at most.
    for (int i = 0; i < kQvSaladStores; ++i) ASSERT_NE(qv_Salad_Create(("s" + std::to_string(i)).c_str()), nullptr);
    // Every store is now held by a created salad, so even a tiny text cannot be parsed. The error
    // text is the same as for a store that ran out of pages, so the message does not tell the two
    // apart.
    EXPECT_EQ(qv_Salad_ParseText("a = 1"), nullptr);
    EXPECT_STREQ(qv_Salad_GetLastError(), "Out of salads or memory (or something)");
}

TEST_F(Salads, DottedPathsFindAndCreate) {
    qvSalad* salad = qv_Salad_ParseText("a.b.c = 5, list = { 1, 2, 3.5, x }, v = { 1, 2, 3 }");
    ASSERT_NE(salad, nullptr);
    float number = 0;
    EXPECT_TRUE(qv_Salad_GetNumber(salad, "a.b.c", &number));
    EXPECT_EQ(number, 5.0f);
    EXPECT_TRUE(qv_Salad_GetNumber(salad, "a..b.c.", &number));  // empty components are ignored
    EXPECT_FALSE(qv_Salad_Exists(salad, "a.x"));
    EXPECT_FALSE(qv_Salad_Exists(salad, "a.b.c.d"));  // through a number
    // With false as the last argument, a missing path gives null.
    EXPECT_EQ(qv_Salad_Find(salad, "a.x", false), nullptr);

    std::int32_t ints[8] = {};
    // The result is the number of integers stored, not the room offered: 1, 2 and 3.5 are taken, x
    // ends the run, and 3.5 arrives as 3.
    EXPECT_EQ(qv_Salad_ReadInts(salad, "list", ints, 8), 3);  // stops at the string
    EXPECT_EQ(ints[2], 3);
    float xyz[3] = {};
    EXPECT_TRUE(qv_Salad_ReadVector3(salad, "v", xyz));
    EXPECT_EQ(xyz[2], 3.0f);
    // "a" holds only the named item b, so there are no three numbers to read.
    EXPECT_FALSE(qv_Salad_ReadVector3(salad, "a", xyz));

    // Creating through a number turns it into a salad.
    ASSERT_TRUE(qv_Salad_SetNumber(salad, "a.b.c.d", 7));
    // The former value 5 of a.b.c is gone: c is now a salad that holds only d, as the written text
    // below confirms.
    EXPECT_TRUE(qv_Salad_GetNumber(salad, "a.b.c.d", &number));
    EXPECT_EQ(number, 7.0f);
    ASSERT_TRUE(qv_Salad_SetString(salad, "name", "Mr Blue"));
    // Writing a nested salad gives its contents without its own name or outer braces.
    EXPECT_EQ(Written(qv_Salad_GetSalad(salad, "a")), "b = {\n  c = {\n    d = 7\n  }\n}");
}

// The Next readers share one position in the salad, and each call moves it on by one item whether
// or not the type matches. Here 1 is read, "two" is used up by the failed number read, { 3 } by
// the failed string read, and 4 is read last.
TEST_F(Salads, UnnamedItemsReadInOrder) {
    qvSalad* salad = qv_Salad_ParseText("1, two, { 3 }, 4");
    ASSERT_NE(salad, nullptr);
    std::int32_t value = 0;
    const char* text = nullptr;
    EXPECT_TRUE(qv_Salad_NextNumber(salad, &value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(qv_Salad_NextNumber(salad, &value));  // "two" is passed over as a non-number
    EXPECT_FALSE(qv_Salad_NextString(salad, &text));    // the salad
    EXPECT_TRUE(qv_Salad_NextNumber(salad, &value));
    EXPECT_EQ(value, 4);
    int salads = 0;
    // The visit does not depend on the position the Next readers left at the end; it still finds {
    // 3 } and passes over the numbers and the string. The lambda captures nothing, so the count
    // travels through the void pointer.
    qv_Salad_ForEachSalad(salad, [](qvSalad*, void* count) {
        ++*static_cast<int*>(count);
        return false;
    }, &salads);
    EXPECT_EQ(salads, 1);
}

// Binding ties an item to a caller's variable through its address. The current value is copied
// into the variable, later sets go to the variable, and writing the salad reads it back. The
// variable must therefore stay alive for as long as the salad is set or written.
TEST_F(Salads, BoundVariablesTakeTheValueAndLaterWrites) {
    qvSalad* salad = qv_Salad_ParseText("speed = 12.75, gears = 5, label = fast");
    ASSERT_NE(salad, nullptr);
    float speed = 0;
    std::int32_t gears = 0;
    std::int32_t missing = 99;
    const char* label = nullptr;
    ASSERT_TRUE(qv_Salad_BindFloat(salad, "speed", &speed));
    ASSERT_TRUE(qv_Salad_BindInt(salad, "gears", &gears));
    // The path does not exist yet. Binding creates it and leaves the variable at 99, which then
    // becomes the item's value and shows up as "depth = 99" below.
    ASSERT_TRUE(qv_Salad_BindInt(salad, "new.depth", &missing));
    ASSERT_TRUE(qv_Salad_BindString(salad, "label", &label));
    EXPECT_EQ(speed, 12.75f);
    EXPECT_EQ(gears, 5);
    EXPECT_EQ(missing, 99);  // nothing to copy
    EXPECT_STREQ(label, "fast");

    qv_Salad_SetValueFromText(qv_Salad_Find(salad, "speed", false), "20");
    // An integer binding drops the fraction, so 6.9 is stored as 6.
    qv_Salad_SetValueFromText(qv_Salad_Find(salad, "gears", false), "6.9");
    qv_Salad_SetValueFromText(qv_Salad_Find(salad, "label", false), "\"very fast\"");
    // "=" is not a value, so the set is refused and gears keeps its 6.
    qv_Salad_SetValueFromText(qv_Salad_Find(salad, "gears", false), "=");  // changes nothing
    EXPECT_EQ(speed, 20.0f);
    EXPECT_EQ(gears, 6);
    EXPECT_STREQ(label, "very fast");
    // A plain assignment to the variable, with no salad call, is enough to change what gets
    // written.
    gears = 4;
    EXPECT_EQ(Written(salad), "gears = 4\nlabel = 0\nnew = {\n  depth = 99\n}\nspeed = 20");
    EXPECT_EQ(qv_Salad_Find(salad, "gears", false)->kind, kQvSaladBoundInt);
    // Binding an item that is already bound is allowed, and its kind moves from the first bound
    // form to the second.
    qv_Salad_BindInt(salad, "gears", &gears);
    EXPECT_EQ(qv_Salad_Find(salad, "gears", false)->kind, kQvSaladBoundInt2);
}

TEST_F(Salads, WritingNeverPassesTheBuffer) {
    qvSalad* salad = qv_Salad_ParseText("a = 1, b = 2");
    ASSERT_NE(salad, nullptr);
    char buffer[8];
    // The filler makes a stray write visible: with a size of 6 the writer may use bytes 0 to 5, so
    // byte 6 must still be '#'.
    std::memset(buffer, '#', sizeof buffer);
    // Five characters and the terminator fill the six bytes. The returned count leaves the
    // terminator out.
    EXPECT_EQ(qv_Salad_WriteToBuffer(salad, buffer, 6), 5u);
    EXPECT_STREQ(buffer, "a = 1");
    EXPECT_EQ(buffer[6], '#');
}

TEST_F(Salads, FilesAndRoots) {
    TempFolder folder;
    const std::string path = (folder.path / "car.txt").string();
    qvSalad* made = qv_Salad_Create("car");
    qv_Salad_SetNumber(made, "mass", 1200);
    qv_Salad_SetString(made, "wheels.front", "soft");
    // The return value is 0 here and also for the file that cannot be opened at the end of this
    // test, so a caller learns the outcome from the last error, which is null after success.
    EXPECT_EQ(qv_Salad_SaveFile(made, path.c_str()), 0);
    EXPECT_EQ(qv_Salad_GetLastError(), nullptr);
    // Files are indented with a tab, while the buffer writer uses two spaces.
    EXPECT_EQ(ReadAll(path), "mass = 1200\nwheels = {\n\tfront = soft\n}");

    qvSalad* loaded = qv_Salad_LoadFile(path.c_str(), "loaded");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(qv_Salad_FindByName("loaded"), loaded);
    EXPECT_EQ(Written(loaded), "mass = 1200\nwheels = {\n  front = soft\n}");

    // Loading a missing file gives null and an error. The OrCreate variant below instead returns a
    // salad registered under the given name.
    EXPECT_EQ(qv_Salad_LoadFile((folder.path / "none.txt").c_str(), nullptr), nullptr);
    EXPECT_STREQ(qv_Salad_GetLastError(), "file not found");
    qvSalad* fresh = qv_Salad_LoadFileOrCreate((folder.path / "none.txt").c_str(), "fresh");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(qv_Salad_FindByName("fresh"), fresh);

    // Only a root can be freed. A nested salad belongs to its root, so the call is refused with an
    // error and the whole tree stays in place.
    qv_Salad_Free(qv_Salad_GetSalad(loaded, "wheels"));
    EXPECT_STREQ(qv_Salad_GetLastError(), "Not root salad");
    EXPECT_EQ(qv_Salad_FindByName("loaded"), loaded);
    qv_Salad_Free(loaded);
    EXPECT_EQ(qv_Salad_FindByName("loaded"), nullptr);

    // The folder "no" was never created, so the file cannot be opened.
    EXPECT_EQ(qv_Salad_SaveFile(made, (folder.path / "no" / "x.txt").c_str()), 0);
    EXPECT_STREQ(qv_Salad_GetLastError(), "Couldn't open file for writing");
}

// The console's "salad" command, typed.
class SaladCommand : public Salads {
protected:
    void SetUp() override {
        // A fatal failure here makes the framework skip the test body, so no command is run on a
        // console that was not started.
        ASSERT_EQ(qv_WString_PoolInit(), 0);
        qv_Console_Init();
    }
    // The console goes down before the salads its command works on. The base version must be
    // called by hand because this override replaces it.
    void TearDown() override {
        qv_Console_Shutdown();
        Salads::TearDown();
    }
    // Runs the command and returns only its own output: earlier console text is dropped first,
    // then the new text is copied out.
    static std::string Run(const char* arguments) {
        qv_Console_FreeText();
        qv_Console_ExecuteCommand("salad", arguments);
        // Held until the function returns, so the data pointer and the length read below belong to
        // the same text.
        qvLockGuard hold(qv_Console_TextLock());
        // The pointer can be null, and a std::string must not be built from a null pointer, so an
        // empty literal stands in.
        std::string text(qv_Console_Text().data ? qv_Console_Text().data : "", qv_Console_Text().length);
        // Console text can contain zero characters; they are left out so the result compares with
        // plain literals.
        std::string plain;
        for (const char c : text)
            if (c != '\0') plain.push_back(c);
        return plain;
    }
};

TEST_F(SaladCommand, ListsShowsAndSets) {
    // The length of 28 covers the whole literal, up to and including the closing brace.
    qvSalad* tuning = qv_Salad_ParseRange("grip = 0.8, gears = { 1, 2 }", 28, "tuning");
    ASSERT_NE(tuning, nullptr);
    float grip = 0;
    // The binding lets the test see that a value typed at the console reaches the program's
    // variable.
    qv_Salad_BindFloat(tuning, "grip", &grip);
    EXPECT_EQ(Run(""), "tuning\n\n");
    EXPECT_EQ(Run("tuning"), "gears = { 1, 2 }\ngrip = 0.8\n");
    EXPECT_EQ(Run("tuning.gears"), "{ 1, 2 }\n");
    EXPECT_EQ(Run("tuning.grip = 0.95"), "0.95\n");
    EXPECT_FLOAT_EQ(grip, 0.95f);
    // Setting a path whose parents are missing creates them, so "brakes" comes into being along
    // with "front".
    EXPECT_EQ(Run("tuning.brakes.front = { 3, 4 }"), "{ 3, 4 }\n");
    EXPECT_TRUE(qv_Salad_Exists(tuning, "brakes.front"));
    // A path that leads nowhere prints just an empty line, as does an unknown salad name.
    EXPECT_EQ(Run("tuning.nothing"), "\n");
    EXPECT_EQ(Run("unknown"), "\n");
}

}  // namespace qv_salad_test
