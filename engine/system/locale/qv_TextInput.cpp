// The text-input state and its accessors.
#include "engine/system/locale/qv_TextInput.h"

#include <cstring>

#include "engine/system/objects/qv_ProcessState.h"
#include "engine/system/text/qv_WStringPool.h"

namespace {

qvTextInputState MakeInitialState() {
    qvTextInputState state{};
    state.readingSelection = -1;
    state.indicator = kQvIndicatorOther;
    state.candidateSpacing = 1;
    return state;
}

// The text input's process-wide state: the fields the input layer fills, the three work strings of
// start-up (null until created) and the stored values. Main thread only.
struct TextInputRecord {
    qvTextInputState textInput = MakeInitialState();
    qvTextInputLayerHooks hooks = {};
    std::u16string* workStrings[3] = {};
    // Stored values.
    std::int32_t mode = 0;
    bool modeIsTwo = false;
    std::uint8_t block[kQvTextInputBlockBytes] = {};
    std::uint32_t wordBlock[kQvTextInputBlockWords] = {};
    bool flagA = false;
    bool flagB = false;
    std::uint8_t byteC = 0;
    std::uint8_t byteD = 0;
    void* pointerA = nullptr;
    void* pointerB = nullptr;
};
TextInputRecord g_textInputState;

}  // namespace

qvTextInputState& qv_TextInput_Fields() { return g_textInputState.textInput; }
qvTextInputLayerHooks& qv_TextInput_GetLayerHooks() { return g_textInputState.hooks; }

void qv_TextInput_Start() {
    for (std::u16string*& work : g_textInputState.workStrings)
        if (!work) work = qv_WString_NewReserved(kQvTextInputWorkChars);
    const qvTextInputLayerHooks& hooks = g_textInputState.hooks;
    if (hooks.initialise) hooks.initialise();
    if (hooks.enable) hooks.enable(true);
}

void qv_TextInput_Stop() {
    for (std::u16string*& work : g_textInputState.workStrings) {
        if (!work) continue;
        qv_WString_Delete(work);
        work = nullptr;
    }
    const qvTextInputLayerHooks& hooks = g_textInputState.hooks;
    if (hooks.enable) hooks.enable(false);
    if (hooks.uninitialise) hooks.uninitialise();
}

void qv_TextInput_ResetState() {
    qv_TextInput_Stop();
    qv_ProcessState_Reset(g_textInputState);
}

void qv_TextInput_Enable(bool enable) {
    if (g_textInputState.hooks.enable) g_textInputState.hooks.enable(enable);
}

std::u16string* qv_TextInput_GetWorkString(int index) {
    return index >= 0 && index < 3 ? g_textInputState.workStrings[index] : nullptr;
}

bool qv_TextInput_IsTextChanged() { return g_textInputState.textInput.textChanged != 0; }
void qv_TextInput_ClearTextChanged() { g_textInputState.textInput.textChanged = 0; }
bool qv_TextInput_IsComposing() { return g_textInputState.textInput.composing != 0; }
const char16_t* qv_TextInput_GetText() { return g_textInputState.textInput.text; }

std::uint32_t qv_TextInput_GetTextLength() {
    std::uint32_t length = 0;
    while (length < kQvTextInputChars && g_textInputState.textInput.text[length] != u'\0') ++length;
    return length;
}

std::uint32_t qv_TextInput_GetTextCapacity() { return kQvTextInputChars; }
const std::uint8_t* qv_TextInput_GetAttributes() { return g_textInputState.textInput.attributes; }
std::int32_t qv_TextInput_GetCursor() { return g_textInputState.textInput.cursor; }
bool qv_TextInput_HasCandidateSpacing() { return g_textInputState.textInput.candidateSpacing != 0; }
const char16_t* qv_TextInput_GetReading() { return g_textInputState.textInput.reading; }
std::int32_t qv_TextInput_GetReadingSelection() { return g_textInputState.textInput.readingSelection; }
bool qv_TextInput_IsReadingHorizontal() { return g_textInputState.textInput.horizontalReading != 0; }

const char16_t* qv_TextInput_GetCandidate(std::uint32_t index) {
    return g_textInputState.textInput.candidates[index < kQvTextInputCandidates ? index : 0];
}

std::int32_t qv_TextInput_GetCandidateCount() { return g_textInputState.textInput.candidateCount; }
std::int32_t qv_TextInput_GetSelection() { return g_textInputState.textInput.selection; }
std::int32_t qv_TextInput_GetPageStart() { return g_textInputState.textInput.pageStart; }
std::int32_t qv_TextInput_GetPageSize() { return g_textInputState.textInput.pageSize; }
const char16_t* qv_TextInput_GetIndicator() { return g_textInputState.textInput.indicator; }
std::int32_t qv_TextInput_GetState() { return g_textInputState.textInput.state; }
bool qv_TextInput_IsActive() { return g_textInputState.textInput.enabled != 0 && g_textInputState.textInput.uiLess != 0; }

bool qv_TextInput_CanSendResult() {
    return g_textInputState.textInput.state == kQvTextInputNative && g_textInputState.textInput.inCallback == 0;
}

bool qv_TextInput_IsAvailable() { return true; }

void qv_TextInput_SetResultCallback(qvTextInputResultCallback callback) { g_textInputState.textInput.resultCallback = callback; }

void qv_TextInput_SendResult() {
    g_textInputState.textInput.inCallback = 1;
    if (g_textInputState.textInput.resultCallback) g_textInputState.textInput.resultCallback(g_textInputState.textInput.text);
    g_textInputState.textInput.inCallback = 0;
}

std::uint32_t qv_TextInput_GetIndicatorColour() {
    return qv_TextInput_IsActive() && g_textInputState.textInput.state == kQvTextInputNative ? 0xFFFFFFFFu : 0xFF000000u;
}

void qv_TextInput_SetMode(std::int32_t mode) {
    g_textInputState.mode = mode;
    g_textInputState.modeIsTwo = mode == 2;
}

std::int32_t qv_TextInput_GetMode() { return g_textInputState.mode; }
bool qv_TextInput_IsModeTwo() { return g_textInputState.modeIsTwo; }

void qv_TextInput_SetBlock(const void* data, std::int32_t n) {
    if (!data || n < 1 || n > kQvTextInputBlockBytes) return;
    std::memcpy(g_textInputState.block, data, static_cast<std::size_t>(n));
}

void qv_TextInput_SetWordBlock(const std::uint32_t* data, std::int32_t n) {
    if (!data || n < 1 || n > kQvTextInputBlockWords) return;
    std::memcpy(g_textInputState.wordBlock, data, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
}

const std::uint8_t* qv_TextInput_GetBlock() { return g_textInputState.block; }
const std::uint32_t* qv_TextInput_GetWordBlock() { return g_textInputState.wordBlock; }

bool qv_TextInput_GetFlagA() { return g_textInputState.flagA; }
void qv_TextInput_SetFlagA(std::int32_t value) { g_textInputState.flagA = value != 0; }
bool qv_TextInput_GetFlagB() { return g_textInputState.flagB; }
void qv_TextInput_SetFlagB(std::int32_t value) { g_textInputState.flagB = value != 0; }
std::uint8_t qv_TextInput_GetByteC() { return g_textInputState.byteC; }
void qv_TextInput_SetByteC(std::int32_t value) { g_textInputState.byteC = static_cast<std::uint8_t>(value); }
void qv_TextInput_SetByteD(std::int32_t value) { g_textInputState.byteD = static_cast<std::uint8_t>(value); }
void* qv_TextInput_GetPointerA() { return g_textInputState.pointerA; }
void qv_TextInput_SetPointerA(void* pointer) { g_textInputState.pointerA = pointer; }
void qv_TextInput_SetPointerB(void* pointer) { g_textInputState.pointerB = pointer; }
