/*
 * Turns an SDL key position into a window message in two steps: a table search gives the PC scan
 * code and extended flag, and from those come the virtual key, the kind of message and the lParam
 * bits. The two entry points share one constant table and keep no state between calls, so the
 * caller must say whether the key repeats and whether Alt is held. Both answer false for a key the
 * table lacks and then leave the output untouched.
 */
#include "platform/sdl/qvSDL_Keys.h"

#include "platform/win32/qvWin_Keyboard.h"
#include "platform/win32/qvWin_Messages.h"

#include <SDL2/SDL_scancode.h>

namespace {

// The scan code alone does not name a key: 0x4D is keypad 6 without the extended flag and the
// right arrow with it, so the two fields must be read together.
struct KeyRow {
    SDL_Scancode sdl;
    std::uint8_t scan;
    bool extended;
};

// Two SDL keys may give the same PC code, as the backslash and the non-US hash key both give 0x2B,
// because the search runs from the SDL side only. An SDL code needs a single row: the search stops
// at the first match, so a second row for it would never be reached.
constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_A, 0x1E, false}, {SDL_SCANCODE_B, 0x30, false}, {SDL_SCANCODE_C, 0x2E, false},
    {SDL_SCANCODE_D, 0x20, false}, {SDL_SCANCODE_E, 0x12, false}, {SDL_SCANCODE_F, 0x21, false},
    {SDL_SCANCODE_G, 0x22, false}, {SDL_SCANCODE_H, 0x23, false}, {SDL_SCANCODE_I, 0x17, false},
    {SDL_SCANCODE_J, 0x24, false}, {SDL_SCANCODE_K, 0x25, false}, {SDL_SCANCODE_L, 0x26, false},
    {SDL_SCANCODE_M, 0x32, false}, {SDL_SCANCODE_N, 0x31, false}, {SDL_SCANCODE_O, 0x18, false},
    {SDL_SCANCODE_P, 0x19, false}, {SDL_SCANCODE_Q, 0x10, false}, {SDL_SCANCODE_R, 0x13, false},
    {SDL_SCANCODE_S, 0x1F, false}, {SDL_SCANCODE_T, 0x14, false}, {SDL_SCANCODE_U, 0x16, false},
    {SDL_SCANCODE_V, 0x2F, false}, {SDL_SCANCODE_W, 0x11, false}, {SDL_SCANCODE_X, 0x2D, false},
    {SDL_SCANCODE_Y, 0x15, false}, {SDL_SCANCODE_Z, 0x2C, false},
    {SDL_SCANCODE_1, 0x02, false}, {SDL_SCANCODE_2, 0x03, false}, {SDL_SCANCODE_3, 0x04, false},
    {SDL_SCANCODE_4, 0x05, false}, {SDL_SCANCODE_5, 0x06, false}, {SDL_SCANCODE_6, 0x07, false},
    {SDL_SCANCODE_7, 0x08, false}, {SDL_SCANCODE_8, 0x09, false}, {SDL_SCANCODE_9, 0x0A, false},
    {SDL_SCANCODE_0, 0x0B, false},
    {SDL_SCANCODE_RETURN, 0x1C, false}, {SDL_SCANCODE_ESCAPE, 0x01, false}, {SDL_SCANCODE_BACKSPACE, 0x0E, false},
    {SDL_SCANCODE_TAB, 0x0F, false}, {SDL_SCANCODE_SPACE, 0x39, false}, {SDL_SCANCODE_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, 0x0D, false}, {SDL_SCANCODE_LEFTBRACKET, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false}, {SDL_SCANCODE_BACKSLASH, 0x2B, false},
    {SDL_SCANCODE_NONUSHASH, 0x2B, false}, {SDL_SCANCODE_SEMICOLON, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, 0x28, false}, {SDL_SCANCODE_GRAVE, 0x29, false}, {SDL_SCANCODE_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, 0x34, false}, {SDL_SCANCODE_SLASH, 0x35, false}, {SDL_SCANCODE_CAPSLOCK, 0x3A, false},
    {SDL_SCANCODE_F1, 0x3B, false}, {SDL_SCANCODE_F2, 0x3C, false}, {SDL_SCANCODE_F3, 0x3D, false},
    {SDL_SCANCODE_F4, 0x3E, false}, {SDL_SCANCODE_F5, 0x3F, false}, {SDL_SCANCODE_F6, 0x40, false},
    {SDL_SCANCODE_F7, 0x41, false}, {SDL_SCANCODE_F8, 0x42, false}, {SDL_SCANCODE_F9, 0x43, false},
    {SDL_SCANCODE_F10, 0x44, false}, {SDL_SCANCODE_F11, 0x57, false}, {SDL_SCANCODE_F12, 0x58, false},
    {SDL_SCANCODE_F13, 0x64, false}, {SDL_SCANCODE_F14, 0x65, false}, {SDL_SCANCODE_F15, 0x66, false},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, true}, {SDL_SCANCODE_SCROLLLOCK, 0x46, false},
    {SDL_SCANCODE_INSERT, 0x52, true}, {SDL_SCANCODE_HOME, 0x47, true}, {SDL_SCANCODE_PAGEUP, 0x49, true},
    {SDL_SCANCODE_DELETE, 0x53, true}, {SDL_SCANCODE_END, 0x4F, true}, {SDL_SCANCODE_PAGEDOWN, 0x51, true},
    {SDL_SCANCODE_RIGHT, 0x4D, true}, {SDL_SCANCODE_LEFT, 0x4B, true}, {SDL_SCANCODE_DOWN, 0x50, true},
    {SDL_SCANCODE_UP, 0x48, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false}, {SDL_SCANCODE_KP_DIVIDE, 0x35, true},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false}, {SDL_SCANCODE_KP_MINUS, 0x4A, false},
    {SDL_SCANCODE_KP_PLUS, 0x4E, false}, {SDL_SCANCODE_KP_ENTER, 0x1C, true}, {SDL_SCANCODE_KP_1, 0x4F, false},
    {SDL_SCANCODE_KP_2, 0x50, false}, {SDL_SCANCODE_KP_3, 0x51, false}, {SDL_SCANCODE_KP_4, 0x4B, false},
    {SDL_SCANCODE_KP_5, 0x4C, false}, {SDL_SCANCODE_KP_6, 0x4D, false}, {SDL_SCANCODE_KP_7, 0x47, false},
    {SDL_SCANCODE_KP_8, 0x48, false}, {SDL_SCANCODE_KP_9, 0x49, false}, {SDL_SCANCODE_KP_0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, 0x53, false}, {SDL_SCANCODE_APPLICATION, 0x5D, true},
    {SDL_SCANCODE_LCTRL, 0x1D, false}, {SDL_SCANCODE_LSHIFT, 0x2A, false}, {SDL_SCANCODE_LALT, 0x38, false},
    {SDL_SCANCODE_LGUI, 0x5B, true}, {SDL_SCANCODE_RCTRL, 0x1D, true}, {SDL_SCANCODE_RSHIFT, 0x36, false},
    {SDL_SCANCODE_RALT, 0x38, true}, {SDL_SCANCODE_RGUI, 0x5C, true},
};

constexpr std::uint32_t kVkMenu = 0x12;
constexpr std::uint32_t kVkF10 = 0x79;
// Bit 30 tells that the key was down before the message, bit 31 that it is being released. The
// shifts start from a qvWinLPARAM rather than a plain int.
constexpr qvWinLPARAM kPreviousStateBit = qvWinLPARAM{1} << 30;
constexpr qvWinLPARAM kTransitionBit = qvWinLPARAM{1} << 31;

// Key messages carry the generic Shift, Control and Alt keys; the key state tells left from right by the
// scan code and the extended flag.
std::uint32_t GenericVk(std::uint32_t vk) {
    // Zero, meaning no virtual key, falls through to the default and comes back as zero, which the
    // caller tests for afterwards.
    switch (vk) {
        case QVWIN_VK_LSHIFT: case QVWIN_VK_RSHIFT: return QVWIN_VK_SHIFT;
        case QVWIN_VK_LCONTROL: case QVWIN_VK_RCONTROL: return QVWIN_VK_CONTROL;
        case QVWIN_VK_LMENU: case QVWIN_VK_RMENU: return kVkMenu;
        default: return vk;
    }
}

}  // namespace

bool qvSDL_PcScanCode(int sdl_scancode, qvSDLKeyCode* out) {
    for (const KeyRow& row : kKeys) {
        if (row.sdl != sdl_scancode) continue;
        // A null out is accepted, for a caller that only asks whether the key is known.
        if (out) *out = {row.scan, row.extended};
        return true;
    }
    return false;
}

bool qvSDL_KeyMessage(int sdl_scancode, bool down, bool repeat, bool alt_held, qvSDLKeyMessage* out) {
    qvSDLKeyCode key{};
    if (!out || !qvSDL_PcScanCode(sdl_scancode, &key)) return false;
    // The prefix goes into the high byte for the mapping call. Right Control has scan code 0x1D
    // with the flag, so it is looked up as 0xE01D; without the prefix it would be taken for left
    // Control.
    const std::uint32_t code = key.extended ? 0xE000u | key.scan : key.scan;
    const std::uint32_t vk = GenericVk(qvWin_MapVirtualKeyEx(code, QVWIN_MAPVK_VSC_TO_VK_EX, QVWIN_HKL_ENGLISH_UK));
    if (vk == 0) return false;
    // As on the desktop system: Alt (and every key while it is held) and F10 are system keys; Alt's own
    // release still reports Alt held, so the release reaches whoever heard the press.
    const bool is_alt = vk == kVkMenu;
    const bool alt = alt_held || is_alt;
    // F10 by itself gives a system message with the Alt bit clear, while a letter pressed with Alt
    // held gives a system message with the bit set. That is why alt and system are kept apart.
    const bool system = alt || vk == kVkF10;
    qvWinLPARAM lparam = qvWin_KeyData(key.scan, key.extended);
    if (alt) lparam |= QVWIN_KF_ALTDOWN_BIT;
    // A first press sets neither bit, a repeat sets bit 30 alone, and a release sets both, since a
    // key going up was down before. The repeat argument therefore has no effect on a release.
    if (!down) lparam |= kPreviousStateBit | kTransitionBit;
    else if (repeat) lparam |= kPreviousStateBit;
    out->message = system ? (down ? QVWIN_WM_SYSKEYDOWN : QVWIN_WM_SYSKEYUP) : (down ? QVWIN_WM_KEYDOWN : QVWIN_WM_KEYUP);
    out->wparam = vk;
    out->lparam = lparam;
    return true;
}
