/*
 * Answers questions about keys from the keyboard's key records and keeps the character tables and
 * the language listeners. The key queries go through two helpers, one testing a single code and
 * one scanning for the lowest code with a flag, and both answer "nothing" while the console is
 * open. The latch sits above them: the any-key rule hides held keys while it is set and drops it
 * once a scan finds no key down. The records change only when the devices are updated or window
 * messages arrive, so the wait for released keys has to drive both itself.
 */
#include "engine/input/qv_KeyboardQueries.h"

#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_Keyboard.h"
#include "engine/system/console/qv_ConsoleEditor.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Timer.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The UK layout's characters by key code: code, without Shift, with Shift.
struct DefaultChar {
    std::uint8_t code;
    std::uint8_t plain;
    std::uint8_t shifted;
};
// A code without a row keeps 0 in both tables unless the system layout fills it in.
constexpr DefaultChar kDefaultChars[] = {
    {2, '1', '!'},    {3, '2', 0x22},   {4, '3', 0xA3},   {5, '4', '$'},    {6, '5', '%'},    {7, '6', '^'},
    {8, '7', '&'},    {9, '8', '*'},    {10, '9', '('},   {11, '0', ')'},   {12, '-', '_'},   {13, '=', '+'},
    {14, 0x08, 0x08}, {15, 0x09, 0x09}, {16, 'q', 'Q'},   {17, 'w', 'W'},   {18, 'e', 'E'},   {19, 'r', 'R'},
    {20, 't', 'T'},   {21, 'y', 'Y'},   {22, 'u', 'U'},   {23, 'i', 'I'},   {24, 'o', 'O'},   {25, 'p', 'P'},
    {26, '[', '{'},   {27, ']', '}'},   {28, 0x0A, 0x0A}, {30, 'a', 'A'},   {31, 's', 'S'},   {32, 'd', 'D'},
    {33, 'f', 'F'},   {34, 'g', 'G'},   {35, 'h', 'H'},   {36, 'j', 'J'},   {37, 'k', 'K'},   {38, 'l', 'L'},
    {39, ';', ':'},   {40, 0x27, 0x40}, {43, 0x5C, 0x7C}, {44, 'z', 'Z'},   {45, 'x', 'X'},   {46, 'c', 'C'},
    {47, 'v', 'V'},   {48, 'b', 'B'},   {49, 'n', 'N'},   {50, 'm', 'M'},   {51, 0x2C, '<'},  {52, '.', '>'},
    {53, 0x2F, '?'},  {55, '*', '*'},   {57, 0x20, 0x20}, {71, '7', '7'},   {72, '8', '8'},   {73, '9', '9'},
    {74, '-', '-'},   {75, '4', '4'},   {76, '5', '5'},   {77, '6', '6'},   {78, '+', '+'},   {79, '1', '1'},
    {80, '2', '2'},   {81, '3', '3'},   {82, '0', '0'},   {83, '.', 0x7F},  {141, '=', '='},  {156, 0x0A, 0x0A},
    {179, 0x2C, 0x2C}, {181, 0x2F, 0x2F}, {199, 0x0B, 0x0B}, {200, 0x1E, 0x1E}, {203, 0x1D, 0x1D},
    {205, 0x1C, 0x1C}, {207, 0x0C, 0x0C}, {208, 0x1F, 0x1F}, {211, 0x7F, 0x7F},
};

// How long the wait for released keys lasts at most.
constexpr std::uint64_t kQvKeysUpWaitLimitUs = 5000000;

// Null both without a keyboard and before its key records are allocated, so callers need a single
// test.
const QV::KeyRecord* Keys() {
    const qvInputState& state = qv_Input_State();
    return state.keyboard ? state.keyboard->keyRecords : nullptr;
}

bool IsCode(int code) { return code >= 0 && code < kQvKeyCodes; }

// The code is checked before it indexes the records. The latch is not looked at here;
// qv_Input_IsKeyDown tests it before calling.
bool HasFlag(int code, std::uint32_t flag) {
    const QV::KeyRecord* keys = Keys();
    return keys && IsCode(code) && !qv_Console_IsOpen() && (keys[code].keyFlags & flag);
}

// The lowest code from 1 whose key has the flag, passing over the codes skip accepts; 0 for none.
template <typename Skip>
int FirstWith(std::uint32_t flag, Skip skip) {
    const QV::KeyRecord* keys = Keys();
    // The latch plays no part in this scan, because AnyKeyWith uses the result to decide whether
    // the latch may go.
    if (!keys || qv_Console_IsOpen()) return 0;
    // Starts at 1 because 0 is the answer for "none".
    for (int code = 1; code < kQvKeyCodes; ++code) {
        if ((keys[code].keyFlags & flag) && !skip(code)) return code;
    }
    return 0;
}

// The latch's rule for "some key has the flag".
bool AnyKeyWith(std::uint32_t flag) {
    qvInputState& state = qv_Input_State();
    const bool any = FirstWith(flag, [](int) { return false; }) != 0;
    // Take a key held over from the last screen with the latch set: the scan finds it, the answer
    // is false and the latch stays. Once it is released nothing is found and the latch drops, so
    // the next press answers true.
    if (any) return !state.keyboardLatch;
    // A missing flag is not enough to drop the latch: when the question was about presses, a key
    // may still be held without its pressed flag. Hence the second scan, for down keys.
    if (FirstWith(kQvKeyDown, [](int) { return false; }) == 0) state.keyboardLatch = false;
    return false;
}

}  // namespace


bool qv_Input_IsKeyDown(int code) {
    if (!IsCode(code)) return false;
    if (qv_Input_State().keyboardLatch) {
        // Called for its side effect: it drops the latch when no key is down, so a caller that
        // polls a single key also gets the keyboard back.
        qv_Input_IsAnyKeyDown();
        return false;
    }
    return HasFlag(code, kQvKeyDown);
}

bool qv_Input_IsKeyPressed(int code) { return HasFlag(code, kQvKeyPressed); }
bool qv_Input_IsKeyRepeated(int code) { return HasFlag(code, kQvKeyRepeat); }
bool qv_Input_IsAnyKeyDown() { return AnyKeyWith(kQvKeyDown); }
bool qv_Input_IsAnyKeyPressed() { return AnyKeyWith(kQvKeyPressed); }
void qv_Input_LatchKeyboard() { qv_Input_State().keyboardLatch = true; }
bool qv_Input_IsKeyboardLatched() { return qv_Input_State().keyboardLatch; }

int qv_Input_GetFirstKeyDown() {
    return FirstWith(kQvKeyDown, [](int) { return false; });
}

int qv_Input_GetFirstKeyDownExceptShift() {
    return FirstWith(kQvKeyDown, [](int code) { return code == kQvKeyLeftShift || code == kQvKeyRightShift; });
}

void qv_Input_WaitForAllKeysUp() {
    // The engine's counter (which tests drive) and the system's steady clock (which runs even before the
    // engine's clocks do): whichever shows the limit first ends the wait.
    const std::uint64_t start = qv_Timer_GetMicroseconds();
    const auto steady_start = std::chrono::steady_clock::now();
    for (;;) {
        // Updating before the test means that the answer is based on fresh records, and that the
        // function returns after one update when nothing is held. An open console also ends the
        // wait, since the scan then reports 0.
        qv_Input_Update();
        const int held = qv_Input_GetFirstKeyDown();
        if (held == 0) return;
        // A stuck key (or one a test or tool holds down) would keep the caller here for good.
        const auto steady_elapsed = std::chrono::steady_clock::now() - steady_start;
        // Elapsed time is compared, not an end time, so the unsigned subtraction stays right even
        // if the counter wraps.
        if (qv_Timer_GetMicroseconds() - start >= kQvKeysUpWaitLimitUs ||
            steady_elapsed >= std::chrono::microseconds(kQvKeysUpWaitLimitUs)) {
            qv_Log("Gave up waiting for the keys to come up: key %d is still down", held);
            return;
        }
        // In window-message mode the keys only come up through the window's messages.
        qv_Window_Pump();
        std::this_thread::yield();
    }
}

std::uint8_t qv_Input_GetKeyChar(int code) {
    if (!IsCode(code)) return 0;
    const qvInputState& state = qv_Input_State();
    // Going through qv_Input_IsKeyDown is what makes a latched keyboard type unshifted characters.
    // The key itself need not be down: with the default tables code 2 gives '1', or '!' with
    // Shift.
    const bool shift = qv_Input_IsKeyDown(kQvKeyLeftShift) || qv_Input_IsKeyDown(kQvKeyRightShift);
    return shift ? state.shiftedChars[code] : state.unshiftedChars[code];
}

void qv_Input_SetDefaultCharTables() {
    qvInputState& state = qv_Input_State();
    std::memset(state.unshiftedChars, 0, sizeof state.unshiftedChars);
    std::memset(state.shiftedChars, 0, sizeof state.shiftedChars);
    for (const DefaultChar& entry : kDefaultChars) {
        state.unshiftedChars[entry.code] = entry.plain;
        state.shiftedChars[entry.code] = entry.shifted;
    }
    // Has to come last, or the defaults would overwrite what the layout supplied.
    qv_Keyboard_BuildCharTables();
}

void qv_Input_ClearKeyRecords() {
    const qvInputState& state = qv_Input_State();
    if (!state.keyboard || !state.keyboard->keyRecords) return;
    // The braces follow the member order of the record: flags, then repeat timer. Channel bits
    // already derived from the keys are not touched here.
    for (int code = 0; code < kQvKeyCodes; ++code) state.keyboard->keyRecords[code] = {0, kQvRepeatIdle};
}

void qv_Input_AddLanguageListener(qvInputLanguageListener listener) {
    // Null is refused because the notification calls its entries without a test. A listener added
    // twice is told twice.
    if (listener) qv_Input_State().languageListeners.push_back(listener);
}

void qv_Input_ClearLanguageListeners() { qv_Input_State().languageListeners.clear(); }

void qv_Input_OnLanguageChanged(int language) {
    // A copy, so a listener may add or clear listeners.
    const std::vector<qvInputLanguageListener> listeners = qv_Input_State().languageListeners;
    // A listener cleared during this round is still called in it, and one added during it waits
    // for the next change.
    for (qvInputLanguageListener listener : listeners) listener(language);
}
