// The action queries: presses, chords, held and repeating actions, consumed presses, any-slot and
// player-slot queries, "any key", and analogue values with their kinds.
#include "control_TestSupport.h"

#include <vector>

namespace qv_control_queries_test {

using namespace qv_control_test;

using ControlQueries = ControlTest;

// The queries answer 0 for no and the slot number plus one for yes, so the 1 expected here means
// slot 0.
TEST_F(ControlQueries, AChordFiresWhenItsLastKeyGoesDownWithTheOthersHeld) {
    // C alone: nothing.
    Press(kKeyC);
    EXPECT_EQ(qv_Control_IsActionPressed(kCopy, 0), 0);
    EXPECT_EQ(qv_Control_IsActionDown(kCopy, 0), 0);
    // C has to come up over a frame first, or the later press of C would not be a new one.
    SetKey(kKeyC, false);
    Tick();

    // Control held, then C: pressed in that frame only, down every frame.
    Press(kKeyLeftControl);
    EXPECT_EQ(qv_Control_IsActionPressed(kCopy, 0), 0);
    Press(kKeyC);
    EXPECT_EQ(qv_Control_IsActionPressed(kCopy, 0), 1);
    EXPECT_EQ(qv_Control_IsActionDown(kCopy, 0), 1);
    // Nothing is released in these frames, so only the down answer may stay.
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
    // Unlike the query results, this is the plain slot number, counted from 0.
    EXPECT_EQ(qv_Control_GetLastActiveSlot(), 0);
    EXPECT_TRUE(qv_Control_IsSlotInUse(0));
}

TEST_F(ControlQueries, AConsumedPressIsHiddenFromTheRestOfTheFrame) {
    Press(kKeySpace);
    EXPECT_EQ(qv_Control_IsActionPressed(kFire, 0), 1);
    EXPECT_EQ(qv_Control_IsActionPressed(kAlsoFire, 0), 1);
    // FIRE and ALSO_FIRE are both bound to Space. Plain queries leave the press for others, as the
    // two above show, but consuming it takes it from the key itself, so the other action loses it
    // too.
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
    // Without this a lower slot would also see the pad, and the answer would not single out slot
    // 3.
    PadsOnlyFor(3);
    PressPad(3, kButtonA);
    EXPECT_EQ(qv_Control_GetPlayerSlot(1), kQvSlotAny);
    // The 4 is slot 3 plus one. This answer also makes slot 3 the player's slot, so the next query
    // with the player slot looks at slot 3 alone.
    EXPECT_EQ(qv_Control_IsActionPressed(kFire, kQvSlotPlayer), 4);  // no player yet: any slot
    EXPECT_EQ(qv_Control_GetPlayerSlot(1), 3);
    EXPECT_EQ(qv_Control_IsActionDown(kFire, kQvSlotPlayer), 4);
    EXPECT_EQ(qv_Control_GetLastActiveSlot(), 3);
    EXPECT_EQ(qv_Control_GetSlotLastDevice(3), -1);  // the pad has never reported activity
    // Bits 2 and 3 are the two pads. Both are set, although only pad 3 has its button down.
    EXPECT_EQ(Wrapper().lastDeviceMask[3], 0b1100);

    // The player slot no longer sees the pad.
    qv_Control_ClearSlotKind(kQvControlPad, 3);
    EXPECT_EQ(qv_Control_IsActionDown(kFire, kQvSlotPlayer), 0);
    // With no slot chosen the answer is 0. This differs from the any-slot value at the start,
    // which let the query search all slots.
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
    // A frame counts as 16 ms, so the first repeat may come at frame 13 (208 ms) at the earliest;
    // frame 12 would be only 192 ms. The thirty frames leave room for the press and at least two
    // repeats.
    EXPECT_GT(repeat_frames[1] * 16, 200);
    EXPECT_EQ(qv_Control_GetPlayerSlot(1), 0);
}

TEST_F(ControlQueries, AnyKeyReportsOnePressUntilEveryKeyIsUp) {
    SetKey(kKeyW, true);
    Tick();
    EXPECT_EQ(qv_Control_IsActionPressed(kAnything, 0), 1);
    // Asking is enough to use up an "ANY" press, even within the same frame. Ordinary bindings
    // answer again until the press is consumed.
    EXPECT_EQ(qv_Control_IsActionPressed(kAnything, 0), 0);
    Press(kKeyC);  // another key while the first is held
    EXPECT_EQ(qv_Control_IsActionPressed(kAnything, 0), 0);
    EXPECT_EQ(qv_Control_IsActionDown(kAnything, 0), 1);
    // Both keys must be up for a frame before "ANY" can report a new press.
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
    // The console opens after the key went down, so the key is still held and its press still
    // fresh; the queries must hide both.
    qv_Console_SetOpen(true);
    EXPECT_EQ(qv_Control_IsActionPressed(kFire, 0), 0);
    EXPECT_EQ(qv_Control_IsActionDown(kFire, 0), 0);
    EXPECT_EQ(qv_Control_IsActionPressed(kAnything, 0), 0);
}

TEST_F(ControlQueries, ValuesSumOverSlotsForAnySlot) {
    // After these three lines slot 0 sees only pad 2 and slot 1 only pad 3, so the any-slot value
    // adds one reading from each.
    for (int slot = 2; slot < kQvControlSlots; ++slot) qv_Control_ClearSlotKind(kQvControlPad, slot);
    qv_Control_RemoveSlotDevice(kQvControlPad, 0, 3);
    qv_Control_RemoveSlotDevice(kQvControlPad, 1, 2);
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
    // Slot 2 has lost its pads, so the 0.25 on pad 2 does not reach it.
    EXPECT_FLOAT_EQ(qv_Control_GetActionValue(kThrottle, 2), 0.0f);
}

TEST_F(ControlQueries, ValueKindsTellSticksTriggersMiceAndButtonsApart) {
    // Slot 0 keeps both pads, so the stick on pad 2 and the trigger on pad 3 are read through the
    // same slot.
    PadsOnlyFor(0);
    float value = -1.0f;
    int kind = -1;

    // The last argument marks the channel as an axis. The trigger below is set without it, and
    // that is how the two kinds are told apart.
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
    EXPECT_FLOAT_EQ(qv_Control_GetActionValue(kLook, 0), 4.0f);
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
    // Both outputs may be null.
    qv_Control_GetActionValueAndKind(kSteer, 0, nullptr, nullptr);
}

TEST_F(ControlQueries, OutOfRangeActionsAndSlotsAnswerNothingAndChangeNothing) {
    PressPad(2, kButtonA);
    Press(kKeySpace);
    // Taken after the key press and before the bad queries, so the comparison below shows that
    // none of them changed the last active slot.
    const std::int32_t last_active = Wrapper().lastActiveSlot;
    for (int action : {-1, static_cast<int>(kActionCount), 1000}) {
        EXPECT_EQ(qv_Control_IsActionPressed(action, 0), 0);
        EXPECT_EQ(qv_Control_ConsumeActionPressed(action, 0), 0);
        EXPECT_EQ(qv_Control_GetActionValue(action, 0), 0.0f);
    }
    // The slots lie on both sides of the valid range, and FIRE's key is held, so a slot wrongly
    // accepted could give an answer other than 0.
    for (int slot : {-3, -4, 16, 99}) {
        EXPECT_EQ(qv_Control_IsActionPressed(kFire, slot), 0);
        EXPECT_EQ(qv_Control_IsActionDown(kFire, slot), 0);
        EXPECT_EQ(qv_Control_IsActionRepeated(kFire, slot), 0);
        EXPECT_EQ(qv_Control_GetActionValue(kFire, slot), 0.0f);
    }
    EXPECT_EQ(Wrapper().lastActiveSlot, last_active);
    EXPECT_EQ(qv_Control_GetPlayerSlot(1), kQvSlotAny);
    EXPECT_TRUE(qv_Input_TestBit(Pad(2).pressedBits, kButtonA));
    // An action without bindings answers nothing anywhere.
    EXPECT_EQ(qv_Control_IsActionDown(kUnbound, kQvSlotAny), 0);
}

}  // namespace qv_control_queries_test
