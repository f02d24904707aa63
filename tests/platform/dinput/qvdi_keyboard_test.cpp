// The DirectInput stand-in's system keyboard: buffered events from the window's key messages, the
// immediate state, buffer overflow, loss of input and an unplugged keyboard.
#include "platform/dinput/qvDI_Input.h"

#include "platform/win32/qvWin_Keyboard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qvdi_keyboard_test {

// Runs each test against a freshly reset system keyboard with one acquired device whose buffer
// holds four events. Key changes arrive as posted window messages or directly through
// qvDI_SystemKeyboard_Key, and come out through Read as buffered events or through GetDeviceState
// as the keys held now. The keyboard, the key state and the message queue outlive a test, so
// TearDown clears them for the next one.
class QvDIKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        qvDI_SystemKeyboard_Reset();
        ASSERT_EQ(qvDI_DirectInput8Create(nullptr, QVDI_VERSION, &m_input, nullptr), QVDI_OK);
        ASSERT_EQ(m_input->CreateDevice(QVDI_GUID_SysKeyboard, &m_keyboard, nullptr), QVDI_OK);
        ASSERT_EQ(m_keyboard->SetDataFormat(qvDIDataFormat::Keyboard), QVDI_OK);
        // DirectInput takes the data format and the buffer size only while a device is unacquired,
        // so both are set before Acquire. Four is small enough for a test to overflow.
        ASSERT_EQ(m_keyboard->SetProperty(qvDIProperty::BufferSize, 4), QVDI_OK);
        ASSERT_EQ(m_keyboard->Acquire(), QVDI_OK);
    }
    void TearDown() override {
        m_keyboard->Release();
        m_input->Release();
        qvDI_SystemKeyboard_Reset();
        qvWin_ClearKeyState();
        qvWinMSG msg;
        while (qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE)) {
        }
    }

    // Asks for up to 16 records, more than the buffer of four can hold, so one call empties it.
    // count goes in as capacity and comes back as the number delivered; the tests that expect an
    // empty result on failure rely on a failing call setting it to zero.
    std::vector<qvDIDeviceObjectData> Read(std::int32_t* result = nullptr) {
        std::vector<qvDIDeviceObjectData> events(16);
        std::uint32_t count = 16;
        const std::int32_t r = m_keyboard->GetDeviceData(sizeof(qvDIDeviceObjectData), events.data(), &count, 0);
        if (result) *result = r;
        events.resize(count);
        return events;
    }

    qvDirectInput8* m_input = nullptr;
    qvDIDevice* m_keyboard = nullptr;
};

TEST_F(QvDIKeyboard, HearsTheWindowsKeyMessagesWithExtendedCodes) {
    qvWin_PostMessage(nullptr, QVWIN_WM_KEYDOWN, 0x26, qvWin_KeyData(0x48, true));  // Up arrow
    qvWin_PostMessage(nullptr, QVWIN_WM_KEYUP, 0x26, qvWin_KeyData(0x48, true));
    qvWin_PostMessage(nullptr, QVWIN_WM_KEYDOWN, 0x41, qvWin_KeyData(0x1E, false));
    const std::vector<qvDIDeviceObjectData> events = Read();
    ASSERT_EQ(events.size(), 3u);
    // The extended flag sets the top bit of the scan code: 0x48 | 0x80 = 0xC8.
    EXPECT_EQ(events[0].dwOfs, 0xC8u);
    EXPECT_EQ(events[0].dwData, QVDI_KEY_PRESSED);
    EXPECT_EQ(events[1].dwData, 0u);
    EXPECT_EQ(events[2].dwOfs, 0x1Eu);
    EXPECT_LT(events[0].dwSequence, events[1].dwSequence);

    std::uint8_t state[QVDI_KEYBOARD_STATE_BYTES];
    ASSERT_EQ(m_keyboard->GetDeviceState(sizeof state, state), QVDI_OK);
    EXPECT_EQ(state[0x1E], QVDI_KEY_PRESSED);
    // Up was pressed and released, so the immediate state shows it up, while 0x1E had no release
    // and stays down.
    EXPECT_EQ(state[0xC8], 0);
    EXPECT_TRUE(Read().empty());
}

TEST_F(QvDIKeyboard, AFullBufferDropsLaterEventsAndSaysSo) {
    for (std::uint8_t code = 1; code <= 6; ++code) qvDI_SystemKeyboard_Key(code, true);
    std::int32_t result = 0;
    const std::vector<qvDIDeviceObjectData> events = Read(&result);
    EXPECT_EQ(result, QVDI_BUFFEROVERFLOW);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].dwOfs, 4u);
    // The overflow is reported once: after the read that drained the buffer, the next one
    // succeeds.
    Read(&result);
    EXPECT_EQ(result, QVDI_OK);
}

TEST_F(QvDIKeyboard, LostInputFailsUntilAcquiredAgain) {
    qvDI_SystemKeyboard_LoseInput();
    qvDI_SystemKeyboard_Key(0x10, true);
    std::int32_t result = 0;
    EXPECT_TRUE(Read(&result).empty());
    EXPECT_EQ(result, QVDIERR_INPUTLOST);
    std::uint8_t state[QVDI_KEYBOARD_STATE_BYTES];
    EXPECT_EQ(m_keyboard->GetDeviceState(sizeof state, state), QVDIERR_INPUTLOST);

    ASSERT_EQ(m_keyboard->Acquire(), QVDI_OK);
    qvDI_SystemKeyboard_Key(0x11, true);
    const std::vector<qvDIDeviceObjectData> events = Read(&result);
    EXPECT_EQ(result, QVDI_OK);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].dwOfs, 0x11u);  // what happened while lost is gone
}

TEST_F(QvDIKeyboard, RecordsItsSettingsAndReportsCapabilities) {
    EXPECT_EQ(m_keyboard->SetCooperativeLevel(nullptr, QVDISCL_NONEXCLUSIVE | QVDISCL_FOREGROUND | QVDISCL_NOWINKEY),
              QVDI_OK);
    // The three flags are 2, 4 and 16, which add up to 22.
    EXPECT_EQ(m_keyboard->GetCooperativeFlags(), 22u);
    EXPECT_EQ(m_keyboard->GetBufferSize(), 4u);
    qvDIDevCaps caps = {};
    // dwSize is still zero here; the caller has to fill in the structure's size before the call is
    // accepted.
    EXPECT_EQ(m_keyboard->GetCapabilities(&caps), QVDIERR_INVALIDPARAM);
    caps.dwSize = 44;
    EXPECT_EQ(m_keyboard->GetCapabilities(&caps), QVDI_OK);
    EXPECT_EQ(caps.dwDevType, QVDI8DEVTYPE_KEYBOARD);
    EXPECT_EQ(m_keyboard->SetDataFormat(static_cast<qvDIDataFormat>(7)), QVDIERR_INVALIDPARAM);
}

TEST_F(QvDIKeyboard, AnUnpluggedKeyboardCannotBeCreated) {
    qvDI_SystemKeyboard_SetAttached(false);
    EXPECT_EQ(m_input->GetDeviceStatus(QVDI_GUID_SysKeyboard), QVDIERR_DEVICENOTREG);
    // A non-null start value, so the null check below proves that the failed call cleared the
    // pointer.
    qvDIDevice* device = reinterpret_cast<qvDIDevice*>(1);
    EXPECT_EQ(m_input->CreateDevice(QVDI_GUID_SysKeyboard, &device, nullptr), QVDIERR_DEVICENOTREG);
    EXPECT_EQ(device, nullptr);
    qvDirectInput8* old_version = nullptr;
    EXPECT_EQ(qvDI_DirectInput8Create(nullptr, 0x0700, &old_version, nullptr), QVDIERR_OLDDIRECTINPUTVERSION);
}

TEST_F(QvDIKeyboard, AnUnacquiredDeviceHearsNothing) {
    ASSERT_EQ(m_keyboard->Unacquire(), QVDI_OK);
    qvDI_SystemKeyboard_Key(0x20, true);
    std::int32_t result = 0;
    EXPECT_TRUE(Read(&result).empty());
    EXPECT_EQ(result, QVDIERR_NOTACQUIRED);
    ASSERT_EQ(m_keyboard->Acquire(), QVDI_OK);
    // The press made while unacquired is not delivered late.
    EXPECT_TRUE(Read().empty());
}

}  // namespace qvdi_keyboard_test
