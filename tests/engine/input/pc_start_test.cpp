// The PC device layer's start and shut-down: the DirectInput path (keyboard, mouse, pads, controllers, the
// slots' refresh), the path without DirectInput, records past a full table, and what shut-down lets go.
#include "input_TestSupport.h"

#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputPCPads.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/system/diag/qv_Debug.h"
#include "platform/dinput/qvDI_Input.h"
#include "platform/xinput/qvXI_Input.h"
#include "tests/support/child_process.h"

#include <cstring>

namespace qv_pc_start_test {

// As in the controller tests, the number changes only the first field and stands for one
// controller.
qvGUID Instance(std::uint32_t n) { return {0x5EED0000u + n, 0x33, 0x44, {8, 7, 6, 5, 4, 3, 2, 1}}; }

// A generic controller (a product no fixed layout knows).
qvDIControllerDesc GenericController(std::uint32_t n) {
    qvDIControllerDesc desc;
    desc.instance = Instance(n);
    desc.vendorId = 0x1234;
    desc.productId = 0xBEEF;
    desc.name = u"Test Wheel";
    return desc;
}

// Fixture for starting and stopping the device layer. Tests arrange the simulated devices and the
// DirectInput library first, then call the init and shut-down themselves and look at the table in
// between.
class PcStart : public qv_input_test::InputTest {
protected:
    static QV::InputDeviceRecord& Record(int index) { return *qv_Input_GetRecord(index); }
    static std::uint32_t Count() { return qv_Input_State().recordCount; }
    // Two pads in user slots 2 and 0 and one other controller, all plugged in before the start.
    static void PlugDevices() {
        // Connected in falling order so that the rising user slots in records 2 and 3 come from
        // the search and not from the order here.
        qvXI_Connect(2, true);
        qvXI_Connect(0, true);
        qvDI_Controller_Plug(GenericController(1));
    }
};

TEST_F(PcStart, WithDirectInputTheKeyboardMouseThenPadsAndControllersAreMadeAndHandedToTheSlots) {
    PlugDevices();
    qv_Input_Init();
    ASSERT_EQ(Count(), 5u);
    const int kinds[] = {IDT_KEYBOARD, IDT_MOUSE, IDT_XINPUT, IDT_XINPUT, IDT_PC_JOYPAD};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Record(i).kind, kinds[i]) << i;
        EXPECT_EQ(Record(i).index, i);
    }
    EXPECT_EQ(qv_Input_GetKeyboardRecord(), &Record(0));
    // An exact comparison: window mode must be off, because the DirectInput device supplies the
    // keys. The mouse keeps window mode even though DirectInput is present.
    EXPECT_EQ(Record(0).flags, kQvInputFlagActive) << "the buffered DirectInput keyboard";
    EXPECT_NE(Record(0).diDevice, nullptr);
    ASSERT_NE(Record(0).keyRecords, nullptr);
    EXPECT_EQ(qv_Input_GetMouseRecord(), &Record(1));
    EXPECT_EQ(Record(1).flags, kQvInputFlagActive | kQvInputFlagCreated | kQvInputFlagWindowMode);
    EXPECT_EQ(Record(2).xinputUser, 0);
    EXPECT_EQ(Record(3).xinputUser, 2);
    // The count falls when the library is let go, so it tells how many loads are open, not how
    // many were ever made.
    EXPECT_EQ(qvDI_GetLibraryLoads(), 1);

    // The slots were refreshed: slot 0 has the keyboard and mouse, every slot every pad.
    EXPECT_EQ(qv_Control_GetSlotMask(0, kQvControlKeyboard), 1 << 0);
    EXPECT_EQ(qv_Control_GetSlotMask(0, kQvControlMouseAxis), 1 << 1);
    // Records 2, 3 and 4 give 4 + 8 + 16 = 28. The DirectInput controller counts as a pad just
    // like the two XInput ones.
    EXPECT_EQ(qv_Control_GetSlotMask(7, kQvControlPad), (1 << 2) | (1 << 3) | (1 << 4));

    // Shut-down lets the library go; a second start loads it once again.
    qv_Input_Shutdown();
    EXPECT_EQ(qvDI_GetLibraryLoads(), 0);
    EXPECT_EQ(qv_InputPC_GetDirectInput(), nullptr);
    // The simulated devices are still plugged in, so the second start has to arrive at the same
    // five records.
    qv_Input_Init();
    EXPECT_EQ(qvDI_GetLibraryLoads(), 1);
    EXPECT_EQ(Count(), 5u);
}

TEST_F(PcStart, WithoutDirectInputKeysComeFromTheWindowAndNoControllerIsFound) {
    const struct {
        const char* name;
        bool libraryPresent;
        bool factoryRefuses;
    } cases[] = {
        {"no library", false, false},
        {"the factory refuses, errors set to continue", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlugDevices();
        qvDI_SetLibraryPresent(c.libraryPresent);
        qvDI_SetFactoryRefuses(c.factoryRefuses);
        // Without this a refusing factory raises a fatal error. The setting is on only around the
        // start, so that later errors are not let through.
        qv_SetContinueAfterError(true);
        qv_Input_Init();
        qv_SetContinueAfterError(false);

        // The two XInput pads are connected but not listed either: without DirectInput the search
        // for controllers ends before it gets to them.
        EXPECT_EQ(Count(), 2u);
        EXPECT_EQ(qv_InputPC_GetDirectInput(), nullptr);
        EXPECT_EQ(Record(0).kind, IDT_KEYBOARD);
        // Window mode is on here, unlike in the DirectInput start, and no device is held, so the
        // keys arrive as window messages.
        EXPECT_EQ(Record(0).flags, kQvInputFlagActive | kQvInputFlagCreated | kQvInputFlagWindowMode);
        EXPECT_EQ(Record(0).diDevice, nullptr);
        // Virtual key 0x41 is the letter A and 0x1E its scan code, the number under which key
        // queries look it up.
        EXPECT_EQ(qv_Input_State().virtualKeys[0x41], 0x1E) << "the window's keys are mapped";
        EXPECT_EQ(Record(1).kind, IDT_MOUSE);
        EXPECT_EQ(Record(1).flags, kQvInputFlagActive | kQvInputFlagCreated | kQvInputFlagWindowMode);
        EXPECT_FALSE(qv_InputPC_EnumerateControllers());
        EXPECT_EQ(Count(), 2u);
        qv_Input_Shutdown();
        EXPECT_EQ(qvDI_GetLibraryLoads(), 0);
        // The library and the factory are put right again after each case, so that the next one
        // begins from a working DirectInput.
        qvDI_SetLibraryPresent(true);
        qvDI_SetFactoryRefuses(false);
    }
    qv_Debug_ResetState();  // the refusal stored its error location, which later reports would carry
}

TEST_F(PcStart, ARefusingFactoryIsAFatalError) {
    // The start breaks off halfway through an exception, so it runs in a child process and its
    // half-built state does not reach the other tests.
    QV_RUN_IN_CHILD({
        qvDI_SetFactoryRefuses(true);
        bool raised = false;
        try {
            qv_Input_Init();
        } catch (const QV::FatalErrorException& error) {
            // The message has to name the source location of the failing step; any other fatal
            // error would not satisfy the check.
            raised = std::strstr(error.what(), "SOURCE\\COMMON\\INPUT_DEVICES\\qvPC9_InputDevice") != nullptr;
        }
        QV_CHILD_CHECK(raised);
    });
}

TEST_F(PcStart, AKeyboardThatCannotBeOpenedLeavesNoKeyboardRecord) {
    qvDI_SystemKeyboard_SetAttached(false);
    qvXI_Connect(0, true);
    qv_Input_Init();
    EXPECT_EQ(qv_Input_GetKeyboardRecord(), nullptr);
    ASSERT_EQ(Count(), 2u);
    // Records 0 and 1 are not reserved for keyboard and mouse. Code that wants them has to ask for
    // the pointers, and the keyboard's may be null.
    EXPECT_EQ(qv_Input_GetMouseRecord(), &Record(0)) << "the mouse takes the first record";
    EXPECT_EQ(Record(1).kind, IDT_XINPUT);
    // An update and a key query both have to get by without a keyboard record; the query then
    // answers that the key is up.
    Tick();
    EXPECT_FALSE(qv_Input_IsKeyDown(0x1E));
}

TEST_F(PcStart, PastAFullTableTheKeyboardAndMouseGetHeapRecordsThatShutdownFrees) {
    while (Count() < static_cast<std::uint32_t>(kQvInputRecords)) qv_InputPC_TakeRecord()->kind = IDT_PAD;
    // With no free record left, keyboard and mouse are still needed, so each gets a record outside
    // the table, reached only through its own pointer.
    qv_InputPC_AddKeyboard();
    qv_InputPC_AddMouse();
    QV::InputDeviceRecord* keyboard = qv_Input_GetKeyboardRecord();
    QV::InputDeviceRecord* mouse = qv_Input_GetMouseRecord();
    ASSERT_NE(keyboard, nullptr);
    ASSERT_NE(mouse, nullptr);
    EXPECT_FALSE(qv_InputPC_IsTableRecord(keyboard));
    EXPECT_FALSE(qv_InputPC_IsTableRecord(mouse));
    // The index is one past the last valid one, so it cannot be taken for a place in the table.
    // The count stays at 16, since these records are not part of it.
    EXPECT_EQ(keyboard->index, kQvInputRecords);
    EXPECT_EQ(keyboard->kind, IDT_KEYBOARD);
    EXPECT_NE(keyboard->keyRecords, nullptr);
    EXPECT_EQ(mouse->kind, IDT_MOUSE);
    EXPECT_EQ(Count(), 16u);
    qv_Input_Shutdown();  // the leak check sees both records go
    // Both pointers must be cleared as well as freed, because later queries go through them.
    EXPECT_EQ(qv_Input_GetKeyboardRecord(), nullptr);
    EXPECT_EQ(qv_Input_GetMouseRecord(), nullptr);
}

}  // namespace qv_pc_start_test
