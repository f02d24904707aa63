// Binding edits by code lists, and mapping files read into one slot and written from one.
#include "control_TestSupport.h"

#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/input/qv_ControlBindings.h"
#include "engine/input/qv_KeyNames.h"
#include "tests/support/child_process.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qv_control_bindings_test {

using namespace qv_control_test;
using Codes = qvControlCodes;
using CodeLists = std::vector<Codes>;

// Four of these repeat codes the shared fixture already names (57, 29, 46 and 24); only 200, the
// code expected for PC_UP, is new here.
constexpr int kSpace = 57, kLeftControl = 29, kKeyC2 = 46, kUp = 200, kButtonA2 = 24;

// Most tests here edit UNBOUND, the action that has no section in the fixture's mapping, so their
// lists start empty and every expected binding comes from the test itself.
class ControlBindings : public ControlTest {
protected:
    // A kind of -1 lists every kind. Bindings without keys are left out of the result, so its size
    // can be smaller than the binding count. The check inside is an EXPECT because ASSERT cannot
    // be used in a function that returns a value; after a failure the list is still returned.
    static CodeLists Listed(int action, int slot, int kind, std::vector<int>* kinds = nullptr) {
        CodeLists out;
        EXPECT_EQ(qv_Control_GetBindings(action, slot, kind, &out, kinds), 0);
        return out;
    }
    // The count always matches the list, so the refusals of bad counts have to call the function
    // directly. A failed ASSERT leaves only this helper, and the calling test runs on.
    static void Bind(int action, int index, std::vector<const char*> names, int slot) {
        ASSERT_TRUE(qv_Control_SetBindingFromNames(action, index, static_cast<int>(names.size()), names.data(), slot));
    }
};

TEST_F(ControlBindings, AddingAppendsOnceAndTheNewBindingAnswersQueries) {
    Bind(kUnbound, 0, {"PC_SPACE"}, 0);
    // The chord lands at index 1, behind the Space binding. The same codes for the same slot a
    // second time return false, and the count stays at 2.
    EXPECT_TRUE(qv_Control_AddBinding(kUnbound, {kLeftControl, kKeyC2}, 0, kQvControlKeyboard));
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 0), 2);
    EXPECT_FALSE(qv_Control_AddBinding(kUnbound, {kLeftControl, kKeyC2}, 0, kQvControlKeyboard));
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 0), 2);
    // The arguments are binding index, action, position of the key within the binding, then slot.
    // The key count takes the same order without the key position.
    EXPECT_STREQ(qv_Control_GetBindingKeyName(1, kUnbound, 0, 0), "PC_LCONTROL");
    EXPECT_EQ(qv_Control_GetBindingKeyCount(1, kUnbound, 0), 2);

    // The chord is a working binding, not only a record.
    SetKey(kLeftControl, true);
    // Press runs the frame update, so Control, set just before without one, goes down in the same
    // frame as C.
    Press(kKeyC2);
    EXPECT_EQ(qv_Control_IsActionDown(kUnbound, 0), 1);

    // Codes without a row of the kind, or too many codes, add nothing.
    EXPECT_FALSE(qv_Control_AddBinding(kUnbound, {9999}, 0, kQvControlKeyboard));
    // The parentheses matter: they build seventeen codes of value 2, while braces would build a
    // list of just the two codes 17 and 2.
    EXPECT_FALSE(qv_Control_AddBinding(kUnbound, Codes(17, 2), 0, kQvControlKeyboard));
    EXPECT_FALSE(qv_Control_AddBinding(kUnbound, {}, 0, kQvControlKeyboard));
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 0), 2);
}

TEST_F(ControlBindings, RemovingTakesOnlyTheEqualBinding) {
    Bind(kUnbound, 0, {"PC_LCONTROL", "PC_C"}, 2);
    Bind(kUnbound, 1, {"PC_SPACE"}, 2);
    // The whole code list has to match. The Space binding of the same action and slot stays, and a
    // second removal finds nothing and returns false.
    EXPECT_TRUE(qv_Control_RemoveBinding(kUnbound, {kLeftControl, kKeyC2}, 2, kQvControlKeyboard));
    EXPECT_EQ(Listed(kUnbound, 2, -1), (CodeLists{{kSpace}}));
    EXPECT_FALSE(qv_Control_RemoveBinding(kUnbound, {kLeftControl, kKeyC2}, 2, kQvControlKeyboard));
    EXPECT_FALSE(qv_Control_RemoveBinding(kUnbound, {kKeyC2, kLeftControl}, 2, kQvControlKeyboard)) << "order counts";
}

TEST_F(ControlBindings, ClearingAKindKeepsMixedBindingsAndClearingAllKeepsTheCount) {
    Bind(kUnbound, 0, {"PC_A"}, 1);
    Bind(kUnbound, 1, {"PC_A", "BUT_A"}, 1);
    // Only the binding made up wholly of keyboard keys goes. The one that pairs PC_A with BUT_A
    // also holds a pad key, so it survives with both its codes.
    qv_Control_ClearBindings(kUnbound, 1, kQvControlKeyboard);
    EXPECT_EQ(Listed(kUnbound, 1, -1), (CodeLists{{kKeyA, kButtonA2}}));

    // With -1 the remaining binding is emptied but keeps its place: the count is still 1, its key
    // count is 0, and the listing, which passes over empty bindings, has nothing to show.
    qv_Control_ClearBindings(kUnbound, 1, -1);
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 1), 1);
    EXPECT_EQ(qv_Control_GetBindingKeyCount(0, kUnbound, 1), 0);
    EXPECT_TRUE(Listed(kUnbound, 1, -1).empty());
}

TEST_F(ControlBindings, ListingFiltersByKindAndReportsEveryKeysKind) {
    Bind(kUnbound, 0, {"PC_W"}, 4);
    Bind(kUnbound, 1, {"BUT_A"}, 4);
    EXPECT_EQ(Listed(kUnbound, 4, kQvControlPad), (CodeLists{{kButtonA2}}));
    std::vector<int> kinds;
    // The kinds come back in the order of the listed keys. Each binding here has a single key, so
    // two bindings give two kinds.
    EXPECT_EQ(Listed(kUnbound, 4, -1, &kinds), (CodeLists{{kKeyW}, {kButtonA2}}));
    EXPECT_EQ(kinds, (std::vector<int>{kQvControlKeyboard, kQvControlPad}));

    // The mouse form reads axes first, then buttons.
    CodeLists mouse;
    EXPECT_EQ(qv_Control_GetMouseBindings(kLook, 0, &mouse), 0);
    // This is one binding whose only code is 0, the X axis, and not an empty binding: 0 is a valid
    // code.
    EXPECT_EQ(mouse, (CodeLists{{0}}));

    CodeLists untouched;
    // A slot or action out of range gives 30 and leaves the output list as it was. The count query
    // has no error code and answers a bad slot with 0 instead.
    EXPECT_EQ(qv_Control_GetBindings(kUnbound, 16, -1, &untouched), 30);
    EXPECT_EQ(qv_Control_GetBindings(kActionCount, 0, -1, &untouched), 30);
    EXPECT_EQ(qv_Control_GetBindings(-1, 0, -1, &untouched), 30);
    EXPECT_TRUE(untouched.empty());
    EXPECT_EQ(qv_Control_GetBindingCount(kFire, -1), 0);
    // FIRE has two bindings from the mapping, PC_SPACE and BUT_A, so index 5 lies past the end and
    // the name is null.
    EXPECT_EQ(qv_Control_GetBindingKeyName(5, kFire, 0, 0), nullptr);
    EXPECT_TRUE(qv_Control_ActionHasBindings(kFire));
    EXPECT_FALSE(qv_Control_ActionHasBindings(kUnbound));
}

TEST_F(ControlBindings, SettingFromNamesGrowsWithEmptyBindingsAndRefusesBadArguments) {
    // Setting index 2 of an empty list makes three bindings: 0 and 1 without keys, and 2 with
    // Space. Filling index 0 afterwards leaves index 1 empty, which is why the listing shows two
    // bindings while the count is 3.
    Bind(kUnbound, 2, {"PC_SPACE"}, 0);
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 0), 3);
    EXPECT_EQ(qv_Control_GetBindingKeyCount(0, kUnbound, 0), 0);
    EXPECT_EQ(qv_Control_GetBindingKeyCount(2, kUnbound, 0), 1);
    EXPECT_TRUE(qv_Control_SetBindingFromName(kUnbound, 0, "PC_A", 0));
    EXPECT_EQ(Listed(kUnbound, 0, -1), (CodeLists{{kKeyA}, {kSpace}}));

    const char* const names[] = {"PC_A"};
    const char* const no_first[] = {nullptr};
    // Each row spoils one argument and keeps the others valid, so a refusal can be put down to
    // that argument alone. The list is compared again after the loop to show that no refused call
    // changed it.
    const struct {
        int action, index, count;
        const char* const* names;
        int slot;
    } refused[] = {{kActionCount, 0, 1, names, 0}, {-1, 0, 1, names, 0}, {kUnbound, -1, 1, names, 0},
                   {kUnbound, 0, -1, names, 0},    {kUnbound, 0, 1, nullptr, 0}, {kUnbound, 0, 1, no_first, 0},
                   {kUnbound, 0, 1, names, 16},    {kUnbound, 0, 1, names, -1}};
    for (const auto& row : refused) {
        EXPECT_FALSE(qv_Control_SetBindingFromNames(row.action, row.index, row.count, row.names, row.slot))
            << row.action << " " << row.index << " " << row.count << " " << row.slot;
    }
    EXPECT_EQ(Listed(kUnbound, 0, -1), (CodeLists{{kKeyA}, {kSpace}}));

    // The second argument is the new number of bindings, all of them empty. Other tests pass 0 to
    // drop the bindings that the mapping loaded.
    qv_Control_ResetBindings(kUnbound, 4, 0);
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 0), 4);
    EXPECT_TRUE(Listed(kUnbound, 0, -1).empty());
}

TEST_F(ControlBindings, TranslationsSetOneSlotOrAll) {
    qv_Control_SetTranslation(5, 77, 3);
    EXPECT_EQ(Wrapper().translation[3][5], 77);
    // Codes start out translated to themselves, so slot 4, which was not named in the call, still
    // maps 5 to 5.
    EXPECT_EQ(Wrapper().translation[4][5], 5);
    qv_Control_SetTranslation(5, 66, kQvSlotAny);
    for (int slot = 0; slot < kQvControlSlots; ++slot) EXPECT_EQ(Wrapper().translation[slot][5], 66);
    // One call has a code out of range and the other a slot out of range. Entry 5 of slot 0 must
    // still hold the 66 from the any-slot call.
    qv_Control_SetTranslation(128, 1, 0);
    qv_Control_SetTranslation(5, 1, 16);
    EXPECT_EQ(Wrapper().translation[0][5], 66);
}

// ---- Files ------------------------------------------------------------------------------------------------

class MappingFiles : public ControlBindings {
protected:
    // The base set-up comes first because it loads the mapping that these tests then edit; it
    // reads that mapping from text in memory, not from a file.
    void SetUp() override {
        ControlBindings::SetUp();
        qv_File_Init();
    }
    // Returns the full path, ready to be passed to the mapping readers.
    std::string File(const std::string& name, const std::string& text) {
        const std::string path = folder / name;
        qv_files_test::WriteBytes(path, text);
        return path;
    }
    // The test framework builds a new fixture object for each test, so each test has its own
    // folder and file names may repeat between tests.
    qv_test::TempFolder folder;
};

TEST_F(MappingFiles, WritingListsEveryNamedActionAndOnlyKeysOfTheKind) {
    // The mapping has already bound PC_W and PC_UP here. Dropping them makes the order in the
    // written file depend only on the two bindings below.
    qv_Control_ResetBindings(kAccelerate, 0, 0);
    Bind(kAccelerate, 0, {"PC_UP"}, 0);
    Bind(kAccelerate, 1, {"PC_W", "BUT_A"}, 0);
    const std::string path = folder / "written";
    ASSERT_EQ(qv_Control_WriteMappingFile(path.c_str(), 0, kQvControlKeyboard), 0);
    const std::string text = qv_files_test::ReadBytes(path);
    // The second binding is PC_W with BUT_A, and a keyboard-only file leaves out the pad key but
    // keeps the line with PC_W. A blank line closes each section, and the sections follow the
    // order of the action table.
    EXPECT_NE(text.find("\n[ACCELERATE]\nPC_UP\nPC_W\n\n[COPY]\n"), std::string::npos) << text;
    // Actions without bindings get a header too, and so does the "INVALID" entry at index 0.
    for (const char* action : kActions) EXPECT_NE(text.find(std::string("\n[") + action + "]\n"), std::string::npos) << action;
    EXPECT_FALSE(qv_files_test::Exists(path + ".tmp"));

    // What it wrote reads back into another slot as the same bindings.
    qv_Control_ResetBindings(kAccelerate, 0, 6);
    ASSERT_EQ(qv_Control_AddBindingsFromFile(path.c_str(), 6), 0);
    EXPECT_EQ(Listed(kAccelerate, 6, -1), (CodeLists{{kUp}, {kKeyW}}));

    // Every kind: the mixed binding keeps both its keys.
    ASSERT_EQ(qv_Control_WriteMappingFile(path.c_str(), 0), 0);
    EXPECT_NE(qv_files_test::ReadBytes(path).find("\n[ACCELERATE]\nPC_UP\nPC_W,BUT_A\n"), std::string::npos);
}

TEST_F(MappingFiles, AWrittenLineStopsAtTheLastWholeNameWithin255Characters) {
    // Each name has 18 characters. Thirteen names and twelve commas make 246; a fourteenth with
    // its comma would make 265, over the limit of 255. Binding by names accepts all twenty,
    // although adding by codes refuses seventeen.
    std::vector<const char*> names(20, "PC_NUMPAD_MULTIPLY");
    qv_Control_ResetBindings(kUnbound, 0, 0);
    Bind(kUnbound, 0, names, 0);
    const std::string path = folder / "long";
    ASSERT_EQ(qv_Control_WriteMappingFile(path.c_str(), 0), 0);
    const std::string text = qv_files_test::ReadBytes(path);
    // The 10 is the length of the header with its line break, so the start is the first character
    // of the binding line.
    const std::size_t start = text.find("[UNBOUND]\n") + 10;
    const std::string line = text.substr(start, text.find('\n', start) - start);
    EXPECT_LE(line.size(), 255u);
    EXPECT_EQ(line.size(), 13u * 18 + 12) << line;  // 13 whole names and their commas
}

TEST_F(MappingFiles, AFailedWriteReportsItAndLeavesTheOldFile) {
    // The target is a folder: the finished file cannot replace it.
    const std::string blocked = folder / "blocked";
    // The inner folder keeps the target from being empty, so a rename cannot replace it. It also
    // serves as the old content that must survive.
    std::filesystem::create_directories(blocked + "/inside");
    // The result 20 stands for a file that could not be written, and 30 for a bad argument.
    // Neither failure may leave a temporary or a partly written file behind.
    EXPECT_EQ(qv_Control_WriteMappingFile(blocked.c_str(), 0), 20);
    EXPECT_TRUE(std::filesystem::is_directory(blocked + "/inside"));
    EXPECT_FALSE(qv_files_test::Exists(blocked + ".tmp"));
    EXPECT_EQ(qv_Control_WriteMappingFile((folder / "no/such/folder/file").c_str(), 0), 20);
    EXPECT_EQ(qv_Control_WriteMappingFile(nullptr, 0), 30);
    EXPECT_EQ(qv_Control_WriteMappingFile((folder / "slot").c_str(), 16), 30);
    EXPECT_FALSE(qv_files_test::Exists(folder / "slot"));
}

TEST_F(MappingFiles, ASlotReaderTakesSixteenLinesAndUnknownNamesAsAnyKey) {
    std::string text = "[UNBOUND]\n";
    // Twenty different chords: F1 to F12, then 1 to 8, each with Left Shift.
    for (int line = 1; line <= 20; ++line) {
        text += (line <= 12 ? "PC_F" + std::to_string(line) : "PC_" + std::to_string(line - 12)) + ",PC_LSHIFT\n";
    }
    text += "[fire]\nPC_NOT_A_KEY\n";
    const std::string path = File("slot.txt", text);
    ASSERT_EQ(qv_Control_AddBindingsFromFile(path.c_str(), 3), 0);
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 3), 16);
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 4), 0) << "one slot only";
    // FIRE (the header in another case) gains an "ANY" binding.
    EXPECT_TRUE(qv_Control_HasKeyboardBinding(kFire, {kQvAnyKeyCode}, 3));
    // Index 2 follows the PC_SPACE and BUT_A that FIRE already had from the mapping.
    EXPECT_STREQ(qv_Control_GetBindingKeyName(2, kFire, 0, 3), "ANY");

    // Removing with the same file undoes the reading: the sixteen chords go, and so does the "ANY"
    // binding, because the unknown name is read the same way again. The bindings from the mapping
    // stay.
    ASSERT_EQ(qv_Control_RemoveBindingsInFile(path.c_str(), 3), 0);
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 3), 0);
    EXPECT_EQ(Listed(kFire, 3, -1), (CodeLists{{kSpace}, {kButtonA2}}));
}

TEST_F(MappingFiles, OverlongHeadersAndLinesAreSkippedAndLogged) {
    qv_files_test::LogCapture log;
    // The header has 302 characters with its brackets, over 256, and the long line has 5 + 140 =
    // 145, over 127. The PC_A below the skipped header must not end up in UNBOUND, and PC_C comes
    // after the section has ended.
    const std::string text = "[" + std::string(300, 'X') + "]\nPC_A\n[UNBOUND]\n" + "PC_A," + std::string(140, 'B') +
                             "\nPC_B\n<entry>\nPC_C\n";
    const std::string path = File("long.txt", text);
    ASSERT_EQ(qv_Control_AddBindingsFromFile(path.c_str(), 0), 0);
    // The long line goes; "<" ends the section.
    EXPECT_EQ(Listed(kUnbound, 0, -1), (CodeLists{{48}}));
    // The log is counted before the headers are listed, since that call reads the same file again.
    EXPECT_EQ(log.Count("mapping header of more than 256 characters skipped"), 1);
    EXPECT_EQ(log.Count("mapping line of more than 127 characters skipped"), 1);

    std::vector<std::string> headers;
    ASSERT_EQ(qv_Control_ReadMappingHeaders(path.c_str(), &headers), 0);
    // Names are listed without their brackets. The overlong header and the "<entry>" line are not
    // among them.
    EXPECT_EQ(headers, (std::vector<std::string>{"UNBOUND"}));
}

TEST_F(MappingFiles, ReplacingMakesTheSectionTheWholeBindingList) {
    const std::string path = File("replace.txt", "[FIRE]\nPC_A\nPC_LCONTROL,PC_C\n");
    // The BUT_A binding of FIRE goes as well, although the file names only keyboard keys: the
    // section replaces bindings of every kind. Slot 1 keeps its list.
    ASSERT_EQ(qv_Control_ReplaceBindingsFromFile(path.c_str(), 0), 0);
    EXPECT_EQ(Listed(kFire, 0, -1), (CodeLists{{kKeyA}, {kLeftControl, kKeyC2}}));
    EXPECT_EQ(Listed(kFire, 1, -1), (CodeLists{{kSpace}, {kButtonA2}}));
}

TEST_F(MappingFiles, BadArgumentsAndMissingFilesChangeNothing) {
    // The last two rows have both a bad slot and a missing file and expect 30, so the argument
    // error wins over the file error.
    const struct {
        const char* path;
        int slot;
        int result;
    } rows[] = {{nullptr, 0, 30}, {"/no/such/mapping", 0, 20}, {"/no/such/mapping", 16, 30}, {"/no/such/mapping", -2, 30}};
    for (const auto& row : rows) {
        EXPECT_EQ(qv_Control_AddBindingsFromFile(row.path, row.slot), row.result);
        EXPECT_EQ(qv_Control_RemoveBindingsInFile(row.path, row.slot), row.result);
        EXPECT_EQ(qv_Control_ReplaceBindingsFromFile(row.path, row.slot), row.result);
    }
    std::vector<std::string> headers;
    EXPECT_EQ(qv_Control_ReadMappingHeaders("/no/such/mapping", &headers), 20);
    EXPECT_EQ(qv_Control_ReadMappingHeaders(nullptr, &headers), 30);
    EXPECT_EQ(Listed(kFire, 0, -1), (CodeLists{{kSpace}, {kButtonA2}}));
}

TEST_F(MappingFiles, APlayersMappingSkipsUnknownKeyNamesInsteadOfStopping) {
    qv_files_test::LogCapture log;
    const std::string path = File("custom.txt", "[FIRE]\nPC_NOT_A_KEY\nPC_A\n[QUIT]\nPC_ESC\n");
    // This loader drops a line with an unknown name, where the slot reader would bind "ANY". It
    // fills more than one slot, as the checks on slots 0 and 5 show, yet the bad name is logged
    // once.
    ASSERT_EQ(qv_Control_LoadUserDefinitions(path.c_str(), kActions, kActionCount), kQvControlLoaded);
    EXPECT_EQ(Listed(kFire, 0, -1), (CodeLists{{kKeyA}}));
    EXPECT_EQ(Listed(kQuit, 5, -1), (CodeLists{{1}}));
    EXPECT_EQ(log.Count("Couldn't understand key name: Name = PC_NOT_A_KEY (" + path + ")"), 1);
    // The shipped files keep the fatal error.
    QV_EXPECT_FATAL_ERROR(qv_Control_LoadDefinitions(path.c_str(), kActions, kActionCount), "Name = PC_NOT_A_KEY");
}

// ---- The wait for released keys ----------------------------------------------------------------------------

TEST_F(ControlBindings, WaitingForReleasedKeysGivesUpOnAStuckKey) {
    qv_files_test::LogCapture log;
    SetKey(kSpace, true);
    // The wait measures time by this clock, which now moves on with every read, so the limit is
    // reached without real waiting. The value is static and is set back to 0 so that it does not
    // outlast the test.
    FakeClock::ns_per_read = 1000000;  // every counter read is a millisecond later
    qv_Input_WaitForAllKeysUp();
    FakeClock::ns_per_read = 0;
    // Giving up only ends the wait; the key still counts as down.
    EXPECT_TRUE(qv_Input_IsKeyDown(kSpace));
    EXPECT_EQ(log.Count("Gave up waiting for the keys to come up: key 57 is still down"), 1);
}

}  // namespace qv_control_bindings_test
