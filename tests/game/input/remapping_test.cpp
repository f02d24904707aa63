// The remapping operations: key capture in the per-frame step, display names, swaps and exchanges,
// conflicts on the configuration pages, and devices moved between slots.
#include "game_input_TestSupport.h"

#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputTable.h"
#include "engine/system/locale/qv_StringTable.h"

#include <string>

namespace game_input_remapping_test {

using namespace game_input_test;

// Checks the remapping operations by changing keys, bindings and devices through the shared
// `input` object and the control functions, then reading the outcome back. Each test starts from
// freshly written default files that have been loaded into the binding tables, so expectations
// such as S on BRAKE or A on STEER_LEFT rest on those defaults. Capture is driven through
// simulated key states and frames, while the other tests call the operations directly. Bindings
// are lists of key combinations held per action and per slot, so most checks name both.
constexpr int kA = 30, kB = 48, kD = 32, kS = 31, kW = 17, kX = 45, kZ = 44, kMouseLeft = 240;
constexpr int kStickLeft = 1, kStickRight = 2;

class Remapping : public GameInputTest {
protected:
    void SetUp() override {
        GameInputTest::SetUp();
        // The files must exist before InitialiseInput runs, because the default bindings the tests
        // expect are read there.
        WriteDefaultFiles();
        ASSERT_EQ(input->InitialiseInput(), 0);
    }
    // One frame of the game's own input step.
    void Frame() {
        // The fake clock moves first and the real clock is then refreshed from it, so Update sees
        // 16 ms pass; in another order it would work with the previous frame's time.
        qv_input_test::FakeClock::Advance(16);
        qv_Time_UpdateRealClock();
        input->Update();
    }
};

TEST_F(Remapping, CaptureHoldsTheLatestNewlyPressedKey) {
    SetKey(kA, true);
    Frame();
    EXPECT_EQ(input->GetCaptureCount(), 0) << "capture is off";
    // A is released and a frame run before capture starts, so that the first step below counts as
    // a new press and not as a key already held.
    SetKey(kA, false);
    Frame();

    input->SetCaptureActive(true);
    const struct {
        int key;
        bool down;
        std::vector<std::int32_t> capture;
    } steps[] = {
        {kA, true, {kA}},
        {kB, true, {kA}},  // both held: the lower code
        {kA, false, {kB}},
        {kB, false, {kB}},
        {kMouseLeft, true, {kB}},  // a click is no key
    };
    for (const auto& step : steps) {
        SetKey(step.key, step.down);
        Frame();
        EXPECT_EQ(input->GetCaptureKeys(), step.capture) << step.key << (step.down ? " down" : " up");
    }
    // After clearing, the step is called directly with 2, which lets two keys gather. D (32) goes
    // down before A (30), and the capture keeps that press order. GetFirstPressedKey ignores the
    // order and answers the lowest code still held, 30.
    input->ClearCapture();
    SetKey(kMouseLeft, false);
    SetKey(kD, true);
    input->CaptureStep(2);
    SetKey(kA, true);
    input->CaptureStep(2);
    EXPECT_EQ(input->GetCaptureKeys(), (std::vector<std::int32_t>{kD, kA}));
    EXPECT_EQ(input->GetFirstPressedKey(), kA);
}

TEST_F(Remapping, ConflictsAreFoundOnTheActionsOwnPages) {
    const int accelerate = Index("ACCELERATE"), brake = Index("BRAKE"), toggle = Index("AR_TOGGLE");
    // The answer is the index of the action that holds the keys, or -1 when no other action on the
    // page does.
    EXPECT_EQ(input->FindConflictingAction(accelerate, {kS}, 0), brake);
    EXPECT_EQ(input->FindConflictingAction(accelerate, {kZ}, 0), -1);
    EXPECT_EQ(input->FindConflictingAction(brake, {kS}, 0), -1) << "an action never conflicts with itself";
    // X on both pages: AR_TOGGLE, on both, finds two and answers itself.
    ASSERT_TRUE(qv_Control_AddKeyboardBinding(brake, {kX}, 0));
    ASSERT_TRUE(qv_Control_AddKeyboardBinding(Index("AR_REW"), {kX}, 0));
    EXPECT_EQ(input->FindConflictingAction(toggle, {kX}, 0), toggle);
    EXPECT_EQ(input->FindConflictingAction(toggle, {kZ}, 0), -1);
    // With no keys, or with an action index out of range such as 300, the search hands back the
    // index it was given. A caller therefore can't read every answer other than -1 as a different
    // action.
    EXPECT_EQ(input->FindConflictingAction(accelerate, {}, 0), accelerate);
    EXPECT_EQ(input->FindConflictingAction(300, {kS}, 0), 300);
    // X reached BRAKE through the binding added above, so the search limited to these two actions
    // finds it.
    EXPECT_EQ(input->FindConflictInList({accelerate, brake}, accelerate, {kX}, 0), brake);
}

TEST_F(Remapping, SwapsAndExchangesMoveKeyboardBindingsOnly) {
    const int left = Index("STEER_LEFT"), right = Index("STEER_RIGHT");
    input->SwapKeyboardBindings(left, right, 0);
    EXPECT_EQ(Keyboard(left, 0), (CodeLists{{kD}}));
    EXPECT_EQ(Keyboard(right, 0), (CodeLists{{kA}}));
    EXPECT_EQ(Pad(left, 0), (CodeLists{{kStickLeft}}));
    EXPECT_EQ(Pad(right, 0), (CodeLists{{kStickRight}}));
    EXPECT_EQ(Keyboard(left, 1), (CodeLists{{kA}})) << "one slot only";
    // Swapping an action with itself and naming slot 16, one past the last, must both do nothing.
    // Had the second call acted on slot 0, STEER_LEFT would have A back instead of D.
    input->SwapKeyboardBindings(left, left, 0);
    input->SwapKeyboardBindings(left, right, 16);
    EXPECT_EQ(Keyboard(left, 0), (CodeLists{{kD}}));

    const int accelerate = Index("ACCELERATE"), brake = Index("BRAKE");
    input->ExchangeKeyboardBinding(accelerate, {kW}, brake, {kS}, 2);
    EXPECT_EQ(Keyboard(accelerate, 2), (CodeLists{{kS}}));
    EXPECT_EQ(Keyboard(brake, 2), (CodeLists{{kW}}));
    // An empty side, or the same keys on both sides, leaves the bindings alone: ACCELERATE keeps
    // the S it received from the first exchange.
    input->ExchangeKeyboardBinding(accelerate, {}, brake, {kW}, 2);
    input->ExchangeKeyboardBinding(accelerate, {kS}, brake, {kS}, 2);
    EXPECT_EQ(Keyboard(accelerate, 2), (CodeLists{{kS}}));
}

TEST_F(Remapping, DisplayNamesFallBackToTheFixedNamesWithoutAFont) {
    QV::StringTable strings;
    strings.SetString(u"?", u"UI_FE_KEY_UNKNOWN_KEY_UCASE");
    const int accelerate = Index("ACCELERATE");
    qv_Control_AddKeyboardBinding(accelerate, {29, 197}, 0);  // Left Control with Pause, which has no fixed name
    std::vector<std::vector<std::u16string>> names;
    // No font called FONT is registered here, so W and Left Control (29) get their fixed names and
    // 197 gets the unknown-key string set above.
    input->GetBindingDisplayNames(1, accelerate, 0, "FONT", names);
    EXPECT_EQ(names, (std::vector<std::vector<std::u16string>>{{u"W"}, {u"LEFT CONTROL", u"?"}}));
    names.clear();
    // Device 0 has no names for these keys, yet the result keeps its shape of one list per binding
    // and one entry per key. Device 4 below yields no lists at all.
    input->GetBindingDisplayNames(0, accelerate, 0, "FONT", names);
    EXPECT_EQ(names, (std::vector<std::vector<std::u16string>>{{u"?"}, {u"?", u"?"}}));
    names.clear();
    input->GetBindingDisplayNames(4, accelerate, 0, "FONT", names);
    EXPECT_TRUE(names.empty());
}

TEST_F(Remapping, DisplayNamesAFontCanShowAreKept) {
    QV::StringTable strings;
    strings.SetString(u"?", u"UI_FE_KEY_UNKNOWN_KEY_UCASE");
    qv_Font_InitSystem();
    qvFont* font = qv_Font_Create();
    qv_Font_SetName(font, "Fonts\\Menu");
    qv_Font_Register(font);
    // Glyphs exist for the digits alone, so "197" can be drawn and "W" can't.
    for (char16_t c : std::u16string(u"0123456789"))
        qv_Font_InsertGlyph(font, c, -1)->u1 = 1.0f;
    const int accelerate = Index("ACCELERATE");
    qv_Control_AddKeyboardBinding(accelerate, {197}, 0);  // Pause: no fixed name, shown by its number
    std::vector<std::vector<std::u16string>> names;
    // The font was registered as "Fonts\Menu" and is still found, so the lookup disregards both
    // folder and letter case.
    input->GetBindingDisplayNames(1, accelerate, 0, "other\\MENU", names);
    EXPECT_EQ(names, (std::vector<std::vector<std::u16string>>{{u"W"}, {u"197"}}))
        << "W is not in the font and falls back to its fixed name; the digits are there, so 197 stays";
    qv_Font_Release(font);
    qv_Font_ShutdownSystem();
}

TEST_F(Remapping, PadsAndDevicesMoveBetweenSlots) {
    for (int pad = 0; pad < 2; ++pad) {
        QV::InputDeviceRecord* record = qv_InputPC_TakeRecord();
        record->kind = IDT_XINPUT;
        record->flags = kQvInputFlagActive | kQvInputFlagCreated;
    }
    qv_Control_AssignDefaultDevices();
    const int first = 2, second = 3;  // after the keyboard and the mouse
    // Pads are counted from 1 here, so pad 1 is device 2, whose mask bit is 4. Assigning it to
    // slot 2 takes it out of the other slots, while the second pad stays in all sixteen, where the
    // default assignment put it.
    input->AssignXInputPad(kQvControlPad, 2, 1);
    for (int slot = 0; slot < 16; ++slot) {
        const bool has_first = (qv_Control_GetSlotMask(slot, kQvControlPad) & (1 << first)) != 0;
        EXPECT_EQ(has_first, slot == 2) << slot;
        EXPECT_TRUE(qv_Control_GetSlotMask(slot, kQvControlPad) & (1 << second)) << slot;
    }
    const std::int32_t before = qv_Control_GetSlotMask(5, kQvControlPad);
    input->AssignXInputPad(kQvControlPad, 5, 3);  // no third pad
    input->AssignXInputPad(kQvControlKeyboard, 5, 1);
    EXPECT_EQ(qv_Control_GetSlotMask(5, kQvControlPad), before);

    // Unlike the call above, this one takes the device index, 3 for the second pad, and leaves
    // that device in slot 7 alone.
    input->MoveDeviceToSlot(kQvControlPad, 7, second);
    for (int slot = 0; slot < 16; ++slot) {
        EXPECT_EQ((qv_Control_GetSlotMask(slot, kQvControlPad) & (1 << second)) != 0, slot == 7) << slot;
    }
    // Nothing is remembered after initialisation, so the remembered forms change nothing.
    input->RemoveRememberedDevice(kQvControlPad, 7);
    EXPECT_TRUE(qv_Control_GetSlotMask(7, kQvControlPad) & (1 << second));
}

}  // namespace game_input_remapping_test
