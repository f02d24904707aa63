// InputActionTable: the game's built-in input actions as constant data, from which CInput fills its table.
//
// The index of a name in kInputActionNames is the action's index in every control query, so the order is
// part of the game's data: mapping files and game code name actions, and the table turns names into
// indices once. Labels are the tags of localised texts shown on the control configuration screens; an
// action without a row here shows the unknown-control text. Page A is the driving controls page, page B
// the action-replay and free-camera page; an action on a page must not share a key combination with
// another action of that page.
#pragma once

inline constexpr int kInputBuiltInActions = 152;
inline constexpr int kInputLabelledActions = 65;
inline constexpr int kInputPageACount = 27;
inline constexpr int kInputPageBCount = 39;

struct InputActionLabel {
    const char* action;
    const char16_t* label;
};

extern const char* const kInputActionNames[kInputBuiltInActions];
extern const InputActionLabel kInputActionLabels[kInputLabelledActions];
extern const char* const kInputPageA[kInputPageACount];
extern const char* const kInputPageB[kInputPageBCount];
