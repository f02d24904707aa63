// qv_TextInputLayerState: what the two files of the input-method layer share (the layer's own record,
// beside engine/system's text-input state, and the steps both paths take). Private to engine/input.
//
// Threads: main thread only; not locked.
#pragma once

#include "engine/input/textinput/qv_TextInputTsf.h"
#include "platform/imm/qvImm_Ime.h"
#include "platform/imm/qvImm_TextServices.h"

#include <cstddef>
#include <cstdint>

// The input-method manager's functions the layer calls. Each entry is a stub until the library offers
// the function, and a stub again after shut-down.
struct qvTextInputImmTable {
    qvImmHIMC (*getContext)(qvWinHWND window);
    bool (*releaseContext)(qvWinHWND window, qvImmHIMC context);
    qvImmHIMC (*associateContext)(qvWinHWND window, qvImmHIMC context);
    std::int32_t (*getCompositionStringW)(qvImmHIMC context, std::uint32_t index, void* buffer, std::uint32_t bytes);
    bool (*setCompositionStringW)(qvImmHIMC context, std::uint32_t index, const void* composition,
                                  std::uint32_t composition_bytes, const void* reading, std::uint32_t reading_bytes);
    bool (*getCandidateListW)(qvImmHIMC context, std::uint32_t index, qvImmCandidateList* list);
    bool (*getOpenStatus)(qvImmHIMC context);
    bool (*getConversionStatus)(qvImmHIMC context, std::uint32_t* conversion, std::uint32_t* sentence);
    bool (*setConversionStatus)(qvImmHIMC context, std::uint32_t conversion, std::uint32_t sentence);
    bool (*notifyIME)(qvImmHIMC context, std::uint32_t action, std::uint32_t index, std::uint32_t value);
    bool (*isIME)(qvWinHKL layout);
    qvWinHWND (*getDefaultIMEWnd)(qvWinHWND window);
};

// The composition modes: 2, or 3 in place (the focused field shows the composition as typed characters).
inline constexpr std::int32_t kQvCompositionModeNormal = 2;
inline constexpr std::int32_t kQvCompositionModeInPlace = 3;
// A modifier's last-seen key message: bit 31 set reads as released.
inline constexpr std::uint32_t kQvKeyReleasedBit = 0x80000000u;

struct qvTextInputLayerState {
    bool initialised = false;
    qvTextInputImmTable imm{};
    qvImmModule* immModule = nullptr;
    // The plain thread manager, used only to detach the game window from the text services.
    qvTfThreadMgr* focusThreadManager = nullptr;
    qvWinHKL layout = 0;        // current
    qvWinHKL lastExamined = 0;  // the layout the indicator, spacing and code page were read for
    std::uint32_t codePage = 0;
    bool leadBytes[256] = {};
    bool chineseConversion = false;  // conversion mode, not open status, decides the editor's state
    std::int32_t inPlaceCursor = 0;  // the cursor copy the in-place erase uses
    std::int32_t configuredMode = kQvCompositionModeNormal;
    std::int32_t currentMode = kQvCompositionModeNormal;
    bool candidatesShowing = false;
    bool readingInList = false;
    std::int32_t numberingBase = 1;
    std::int32_t countdown = 0;  // messages still marked handled after the composition ended
    qvImmHIMC defaultContext = 0;
    qvWinHWND imeWindow = nullptr;
    std::uint32_t lastAlt = kQvKeyReleasedBit;
    std::uint32_t lastShift = kQvKeyReleasedBit;
    std::uint32_t lastCtrl = kQvKeyReleasedBit;
    bool cancelling = false;
    bool repairingConversion = false;
    // The UI-less mode's objects.
    qvTfThreadMgr* threadManager = nullptr;
    CTsfUiLessMode::CUIElementSink* sink = nullptr;
    std::uint32_t uiElementCookie = QVTSF_INVALID_COOKIE;
    std::uint32_t activationCookie = QVTSF_INVALID_COOKIE;
    std::uint32_t openCloseCookie = QVTSF_INVALID_COOKIE;
    std::uint32_t conversionCookie = QVTSF_INVALID_COOKIE;
    std::int32_t openCandidateLists = 0;
};

qvTextInputLayerState& qv_TextInput_Layer();

// Language identifiers of the layouts the layer tells apart.
inline constexpr std::uint16_t kQvLangPrimaryChinese = 0x04;
inline constexpr std::uint16_t kQvLangPrimaryJapanese = 0x11;
inline constexpr std::uint16_t kQvLangPrimaryKorean = 0x12;
inline constexpr std::uint16_t kQvLangTraditionalChinese = 0x0404;
inline constexpr std::uint16_t kQvLangSimplifiedChinese = 0x0804;
constexpr std::uint16_t qv_TextInput_LanguageOf(qvWinHKL layout) { return static_cast<std::uint16_t>(layout & 0xFFFF); }
constexpr std::uint16_t qv_TextInput_PrimaryOf(qvWinHKL layout) { return qv_TextInput_LanguageOf(layout) & 0x3FF; }

// Steps both paths take.
// Reads the current layout; for a new one, the indicator, the candidate spacing and the code page.
void qv_TextInput_ExamineLayout();
// The editor's state, from the compartments in UI-less mode, else from the input context.
void qv_TextInput_ReadImeState();
// The language change: state, numbering base, composition mode, listeners and the editor's status window.
void qv_TextInput_ChangeLanguage();
// Candidate entries: all cleared, and one entry set to its number and the candidate (cut to fit).
void qv_TextInput_ClearCandidateEntries();
void qv_TextInput_SetCandidateEntry(int slot, const char16_t* text, std::size_t length);
// One entry holding the characters as they are (no number).
void qv_TextInput_SetPlainEntry(int slot, const char16_t* text, std::size_t length);
// Hides the list; unless it holds a reading, also empties it.
void qv_TextInput_CloseCandidateList();
