// Content contexts, paths with their macros, and sections with their filters.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_ContentFilter.h"
#include "engine/content/context/qv_ContentPath.h"
#include "engine/content/context/qv_DefaultContext.h"
#include "engine/content/context/qv_PathMacroTable.h"
#include "engine/content/context/qv_SectionList.h"
#include "engine/files/files_test_support.h"
#include "engine/system/locale/qv_Locale.h"
#include "support/system/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>

#include <memory>
#include <string>

// Content contexts: one shared image part per lump context, independent copies, and the combination of
// own settings with the default context.
namespace {

// Puts the default context back as it was.
class DefaultContextGuard {
public:
    // Keeps a copy of the whole default context, so flags, callbacks and macros are covered
    // together. Declare it before the first change to the defaults.
    DefaultContextGuard() : m_saved(qv_DefaultLumpContext()) {}
    ~DefaultContextGuard() { qv_DefaultLumpContext() = m_saved; }

private:
    QV::LumpContext m_saved;
};

// Builds distinct non-null pointers such as 0x1001 and 0x1002 that serve only for comparison. No
// Model lies behind them, so they must not be dereferenced.
QV::Model* FakeModel(int n) { return reinterpret_cast<QV::Model*>(static_cast<std::uintptr_t>(0x1000 + n)); }
// The two providers ignore the name and return different fake models, so the result tells which
// one was called.
QV::Model* OwnProvider(const char*) { return FakeModel(1); }
QV::Model* DefaultProvider(const char*) { return FakeModel(2); }

}  // namespace

TEST(ContentContexts, ALumpContextHasOneMacroTableAndCopiesAreIndependent) {
    QV::LumpContext context;
    // Four views of one object through its base types. A macro set through the first must be
    // readable through the others.
    QV::ModelContext& model = context;
    QV::MaterialContext& material = context;
    QV::ImageContext& image = context;
    QV::LightContext& light = context;
    model.SetMacro("[CURRENT_MDL_FOLDER]", "cars");
    EXPECT_STREQ(material.GetMacro("[CURRENT_MDL_FOLDER]"), "cars");
    EXPECT_STREQ(image.GetMacro("[CURRENT_MDL_FOLDER]"), "cars");
    // Equal addresses show that the light part reaches the same image part. With a second one, a
    // macro set through one base would be missing in another.
    EXPECT_EQ(&static_cast<QV::ImageContext&>(light), &image);

    // The copy starts with the same macro, then changes it. The original must still say "cars", so
    // the tables can't be shared.
    QV::LumpContext copy(context);
    copy.SetMacro("[CURRENT_MDL_FOLDER]", "bikes");
    EXPECT_STREQ(context.GetMacro("[CURRENT_MDL_FOLDER]"), "cars");
    EXPECT_STREQ(copy.GetMacro("[CURRENT_MDL_FOLDER]"), "bikes");

    QV::QueryContext query;
    // A query context starts with extension stripping off, a plain content context with it on.
    EXPECT_FALSE(query.GetStripExtension());
    EXPECT_TRUE(QV::ContentContext().GetStripExtension());
}

TEST(ContentContexts, TheCurrentObjectFileFolderLosesItsLeadingSeparatorsOnly) {
    // A leading run of separators is dropped whole, whatever the mix: "/\/levels\one" loses three
    // characters. Inner and trailing separators stay, as in "a\b\".
    const struct {
        const char* folder;
        const char* value;
    } cases[] = {
        {"\\\\a\\b\\", "a\\b\\"},
        {"/\\/levels\\one", "levels\\one"},
        {"", ""},
        {nullptr, ""},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        // A fresh context for each case, so a value left by the previous one can't make the check
        // pass.
        QV::LumpContext context;
        context.SetCurrentCntFolder(c.folder);
        // An empty or null folder still sets the macro, to empty text, so the lookup must not give
        // null. The message replaces a null folder because streaming a null char pointer is
        // undefined.
        ASSERT_NE(context.GetMacro("[CURRENT_CNT_FOLDER]"), nullptr) << (c.folder ? c.folder : "null");
        EXPECT_STREQ(context.GetMacro("[CURRENT_CNT_FOLDER]"), c.value) << (c.folder ? c.folder : "null");
    }
    QV::LumpContext context;
    context.SetCurrentCntFolder("first\\");
    // The second call replaces the value under the same name, which is why the count stays at 1.
    context.SetCurrentCntFolder("second\\");
    EXPECT_STREQ(context.GetMacro("[CURRENT_CNT_FOLDER]"), "second\\");
    EXPECT_EQ(context.GetMacroTable().GetCount(), 1u);
    QV::LumpContext copy(context);
    copy.SetCurrentCntFolder("copy\\");
    EXPECT_STREQ(context.GetMacro("[CURRENT_CNT_FOLDER]"), "second\\") << "the copied context keeps its own";
    {
        // The inner block limits the capture to the one call that is expected to log an error.
        qv_test::LogCapture log;
        copy.SetCurrentCntFolder(std::string(260, 'x').c_str());
        EXPECT_EQ(qv_test::LogCapture::Count("ERROR: can't set [CURRENT_CNT_FOLDER]"), 1);
    }
    EXPECT_STREQ(copy.GetMacro("[CURRENT_CNT_FOLDER]"), "copy\\") << "a folder too long is refused, never cut";
    // 259 characters plus the terminator fill the 260 places exactly, so this is the longest
    // folder that is accepted.
    copy.SetCurrentCntFolder(std::string(259, 'y').c_str());
    EXPECT_EQ(std::string(copy.GetMacro("[CURRENT_CNT_FOLDER]")), std::string(259, 'y'));
}

TEST(ContentContexts, ACopiedCallableOutlivesTheContextItCameFrom) {
    // Held on the heap so that the test can destroy the original while the copy lives on.
    auto original = std::make_unique<QV::LumpContext>();
    int calls = 0;
    // The lambda refers to the local counter, which outlives both contexts. The count later proves
    // that this very callable ran.
    original->materialLookup = [&calls](const char*, QV::Material** out) {
        ++calls;
        *out = nullptr;
        return true;
    };
    QV::LumpContext copy(*original);
    // From here on the copy has to own its callable. One that still pointed into the original
    // would use freed memory when called below.
    original.reset();
    QV::Material* material = nullptr;
    // Stops the test here if the callable is empty, before the next line would call it.
    ASSERT_TRUE(copy.GetMaterialLookup());
    EXPECT_TRUE(copy.GetMaterialLookup()("tyre", &material));
    EXPECT_EQ(calls, 1);
}

TEST(ContentContexts, DisableBitsInOwnOrDefaultFlagsHideCallbacks) {
    DefaultContextGuard guard;
    // One lookup serves as both the default and the context's own, so what hides it below can only
    // be a flag.
    auto lookup = [](const char*, QV::Material**) { return false; };
    qv_Content_SetDefaultMaterialLookup(lookup);
    QV::LumpContext context;
    context.materialLookup = lookup;
    EXPECT_TRUE(context.GetMaterialLookup());

    // The disable bit hides the slot altogether; the getter doesn't move on to the default lookup.
    context.materialFlags = QV::kMaterialFlag_NoLookup;
    EXPECT_FALSE(context.GetMaterialLookup()) << "own disable bit, although both have one";
    context.materialFlags = 0;
    // The context's own flags are 0 again, so this result comes from the default flags alone: the
    // getter tests both sets.
    qv_Content_SetDefaultMaterialFlags(QV::kMaterialFlag_NoLookup);
    EXPECT_FALSE(context.GetMaterialLookup()) << "the default's disable bit applies to everyone";
    EXPECT_FALSE(QV::LumpContext().GetMaterialLookup());

    // The exchange returns the old flags and replaces them entirely, so the disable bit is gone
    // and 0x5 is in force.
    EXPECT_EQ(qv_Content_ExchangeDefaultMaterialFlags(0x5), QV::kMaterialFlag_NoLookup);
    // The context adds no bits of its own, so the combined value is the default's 0x5. The test
    // for 0x4 then finds one of its two bits.
    EXPECT_EQ(context.GetMaterialFlags(), 0x5u);
    EXPECT_TRUE(context.HasMaterialFlags(0x4));
    // Model flags come as a low and a high half, and one exchange sets both.
    const QV::ModelFlags previous = qv_Content_ExchangeDefaultModelFlags({0x10, 0x2});
    EXPECT_EQ(previous.low, 0u);
    EXPECT_TRUE(context.HasModelFlags(0x10, 0x2));
    // The low half matches but 0x4 isn't set in the high half. Both halves have to match, so the
    // answer is false.
    EXPECT_FALSE(context.HasModelFlags(0x10, 0x4));
}

TEST(ContentContexts, OwnCallbacksComeFirstAndSomeSlotsNeverFallBack) {
    DefaultContextGuard guard;
    qv_Content_SetDefaultModelProvider(DefaultProvider);
    QV::LumpContext own;
    own.modelProvider = OwnProvider;
    QV::LumpContext without;
    // The own provider wins over the default one. The context without a provider gets the default
    // on the next line.
    EXPECT_EQ(own.GetModelProvider()(""), FakeModel(1));
    EXPECT_EQ(without.GetModelProvider()(""), FakeModel(2));

    // Written straight into the default context, to show that the getter doesn't look there for
    // this slot.
    qv_DefaultLumpContext().perLumpCallback = [](QV::Lump*, const char*, const char*, QV::LumpContext&) {};
    EXPECT_FALSE(without.GetPerLumpCallback()) << "no default for the per-lump callable";

    // modelNotify ignores the disable bits; imageTag has no default.
    qv_Content_SetDefaultModelNotify([](const char*, QV::Model*) {});
    // Sets every low bit, the provider's disable bit among them. The notify callback is still
    // returned while the provider disappears.
    without.modelFlags = 0xFFFFFFFFu;
    EXPECT_TRUE(without.GetModelNotify());
    EXPECT_FALSE(without.GetModelProvider());
    // The default holds 7, yet the getter gives the context's own 0.
    qv_DefaultLumpContext().imageTag = 7;
    EXPECT_EQ(without.GetImageTag(), 0);

    // The bit goes into the default flags before the callback is registered, so the callback
    // exists but stays hidden.
    qv_Content_SetDefaultLumpFlags(QV::kLumpFlag_NoPostParse);
    qv_Content_SetDefaultLumpPostParse([](QV::Lump*, std::uint32_t, const void*) {});
    EXPECT_FALSE(own.GetLumpPostParse());
    // Clearing the bit is enough to bring the callback back. The context has none of its own, so
    // what it returns is the default one.
    qv_Content_ClearDefaultLumpFlags(QV::kLumpFlag_NoPostParse);
    EXPECT_TRUE(own.GetLumpPostParse());
}

// Content paths and path macros: building paths from folder keys, the macro table, and expansion through
// the request, default and source tables.
using QV::PathMacroTable;

namespace {

// Leaves the default macro table as it found it.
class DefaultTableGuard {
public:
    // Saves by copy, so later changes to the shared table don't reach the saved state.
    DefaultTableGuard() : m_saved(qv_Content_GetDefaultMacroTable()) {}
    // Assigns the whole table back, which also drops macros that the test added under new names.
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
    // The first two rows differ only in the leading separator and the slash direction and must
    // give the same path. The last two show that a bracketed name overrides the key #MODEL.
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
    // Null stands for an empty value here, not for removal: the entry counts and can be found.
    EXPECT_TRUE(table.Set("[C]", nullptr));
    ASSERT_EQ(table.GetCount(), 3u);
    EXPECT_STREQ(table.GetEntry(0).name, "[A]");
    EXPECT_STREQ(table.GetEntry(2).name, "[C]");
    EXPECT_STREQ(table.Get("[C]"), "");
    // Replaces the value of an existing entry, so the count in the next line doesn't grow.
    EXPECT_TRUE(table.Set("[B]", "bee"));
    EXPECT_EQ(table.GetCount(), 3u);
    EXPECT_STREQ(table.Get("[B]"), "bee");
    EXPECT_EQ(table.Get("[b]"), nullptr) << "names compare exactly";

    // Too long by one for a name as well as for a value. Set refuses either and leaves the table
    // as it was.
    const std::string tooLong(260, 'x');
    EXPECT_FALSE(table.Set(tooLong.c_str(), "v"));
    EXPECT_FALSE(table.Set("[D]", tooLong.c_str()));
    // Three names are in already, so the loop adds the 29 that are missing to the capacity of 32.
    for (int i = 3; i < PathMacroTable::kCapacity; ++i) EXPECT_TRUE(table.Set(("[M" + std::to_string(i) + "]").c_str(), "m"));
    EXPECT_FALSE(table.Set("[ONE_TOO_MANY]", "x"));
    // Updating needs no free place, so it works in a full table where a new name has just been
    // refused.
    EXPECT_TRUE(table.Set("[A]", "still settable"));
    EXPECT_EQ(table.GetCount(), 32u);
    EXPECT_EQ(table.Get("[ONE_TOO_MANY]"), nullptr);
}

TEST(ContentPaths, AFullTableIsSearchedByHalvesAndCopiesWhole) {
    PathMacroTable table;
    // Names with bytes above 0x7F sort after ASCII ones: the order is unsigned.
    for (int i = 0; i < PathMacroTable::kCapacity; ++i) {
        // Even numbers give names like "[100]", odd ones names like "\xC3[101]". They arrive
        // alternately, so the table has to insert in the middle and can't just append.
        const std::string name = (i % 2 ? "\xC3[" : "[") + std::to_string(100 + i) + "]";
        ASSERT_TRUE(table.Set(name.c_str(), std::to_string(i).c_str()));
    }
    // Compares neighbours with a strict less, which rules out wrong order and equal names alike.
    for (std::uint32_t i = 1; i < table.GetCount(); ++i)
        EXPECT_TRUE(qv_PathMacro_NameLess(table.GetEntry(i - 1), table.GetEntry(i))) << i;
    // The highest odd number carries the high byte and comes last. If characters were compared as
    // signed, 0xC3 would be negative and these names would come first.
    EXPECT_STREQ(table.GetEntry(table.GetCount() - 1).name, "\xC3[131]");
    for (int i = 0; i < PathMacroTable::kCapacity; ++i) {
        const std::string name = (i % 2 ? "\xC3[" : "[") + std::to_string(100 + i) + "]";
        // Looks up each of the 32 names, so the search has to reach every position, both ends
        // included.
        EXPECT_STREQ(qv_PathMacroTable_Find(table, name.c_str()), std::to_string(i).c_str()) << name;
    }
    // "!" sorts below "[" and 0xFF above 0xC3, so these two lookups run off the front and the back
    // of the table without a match.
    EXPECT_EQ(qv_PathMacroTable_Find(table, "!before every name"), nullptr);
    EXPECT_EQ(qv_PathMacroTable_Find(table, "\xFF after every name"), nullptr);
    EXPECT_EQ(qv_PathMacroTable_Find(table, "[100"), nullptr) << "a prefix is not a name";

    PathMacroTable copy;
    qv_PathMacroTable_Copy(&copy, table);
    EXPECT_EQ(copy.GetCount(), 32u);
    // Compares the raw bytes of the 32 entries, also those behind each terminator. The copy
    // therefore has to carry entries whole, not string by string.
    EXPECT_EQ(std::memcmp(&copy.GetEntry(0), &table.GetEntry(0), sizeof(qvPathMacro) * 32), 0);
    qv_PathMacroTable_Clear(&copy);
    EXPECT_EQ(copy.GetCount(), 0u);
    // The count is 0, yet entry 31 can still be read and must be empty: clearing wipes the entries
    // and doesn't merely reset the count.
    EXPECT_STREQ(copy.GetEntry(31).name, "");
    EXPECT_STREQ(copy.GetEntry(31).value, "");

    const std::string tooLong(300, 'p');
    // An entry built directly cuts its text to fit, from 300 characters to 259, whereas the
    // table's Set refuses such text.
    const qvPathMacro cut(tooLong.c_str(), nullptr);
    EXPECT_EQ(std::strlen(cut.name), 259u) << "each text keeps 259 characters and its terminator";
    EXPECT_STREQ(cut.value, "");
    char out[260];
    // A null source gives an empty string, so the output is terminated in that case too.
    qv_CopyPathString(out, nullptr);
    EXPECT_STREQ(out, "");
}

TEST(ContentPaths, OnePassReplacesTheFirstOccurrenceOnlyAndKnowsItsLimit) {
    PathMacroTable table;
    table.Set("[CURRENT_MDL_FOLDER]", "cars\\");
    char buffer[260];
    // Holds the same macro twice. A single pass changes the first and leaves the second in the
    // text as it stands.
    const char* twice = "[CURRENT_MDL_FOLDER]a.MT2;[CURRENT_MDL_FOLDER]b.MT2";
    EXPECT_STREQ(QV::qv_Path_ApplyMacroTable(buffer, twice, table), "cars\\a.MT2;[CURRENT_MDL_FOLDER]b.MT2");
    const char* plain = "nothing\\here";
    // The same pointer comes back when nothing matched, so callers must use the return value and
    // not assume that the buffer was filled.
    EXPECT_EQ(QV::qv_Path_ApplyMacroTable(buffer, plain, table), plain) << "untouched text is returned as given";

    table.Set("$LONG$", std::string(200, 'y').c_str());
    // The length that counts is the one after replacement: 200 + 70 = 270 characters don't fit in
    // 260, though the input is only 76 long.
    const std::string path = "$LONG$" + std::string(70, 'z');
    EXPECT_EQ(QV::qv_Path_ApplyMacroTable(buffer, path.c_str(), table), nullptr) << "a cut path would name another file";
}

TEST(ContentPaths, ExpansionRunsRequestThenDefaultThenSourceTables) {
    // Declared ahead of the two default macros set below, which would otherwise stay in the shared
    // table for later tests.
    DefaultTableGuard guard;
    QV::LumpContext request;
    request.SetMacro("[CURRENT_CNT_FOLDER]", "request\\");
    qv_Content_GetDefaultMacroTable().Set("[CURRENT_CNT_FOLDER]", "default\\");
    // The value is itself the name of a source macro. "Levels\[NEXT]\a" becomes "Levels\$LEVEL$\a"
    // in the default pass and "Levels\L2\a" in the source pass. With these two passes swapped,
    // $LEVEL$ would remain in the result.
    qv_Content_GetDefaultMacroTable().Set("[NEXT]", "$LEVEL$");
    PathMacroTable source;
    source.Set("$LEVEL$", "L2");

    char buffer[kQvContentPathChars];
    // The request pass has already replaced the name, so the default pass finds nothing left to
    // change.
    EXPECT_STREQ(qv_Path_ExpandMacros(&source, buffer, "[CURRENT_CNT_FOLDER]x.MDL", &request), "request\\x.MDL");
    EXPECT_STREQ(qv_Path_ExpandMacros(&source, buffer, "[CURRENT_CNT_FOLDER]x.MDL", nullptr), "default\\x.MDL");
    // A default value naming a source macro is expanded by the later table.
    EXPECT_STREQ(qv_Path_ExpandMacros(&source, buffer, "Levels\\[NEXT]\\a", nullptr), "Levels\\L2\\a");
    const char* name = "[SCRIPTS]\\a.lua";
    // A bracketed name that is in none of the tables isn't an error. The text passes through and
    // the input pointer is returned.
    EXPECT_EQ(qv_Path_ExpandMacros(&source, buffer, name, &request), name);
    // Null means failure and differs from the unchanged pointer above: 260 characters don't fit
    // even with no macro to replace.
    EXPECT_EQ(qv_Path_ExpandMacros(&source, buffer, std::string(260, 'p').c_str(), nullptr), nullptr);
}

TEST(ContentPaths, LocaleTokensComeFromTheProcessLocale) {
    qv_Locale_SetSupportedLanguages({});
    // This pair is what produces fr-FR, fr and FR in the texts expected below.
    qv_Locale_SetCountryAndLanguage(4, 2);
    char buffer[kQvContentPathChars];
    // Three different tokens in one path are all replaced in a single call, with no macro table
    // involved.
    EXPECT_STREQ(qv_Path_ExpandMacros(nullptr, buffer, "Text\\$LOCALE$\\$LANGUAGE$_$COUNTRY$.xml", nullptr),
                 "Text\\fr-FR\\fr_FR.xml");
    // Only the first occurrence of each token.
    EXPECT_STREQ(qv_Path_ExpandMacros(nullptr, buffer, "$LANGUAGE$\\$LANGUAGE$", nullptr), "fr\\$LANGUAGE$");
    // Later tests in the same process see this locale, so it must not stay at the pair used above.
    qv_Locale_SetCountryAndLanguage(1, 1);
}

TEST(ContentPaths, CurrentFoldersLoseTheirLeadingSeparatorsAndSettersGiveThePreviousValue) {
    DefaultTableGuard guard;
    QV::LumpContext context;
    // Both leading separators go, whichever way they lean, and the one inside the path stays.
    context.SetCurrentTextureFolder("\\/Levels\\L1");
    EXPECT_STREQ(context.GetMacro("[CURRENT_TEXTURE_FOLDER]"), "Levels\\L1");
    // An empty or null name adds no entry, so the texture folder remains the only macro in the
    // table.
    context.SetMacro("", "ignored");
    context.SetMacro(nullptr, "ignored");
    EXPECT_EQ(context.GetMacroTable().GetCount(), 1u);

    // The setter returns what was there before, here nothing. The next setter call for this folder
    // returns "Data\Levels", the value with its leading separators already removed.
    EXPECT_EQ(qv_Content_SetDefaultCntFolder("\\\\Data\\Levels"), "");
    EXPECT_EQ(qv_Content_GetDefaultCntFolder(), "Data\\Levels");
    EXPECT_EQ(qv_Content_SetDefaultCntFolder("Other"), "Data\\Levels");
    EXPECT_EQ(qv_Content_SetDefaultMdlFolder("m"), "");
    EXPECT_EQ(qv_Content_GetDefaultMdlFolder(), "m");
    EXPECT_EQ(qv_Content_SetDefaultMaterialFolder("/mat"), "");
    EXPECT_EQ(qv_Content_GetDefaultMaterialFolder(), "mat");
    qv_Content_SetDefaultTextureFolder("deftex");
    // Three cases of one lookup: a context with its own folder, no context, and a context without
    // the macro. The last two give the default folder.
    EXPECT_EQ(qv_Content_GetTextureFolder(&context), "Levels\\L1");
    EXPECT_EQ(qv_Content_GetTextureFolder(nullptr), "deftex");
    QV::ContentContext plain;
    EXPECT_EQ(qv_Content_GetTextureFolder(&plain), "deftex");
}

// Content sections and filters: the section hash, entry order, removal and limits; filter pattern sets.
using QV::SectionList;

namespace {

std::string EntryNames(const SectionList::Section* section) {
    std::string names;
    // The null test is part of the loop condition, so a section that wasn't found gives an empty
    // string and is never dereferenced.
    for (std::uint32_t i = 0; section && i < section->count; ++i) names += section->entries[i].name;
    return names;
}

}  // namespace

TEST(ContentSections, TheHashIgnoresBracketsCaseAndWhatFollowsTheName) {
    const char* rest = nullptr;
    // The second argument is optional. When given, it receives the position after the closing
    // bracket.
    EXPECT_EQ(qv_HashSectionName("[AB]CD", &rest), qv_HashSectionName("AB"));
    EXPECT_STREQ(rest, "CD");
    // Brackets, letter case and the text after the bracket make no difference, so a section can be
    // found from a full path token.
    EXPECT_EQ(qv_HashSectionName("[#model]\\x"), qv_HashSectionName("#MODEL"));
    EXPECT_EQ(qv_HashSectionName("[#MODEL]"), qv_HashSectionName("#MODEL"));
    EXPECT_NE(qv_HashSectionName("#DATA"), qv_HashSectionName("DATA"));
    EXPECT_EQ(qv_HashSectionName(nullptr), 0x811C9DC5u);
    // FNV-1a of "A": (basis ^ 'A') * prime.
    EXPECT_EQ(qv_HashSectionName("a"), (0x811C9DC5u ^ 0x41u) * 16777619u);
}

TEST(ContentSections, EntriesRunByOrderThenByTheOrderTheyWereAdded) {
    auto list = std::make_unique<SectionList>();
    // The last argument is the sort key, and equal keys keep the order of adding: 0, 1, 5, 5, 255
    // gives E, C, A, B, D.
    list->AddEntry("#DATA", "a", "A", 5);
    list->AddEntry("#DATA", "b", "B", 5);
    list->AddEntry("#DATA", "c", "C", 1);
    list->AddEntry("#DATA", "d", "D", 255);
    list->AddEntry("#DATA", "e", "E", 0);
    EXPECT_EQ(EntryNames(list->FindSection("[#data]")), "ECABD");
    EXPECT_STREQ(list->FindSection("#DATA")->name, "#DATA");

    list->AddEntry("#DATA", "a2", "A", 7);  // a second entry of an existing name
    // Removal takes the first match only. Of E, C, A, B, A, D the earlier A goes, and the second
    // one, with order 7, remains.
    list->RemoveEntry("#DATA", "A");
    EXPECT_EQ(EntryNames(list->FindSection("#DATA")), "ECBAD");
    // Removing something that isn't there is allowed and has no effect.
    list->RemoveEntry("#DATA", "nothing");
    list->RemoveEntry("#NONE", "A");
    // Empties the section before it adds the entry, so none of the five older ones survives.
    EXPECT_TRUE(list->SetSingleEntry("#DATA", "only", "Only", 3));
    EXPECT_EQ(EntryNames(list->FindSection("#DATA")), "Only");
}

TEST(ContentSections, RemovingASectionKeepsTheOthersFindable) {
    auto list = std::make_unique<SectionList>();
    const char* names[] = {"#MODEL", "[SCRIPTS]", "#TEXTURE"};
    for (const char* name : names) list->AddEntry(name, "x", "X", 1);
    // Removes the section at index 0, whichever it is. The lookups below then check that the
    // remaining ones can still be found after the change.
    list->RemoveSection(list->GetSection(0).name);
    EXPECT_EQ(list->GetSectionCount(), 2);
    int found = 0;
    for (const char* name : names) found += list->FindSection(name) ? 1 : 0;
    EXPECT_EQ(found, 2);
    const char* rest = nullptr;
    EXPECT_EQ(list->FindByToken("SCRIPTS\\a", &rest), nullptr) << "a token path begins with [";
}

TEST(ContentSections, LimitsRefuseAndChangeNothing) {
    qv_files_test::LogCapture log;
    auto list = std::make_unique<SectionList>();
    for (int i = 0; i < SectionList::kMaxEntries; ++i) EXPECT_TRUE(list->AddEntry("#FULL", "p", "n", 1));
    // The section is full, so even an entry that would sort first is refused; none is dropped to
    // make room.
    EXPECT_FALSE(list->AddEntry("#FULL", "p", "33rd", 0));
    EXPECT_EQ(list->FindSection("#FULL")->count, 32u);
    // Counts from 1 since #FULL is the first section: 1 + 63 = 64.
    for (int i = 1; i < SectionList::kMaxSections; ++i) ASSERT_TRUE(list->GetOrAddSection(("S" + std::to_string(i)).c_str()));
    EXPECT_EQ(list->GetOrAddSection("S65"), nullptr);
    // Adding an entry to an unknown section tries to create that section, so it logs the same
    // refusal a second time.
    EXPECT_FALSE(list->AddEntry("S65", "p", "n", 1));
    EXPECT_EQ(list->GetSectionCount(), 64);
    EXPECT_EQ(qv_files_test::LogCapture::Count("holds 32 entries already"), 1);
    EXPECT_EQ(qv_files_test::LogCapture::Count("no room for section \"S65\""), 2);
    const std::string tooLong(260, 'x');
    // The path is checked against the limit too. The count of S1 stays 0, so nothing was stored in
    // shortened form.
    EXPECT_FALSE(list->AddEntry("S1", tooLong.c_str(), "n", 1));
    EXPECT_EQ(list->FindSection("S1")->count, 0u);
}

TEST(ContentFilters, PatternSetsExcludeFirstAndTextNamesBothLists) {
    QV::ContentPatternSet set;
    // An empty include list means no restriction. After the first include pattern, a.png is
    // refused because it matches neither list.
    EXPECT_TRUE(set.Accepts("anything"));
    EXPECT_EQ(set.GetText(), "");
    set.AddExclude("*.tmp");
    set.AddInclude("*.dds");
    EXPECT_TRUE(set.Accepts("a.dds"));
    EXPECT_FALSE(set.Accepts("a.tmp"));
    EXPECT_FALSE(set.Accepts("a.png"));
    EXPECT_EQ(set.GetText(), "E:*.tmp;I:*.dds;");

    QV::ContentFilter filter;
    // Stored with backslashes, as the text below shows, and so able to match "sub\dir\x".
    filter.AddFolderInclude("sub/dir/*");
    filter.AddFileInclude("*.dds");
    EXPECT_EQ(filter.GetText(), "D=I:sub\\dir\\*;F=I:*.dds;");
    EXPECT_TRUE(filter.AcceptsFolder("sub\\dir\\x"));
    EXPECT_FALSE(filter.AcceptsFolder("other\\x"));
    EXPECT_TRUE(filter.AcceptsFile("a.dds"));
}

TEST(ContentSections, APrivateCopyExpandsItsEntriesAndLeavesTheSharedTableAlone) {
    auto shared = std::make_unique<SectionList>();
    shared->AddEntry("#MATERIAL", "[CURRENT_MDL_FOLDER]", "CurrentMDL", 0);
    shared->AddEntry("#MATERIAL", "", "Default", 255);
    QV::LumpContext context;
    context.SetCurrentMdlFolder("cars\\");
    // Copies the list by value, so the expansion in the next line writes to entries of its own.
    // The macro text in the shared list stays ready for other contexts.
    auto copy = std::make_unique<SectionList>(*shared);
    copy->ExpandEntries(nullptr, &context);
    EXPECT_STREQ(copy->FindSection("#MATERIAL")->entries[0].path, "cars\\");
    // The empty path of the Default entry is legal and comes out of the expansion unchanged.
    EXPECT_STREQ(copy->FindSection("#MATERIAL")->entries[1].path, "");
    EXPECT_STREQ(shared->FindSection("#MATERIAL")->entries[0].path, "[CURRENT_MDL_FOLDER]");
}

TEST(ContentContexts, TheModelFolderSetterSkipsLeadingSeparators) {
    QV::ModelContext context;
    // Works on a model context alone, with no lump context around it. "\/models\x" loses its first
    // two characters before it is stored as the macro.
    ContentContext_SetModelFolder(context, "\\/models\\x");
    EXPECT_STREQ(context.GetMacro("[CURRENT_MDL_FOLDER]"), "models\\x");
}
