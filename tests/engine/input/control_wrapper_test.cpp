// The control wrapper: loading action names and bindings, the distinct key list, the slot device table,
// player slots, suspension, triggers and vibration requests.
#include "control_TestSupport.h"

#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/input/qv_ControlRumble.h"
#include "engine/input/qv_KeyNames.h"
#include "engine/input/qv_KeyboardPad.h"
#include "engine/input/qv_Rumble.h"
#include "engine/system/diag/qv_Debug.h"
#include "tests/support/child_process.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace qv_control_wrapper_test {

using namespace qv_control_test;

using ControlWrapper = ControlTest;

// ---- Loading ----------------------------------------------------------------------------------------

TEST_F(ControlWrapper, LoadsNamesAndFindsActionsIgnoringCase) {
    // The fixture has already loaded its mapping, so these lookups read a filled table. Valid
    // indices run from 0 to kActionCount - 1; the count itself and -1 both give a null name.
    EXPECT_EQ(qv_Control_GetActionCount(), kActionCount);
    EXPECT_STREQ(qv_Control_GetActionName(kThrottle), "THROTTLE");
    EXPECT_EQ(qv_Control_GetActionName(kActionCount), nullptr);
    EXPECT_EQ(qv_Control_GetActionName(-1), nullptr);
    EXPECT_EQ(qv_Control_FindAction("quit"), kQuit);
    EXPECT_EQ(qv_Control_FindAction(std::string("Also_Fire")), kAlsoFire);
    // An unknown or null name answers 0, not a negative value. As 0 is also a valid index, the
    // result alone does not tell "not found" from the action at index 0.
    EXPECT_EQ(qv_Control_FindAction("NOT_AN_ACTION"), 0);
    EXPECT_EQ(qv_Control_FindAction(static_cast<const char*>(nullptr)), 0);
}

TEST_F(ControlWrapper, EveryLineIsABindingOnEverySlotWithItsOwnCopy) {
    // Bindings are indexed by slot first and then by line of the section, so [0][1] is the second
    // line as slot 0 sees it.
    const QV::ControlActionRow& row = Wrapper().actions[kAccelerate];
    const QV::ControlKey& w = row.bindings[0][0].keys[0];
    const QV::ControlKey& up = row.bindings[0][1].keys[0];
    EXPECT_EQ(w.kind, kQvControlKeyboard);
    // For a keyboard key, code is a channel number and not the key code. The keyboard record's
    // channelKeys turns the channel back into the key code.
    EXPECT_EQ(qv_Input_GetKeyboardRecord()->channelKeys[w.code], kKeyW);
    EXPECT_EQ(qv_Input_GetKeyboardRecord()->channelKeys[up.code], 200);
    for (int slot = 0; slot < kQvControlSlots; ++slot) {
        // ASSERT leaves the test here on a mismatch, so the inner loop never reads a binding that
        // does not exist.
        ASSERT_EQ(row.bindingCount[slot], 2) << slot;
        for (int b = 0; b < 2; ++b) {
            const QV::ControlBinding& binding = row.bindings[slot][b];
            ASSERT_EQ(binding.keyCount, 1);
            // One ControlKey is compared because keyCount was just found to be 1. Equal bytes at a
            // different address show that each slot owns a copy and does not point into slot 0's
            // array; slot 0 is skipped, as it would be compared with itself.
            EXPECT_EQ(std::memcmp(binding.keys, row.bindings[0][b].keys, sizeof(QV::ControlKey)), 0);
            if (slot == 0) continue;
            EXPECT_NE(binding.keys, row.bindings[0][b].keys);
        }
    }
    // Lines for other platforms are skipped; an action without a section has no bindings.
    EXPECT_EQ(Wrapper().actions[kQuit].bindingCount[5], 1);
    EXPECT_EQ(Wrapper().actions[kUnbound].bindingCount[0], 0);
    EXPECT_EQ(Wrapper().actions[kUnbound].bindings[0], nullptr);
    // A chord has both keys in its one binding.
    EXPECT_EQ(Wrapper().actions[kCopy].bindings[3][0].keyCount, 2);
}

TEST_F(ControlWrapper, MissingArgumentsAndPathsChangeNothing) {
    // The table's address is kept so that the end of the test can tell whether a refused call
    // replaced it.
    const QV::ControlActionRow* table = Wrapper().actions;
    EXPECT_EQ(qv_Control_LoadDefinitions("/no/such/folder/controls", kActions, kActionCount), kQvControlCannotOpen);
    EXPECT_EQ(qv_Control_LoadDefinitions(nullptr, kActions, kActionCount), kQvControlCannotOpen);
    EXPECT_EQ(qv_Control_LoadDefinitionsFromScript(nullptr, kActions, kActionCount), kQvControlMissingArgument);
    EXPECT_EQ(qv_Control_LoadDefinitionsFromScript(qv_Scripting_FromText(kMapping), nullptr, 3), kQvControlMissingArgument);
    EXPECT_EQ(qv_Control_LoadDefinitionsFromScript(qv_Scripting_FromText(kMapping), kActions, 0), kQvControlMissingArgument);
    // A count of 2 is not enough: a null first name makes the whole list count as missing.
    const char* const no_first[] = {nullptr, "QUIT"};
    EXPECT_EQ(qv_Control_LoadDefinitionsFromScript(qv_Scripting_FromText(kMapping), no_first, 2), kQvControlMissingArgument);
    EXPECT_EQ(qv_Control_SetActions(nullptr, 4), kQvControlMissingArgument);
    // The same address and count after eight refused calls mean that arguments are checked before
    // the old table is given up. A failed load therefore leaves the previous bindings in use.
    EXPECT_EQ(Wrapper().actions, table);
    EXPECT_EQ(qv_Control_GetActionCount(), kActionCount);
}

TEST_F(ControlWrapper, LoadsFromAFileAndSetActionsClearsEveryBinding) {
    qv_File_Init();
    qv_test::TempFolder folder;
    qv_files_test::WriteBytes(folder.Path() + "/controls.TXT", kMapping);
    // The loader also finds the file under its ".TXT" name.
    EXPECT_EQ(qv_Control_LoadDefinitions((folder.Path() + "/controls.cfg").c_str(), kActions, kActionCount), 16);
    // Two FIRE bindings show that the file's contents were parsed and not merely that a file was
    // opened.
    EXPECT_EQ(Wrapper().actions[kFire].bindingCount[0], 2);

    // Passing the same names again still drops every binding, and the distinct key list restarts
    // at 0. Bindings have to be loaded again after this call; until then an action reads as not
    // down.
    EXPECT_EQ(qv_Control_SetActions(kActions, kActionCount), 16);
    EXPECT_EQ(Wrapper().actions[kFire].bindingCount[0], 0);
    EXPECT_EQ(Wrapper().keyCount, 0);
    EXPECT_EQ(qv_Control_IsActionDown(kFire, 0), 0);
}

TEST_F(ControlWrapper, TheBindingHookSeesEveryLineRead) {
    // Being static, the list can be used by the lambda without a capture. It also outlives the
    // test body, so it is cleared before use.
    static std::vector<std::string> seen;
    seen.clear();
    qv_Control_SetBindingHook([](int action, int binding, const char* text) {
        seen.push_back(std::to_string(action) + ":" + std::to_string(binding) + ":" + text);
        return true;
    });
    // The binding number restarts at 0 in each section, and a chord reaches the hook as one
    // unsplit line. "3:0:PC_LCONTROL,PC_C" is thus action 3, first binding, both keys.
    ASSERT_EQ(Load("[ACCELERATE]\nPC_W\nPC_UP\n[COPY]\nPC_LCONTROL,PC_C\n"), 16);
    EXPECT_EQ(seen, (std::vector<std::string>{"2:0:PC_W", "2:1:PC_UP", "3:0:PC_LCONTROL,PC_C"}));
    // Unhooks the callback so that later loads no longer append to the list.
    qv_Control_SetBindingHook(nullptr);
}

TEST_F(ControlWrapper, SectionsAndLinesBeyondTheirLimitsAreCutAndLogged) {
    qv_files_test::LogCapture log;
    std::string text = "[FIRE]\n";
    for (int line = 0; line < 12; ++line) text += "PC_F" + std::to_string(line % 10 + 1) + "\n";
    text += "[ACCELERATE]\nPC_1,PC_2,PC_3,PC_4,PC_5,PC_6,PC_7,PC_8,PC_9,PC_0,PC_Q,PC_W\n";
    ASSERT_EQ(Load(text.c_str()), 16);
    // The first ten lines are kept and the section still loads; the surplus is no error.
    EXPECT_EQ(Wrapper().actions[kFire].bindingCount[0], 10);
    EXPECT_EQ(Wrapper().actions[kAccelerate].bindings[0][0].keyCount, 10);
    // Two lines were dropped, but the message appears once for the section. The same holds for the
    // two surplus names in the chord below.
    EXPECT_EQ(log.Count("binding lines beyond 10 ignored in [FIRE]"), 1);
    EXPECT_EQ(log.Count("key names beyond 10 per binding ignored in [ACCELERATE]"), 1);
}

TEST_F(ControlWrapper, UnknownAndEmptyKeyNamesRejectTheirBinding) {
    QV_EXPECT_FATAL_ERROR(Load("[FIRE]\nPC_SPACE\nPC_NOT_A_KEY\n"), "Name = PC_NOT_A_KEY");
    // The doubled comma yields an empty name, which is as fatal as an unknown one.
    QV_EXPECT_FATAL_ERROR(Load("[FIRE]\nPC_SPACE,,PC_A\n"), "Name = $");

    // Set to carry on, the loader skips the bad lines and keeps the rest.
    qv_SetContinueAfterError(true);
    // Three of the four lines are bad: an unknown name, a trailing comma and a leading comma. One
    // bad name discards the whole line, so PC_SPACE and PC_B are not kept as shorter bindings,
    // which would fire on fewer keys than the line asked for.
    const int result = Load("[FIRE]\nPC_NOT_A_KEY\nPC_SPACE,\nPC_A\n,PC_B\n");
    // Switched back before the checks, because a failing ASSERT returns at once and would leave
    // the setting on.
    qv_SetContinueAfterError(false);
    EXPECT_EQ(result, 16);
    // The surviving line takes index 0; rejected lines leave no gaps.
    ASSERT_EQ(Wrapper().actions[kFire].bindingCount[0], 1);
    EXPECT_EQ(qv_Input_GetKeyboardRecord()->channelKeys[Wrapper().actions[kFire].bindings[0][0].keys[0].code], kKeyA);
}

TEST_F(ControlWrapper, EachKeyCodeGetsOneKeyboardChannel) {
    // FIRE and ALSO_FIRE share Space: one entry in the list, one channel.
    const QV::ControlKey& fire = Wrapper().actions[kFire].bindings[0][0].keys[0];
    const QV::ControlKey& also = Wrapper().actions[kAlsoFire].bindings[0][0].keys[0];
    // Equal codes here mean equal channels: the second mention of Space found the entry made by
    // the first.
    EXPECT_EQ(fire.code, also.code);
    int space_entries = 0;
    for (int i = 0; i < Wrapper().keyCount; ++i) space_entries += Wrapper().keyCodes[i] == kKeySpace;
    EXPECT_EQ(space_entries, 1);
    for (int i = 0; i < Wrapper().keyCount; ++i) {
        // A key's position in keyCodes is its channel number. Both arrays must stay in step, since
        // bindings store just that number.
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
        // The code >= 0 test leaves out rows without a real key code, such as a code of -1, which
        // stands for any key.
        if ((entry->kind == kQvControlKeyboard || entry->kind == kQvControlMouseButton) && entry->code >= 0) {
            names.push_back(entry->name);
        }
    }
    const char* sections[] = {"QUIT", "ACCELERATE", "COPY", "ANYTHING", "STEER", "LOOK", "FIRE"};
    std::string mapping;
    for (std::size_t first = 0, line = 0; first < names.size(); first += 10, ++line) {
        // Seven sections of three lines of ten names hold 210 names. If the name table outgrows
        // that, this stops the test before the sections array is read past its end; adding a
        // section name makes room.
        ASSERT_LT(line / 3, std::size(sections));
        if (line % 3 == 0) mapping += std::string("[") + sections[line / 3] + "]\n";
        for (std::size_t i = first; i < std::min(first + 10, names.size()); ++i) mapping += (i > first ? "," : "") + names[i];
        mapping += "\n";
    }
    int distinct = 0;
    // The first load sets the expected number of keys and each later one must match it, so nothing
    // carries over from load to load.
    for (int load = 0; load < 4; ++load) {
        ASSERT_EQ(Load(mapping.c_str()), 16) << "load " << load;
        if (load == 0) distinct = Wrapper().keyCount;
        EXPECT_EQ(Wrapper().keyCount, distinct);
    }
    // Guards the test itself: if the filter above let through few names, the repeated loads would
    // prove little.
    EXPECT_GT(distinct, 100);
    EXPECT_LE(distinct, kQvControlMaxKeys);
    for (int i = 0; i < distinct; ++i) EXPECT_EQ(qv_Input_GetKeyboardRecord()->channelKeys[i], Wrapper().keyCodes[i]);
}

TEST_F(ControlWrapper, The129thDistinctKeyCodeIsRefused) {
    // The code fills the key table and leaves continue-after-error switched on. Running it in a
    // child process keeps both away from the other tests.
    QV_RUN_IN_CHILD({
        QV::ControlWrapper& wrapper = Wrapper();
        ASSERT_EQ(qv_Control_SetActions(kActions, kActionCount), 16);
        std::int32_t channel = 0;
        for (int code = 0; code < kQvControlMaxKeys; ++code) QV_CHILD_CHECK(wrapper.MapKeyCode(code, &channel));
        // Codes already listed do not count again.
        QV_CHILD_CHECK(wrapper.MapKeyCode(5, &channel) && channel == 5);
        bool raised = false;
        try {
            // SetActions emptied the list, so codes 0 to 127 took channels 0 to 127 in order and
            // 200 is the first code without a channel. By default that raises a fatal error; with
            // continue-after-error set, the call returns false instead. The count stays at its
            // maximum either way.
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
    // Leaves a recognisable value behind, so that the default read after the shutdown proves the
    // old state is gone.
    qv_Control_SetPlayerSlot(1, 4);
    EXPECT_EQ(qv_Control_Shutdown(), 0);
    // A second shutdown with no wrapper left is harmless and returns the same 0.
    EXPECT_EQ(qv_Control_Shutdown(), 0);
    EXPECT_EQ(qv_Control_GetActionCount(), 0);
    // The two defaults differ: an unassigned player slot reads kQvSlotAny, while its saved
    // counterpart reads kQvSlotNone.
    EXPECT_EQ(qv_Control_GetPlayerSlot(1), kQvSlotAny);
    EXPECT_EQ(qv_Control_GetSavedPlayerSlot(1), kQvSlotNone);
    EXPECT_EQ(qv_Control_GetLastActiveSlot(), -1);
    EXPECT_EQ(qv_Control_IsActionPressed(kFire, 0), 0);
}

// ---- The slot device table ------------------------------------------------------------------------------

TEST_F(ControlWrapper, DefaultAssignmentGivesSlotZeroTheKeyboardAndEverySlotThePads) {
    for (int slot = 0; slot < kQvControlSlots; ++slot) {
        const bool first = slot == 0;
        // Bit n of a mask stands for device n: 0 is the keyboard, 1 the mouse, 2 and 3 the pads.
        // Mouse buttons carry bit 0, not bit 1, because they are read from the keyboard record.
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlKeyboard), first ? 0b0001 : 0) << slot;
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlMouseAxis), first ? 0b0010 : 0) << slot;
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlMouseButton), first ? 0b0001 : 0) << slot;
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlPad), 0b1100) << slot;
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlSensor), 0b1100) << slot;
        // A mask of 0 means that the kind is allowed but has no device, whereas -1 marks the kind
        // as absent.
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlTouch), 0) << slot;
        // These three ask whether the kind is absent, not whether a device is there. They are
        // therefore true for slots 1 and up, whose keyboard and mouse masks are 0, and the primary
        // kind is the mouse there as well.
        EXPECT_TRUE(qv_Control_SlotHasKeyboard(slot));
        EXPECT_TRUE(qv_Control_SlotHasPad(slot));
        EXPECT_TRUE(qv_Control_SlotHasMouse(slot));
        EXPECT_EQ(qv_Control_GetSlotPrimaryKind(slot), kQvControlMouseAxis);
    }
    EXPECT_EQ(qv_Control_GetSlotMouseDevice(0), 1);
    // Slot 1 has a mouse mask of 0, so there is no device number to give, even though SlotHasMouse
    // says true.
    EXPECT_EQ(qv_Control_GetSlotMouseDevice(1), -1);
    EXPECT_EQ(qv_Control_FindSlotWithDevice1(kQvControlMouseAxis), 0);
    // The search looks for bit 1 in the mask of the given kind. The pad masks are 0b1100 and have
    // no such bit; kind 6 is out of range.
    EXPECT_EQ(qv_Control_FindSlotWithDevice1(kQvControlPad), kQvSlotNone);
    EXPECT_EQ(qv_Control_FindSlotWithDevice1(6), kQvSlotNone);
}

TEST_F(ControlWrapper, TheSharedKeyboardGoesToEverySlot) {
    qv_Control_SetSharedKeyboard(true);
    qv_Control_AssignDefaultDevices();
    for (int slot = 0; slot < kQvControlSlots; ++slot) {
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlKeyboard), 0b0001) << slot;
        // Sharing the keyboard shares the mouse axes and buttons too, not just the keys.
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlMouseAxis), 0b0010) << slot;
        EXPECT_EQ(qv_Control_GetSlotMask(slot, kQvControlMouseButton), 0b0001) << slot;
    }
}

TEST_F(ControlWrapper, RemovingAndClearingDevicesMarksKindsAbsent) {
    // The result is the mask as it was before the removal, 0b1100, and the slot keeps 0b1000.
    // Removing a device that is not in the mask gives -1.
    EXPECT_EQ(qv_Control_RemoveSlotDevice(kQvControlPad, 4, 2), 0b1100);
    EXPECT_EQ(qv_Control_GetSlotPads(4), 0b1000);  // the other pad stays
    EXPECT_EQ(qv_Control_RemoveSlotDevice(kQvControlPad, 4, 2), -1);  // not there any more

    EXPECT_EQ(qv_Control_RemoveSlotDevice(kQvControlMouseAxis, 0, 1), 0b0010);
    // Taking out the last device turns the mask into -1, not 0, so the kind becomes absent. The
    // mouse buttons go with the axes although their bit belongs to device 0, and the primary kind
    // falls back to the keyboard.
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
    // Runs over every kind, including the keyboard cleared just before, so clearing a kind twice
    // is allowed. With no kind left, the primary kind is -1.
    for (int kind = 0; kind < kQvControlKinds; ++kind) qv_Control_ClearSlotKind(kind, 7);
    EXPECT_EQ(qv_Control_GetSlotPrimaryKind(7), -1);
    EXPECT_FALSE(qv_Control_SlotHasPad(7));

    // Out of range: the neutral answer, nothing touched.
    std::int32_t before[kQvControlSlots * kQvControlKinds];
    std::memcpy(before, qv_Control_State().slotDevices, sizeof before);
    // Arguments are kind, slot and device. Each call up to the comparison has exactly one of them
    // out of range, so every bound is tried separately.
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
    // The keyboard, the mouse and the two pads.
    EXPECT_EQ(qv_Control_CountConnectedDevices(), 4);
    EXPECT_EQ(qv_Control_CountDevicesWithFlag1(), 3);  // the mouse and the pads: the keyboard has bit 0 only
    EXPECT_TRUE(qv_Control_IsDeviceTypeConnected(IDT_MOUSE));
    EXPECT_FALSE(qv_Control_IsDeviceTypeConnected(IDT_PC_JOYPAD));

    EXPECT_EQ(qv_Control_GetActiveSlots(), 0u);
    Pad(3).flags |= kQvInputFlagActivity;
    // Bit n of the result stands for slot n, so sixteen slots sharing one active pad give 0xFFFF.
    EXPECT_EQ(qv_Control_GetActiveSlots(), 0xFFFFu);  // every slot sees the pad
    // Device 3 is listed for slot 5 under both the pad and the sensor kind, so both entries are
    // taken out to cut the slot off from it. The result loses bit 5 and becomes 0xFFDF.
    qv_Control_RemoveSlotDevice(kQvControlPad, 5, 3);
    qv_Control_RemoveSlotDevice(kQvControlSensor, 5, 3);
    EXPECT_EQ(qv_Control_GetActiveSlots(), 0xFFFFu & ~(1u << 5));

    EXPECT_TRUE(qv_Control_GetDevicesChanged());  // the devices were just taken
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
    // An out-of-range slot answers 1, the same scheme as a pad, while a valid slot with no device
    // used yet answers -1.
    EXPECT_EQ(qv_Control_GetSlotControlScheme(16), 1);
    Pad(2).lastActivityTime = 3.0f;
    Pad(3).lastActivityTime = 5.0f;
    qv_Input_GetMouseRecord()->lastActivityTime = 4.0f;
    // Makes devices 1, 2 and 3 candidates. Their times are 4.0, 3.0 and 5.0, so device 3 wins and
    // the scheme is the pad's, 1.
    Wrapper().lastDeviceMask[0] = 0b1110;
    EXPECT_EQ(qv_Control_GetSlotLastDevice(0), 3);
    EXPECT_EQ(qv_Control_GetSlotControlScheme(0), 1);
    qv_Control_SetSlotLastDevice(0, 1);
    // The mouse is now the last device although pad 3 has the later time, 5.0 against 4.0: an
    // explicit choice overrides the times. The schemes are 0 for the keyboard, 1 for a pad and 2
    // for the mouse.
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
    // Slots 16 and -4 are refused without disturbing the 5 stored before. In the fourth call it is
    // the player number, 5, that is out of range.
    qv_Control_SetPlayerSlot(2, 16);
    qv_Control_SetPlayerSlot(2, -4);
    qv_Control_SetPlayerSlot(5, 1);
    EXPECT_EQ(qv_Control_GetPlayerSlot(2), 5);
    EXPECT_EQ(qv_Control_GetPlayerSlot(5), kQvSlotNone);
    EXPECT_TRUE(qv_Control_IsSlotInUse(5));  // the second player's slot
    // IsPlayerSlot goes by the saved slots, whereas IsSlotInUse already sees the live assignment.
    // The answer changes once SavePlayerSlots has copied the live slots.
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
    // Slot 0 is the one slot with a mouse device by default, so it becomes the last active slot.
    qv_Control_MarkMouseSlotsActive();
    EXPECT_EQ(qv_Control_GetLastActiveSlot(), 0);
    EXPECT_TRUE(qv_Control_IsSlotInUse(0));
}

TEST_F(ControlWrapper, SuspensionNestsAndAnUnmatchedResumeIsIgnored) {
    HoldPad(2, kR2);
    qv_Control_SuspendSlot(2);
    // Suspensions are counted, so two of them need two resumes; after the first resume the slot is
    // still silent.
    qv_Control_SuspendSlot(2);
    qv_Control_ResumeSlot(2);
    EXPECT_EQ(qv_Control_IsActionDown(kThrottle, 2), 0);
    qv_Control_ResumeSlot(2);
    // The result is the slot number plus one, which leaves 0 free to mean "not down": slot 2 gives
    // 3 and slot 15 gives 16. Each of them sees the held key because every slot has pad 2 by
    // default.
    EXPECT_EQ(qv_Control_IsActionDown(kThrottle, 2), 3);
    qv_Control_ResumeSlot(2);  // nothing to resume: the slot stays live
    EXPECT_EQ(qv_Control_IsActionDown(kThrottle, 2), 3);

    qv_Control_SuspendSlot(kQvSlotAny);
    EXPECT_EQ(qv_Control_IsActionDown(kThrottle, kQvSlotAny), 0);
    qv_Control_ResumeSlot(kQvSlotAny);
    // Asked for any slot, the search reports the first one that matches, slot 0, hence 1.
    EXPECT_EQ(qv_Control_IsActionDown(kThrottle, kQvSlotAny), 1);
    qv_Control_SuspendSlot(16);
    qv_Control_SuspendSlot(-2);
    // Slots 16 and -2 do not exist, so the two calls above suspend nothing and slot 15 still
    // answers.
    EXPECT_EQ(qv_Control_IsActionDown(kThrottle, 15), 16);
}

TEST_F(ControlWrapper, OnlyOneActionIsTriggeredAtATime) {
    qv_Control_SetActionTrigger(3, true);
    // Setting a trigger replaces the previous one, so action 3 is cleared without a call of its
    // own.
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
    // Slot 1 has both pads in its mask, so the bit is marked on each of them.
    EXPECT_TRUE(qv_Input_TestBit(Pad(2).markedBits, kR2));
    EXPECT_TRUE(qv_Input_TestBit(Pad(3).markedBits, kR2));
    // Neither this call nor the next has a result to check; they pass by returning normally.
    qv_Control_InjectAction(kThrottle, kQvSlotPlayer);  // no player slot yet: nothing
    qv_Control_InjectAction(kActionCount, 0);
}

// ---- Vibration requests --------------------------------------------------------------------------------

TEST_F(ControlWrapper, ALowMotorRequestMustBeAsStrongAndEndNoEarlier) {
    PadsOnlyFor(0);
    // Lasts 1.0 s from 10.0 s, so the effect to beat has strength 0.5 and ends at 11.0 s.
    qv_Control_RequestRumble(0, true, 0.5f, 1.0f, 10.0f);
    // A reference and not a copy, so later checks through low see what each request has stored.
    const qvRumbleEffect& low = qv_Rumble_GetPad(2)->low;
    EXPECT_FLOAT_EQ(low.strength, 0.5f);
    EXPECT_EQ(low.start, 10000);
    EXPECT_TRUE(low.fade);
    EXPECT_EQ(qv_Rumble_GetPad(3)->low.start, 10000);  // every pad of the slot

    // The order of the rows matters, as each request is judged against the effect left by the last
    // one taken. The third row is refused for its strength alone, since it would end at 15.3 s.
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
        // The request call reports nothing, so acceptance is read from the stored effect. All
        // three values must match, because a refused request can share some of them: the first row
        // has the strength already stored.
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

    qv_Control_SetRumbleA(0, true, 0.1f, 0.3f, 777);
    // Direct setting skips the rule: 0.1 replaces the stronger 0.9, and the start goes back to
    // 777, given here in milliseconds.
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
    // As a float, 1.0005 is slightly smaller, about 1000.49996 ms, so rounding to the nearest
    // millisecond goes down to 1000.
    EXPECT_EQ(qv_Rumble_SecondsToMs(1.0005f), 1000);
    EXPECT_EQ(qv_Rumble_SecondsToMs(2.5f), 2500);
    qv_Rumble_SetLow(16, false, 1.0f, 1.0f, 0.0f);  // pads are 0-15
    EXPECT_EQ(qv_Rumble_GetPad(16), nullptr);
}

}  // namespace qv_control_wrapper_test
