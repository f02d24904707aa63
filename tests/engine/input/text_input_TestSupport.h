// What the text-input tests share: a fixture with a game window (its messages recorded through the
// window's pre-hook), the input-method stand-ins back at their start, the layer's hooks installed and the
// line edit's result call-back recording what it is given; and helpers that play the editor.
#pragma once

#include "engine/input/qv_KeyboardQueries.h"
#include "engine/input/textinput/qv_TextInputLayer.h"
#include "engine/system/locale/qv_TextInput.h"
#include "engine/system/platform/qv_Window.h"
#include "platform/imm/qvImm_Ime.h"
#include "platform/imm/qvImm_TextServices.h"
#include "platform/win32/qvWin_Keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv_text_input_test {

// Keyboard layouts: a plain one and the input-method editors' (0xE in the top four bits).
inline constexpr qvWinHKL kUs = 0x04090409;
inline constexpr qvWinHKL kJapaneseIme = 0xE0010411;
inline constexpr qvWinHKL kKoreanIme = 0xE0010412;
inline constexpr qvWinHKL kTraditionalIme = 0xE0080404;
inline constexpr qvWinHKL kZeroBasedIme = 0xE0060404;  // numbers its candidates from 0
inline constexpr qvWinHKL kSimplifiedIme = 0xE00E0804;

// One message that reached the game window.
struct Seen {
    std::uint32_t message;
    qvWinWPARAM wparam;
    qvWinLPARAM lparam;
    friend bool operator==(const Seen&, const Seen&) = default;
};

struct Record {
    static inline std::vector<Seen> window;
    static inline std::vector<std::u16string> results;
    static inline std::vector<int> languages;
    static inline bool busyDuringResult = false;

    static std::intptr_t PreHook(void*, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
        window.push_back({message, wparam, lparam});
        return 0;
    }
    static void Result(const char16_t* text) {
        results.emplace_back(text);
        busyDuringResult = !qv_TextInput_CanSendResult() && qv_TextInput_Fields().inCallback;
    }
    static void Language(int language) { languages.push_back(language); }
    static void Clear() {
        window.clear();
        results.clear();
        languages.clear();
        busyDuringResult = false;
    }
};

class TextInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetStandIns();
        Record::Clear();
        qv_Window_SetWindowed(true);
        qv_Window_SetPreHook(Record::PreHook);
        ASSERT_EQ(qv_Window_Create(640, 480), 0);
        qvWin_SetFocus(qv_Window_GetHandle());
        qv_Window_GetHooks().textInputFilter = qv_TextInput_FilterWindowMessage;
        qv_TextInput_InstallLayerHooks();
        qv_TextInput_SetResultCallback(Record::Result);
        qv_Input_ClearLanguageListeners();
        qv_Input_AddLanguageListener(Record::Language);
        // Without the text services unless a test gives them back.
        qvTsf_SetAvailable(false);
    }
    void TearDown() override {
        qv_TextInput_Stop();
        qv_TextInput_ResetLayer();
        qv_TextInput_RemoveLayerHooks();
        qv_TextInput_ResetState();
        qv_Input_ClearLanguageListeners();
        qvWin_DestroyWindow(qv_Window_GetHandle());
        qv_Window_ResetState();
        // Drain what the window's thread was left with.
        qvWinMSG msg;
        while (qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE)) {
        }
        ResetStandIns();
    }

    static void ResetStandIns() {
        qvImm_Reset();
        qvTsf_Reset();
        qvWin_SetKeyboardLayout(0);
        qvWin_ClearKeyState();
    }

    // Starts the text input on a layout, as the life manager does (start and enable).
    static void StartOn(qvWinHKL layout) {
        qvWin_SetKeyboardLayout(layout);
        qv_TextInput_Start();
    }
    static void StartUiLessOn(qvWinHKL layout, std::uint32_t profileType = QVTSF_PROFILETYPE_INPUTPROCESSOR) {
        qvTsf_SetAvailable(true);
        qvTfInputProcessorProfile profile;
        profile.profileType = profileType;
        profile.language = static_cast<std::uint16_t>(layout & 0xFFFF);
        profile.category = QVTSF_GUID_TFCAT_TIP_KEYBOARD;
        profile.layout = layout;
        profile.flags = QVTSF_IPSINK_FLAG_ACTIVE;
        qvTsf_SetActiveProfile(profile);
        StartOn(layout);
    }

    // A message to the text input's handler; answers whether it handled it.
    static bool Send(std::uint32_t message, qvWinWPARAM wparam = 0, qvWinLPARAM lparam = 0) {
        bool handled = false;
        qv_TextInput_HandleMessage(message, wparam, lparam, &handled);
        return handled;
    }
    // A message through the game window's procedure, which offers it to the text input first.
    static qvWinLRESULT SendToWindow(std::uint32_t message, qvWinWPARAM wparam = 0, qvWinLPARAM lparam = 0) {
        return qvWin_SendMessage(qv_Window_GetHandle(), message, wparam, lparam);
    }
    static bool Compose(const std::u16string& text, std::int32_t cursor, const std::vector<std::uint8_t>& attributes = {}) {
        qvImm_SetComposition(text, attributes, cursor);
        return Send(QVWIN_WM_IME_COMPOSITION, 0, QVIMM_GCS_COMPSTR | QVIMM_GCS_COMPATTR | QVIMM_GCS_CURSORPOS);
    }
    static bool Commit(const std::u16string& text) {
        qvImm_SetResult(text);
        return Send(QVWIN_WM_IME_COMPOSITION, 0, QVIMM_GCS_RESULTSTR);
    }
    static std::u16string Text() { return qv_TextInput_GetText(); }
    static std::u16string Candidate(int slot) { return qv_TextInput_GetCandidate(static_cast<std::uint32_t>(slot)); }
    static std::u16string Reading() { return qv_TextInput_GetReading(); }
};

}  // namespace qv_text_input_test
