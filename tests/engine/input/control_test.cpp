// Controls: bindings, queries, the control wrapper and the input table.
#include "control_TestSupport.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/input/qv_ControlBindings.h"
#include "engine/input/qv_ControlRumble.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputConvert.h"
#include "engine/input/qv_InputNames.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_KeyNames.h"
#include "engine/input/qv_KeyboardPad.h"
#include "engine/input/qv_Rumble.h"
#include "engine/input/qv_TypedChars.h"
#include "engine/system/diag/qv_Debug.h"
#include "input_TestSupport.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

// Binding edits by code lists, and mapping files read into one slot and written from one.
namespace qv_control_bindings_test {

using namespace qv_control_test;
using Codes = qvControlCodes;
using CodeLists = std::vector<Codes>;

// Key codes are only unique within a kind. 24 stands for the pad's A button here, but the keyboard
// kind has a key with the same number, so a code must be passed together with its kind wherever
// the two could be confused.
constexpr int kSpace = 57, kLeftControl = 29, kKeyC2 = 46, kUp = 200, kButtonA2 = 24;

// Fixture for editing bindings by code lists. Its two helpers report their own failures, so the
// tests below can compare plain lists of codes and need not check the result of each call.
class ControlBindings : public ControlTest {
protected:
    // Gives the slot's bindings in order, one code list each. A binding without keys of the asked
    // kind does not appear, so the position in this result can differ from the binding's index in
    // the slot: with bindings 0 and 2 set and 1 empty the list has two entries. Kind -1 takes the
    // keys of every kind. When asked for, the kinds come back as one flat list with an entry per
    // key.
    static CodeLists Listed(int action, int slot, int kind, std::vector<int>* kinds = nullptr) {
        CodeLists out;
        EXPECT_EQ(qv_Control_GetBindings(action, slot, kind, &out, kinds), 0);
        return out;
    }
    // ASSERT_TRUE needs a function returning void and leaves only this helper when it fails. The
    // calling test is marked as failed but carries on with the binding missing, so further
    // failures after this one are likely to be its consequence.
    static void Bind(int action, int index, std::vector<const char*> names, int slot) {
        ASSERT_TRUE(qv_Control_SetBindingFromNames(action, index, static_cast<int>(names.size()), names.data(), slot));
    }
};

TEST_F(ControlBindings, AddingAppendsOnceAndTheNewBindingAnswersQueries) {
    Bind(kUnbound, 0, {"PC_SPACE"}, 0);
    // The chord is appended as binding 1, behind PC_SPACE. A second attempt with the same codes is
    // refused by returning false, and the count stays at 2.
    EXPECT_TRUE(qv_Control_AddBinding(kUnbound, {kLeftControl, kKeyC2}, 0, kQvControlKeyboard));
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 0), 2);
    EXPECT_FALSE(qv_Control_AddBinding(kUnbound, {kLeftControl, kKeyC2}, 0, kQvControlKeyboard));
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 0), 2);
    // The two getters take the binding's index first and the action second, unlike most calls
    // here, which start with the action. For the key name the key's place in the binding and then
    // the slot follow.
    EXPECT_STREQ(qv_Control_GetBindingKeyName(1, kUnbound, 0, 0), "PC_LCONTROL");
    EXPECT_EQ(qv_Control_GetBindingKeyCount(1, kUnbound, 0), 2);

    // The chord is a working binding, not only a record.
    SetKey(kLeftControl, true);
    Press(kKeyC2);
    EXPECT_EQ(qv_Control_IsActionDown(kUnbound, 0), 1);

    // Codes without a row of the kind, or too many codes, add nothing.
    EXPECT_FALSE(qv_Control_AddBinding(kUnbound, {9999}, 0, kQvControlKeyboard));
    // The parentheses matter: this is a list of seventeen codes that are all 2, one more than the
    // sixteen an added binding may have. Braces would make a chord of the two codes 17 and 2.
    EXPECT_FALSE(qv_Control_AddBinding(kUnbound, Codes(17, 2), 0, kQvControlKeyboard));
    EXPECT_FALSE(qv_Control_AddBinding(kUnbound, {}, 0, kQvControlKeyboard));
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 0), 2);
}

TEST_F(ControlBindings, RemovingTakesOnlyTheEqualBinding) {
    Bind(kUnbound, 0, {"PC_LCONTROL", "PC_C"}, 2);
    Bind(kUnbound, 1, {"PC_SPACE"}, 2);
    // Removal compares the whole chord in its order, so the PC_SPACE binding, which shares no code
    // with it, stays and is the only one still listed.
    EXPECT_TRUE(qv_Control_RemoveBinding(kUnbound, {kLeftControl, kKeyC2}, 2, kQvControlKeyboard));
    EXPECT_EQ(Listed(kUnbound, 2, -1), (CodeLists{{kSpace}}));
    EXPECT_FALSE(qv_Control_RemoveBinding(kUnbound, {kLeftControl, kKeyC2}, 2, kQvControlKeyboard));
    EXPECT_FALSE(qv_Control_RemoveBinding(kUnbound, {kKeyC2, kLeftControl}, 2, kQvControlKeyboard)) << "order counts";
}

TEST_F(ControlBindings, ClearingAKindKeepsMixedBindingsAndClearingAllKeepsTheCount) {
    Bind(kUnbound, 0, {"PC_A"}, 1);
    Bind(kUnbound, 1, {"PC_A", "BUT_A"}, 1);
    // Clearing one kind works on the codes as filtered by that kind but removes only bindings
    // whose complete key list equals them. Both bindings read as {A} for the keyboard; the first
    // is exactly that and goes, while the second is {A, BUT_A} in full and stays with both keys.
    qv_Control_ClearBindings(kUnbound, 1, kQvControlKeyboard);
    EXPECT_EQ(Listed(kUnbound, 1, -1), (CodeLists{{kKeyA, kButtonA2}}));

    // Kind -1 takes a different course: the binding entries stay and lose their keys. That is why
    // the count is still 1 while binding 0 has no keys and the listing is empty.
    qv_Control_ClearBindings(kUnbound, 1, -1);
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 1), 1);
    EXPECT_EQ(qv_Control_GetBindingKeyCount(0, kUnbound, 1), 0);
    EXPECT_TRUE(Listed(kUnbound, 1, -1).empty());
}

TEST_F(ControlBindings, ListingFiltersByKindAndReportsEveryKeysKind) {
    Bind(kUnbound, 0, {"PC_W"}, 4);
    Bind(kUnbound, 1, {"BUT_A"}, 4);
    // Filtering by the pad kind drops the PC_W binding completely instead of listing it as an
    // empty entry.
    EXPECT_EQ(Listed(kUnbound, 4, kQvControlPad), (CodeLists{{kButtonA2}}));
    std::vector<int> kinds;
    EXPECT_EQ(Listed(kUnbound, 4, -1, &kinds), (CodeLists{{kKeyW}, {kButtonA2}}));
    // One kind per key, in the order of the listing. Two bindings of one key each give two
    // entries; a chord would add one for each of its keys.
    EXPECT_EQ(kinds, (std::vector<int>{kQvControlKeyboard, kQvControlPad}));

    // The mouse form reads axes first, then buttons.
    CodeLists mouse;
    EXPECT_EQ(qv_Control_GetMouseBindings(kLook, 0, &mouse), 0);
    EXPECT_EQ(mouse, (CodeLists{{0}}));

    CodeLists untouched;
    // Result 30 answers an argument out of range, here slot 16 and then actions past the end and
    // below zero. The output list must not be touched in these cases, which the shared list proves
    // by still being empty after all three calls.
    EXPECT_EQ(qv_Control_GetBindings(kUnbound, 16, -1, &untouched), 30);
    EXPECT_EQ(qv_Control_GetBindings(kActionCount, 0, -1, &untouched), 30);
    EXPECT_EQ(qv_Control_GetBindings(-1, 0, -1, &untouched), 30);
    EXPECT_TRUE(untouched.empty());
    // The single-value getters have no result code, so a bad slot counts 0 bindings and a binding
    // index past the action's last one gives a null name.
    EXPECT_EQ(qv_Control_GetBindingCount(kFire, -1), 0);
    EXPECT_EQ(qv_Control_GetBindingKeyName(5, kFire, 0, 0), nullptr);
    EXPECT_TRUE(qv_Control_ActionHasBindings(kFire));
    EXPECT_FALSE(qv_Control_ActionHasBindings(kUnbound));
}

TEST_F(ControlBindings, SettingFromNamesGrowsWithEmptyBindingsAndRefusesBadArguments) {
    // Setting index 2 of an empty slot creates bindings 0 and 1 too, without keys, so that indices
    // have no holes. The count becomes 3 although only one binding can answer anything.
    Bind(kUnbound, 2, {"PC_SPACE"}, 0);
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 0), 3);
    EXPECT_EQ(qv_Control_GetBindingKeyCount(0, kUnbound, 0), 0);
    EXPECT_EQ(qv_Control_GetBindingKeyCount(2, kUnbound, 0), 1);
    // Index 0 already exists as an empty binding, so it is filled in place and the count does not
    // grow. Binding 1 remains empty and is therefore absent from the listing.
    EXPECT_TRUE(qv_Control_SetBindingFromName(kUnbound, 0, "PC_A", 0));
    EXPECT_EQ(Listed(kUnbound, 0, -1), (CodeLists{{kKeyA}, {kSpace}}));

    const char* const names[] = {"PC_A"};
    const char* const no_first[] = {nullptr};
    // Each row differs from a valid call in one argument only, so a refusal can be put down to
    // that argument. The list with a null first name is separate from the null list, since the two
    // need separate checks.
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
    // Compared once after all refused calls: none of them may have changed, grown or emptied the
    // slot on its way to returning false.
    EXPECT_EQ(Listed(kUnbound, 0, -1), (CodeLists{{kKeyA}, {kSpace}}));

    // A reset to four makes four bindings without keys, so the old ones are gone from the listing
    // while the count is the number asked for.
    qv_Control_ResetBindings(kUnbound, 4, 0);
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 0), 4);
    EXPECT_TRUE(Listed(kUnbound, 0, -1).empty());
}

// The edits as they are meant, one step at a time, on a plain list of bindings (each the key name rows of its
// keys); the wrapper's edits must do the same, also when a file's lines are applied together.
class ModelSlot {
public:
    // The codes of one binding as seen through a kind. For the binding PC_W,BUT_A the keyboard
    // sees {17}, the pad {24} and kind -1 sees {17, 24}. The order of the keys is kept, because
    // comparisons depend on it.
    static Codes CodesOf(const std::vector<int>& rows, int kind) {
        Codes codes;
        for (int row : rows) {
            if (kind == -1 || qv_Control_GetKeyRow(row)->kind == kind) codes.push_back(qv_Control_GetKeyRow(row)->code);
        }
        return codes;
    }
    // Bindings that have no key of the kind leave no entry, so an index into this listing is not
    // an index into bindings.
    CodeLists Listing(int kind) const {
        CodeLists listing;
        for (const std::vector<int>& rows : bindings) {
            if (Codes codes = CodesOf(rows, kind); !codes.empty()) listing.push_back(codes);
        }
        return listing;
    }
    // Compares the filtered codes, so a mixed binding counts for each of its kinds. With
    // PC_W,BUT_A present, {17} of the keyboard is already there, and Add will refuse it even
    // though no binding consists of PC_W alone.
    bool Has(const Codes& codes, int kind) const {
        const CodeLists listing = Listing(kind);
        return std::find(listing.begin(), listing.end(), codes) != listing.end();
    }
    // Nothing is stored until every code has found its row, so a chord whose last code is unknown
    // leaves the list as it was. Empty lists and lists of more than sixteen codes are refused
    // before any lookup.
    bool Add(const Codes& codes, int kind, int action) {
        if (Has(codes, kind) || codes.empty() || codes.size() > 16) return false;
        std::vector<int> rows;
        for (std::int32_t code : codes) {
            int found = -1;
            // Takes the first row with both the kind and the code; the kind is needed because the
            // same code can appear under several kinds.
            for (int row = 0; row < kQvKeyNameRows && found < 0; ++row) {
                if (qv_Control_GetKeyRow(row)->kind == kind && qv_Control_GetKeyRow(row)->code == code) found = row;
            }
            if (found < 0) return false;
            // The row that is kept comes from a second lookup by name and need not be the row that
            // had the code. Where two rows share a name, the name's row wins, which is how a wheel
            // axis code ends up stored as a wheel button.
            rows.push_back(qv_Control_FindKeyRow(qv_Control_GetKeyRow(found)->name));  // set again from its name
        }
        // Built before the push, so the size is the index the new binding is about to get. The
        // text holds the first key's name only, even for a chord, whereas loading definitions
        // hands the hook the whole line.
        hooks.push_back(std::to_string(action) + ":" + std::to_string(bindings.size()) + ":" + qv_Control_GetKeyRow(rows[0])->name);
        bindings.push_back(rows);
        return true;
    }
    // Two different comparisons meet here. Has looks through the kind, but the erase compares the
    // keys of all kinds, so {17} of the keyboard finds PC_W,BUT_A and still removes nothing. The
    // result then is false, since it tells whether the list shrank. Equal bindings go together,
    // however many there are.
    bool Remove(const Codes& codes, int kind) {
        if (!Has(codes, kind)) return false;
        const std::size_t before = bindings.size();
        std::erase_if(bindings, [&](const std::vector<int>& rows) { return CodesOf(rows, -1) == codes; });
        return bindings.size() != before;
    }
    // Listing returns a list of its own, so removing from bindings during the loop is harmless. If
    // two bindings have the same codes, the first round removes both and the second finds nothing.
    void Clear(int kind) {
        for (const Codes& codes : Listing(kind)) Remove(codes, kind);
    }
    // A mapping file's line: each name's code (-1 when unknown), the kind of the last name found (else 0).
    static std::pair<Codes, int> Line(const std::string& line) {
        // The keyboard is the kind of a line on which no name is known. Each of its codes is then
        // -1, the any-key code, so such a line still describes a keyboard binding.
        std::pair<Codes, int> parsed{{}, kQvControlKeyboard};
        for (const std::string& name : qv_Control_SplitKeyNames(line, 15)) {
            const qvKeyNameRow* row = qv_Control_GetKeyRow(qv_Control_FindKeyRow(name.c_str()));
            // One kind holds for the whole line, and the last known name decides it. BUT_A,PC_W
            // parses to {24, 17} of the keyboard, and Add then looks up 24 as a keyboard code and
            // stores PC_O, not the pad button.
            if (row) parsed.second = row->kind;
            parsed.first.push_back(row ? row->code : -1);
        }
        return parsed;
    }

    // Rows of the name table, not codes, because a code alone does not tell the kind. Empty
    // bindings would be kept here too, so that indices match the wrapper's.
    std::vector<std::vector<int>> bindings;
    // The hook calls to expect, oldest first. Only Add writes to it, so a hook call made for a
    // removal or a refused addition shows up as a difference at the end.
    std::vector<std::string> hooks;
};

// Reads the wrapper's table directly and not through the listing calls, so empty bindings and the
// order of entries are part of the comparison. The result is a copy and stays valid when later
// edits change the table.
std::vector<std::vector<int>> RowsOf(int action, int slot) {
    const QV::ControlActionRow& row = qv_GetControlWrapper()->actions[action];
    std::vector<std::vector<int>> rows;
    for (int b = 0; b < row.bindingCount[slot]; ++b) {
        rows.emplace_back();
        for (int k = 0; k < row.bindings[slot][b].keyCount; ++k) rows.back().push_back(row.bindings[slot][b].keys[k].row);
    }
    return rows;
}

// The hook receives no context of the caller's, so what it sees is collected in a global. It
// outlives a test and has to be cleared before the hook is installed.
std::vector<std::string> g_hooks;
bool RecordHook(int action, int binding, const char* text) {
    g_hooks.push_back(std::to_string(action) + ":" + std::to_string(binding) + ":" + text);
    return true;
}

// Codes of every kind, some shared between kinds (24 is PC_O and BUT_A), some the name table lacks, and the
// mouse wheel's axis codes, which come back as the wheel's buttons when set from their names.
constexpr std::int32_t kCodePool[] = {17, 24, 30, -1, 999, 15, 0, 23, 11, 243, 240, -2, 35, 1};
// NOT_A_KEY is in the list on purpose, as a name without a row, and so are names of several kinds,
// so that generated lines mix kinds and unknown names.
constexpr const char* kNamePool[] = {"PC_W", "PC_O", "BUT_A", "DPAD_LEFT", "PC_MOUSE_X", "PC_MOUSE_WHEEL_UP", "PC_MOUSE_LEFT",
                                     "SENSOR_X", "ANY", "NOT_A_KEY", "R2", "PC_A"};

TEST_F(ControlBindings, EditsDoWhatTheirStepsMean) {
    // A fixed seed makes the same run come again, so the step number printed with a failure can be
    // reached a second time under the debugger.
    std::mt19937 random(7);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    // One to three codes, drawn independently of the kind. Many draws therefore have no row of
    // that kind and exercise the refusals, while the small pool makes repeats of existing bindings
    // frequent.
    auto codes = [&] {
        Codes drawn(static_cast<std::size_t>(1 + pick(3)));
        for (std::int32_t& code : drawn) code = kCodePool[pick(static_cast<int>(std::size(kCodePool)))];
        return drawn;
    };
    constexpr int kSlot = 2;
    ModelSlot model;
    // The starting bindings include one that mixes kinds, since that is where filtered and
    // complete comparisons give different answers. They are made before the hook is set, so
    // neither list of hook calls has them.
    Bind(kUnbound, 0, {"PC_W", "BUT_A"}, kSlot);
    Bind(kUnbound, 1, {"PC_W", "PC_O"}, kSlot);
    // The model takes over the wrapper's state once and is from then on changed only by its own
    // methods. Copying it again later would hide a difference.
    model.bindings = RowsOf(kUnbound, kSlot);
    g_hooks.clear();
    qv_Control_SetBindingHook(RecordHook);
    // Stops at the first failure: once the two lists differ, each later step would fail for the
    // same reason.
    for (int step = 0; step < 3000 && !HasFailure(); ++step) {
        const int kind = pick(8) - 1;  // -1 to 6
        // Drawn before the switch, also for steps that do not use the codes, so each step takes
        // its codes from the generator whichever edit is chosen.
        const Codes drawn = codes();
        switch (pick(6)) {
            // Three of the six outcomes add, so the list tends to grow and removal, clearing and
            // the duplicate check have something to work on.
            case 0:
            case 1:
            case 2:
                EXPECT_EQ(qv_Control_AddBinding(kUnbound, drawn, kSlot, kind), model.Add(drawn, kind, kUnbound)) << step;
                break;
            case 3:
                EXPECT_EQ(qv_Control_RemoveBinding(kUnbound, drawn, kSlot, kind), model.Remove(drawn, kind)) << step;
                break;
            case 4:
                if (kind == -1) break;  // clearing every kind empties the bindings instead
                qv_Control_ClearBindings(kUnbound, kSlot, kind);
                model.Clear(kind);
                break;
            default:
                EXPECT_EQ(qv_Control_HasBinding(kUnbound, drawn, kSlot, kind), model.Has(drawn, kind)) << step;
        }
        // The whole table is compared after every step, not just the return value, so an edit that
        // reports correctly but changes the wrong binding is caught at the step that did it.
        EXPECT_EQ(RowsOf(kUnbound, kSlot), model.bindings) << step;
    }

    // A file's lines, added and removed together, do what they do one at a time, sections of one action
    // (in either case) piling up on it.
    qv_test::TempFolder folder;
    qv_File_Init();
    for (int file = 0; file < 40 && !HasFailure(); ++file) {
        std::string text;
        // Two files add and the third removes: files 0 and 1 add, file 2 removes, and so on. Both
        // directions thus run on the bindings earlier files have left.
        const bool add = file % 3 != 2;
        for (int section = 0; section < 20; ++section) {
            text += section % 2 ? "[UNBOUND]\n" : "[unbound]\n";
            // At most three lines a section stays well under the sixteen lines the reader takes
            // from one, so the model needs no rule for cut sections.
            for (int line = pick(4); line > 0; --line) {
                std::string names;
                for (int name = 1 + pick(3); name > 0; --name) names += std::string(names.empty() ? "" : ",") + kNamePool[pick(static_cast<int>(std::size(kNamePool)))];
                text += names + "\n";
                // The model applies the line at once while the file is still being written as
                // text. The wrapper gets all lines in one call later, and the two must agree
                // although one works line by line and the other on the whole file.
                const auto [parsed, kind] = ModelSlot::Line(names);
                if (add) model.Add(parsed, kind, kUnbound);
                else model.Remove(parsed, kind);
            }
        }
        const std::string path = folder / ("lines" + std::to_string(file) + ".txt");
        qv_files_test::WriteBytes(path, text);
        ASSERT_EQ(add ? qv_Control_AddBindingsFromFile(path.c_str(), kSlot) : qv_Control_RemoveBindingsInFile(path.c_str(), kSlot), 0);
        EXPECT_EQ(RowsOf(kUnbound, kSlot), model.bindings) << text;
    }
    // The hook comes off before the comparison, because it is a process-wide setting that would
    // otherwise record the bindings of later tests.
    qv_Control_SetBindingHook(nullptr);
    EXPECT_EQ(g_hooks, model.hooks);
    // Guards against a run that proves nothing: if the files had added next to nothing, all the
    // comparisons above could pass on a nearly empty list.
    EXPECT_GT(model.bindings.size(), 20u) << "the files added bindings";
}

TEST_F(ControlBindings, TranslationsSetOneSlotOrAll) {
    // The table is indexed by slot and then by code, and an entry nobody has set translates a code
    // to itself. So slot 3 turns 5 into 77 while slot 4 still gives 5.
    qv_Control_SetTranslation(5, 77, 3);
    EXPECT_EQ(Wrapper().translation[3][5], 77);
    EXPECT_EQ(Wrapper().translation[4][5], 5);
    qv_Control_SetTranslation(5, 66, kQvSlotAny);
    for (int slot = 0; slot < kQvControlSlots; ++slot) EXPECT_EQ(Wrapper().translation[slot][5], 66);
    // Code 128 and slot 16 are each one past their range. Both calls must be ignored, which the
    // entry for code 5 shows by keeping 66.
    qv_Control_SetTranslation(128, 1, 0);
    qv_Control_SetTranslation(5, 1, 16);
    EXPECT_EQ(Wrapper().translation[0][5], 66);
}

// Lock counts per device slot: -1 locks every slot, a slot outside 0-15 nothing; the reset clears them.
TEST_F(ControlBindings, DeviceLocksCountPerSlotOrForAll) {
    // Locks are counted, not switched. Slot 2 is locked once by itself and once with all the
    // others, so it stands at 2 and the rest at 1; slot 16 adds nothing.
    qv_Control_LockDevice(2);
    qv_Control_LockDevice(kQvSlotAny);
    qv_Control_LockDevice(16);
    EXPECT_EQ(qv_Control_GetDeviceLockCount(2), 2);
    for (int slot : {0, 1, 3, 15}) EXPECT_EQ(qv_Control_GetDeviceLockCount(slot), 1) << slot;
    EXPECT_EQ(qv_Control_GetDeviceLockCount(16), 0);
    // Unlocking in the other order works as well, since only the counts matter: after the unlock
    // for all, slot 2 is still at 1 and needs its own unlock.
    qv_Control_UnlockDevice(kQvSlotAny);
    qv_Control_UnlockDevice(2);
    for (int slot = 0; slot < kQvControlSlots; ++slot) EXPECT_EQ(qv_Control_GetDeviceLockCount(slot), 0) << slot;
    qv_Control_LockDevice(7);
    qv_Control_ResetState();
    EXPECT_EQ(qv_Control_GetDeviceLockCount(7), 0);
}

// ---- Files ------------------------------------------------------------------------------------------------

class MappingFiles : public ControlBindings {
protected:
    // The base fixture has to be set up first, as it provides the loaded wrapper; the file layer
    // is started on top of it, before any test reads or writes a mapping.
    void SetUp() override {
        ControlBindings::SetUp();
        qv_File_Init();
    }
    // Writes the text byte for byte into the test's own folder and returns the full path, ready to
    // be passed to a reader.
    std::string File(const std::string& name, const std::string& text) {
        const std::string path = folder / name;
        qv_files_test::WriteBytes(path, text);
        return path;
    }
    qv_test::TempFolder folder;
};

TEST_F(MappingFiles, WritingListsEveryNamedActionAndOnlyKeysOfTheKind) {
    // ACCELERATE comes with two bindings from the fixture's mapping. They are dropped first so
    // that the written section holds just the two bindings set below.
    qv_Control_ResetBindings(kAccelerate, 0, 0);
    Bind(kAccelerate, 0, {"PC_UP"}, 0);
    Bind(kAccelerate, 1, {"PC_W", "BUT_A"}, 0);
    const std::string path = folder / "written";
    // Only keyboard keys are asked for, so the mixed binding is written as PC_W without its pad
    // button.
    ASSERT_EQ(qv_Control_WriteMappingFile(path.c_str(), 0, kQvControlKeyboard), 0);
    const std::string text = qv_files_test::ReadBytes(path);
    EXPECT_NE(text.find("\n[ACCELERATE]\nPC_UP\nPC_W\n\n[COPY]\n"), std::string::npos) << text;
    // An action without bindings still gets its header, so the file names every action a player
    // could fill in.
    for (const char* action : kActions) EXPECT_NE(text.find(std::string("\n[") + action + "]\n"), std::string::npos) << action;
    // The text is first written under the name with .tmp added and then takes the place of the
    // target. After success no trace of that intermediate file may be left.
    EXPECT_FALSE(qv_files_test::Exists(path + ".tmp"));

    // What it wrote reads back into another slot as the same bindings.
    qv_Control_ResetBindings(kAccelerate, 0, 6);
    // Reading into slot 6 needs that slot emptied first, since adding appends to what is there.
    // The pad button is missing after the round trip because the keyboard-only file never held it.
    ASSERT_EQ(qv_Control_AddBindingsFromFile(path.c_str(), 6), 0);
    EXPECT_EQ(Listed(kAccelerate, 6, -1), (CodeLists{{kUp}, {kKeyW}}));

    // Every kind: the mixed binding keeps both its keys.
    ASSERT_EQ(qv_Control_WriteMappingFile(path.c_str(), 0), 0);
    EXPECT_NE(qv_files_test::ReadBytes(path).find("\n[ACCELERATE]\nPC_UP\nPC_W,BUT_A\n"), std::string::npos);
}

TEST_F(MappingFiles, AWrittenLineStopsAtTheLastWholeNameWithin255Characters) {
    // Each name is 18 characters long. Thirteen of them with twelve commas make 13 * 18 + 12 =
    // 246; a fourteenth and its comma would bring the line to 265, past the limit of 255. The line
    // must end after a whole name, as a cut name could not be read back.
    std::vector<const char*> names(20, "PC_NUMPAD_MULTIPLY");
    qv_Control_ResetBindings(kUnbound, 0, 0);
    Bind(kUnbound, 0, names, 0);
    const std::string path = folder / "long";
    ASSERT_EQ(qv_Control_WriteMappingFile(path.c_str(), 0), 0);
    const std::string text = qv_files_test::ReadBytes(path);
    // The 10 is the length of the header [UNBOUND] with its newline, so start is the first
    // character of the binding line.
    const std::size_t start = text.find("[UNBOUND]\n") + 10;
    const std::string line = text.substr(start, text.find('\n', start) - start);
    EXPECT_LE(line.size(), 255u);
    EXPECT_EQ(line.size(), 13u * 18 + 12) << line;  // 13 whole names and their commas
}

TEST_F(MappingFiles, AFailedWriteReportsItAndLeavesTheOldFile) {
    // The target is a folder: the finished file cannot replace it.
    const std::string blocked = folder / "blocked";
    // The folder inside keeps the target from being empty, so it can neither be replaced by a file
    // nor quietly vanish, and its survival can be checked afterwards.
    std::filesystem::create_directories(blocked + "/inside");
    EXPECT_EQ(qv_Control_WriteMappingFile(blocked.c_str(), 0), 20);
    EXPECT_TRUE(std::filesystem::is_directory(blocked + "/inside"));
    EXPECT_FALSE(qv_files_test::Exists(blocked + ".tmp"));
    // A missing parent folder gives the same result 20 as the failed replacement, whereas a null
    // path or a bad slot gives 30. Those arguments are checked before any file is created, which
    // is why the file for slot 16 must not exist.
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
    // FIRE already has two bindings in this slot, so the new one has index 2.
    EXPECT_STREQ(qv_Control_GetBindingKeyName(2, kFire, 0, 3), "ANY");

    // Removing reads the file by the same rules as adding: it too stops after sixteen lines and
    // takes the unknown name as any key. It therefore undoes exactly what the file added and
    // leaves FIRE with its two bindings from the fixture.
    ASSERT_EQ(qv_Control_RemoveBindingsInFile(path.c_str(), 3), 0);
    EXPECT_EQ(qv_Control_GetBindingCount(kUnbound, 3), 0);
    EXPECT_EQ(Listed(kFire, 3, -1), (CodeLists{{kSpace}, {kButtonA2}}));
}

TEST_F(MappingFiles, OverlongHeadersAndLinesAreSkippedAndLogged) {
    qv_files_test::LogCapture log;
    const std::string text = "[" + std::string(300, 'X') + "]\nPC_A\n[UNBOUND]\n" + "PC_A," + std::string(140, 'B') +
                             "\nPC_B\n<entry>\nPC_C\n";
    // Three things are dropped. The PC_A under the overlong header belongs to no section, the line
    // of 145 characters is over the limit of 127, and PC_C comes after the section has ended. Only
    // PC_B remains, whose code is 48.
    const std::string path = File("long.txt", text);
    ASSERT_EQ(qv_Control_AddBindingsFromFile(path.c_str(), 0), 0);
    // The long line goes; "<" ends the section.
    EXPECT_EQ(Listed(kUnbound, 0, -1), (CodeLists{{48}}));
    EXPECT_EQ(log.Count("mapping header of more than 256 characters skipped"), 1);
    EXPECT_EQ(log.Count("mapping line of more than 127 characters skipped"), 1);

    std::vector<std::string> headers;
    ASSERT_EQ(qv_Control_ReadMappingHeaders(path.c_str(), &headers), 0);
    // The header reader skips the overlong header as well, so both readers agree on which sections
    // a file has.
    EXPECT_EQ(headers, (std::vector<std::string>{"UNBOUND"}));
}

TEST_F(MappingFiles, ReplacingMakesTheSectionTheWholeBindingList) {
    const std::string path = File("replace.txt", "[FIRE]\nPC_A\nPC_LCONTROL,PC_C\n");
    // Replacing empties the action's list in this slot before the section's lines go in, unlike
    // adding. Slot 1 still has the fixture's bindings, so the edit is confined to the slot it was
    // given.
    ASSERT_EQ(qv_Control_ReplaceBindingsFromFile(path.c_str(), 0), 0);
    EXPECT_EQ(Listed(kFire, 0, -1), (CodeLists{{kKeyA}, {kLeftControl, kKeyC2}}));
    EXPECT_EQ(Listed(kFire, 1, -1), (CodeLists{{kSpace}, {kButtonA2}}));
}

TEST_F(MappingFiles, BadArgumentsAndMissingFilesChangeNothing) {
    // The slot is checked before the file is opened: a missing file with a good slot gives 20, but
    // the same path with slot 16 or -2 gives 30. All three edits share these results.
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
    // A player's file may name keys this table lacks, so the loader logs the name with its path,
    // drops that line and goes on. FIRE keeps PC_A, and QUIT, which comes after the bad line, is
    // loaded too; asking for slot 5 shows that the load fills more than the first slot.
    ASSERT_EQ(qv_Control_LoadUserDefinitions(path.c_str(), kActions, kActionCount), kQvControlLoaded);
    EXPECT_EQ(Listed(kFire, 0, -1), (CodeLists{{kKeyA}}));
    EXPECT_EQ(Listed(kQuit, 5, -1), (CodeLists{{1}}));
    EXPECT_EQ(log.Count("Couldn't understand key name: Name = PC_NOT_A_KEY (" + path + ")"), 1);
    // The shipped files keep the fatal error.
    QV_EXPECT_FATAL_ERROR(qv_Control_LoadDefinitions(path.c_str(), kActions, kActionCount), "Name = PC_NOT_A_KEY");
}

// The fatal error of an unknown key name says which file holds it: the file the definitions came from (under
// the name it was found by), or the one a slot's bindings were replaced from. A script made from text has no
// file to name.
TEST_F(MappingFiles, AnUnknownKeyNamesFatalErrorNamesItsFile) {
    const std::string text = "[QUIT]\nPC_ESC\n[FIRE]\nPC_SPACE\nPC_NOT_A_KEY\n";
    const std::string path = File("shipped.txt", text);
    File("found.TXT", text);
    // No file has this name. The loader falls back to the .TXT form, and the error has to give the
    // name that was really opened, since that is the file someone must look into.
    const std::string asked = folder / "found.cfg";
    const struct {
        const char* what;
        std::function<void()> run;
        std::string file;
    } rows[] = {
        {"definitions", [&] { qv_Control_LoadDefinitions(path.c_str(), kActions, kActionCount); }, path},
        {"definitions found under .TXT", [&] { qv_Control_LoadDefinitions(asked.c_str(), kActions, kActionCount); },
         folder / "found.TXT"},
        {"a slot's bindings replaced", [&] { qv_Control_ReplaceBindingsFromFile(path.c_str(), 2); }, path},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row raises a fatal error in the middle of a load, so it runs in a child process.
        // The half-loaded state stays there and the next row begins from the fixture's state.
        QV_RUN_IN_CHILD({ EXPECT_THAT(qv_test::RaisedText(row.run), testing::HasSubstr("Name = PC_NOT_A_KEY (" + row.file + ")")); });
    }
    // With no file behind the script, the message must end without a path in brackets; an opening
    // bracket after the key name would mean that a path from elsewhere was printed.
    QV_RUN_IN_CHILD({
        const std::string raised = qv_test::RaisedText([&] { Load(text.c_str()); });
        EXPECT_THAT(raised, testing::HasSubstr("Name = PC_NOT_A_KEY"));
        EXPECT_THAT(raised, testing::Not(testing::HasSubstr("PC_NOT_A_KEY (")));
    });
    // After a read nothing is named: a binding set by hand later is no file's fault.
    ASSERT_EQ(qv_Control_LoadDefinitions(File("good.txt", "[FIRE]\nPC_SPACE\n").c_str(), kActions, kActionCount), 16);
    // The path is held only while a load runs. If it stayed set, an unknown name given to a later
    // binding call would be reported against this file.
    EXPECT_EQ(Wrapper().loadingPath, nullptr);
}

// ---- The wait for released keys ----------------------------------------------------------------------------

TEST_F(ControlBindings, WaitingForReleasedKeysGivesUpOnAStuckKey) {
    qv_files_test::LogCapture log;
    SetKey(kSpace, true);
    // The wait measures its limit with the same clock the test controls. A clock standing still
    // would never reach the limit while the key is held, so each read has to move it forward.
    FakeClock::ns_per_read = 1000000;  // every counter read is a millisecond later
    qv_Input_WaitForAllKeysUp();
    // Set back before the checks, so that the clock of later code in this process moves only when
    // it is told to.
    FakeClock::ns_per_read = 0;
    // Giving up does not force the key up: the stuck key is still reported as down, and the log
    // names it by its code.
    EXPECT_TRUE(qv_Input_IsKeyDown(kSpace));
    EXPECT_EQ(log.Count("Gave up waiting for the keys to come up: key 57 is still down"), 1);
}

}  // namespace qv_control_bindings_test

// The action queries: presses, chords, held and repeating actions, consumed presses, any-slot and
// player-slot queries, "any key", and analogue values with their kinds.
namespace qv_control_queries_test {

using namespace qv_control_test;

using ControlQueries = ControlTest;

TEST_F(ControlQueries, InputTheMenusConsumedHidesTheFramesPressesButNotHeldKeys) {
    // Both keys of the COPY chord go down before the input is consumed, so without that step the
    // chord would count as pressed in this frame.
    Press(kKeyLeftControl);
    Press(kKeyC);
    qv_Control_ConsumeFrameInput();
    qv_Control_SetInterfaceConsumed(true);
    EXPECT_EQ(qv_Control_IsActionPressed(kCopy, 0), 0);
    // Consuming takes away the presses only. The down state stays, so an action that depends on a
    // held key does not break off when a menu handles the press.
    EXPECT_EQ(qv_Control_IsActionDown(kCopy, 0), 1);
    EXPECT_TRUE(qv_Control_IsInterfaceConsumed());
    qv_Control_SetInterfaceConsumed(false);
    EXPECT_FALSE(qv_Control_IsInterfaceConsumed());
}

TEST_F(ControlQueries, AChordFiresWhenItsLastKeyGoesDownWithTheOthersHeld) {
    // C alone: nothing.
    Press(kKeyC);
    EXPECT_EQ(qv_Control_IsActionPressed(kCopy, 0), 0);
    EXPECT_EQ(qv_Control_IsActionDown(kCopy, 0), 0);
    SetKey(kKeyC, false);
    Tick();

    // Control held, then C: pressed in that frame only, down every frame.
    Press(kKeyLeftControl);
    // The chord is incomplete with Control alone. The press is reported only in the update that
    // completes it, whichever key comes last.
    EXPECT_EQ(qv_Control_IsActionPressed(kCopy, 0), 0);
    Press(kKeyC);
    EXPECT_EQ(qv_Control_IsActionPressed(kCopy, 0), 1);
    EXPECT_EQ(qv_Control_IsActionDown(kCopy, 0), 1);
    for (int frame = 0; frame < 3; ++frame) {
        Tick();
        EXPECT_EQ(qv_Control_IsActionPressed(kCopy, 0), 0);
        EXPECT_EQ(qv_Control_IsActionDown(kCopy, 0), 1);
    }

    // C held first, then Control: pressed too.
    SetKey(kKeyLeftControl, false);
    Tick();
    EXPECT_EQ(qv_Control_IsActionDown(kCopy, 0), 0);
    Press(kKeyLeftControl);
    EXPECT_EQ(qv_Control_IsActionPressed(kCopy, 0), 1);
    // An answered query leaves marks: it records the slot as the last active one and as in use. A
    // query is therefore not free of side effects, and code that merely peeks changes these values
    // too.
    EXPECT_EQ(qv_Control_GetLastActiveSlot(), 0);
    EXPECT_TRUE(qv_Control_IsSlotInUse(0));
}

TEST_F(ControlQueries, AConsumedPressIsHiddenFromTheRestOfTheFrame) {
    Press(kKeySpace);
    EXPECT_EQ(qv_Control_IsActionPressed(kFire, 0), 1);
    EXPECT_EQ(qv_Control_IsActionPressed(kAlsoFire, 0), 1);
    // Consuming clears the press of the key and not of the action. FIRE and ALSO_FIRE share Space,
    // so the second action loses its press as well, and a second consume finds nothing.
    EXPECT_EQ(qv_Control_ConsumeActionPressed(kFire, 0), 1);
    EXPECT_EQ(qv_Control_IsActionPressed(kAlsoFire, 0), 0);
    EXPECT_EQ(qv_Control_ConsumeActionPressed(kAlsoFire, 0), 0);
    EXPECT_EQ(qv_Control_IsActionDown(kAlsoFire, 0), 1);  // still held
    // The next press counts again.
    SetKey(kKeySpace, false);
    Tick();
    Press(kKeySpace);
    EXPECT_EQ(qv_Control_IsActionPressed(kAlsoFire, 0), 1);
}

TEST_F(ControlQueries, AnAnySlotAnswerChoosesThePlayerSlot) {
    PadsOnlyFor(3);
    PressPad(3, kButtonA);
    // Player 1 begins on the any-slot value, which lets the first input from anywhere decide where
    // that player sits.
    EXPECT_EQ(qv_Control_GetPlayerSlot(1), kQvSlotAny);
    // The answer is the slot number plus one, so that slot 0 can be told from no answer. Slot 3
    // answers 4 here, and the same query stores 3 as the player's slot.
    EXPECT_EQ(qv_Control_IsActionPressed(kFire, kQvSlotPlayer), 4);  // no player yet: any slot
    EXPECT_EQ(qv_Control_GetPlayerSlot(1), 3);
    EXPECT_EQ(qv_Control_IsActionDown(kFire, kQvSlotPlayer), 4);
    EXPECT_EQ(qv_Control_GetLastActiveSlot(), 3);
    EXPECT_EQ(qv_Control_GetSlotLastDevice(3), -1);  // the pad has never reported activity
    // The mask has a bit per device, here devices 2 and 3, the pads this slot reads. Which of them
    // was used last is worked out from their activity times, and as neither has one, the last
    // device is -1 in spite of the filled mask.
    EXPECT_EQ(Wrapper().lastDeviceMask[3], 0b1100);

    // The player slot no longer sees the pad.
    qv_Control_ClearSlotKind(kQvControlPad, 3);
    EXPECT_EQ(qv_Control_IsActionDown(kFire, kQvSlotPlayer), 0);
    // No slot is not the same as any slot: the query answers 0 and does not go looking for input
    // elsewhere, so the player stays unassigned.
    qv_Control_SetPlayerSlot(1, kQvSlotNone);
    EXPECT_EQ(qv_Control_IsActionDown(kFire, kQvSlotPlayer), 0);
}

TEST_F(ControlQueries, RepeatsReportThePressAndEachAutoRepeat) {
    SetKey(kKeyW, true);
    std::vector<int> repeat_frames;
    for (int frame = 0; frame < 30; ++frame) {
        Tick();
        if (qv_Control_IsActionRepeated(kAccelerate, kQvSlotAny)) repeat_frames.push_back(frame);
    }
    ASSERT_GE(repeat_frames.size(), 3u);
    EXPECT_EQ(repeat_frames[0], 0);
    // The first repeat has to wait for the delay of 0.2 seconds. With frames of 16 ms that makes
    // frame 13 the earliest, at 208 ms; frame 12 would be at 192 ms.
    EXPECT_GT(repeat_frames[1] * 16, 200);
    // The repeat query with any slot chose the player's slot as well, just as the pressed and down
    // queries do.
    EXPECT_EQ(qv_Control_GetPlayerSlot(1), 0);
}

TEST_F(ControlQueries, AnyKeyReportsOnePressUntilEveryKeyIsUp) {
    SetKey(kKeyW, true);
    Tick();
    // Asking uses the press up. The second query in the same frame gets 0, so two callers that
    // wait for any key cannot both react to one press.
    EXPECT_EQ(qv_Control_IsActionPressed(kAnything, 0), 1);
    EXPECT_EQ(qv_Control_IsActionPressed(kAnything, 0), 0);
    Press(kKeyC);  // another key while the first is held
    // A further key does not count while one is still held. All keys have to be up before the next
    // press is reported, so rolling over the keys gives one answer and not several.
    EXPECT_EQ(qv_Control_IsActionPressed(kAnything, 0), 0);
    EXPECT_EQ(qv_Control_IsActionDown(kAnything, 0), 1);
    SetKey(kKeyW, false);
    SetKey(kKeyC, false);
    Tick();
    EXPECT_EQ(qv_Control_IsActionPressed(kAnything, 0), 0);
    EXPECT_EQ(qv_Control_IsActionDown(kAnything, 0), 0);
    Press(kKeyW);
    EXPECT_EQ(qv_Control_IsActionPressed(kAnything, 0), 1);
}

TEST_F(ControlQueries, TheOpenConsoleTakesTheKeysFromTheActions) {
    Press(kKeySpace);
    // Space went down before the console opened, so the press is there in the records; the queries
    // hide it, and any key is covered as well as named keys.
    qv_Console_SetOpen(true);
    EXPECT_EQ(qv_Control_IsActionPressed(kFire, 0), 0);
    EXPECT_EQ(qv_Control_IsActionDown(kFire, 0), 0);
    EXPECT_EQ(qv_Control_IsActionPressed(kAnything, 0), 0);
}

TEST_F(ControlQueries, ValuesSumOverSlotsForAnySlot) {
    for (int slot = 2; slot < kQvControlSlots; ++slot) qv_Control_ClearSlotKind(kQvControlPad, slot);
    // After these steps slot 0 reads pad 2 only and slot 1 reads pad 3 only. Each pad is seen by a
    // single slot, so a pad's value enters the sum once and the expected totals are simple.
    qv_Control_RemoveSlotDevice(kQvControlPad, 0, 3);
    qv_Control_RemoveSlotDevice(kQvControlPad, 1, 2);
    // The sum is held within -1 and 1: 0.8 + 0.8 would be 1.6 and gives 1. The last row checks
    // that a tiny value is turned into zero; the float comparison would not take 1.0e-7 for 0 by
    // itself.
    const struct {
        float first, second, sum;
    } cases[] = {{0.8f, 0.8f, 1.0f}, {0.8f, -0.3f, 0.5f}, {-0.9f, -0.9f, -1.0f}, {1.0e-7f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        SetAnalogue(2, kR2, c.first, false);
        SetAnalogue(3, kR2, c.second, false);
        EXPECT_FLOAT_EQ(qv_Control_GetActionValue(kThrottle, kQvSlotAny), c.sum) << c.first << " " << c.second;
    }
    SetAnalogue(2, kR2, 0.25f, false);
    EXPECT_FLOAT_EQ(qv_Control_GetActionValue(kThrottle, 0), 0.25f);
    // Slot 2 has lost its pads above, so it reads 0 even while the trigger is pulled.
    EXPECT_FLOAT_EQ(qv_Control_GetActionValue(kThrottle, 2), 0.0f);
}

TEST_F(ControlQueries, ValueKindsTellSticksTriggersMiceAndButtonsApart) {
    PadsOnlyFor(0);
    // Both outputs start with values the call would not return here, so an output that is never
    // written cannot pass for a zero.
    float value = -1.0f;
    int kind = -1;

    SetAnalogue(2, kStickX, -0.6f, true);
    qv_Control_GetActionValueAndKind(kSteer, 0, &value, &kind);
    EXPECT_FLOAT_EQ(value, -0.6f);
    EXPECT_EQ(kind, kQvValueStickAxis);
    // An idle stick reports 0 and the kind it was last.
    Pad(2).values[kStickX] = 0.0f;
    qv_Control_GetActionValueAndKind(kSteer, 0, &value, &kind);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(kind, kQvValueStickAxis);

    SetAnalogue(3, kR2, 0.4f, false);
    qv_Control_GetActionValueAndKind(kThrottle, 0, &value, &kind);
    EXPECT_FLOAT_EQ(value, 0.4f);
    EXPECT_EQ(kind, kQvValueTrigger);

    // A mouse axis gives a quarter of the record's count: half in the key's value, half again here.
    qv_Input_GetMouseRecord()->values[0] = 8.0f;
    const std::uint32_t mouseFlags = qv_Input_GetMouseRecord()->flags;
    qv_Input_GetMouseRecord()->flags |= kQvInputFlagWindowMode;  // the system cursor's mode
    // Cleared first, so that the 10 found afterwards must have been set by reading the axis.
    qv_Input_State().mouseState.recentrePending = 0;
    EXPECT_FLOAT_EQ(qv_Control_GetActionValue(kLook, 0), 4.0f);
    EXPECT_EQ(qv_Input_State().mouseState.recentrePending, 10) << "reading the axis holds the cursor at the centre";
    qv_Input_GetMouseRecord()->flags = mouseFlags;
    // The same record value of 8 reads as 4 through the plain query and as 2 through this one. The
    // two calls are not interchangeable for a mouse, and a caller that moves from one to the other
    // has to adjust its scaling.
    qv_Control_GetActionValueAndKind(kLook, 0, &value, &kind);
    EXPECT_FLOAT_EQ(value, 2.0f);
    EXPECT_EQ(kind, kQvValueMouseAxis);

    // A digital key held is full strength.
    Press(kKeySpace);
    qv_Control_GetActionValueAndKind(kFire, 0, &value, &kind);
    EXPECT_FLOAT_EQ(value, 1.0f);
    EXPECT_EQ(kind, kQvValueDigital);

    // Out of range: zeros, and the action's row untouched.
    qv_Control_GetActionValueAndKind(kActionCount, 0, &value, &kind);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(kind, 0);
    qv_Control_GetActionValueAndKind(kSteer, 16, &value, &kind);
    EXPECT_EQ(kind, 0);
    // Either output may be null; a caller that wants just the value or just the kind need not
    // supply a dummy.
    qv_Control_GetActionValueAndKind(kSteer, 0, nullptr, nullptr);
}

TEST_F(ControlQueries, OutOfRangeActionsAndSlotsAnswerNothingAndChangeNothing) {
    PressPad(2, kButtonA);
    Press(kKeySpace);
    // Kept from before the refused queries, since a query that finds input would write the last
    // active slot. Both a pad button and Space are down, so there is input to find if the range
    // check were to fail.
    const std::int32_t last_active = Wrapper().lastActiveSlot;
    for (int action : {-1, static_cast<int>(kActionCount), 1000}) {
        EXPECT_EQ(qv_Control_IsActionPressed(action, 0), 0);
        EXPECT_EQ(qv_Control_ConsumeActionPressed(action, 0), 0);
        EXPECT_EQ(qv_Control_GetActionValue(action, 0), 0.0f);
    }
    for (int slot : {-3, -4, 16, 99}) {
        EXPECT_EQ(qv_Control_IsActionPressed(kFire, slot), 0);
        EXPECT_EQ(qv_Control_IsActionDown(kFire, slot), 0);
        EXPECT_EQ(qv_Control_IsActionRepeated(kFire, slot), 0);
        EXPECT_EQ(qv_Control_GetActionValue(kFire, slot), 0.0f);
    }
    EXPECT_EQ(Wrapper().lastActiveSlot, last_active);
    EXPECT_EQ(qv_Control_GetPlayerSlot(1), kQvSlotAny);
    // The refused consume calls must not have cleared anything: the pad's press is still there for
    // a valid query.
    EXPECT_TRUE(qv_Input_TestBit(Pad(2).pressedBits, kButtonA));
    // An action without bindings answers nothing anywhere.
    EXPECT_EQ(qv_Control_IsActionDown(kUnbound, kQvSlotAny), 0);
}

}  // namespace qv_control_queries_test

// The control wrapper: loading action names and bindings, the distinct key list, the slot device table,
// player slots, suspension, triggers and vibration requests.
namespace qv_control_wrapper_test {

using namespace qv_control_test;

using ControlWrapper = ControlTest;

// ---- Loading ----------------------------------------------------------------------------------------

TEST_F(ControlWrapper, LoadsNamesAndFindsActionsIgnoringCase) {
    EXPECT_EQ(qv_Control_GetActionCount(), kActionCount);
    EXPECT_STREQ(qv_Control_GetActionName(kThrottle), "THROTTLE");
    EXPECT_EQ(qv_Control_GetActionName(kActionCount), nullptr);
    EXPECT_EQ(qv_Control_GetActionName(-1), nullptr);
    EXPECT_EQ(qv_Control_FindAction("quit"), kQuit);
    EXPECT_EQ(qv_Control_FindAction(std::string("Also_Fire")), kAlsoFire);
    // An unknown or null name gives 0, which is also the index of the first action. The result
    // alone does not tell a match of that action from no match at all.
    EXPECT_EQ(qv_Control_FindAction("NOT_AN_ACTION"), 0);
    EXPECT_EQ(qv_Control_FindAction(static_cast<const char*>(nullptr)), 0);
}

TEST_F(ControlWrapper, EveryLineIsABindingOnEverySlotWithItsOwnCopy) {
    const QV::ControlActionRow& row = Wrapper().actions[kAccelerate];
    // For keyboard keys the code in a loaded binding is a channel of the keyboard record and not
    // the key's own code. The real code is found by looking the channel up in channelKeys, as the
    // next checks do.
    const QV::ControlKey& w = row.bindings[0][0].keys[0];
    const QV::ControlKey& up = row.bindings[0][1].keys[0];
    EXPECT_EQ(w.kind, kQvControlKeyboard);
    EXPECT_EQ(qv_Input_GetKeyboardRecord()->channelKeys[w.code], kKeyW);
    EXPECT_EQ(qv_Input_GetKeyboardRecord()->channelKeys[up.code], 200);
    for (int slot = 0; slot < kQvControlSlots; ++slot) {
        ASSERT_EQ(row.bindingCount[slot], 2) << slot;
        for (int b = 0; b < 2; ++b) {
            const QV::ControlBinding& binding = row.bindings[slot][b];
            ASSERT_EQ(binding.keyCount, 1);
            EXPECT_EQ(std::memcmp(binding.keys, row.bindings[0][b].keys, sizeof(QV::ControlKey)), 0);
            if (slot == 0) continue;
            // Equal contents but separate memory for each slot. Were the keys shared, changing a
            // binding of one slot would change it for all the others.
            EXPECT_NE(binding.keys, row.bindings[0][b].keys);
        }
    }
    // Lines for other platforms are skipped; an action without a section has no bindings.
    EXPECT_EQ(Wrapper().actions[kQuit].bindingCount[5], 1);
    EXPECT_EQ(Wrapper().actions[kUnbound].bindingCount[0], 0);
    // An action without bindings has a null array, so code that walks the bindings must go by the
    // count and not by the pointer.
    EXPECT_EQ(Wrapper().actions[kUnbound].bindings[0], nullptr);
    // A chord has both keys in its one binding.
    EXPECT_EQ(Wrapper().actions[kCopy].bindings[3][0].keyCount, 2);
}

TEST_F(ControlWrapper, MissingArgumentsAndPathsChangeNothing) {
    // The address of the table is kept to show that a refused load does not even replace it. The
    // arguments are checked before the old table is given up, so the game can still be controlled
    // after a failed load.
    const QV::ControlActionRow* table = Wrapper().actions;
    EXPECT_EQ(qv_Control_LoadDefinitions("/no/such/folder/controls", kActions, kActionCount), kQvControlCannotOpen);
    EXPECT_EQ(qv_Control_LoadDefinitions(nullptr, kActions, kActionCount), kQvControlCannotOpen);
    EXPECT_EQ(qv_Control_LoadDefinitionsFromScript(nullptr, kActions, kActionCount), kQvControlMissingArgument);
    EXPECT_EQ(qv_Control_LoadDefinitionsFromScript(qv_Scripting_FromText(kMapping), nullptr, 3), kQvControlMissingArgument);
    EXPECT_EQ(qv_Control_LoadDefinitionsFromScript(qv_Scripting_FromText(kMapping), kActions, 0), kQvControlMissingArgument);
    // A null first name makes the whole list unusable, even with a good name behind it.
    const char* const no_first[] = {nullptr, "QUIT"};
    EXPECT_EQ(qv_Control_LoadDefinitionsFromScript(qv_Scripting_FromText(kMapping), no_first, 2), kQvControlMissingArgument);
    EXPECT_EQ(qv_Control_SetActions(nullptr, 4), kQvControlMissingArgument);
    EXPECT_EQ(Wrapper().actions, table);
    EXPECT_EQ(qv_Control_GetActionCount(), kActionCount);
}

TEST_F(ControlWrapper, LoadsFromAFileAndSetActionsClearsEveryBinding) {
    qv_File_Init();
    qv_test::TempFolder folder;
    qv_files_test::WriteBytes(folder.Path() + "/controls.TXT", kMapping);
    // The loader also finds the file under its ".TXT" name.
    EXPECT_EQ(qv_Control_LoadDefinitions((folder.Path() + "/controls.cfg").c_str(), kActions, kActionCount), 16);
    EXPECT_EQ(Wrapper().actions[kFire].bindingCount[0], 2);

    // Setting the actions replaces the table, so the bindings just loaded are gone and the list of
    // distinct keys starts at zero again. Bindings must therefore be loaded after this call, not
    // before it.
    EXPECT_EQ(qv_Control_SetActions(kActions, kActionCount), 16);
    EXPECT_EQ(Wrapper().actions[kFire].bindingCount[0], 0);
    EXPECT_EQ(Wrapper().keyCount, 0);
    EXPECT_EQ(qv_Control_IsActionDown(kFire, 0), 0);
}

TEST_F(ControlWrapper, TheBindingHookSeesEveryLineRead) {
    // Static because the hook is a lambda without captures, which can reach only variables of
    // static lifetime. It keeps its contents between runs of the test in one process, hence the
    // clear.
    static std::vector<std::string> seen;
    seen.clear();
    qv_Control_SetBindingHook([](int action, int binding, const char* text) {
        seen.push_back(std::to_string(action) + ":" + std::to_string(binding) + ":" + text);
        return true;
    });
    ASSERT_EQ(Load("[ACCELERATE]\nPC_W\nPC_UP\n[COPY]\nPC_LCONTROL,PC_C\n"), 16);
    // The binding index starts again at 0 with each section, and a chord arrives as one call with
    // its full line.
    EXPECT_EQ(seen, (std::vector<std::string>{"2:0:PC_W", "2:1:PC_UP", "3:0:PC_LCONTROL,PC_C"}));
    qv_Control_SetBindingHook(nullptr);
}

TEST_F(ControlWrapper, SectionsAndLinesBeyondTheirLimitsAreCutAndLogged) {
    qv_files_test::LogCapture log;
    std::string text = "[FIRE]\n";
    // Twelve lines, of which the last two repeat F1 and F2. Lines beyond the tenth are dropped by
    // their number, and the log has one message for the section and not one for each line.
    for (int line = 0; line < 12; ++line) text += "PC_F" + std::to_string(line % 10 + 1) + "\n";
    text += "[ACCELERATE]\nPC_1,PC_2,PC_3,PC_4,PC_5,PC_6,PC_7,PC_8,PC_9,PC_0,PC_Q,PC_W\n";
    ASSERT_EQ(Load(text.c_str()), 16);
    EXPECT_EQ(Wrapper().actions[kFire].bindingCount[0], 10);
    EXPECT_EQ(Wrapper().actions[kAccelerate].bindings[0][0].keyCount, 10);
    EXPECT_EQ(log.Count("binding lines beyond 10 ignored in [FIRE]"), 1);
    EXPECT_EQ(log.Count("key names beyond 10 per binding ignored in [ACCELERATE]"), 1);
}

TEST_F(ControlWrapper, UnknownAndEmptyKeyNamesRejectTheirBinding) {
    QV_EXPECT_FATAL_ERROR(Load("[FIRE]\nPC_SPACE\nPC_NOT_A_KEY\n"), "Name = PC_NOT_A_KEY");
    // Two commas in a row make an empty name between them, which is treated as unknown like any
    // other name without a row.
    QV_EXPECT_FATAL_ERROR(Load("[FIRE]\nPC_SPACE,,PC_A\n"), "Name = $");

    // Set to carry on, the loader skips the bad lines and keeps the rest.
    qv_SetContinueAfterError(true);
    // A trailing or a leading comma also makes an empty name, and one bad name rejects its whole
    // line. Of the four lines only PC_A is left; PC_SPACE and PC_B are lost with their empty
    // neighbours.
    const int result = Load("[FIRE]\nPC_NOT_A_KEY\nPC_SPACE,\nPC_A\n,PC_B\n");
    // Put back before the assertions, because a failing ASSERT leaves the test at once and the
    // setting would then change how later tests handle fatal errors.
    qv_SetContinueAfterError(false);
    EXPECT_EQ(result, 16);
    ASSERT_EQ(Wrapper().actions[kFire].bindingCount[0], 1);
    EXPECT_EQ(qv_Input_GetKeyboardRecord()->channelKeys[Wrapper().actions[kFire].bindings[0][0].keys[0].code], kKeyA);
}

TEST_F(ControlWrapper, EachKeyCodeGetsOneKeyboardChannel) {
    // FIRE and ALSO_FIRE share Space: one entry in the list, one channel.
    const QV::ControlKey& fire = Wrapper().actions[kFire].bindings[0][0].keys[0];
    const QV::ControlKey& also = Wrapper().actions[kAlsoFire].bindings[0][0].keys[0];
    EXPECT_EQ(fire.code, also.code);
    int space_entries = 0;
    for (int i = 0; i < Wrapper().keyCount; ++i) space_entries += Wrapper().keyCodes[i] == kKeySpace;
    EXPECT_EQ(space_entries, 1);
    // The position in keyCodes is the channel number, so the two arrays must agree entry by entry.
    // Were they to drift apart, a binding would watch another key than the one it names.
    for (int i = 0; i < Wrapper().keyCount; ++i) {
        EXPECT_EQ(qv_Input_GetKeyboardRecord()->channelKeys[i], Wrapper().keyCodes[i]) << i;
    }
    // Pad keys keep their channel; "ANY" is any key.
    EXPECT_EQ(Wrapper().actions[kThrottle].bindings[0][0].keys[0].code, kR2);
    EXPECT_EQ(Wrapper().actions[kAnything].bindings[0][0].keys[0].code, -1);
}

TEST_F(ControlWrapper, LoadingAgainNeverRunsOutOfKeyChannels) {
    // Every keyboard key and mouse button the names reach, ten to a line and three lines to a section,
    // loaded again and again as the game does at each save-slot switch.
    std::vector<std::string> names;
    for (int row = 0; row < kQvKeyNameRows; ++row) {
        const qvKeyNameRow* entry = qv_Control_GetKeyRow(row);
        // Only these two kinds are read through the keyboard record and use up its channels.
        // Negative codes, such as that of any key, get no channel and are left out.
        if ((entry->kind == kQvControlKeyboard || entry->kind == kQvControlMouseButton) && entry->code >= 0) {
            names.push_back(entry->name);
        }
    }
    // Seven sections of three lines with ten names each have room for 210 names. The assertion in
    // the loop stops the test if the name table outgrows that, before the array is read past its
    // end.
    const char* sections[] = {"QUIT", "ACCELERATE", "COPY", "ANYTHING", "STEER", "LOOK", "FIRE"};
    std::string mapping;
    for (std::size_t first = 0, line = 0; first < names.size(); first += 10, ++line) {
        ASSERT_LT(line / 3, std::size(sections));
        if (line % 3 == 0) mapping += std::string("[") + sections[line / 3] + "]\n";
        for (std::size_t i = first; i < std::min(first + 10, names.size()); ++i) mapping += (i > first ? "," : "") + names[i];
        mapping += "\n";
    }
    int distinct = 0;
    for (int load = 0; load < 4; ++load) {
        ASSERT_EQ(Load(mapping.c_str()), 16) << "load " << load;
        // The first load fixes the number of distinct keys and each later one must arrive at the
        // same. A list that carried on from the load before would grow or run into its limit.
        if (load == 0) distinct = Wrapper().keyCount;
        EXPECT_EQ(Wrapper().keyCount, distinct);
    }
    EXPECT_GT(distinct, 100);
    EXPECT_LE(distinct, kQvControlMaxKeys);
    for (int i = 0; i < distinct; ++i) EXPECT_EQ(qv_Input_GetKeyboardRecord()->channelKeys[i], Wrapper().keyCodes[i]);
}

TEST_F(ControlWrapper, The129thDistinctKeyCodeIsRefused) {
    QV_RUN_IN_CHILD({
        QV::ControlWrapper& wrapper = Wrapper();
        ASSERT_EQ(qv_Control_SetActions(kActions, kActionCount), 16);
        std::int32_t channel = 0;
        for (int code = 0; code < kQvControlMaxKeys; ++code) QV_CHILD_CHECK(wrapper.MapKeyCode(code, &channel));
        // Codes already listed do not count again.
        QV_CHILD_CHECK(wrapper.MapKeyCode(5, &channel) && channel == 5);
        bool raised = false;
        try {
            // The list is full at this point, so a code that is not in it has nowhere to go and
            // raises the fatal error. With errors set to continue, the call returns false instead;
            // in both cases the count stays at the limit and the listed codes keep their channels.
            wrapper.MapKeyCode(200, &channel);
        } catch (const QV::FatalErrorException&) {
            raised = true;
        }
        QV_CHILD_CHECK(raised);
        QV_CHILD_CHECK(wrapper.keyCount == kQvControlMaxKeys);
        qv_SetContinueAfterError(true);
        QV_CHILD_CHECK(!wrapper.MapKeyCode(201, &channel));
        QV_CHILD_CHECK(wrapper.keyCount == kQvControlMaxKeys);
    });
}

TEST_F(ControlWrapper, ShutdownDeletesTheWrapperAndTheNextUseMakesAFreshOne) {
    qv_Control_SetPlayerSlot(1, 4);
    EXPECT_EQ(qv_Control_Shutdown(), 0);
    // A second shutdown finds nothing to delete and reports success too. The queries below work
    // without an explicit start and show default values: slot 4, set for player 1 before, is
    // forgotten.
    EXPECT_EQ(qv_Control_Shutdown(), 0);
    EXPECT_EQ(qv_Control_GetActionCount(), 0);
    EXPECT_EQ(qv_Control_GetPlayerSlot(1), kQvSlotAny);
    EXPECT_EQ(qv_Control_GetSavedPlayerSlot(1), kQvSlotNone);
    EXPECT_EQ(qv_Control_GetLastActiveSlot(), -1);
    EXPECT_EQ(qv_Control_IsActionPressed(kFire, 0), 0);
}

// ---- The slot device table ------------------------------------------------------------------------------

TEST_F(ControlWrapper, DefaultAssignmentGivesSlotZeroTheKeyboardAndEverySlotThePads) {
    for (int slot = 0; slot < kQvControlSlots; ++slot) {
        const bool first = slot == 0;
        // A mask has one bit per device: bit 0 is the keyboard, bit 1 the mouse, bits 2 and 3 the
        // two pads.
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlKeyboard), first ? 0b0001 : 0) << slot;
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlMouseAxis), first ? 0b0010 : 0) << slot;
        // Mouse buttons are on bit 0 and not on the mouse's bit, because they are read through the
        // keyboard record's channels.
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlMouseButton), first ? 0b0001 : 0) << slot;
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlPad), 0b1100) << slot;
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlSensor), 0b1100) << slot;
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlTouch), 0) << slot;
        // A mask of 0 means the kind is allowed but has no device, and it still counts as having
        // the kind. Only -1 marks a kind as absent. That is why slot 5, say, has a keyboard here
        // although its mask is empty.
        EXPECT_TRUE(qv_Control_SlotHasKeyboard(slot));
        EXPECT_TRUE(qv_Control_SlotHasPad(slot));
        EXPECT_TRUE(qv_Control_SlotHasMouse(slot));
        EXPECT_EQ(qv_Control_GetSlotPrimaryKind(slot), kQvControlMouseAxis);
    }
    EXPECT_EQ(qv_Control_GetSlotMouseDevice(0), 1);
    EXPECT_EQ(qv_Control_GetSlotMouseDevice(1), -1);
    EXPECT_EQ(qv_Control_FindSlotWithDevice1(kQvControlMouseAxis), 0);
    // The search is for device number 1, the mouse. The pads are devices 2 and 3, so no slot
    // matches for the pad kind although every slot has pads.
    EXPECT_EQ(qv_Control_FindSlotWithDevice1(kQvControlPad), kQvSlotNone);
    EXPECT_EQ(qv_Control_FindSlotWithDevice1(6), kQvSlotNone);
}

TEST_F(ControlWrapper, TheSharedKeyboardGoesToEverySlot) {
    // The setting is in place before the devices are assigned, and the assignment then gives the
    // keyboard and the mouse to all slots.
    qv_Control_SetSharedKeyboard(true);
    qv_Control_AssignDefaultDevices();
    for (int slot = 0; slot < kQvControlSlots; ++slot) {
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlKeyboard), 0b0001) << slot;
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlMouseAxis), 0b0010) << slot;
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlMouseButton), 0b0001) << slot;
    }
}

TEST_F(ControlWrapper, RemovingAndClearingDevicesMarksKindsAbsent) {
    // The result is the mask from before the removal, 0b1100, while the slot is left with 0b1000.
    // Removing a device the slot does not have gives -1 and changes nothing.
    EXPECT_EQ(qv_Control_RemoveSlotDevice(kQvControlPad, 4, 2), 0b1100);
    EXPECT_EQ(qv_Control_GetSlotPads(4), 0b1000);  // the other pad stays
    EXPECT_EQ(qv_Control_RemoveSlotDevice(kQvControlPad, 4, 2), -1);  // not there any more

    // Taking away the last device of a kind sets the mask to -1, absent, and not to 0. The mouse
    // buttons go along with the axis, so a slot never keeps the buttons of a mouse it has lost,
    // and the primary kind falls back to the keyboard.
    EXPECT_EQ(qv_Control_RemoveSlotDevice(kQvControlMouseAxis, 0, 1), 0b0010);
    EXPECT_EQ(qv_Control_GetSlotMask(0, kQvControlMouseAxis), -1);
    EXPECT_EQ(qv_Control_GetSlotMask(0, kQvControlMouseButton), -1);
    EXPECT_FALSE(qv_Control_SlotHasMouse(0));
    EXPECT_EQ(qv_Control_GetSlotPrimaryKind(0), kQvControlKeyboard);
    EXPECT_EQ(qv_Control_GetSlotMouseDevice(0), -1);

    // Adding a mouse back brings the keyboard record's buttons with it.
    qv_Control_AddSlotDevice(kQvControlMouseAxis, 0, 1);
    EXPECT_EQ(qv_Control_GetSlotMask(0, kQvControlMouseAxis), 0b0010);
    EXPECT_EQ(qv_Control_GetSlotMask(0, kQvControlMouseButton), 0b0001);

    EXPECT_EQ(qv_Control_ClearSlotKind(kQvControlKeyboard, 7), 0);
    // With every kind absent the slot has no primary kind, and the answer is -1.
    for (int kind = 0; kind < kQvControlKinds; ++kind) qv_Control_ClearSlotKind(kind, 7);
    EXPECT_EQ(qv_Control_GetSlotPrimaryKind(7), -1);
    EXPECT_FALSE(qv_Control_SlotHasPad(7));

    // Out of range: the neutral answer, nothing touched.
    std::int32_t before[kQvControlSlots * kQvControlKinds];
    // The whole table is saved, not just the slots named below, so that a write with a bad kind,
    // slot or device number shows wherever in the table it lands.
    std::memcpy(before, qv_Control_State().slotDevices, sizeof before);
    EXPECT_EQ(qv_Control_RemoveSlotDevice(6, 0, 1), -1);
    EXPECT_EQ(qv_Control_RemoveSlotDevice(1, 16, 1), -1);
    EXPECT_EQ(qv_Control_RemoveSlotDevice(1, 0, 16), -1);
    EXPECT_EQ(qv_Control_ClearSlotKind(-1, 0), -1);
    qv_Control_AddSlotDevice(1, 0, 16);
    qv_Control_AddSlotDevice(1, -1, 2);
    qv_Control_AddSlotDevice(9, 0, 2);
    EXPECT_EQ(std::memcmp(before, qv_Control_State().slotDevices, sizeof before), 0);
    EXPECT_FALSE(qv_Control_SlotHasKeyboard(16));
    EXPECT_EQ(qv_Control_GetSlotPrimaryKind(-1), -1);
    EXPECT_EQ(qv_Control_GetSlotMouseDevice(16), -1);
}

TEST_F(ControlWrapper, ConnectionAndActivityOfASlotsDevices) {
    EXPECT_TRUE(qv_Control_IsSlotKindConnected(3, kQvControlPad));
    EXPECT_FALSE(qv_Control_IsSlotKindConnected(3, kQvControlKeyboard));  // slot 3 has no keyboard
    EXPECT_FALSE(qv_Control_IsSlotKindConnected(-1, kQvControlPad));
    EXPECT_EQ(qv_Control_CountConnectedXInputPads(), 2);
    EXPECT_EQ(qv_Control_CountConnectedDevices(), 4);
    EXPECT_EQ(qv_Control_CountDevicesWithFlag1(), 3);  // the mouse and the pads: the keyboard has bit 0 only
    EXPECT_TRUE(qv_Control_IsDeviceTypeConnected(IDT_MOUSE));
    EXPECT_FALSE(qv_Control_IsDeviceTypeConnected(IDT_PC_JOYPAD));

    EXPECT_EQ(qv_Control_GetActiveSlots(), 0u);
    Pad(3).flags |= kQvInputFlagActivity;
    EXPECT_EQ(qv_Control_GetActiveSlots(), 0xFFFFu);  // every slot sees the pad
    // Both kinds have to go: the sensor kind is read from the same pads, so a slot that lost only
    // its pad kind would still see device 3 as active. Afterwards every bit is set but that of
    // slot 5.
    qv_Control_RemoveSlotDevice(kQvControlPad, 5, 3);
    qv_Control_RemoveSlotDevice(kQvControlSensor, 5, 3);
    EXPECT_EQ(qv_Control_GetActiveSlots(), 0xFFFFu & ~(1u << 5));

    EXPECT_TRUE(qv_Control_GetDevicesChanged());  // the devices were just taken
    // The mark stays until someone clears it; reading it does not.
    qv_Control_SetDevicesChanged(false);
    EXPECT_FALSE(qv_Control_GetDevicesChanged());

    Pad(2).productWord = 0x045E028E;
    std::strcpy(Pad(2).productName, "Controller (XBOX 360 For Windows)");
    EXPECT_EQ(qv_Control_GetDeviceProductId(2), 0x045E028Eu);
    EXPECT_STREQ(qv_Control_GetDeviceProductName(2), "Controller (XBOX 360 For Windows)");
    EXPECT_EQ(qv_Control_GetDeviceProductId(16), 0u);
    EXPECT_EQ(qv_Control_GetDeviceProductName(16), nullptr);
}

TEST_F(ControlWrapper, ControlSchemeFollowsTheMostRecentlyUsedDevice) {
    EXPECT_EQ(qv_Control_GetSlotControlScheme(0), -1);
    // A slot out of range gives the pad scheme, 1, unlike a valid slot without a last device,
    // which gives -1.
    EXPECT_EQ(qv_Control_GetSlotControlScheme(16), 1);
    Pad(2).lastActivityTime = 3.0f;
    Pad(3).lastActivityTime = 5.0f;
    qv_Input_GetMouseRecord()->lastActivityTime = 4.0f;
    // The bits are for devices 1, 2 and 3, with activity at 4, 3 and 5 seconds. The latest is
    // device 3, a pad, so the scheme is 1. The mouse gives 2 and the keyboard 0 in the steps that
    // follow.
    Wrapper().lastDeviceMask[0] = 0b1110;
    EXPECT_EQ(qv_Control_GetSlotLastDevice(0), 3);
    EXPECT_EQ(qv_Control_GetSlotControlScheme(0), 1);
    qv_Control_SetSlotLastDevice(0, 1);
    EXPECT_EQ(qv_Control_GetSlotLastDevice(0), 1);
    EXPECT_EQ(qv_Control_GetSlotControlScheme(0), 2);
    qv_Input_GetKeyboardRecord()->lastActivityTime = 9.0f;
    qv_Control_SetSlotLastDevice(0, 0);
    EXPECT_EQ(qv_Control_GetSlotControlScheme(0), 0);
    qv_Control_SetSlotLastDevice(0, 16);  // ignored
    EXPECT_EQ(qv_Control_GetSlotLastDevice(0), 0);
}

// ---- Players, suspension, triggers ----------------------------------------------------------------------

TEST_F(ControlWrapper, PlayerSlotsAreStoredOnlyInRange) {
    qv_Control_SetPlayerSlot(2, 5);
    // Values outside the range are dropped without touching the stored slot, so 5 is still there
    // after both. Player 5 does not exist, so nothing is stored for it and its slot reads as none.
    qv_Control_SetPlayerSlot(2, 16);
    qv_Control_SetPlayerSlot(2, -4);
    qv_Control_SetPlayerSlot(5, 1);
    EXPECT_EQ(qv_Control_GetPlayerSlot(2), 5);
    EXPECT_EQ(qv_Control_GetPlayerSlot(5), kQvSlotNone);
    EXPECT_TRUE(qv_Control_IsSlotInUse(5));  // the second player's slot
    // In use is judged by the current player slots, but being a player's slot is judged by the
    // saved ones. The same slot gives different answers until the slots are saved.
    EXPECT_FALSE(qv_Control_IsPlayerSlot(5));
    qv_Control_SavePlayerSlots();
    EXPECT_TRUE(qv_Control_IsPlayerSlot(5));
    EXPECT_EQ(qv_Control_GetSavedPlayerSlot(2), 5);
    qv_Control_ResetSavedPlayerSlots();
    EXPECT_EQ(qv_Control_GetSavedPlayerSlot(2), kQvSlotNone);

    qv_Control_SetLastActiveSlot(9);
    EXPECT_EQ(qv_Control_GetLastActiveSlot(), 9);
    EXPECT_TRUE(qv_Control_IsSlotInUse(9));
    qv_Control_ClearSlotInUse(9);
    EXPECT_FALSE(qv_Control_IsSlotInUse(9));
    EXPECT_FALSE(qv_Control_IsSlotInUse(16));
    // Slot 0 is the one with the mouse in the default assignment, so it becomes the last active
    // slot in place of 9 and is marked as in use.
    qv_Control_MarkMouseSlotsActive();
    EXPECT_EQ(qv_Control_GetLastActiveSlot(), 0);
    EXPECT_TRUE(qv_Control_IsSlotInUse(0));
}

TEST_F(ControlWrapper, SuspensionNestsAndAnUnmatchedResumeIsIgnored) {
    HoldPad(2, kR2);
    // Suspensions are counted, so the slot comes back only with the second resume. It then answers
    // 3, its number plus one.
    qv_Control_SuspendSlot(2);
    qv_Control_SuspendSlot(2);
    qv_Control_ResumeSlot(2);
    EXPECT_EQ(qv_Control_IsActionDown(kThrottle, 2), 0);
    qv_Control_ResumeSlot(2);
    EXPECT_EQ(qv_Control_IsActionDown(kThrottle, 2), 3);
    // The count must not go below zero. If it did, the next suspension would only bring it back to
    // zero and the slot would stay live when it should be silent.
    qv_Control_ResumeSlot(2);  // nothing to resume: the slot stays live
    EXPECT_EQ(qv_Control_IsActionDown(kThrottle, 2), 3);

    qv_Control_SuspendSlot(kQvSlotAny);
    EXPECT_EQ(qv_Control_IsActionDown(kThrottle, kQvSlotAny), 0);
    qv_Control_ResumeSlot(kQvSlotAny);
    EXPECT_EQ(qv_Control_IsActionDown(kThrottle, kQvSlotAny), 1);
    // Neither number is a slot that can be suspended. Slot 15, the last one, still answers 16, as
    // it reads the same held pad as the others.
    qv_Control_SuspendSlot(16);
    qv_Control_SuspendSlot(-2);
    EXPECT_EQ(qv_Control_IsActionDown(kThrottle, 15), 16);
}

TEST_F(ControlWrapper, OnlyOneActionIsTriggeredAtATime) {
    qv_Control_SetActionTrigger(3, true);
    // Setting a trigger clears whichever was set before, so 3 is off without having been reset. A
    // number that is not an action is refused before that clearing, which is why 5 survives the
    // next call.
    qv_Control_SetActionTrigger(5, true);
    EXPECT_FALSE(qv_Control_GetActionTrigger(3));
    EXPECT_TRUE(qv_Control_GetActionTrigger(5));
    qv_Control_SetActionTrigger(kActionCount, true);  // not an action: nothing changes
    EXPECT_TRUE(qv_Control_GetActionTrigger(5));
    EXPECT_FALSE(qv_Control_GetActionTrigger(kActionCount));
    qv_Control_ClearActionTriggers();
    EXPECT_FALSE(qv_Control_GetActionTrigger(5));
}

TEST_F(ControlWrapper, InjectionMarksTheFirstKeysChannelOnTheSlotsDevices) {
    qv_Control_InjectAction(kThrottle, 1);
    // The slot has two pads and both get the mark, on the channel of the action's first key. With
    // the player slot still unassigned, or an action out of range, no device is chosen and the
    // call does nothing.
    EXPECT_TRUE(qv_Input_TestBit(Pad(2).markedBits, kR2));
    EXPECT_TRUE(qv_Input_TestBit(Pad(3).markedBits, kR2));
    qv_Control_InjectAction(kThrottle, kQvSlotPlayer);  // no player slot yet: nothing
    qv_Control_InjectAction(kActionCount, 0);
}

// ---- Vibration requests --------------------------------------------------------------------------------

TEST_F(ControlWrapper, ALowMotorRequestMustBeAsStrongAndEndNoEarlier) {
    PadsOnlyFor(0);
    qv_Control_RequestRumble(0, true, 0.5f, 1.0f, 10.0f);
    // A reference to the stored effect and not a copy, so each later check sees what the latest
    // request has left.
    const qvRumbleEffect& low = qv_Rumble_GetPad(2)->low;
    EXPECT_FLOAT_EQ(low.strength, 0.5f);
    EXPECT_EQ(low.start, 10000);
    EXPECT_TRUE(low.fade);
    EXPECT_EQ(qv_Rumble_GetPad(3)->low.start, 10000);  // every pad of the slot

    // The rows build on each other. The effect in place ends at 11000 ms with strength 0.5; row
    // two ends at 10200 + 800 = 11000 and replaces it, since ending at the same time is enough.
    // Row four is then measured against that one and wins with 0.9 and an end at 11200.
    const struct {
        float strength, duration, now;
        bool taken;
    } requests[] = {
        {0.5f, 0.5f, 10.2f, false},  // ends at 10.7 s: earlier
        {0.5f, 0.8f, 10.2f, true},   // ends at 11.0 s: the same millisecond
        {0.4f, 5.0f, 10.3f, false},  // weaker
        {0.9f, 0.9f, 10.3f, true},   // stronger, ends at 11.2 s
    };
    for (const auto& r : requests) {
        qv_Control_RequestRumble(0, false, r.strength, r.duration, r.now);
        // Strength, duration and start are compared together, because a request may share one of
        // them with the effect in place and still have been refused.
        const bool taken = low.strength == r.strength && low.duration == r.duration && low.start == qv_Rumble_SecondsToMs(r.now);
        EXPECT_EQ(taken, r.taken) << r.strength << " " << r.duration << " " << r.now;
    }
    EXPECT_FLOAT_EQ(low.strength, 0.9f);
    EXPECT_EQ(low.start, 10300);
    EXPECT_FALSE(low.fade);

    // Both motors: half the strength; the low one under the rule (0.45 is weaker: kept), the high one always.
    qv_Control_RequestRumbleBoth(0, false, 0.9f, 2.0f, 10.5f);
    EXPECT_FLOAT_EQ(low.strength, 0.9f);
    EXPECT_FLOAT_EQ(qv_Rumble_GetPad(2)->high.strength, 0.45f);
    EXPECT_EQ(qv_Rumble_GetPad(2)->high.start, 10500);

    // This setter writes without the rule, so the weak 0.1 replaces 0.9, and its last argument is
    // already in milliseconds. The setter for the other motor below takes seconds.
    qv_Control_SetRumbleA(0, true, 0.1f, 0.3f, 777);
    EXPECT_FLOAT_EQ(low.strength, 0.1f);
    EXPECT_EQ(low.start, 777);
    qv_Control_SetRumbleBSeconds(0, false, 0.2f, 0.3f, 1.001f);
    EXPECT_EQ(qv_Rumble_GetPad(2)->high.start, 1001);

    // A slot without pads, or out of range, stores nothing.
    qv_Control_RequestRumble(1, false, 1.0f, 9.0f, 20.0f);
    qv_Control_RequestRumble(16, false, 1.0f, 9.0f, 20.0f);
    EXPECT_FLOAT_EQ(low.strength, 0.1f);
}

TEST_F(ControlWrapper, RequestTimesRoundToWholeMilliseconds) {
    EXPECT_EQ(qv_Rumble_SecondsToMs(0.3f), 300);
    // The float nearest to 1.0005 lies slightly below it, so in milliseconds it comes out just
    // under 1000.5 and rounds down to 1000. The value 0.3 is not exact either and still has to
    // give 300.
    EXPECT_EQ(qv_Rumble_SecondsToMs(1.0005f), 1000);
    EXPECT_EQ(qv_Rumble_SecondsToMs(2.5f), 2500);
    qv_Rumble_SetLow(16, false, 1.0f, 1.0f, 0.0f);  // pads are 0-15
    EXPECT_EQ(qv_Rumble_GetPad(16), nullptr);
}

}  // namespace qv_control_wrapper_test

// The device table: its records and their life, the frame update, edges and auto-repeat, the shared
// conversions, and the names of kinds and channels.
namespace qv_input_table_test {

using qv_input_test::FakeClock;
using qv_input_test::InputTest;

// A pad record the test writes by hand.
QV::InputDeviceRecord PadRecord() {
    QV::InputDeviceRecord record;
    // Every byte is zeroed before the fields are set, so nothing in the record is left
    // indeterminate. One of the tests below compares two records byte by byte and depends on that.
    std::memset(&record, 0, sizeof record);
    record.kind = IDT_XINPUT;
    record.flags = kQvInputFlagActive | kQvInputFlagCreated;
    record.channelCount = kQvInputDefaultChannels;
    record.wordCount = kQvInputDefaultWords;
    record.emulationRate = 2.0f;
    record.repeatDelay = 0.2f;
    record.repeatInterval = 0.1f;
    // A timer at rest holds this marker, the value a release puts back. A channel whose timer
    // holds it is treated as newly pressed and pulses at once, so the timers must not be left as
    // the memset made them.
    for (float& timer : record.repeatTimers) timer = kQvRepeatIdle;
    return record;
}

using InputTable = InputTest;

TEST_F(InputTable, InitBuildsKeyboardAndMouseRecordsWithTheirDefaults) {
    const QV::InputDeviceRecord& keyboard = *qv_Input_GetRecord(0);
    EXPECT_EQ(qv_Input_GetKeyboardRecord(), qv_Input_GetRecord(0));
    EXPECT_EQ(keyboard.kind, IDT_KEYBOARD);
    EXPECT_EQ(keyboard.flags, kQvInputFlagActive);  // the DirectInput keyboard, read as a buffered device
    EXPECT_NE(keyboard.diDevice, nullptr);
    EXPECT_EQ(keyboard.channelCount, 128);
    // One bit per channel in words of 32 bits: 128 channels need 4 words, and the 45 channels of
    // the other records need 2.
    EXPECT_EQ(keyboard.wordCount, 4);
    ASSERT_NE(keyboard.channelKeys, nullptr);
    ASSERT_NE(keyboard.keyRecords, nullptr);

    const QV::InputDeviceRecord& mouse = *qv_Input_GetRecord(1);
    EXPECT_EQ(qv_Input_GetMouseRecord(), &mouse);
    EXPECT_EQ(mouse.kind, IDT_MOUSE);
    EXPECT_EQ(mouse.flags, kQvInputFlagActive | kQvInputFlagCreated | kQvInputFlagWindowMode);

    for (int i = 2; i < kQvInputRecords; ++i) {
        // Free records already have their index, sizes and timings, so a device that takes one
        // finds usable defaults. Only the kind says that nothing is connected.
        const QV::InputDeviceRecord& free_record = *qv_Input_GetRecord(i);
        EXPECT_EQ(free_record.kind, IDT_NOT_CONNECTED) << i;
        EXPECT_EQ(free_record.index, i);
        EXPECT_EQ(free_record.channelCount, 45);
        EXPECT_EQ(free_record.wordCount, 2);
        EXPECT_FLOAT_EQ(free_record.emulationRate, 2.0f);
        EXPECT_FLOAT_EQ(free_record.repeatDelay, 0.2f);
        EXPECT_FLOAT_EQ(free_record.repeatInterval, 0.1f);
        EXPECT_FLOAT_EQ(free_record.deadZones[3], 0.2f);
    }
    EXPECT_EQ(qv_Input_GetRecord(16), nullptr);
    EXPECT_EQ(qv_Input_GetRecord(-1), nullptr);
}

TEST_F(InputTable, ReInitKeepsTheKeyboardsChannelBindings) {
    qv_Keyboard_SetChannelKey(100, 0x21);
    qv_Keyboard_SetChannelKey(1, 0x10);
    // A key left as down, to tell the two sorts of state apart: which key a channel watches
    // outlives a second start, but whether a key is held does not.
    Keyboard().keyRecords[0x10].keyFlags = kQvKeyDown;
    qv_Input_Init();
    EXPECT_EQ(qv_Keyboard_GetChannelKey(100), 0x21);
    EXPECT_EQ(qv_Keyboard_GetChannelKey(1), 0x10);
    EXPECT_EQ(qv_Keyboard_GetChannelKey(4), 17);  // a default binding the test left alone
    EXPECT_EQ(Keyboard().channelCount, 128);
    EXPECT_EQ(Keyboard().wordCount, 4);
    // The keys themselves start afresh.
    EXPECT_EQ(Keyboard().keyRecords[0x10].keyFlags, 0u);
}

TEST_F(InputTable, ChannelsArePressedOnlyInTheirFirstDownUpdate) {
    QV::InputDeviceRecord pad = PadRecord();
    const std::vector<bool> down = {true, true, true, false, true};
    // A press needs the channel down now and up in the update before. Frame 4 counts again because
    // frame 3 had it up, and the latched bits simply follow the down state.
    const std::vector<bool> pressed = {true, false, false, false, true};
    for (std::size_t frame = 0; frame < down.size(); ++frame) {
        pad.downBits[0] = down[frame] ? 1u << 24 : 0u;
        qv_Input_UpdateEdges(&pad);
        EXPECT_EQ(qv_Input_TestBit(pad.pressedBits, 24), pressed[frame]) << "frame " << frame;
        EXPECT_EQ(qv_Input_TestBit(pad.latchedBits, 24), down[frame]) << "frame " << frame;
    }
}

TEST_F(InputTable, RepeatPulsesOnThePressThenAfterTheDelayThenEveryInterval) {
    QV::InputDeviceRecord pad = PadRecord();
    std::vector<float> pulses;  // seconds since the press
    for (int frame = 0; frame < 40; ++frame) {
        // No time passes before frame 0, so the press is at second 0. The clock is updated before
        // the repeat step, which counts its timers down by the length of the frame.
        if (frame > 0) FakeClock::Advance(16);
        qv_Time_UpdateRealClock();
        qv_Input_SetBit(pad.downBits, 25);
        qv_Input_UpdateRepeat(&pad);
        if (qv_Input_TestBit(pad.repeatBits, 25)) pulses.push_back(static_cast<float>(frame) * 0.016f);
    }
    ASSERT_GE(pulses.size(), 4u);
    EXPECT_FLOAT_EQ(pulses[0], 0.0f);
    // The first frame past the delay (the countdown runs out within one frame step), then one per interval.
    EXPECT_GT(pulses[1], 0.2f);
    EXPECT_LE(pulses[1], 0.2f + 2 * 0.016f);
    for (std::size_t i = 2; i < pulses.size(); ++i) {
        EXPECT_GT(pulses[i] - pulses[i - 1], 0.1f - 1e-4f);
        EXPECT_LE(pulses[i] - pulses[i - 1], 0.1f + 2 * 0.016f);
    }

    // Letting go clears the pulse and puts the timer to rest in the same update, so the next press
    // pulses at once instead of waiting for what was left of the old interval.
    qv_Input_ClearBit(pad.downBits, 25);
    qv_Input_UpdateRepeat(&pad);
    EXPECT_FALSE(qv_Input_TestBit(pad.repeatBits, 25));
    EXPECT_EQ(pad.repeatTimers[25], kQvRepeatIdle);
}

TEST_F(InputTable, DeadZonesStretchTheRestOfTheRange) {
    // What lies beyond the dead zone is spread over the full range: 0.6 with a zone of 0.2 gives
    // (0.6 - 0.2) / (1 - 0.2) = 0.5, with the sign kept. A zone of 1 or more would make the
    // divisor zero or negative, so it has to give 0.
    const struct {
        float value, dead_zone, expected;
    } cases[] = {
        {0.1f, 0.2f, 0.0f},   {0.6f, 0.2f, 0.5f}, {-0.6f, 0.2f, -0.5f}, {1.0f, 0.2f, 1.0f},
        {0.9f, 1.0f, 0.0f},   {0.9f, 1.5f, 0.0f}, {-1.0f, 0.0f, -1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(qv_Input_ApplyDeadZone(c.value, c.dead_zone), c.expected, 1e-6f) << c.value << " dz " << c.dead_zone;
    }
}

TEST_F(InputTable, StickCrossAxisDeadZoneGrowsWithTheDominantAxis) {
    QV::InputDeviceRecord pad = PadRecord();
    // X is the stronger axis: (0.9 - 0.2) / 0.8 = 0.875. Y then has the larger zone of 0.3875, so
    // (0.4 - 0.3875) / 0.6125 leaves about 0.0204. Without the cross value in the next call Y
    // keeps its own zone and gives 0.2 / 0.8 = 0.25.
    qv_Input_SetStick(&pad, 0, 3, 0.9f, 0.4f, 0.2f, 0.2f, 0.0f, 0.5f);
    EXPECT_NEAR(pad.values[0], 0.875f, 1e-5f);
    EXPECT_NEAR(pad.values[3], 0.0204f, 1e-4f);  // the Y dead zone grew to 0.3875

    qv_Input_SetStick(&pad, 0, 3, 0.9f, 0.4f, 0.2f, 0.2f, 0.0f, 0.0f);
    EXPECT_NEAR(pad.values[3], 0.25f, 1e-5f);

    // Y dominant: X takes the cross dead zone. A cross value that would grow past 1 stays finite.
    qv_Input_SetStick(&pad, 0, 3, 0.4f, -2.0f, 0.2f, 0.2f, 9.0f, 0.0f);
    EXPECT_FLOAT_EQ(pad.values[3], -1.0f);
    EXPECT_TRUE(std::isfinite(pad.values[0]));
    EXPECT_EQ(pad.values[0], 0.0f);

    // Raw values, with the centre offset taken off.
    qv_Input_SetStickRaw(&pad, 7, 10, 32767 + 1000, 0, 0.0f, 0.0f, 0.0f, 0.0f, 1000, 0, true, false);
    EXPECT_FLOAT_EQ(pad.values[7], 1.0f);
    EXPECT_FLOAT_EQ(pad.values[10], 0.0f);
}

TEST_F(InputTable, SplitAxisSetsDownBitsFromTheEightBitThreshold) {
    QV::InputDeviceRecord pad = PadRecord();
    pad.values[0] = -0.5f;  // 8-bit 63: not down
    // The axis in channel 0 is split into a negative half in channel 1 and a positive one in
    // channel 2. 0.5 * 127 is 63.5 and is cut to 63, one short of the 64 that counts as down.
    qv_Input_SplitAxis(&pad, 0, 1, 2, 1, 0, 2, 0);
    EXPECT_EQ(pad.values8[1], 63);
    EXPECT_EQ(pad.values8[0], -63);
    EXPECT_EQ(pad.values[2], 0.0f);
    EXPECT_EQ(pad.downBits[0], 0u);

    // 0.504 * 127 is just over 64, so both the half and the axis itself are down, bits 2 and 0. In
    // 16 bits 0.504 * 32767 is cut to 16514. The negative half, which held 63 before, has to fall
    // to 0.
    pad.values[0] = 0.504f;  // 8-bit 64: down, with the axis
    qv_Input_SplitAxis(&pad, 0, 1, 2, 1, 0, 2, 0);
    EXPECT_EQ(pad.values8[2], 64);
    EXPECT_EQ(pad.values16[2], 16514);
    EXPECT_EQ(pad.values[1], 0.0f);
    EXPECT_EQ(pad.downBits[0], (1u << 2) | 1u);

    pad.values[0] = 0.0f;
    qv_Input_SplitAxis(&pad, 0, 1, 2, 1, 0, 2, 0);
    EXPECT_EQ(pad.values16[2], 0);
    EXPECT_EQ(pad.values8[0], 0);
}

TEST_F(InputTable, SetAxisClampsRawValuesAndMovesTheMagnitudeToOneHalf) {
    QV::InputDeviceRecord pad = PadRecord();
    // A raw axis reaches -32768 on one side but only 32767 on the other. The extra step is clamped
    // to -32767, so both ends give a full 1 and the 8-bit half gives 127 and not 128.
    qv_Input_SetAxis(&pad, 14, 15, 16, -32768, 0.0f);
    EXPECT_FLOAT_EQ(pad.values[14], -1.0f);
    EXPECT_EQ(pad.values16[14], -32767);
    EXPECT_EQ(pad.values8[15], 127);
    EXPECT_FLOAT_EQ(pad.values[15], 1.0f);

    // Crossing over to the other side leaves nothing held on the first one.
    qv_Input_SetAxis(&pad, 14, 15, 16, 16384, 0.0f);
    EXPECT_GT(pad.values[16], 0.49f);
    EXPECT_EQ(pad.values[15], 0.0f);
    EXPECT_EQ(pad.values8[15], 0);

    // 1000 / 32767 is about 0.03 and lies inside the zone of 0.2. All forms of the value must go
    // to zero together, or a reader of the 16-bit value would still see the stick moved.
    qv_Input_SetAxis(&pad, 14, 15, 16, 1000, 0.2f);  // inside the dead zone
    EXPECT_EQ(pad.values[14], 0.0f);
    EXPECT_EQ(pad.values16[16], 0);
}

TEST_F(InputTable, ChannelsOutsideTheRecordAreRefused) {
    QV::InputDeviceRecord pad = PadRecord();
    const QV::InputDeviceRecord before = pad;
    // Channel 44 is the record's last, but its halves 45 and 46 are not channels. The call is
    // refused as a whole: writing the axis without its halves would leave the record contradicting
    // itself.
    qv_Input_SetAxis(&pad, 44, 45, 46, 32767, 0.0f);
    qv_Input_SetStick(&pad, -1, 3, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    qv_Input_SplitAxis(&pad, 0, 1, 2, 1, 0, 200, 0);
    qv_Input_RampAxis(&pad, 127, 128, 129);
    qv_Input_RampButton(&pad, 45);
    // The count alone is not trusted as a limit. Channel 130 is below this count but beyond the
    // arrays, whose last index is 127, so the fixed size has to be checked too. The count is put
    // back afterwards because the comparison covers the entire record.
    pad.channelCount = 200;  // a damaged count cannot reach past the arrays either
    qv_Input_RampButton(&pad, 130);
    pad.channelCount = before.channelCount;
    EXPECT_EQ(std::memcmp(&pad, &before, sizeof pad), 0);

    // A null record is left alone by every per-record call.
    qv_Input_SetAxis(nullptr, 0, 1, 2, 1, 0.0f);
    qv_Input_SetStick(nullptr, 0, 3, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    qv_Input_SplitAxis(nullptr, 0, 1, 2, 1, 0, 2, 0);
    qv_Input_RampAxis(nullptr, 0, 1, 2);
    qv_Input_RampButton(nullptr, 0);
    qv_Input_UpdateEdges(nullptr);
    qv_Input_UpdateRepeat(nullptr);
    qv_Input_ReleaseDevice(nullptr);
}

TEST_F(InputTable, PerRecordSettingsIgnoreIndicesOutsideTheTable) {
    qv_Input_SetRepeatTiming(3, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(qv_Input_GetRecord(3)->repeatDelay, 0.5f);
    EXPECT_FLOAT_EQ(qv_Input_GetRecord(3)->repeatInterval, 0.25f);
    qv_Input_SetRepeatTiming(16, 9.0f, 9.0f);
    qv_Input_SetRepeatTiming(-1, 9.0f, 9.0f);
    qv_Input_SetEmulationSpeed(16, 1.0f);
    qv_Input_SetEmulationSpeed(2, 0.0f);   // not a time: ignored rather than an infinite rate
    qv_Input_SetEmulationSpeed(2, -1.0f);
    // NaN needs its own case, since every ordering comparison with it is false: a check written as
    // refusing values at or below zero would let it through.
    qv_Input_SetEmulationSpeed(2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(qv_Input_GetRecord(2)->emulationRate, 2.0f);
    for (int i = 0; i < kQvInputRecords; ++i) {
        if (i == 3) continue;
        EXPECT_FLOAT_EQ(qv_Input_GetRecord(i)->repeatDelay, 0.2f) << i;
    }

    // The two values are for X and Y and are repeated for the second stick, so entries 0 and 2 are
    // equal and so are 1 and 3. No record is named in the call; record 7, still free, has them as
    // well.
    qv_Input_SetStickDeadZones(0.1f, 0.3f);
    const float* zones = qv_Input_GetRecord(7)->deadZones;
    EXPECT_FLOAT_EQ(zones[0], 0.1f);
    EXPECT_FLOAT_EQ(zones[1], 0.3f);
    EXPECT_FLOAT_EQ(zones[2], 0.1f);
    EXPECT_FLOAT_EQ(zones[3], 0.3f);
}

TEST_F(InputTable, NamesOfKindsAndChannels) {
    // Letter case is ignored but the name has to be complete, so BUTTON alone finds nothing. The
    // CUSTOM names are for display only: channel 34 has one, yet searching for such a name gives
    // -1.
    const struct {
        const char* name;
        int channel;
    } finds[] = {{"button_box", 27}, {"BUTTON_BACK", 29}, {"button_x", 24}, {"Left_Stick_Y", 3},
                 {"CUSTOM_1", -1},   {"BUTTON", -1},      {"", -1},         {nullptr, -1}};
    for (const auto& f : finds) EXPECT_EQ(qv_Input_FindChannel(f.name), f.channel) << (f.name ? f.name : "null");

    EXPECT_STREQ(qv_Input_GetChannelName(0), "LEFT_STICK_X");
    EXPECT_STREQ(qv_Input_GetChannelName(34), "CUSTOM_5");
    EXPECT_STREQ(qv_Input_GetChannelName(35), "UNKNOWN");
    EXPECT_STREQ(qv_Input_GetChannelName(-1), "UNKNOWN");

    EXPECT_STREQ(qv_Input_GetKindName(3), "IDT_KEYBOARD");
    EXPECT_STREQ(qv_Input_GetKindName(23), "IDT_PS_VITA_REMOTE_PLAY");
    EXPECT_STREQ(qv_Input_GetKindName(24), "ERROR");
    EXPECT_STREQ(qv_Input_GetKindName(-1), "ERROR");

    QV::InputDeviceRecord record = PadRecord();
    // The display name is a separate list from the kind's own name, and a kind outside the table
    // gives ERROR here too, as does a null record.
    const struct {
        int kind;
        const char* display;
    } displays[] = {{IDT_XINPUT, "UNKNOWN"}, {IDT_KEYBOARD, "KEYBOARD"}, {IDT_NOT_CONNECTED, "NOT CONNECTED"},
                    {IDT_PXL, "PanthaXL"},   {IDT_PAD, "STANDARD PAD"},  {99, "ERROR"}};
    for (const auto& d : displays) {
        record.kind = d.kind;
        EXPECT_STREQ(qv_Input_GetDeviceName(&record), d.display) << d.kind;
    }
    EXPECT_STREQ(qv_Input_GetDeviceName(nullptr), "ERROR");
}

TEST_F(InputTable, ClearAllForgetsEveryChannelKeyAndTypedCharacter) {
    QV::InputDeviceRecord& mouse = *qv_Input_GetMouseRecord();
    // Whole words are filled, not single bits, so a clear that missed part of a word would show.
    // The last channels, 44 and 127, are set for the same reason at the ends of the ranges.
    mouse.downBits[0] = mouse.pressedBits[0] = mouse.previousDownBits[0] = mouse.repeatBits[0] = ~0u;
    mouse.analogBits[1] = mouse.axisBits[1] = ~0u;
    mouse.values[44] = 0.5f;
    mouse.values16[3] = 7;
    mouse.values8[127] = 9;
    SetKey(30, true);
    KeyOf(30).keyRepeatTimer = 0.1f;
    qv_Input_PushTypedChar(30, 'a', 10, 0);

    qv_Input_ClearAll();
    EXPECT_EQ(mouse.downBits[0] | mouse.pressedBits[0] | mouse.previousDownBits[0] | mouse.repeatBits[0], 0u);
    EXPECT_EQ(mouse.analogBits[1] | mouse.axisBits[1], 0u);
    EXPECT_EQ(mouse.values[44], 0.0f);
    EXPECT_EQ(mouse.values16[3], 0);
    EXPECT_EQ(mouse.values8[127], 0);
    EXPECT_EQ(KeyOf(30).keyFlags, 0u);
    // The key's timer goes back to the idle marker and not to zero, as elsewhere a timer that is
    // not idle means a repeat in progress.
    EXPECT_EQ(KeyOf(30).keyRepeatTimer, kQvRepeatIdle);
    EXPECT_EQ(qv_Input_CountTypedChars(), 0);
}

TEST_F(InputTable, UpdateRunsOnlyWhileActiveOrAskedToReadInTheBackground) {
    SetKey(57, true);  // Space: the pad's button B
    // With this off and the window not active, a tick leaves the record untouched even though the
    // key is down. The same held key is then picked up by the first update that is allowed, and
    // counts as pressed there.
    qv_Input_SetProcessWhileInactive(false);
    Tick();
    EXPECT_FALSE(Bit(Keyboard().downBits, 25));
    qv_Input_SetProcessWhileInactive(true);
    Tick();
    EXPECT_TRUE(Bit(Keyboard().downBits, 25));
    EXPECT_TRUE(Bit(Keyboard().pressedBits, 25));
    // The mask has one bit per record, and the keyboard is record 0. It adds up activity until it
    // is cleared by hand.
    EXPECT_EQ(qv_Input_GetActivityMask(), 1u);
    EXPECT_TRUE(qv_Input_WasKindActive(IDT_KEYBOARD));
    EXPECT_FALSE(qv_Input_WasKindActive(IDT_MOUSE));
    qv_Input_ClearActivity();
    EXPECT_EQ(qv_Input_GetActivityMask(), 0u);
}

TEST_F(InputTable, WhileTheConsoleIsOpenOnlyTheKeyboardReports) {
    QV::InputDeviceRecord& pad = *qv_Input_GetRecord(2);
    pad = PadRecord();
    // The assignment above overwrote the entire table record, its index included, so the index has
    // to be set again.
    pad.index = 2;
    // Stale state from before the console opened: the update must wipe it, or a button held at
    // that moment would go on acting behind the console. The keyboard is exempt, since the console
    // itself is typed into.
    pad.pressedBits[0] = pad.repeatBits[0] = 1u << 24;
    pad.values[24] = 1.0f;
    pad.values8[24] = 127;
    SetKey(57, true);
    qv_Console_SetOpen(true);
    Tick();
    EXPECT_EQ(pad.pressedBits[0] | pad.downBits[0] | pad.repeatBits[0], 0u);
    EXPECT_EQ(pad.values[24], 0.0f);
    EXPECT_EQ(pad.values8[24], 0);
    EXPECT_TRUE(Bit(Keyboard().downBits, 25));
}

TEST_F(InputTable, AResetRequestKeepsEverythingAtZeroForThreeQuartersOfASecond) {
    SetKey(57, true);
    Tick();
    qv_System_RequestInputReset();
    int frames = 0;
    for (; frames < 100 && qv_System_IsInputResetRequested(); ++frames) {
        // The reset clears the key's flags in every frame, so a key that is really held has to be
        // set again each time. Without this line the later frames would pass with no input to
        // suppress.
        SetKey(57, true);  // held throughout
        Tick(40);
        EXPECT_FALSE(Bit(Keyboard().downBits, 25)) << "frame " << frames;
        EXPECT_EQ(KeyOf(57).keyFlags, 0u);
    }
    // 40 ms frames: the request ends in the first frame more than 0.75 s after it (0.76 s).
    EXPECT_EQ(frames, 19);
    EXPECT_NE(qv_GetControlWrapper(), nullptr);
    SetKey(57, true);
    Tick();
    EXPECT_TRUE(Bit(Keyboard().downBits, 25));
}

TEST_F(InputTable, ReleasingAndShuttingDownFreeTheRecords) {
    QV::InputDeviceRecord* keyboard = qv_Input_GetKeyboardRecord();
    qv_Input_ReleaseDevice(keyboard);
    EXPECT_EQ(keyboard->kind, IDT_NOT_CONNECTED);
    EXPECT_EQ(keyboard->channelKeys, nullptr);
    EXPECT_EQ(keyboard->keyRecords, nullptr);
    EXPECT_EQ(qv_Input_GetKeyboardRecord(), nullptr);
    // A released record can be released again, and an update without a keyboard must pass over it:
    // the pointer to the keyboard is null by now.
    qv_Input_ReleaseDevice(keyboard);  // already free
    Tick();                            // no keyboard: its step is skipped

    // Past 16 records the layer makes records of its own, which shut-down frees.
    for (int i = 2; i < kQvInputRecords; ++i) ASSERT_TRUE(qv_InputPC_IsTableRecord(qv_InputPC_TakeRecord()));
    // The table has no record left to give, so this one is allocated separately and numbered on
    // from the table, with 16. It is made the keyboard so that shut-down meets a live device
    // outside the table, which it must delete and not merely mark as free.
    qv_Input_State().keyboard = qv_InputPC_TakeRecord();
    ASSERT_NE(qv_Input_State().keyboard, nullptr);
    EXPECT_FALSE(qv_InputPC_IsTableRecord(qv_Input_State().keyboard));
    EXPECT_EQ(qv_Input_State().keyboard->index, 16);
    qv_Input_State().keyboard->kind = IDT_KEYBOARD;
    qv_Keyboard_SetupPad();
    qv_Input_Shutdown();
    EXPECT_EQ(qv_Input_GetKeyboardRecord(), nullptr);
    EXPECT_EQ(qv_Input_GetMouseRecord(), nullptr);
    EXPECT_EQ(qv_Input_GetRecord(1)->kind, IDT_NOT_CONNECTED);
}

TEST_F(InputTable, FlagBitsHaveOneMeaningEach) {
    constexpr std::uint32_t record_flags[] = {kQvInputFlagActive, kQvInputFlagCreated, kQvInputFlagActivity,
                                              kQvInputFlagWindowMode};
    constexpr std::uint32_t key_flags[] = {kQvKeyDown, kQvKeyRepeat, kQvKeyPressed, kQvKeyReleasePending};
    // Both lists need the same number of entries, as the loop deduces a single pointer type for
    // the two. A flag added to one list alone does not compile.
    for (const auto* flags : {&record_flags, &key_flags}) {
        // Starts again for each list. Record flags and key flags are kept in different fields, so
        // a value may appear in both lists but not twice in one.
        std::uint32_t seen = 0;
        for (std::uint32_t flag : *flags) {
            // Subtracting 1 flips the lowest set bit and those below it, so the result is zero for
            // a power of two and not for a value with two bits: 4 & 3 is 0, while 6 & 5 is 4.
            EXPECT_EQ(flag & (flag - 1), 0u) << "one bit";
            EXPECT_EQ(seen & flag, 0u) << "shared bit";
            seen |= flag;
        }
    }
}

}  // namespace qv_input_table_test
