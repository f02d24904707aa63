// qv_TextInput: the process-wide text-input state (composition text, reading, candidates, language
// indicator, flags, result call-back) and its accessors.
//
// The input layer's input-method handlers write the state (through qv_TextInput_Fields); the menu
// library's line edit reads it and receives committed text through the result call-back. The input layer
// sits above this library, so starting, enabling and stopping it goes through qvTextInputLayerHooks,
// which the input layer fills when the engine starts; while they are empty there is no input method and
// the state stays as it is.
//
// Threads: the state is unlocked and used on the main thread only, where the window messages and the
// menu library run. None of the accessors fails; only start-up allocates.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kQvTextInputChars = 256;
inline constexpr int kQvTextInputReadingChars = 32;
inline constexpr int kQvTextInputCandidates = 10;
inline constexpr int kQvTextInputBlockBytes = 256;
inline constexpr int kQvTextInputBlockWords = 256;
inline constexpr std::uint32_t kQvTextInputWorkChars = 1024;

// Receives the committed text (the text buffer).
using qvTextInputResultCallback = void (*)(const char16_t* text);

// Language indicators, chosen by the input layer from the keyboard layout.
inline constexpr const char16_t* kQvIndicatorTraditionalChinese = u"\u7E41";
inline constexpr const char16_t* kQvIndicatorSimplifiedChinese = u"\u7B80";
inline constexpr const char16_t* kQvIndicatorKorean = u"\uAC00";
inline constexpr const char16_t* kQvIndicatorJapanese = u"\u3042";
inline constexpr const char16_t* kQvIndicatorOther = u"A";

// Input-method states.
inline constexpr std::int32_t kQvTextInputOff = 0;
inline constexpr std::int32_t kQvTextInputNative = 1;
inline constexpr std::int32_t kQvTextInputAlphanumeric = 2;

// The state itself, written by the input layer.
struct qvTextInputState {
    char16_t text[kQvTextInputChars];                             // composition or committed text, zero-terminated
    std::uint8_t attributes[kQvTextInputChars];                   // one per text character, zero-terminated
    std::int32_t cursor;                                          // in the composition, 0 to its length
    char16_t reading[kQvTextInputReadingChars];                   // horizontal reading candidates in one line
    std::int32_t readingSelection;                                // start of the selected reading; -1 none
    std::uint8_t horizontalReading;
    char16_t candidates[kQvTextInputCandidates][kQvTextInputChars];  // the current page
    std::int32_t candidateCount;                                  // in the whole list
    std::int32_t selection;                                       // from the page's first candidate
    std::int32_t pageStart;
    std::int32_t pageSize;                                        // at most 10
    std::uint8_t candidateSpacing;                                // a blank follows each candidate's number
    const char16_t* indicator;                                    // one character, from the keyboard layout
    std::int32_t state;                                           // off, native or alphanumeric
    std::uint8_t enabled;
    std::uint8_t uiLess;                                          // text services active without their own UI
    std::uint8_t composing;
    std::uint8_t textChanged;                                     // set by the layer, cleared by the line edit
    qvTextInputResultCallback resultCallback;
    std::uint8_t inCallback;                                      // set while the result call-back runs
    const char16_t* indicatorText;                                // laid out by the indicator; nothing sets it
};

// The state, for the input layer that writes it (and for tests that stand in for it).
qvTextInputState& qv_TextInput_Fields();

// The input layer's operations on its input method, installed by the input layer (main thread). Every
// entry may be null (the call is skipped).
struct qvTextInputLayerHooks {
    void (*initialise)();            // loads the input-method functions, reads the layout and the state
    void (*enable)(bool enable);     // associates the input method with the game window, or detaches it
    void (*uninitialise)();          // puts the stub functions back and forgets the input method
};
qvTextInputLayerHooks& qv_TextInput_GetLayerHooks();

// Creates the three work strings that do not exist yet; starts and enables the input layer.
void qv_TextInput_Start();
// Deletes the work strings that exist; disables and uninitialises the input layer.
void qv_TextInput_Stop();
// Stops, then returns every field and stored value to its state before start-up.
void qv_TextInput_ResetState();
// The input layer's enable operation.
void qv_TextInput_Enable(bool enable);
// Work string 0 to 2, or null when it does not exist.
std::u16string* qv_TextInput_GetWorkString(int index);

bool qv_TextInput_IsTextChanged();
void qv_TextInput_ClearTextChanged();
bool qv_TextInput_IsComposing();
const char16_t* qv_TextInput_GetText();
// Characters before the first 0.
std::uint32_t qv_TextInput_GetTextLength();
std::uint32_t qv_TextInput_GetTextCapacity();
const std::uint8_t* qv_TextInput_GetAttributes();
std::int32_t qv_TextInput_GetCursor();
// A blank follows each candidate's number in the candidate texts.
bool qv_TextInput_HasCandidateSpacing();
const char16_t* qv_TextInput_GetReading();
std::int32_t qv_TextInput_GetReadingSelection();
bool qv_TextInput_IsReadingHorizontal();
// Candidate slot 0 to 9; any larger index gives slot 0.
const char16_t* qv_TextInput_GetCandidate(std::uint32_t index);
std::int32_t qv_TextInput_GetCandidateCount();
std::int32_t qv_TextInput_GetSelection();
std::int32_t qv_TextInput_GetPageStart();
std::int32_t qv_TextInput_GetPageSize();
const char16_t* qv_TextInput_GetIndicator();
std::int32_t qv_TextInput_GetState();
// The input method is enabled and its text services run without their own UI.
bool qv_TextInput_IsActive();
// The state is native and the result call-back is not running.
bool qv_TextInput_CanSendResult();
bool qv_TextInput_IsAvailable();

// Installs the line edit's result handler (null: none).
void qv_TextInput_SetResultCallback(qvTextInputResultCallback callback);
// Calls the result call-back (when one is installed) with the text buffer, flagged as running meanwhile.
void qv_TextInput_SendResult();

// The colour the indicator is drawn in: white while active in native mode, else opaque black (ARGB).
std::uint32_t qv_TextInput_GetIndicatorColour();
// The text the indicator draw lays out (null: nothing to draw); nothing in the engine sets it.
const char16_t* qv_TextInput_GetIndicatorText();
void qv_TextInput_SetIndicatorText(const char16_t* text);

// Stored values that the rest of the engine sets and reads.
void qv_TextInput_SetMode(std::int32_t mode);  // the mode flag becomes (mode == 2)
std::int32_t qv_TextInput_GetMode();
bool qv_TextInput_IsModeTwo();
// Copy n (1 to 256) bytes or 32-bit words into the blocks; any other n copies nothing.
void qv_TextInput_SetBlock(const void* data, std::int32_t n);
void qv_TextInput_SetWordBlock(const std::uint32_t* data, std::int32_t n);
const std::uint8_t* qv_TextInput_GetBlock();
const std::uint32_t* qv_TextInput_GetWordBlock();
// Two flags (stored as whether the argument is non-zero), two bytes (stored as its low byte) and two
// pointers; the fourth byte and the second pointer are only set.
bool qv_TextInput_GetFlagA();
void qv_TextInput_SetFlagA(std::int32_t value);
bool qv_TextInput_GetFlagB();
void qv_TextInput_SetFlagB(std::int32_t value);
std::uint8_t qv_TextInput_GetByteC();
void qv_TextInput_SetByteC(std::int32_t value);
void qv_TextInput_SetByteD(std::int32_t value);
void* qv_TextInput_GetPointerA();
void qv_TextInput_SetPointerA(void* pointer);
void qv_TextInput_SetPointerB(void* pointer);
