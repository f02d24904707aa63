// Path strings: extensions, folders, full paths, archive member references and their wide twins.
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/files/paths/qv_PathStrings.h"

#include <gtest/gtest.h>

#include <string>

namespace path_strings_test {

// Copies the text into a standard string, so the result outlives the local engine string in the
// lambdas below.
std::string Narrow(const QV::SStringTemplate<char>& s) { return s.CStr(); }
std::u16string Wide(const QV::SStringTemplate<char16_t>& s) { return s.CStr(); }

TEST(PathStrings, NarrowOperations) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each one makes
        // its own string, so no row depends on another.
        std::string (*run)(const char*);
        const char* input;
        // The rows also pin down less obvious results. SetExtension takes "tdx" and ".TDX" alike,
        // and null only removes the old extension. CutToFolder keeps the closing backslash and
        // leaves a bare "file" alone. MakeFull ignores the folder when the path has a drive. An
        // atlas reference swaps ".png" for ".ATL" and omits the '@' when the member is empty,
        // while AppendSuffix keeps ".zad" and adds "@m". RemoveSubstring takes out the first match
        // only.
        const char* expected;
    } cases[] = {
        {"remove", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_RemoveExtension(s); return Narrow(s); },
         "./dir//file.tga ", "dir\\file"},
        {"remove", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_RemoveExtension(s); return Narrow(s); },
         "dir.x\\file", "dir.x\\file"},
        {"set", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_SetExtension(s, "tdx"); return Narrow(s); },
         "a/b.img", "a\\b.tdx"},
        {"set dotted", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_SetExtension(s, ".TDX"); return Narrow(s); },
         "a.b.c", "a.b.TDX"},
        {"set null", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_SetExtension(s, nullptr); return Narrow(s); },
         "a.img", "a"},
        {"cut", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_CutToFolder(s); return Narrow(s); },
         "a/b/c.txt", "a\\b\\"},
        {"cut", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_CutToFolder(s); return Narrow(s); },
         "file", "file"},
        {"full", [](const char* p) { QV::SStringTemplate<char> s; return std::string(qv_Path_MakeFull(p, "data/", s)); },
         "x.txt", "data\\x.txt"},
        {"full with a drive", [](const char* p) { QV::SStringTemplate<char> s; return std::string(qv_Path_MakeFull(p, "data", s)); },
         "c:\\x.txt", "c:\\x.txt"},
        {"atlas", [](const char* p) { QV::SStringTemplate<char> s; qv_Path_MakeAtlasRef(p, s, "icon"); return Narrow(s); },
         "textures\\ui.png", "textures\\ui.ATL@icon"},
        {"atlas without member", [](const char* p) { QV::SStringTemplate<char> s; qv_Path_MakeAtlasRef(p, s, ""); return Narrow(s); },
         "textures/ui.png", "textures\\ui.ATL"},
        {"wad", [](const char* p) { QV::SStringTemplate<char> s; qv_Path_MakeWadRef(p, s, "a/b"); return Narrow(s); },
         "levels\\one", "levels\\one.WAD@a\\b"},
        {"suffix", [](const char* p) { QV::SStringTemplate<char> s; qv_Path_AppendSuffix(p, s, "m"); return Narrow(s); },
         "x.zad", "x.zad@m"},
        {"substring", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_RemoveSubstring(s, "b\\"); return Narrow(s); },
         "a\\b\\c\\b\\", "a\\c\\b\\"},
        {"file name", [](const char* p) { return std::string(qv_Path_GetFileName(p)); }, "a\\b\\", "b\\"},
        {"file name", [](const char* p) { return std::string(qv_Path_GetFileName(p)); }, "a/b.c", "b.c"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(c.input), c.expected) << c.what << ": " << c.input;

    // The standard string form also normalises: the leading ".\" goes, and then only ".d", the
    // part from the last dot.
    std::string standard = ".\\a\\b.c.d";
    qv_Path_RemoveExtensionStd(standard);
    EXPECT_EQ(standard, "a\\b.c");
}

TEST(PathStrings, ExtensionInABufferCutsAtTheFirstDot) {
    char buffer[16] = "a.b.c";
    // "a.b.c" becomes "a.tdx" here, while qv_Path_SetExtension cuts at the last dot and turns the
    // same text into "a.b.TDX". The two cannot be exchanged for names with several dots.
    ASSERT_TRUE(qv_Path_SetExtensionInBuffer(buffer, sizeof buffer, "tdx"));
    EXPECT_STREQ(buffer, "a.tdx");
    char plain[16] = "name";
    ASSERT_TRUE(qv_Path_SetExtensionInBuffer(plain, sizeof plain, ".img"));
    EXPECT_STREQ(plain, "name.img");
    // "abcdef" with ".img" needs ten characters and a terminator, more than the eight available.
    // Unlike the joins, which empty their output on refusal, this call leaves the old text in
    // place.
    char tight[8] = "abcdef";
    EXPECT_FALSE(qv_Path_SetExtensionInBuffer(tight, sizeof tight, "img")) << "a result that does not fit";
    EXPECT_STREQ(tight, "abcdef");
}

TEST(PathStrings, WideOperations) {
    // The same string runs through the next three operations, so each step starts from the result
    // of the one before.
    QV::SStringTemplate<char16_t> s(u"./dir//file.tga");
    qv_PathW_RemoveExtension(s);
    EXPECT_EQ(Wide(s), u"dir\\file");
    qv_PathW_SetExtension(s, u"tdx");
    EXPECT_EQ(Wide(s), u"dir\\file.tdx");
    qv_PathW_CutToFolder(s);
    EXPECT_EQ(Wide(s), u"dir\\");
    QV::SStringTemplate<char16_t> out;
    // Unlike the narrow splitter, this call does not stop at a separator, and a text without a dot
    // comes back whole. Callers have to pass a path whose file name has an extension.
    qv_PathW_GetExtension(u"a.b\\c", out);
    EXPECT_EQ(Wide(out), u"b\\c") << "the text after the last dot, wherever it is";
    qv_PathW_GetExtension(u"none", out);
    EXPECT_EQ(Wide(out), u"none");
    // The folder is normalised as well, and the missing backslash between folder and name is
    // added. The result stays in out for the substring call that follows.
    EXPECT_EQ(std::u16string(qv_PathW_MakeFull(u"x", u"d:/data", out)), u"d:\\data\\x");
    qv_PathW_RemoveSubstring(out, u"data\\");
    EXPECT_EQ(Wide(out), u"d:\\x");
    std::u16string standard = u"a\\b.c";
    qv_PathW_RemoveExtensionStd(standard);
    EXPECT_EQ(standard, u"a\\b");
    char16_t buffer[8] = u"a.b";
    // The size is a count of 16-bit units, not bytes; "a.dds" uses five of the eight and one for
    // the terminator.
    ASSERT_TRUE(qv_PathW_SetExtensionInBuffer(buffer, 8, u"dds"));
    EXPECT_EQ(std::u16string(buffer), u"a.dds");

    QV::SStringTemplate<char> narrowFolder;
    ASSERT_TRUE(qv_Path_GetCurrentDirectory(narrowFolder));
    ASSERT_TRUE(qv_PathW_SetToCurrentDirectory(out));
    // Only the lengths are compared, since the two strings have different character types.
    EXPECT_EQ(out.Length(), narrowFolder.Length());
    EXPECT_EQ(out.Last(), u'\\');
    ASSERT_TRUE(qv_PathW_MakeAbsolute(u"x//y", out));
    // "x//y" normalises to the three characters "x\y", and the current folder already ends in a
    // backslash, so the length grows by exactly three.
    EXPECT_EQ(out.Length(), narrowFolder.Length() + 3);
    // A path with a drive is not put behind the current folder; it replaces what out held and only
    // has its slashes turned.
    ASSERT_TRUE(qv_PathW_MakeAbsolute(u"c:/z", out));
    EXPECT_EQ(Wide(out), u"c:\\z");
}

}  // namespace path_strings_test
