// The text-input state and its accessors.
#include "engine/system/locale/qv_TextInput.h"

#include <cstring>

#include "engine/system/text/qv_WStringPool.h"

namespace {

qvTextInputState MakeInitialState() {
    qvTextInputState state{};
    state.readingSelection = -1;
    state.indicator = kQvIndicatorOther;
    return state;
}

qvTextInputState g_textInput = MakeInitialState();

// The three work strings of start-up (null until created).
std::u16string* g_workStrings[3] = {};

// Stored values.
std::int32_t g_mode = 0;
bool g_modeIsTwo = false;
std::uint8_t g_block[kQvTextInputBlockBytes] = {};
std::uint32_t g_wordBlock[kQvTextInputBlockWords] = {};
bool g_flagA = false;
bool g_flagB = false;
std::uint8_t g_byteC = 0;
std::uint8_t g_byteD = 0;
void* g_pointerA = nullptr;
void* g_pointerB = nullptr;

}  // namespace

qvTextInputState& qv_TextInput_Fields() { return g_textInput; }

void qv_TextInput_Start() {
    for (std::u16string*& work : g_workStrings)
        if (!work) work = qv_WString_NewReserved(kQvTextInputWorkChars);
    // The input layer's initialise and enable run here once the input layer exists.
}

void qv_TextInput_Stop() {
    for (std::u16string*& work : g_workStrings) {
        if (!work) continue;
        qv_WString_Delete(work);
        work = nullptr;
    }
    // The input layer is disabled and uninitialised here once it exists.
}

void qv_TextInput_Enable(bool enable) {
    // Forwards to the input layer's enable operation once the input layer exists; until then there is
    // no input method to enable.
    (void)enable;
}

std::u16string* qv_TextInput_GetWorkString(int index) {
    return index >= 0 && index < 3 ? g_workStrings[index] : nullptr;
}

bool qv_TextInput_IsTextChanged() { return g_textInput.textChanged != 0; }
void qv_TextInput_ClearTextChanged() { g_textInput.textChanged = 0; }
bool qv_TextInput_IsComposing() { return g_textInput.composing != 0; }
const char16_t* qv_TextInput_GetText() { return g_textInput.text; }

std::uint32_t qv_TextInput_GetTextLength() {
    std::uint32_t length = 0;
    while (length < kQvTextInputChars && g_textInput.text[length] != u'\0') ++length;
    return length;
}

std::uint32_t qv_TextInput_GetTextCapacity() { return kQvTextInputChars; }
const std::uint8_t* qv_TextInput_GetAttributes() { return g_textInput.attributes; }
const char16_t* qv_TextInput_GetReading() { return g_textInput.reading; }
std::int32_t qv_TextInput_GetReadingSelection() { return g_textInput.readingSelection; }
bool qv_TextInput_IsReadingHorizontal() { return g_textInput.horizontalReading != 0; }

const char16_t* qv_TextInput_GetCandidate(std::uint32_t index) {
    return g_textInput.candidates[index < kQvTextInputCandidates ? index : 0];
}

std::int32_t qv_TextInput_GetCandidateCount() { return g_textInput.candidateCount; }
std::int32_t qv_TextInput_GetSelection() { return g_textInput.selection; }
std::int32_t qv_TextInput_GetPageStart() { return g_textInput.pageStart; }
std::int32_t qv_TextInput_GetPageSize() { return g_textInput.pageSize; }
const char16_t* qv_TextInput_GetIndicator() { return g_textInput.indicator; }
std::int32_t qv_TextInput_GetState() { return g_textInput.state; }
bool qv_TextInput_IsActive() { return g_textInput.enabled != 0 && g_textInput.uiLess != 0; }

bool qv_TextInput_CanSendResult() {
    return g_textInput.state == kQvTextInputNative && g_textInput.inCallback == 0;
}

bool qv_TextInput_IsAvailable() { return true; }

void qv_TextInput_SetResultCallback(qvTextInputResultCallback callback) { g_textInput.resultCallback = callback; }

void qv_TextInput_SendResult() {
    g_textInput.inCallback = 1;
    if (g_textInput.resultCallback) g_textInput.resultCallback(g_textInput.text);
    g_textInput.inCallback = 0;
}

std::uint32_t qv_TextInput_GetIndicatorColour() {
    return qv_TextInput_IsActive() && g_textInput.state == kQvTextInputNative ? 0xFFFFFFFFu : 0xFF000000u;
}

void qv_TextInput_SetMode(std::int32_t mode) {
    g_mode = mode;
    g_modeIsTwo = mode == 2;
}

std::int32_t qv_TextInput_GetMode() { return g_mode; }
bool qv_TextInput_IsModeTwo() { return g_modeIsTwo; }

void qv_TextInput_SetBlock(const void* data, std::int32_t n) {
    if (!data || n < 1 || n > kQvTextInputBlockBytes) return;
    std::memcpy(g_block, data, static_cast<std::size_t>(n));
}

void qv_TextInput_SetWordBlock(const std::uint32_t* data, std::int32_t n) {
    if (!data || n < 1 || n > kQvTextInputBlockWords) return;
    std::memcpy(g_wordBlock, data, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
}

const std::uint8_t* qv_TextInput_GetBlock() { return g_block; }
const std::uint32_t* qv_TextInput_GetWordBlock() { return g_wordBlock; }

bool qv_TextInput_GetFlagA() { return g_flagA; }
void qv_TextInput_SetFlagA(std::int32_t value) { g_flagA = value != 0; }
bool qv_TextInput_GetFlagB() { return g_flagB; }
void qv_TextInput_SetFlagB(std::int32_t value) { g_flagB = value != 0; }
std::uint8_t qv_TextInput_GetByteC() { return g_byteC; }
void qv_TextInput_SetByteC(std::int32_t value) { g_byteC = static_cast<std::uint8_t>(value); }
void qv_TextInput_SetByteD(std::int32_t value) { g_byteD = static_cast<std::uint8_t>(value); }
void* qv_TextInput_GetPointerA() { return g_pointerA; }
void qv_TextInput_SetPointerA(void* pointer) { g_pointerA = pointer; }
void qv_TextInput_SetPointerB(void* pointer) { g_pointerB = pointer; }
