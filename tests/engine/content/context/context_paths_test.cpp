// Content paths and path macros: building paths from folder keys, the macro table, and expansion through
// the request, default and source tables.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_ContentPath.h"
#include "engine/content/context/qv_DefaultContext.h"
#include "engine/content/context/qv_PathMacroTable.h"
#include "engine/system/locale/qv_Locale.h"

#include <gtest/gtest.h>

#include <string>

using QV::PathMacroTable;

namespace {

// Leaves the default macro table as it found it.
class DefaultTableGuard {
public:
    // Takes a full copy of the process-wide table, so a test has to declare the guard before its
    // first change to that table.
    DefaultTableGuard() : m_saved(qv_Content_GetDefaultMacroTable()) {}
    // Runs on an early return from a failed ASSERT as well, so a broken test can't leave its
    // macros behind for the next one.
    ~DefaultTableGuard() { qv_Content_GetDefaultMacroTable() = m_saved; }

private:
    PathMacroTable m_saved;
};

}  // namespace

TEST(ContentPaths, FolderKeysAndNamesMakeBracketedPaths) {
    struct Case {
        const char* key;
        const char* name;
        const char* path;
    };
    // A plain name gets the key in brackets and one separator: "levels/a.txt" gains the missing
    // backslash, "\levels\a.txt" doesn't get a second. A name that opens with its own bracket
    // keeps it, and the key goes unused. Forward slashes become backslashes in both cases.
    const Case cases[] = {
        {"#DATA", "\\levels\\a.txt", "[#DATA]\\levels\\a.txt"},
        {"#DATA", "levels/a.txt", "[#DATA]\\levels\\a.txt"},
        {"#MODEL", "cars\\wheel", "[#MODEL]\\cars\\wheel"},
        {"#MODEL", "[SCRIPTS]\\AutoPools.xml", "[SCRIPTS]\\AutoPools.xml"},
        {"#MODEL", "[SCRIPTS]/a/b.xml", "[SCRIPTS]\\a\\b.xml"},
    };
    for (const Case& c : cases) {
        std::string out;
        qv_Content_BuildPath(c.key, c.name, out);
        EXPECT_EQ(out, c.path) << c.name;
    }
}

TEST(ContentPaths, TheMacroTableStaysSortedAndRefusesWhatDoesNotFit) {
    PathMacroTable table;
    EXPECT_TRUE(table.Set("[B]", "b"));
    EXPECT_TRUE(table.Set("[A]", "a"));
    // A null value is stored as empty text. Get then gives "", which differs from the nullptr it
    // gives for an absent name.
    EXPECT_TRUE(table.Set("[C]", nullptr));
    ASSERT_EQ(table.GetCount(), 3u);
    // The names went in as B, A, C, so [A] at index 0 shows that the position comes from the name
    // and not from the time of insertion.
    EXPECT_STREQ(table.GetEntry(0).name, "[A]");
    EXPECT_STREQ(table.GetEntry(2).name, "[C]");
    EXPECT_STREQ(table.Get("[C]"), "");
    EXPECT_TRUE(table.Set("[B]", "bee"));
    EXPECT_EQ(table.GetCount(), 3u);
    EXPECT_STREQ(table.Get("[B]"), "bee");
    EXPECT_EQ(table.Get("[b]"), nullptr) << "names compare exactly";

    // One character more than an entry can keep, since 260 characters leave no place for the
    // terminator.
    const std::string tooLong(260, 'x');
    EXPECT_FALSE(table.Set(tooLong.c_str(), "v"));
    EXPECT_FALSE(table.Set("[D]", tooLong.c_str()));
    // Starts at 3 because [A], [B] and [C] are in already and the two refused calls added nothing:
    // [M3] to [M31] are 29 names, which makes 32.
    for (int i = 3; i < PathMacroTable::kCapacity; ++i) EXPECT_TRUE(table.Set(("[M" + std::to_string(i) + "]").c_str(), "m"));
    EXPECT_FALSE(table.Set("[ONE_TOO_MANY]", "x"));
    // A known name needs no new place, so a full table still takes a new value for it.
    EXPECT_TRUE(table.Set("[A]", "still settable"));
    EXPECT_EQ(table.GetCount(), 32u);
    EXPECT_EQ(table.Get("[ONE_TOO_MANY]"), nullptr);
}

TEST(ContentPaths, OnePassReplacesTheFirstOccurrenceOnlyAndKnowsItsLimit) {
    PathMacroTable table;
    table.Set("[CURRENT_MDL_FOLDER]", "cars\\");
    char buffer[260];
    const char* twice = "[CURRENT_MDL_FOLDER]a.MT2;[CURRENT_MDL_FOLDER]b.MT2";
    EXPECT_STREQ(QV::qv_Path_ApplyMacroTable(buffer, twice, table), "cars\\a.MT2;[CURRENT_MDL_FOLDER]b.MT2");
    const char* plain = "nothing\\here";
    // Compares pointers, not text. Callers have to read the returned pointer, because the result
    // isn't always in the buffer.
    EXPECT_EQ(QV::qv_Path_ApplyMacroTable(buffer, plain, table), plain) << "untouched text is returned as given";

    table.Set("$LONG$", std::string(200, 'y').c_str());
    // The input has only 76 characters, but 200 for the value plus 70 for the tail make 270, more
    // than the buffer holds.
    const std::string path = "$LONG$" + std::string(70, 'z');
    EXPECT_EQ(QV::qv_Path_ApplyMacroTable(buffer, path.c_str(), table), nullptr) << "a cut path would name another file";
}

TEST(ContentPaths, ExpansionRunsRequestThenDefaultThenSourceTables) {
    DefaultTableGuard guard;
    QV::LumpContext request;
    // The same name gets different values in the request and default tables, so the expanded text
    // tells which table came first.
    request.SetMacro("[CURRENT_CNT_FOLDER]", "request\\");
    qv_Content_GetDefaultMacroTable().Set("[CURRENT_CNT_FOLDER]", "default\\");
    qv_Content_GetDefaultMacroTable().Set("[NEXT]", "$LEVEL$");
    PathMacroTable source;
    source.Set("$LEVEL$", "L2");

    char buffer[kQvContentPathChars];
    EXPECT_STREQ(qv_Path_ExpandMacros(&source, buffer, "[CURRENT_CNT_FOLDER]x.MDL", &request), "request\\x.MDL");
    // Without a request its pass drops out and the default table's value is used.
    EXPECT_STREQ(qv_Path_ExpandMacros(&source, buffer, "[CURRENT_CNT_FOLDER]x.MDL", nullptr), "default\\x.MDL");
    // A default value naming a source macro is expanded by the later table.
    EXPECT_STREQ(qv_Path_ExpandMacros(&source, buffer, "Levels\\[NEXT]\\a", nullptr), "Levels\\L2\\a");
    // No table knows [SCRIPTS], so the bracket stays and the caller's own pointer comes back.
    const char* name = "[SCRIPTS]\\a.lua";
    EXPECT_EQ(qv_Path_ExpandMacros(&source, buffer, name, &request), name);
    // The length limit also holds for text without a macro.
    EXPECT_EQ(qv_Path_ExpandMacros(&source, buffer, std::string(260, 'p').c_str(), nullptr), nullptr);
}

TEST(ContentPaths, LocaleTokensComeFromTheProcessLocale) {
    qv_Locale_SetSupportedLanguages({});
    qv_Locale_SetCountryAndLanguage(4, 2);
    char buffer[kQvContentPathChars];
    // Locale tokens need neither a source table nor a request, so both may be null here.
    EXPECT_STREQ(qv_Path_ExpandMacros(nullptr, buffer, "Text\\$LOCALE$\\$LANGUAGE$_$COUNTRY$.xml", nullptr),
                 "Text\\fr-FR\\fr_FR.xml");
    // Only the first occurrence of each token.
    EXPECT_STREQ(qv_Path_ExpandMacros(nullptr, buffer, "$LANGUAGE$\\$LANGUAGE$", nullptr), "fr\\$LANGUAGE$");
    // The locale is shared by the whole process and no guard covers it, so the test sets it by
    // hand before it ends.
    qv_Locale_SetCountryAndLanguage(1, 1);
}

TEST(ContentPaths, CurrentFoldersLoseTheirLeadingSeparatorsAndSettersGiveThePreviousValue) {
    DefaultTableGuard guard;
    QV::LumpContext context;
    context.SetCurrentTextureFolder("\\/Levels\\L1");
    EXPECT_STREQ(context.GetMacro("[CURRENT_TEXTURE_FOLDER]"), "Levels\\L1");
    context.SetMacro("", "ignored");
    context.SetMacro(nullptr, "ignored");
    EXPECT_EQ(context.GetMacroTable().GetCount(), 1u);

    // The empty previous value holds only while nothing earlier in the process has left a default
    // folder set.
    EXPECT_EQ(qv_Content_SetDefaultCntFolder("\\\\Data\\Levels"), "");
    EXPECT_EQ(qv_Content_GetDefaultCntFolder(), "Data\\Levels");
    EXPECT_EQ(qv_Content_SetDefaultCntFolder("Other"), "Data\\Levels");
    EXPECT_EQ(qv_Content_SetDefaultMdlFolder("m"), "");
    EXPECT_EQ(qv_Content_GetDefaultMdlFolder(), "m");
    EXPECT_EQ(qv_Content_SetDefaultMaterialFolder("/mat"), "");
    EXPECT_EQ(qv_Content_GetDefaultMaterialFolder(), "mat");
    qv_Content_SetDefaultTextureFolder("deftex");
    // The context's own folder wins. A null context and one without that macro both fall back to
    // the default folder.
    EXPECT_EQ(qv_Content_GetTextureFolder(&context), "Levels\\L1");
    EXPECT_EQ(qv_Content_GetTextureFolder(nullptr), "deftex");
    QV::ContentContext plain;
    EXPECT_EQ(qv_Content_GetTextureFolder(&plain), "deftex");
}
