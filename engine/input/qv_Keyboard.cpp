/*
 * Keeps the keyboard's key records up to date and queues the characters typed. Down state comes
 * from one of two sources, chosen by the record's window-mode flag: buffered DirectInput events,
 * or key messages from the window. Either source only sets and clears down flags; the key repeat
 * step then turns them into pressed and repeat flags, so it has to run after them. Window messages
 * need the virtual key table and repeated characters need the character tables, so both are to be
 * built before input arrives.
 */
#include "engine/input/qv_Keyboard.h"

#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_TypedChars.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "platform/win32/qvWin_Keyboard.h"

#include <cstring>

namespace qv_keyboard_detail {

// Virtual key -> key code. The generic Shift, Control and Alt keys give the left-hand key; the punctuation
// follows the UK keyboard.
struct VirtualKeyPair {
    std::uint8_t vk;
    std::uint8_t code;
};
// A virtual key missing from this list maps to 0 in the built table, and qv_Keyboard_OnWindowKey
// drops its messages.
constexpr VirtualKeyPair kVirtualKeys[] = {
    {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x10, 0x2A}, {0x11, 0x1D}, {0x12, 0x38}, {0x14, 0x3A}, {0x1B, 0x01},
    {0x20, 0x39}, {0x21, 0xC9}, {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7}, {0x25, 0xCB}, {0x26, 0xC8}, {0x27, 0xCD},
    {0x28, 0xD0}, {0x2D, 0xD2}, {0x2E, 0xD3}, {0x30, 0x0B}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05},
    {0x35, 0x06}, {0x36, 0x07}, {0x37, 0x08}, {0x38, 0x09}, {0x39, 0x0A}, {0x41, 0x1E}, {0x42, 0x30}, {0x43, 0x2E},
    {0x44, 0x20}, {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22}, {0x48, 0x23}, {0x49, 0x17}, {0x4A, 0x24}, {0x4B, 0x25},
    {0x4C, 0x26}, {0x4D, 0x32}, {0x4E, 0x31}, {0x4F, 0x18}, {0x50, 0x19}, {0x51, 0x10}, {0x52, 0x13}, {0x53, 0x1F},
    {0x54, 0x14}, {0x55, 0x16}, {0x56, 0x2F}, {0x57, 0x11}, {0x58, 0x2D}, {0x59, 0x15}, {0x5A, 0x2C}, {0x5B, 0xDB},
    {0x5C, 0xDC}, {0x5D, 0xDD}, {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B}, {0x65, 0x4C},
    {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x6A, 0x37}, {0x6B, 0x4E}, {0x6D, 0x4A}, {0x6E, 0x53},
    {0x6F, 0xB5}, {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40}, {0x76, 0x41},
    {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58}, {0x7C, 0x64}, {0x7D, 0x65}, {0x7E, 0x66},
    {0x90, 0x45}, {0x91, 0x46}, {0xA1, 0x36}, {0xBA, 0x27}, {0xBB, 0x0D}, {0xBC, 0x33}, {0xBD, 0x0C}, {0xBE, 0x34},
    {0xBF, 0x35}, {0xC0, 0x28}, {0xDB, 0x1A}, {0xDC, 0x2B}, {0xDD, 0x1B}, {0xDF, 0x29},
};

// Keys that become their right-hand (or pad) twin when a key message carries the extended flag.
struct ExtendedTwin {
    int code;
    int extended;
};
// Alt is absent on purpose of the lookup: qv_Keyboard_OnWindowKey sets both Alt records together,
// whatever the extended flag says.
constexpr ExtendedTwin kExtendedTwins[] = {
    {kQvKeyEnter, kQvKeyPadEnter}, {kQvKeyLeftControl, kQvKeyRightControl}, {kQvKeyLeftShift, kQvKeyRightShift}};

// Key codes keep the extended mark in bit 7, where Windows scan codes use a 0xE0 prefix byte.
// VirtualKeyOf and qv_Keyboard_GetKeyName translate between the two forms.
constexpr std::uint32_t kExtendedCode = 0x80;
constexpr std::uint32_t kExtendedScanPrefix = 0xE000;
constexpr int kNameRequestChars = 128;
// Characters asked of the layout for the character tables.
constexpr int kFirstTableChar = 32;
constexpr int kLastTableChar = 127;
// The Unicode translation's buffer and flags.
constexpr int kUnicodeChars = 10;
constexpr std::uint32_t kUnicodeFlags = 10;
// How often a lost device is re-acquired within one frame before the frame gives up on it.
constexpr int kAcquireAttempts = 16;


bool ShiftDown(const QV::KeyRecord* keys) {
    return ((keys[kQvKeyLeftShift].keyFlags | keys[kQvKeyRightShift].keyFlags) & kQvKeyDown) != 0;
}

// The virtual key of a key code under the layout (an extended code asks with the 0xE0 prefix).
std::uint32_t VirtualKeyOf(std::uint32_t code, qvWinHKL layout) {
    // Code 0xCB has bit 7 set, so it becomes 0xE000 | 0x4B = 0xE04B; code 0x4B goes through
    // unchanged and names a different key.
    const std::uint32_t scan = (code & kExtendedCode) ? (kExtendedScanPrefix | (code & 0x7F)) : code;
    return qvWin_MapVirtualKeyEx(scan, QVWIN_MAPVK_VSC_TO_VK_EX, layout);
}

// A press read from the device: its characters under the current keyboard state.
void QueuePress(std::uint32_t code, std::int32_t now) {
    std::uint8_t key_state[256];
    qvWin_GetKeyboardState(key_state);
    const qvWinHKL layout = qvWin_GetKeyboardLayout(0);
    const std::uint32_t vk = VirtualKeyOf(code, layout);
    std::uint16_t ascii = 0;
    // Any result but 1 means no character, a dead key or more than one character, and is stored as
    // 0.
    if (qvWin_ToAsciiEx(vk, code, key_state, &ascii, 0, layout) != 1) ascii = 0;
    char16_t wide[kUnicodeChars] = {};
    // Negative results are dead keys and 0 is no translation; of a longer result only the first
    // unit is kept.
    if (qvWin_ToUnicodeEx(vk, code, key_state, wide, kUnicodeChars, kUnicodeFlags, layout) < 1) wide[0] = 0;
    // Queued even when both characters are 0, so keys that type nothing still reach the queue with
    // their code.
    qv_Input_PushTypedChar(static_cast<std::int32_t>(code), static_cast<std::uint8_t>(ascii), now,
                           static_cast<std::uint16_t>(wide[0]));
}

// Reads the device's events; false when the read failed (the device is then acquired again).
bool ReadEvents(qvDIDevice* device, qvDIDeviceObjectData* events, std::uint32_t& count) {
    // The count is the buffer's capacity going in and the number of events read coming out, so it
    // must be set again before each read.
    count = kQvKeyboardBufferEvents;
    if (!qvDI_Failed(device->GetDeviceData(sizeof(qvDIDeviceObjectData), events, &count, 0))) return true;
    for (int attempt = 0; attempt < kAcquireAttempts; ++attempt) {
        // Only a lost-input answer is worth another try; success or any other error ends the loop.
        // Even after success this frame reports failure, and events are read again on the next
        // update.
        if (device->Acquire() != QVDIERR_INPUTLOST) break;
    }
    return false;
}

// A Tab whose release a task switch swallowed is released from the device's own view of the keys.
void RepairTab(qvDIDevice* device, QV::KeyRecord* keys) {
    if (!(keys[kQvKeyTab].keyFlags & kQvKeyDown)) return;
    std::uint8_t state[QVDI_KEYBOARD_STATE_BYTES];
    if (qvDI_Failed(device->GetDeviceState(sizeof state, state))) return;
    // Marks the key instead of releasing it; step 4 of the same update, which runs after this,
    // clears it.
    if (!(state[kQvKeyTab] & QVDI_KEY_PRESSED)) keys[kQvKeyTab].keyFlags |= kQvKeyReleasePending;
}

}  // namespace qv_keyboard_detail

using namespace qv_keyboard_detail;

bool qv_Keyboard_Create() {
    QV::InputDeviceRecord* keyboard = qv_Input_State().keyboard;
    qvDirectInput8* input = qv_InputPC_GetDirectInput();
    if (!keyboard || !input) return false;
    if (qvDI_Failed(input->GetDeviceStatus(QVDI_GUID_SysKeyboard))) return false;
    qvDIDevice* device = nullptr;
    if (qvDI_Failed(input->CreateDevice(QVDI_GUID_SysKeyboard, &device, nullptr)) || !device) return false;
    // The old device is released only once its replacement exists, so a failed creation leaves the
    // keyboard as it was.
    if (keyboard->diDevice) keyboard->diDevice->Release();
    keyboard->diDevice = device;
    // Failures past this point leave a device that simply reads nothing.
    device->SetDataFormat(qvDIDataFormat::Keyboard);
    device->SetCooperativeLevel(qv_Window_GetHandle(), kQvKeyboardCooperativeFlags);
    // DirectInput buffers no events by default, and format and buffer size cannot be changed on an
    // acquired device, so these calls come before Acquire. The size matches the event array in
    // qv_Keyboard_Update.
    device->SetProperty(qvDIProperty::BufferSize, kQvKeyboardBufferEvents);
    device->Acquire();
    keyboard->diCaps = {};
    // DirectInput requires the structure's size to be filled in before it writes the capabilities.
    keyboard->diCaps.dwSize = sizeof(qvDIDevCaps);
    device->GetCapabilities(&keyboard->diCaps);
    return true;
}

void qv_Keyboard_Update(QV::InputDeviceRecord* record) {
    // Window mode is refused here and required in qv_Keyboard_OnWindowKey, so the two sources
    // never write the same key records at the same time.
    if (!record || !record->channelKeys || !record->keyRecords || (record->flags & kQvInputFlagWindowMode)) return;
    qvDIDevice* device = record->diDevice;
    if (!device) return;
    QV::KeyRecord* keys = record->keyRecords;

    // 1. The events of the batch.
    qvDIDeviceObjectData events[kQvKeyboardBufferEvents];
    std::uint32_t count = 0;
    // On a failed read no key record changes: held keys stay held and pending releases wait for
    // the next good read.
    if (!ReadEvents(device, events, count)) return;

    // 2. Tab.
    RepairTab(device, keys);

    // 3. Characters nobody read for a second are gone.
    const std::int32_t now = qv_Time_GetGameTimeMs();
    qv_Input_ExpireTypedChars(now);

    // 4. Releases kept pending by the last batch happen now.
    for (int code = 0; code < kQvKeyCodes; ++code) {
        // This must come before the new events, or a release marked in this batch would be carried
        // out at once and a quick tap would never be seen as down.
        if (keys[code].keyFlags & kQvKeyReleasePending) keys[code].keyFlags &= ~(kQvKeyDown | kQvKeyReleasePending);
    }

    // 5. The events, in order.
    bool pressed_in_batch[kQvKeyCodes] = {};
    for (std::uint32_t i = 0; i < count; ++i) {
        // The mask keeps the index inside the 256 key records.
        const std::uint32_t code = events[i].dwOfs & 0xFF;
        if (events[i].dwData & QVDI_KEY_PRESSED) {
            keys[code].keyFlags |= kQvKeyDown;
            pressed_in_batch[code] = true;
            QueuePress(code, now);
        } else if (pressed_in_batch[code]) {
            // A key pressed and released within one batch stays down until the next update, which
            // gives the key repeat step one chance to see it and raise its pressed flag. A key
            // held since an earlier batch has been seen already and is released directly below.
            keys[code].keyFlags |= kQvKeyReleasePending;
        } else {
            keys[code].keyFlags &= ~(kQvKeyDown | kQvKeyReleasePending);
        }
    }
}

void qv_Keyboard_OnWindowKey(std::uint32_t virtual_key, qvWinLPARAM key_data, bool down) {
    QV::InputDeviceRecord* keyboard = qv_Input_State().keyboard;
    if (!keyboard || !(keyboard->flags & kQvInputFlagWindowMode) || !keyboard->keyRecords) return;
    if (virtual_key > 0xFF) return;
    int code = qv_Input_State().virtualKeys[virtual_key];
    // Code 0 marks a virtual key without a mapping.
    if (code <= 0 || code >= kQvKeyCodes) return;
    if (key_data & QVWIN_KF_EXTENDED_BIT) {
        for (const ExtendedTwin& twin : kExtendedTwins) {
            if (twin.code == code) code = twin.extended;
        }
    }

    QV::KeyRecord* keys = keyboard->keyRecords;
    // Windows repeats key-down messages while a key is held; they only set the same bit again, and
    // repeat timing is left to qv_Keyboard_UpdateKeyRepeat.
    auto set = [&](int key) {
        if (down) keys[key].keyFlags |= kQvKeyDown;
        else keys[key].keyFlags &= ~kQvKeyDown;
    };
    set(code);
    if (code == kQvKeyLeftAlt) set(kQvKeyRightAlt);

    // In window mode the first character is queued when the key goes up, translated with the
    // modifiers held at that moment, and without a wide character.
    if (!down) {
        std::uint8_t key_state[256];
        qvWin_GetKeyboardState(key_state);
        std::uint16_t ascii = 0;
        if (qvWin_ToAsciiEx(virtual_key, static_cast<std::uint32_t>(code), key_state, &ascii, 0,
                            qvWin_GetKeyboardLayout(0)) != 1) {
            ascii = 0;
        }
        qv_Input_PushTypedChar(code, static_cast<std::uint8_t>(ascii), qv_Time_GetGameTimeMs(), 0);
    }
}

// Each key's timer is a small state machine: idle, counting down, or below zero and due. With
// delay 0.5, interval 0.1 and step 0.25, frame 1 sets pressed and repeat, frames 2 to 4 count
// 0.25, 0 and -0.25, and frame 5 repeats and restarts at 0.1. Pressed is raised on the first frame
// only, while repeat is raised then and at each repetition.
void qv_Keyboard_UpdateKeyRepeat(QV::InputDeviceRecord& record, float step) {
    QV::KeyRecord* keys = record.keyRecords;
    if (!keys) return;
    const qvInputState& state = qv_Input_State();
    const bool shift = ShiftDown(keys);
    for (int code = 0; code < kQvKeyCodes; ++code) {
        QV::KeyRecord& key = keys[code];
        if (!(key.keyFlags & kQvKeyDown)) {
            key.keyFlags &= ~(kQvKeyRepeat | kQvKeyPressed);
            // Back to idle, so the next press starts with the full delay.
            key.keyRepeatTimer = kQvRepeatIdle;
            continue;
        }
        // Every held key marks activity on each frame, not only when it changes.
        record.flags |= kQvInputFlagActivity;
        // The idle value has to be tested before the sign, since it is a marker and not a time.
        if (key.keyRepeatTimer == kQvRepeatIdle) {
            key.keyFlags |= kQvKeyRepeat | kQvKeyPressed;
            key.keyRepeatTimer = record.repeatDelay;
        } else if (key.keyRepeatTimer >= 0.0f) {
            key.keyFlags &= ~(kQvKeyRepeat | kQvKeyPressed);
            key.keyRepeatTimer -= step;
        } else {
            key.keyFlags |= kQvKeyRepeat;
            key.keyRepeatTimer = record.repeatInterval;
            // Repeats take their character from the prebuilt tables, with either Shift key
            // choosing the shifted one.
            const std::uint8_t character = shift ? state.shiftedChars[code] : state.unshiftedChars[code];
            qv_Input_PushTypedChar(code, character, qv_Time_GetGameTimeMs(), 0);
        }
    }
}

void qv_Keyboard_BuildVirtualKeyTable() {
    qvInputState& state = qv_Input_State();
    std::memset(state.virtualKeys, 0, sizeof state.virtualKeys);
    for (const VirtualKeyPair& pair : kVirtualKeys) state.virtualKeys[pair.vk] = pair.code;
}

void qv_Keyboard_BuildCharTables() {
    qvInputState& state = qv_Input_State();
    const qvWinHKL layout = qvWin_GetKeyboardLayout(0);
    for (int character = kFirstTableChar; character <= kLastTableChar; ++character) {
        const std::int16_t scan_result = qvWin_VkKeyScanEx(static_cast<char>(character), layout);
        // Tested before the bytes are split, because -1 would otherwise pass as virtual key 0xFF.
        if (scan_result == -1) continue;
        const std::uint32_t vk = static_cast<std::uint32_t>(scan_result) & 0xFF;
        // The high byte holds the modifiers: 0 none, 1 Shift, with further bits for Control and
        // Alt. On a US layout 'A' scans as 0x0141, which is virtual key 0x41 with Shift, and lands
        // in shiftedChars at scan code 0x1E. Characters needing Control or Alt go into neither
        // table.
        const std::uint32_t shift_state = (static_cast<std::uint32_t>(scan_result) >> 8) & 0xFF;
        const std::uint32_t scan = qvWin_MapVirtualKeyEx(vk, QVWIN_MAPVK_VK_TO_VSC, layout);
        if (scan == 0 || scan >= static_cast<std::uint32_t>(kQvKeyCodes)) continue;
        if (shift_state == 0) state.unshiftedChars[scan] = static_cast<std::uint8_t>(character);
        else if (shift_state == 1) state.shiftedChars[scan] = static_cast<std::uint8_t>(character);
    }
}

std::string qv_Keyboard_GetKeyName(int key_code) {
    if (key_code < 0 || key_code >= kQvKeyCodes) return {};
    std::uint32_t scan = static_cast<std::uint32_t>(key_code);
    bool extended = false;
    if (scan >= kExtendedCode) {
        // Code 0xCB becomes scan code 0x4B with the extended flag, so it gets its own name and not
        // that of code 0x4B.
        scan -= kExtendedCode;
        extended = true;
    } else if (key_code == kQvKeyLeftShift || key_code == kQvKeyRightShift) {
        extended = true;
    }
    char name[kNameRequestChars];
    const int length = qvWin_GetKeyNameText(qvWin_KeyData(scan, extended), name, sizeof name);
    // An empty result makes qv_Control_GetKeyDisplayName fall back to its fixed names.
    return length > 0 ? std::string(name, static_cast<std::size_t>(length)) : std::string();
}
