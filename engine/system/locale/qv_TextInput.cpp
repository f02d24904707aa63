// The text-input state and its accessors.
#include "engine/system/locale/qv_TextInput.h"

#include <cstring>

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/locale/qv_LocaleState.h"
#include "engine/system/text/qv_WStringPool.h"

// Keeps the text-input state in one record of the process-wide locale state, which nearly every
// function here reads or writes directly. The input layer fills the fields through the reference
// from qv_TextInput_Fields and installs its hooks through qv_TextInput_GetLayerHooks; the
// accessors then hand the values to the menu side. Start creates the work strings before it calls
// the hooks, and Stop releases them before it shuts the input layer down. A committed text goes
// out through the result call-back, with a flag raised while it runs. The initial state is zero
// except for the reading selection, where 0 would be a valid start, the indicator and the
// candidate spacing.
qvTextInputState qv_TextInput_InitialState() {
    qvTextInputState state{};
    state.readingSelection = -1;
    state.indicator = kQvIndicatorOther;
    state.candidateSpacing = 1;
    return state;
}

namespace {}  // namespace

// Both references lead to the live record, so a write through them shows in the accessors at once.
qvTextInputState& qv_TextInput_Fields() { return qv_Locale_State().textInput.textInput; }
qvTextInputLayerHooks& qv_TextInput_GetLayerHooks() { return qv_Locale_State().textInput.hooks; }

// A second Start keeps the strings that exist but calls the hooks again.
void qv_TextInput_Start() {
    qvTextInputRecord& input = qv_Locale_State().textInput;
    for (std::u16string*& work : input.workStrings)
        if (!work) work = qv_WString_NewReserved(kQvTextInputWorkChars);
    const qvTextInputLayerHooks& hooks = input.hooks;
    // Initialise comes before enable, since it loads the functions that the input method runs on;
    // Stop goes the other way round.
    if (hooks.initialise) hooks.initialise();
    if (hooks.enable) hooks.enable(true);
}

void qv_TextInput_Stop() {
    qvTextInputRecord& input = qv_Locale_State().textInput;
    for (std::u16string*& work : input.workStrings) {
        if (!work) continue;
        qv_WString_Delete(work);
        // Nulling the slot keeps a second Stop from deleting the string again and lets the next
        // Start create a new one.
        work = nullptr;
    }
    const qvTextInputLayerHooks& hooks = input.hooks;
    if (hooks.enable) hooks.enable(false);
    if (hooks.uninitialise) hooks.uninitialise();
}

// Stop must run first: it needs the string pointers and the hooks, which are part of the record
// that is then reset.
void qv_TextInput_ResetState() {
    qv_TextInput_Stop();
    qv_ProcessState_Reset(qv_Locale_State().textInput);
}

// Only passes the request on; the enabled field that qv_TextInput_IsActive reads is not changed
// here.
void qv_TextInput_Enable(bool enable) {
    qvTextInputRecord& input = qv_Locale_State().textInput;
    if (input.hooks.enable) input.hooks.enable(enable);
}

// Gives null for an index outside 0 to 2, and also before Start or after Stop. The string still
// belongs to the record, so the caller must not delete it.
std::u16string* qv_TextInput_GetWorkString(int index) {
    return index >= 0 && index < 3 ? qv_Locale_State().textInput.workStrings[index] : nullptr;
}

bool qv_TextInput_IsTextChanged() { return qv_Locale_State().textInput.textInput.textChanged != 0; }
void qv_TextInput_ClearTextChanged() { qv_Locale_State().textInput.textInput.textChanged = 0; }
bool qv_TextInput_IsComposing() { return qv_Locale_State().textInput.textInput.composing != 0; }
// Points into the live buffer, so its content changes with the next composition; copy the text to
// keep it.
const char16_t* qv_TextInput_GetText() { return qv_Locale_State().textInput.textInput.text; }

// The bound is tested before the character, so a buffer with no terminator gives 256 instead of
// reading past the end.
std::uint32_t qv_TextInput_GetTextLength() {
    std::uint32_t length = 0;
    while (length < kQvTextInputChars && qv_Locale_State().textInput.textInput.text[length] != u'\0') ++length;
    return length;
}

std::uint32_t qv_TextInput_GetTextCapacity() { return kQvTextInputChars; }
const std::uint8_t* qv_TextInput_GetAttributes() { return qv_Locale_State().textInput.textInput.attributes; }
std::int32_t qv_TextInput_GetCursor() { return qv_Locale_State().textInput.textInput.cursor; }
bool qv_TextInput_HasCandidateSpacing() { return qv_Locale_State().textInput.textInput.candidateSpacing != 0; }
const char16_t* qv_TextInput_GetReading() { return qv_Locale_State().textInput.textInput.reading; }
std::int32_t qv_TextInput_GetReadingSelection() {
    return qv_Locale_State().textInput.textInput.readingSelection;
}
bool qv_TextInput_IsReadingHorizontal() { return qv_Locale_State().textInput.textInput.horizontalReading != 0; }

// Index 9 gives the last slot and 10 gives slot 0. A negative value converted to unsigned becomes
// very large and also gives slot 0.
const char16_t* qv_TextInput_GetCandidate(std::uint32_t index) {
    return qv_Locale_State().textInput.textInput.candidates[index < kQvTextInputCandidates ? index : 0];
}

std::int32_t qv_TextInput_GetCandidateCount() { return qv_Locale_State().textInput.textInput.candidateCount; }
std::int32_t qv_TextInput_GetSelection() { return qv_Locale_State().textInput.textInput.selection; }
std::int32_t qv_TextInput_GetPageStart() { return qv_Locale_State().textInput.textInput.pageStart; }
std::int32_t qv_TextInput_GetPageSize() { return qv_Locale_State().textInput.textInput.pageSize; }
const char16_t* qv_TextInput_GetIndicator() { return qv_Locale_State().textInput.textInput.indicator; }
std::int32_t qv_TextInput_GetState() { return qv_Locale_State().textInput.textInput.state; }
bool qv_TextInput_IsActive() {
    qvTextInputRecord& input = qv_Locale_State().textInput;
    return input.textInput.enabled != 0 && input.textInput.uiLess != 0;
}

// False while the call-back runs, so a handler that asks before sending does not start a nested
// send.
bool qv_TextInput_CanSendResult() {
    qvTextInputRecord& input = qv_Locale_State().textInput;
    return input.textInput.state == kQvTextInputNative && input.textInput.inCallback == 0;
}

// A constant answer that depends neither on the hooks nor on the state.
bool qv_TextInput_IsAvailable() { return true; }

void qv_TextInput_SetResultCallback(qvTextInputResultCallback callback) {
    qv_Locale_State().textInput.textInput.resultCallback = callback;
}

// The call-back gets the live text buffer itself, which is not cleared afterwards. The flag is
// raised and lowered even when no call-back is installed.
void qv_TextInput_SendResult() {
    qvTextInputRecord& input = qv_Locale_State().textInput;
    input.textInput.inCallback = 1;
    if (input.textInput.resultCallback) input.textInput.resultCallback(input.textInput.text);
    input.textInput.inCallback = 0;
}

const char16_t* qv_TextInput_GetIndicatorText() { return qv_Locale_State().textInput.textInput.indicatorText; }
// Stores only the pointer, so the text must outlive its use by the indicator.
void qv_TextInput_SetIndicatorText(const char16_t* text) { qv_Locale_State().textInput.textInput.indicatorText = text; }

std::uint32_t qv_TextInput_GetIndicatorColour() {
    // Both conditions are needed: native state without active text services still gives black. The
    // alpha byte is FF in either case.
    return qv_TextInput_IsActive() && qv_Locale_State().textInput.textInput.state == kQvTextInputNative
               ? 0xFFFFFFFFu
               : 0xFF000000u;
}

// Mode and flag are set together so that they agree: 2 gives true, while 0, 1 or 3 gives false.
void qv_TextInput_SetMode(std::int32_t mode) {
    qvTextInputRecord& input = qv_Locale_State().textInput;
    input.mode = mode;
    input.modeIsTwo = mode == 2;
}

std::int32_t qv_TextInput_GetMode() { return qv_Locale_State().textInput.mode; }
bool qv_TextInput_IsModeTwo() { return qv_Locale_State().textInput.modeIsTwo; }

// A shorter copy replaces only the start of the block: with n = 10, bytes 10 to 255 keep their
// former values. The length is not stored, so a reader has to know it.
void qv_TextInput_SetBlock(const void* data, std::int32_t n) {
    if (!data || n < 1 || n > kQvTextInputBlockBytes) return;
    std::memcpy(qv_Locale_State().textInput.block, data, static_cast<std::size_t>(n));
}

// Here n counts words, not bytes: the largest, 256, copies 1024 bytes.
void qv_TextInput_SetWordBlock(const std::uint32_t* data, std::int32_t n) {
    if (!data || n < 1 || n > kQvTextInputBlockWords) return;
    std::memcpy(qv_Locale_State().textInput.wordBlock, data,
                static_cast<std::size_t>(n) * sizeof(std::uint32_t));
}

const std::uint8_t* qv_TextInput_GetBlock() { return qv_Locale_State().textInput.block; }
const std::uint32_t* qv_TextInput_GetWordBlock() { return qv_Locale_State().textInput.wordBlock; }

bool qv_TextInput_GetFlagA() { return qv_Locale_State().textInput.flagA; }
// Compares with zero instead of narrowing, so 256 is stored as true although its low byte is 0.
void qv_TextInput_SetFlagA(std::int32_t value) { qv_Locale_State().textInput.flagA = value != 0; }
bool qv_TextInput_GetFlagB() { return qv_Locale_State().textInput.flagB; }
void qv_TextInput_SetFlagB(std::int32_t value) { qv_Locale_State().textInput.flagB = value != 0; }
std::uint8_t qv_TextInput_GetByteC() { return qv_Locale_State().textInput.byteC; }
// Keeps the low byte alone: 0x1FF is stored as 0xFF and 256 as 0.
void qv_TextInput_SetByteC(std::int32_t value) {
    qv_Locale_State().textInput.byteC = static_cast<std::uint8_t>(value);
}
void qv_TextInput_SetByteD(std::int32_t value) {
    qv_Locale_State().textInput.byteD = static_cast<std::uint8_t>(value);
}
void* qv_TextInput_GetPointerA() { return qv_Locale_State().textInput.pointerA; }
// The pointer is stored as given and handed back unchanged; Stop does not free what it points to.
void qv_TextInput_SetPointerA(void* pointer) { qv_Locale_State().textInput.pointerA = pointer; }
void qv_TextInput_SetPointerB(void* pointer) { qv_Locale_State().textInput.pointerB = pointer; }
