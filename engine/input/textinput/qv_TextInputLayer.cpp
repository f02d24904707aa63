/*
 * Takes text composed in a Windows input method editor into the shared text-input fields and keeps
 * the editor's state in step with the keyboard layout. Window messages enter through
 * qv_TextInput_HandleMessage, which reads compositions and candidate lists through the imm32
 * function table, writes them to Fields() and sends finished text on with qv_TextInput_SendResult.
 * Layer() keeps what must last between messages, such as the layout, the contexts, the mode and
 * the countdown. When the text services start (uiLess), the candidate notices are declined here
 * and the state is read from them. Messages and enabling have no effect until
 * qv_TextInput_Initialise has run.
 */
#include "engine/input/textinput/qv_TextInputLayer.h"

#include "engine/input/qv_KeyboardQueries.h"
#include "engine/input/textinput/qv_TextInputLayerState.h"
#include "engine/input/textinput/qv_TextInputTsf.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/locale/qv_TextInput.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/platform/qv_Window.h"
#include "platform/win32/qvWin_Language.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kQvImmLibrary = "imm32.dll";
// The string reads take at most this many bytes (128 UTF-16 units); attributes at most 255 and a 0.
constexpr std::uint32_t kQvCompositionReadBytes = 256;
constexpr std::uint32_t kQvAttributeReadBytes = 255;
// Messages still marked handled once the composition has ended (the end message itself counts).
constexpr std::int32_t kQvEndCountdown = 6;
// The editor that counts its candidates from 0.
constexpr qvWinHKL kQvZeroBasedLayout = 0xE0060404;
// The identity every Traditional Chinese layout has in UI-less mode; the message path knows no editor.
constexpr std::uint32_t kQvUiLessTraditionalIdentity = 0x07000404;
// The entries a Traditional Chinese composition fills as its reading.
constexpr int kQvReadingEntries = 4;
// An input-method layout has these top four bits.
constexpr qvWinHKL kQvImeLayoutNibble = 0xE;
// The modifier repair's lParam: the saved scan code and extended flag, released, repeat count 1.
constexpr std::uint32_t kQvRepairKeepBits = 0x01FF0000u;
constexpr std::uint32_t kQvRepairReleaseBits = 0xC0000001u;
// Conversion-mode bits the symbol and soft-keyboard modes add, which a Traditional Chinese editor must
// not keep.
constexpr std::uint32_t kQvSymbolAndSoftKeyboard = QVIMM_IME_CMODE_SOFTKBD | QVIMM_IME_CMODE_SYMBOL;
// The first character code a Korean layout's typed character is delivered for (below: control keys).
constexpr char16_t kQvFirstDeliveredChar = 30;
// Each synthesised key message carries a repeat count of 1.
constexpr qvWinLPARAM kQvSynthesisedKeyData = 1;

// ---- Stubs: what a function the library does not offer answers -----------------------------------------------

qvImmHIMC StubGetContext(qvWinHWND) { return 0; }
bool StubReleaseContext(qvWinHWND, qvImmHIMC) { return false; }
qvImmHIMC StubAssociateContext(qvWinHWND, qvImmHIMC) { return 0; }
// The error value is negative, and the callers clamp negative lengths to 0, so without the library
// a composition reads as empty.
std::int32_t StubGetCompositionString(qvImmHIMC, std::uint32_t, void*, std::uint32_t) { return QVIMM_ERROR_GENERAL; }
bool StubSetCompositionString(qvImmHIMC, std::uint32_t, const void*, std::uint32_t, const void*, std::uint32_t) {
    return false;
}
bool StubGetCandidateList(qvImmHIMC, std::uint32_t, qvImmCandidateList*) { return false; }
bool StubGetOpenStatus(qvImmHIMC) { return false; }
bool StubGetConversionStatus(qvImmHIMC, std::uint32_t*, std::uint32_t*) { return false; }
bool StubSetConversionStatus(qvImmHIMC, std::uint32_t, std::uint32_t) { return false; }
bool StubNotifyIME(qvImmHIMC, std::uint32_t, std::uint32_t, std::uint32_t) { return false; }
// With this answer qv_TextInput_ReadImeState treats no layout as an input method and leaves the
// state off.
bool StubIsIME(qvWinHKL) { return false; }
qvWinHWND StubGetDefaultIMEWnd(qvWinHWND) { return nullptr; }

// Filled by position, so the order here must follow the member order of qvTextInputImmTable.
constexpr qvTextInputImmTable kQvImmStubs = {
    StubGetContext,          StubReleaseContext,    StubAssociateContext,    StubGetCompositionString,
    StubSetCompositionString, StubGetCandidateList, StubGetOpenStatus,       StubGetConversionStatus,
    StubSetConversionStatus, StubNotifyIME,         StubIsIME,               StubGetDefaultIMEWnd,
};

// A newly made record already holds the stub table, so the imm entries can be called before
// qv_TextInput_Initialise and after a reset without a null check.
struct LayerRecord {
    qvTextInputLayerState layer = MakeLayer();

    static qvTextInputLayerState MakeLayer() {
        qvTextInputLayerState layer;
        layer.imm = kQvImmStubs;
        return layer;
    }
};
LayerRecord g_layer;

qvTextInputLayerState& Layer() { return g_layer.layer; }
qvTextInputState& Fields() { return qv_TextInput_Fields(); }

// One function of the library, or its stub when the library does not offer it.
template <class F>
void TakeFunction(qvImmModule* module, const char* name, F& entry, F stub) {
    // A null module takes the stub for each entry. F is deduced from both the entry and the stub,
    // so a stub with the wrong signature does not compile; the cast of the library's own function
    // has no such check.
    const qvImmProc proc = module ? qvImm_GetProcAddress(module, name) : nullptr;
    entry = proc ? reinterpret_cast<F>(proc) : stub;
}

void LoadImmFunctions(qvImmModule* module) {
    qvTextInputImmTable& imm = Layer().imm;
    const qvTextInputImmTable& stubs = kQvImmStubs;
    TakeFunction(module, "ImmGetContext", imm.getContext, stubs.getContext);
    TakeFunction(module, "ImmReleaseContext", imm.releaseContext, stubs.releaseContext);
    TakeFunction(module, "ImmAssociateContext", imm.associateContext, stubs.associateContext);
    TakeFunction(module, "ImmGetCompositionStringW", imm.getCompositionStringW, stubs.getCompositionStringW);
    TakeFunction(module, "ImmSetCompositionStringW", imm.setCompositionStringW, stubs.setCompositionStringW);
    TakeFunction(module, "ImmGetCandidateListW", imm.getCandidateListW, stubs.getCandidateListW);
    TakeFunction(module, "ImmGetOpenStatus", imm.getOpenStatus, stubs.getOpenStatus);
    TakeFunction(module, "ImmGetConversionStatus", imm.getConversionStatus, stubs.getConversionStatus);
    TakeFunction(module, "ImmSetConversionStatus", imm.setConversionStatus, stubs.setConversionStatus);
    TakeFunction(module, "ImmNotifyIME", imm.notifyIME, stubs.notifyIME);
    TakeFunction(module, "ImmIsIME", imm.isIME, stubs.isIME);
    TakeFunction(module, "ImmGetDefaultIMEWnd", imm.getDefaultIMEWnd, stubs.getDefaultIMEWnd);
}

bool IsKoreanLayout() { return qv_TextInput_PrimaryOf(Layer().layout) == kQvLangPrimaryKorean; }

// The editor identity: known only for Traditional Chinese in UI-less mode, where the text services name it.
std::uint32_t ImeIdentity() {
    // 0 means the editor is not known. Outside UI-less mode the answer is 0 for every layout, and
    // the rules for unknown editors depend on that.
    return Fields().uiLess && qv_TextInput_LanguageOf(Layer().layout) == kQvLangTraditionalChinese
               ? kQvUiLessTraditionalIdentity
               : 0;
}

// The base is added to the slot number when a candidate is labelled: with base 1 the first
// candidate is labelled 1, with base 0 it is labelled 0.
std::int32_t NumberingBaseOf(qvWinHKL layout) { return layout == kQvZeroBasedLayout ? 0 : 1; }

// Stops at capacity, so a text that fills its array without a terminator is not read past its end.
std::size_t Length(const char16_t* text, std::size_t capacity) {
    std::size_t length = 0;
    while (length < capacity && text[length] != u'\0') ++length;
    return length;
}

// ---- The composition -----------------------------------------------------------------------------------------

void ClearComposition() {
    // Forgets the composition without touching what the focused field shows. In place,
    // EraseInPlaceComposition has to come first, because it counts its key presses from the text
    // and cursor cleared here.
    qvTextInputState& fields = Fields();
    std::memset(fields.text, 0, sizeof fields.text);
    std::memset(fields.attributes, 0, sizeof fields.attributes);
    fields.cursor = 0;
    Layer().inPlaceCursor = 0;
}

// One string of the composition into out (at least 129 units): a length reported beyond the read is
// cut to it, an error reads as empty. Answers the characters read.
std::size_t ReadCompositionString(qvImmHIMC context, std::uint32_t index, char16_t* out) {
    std::int32_t bytes = Layer().imm.getCompositionStringW(context, index, out, kQvCompositionReadBytes);
    // The length is in bytes. A reported 300 is cut to 256, which gives 128 characters and puts
    // the terminator in out[128], the last unit of a 129-unit buffer; a negative error code
    // becomes 0 and leaves an empty string.
    bytes = std::clamp<std::int32_t>(bytes, 0, static_cast<std::int32_t>(kQvCompositionReadBytes));
    const std::size_t characters = static_cast<std::size_t>(bytes) / sizeof(char16_t);
    out[characters] = u'\0';
    return characters;
}

void CopyIntoText(const char16_t* text, std::size_t characters) {
    qvTextInputState& fields = Fields();
    std::memset(fields.text, 0, sizeof fields.text);
    // Copies at most one unit less than the array holds; the memset before it supplies the
    // terminator.
    std::memcpy(fields.text, text, std::min<std::size_t>(characters, kQvTextInputChars - 1) * sizeof(char16_t));
}

// Presses a key count times: count key-downs, then one key-up, each sent to the editor's window.
void PressKey(std::uint32_t key, std::int32_t count) {
    // A count of 0 sends nothing at all, not even the key-up, so callers can pass a distance that
    // may be zero.
    if (count <= 0) return;
    const qvWinHWND window = Layer().imeWindow;
    for (std::int32_t i = 0; i < count; ++i) qvWin_SendMessage(window, QVWIN_WM_KEYDOWN, key, kQvSynthesisedKeyData);
    qvWin_SendMessage(window, QVWIN_WM_KEYUP, key, kQvSynthesisedKeyData);
}

// In place, the focused field shows the composition as typed characters: they are taken back with the
// keys the player would press (to the end, then one backspace per character).
void EraseInPlaceComposition() {
    qvTextInputLayerState& layer = Layer();
    if (layer.currentMode != kQvCompositionModeInPlace) return;
    // Measures the old composition, so this must run before the new string is copied into
    // fields.text or the text is cleared. After a clear it finds 0 characters and sends nothing.
    const std::int32_t shown = static_cast<std::int32_t>(Length(Fields().text, kQvTextInputChars));
    if (shown == 0) return;
    // Backspace deletes to the left, so the cursor first goes to the end. With 5 characters shown
    // and the cursor at 2, this sends three Rights, and the loop below then sends five backspaces.
    PressKey(QVWIN_VK_RIGHT, shown - std::clamp(layer.inPlaceCursor, 0, shown));
    for (std::int32_t i = 0; i < shown; ++i) {
        qvWin_SendMessage(layer.imeWindow, QVWIN_WM_KEYDOWN, QVWIN_VK_BACK, kQvSynthesisedKeyData);
        // A key-down sent straight to the window does not pass through the message loop's
        // TranslateMessage, so the backspace character has to be sent as well.
        qvWin_SendMessage(layer.imeWindow, QVWIN_WM_CHAR, QVWIN_VK_BACK, kQvSynthesisedKeyData);
    }
    qvWin_SendMessage(layer.imeWindow, QVWIN_WM_KEYUP, QVWIN_VK_BACK, kQvSynthesisedKeyData);
}

// Both callers put the finished string into fields.text before this call and clear the composition
// after it.
void DeliverResult() { qv_TextInput_SendResult(); }

// Joins the candidate entries in slot order into one reading string and notes where the selected
// entry begins. Entries A, B, C, D with selection 2 give the reading ABCD and a readingSelection
// of 2; a selection of -1 matches no slot and leaves -1.
void SetReadingFromEntries(std::int32_t selection) {
    qvTextInputState& fields = Fields();
    std::memset(fields.reading, 0, sizeof fields.reading);
    std::size_t length = 0;
    std::int32_t cursor = -1;
    for (int slot = 0; slot < kQvTextInputCandidates; ++slot) {
        if (slot == selection) cursor = static_cast<std::int32_t>(length);
        const char16_t* entry = fields.candidates[slot];
        for (std::size_t i = 0; entry[i] != u'\0' && length < kQvTextInputReadingChars - 1; ++i) fields.reading[length++] = entry[i];
    }
    fields.readingSelection = cursor;
}

// A Traditional Chinese layout without a known editor shows its composition as a reading: each of the
// first four characters becomes one entry and the composition itself is emptied.
void ApplyTraditionalChineseRule() {
    qvTextInputState& fields = Fields();
    // Since the identity is non-zero for this language in UI-less mode, the rule applies to the
    // message path only.
    if (qv_TextInput_LanguageOf(Layer().layout) != kQvLangTraditionalChinese || ImeIdentity() != 0) return;
    const std::size_t length = Length(fields.text, kQvTextInputChars);
    if (length == 0) {
        qv_DebugPrintf("Setting Candidate Count to zero");
        fields.candidateCount = 0;
        return;
    }
    // Cleared first because a short composition fills only some of the slots while the count is
    // still set to four: two characters leave slots 2 and 3 empty. Of six characters the first
    // four are kept.
    qv_TextInput_ClearCandidateEntries();
    for (int slot = 0; slot < kQvReadingEntries && static_cast<std::size_t>(slot) < length; ++slot)
        qv_TextInput_SetPlainEntry(slot, fields.text + slot, 1);
    fields.candidateCount = kQvReadingEntries;
    fields.selection = -1;
    fields.pageSize = kQvTextInputCandidates;
    // Tells qv_TextInput_CloseCandidateList to leave the entries alone, since they now hold the
    // reading and not candidates. OnImmCandidateList takes the mark back when a real list arrives.
    Layer().readingInList = true;
    fields.horizontalReading = 1;
    // Emptied only after its characters are in the entries. OnCompositionMessage measures the text
    // afterwards, so its length and cursor both become 0.
    std::memset(fields.text, 0, sizeof fields.text);
    SetReadingFromEntries(fields.selection);
}

// One message can carry a finished string and the start of the next composition. The result is
// handled first, so that it is delivered before the new composition replaces it in fields.text.
void OnCompositionMessage(qvWinLPARAM flags) {
    qvTextInputLayerState& layer = Layer();
    qvTextInputState& fields = Fields();
    const qvImmHIMC context = layer.imm.getContext(layer.imeWindow);
    if (!context) return;
    char16_t read[kQvCompositionReadBytes / sizeof(char16_t) + 1];
    if (flags & QVIMM_GCS_RESULTSTR) {
        const std::size_t characters = ReadCompositionString(context, QVIMM_GCS_RESULTSTR, read);
        // The string is read into a local buffer so that fields.text still holds the old
        // composition here, which the erase needs for its count.
        EraseInPlaceComposition();
        CopyIntoText(read, characters);
        DeliverResult();
        // Leaves no text behind, so when the same message also carries a composition string, the
        // second erase below sends no keys.
        ClearComposition();
    }
    if (flags & QVIMM_GCS_COMPSTR) {
        const std::size_t characters = ReadCompositionString(context, QVIMM_GCS_COMPSTR, read);
        EraseInPlaceComposition();
        CopyIntoText(read, characters);
        std::memset(fields.attributes, 0, sizeof fields.attributes);
        // The clamp turns an error into 0 and keeps the index of the terminator below at 255 or
        // less.
        const std::int32_t attributes = std::clamp<std::int32_t>(
            layer.imm.getCompositionStringW(context, QVIMM_GCS_COMPATTR, fields.attributes, kQvAttributeReadBytes), 0,
            static_cast<std::int32_t>(kQvAttributeReadBytes));
        fields.attributes[attributes] = 0;
        ApplyTraditionalChineseRule();
        const std::int32_t length = static_cast<std::int32_t>(Length(fields.text, kQvTextInputChars));
        // For this index the position is the return value itself, so no buffer is passed.
        std::int32_t cursor = layer.imm.getCompositionStringW(context, QVIMM_GCS_CURSORPOS, nullptr, 0);
        // An error or a position beyond the text puts the cursor at the end. When the Traditional
        // Chinese rule has emptied the text, a reported 3 becomes 0.
        if (cursor < 0 || cursor > length) cursor = length;
        fields.cursor = cursor;
        layer.inPlaceCursor = cursor;
        // Moves the field's cursor back from the end of the text: with 4 characters and the cursor
        // at 1, three Lefts are sent. inPlaceCursor keeps the position so that the next erase
        // knows how far it is from the end.
        if (layer.currentMode == kQvCompositionModeInPlace) PressKey(QVWIN_VK_LEFT, length - cursor);
    }
    layer.imm.releaseContext(layer.imeWindow, context);
}

void CancelComposition() {
    qvTextInputLayerState& layer = Layer();
    // The notices below can make the editor send messages back to the window while this still
    // runs; the flag keeps a nested call from cancelling again.
    if (layer.cancelling) return;
    layer.cancelling = true;
    const qvImmHIMC context = layer.imm.getContext(layer.imeWindow);
    if (context) {
        // Cleared before the editor is told, so an end message raised by the cancel finds no text
        // and sends no backspaces.
        ClearComposition();
        layer.imm.notifyIME(context, QVIMM_NI_COMPOSITIONSTR, QVIMM_CPS_CANCEL, 0);
        if (Fields().uiLess) {
            const char16_t empty[1] = {u'\0'};
            layer.imm.setCompositionStringW(context, QVIMM_SCS_SETSTR, empty, 0, empty, 0);
        }
        layer.imm.notifyIME(context, QVIMM_NI_CLOSECANDIDATE, 0, 0);
        layer.imm.releaseContext(layer.imeWindow, context);
    }
    // Runs without a context too, so the list is marked closed even when there is no editor to
    // tell.
    qv_TextInput_CloseCandidateList();
    layer.cancelling = false;
}

// ---- The message path's candidate list --------------------------------------------------------------------

void OnImmCandidateList() {
    qvTextInputLayerState& layer = Layer();
    qvTextInputState& fields = Fields();
    // Set before the context is asked for, so the list counts as showing even when its contents
    // cannot be read.
    layer.candidatesShowing = true;
    fields.textChanged = 1;
    const qvImmHIMC context = layer.imm.getContext(layer.imeWindow);
    if (!context) return;
    // The entries are about to hold real candidates, so a later close is allowed to clear them
    // again.
    layer.readingInList = false;
    qvImmCandidateList list;
    // The first call, without a list, asks whether there is anything to read; if either call
    // fails, an empty list is used and the count becomes 0.
    if (!layer.imm.getCandidateListW(context, 0, nullptr) || !layer.imm.getCandidateListW(context, 0, &list)) list = {};
    const std::int32_t count = static_cast<std::int32_t>(list.candidates.size());
    const std::int32_t selection = static_cast<std::int32_t>(list.selection);
    fields.candidateCount = count;
    fields.selection = selection;
    qv_DebugPrintf("Candidate Selection %d", fields.selection);
    // A list that reports no page size shows up to a full page from the selection's page. (Only the
    // editors this system cannot know page Simplified Chinese lists by text width: here every list pages
    // by its page size.)
    const std::int32_t pageSize = list.pageSize ? static_cast<std::int32_t>(list.pageSize) : kQvTextInputCandidates;
    const std::int32_t shown = std::min(pageSize, kQvTextInputCandidates);
    // Rounds the selection down to the start of its page: with 5 shown per page, selection 13
    // gives page start 10 and slot 3 below. shown cannot come from a page size of 0, because that
    // was replaced above, so the division holds. A selection of -1 takes the first page and stays
    // -1.
    const std::int32_t pageStart = selection >= 0 ? selection / shown * shown : 0;
    fields.pageSize = shown;
    fields.pageStart = pageStart;
    const bool unknownSimplified = qv_TextInput_LanguageOf(layer.layout) == kQvLangSimplifiedChinese && ImeIdentity() == 0;
    fields.selection = unknownSimplified ? -1 : selection - pageStart;
    qv_DebugPrintf("Candidate Selection %d", fields.selection);
    qv_TextInput_ClearCandidateEntries();
    // The last page can be short: 12 candidates with 5 per page and page start 10 fill two slots,
    // and the others stay cleared.
    for (std::int32_t slot = 0; slot < shown && pageStart + slot < count; ++slot) {
        const std::u16string& candidate = list.candidates[static_cast<std::size_t>(pageStart + slot)];
        qv_TextInput_SetCandidateEntry(slot, candidate.data(), candidate.size());
    }
    layer.imm.releaseContext(layer.imeWindow, context);
    const bool unknownTraditional = qv_TextInput_LanguageOf(layer.layout) == kQvLangTraditionalChinese && ImeIdentity() == 0;
    // The selection is dropped only now, because the page start had to be worked out from it.
    // OnNotify calls this function outside UI-less mode only, where the identity is 0, so both
    // Traditional and Simplified Chinese lists end with no selected entry.
    if (IsKoreanLayout() || unknownTraditional) fields.selection = -1;
}

// ---- Messages ---------------------------------------------------------------------------------------------------

void KeepModifier(std::uint32_t key, qvWinLPARAM lparam) {
    qvTextInputLayerState& layer = Layer();
    // Keeps the message's lParam, because its release bit tells RepairModifiers whether the key is
    // still thought held, and its scan code is needed to build the missing release.
    const std::uint32_t data = static_cast<std::uint32_t>(lparam);
    if (key == QVWIN_VK_SHIFT) layer.lastShift = data;
    if (key == QVWIN_VK_CONTROL) layer.lastCtrl = data;
    if (key == QVWIN_VK_MENU) layer.lastAlt = data;
}

// A modifier whose release the window never saw (an editor's hot key swallowed it) is released now, so
// that the keyboard does not think it held: at most one per key release.
void RepairModifiers(std::uint32_t key) {
    const qvTextInputLayerState& layer = Layer();
    struct Modifier {
        std::uint32_t key;
        std::uint32_t lastSeen;
    };
    const Modifier modifiers[] = {{QVWIN_VK_MENU, layer.lastAlt}, {QVWIN_VK_CONTROL, layer.lastCtrl}, {QVWIN_VK_SHIFT, layer.lastShift}};
    for (const Modifier& modifier : modifiers) {
        if (modifier.lastSeen & kQvKeyReleasedBit) continue;
        // The release of this key is the message being handled, so it needs no repair.
        if (key == modifier.key) continue;
        // The high bit means that the key is physically down at this moment, so it is truly held.
        if (qvWin_GetAsyncKeyState(static_cast<int>(modifier.key)) & 0x8000) continue;
        // For a Shift press saved as 0x002A0001, the kept bits are 0x002A0000 and the posted value
        // is 0xC02A0001: the same scan code, previously down, now released, repeat count 1.
        const qvWinLPARAM data = static_cast<qvWinLPARAM>((modifier.lastSeen & kQvRepairKeepBits) | kQvRepairReleaseBits);
        // Once the posted key-up comes back through the message handler, KeepModifier stores its
        // release bit and the repair stops. That same key-up can start the repair of the next
        // modifier, so two lost releases are made good one after the other.
        qvWin_PostMessage(qvWin_GetFocus(), QVWIN_WM_KEYUP, modifier.key, data);
        return;
    }
}

// The conversion mode of a Traditional Chinese editor loses its symbol and soft-keyboard bits.
void RepairConversionMode() {
    qvTextInputLayerState& layer = Layer();
    if (qv_TextInput_LanguageOf(layer.layout) != kQvLangTraditionalChinese || layer.repairingConversion) return;
    // Setting the conversion mode raises the same notice that led here; without the flag the
    // repair could call itself again.
    layer.repairingConversion = true;
    std::uint32_t conversion = 0;
    std::uint32_t sentence = 0;
    // The mode is written back only when one of the two bits is set, and the sentence mode goes
    // back as it was read.
    if (layer.imm.getConversionStatus(layer.defaultContext, &conversion, &sentence) && (conversion & kQvSymbolAndSoftKeyboard))
        layer.imm.setConversionStatus(layer.defaultContext, conversion & ~kQvSymbolAndSoftKeyboard, sentence);
    layer.repairingConversion = false;
}

// WM_IME_NOTIFY: answers whether the notice is handled.
bool OnNotify(std::uint32_t notice) {
    const bool uiLess = Fields().uiLess != 0;
    switch (notice) {
        case QVIMM_IMN_CHANGECANDIDATE:
        case QVIMM_IMN_OPENCANDIDATE:
            if (uiLess) return false;
            OnImmCandidateList();
            return true;
        case QVIMM_IMN_CLOSECANDIDATE:
            if (uiLess) return false;
            qv_TextInput_CloseCandidateList();
            return true;
        case QVIMM_IMN_SETCONVERSIONMODE:
            if (uiLess) return false;
            // The repair comes first so that the state read next reflects the corrected mode.
            RepairConversionMode();
            qv_TextInput_ReadImeState();
            return false;
        case QVIMM_IMN_SETOPENSTATUS:
            if (!uiLess) qv_TextInput_ReadImeState();
            return false;
        case QVIMM_IMN_PRIVATE:
            // The private reading records and notices belong to editors this system cannot know.
            return false;
        default:
            return true;
    }
}

// WM_CHAR on a Korean layout in UI-less mode: each typed character is committed as it comes.
void OnKoreanCharacter(qvWinWPARAM code) {
    qvTextInputState& fields = Fields();
    const char16_t character = static_cast<char16_t>(code);
    // Codes 1 to 29 are left out, which covers backspace (8), Enter (13) and Escape (27); 0 and
    // codes from 30 up go through.
    if (!(character == 0 || character >= kQvFirstDeliveredChar) || !fields.enabled || !fields.uiLess) return;
    qv_DebugPrintf("Is a character! %c", static_cast<int>(character));
    fields.text[0] = character;
    fields.text[1] = u'\0';
    DeliverResult();
    // Clearing at once keeps the committed character from being taken for a composition still in
    // progress.
    ClearComposition();
}

// While a composition has just ended, the messages that follow it are marked handled for a while (they
// are the editor's, not the player's).
void StepCountdown(bool* handled) {
    qvTextInputLayerState& layer = Layer();
    qvTextInputState& fields = Fields();
    // While a composition is running the countdown is 0, so this does nothing until the end
    // message sets it.
    if (!fields.composing || layer.countdown <= 0) return;
    // The end message sets 6 and passes here itself: it and the next four messages of whatever
    // kind are marked handled, counting 6 down to 1. The sixth keeps its own answer, brings the
    // count to 0 and ends composing.
    if (layer.countdown > 1) *handled = true;
    if (--layer.countdown == 0) fields.composing = 0;
}

}  // namespace

qvTextInputLayerState& qv_TextInput_Layer() { return Layer(); }

// ---- Shared steps ----------------------------------------------------------------------------------------------

void qv_TextInput_ExamineLayout() {
    qvTextInputLayerState& layer = Layer();
    qvTextInputState& fields = Fields();
    layer.layout = qvWin_GetKeyboardLayout(0);
    // The layout field is refreshed on each call, but the tables below are rebuilt only when it
    // has changed, so callers can use this freely.
    if (layer.layout == layer.lastExamined) return;
    layer.lastExamined = layer.layout;
    const std::uint16_t language = qv_TextInput_LanguageOf(layer.layout);
    const std::uint16_t primary = qv_TextInput_PrimaryOf(layer.layout);
    // A language number holds the primary language in its low ten bits and the sublanguage above
    // them: 0x0404 gives 1 (Traditional) and 0x0804 gives 2 (Simplified). Other Chinese
    // sublanguages keep the indicator kQvIndicatorOther but still get candidate spacing.
    const std::uint16_t sub = language >> 10;
    fields.indicator = kQvIndicatorOther;
    if (primary == kQvLangPrimaryChinese) {
        if (sub == 1) fields.indicator = kQvIndicatorTraditionalChinese;
        if (sub == 2) fields.indicator = kQvIndicatorSimplifiedChinese;
        fields.candidateSpacing = sub != 2;
    } else if (primary == kQvLangPrimaryJapanese) {
        fields.indicator = kQvIndicatorJapanese;
        fields.candidateSpacing = 1;
    } else if (primary == kQvLangPrimaryKorean) {
        fields.indicator = kQvIndicatorKorean;
        fields.candidateSpacing = 0;
    }
    char text[16] = {};
    layer.codePage = 0;
    // If the locale gives no code page, 0 stays, which Windows takes as the system's ANSI code
    // page in the lead-byte test below.
    if (qvWin_GetLocaleInfo(language, QVWIN_LOCALE_IDEFAULTANSICODEPAGE, text, sizeof text) > 0) {
        // The number is read as hexadecimal after a 0x prefix and as decimal otherwise, so 0x3B6
        // and 950 give the same page.
        const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        layer.codePage = static_cast<std::uint32_t>(std::strtoul(hex ? text + 2 : text, nullptr, hex ? 16 : 10));
    }
    for (int byte = 0; byte < 256; ++byte) layer.leadBytes[byte] = qvWin_IsDBCSLeadByteEx(layer.codePage, static_cast<std::uint8_t>(byte));
}

void qv_TextInput_ReadImeState() {
    qvTextInputLayerState& layer = Layer();
    qvTextInputState& fields = Fields();
    if (fields.uiLess) {
        qv_TextInput_TsfReadImeState(false);
        return;
    }
    // Must come before the test below, which goes by the layout stored here.
    qv_TextInput_ExamineLayout();
    // Both tests have to pass. Layout 0xE0060404 has the top four bits 0xE; a plain keyboard
    // layout such as 0x04090409 has 0 there and is refused whatever isIME says.
    const bool immIme = layer.imm.isIME(layer.layout) && (layer.layout >> 28 & 0xF) == kQvImeLayoutNibble;
    layer.chineseConversion = immIme && qv_TextInput_PrimaryOf(layer.layout) == kQvLangPrimaryChinese;
    std::int32_t state = kQvTextInputOff;
    if (const qvImmHIMC context = layer.imm.getContext(layer.imeWindow)) {
        if (layer.chineseConversion) {
            std::uint32_t conversion = 0;
            std::uint32_t sentence = 0;
            layer.imm.getConversionStatus(context, &conversion, &sentence);
            // Chinese editors are judged by the native bit of the conversion mode and the others
            // by their open status. A failed read leaves conversion at 0, so it shows as
            // alphanumeric.
            state = (conversion & QVIMM_IME_CMODE_NATIVE) ? kQvTextInputNative : kQvTextInputAlphanumeric;
        } else if (immIme) {
            state = layer.imm.getOpenStatus(context) ? kQvTextInputNative : kQvTextInputOff;
        }
        layer.imm.releaseContext(layer.imeWindow, context);
    }
    fields.state = state;
}

void qv_TextInput_ChangeLanguage() {
    qvTextInputLayerState& layer = Layer();
    // Taken before the layout is examined, because that overwrites it.
    const std::uint16_t oldPrimary = qv_TextInput_PrimaryOf(layer.layout);
    qv_TextInput_ExamineLayout();
    qv_TextInput_ReadImeState();
    if (!Fields().uiLess) layer.numberingBase = NumberingBaseOf(layer.layout);
    // Only a new primary language changes the mode and cancels the composition. Going from
    // Traditional to Simplified Chinese keeps both, since the primary language is the same.
    if (qv_TextInput_PrimaryOf(layer.layout) != oldPrimary) {
        if (IsKoreanLayout())
            layer.currentMode = kQvCompositionModeInPlace;
        else if (layer.configuredMode == kQvCompositionModeNormal || layer.configuredMode == kQvCompositionModeInPlace)
            layer.currentMode = layer.configuredMode;
        CancelComposition();
    }
    qv_Input_OnLanguageChanged(oldPrimary);
    // The editor's status window is opened and closed again, so that it takes the new language.
    if (const qvWinHWND statusWindow = layer.imm.getDefaultIMEWnd(layer.imeWindow)) {
        qvWin_SendMessage(statusWindow, QVWIN_WM_IME_CONTROL, QVIMM_IMC_OPENSTATUSWINDOW, 0);
        qvWin_SendMessage(statusWindow, QVWIN_WM_IME_CONTROL, QVIMM_IMC_CLOSESTATUSWINDOW, 0);
    }
}

void qv_TextInput_ClearCandidateEntries() {
    qvTextInputState& fields = Fields();
    std::memset(fields.candidates, 0, sizeof fields.candidates);
}

void qv_TextInput_SetCandidateEntry(int slot, const char16_t* text, std::size_t length) {
    if (slot < 0 || slot >= kQvTextInputCandidates) return;
    qvTextInputState& fields = Fields();
    char16_t* entry = fields.candidates[slot];
    std::size_t used = 0;
    // Labels run through one digit: with base 1, slot 0 is labelled 1 and slot 9 is labelled 0,
    // because (9 + 1) % 10 is 0.
    entry[used++] = static_cast<char16_t>(u'0' + (slot + Layer().numberingBase) % 10);
    if (fields.candidateSpacing) entry[used++] = u' ';
    // The room left after the label, the optional space and the terminator; a longer candidate is
    // cut to it.
    const std::size_t room = kQvTextInputChars - 1 - used;
    const std::size_t copied = std::min(length, room);
    std::memcpy(entry + used, text, copied * sizeof(char16_t));
    entry[used + copied] = u'\0';
}

void qv_TextInput_SetPlainEntry(int slot, const char16_t* text, std::size_t length) {
    if (slot < 0 || slot >= kQvTextInputCandidates) return;
    char16_t* entry = Fields().candidates[slot];
    const std::size_t copied = std::min<std::size_t>(length, kQvTextInputChars - 1);
    std::memcpy(entry, text, copied * sizeof(char16_t));
    entry[copied] = u'\0';
}

void qv_TextInput_CloseCandidateList() {
    qvTextInputLayerState& layer = Layer();
    layer.candidatesShowing = false;
    // A reading shown in the entries outlives the close of the candidate list, so only the showing
    // flag is cleared.
    if (layer.readingInList) return;
    qv_DebugPrintf("Setting Candidate Count to zero");
    Fields().candidateCount = 0;
    qv_TextInput_ClearCandidateEntries();
}

// ---- Life ---------------------------------------------------------------------------------------------------------

void qv_TextInput_Initialise() {
    qvTextInputLayerState& layer = Layer();
    qvTextInputState& fields = Fields();
    if (layer.initialised) return;
    // The plain thread manager is made once; without the text services the window simply stays attached.
    if (!layer.focusThreadManager) qvTsf_CreateThreadMgr(&layer.focusThreadManager);
    if (!layer.immModule) {
        // If the library cannot be loaded, the module stays null, the whole table is stubs and the
        // next initialisation after a shutdown tries again.
        layer.immModule = qvImm_LoadLibrary(kQvImmLibrary);
        LoadImmFunctions(layer.immModule);
    }
    layer.initialised = true;
    const qvWinHWND window = qv_Window_GetHandle();
    if (layer.focusThreadManager) layer.focusThreadManager->AssociateFocus(window);
    layer.imeWindow = window;
    // Fetched while the window still has its own context: the SetEnabled(false) at the end takes
    // it off the window, and this handle is what enabling and shutdown give back.
    layer.defaultContext = layer.imm.getContext(window);
    layer.imm.releaseContext(window, layer.defaultContext);
    qv_TextInput_ExamineLayout();
    layer.numberingBase = NumberingBaseOf(layer.layout);
    layer.configuredMode = kQvCompositionModeNormal;
    layer.currentMode = IsKoreanLayout() ? kQvCompositionModeInPlace : kQvCompositionModeNormal;
    CancelComposition();
    // Decides which path runs from here on: the text services when they start, otherwise the
    // window messages and the imm table.
    fields.uiLess = qv_TextInput_TsfStart() ? 1 : 0;
    if (fields.uiLess) {
        layer.chineseConversion =
            qv_TextInput_PrimaryOf(layer.layout) == kQvLangPrimaryChinese && qv_TextInput_ActiveProfileIsIme();
        qv_TextInput_TsfReadImeState(false);
    } else {
        qv_TextInput_ReadImeState();
    }
    // Text input starts disabled. This comes last because SetEnabled does nothing until
    // initialised and imeWindow are set.
    qv_TextInput_SetEnabled(false);
}

void qv_TextInput_SetEnabled(bool enable) {
    qvTextInputLayerState& layer = Layer();
    qvTextInputState& fields = Fields();
    if (!layer.initialised || !layer.imeWindow) return;
    if (layer.imeWindow == qv_Window_GetHandle())
        layer.imm.associateContext(layer.imeWindow, enable ? layer.defaultContext : 0);
    fields.enabled = enable ? 1 : 0;
    if (enable) qv_TextInput_ReadImeState();
    qv_TextInput_WatchUiElements(enable);
}

void qv_TextInput_Shutdown() {
    qvTextInputLayerState& layer = Layer();
    qv_TextInput_TsfStop();
    // The window gets its own input context back (disabling took it away), so that a later start finds it.
    if (layer.initialised && layer.imeWindow && layer.defaultContext)
        layer.imm.associateContext(layer.imeWindow, layer.defaultContext);
    // The stubs go in after the context has been given back, which needs the real function, and
    // before the library is freed, so that no entry points into unloaded code.
    layer.imm = kQvImmStubs;
    if (layer.immModule) qvImm_FreeLibrary(layer.immModule);
    layer.immModule = nullptr;
    if (layer.focusThreadManager) layer.focusThreadManager->Release();
    layer.focusThreadManager = nullptr;
    // Allows a new start. With this false and both pointers null, a second shutdown releases
    // nothing twice.
    layer.initialised = false;
}

// The return value is 0 for every message; the outcome is in handled, which is written whenever
// the pointer is given and is false before initialisation.
std::int32_t qv_TextInput_HandleMessage(std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam, bool* handled) {
    bool answer = false;
    qvTextInputLayerState& layer = Layer();
    qvTextInputState& fields = Fields();
    if (layer.initialised) {
        switch (message) {
            case QVWIN_WM_INPUTLANGCHANGE:
                qv_TextInput_ChangeLanguage();
                break;
            case QVWIN_WM_KEYUP:
            case QVWIN_WM_SYSKEYUP:
                // The repair looks at the modifiers as they were before this message, so it runs
                // ahead of KeepModifier.
                RepairModifiers(static_cast<std::uint32_t>(wparam));
                KeepModifier(static_cast<std::uint32_t>(wparam), lparam);
                break;
            case QVWIN_WM_KEYDOWN:
            case QVWIN_WM_SYSKEYDOWN:
                KeepModifier(static_cast<std::uint32_t>(wparam), lparam);
                break;
            case QVWIN_WM_IME_STARTCOMPOSITION:
                ClearComposition();
                fields.composing = 1;
                fields.textChanged = 1;
                // Stops a countdown left from the previous composition, which would otherwise
                // clear composing in the middle of this one. The early return also keeps this
                // message out of StepCountdown.
                layer.countdown = 0;
                if (handled) *handled = true;
                return 0;
            case QVWIN_WM_IME_ENDCOMPOSITION:
                // Needs the text that the next line clears. The keys it sends go out before the
                // countdown is set, so they do not use it up.
                EraseInPlaceComposition();
                ClearComposition();
                fields.textChanged = 1;
                layer.countdown = kQvEndCountdown;
                answer = true;
                break;
            case QVWIN_WM_IME_COMPOSITION:
                answer = true;
                fields.textChanged = 1;
                OnCompositionMessage(lparam);
                break;
            case QVWIN_WM_IME_SETCONTEXT:
                break;
            case QVWIN_WM_IME_NOTIFY:
                answer = OnNotify(static_cast<std::uint32_t>(wparam));
                break;
            case QVWIN_WM_CHAR:
                // OnKoreanCharacter leaves the answer alone, so the character message is not
                // marked handled on its account.
                if (IsKoreanLayout()) OnKoreanCharacter(wparam);
                break;
            default:
                break;
        }
        StepCountdown(&answer);
    }
    if (handled) *handled = answer;
    return 0;
}

bool qv_TextInput_FilterWindowMessage(qvWinHWND /*window*/, std::uint32_t message, qvWinWPARAM wparam,
                                      qvWinLPARAM lparam, qvWinLRESULT* result) {
    bool handled = false;
    const std::int32_t answer = qv_TextInput_HandleMessage(message, wparam, lparam, &handled);
    // Written even when the message is not handled, so the caller has to go by the return value
    // before using it.
    if (result) *result = answer;
    return handled;
}

void qv_TextInput_InstallLayerHooks() {
    qvTextInputLayerHooks& hooks = qv_TextInput_GetLayerHooks();
    hooks.initialise = qv_TextInput_Initialise;
    hooks.enable = qv_TextInput_SetEnabled;
    hooks.uninitialise = qv_TextInput_Shutdown;
}

// Puts back an empty hook table, so the layer is no longer reached through it; a running layer is
// not shut down by this.
void qv_TextInput_RemoveLayerHooks() { qv_TextInput_GetLayerHooks() = {}; }

// ---- Queries -------------------------------------------------------------------------------------------------------

bool qv_TextInput_IsInitialised() { return Layer().initialised; }
bool qv_TextInput_IsEnabled() { return Fields().enabled != 0; }
qvWinHKL qv_TextInput_GetKeyboardLayout() { return Layer().layout; }
std::uint32_t qv_TextInput_GetCodePage() { return Layer().codePage; }
// Looks up the table built for the current layout's code page; a byte value cannot go beyond its
// 256 entries.
bool qv_TextInput_IsLeadByte(std::uint8_t byte) { return Layer().leadBytes[byte]; }
std::int32_t qv_TextInput_GetCompositionMode() { return Layer().currentMode; }
std::int32_t qv_TextInput_GetNumberingBase() { return Layer().numberingBase; }
bool qv_TextInput_AreCandidatesShowing() { return Layer().candidatesShowing; }
bool qv_TextInput_IsReadingInList() { return Layer().readingInList; }

void qv_TextInput_ResetLayer() {
    // Must come first: the reset replaces the record, and with it the only pointers kept here to
    // the loaded library and the thread manager.
    qv_TextInput_Shutdown();
    qv_ProcessState_Reset(g_layer);
}
