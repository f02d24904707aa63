/*
 * Answers keyboard questions from one fixed key table and one shared array of 256 key states.
 * Mapping, character and name queries search the table and ignore any layout handle passed in; the
 * character queries use the key state the caller supplies, not the shared one. Key messages reach
 * the shared array through qvWin_NoteKeyMessage, which keeps the generic Shift, Ctrl and Alt
 * entries in step with their left and right keys and then calls the observer. One mutex guards the
 * array and the observer; the reported layout is a separate atomic.
 */
#include "platform/win32/qvWin_Keyboard.h"

#include "platform/win32/qvWin_Messages.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// One key of the layout. vk 0 marks a row that only names a key (a scan code the name query is asked
// with, but which no virtual key produces).
struct LayoutKey {
    // The low byte alone: 0x1D is both Ctrl keys, and extended tells them apart, so scan and
    // extended together identify a row.
    std::uint8_t scan;
    bool extended;
    std::uint8_t vk;
    std::uint8_t plain;    // the character without Shift (0: none)
    std::uint8_t shifted;  // with Shift
    const char* name;
};

// Main keyboard first, then the extended keys, then the numeric pad: character lookups take the first
// row that types a character, so the main keys win over the pad.
constexpr LayoutKey kLayout[] = {
    {0x01, false, 0x1B, 0, 0, "Esc"},
    {0x02, false, 0x31, '1', '!', "1"},
    {0x03, false, 0x32, '2', '"', "2"},
    {0x04, false, 0x33, '3', 0xA3, "3"},
    {0x05, false, 0x34, '4', '$', "4"},
    {0x06, false, 0x35, '5', '%', "5"},
    {0x07, false, 0x36, '6', '^', "6"},
    {0x08, false, 0x37, '7', '&', "7"},
    {0x09, false, 0x38, '8', '*', "8"},
    {0x0A, false, 0x39, '9', '(', "9"},
    {0x0B, false, 0x30, '0', ')', "0"},
    {0x0C, false, 0xBD, '-', '_', "-"},
    {0x0D, false, 0xBB, '=', '+', "="},
    {0x0E, false, 0x08, 0x08, 0x08, "Backspace"},
    {0x0F, false, 0x09, 0x09, 0x09, "Tab"},
    {0x10, false, 0x51, 'q', 'Q', "Q"},
    {0x11, false, 0x57, 'w', 'W', "W"},
    {0x12, false, 0x45, 'e', 'E', "E"},
    {0x13, false, 0x52, 'r', 'R', "R"},
    {0x14, false, 0x54, 't', 'T', "T"},
    {0x15, false, 0x59, 'y', 'Y', "Y"},
    {0x16, false, 0x55, 'u', 'U', "U"},
    {0x17, false, 0x49, 'i', 'I', "I"},
    {0x18, false, 0x4F, 'o', 'O', "O"},
    {0x19, false, 0x50, 'p', 'P', "P"},
    {0x1A, false, 0xDB, '[', '{', "["},
    {0x1B, false, 0xDD, ']', '}', "]"},
    {0x1C, false, 0x0D, 0x0A, 0x0A, "Enter"},
    {0x1D, false, 0x11, 0, 0, "Ctrl"},
    {0x1E, false, 0x41, 'a', 'A', "A"},
    {0x1F, false, 0x53, 's', 'S', "S"},
    {0x20, false, 0x44, 'd', 'D', "D"},
    {0x21, false, 0x46, 'f', 'F', "F"},
    {0x22, false, 0x47, 'g', 'G', "G"},
    {0x23, false, 0x48, 'h', 'H', "H"},
    {0x24, false, 0x4A, 'j', 'J', "J"},
    {0x25, false, 0x4B, 'k', 'K', "K"},
    {0x26, false, 0x4C, 'l', 'L', "L"},
    {0x27, false, 0xBA, ';', ':', ";"},
    {0x28, false, 0xC0, '\'', '@', "'"},
    {0x29, false, 0xDF, 0, 0, "`"},
    {0x2A, false, 0x10, 0, 0, "Shift"},
    {0x2B, false, 0xDC, '\\', '|', "\\"},
    {0x2C, false, 0x5A, 'z', 'Z', "Z"},
    {0x2D, false, 0x58, 'x', 'X', "X"},
    {0x2E, false, 0x43, 'c', 'C', "C"},
    {0x2F, false, 0x56, 'v', 'V', "V"},
    {0x30, false, 0x42, 'b', 'B', "B"},
    {0x31, false, 0x4E, 'n', 'N', "N"},
    {0x32, false, 0x4D, 'm', 'M', "M"},
    {0x33, false, 0xBC, ',', '<', ","},
    {0x34, false, 0xBE, '.', '>', "."},
    {0x35, false, 0xBF, '/', '?', "/"},
    {0x36, false, 0xA1, 0, 0, "Right Shift"},
    {0x38, false, 0x12, 0, 0, "Alt"},
    {0x39, false, 0x20, ' ', ' ', "Space"},
    {0x3A, false, 0x14, 0, 0, "Caps Lock"},
    {0x3B, false, 0x70, 0, 0, "F1"},
    {0x3C, false, 0x71, 0, 0, "F2"},
    {0x3D, false, 0x72, 0, 0, "F3"},
    {0x3E, false, 0x73, 0, 0, "F4"},
    {0x3F, false, 0x74, 0, 0, "F5"},
    {0x40, false, 0x75, 0, 0, "F6"},
    {0x41, false, 0x76, 0, 0, "F7"},
    {0x42, false, 0x77, 0, 0, "F8"},
    {0x43, false, 0x78, 0, 0, "F9"},
    {0x44, false, 0x79, 0, 0, "F10"},
    {0x45, false, 0x90, 0, 0, "Num Lock"},
    {0x46, false, 0x91, 0, 0, "Scroll Lock"},
    {0x57, false, 0x7A, 0, 0, "F11"},
    {0x58, false, 0x7B, 0, 0, "F12"},
    {0x64, false, 0x7C, 0, 0, "F13"},
    {0x65, false, 0x7D, 0, 0, "F14"},
    {0x66, false, 0x7E, 0, 0, "F15"},
    // Extended keys.
    {0x1C, true, 0x0D, 0x0A, 0x0A, "Num Enter"},
    {0x1D, true, 0x11, 0, 0, "Right Ctrl"},
    {0x2A, true, 0, 0, 0, "Shift"},
    {0x35, true, 0x6F, '/', '/', "Num /"},
    {0x36, true, 0, 0, 0, "Right Shift"},
    {0x37, true, 0x2C, 0, 0, "Prnt Scrn"},
    {0x38, true, 0x12, 0, 0, "Right Alt"},
    {0x47, true, 0x24, 0x0B, 0x0B, "Home"},
    {0x48, true, 0x26, 0x1E, 0x1E, "Up"},
    {0x49, true, 0x21, 0, 0, "Page Up"},
    {0x4B, true, 0x25, 0x1D, 0x1D, "Left"},
    {0x4D, true, 0x27, 0x1C, 0x1C, "Right"},
    {0x4F, true, 0x23, 0x0C, 0x0C, "End"},
    {0x50, true, 0x28, 0x1F, 0x1F, "Down"},
    {0x51, true, 0x22, 0, 0, "Page Down"},
    {0x52, true, 0x2D, 0, 0, "Insert"},
    {0x53, true, 0x2E, 0x7F, 0x7F, "Delete"},
    {0x5B, true, 0x5B, 0, 0, "Left Windows"},
    {0x5C, true, 0x5C, 0, 0, "Right Windows"},
    {0x5D, true, 0x5D, 0, 0, "Application"},
    // Numeric pad.
    {0x37, false, 0x6A, '*', '*', "Num *"},
    {0x47, false, 0x67, '7', '7', "Num 7"},
    {0x48, false, 0x68, '8', '8', "Num 8"},
    {0x49, false, 0x69, '9', '9', "Num 9"},
    {0x4A, false, 0x6D, '-', '-', "Num -"},
    {0x4B, false, 0x64, '4', '4', "Num 4"},
    {0x4C, false, 0x65, '5', '5', "Num 5"},
    {0x4D, false, 0x66, '6', '6', "Num 6"},
    {0x4E, false, 0x6B, '+', '+', "Num +"},
    {0x4F, false, 0x61, '1', '1', "Num 1"},
    {0x50, false, 0x62, '2', '2', "Num 2"},
    {0x51, false, 0x63, '3', '3', "Num 3"},
    {0x52, false, 0x60, '0', '0', "Num 0"},
    {0x53, false, 0x6E, '.', 0x7F, "Num Del"},
};

// Left and right keys behind the generic Shift, Control and Alt keys.
struct SidedKey {
    std::uint8_t vk;
    std::uint8_t scan;
    bool extended;
    std::uint8_t generic;
};
// Both Shift keys are non-extended and differ by scan code, whereas the Ctrl and Alt pairs share a
// scan code and differ by the extended flag; SidedVk tests accordingly.
constexpr SidedKey kSidedKeys[] = {
    {QVWIN_VK_LSHIFT, 0x2A, false, QVWIN_VK_SHIFT},    {QVWIN_VK_RSHIFT, 0x36, false, QVWIN_VK_SHIFT},
    {QVWIN_VK_LCONTROL, 0x1D, false, QVWIN_VK_CONTROL}, {QVWIN_VK_RCONTROL, 0x1D, true, QVWIN_VK_CONTROL},
    {QVWIN_VK_LMENU, 0x38, false, QVWIN_VK_MENU},       {QVWIN_VK_RMENU, 0x38, true, QVWIN_VK_MENU},
};

constexpr std::uint8_t kKeyDown = 0x80;
constexpr std::uint32_t kExtendedPrefix = 0xE000;

const LayoutKey* FindByScan(std::uint32_t scan, bool extended) {
    for (const LayoutKey& key : kLayout) {
        if (key.scan == scan && key.extended == extended) return &key;
    }
    return nullptr;
}

const LayoutKey* FindByVk(std::uint32_t vk) {
    // Name-only rows carry vk 0, so without this check a lookup of 0 would return the extended
    // Shift row.
    if (vk == 0) return nullptr;
    // Some virtual keys have two rows, and the first wins: 0x0D finds the main Enter with scan
    // 0x1C, not the pad's.
    for (const LayoutKey& key : kLayout) {
        if (key.vk == vk) return &key;
    }
    return nullptr;
}

const SidedKey* FindSided(std::uint32_t vk) {
    for (const SidedKey& key : kSidedKeys) {
        if (key.vk == vk) return &key;
    }
    return nullptr;
}

// The sided key a generic key message stands for.
std::uint32_t SidedVk(std::uint32_t vk, std::uint32_t scan, bool extended) {
    if (vk == QVWIN_VK_SHIFT) return scan == 0x36 ? QVWIN_VK_RSHIFT : QVWIN_VK_LSHIFT;
    if (vk == QVWIN_VK_CONTROL) return extended ? QVWIN_VK_RCONTROL : QVWIN_VK_LCONTROL;
    if (vk == QVWIN_VK_MENU) return extended ? QVWIN_VK_RMENU : QVWIN_VK_LMENU;
    // 0 means the key has no sides. The sided virtual keys themselves also end here, being already
    // specific.
    return 0;
}

// The character a key types under a key state, 0 for none.
std::uint8_t Translate(std::uint32_t vk, const std::uint8_t* key_state) {
    const LayoutKey* key = FindByVk(vk);
    if (!key || !key_state) return 0;
    // Any of the three Shift bytes counts, so a caller may fill in just one of them. Only the top
    // bit is looked at, and no other key, Caps Lock included, alters the character.
    const bool shift = ((key_state[QVWIN_VK_SHIFT] | key_state[QVWIN_VK_LSHIFT] | key_state[QVWIN_VK_RSHIFT]) & kKeyDown) != 0;
    return shift ? key->shifted : key->plain;
}

bool IsKeyMessage(std::uint32_t message) {
    return message == QVWIN_WM_KEYDOWN || message == QVWIN_WM_KEYUP || message == QVWIN_WM_SYSKEYDOWN ||
           message == QVWIN_WM_SYSKEYUP;
}

struct KeyState {
    std::mutex mutex;
    // Indexed by virtual key; an entry is 0x80 while down and 0 otherwise, with no toggle bit
    // kept.
    std::uint8_t keys[256] = {};      // guarded by mutex
    qvWinKeyObserver observer = nullptr;  // guarded by mutex
};

KeyState& TheState() {
    static KeyState state;
    return state;
}

// The layout the system reports (0: the UK layout). Only its identity changes: the keys stay the UK's.
std::atomic<qvWinHKL> g_reportedLayout{0};

}  // namespace


qvWinHKL qvWin_GetKeyboardLayout(std::uint32_t) {
    // A stored 0 stands for the default, so setting 0 brings the UK layout back. The thread
    // argument is not used.
    const qvWinHKL layout = g_reportedLayout.load(std::memory_order_relaxed);
    return layout ? layout : QVWIN_HKL_ENGLISH_UK;
}

void qvWin_SetKeyboardLayout(qvWinHKL layout) { g_reportedLayout.store(layout, std::memory_order_relaxed); }

std::uint32_t qvWin_MapVirtualKeyEx(std::uint32_t code, std::uint32_t map_type, qvWinHKL) {
    switch (map_type) {
        case QVWIN_MAPVK_VK_TO_VSC: {
            // Sided keys are looked up first because, apart from the right Shift, they have no row
            // in the layout table. The result drops the extended flag: left Ctrl and right Ctrl
            // both give 0x1D.
            if (const SidedKey* sided = FindSided(code)) return sided->scan;
            const LayoutKey* key = FindByVk(code);
            return key ? key->scan : 0;
        }
        case QVWIN_MAPVK_VSC_TO_VK: {
            const LayoutKey* key = FindByScan(code & 0xFF, false);
            return key ? key->vk : 0;
        }
        case QVWIN_MAPVK_VSC_TO_VK_EX: {
            // 0xE038 is scan 0x38 with the prefix: its row holds the generic 0x12, which SidedVk
            // turns into the right Alt key. Plain scan 0x36 has 0xA1 in its row already, so
            // SidedVk gives 0 and the row's own value is returned.
            const bool extended = (code & 0xFF00) == kExtendedPrefix;
            const std::uint32_t scan = code & 0xFF;
            const LayoutKey* key = FindByScan(scan, extended);
            if (!key) return 0;
            const std::uint32_t sided = SidedVk(key->vk, scan, extended);
            return sided ? sided : key->vk;
        }
        default:
            return 0;
    }
}

int qvWin_ToAsciiEx(std::uint32_t virtual_key, std::uint32_t, const std::uint8_t* key_state, std::uint16_t* out,
                    std::uint32_t, qvWinHKL) {
    const std::uint8_t character = Translate(virtual_key, key_state);
    // The character lands in the low byte with the high byte 0. When 0 is returned, out is left
    // untouched.
    if (!character || !out) return 0;
    *out = character;
    return 1;
}

int qvWin_ToUnicodeEx(std::uint32_t virtual_key, std::uint32_t, const std::uint8_t* key_state, char16_t* out,
                      int capacity, std::uint32_t, qvWinHKL) {
    const std::uint8_t character = Translate(virtual_key, key_state);
    if (!character || !out || capacity < 1) return 0;
    // The layout's characters are all Latin-1, which UTF-16 keeps as they are.
    out[0] = static_cast<char16_t>(character);
    return 1;
}

std::int16_t qvWin_VkKeyScanEx(char character, qvWinHKL) {
    // char may be signed; as an unsigned byte the pound sign 0xA3 compares equal to the table's
    // value.
    const auto wanted = static_cast<std::uint8_t>(character);
    // Control characters come from Ctrl combinations, which this layout does not type.
    if (wanted < 0x20 || wanted == 0x7F) return -1;
    // Plain is tried before shifted within a row, and earlier rows win: '8' gives 0x38, '*' gives
    // 0x138 (Shift with the 8 key) rather than the pad's 0x6A, and 0xA3 gives 0x133.
    for (const LayoutKey& key : kLayout) {
        if (key.vk == 0) continue;
        if (key.plain == wanted) return static_cast<std::int16_t>(key.vk);
        if (key.shifted == wanted) return static_cast<std::int16_t>(0x100 | key.vk);
    }
    return -1;
}

int qvWin_GetKeyNameText(qvWinLPARAM key_data, char* out, int capacity) {
    if (!out || capacity < 1) return 0;
    const std::uint32_t scan = static_cast<std::uint32_t>(key_data >> QVWIN_KEYDATA_SCAN_SHIFT) & 0xFF;
    const bool extended = (key_data & QVWIN_KF_EXTENDED_BIT) != 0;
    const LayoutKey* key = FindByScan(scan, extended);
    const char* name = key ? key->name : "";
    // Room is kept for the terminator. With capacity 4, Backspace becomes Bac and 3 is returned;
    // capacity 1 gives an empty string and 0, as does a key without a row.
    const std::size_t length = std::min(std::strlen(name), static_cast<std::size_t>(capacity - 1));
    std::memcpy(out, name, length);
    out[length] = '\0';
    return static_cast<int>(length);
}

bool qvWin_GetKeyboardState(std::uint8_t* state) {
    if (!state) return false;
    KeyState& keys = TheState();
    std::lock_guard<std::mutex> lock(keys.mutex);
    std::memcpy(state, keys.keys, sizeof keys.keys);
    return true;
}

std::int16_t qvWin_GetAsyncKeyState(int virtual_key) {
    if (virtual_key < 0 || virtual_key > 255) return 0;
    KeyState& keys = TheState();
    std::lock_guard<std::mutex> lock(keys.mutex);
    // The top bit of the 16-bit result makes it negative while the key is down; no other bit is
    // set.
    return (keys.keys[virtual_key] & kKeyDown) ? static_cast<std::int16_t>(0x8000u) : std::int16_t{0};
}

void qvWin_SetKeyState(std::uint32_t virtual_key, bool down) {
    KeyState& keys = TheState();
    std::lock_guard<std::mutex> lock(keys.mutex);
    // Changes this one entry: setting a left Shift does not update the generic Shift, and the
    // observer is not told. The mask brings larger numbers into the 256 entries.
    keys.keys[virtual_key & 0xFF] = down ? kKeyDown : 0;
}

void qvWin_ClearKeyState() {
    KeyState& keys = TheState();
    std::lock_guard<std::mutex> lock(keys.mutex);
    std::memset(keys.keys, 0, sizeof keys.keys);
}

void qvWin_SetKeyObserver(qvWinKeyObserver observer) {
    KeyState& keys = TheState();
    // Waits for an observer call in progress, because that call is made under the same mutex; once
    // this function returns, the former observer is not called again. Null turns notification off.
    std::lock_guard<std::mutex> lock(keys.mutex);
    keys.observer = observer;
}

void qvWin_NoteKeyMessage(std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam) {
    if (!IsKeyMessage(message)) return;
    const bool down = message == QVWIN_WM_KEYDOWN || message == QVWIN_WM_SYSKEYDOWN;
    const std::uint32_t vk = static_cast<std::uint32_t>(wparam) & 0xFF;
    const std::uint32_t scan = static_cast<std::uint32_t>(lparam >> QVWIN_KEYDATA_SCAN_SHIFT) & 0xFF;
    const bool extended = (lparam & QVWIN_KF_EXTENDED_BIT) != 0;

    KeyState& keys = TheState();
    std::lock_guard<std::mutex> lock(keys.mutex);
    keys.keys[vk] = down ? kKeyDown : 0;
    if (const std::uint32_t sided = SidedVk(vk, scan, extended)) {
        // The side must be stored before the pair is combined. With both Ctrl keys held, releasing
        // the left clears its entry, the right still holds 0x80, and generic Ctrl stays down until
        // the right is released too.
        keys.keys[sided] = down ? kKeyDown : 0;
        // The generic key is down while either of its keys is.
        std::uint8_t either = 0;
        for (const SidedKey& key : kSidedKeys) {
            if (key.generic == vk) either |= keys.keys[key.vk];
        }
        keys.keys[vk] = either & kKeyDown;
    }
    // Called with the mutex held, so the state already reflects the message, but the observer must
    // not call a function here that takes the mutex: std::mutex cannot be locked twice by one
    // thread. Keep the observer short as well, since other threads asking for key states wait for
    // it.
    if (keys.observer) keys.observer(message, wparam, lparam);
}
