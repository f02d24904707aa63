// qv_DynLabels: the short 16-bit labels that name shapes, volumes, volume trees, substances and pools in
// the dynamics descriptions.
//
// Labels 0 to 45 are built in with fixed names ("(default label)", "Default", "SoftWood", ... "Wet sand");
// further names are registered while data loads and get user ids from 0x8000 upwards, the smallest free id
// first, at most 32767 of them. Names compare exactly, letter case included, so "steel" is not "Steel".
//
// The user labels live in the dynamics state record until qv_DynLabel_ClearUser (or the layer's shut-down).
// Threads: the loading thread; the table has no lock of its own.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t kQvDynLabelUnknown = 0xFFFF;
inline constexpr std::uint16_t kQvDynLabelFirstUser = 0x8000;
inline constexpr int kQvDynLabelBuiltIns = 46;
inline constexpr int kQvDynLabelMaxUser = 32767;

// The label of a name: built-in names first, then the user labels; kQvDynLabelUnknown when unknown.
std::uint16_t qv_DynLabel_Find(const char* name);
// A new user label for the name: the smallest free id from 0x8000; 0 when the table is full or the name null.
std::uint16_t qv_DynLabel_Register(const char* name);
std::uint16_t qv_DynLabel_FindOrRegister(const char* name);
// The label's name, or null (an unused user id, or a built-in id past the table).
const char* qv_DynLabel_GetName(std::uint16_t label);
// Removes every user label.
void qv_DynLabel_ClearUser();
// A user label's new name, and its removal: built-in ids (below 0x8000) and ids without a label change
// nothing (the custom substance names are these labels). A null name changes nothing. Both answer 0.
int qv_DynSubstanceName_Set(std::uint16_t label, const char* name);
int qv_DynSubstanceName_Remove(std::uint16_t label);
// A label line of a description: a line starting with a digit is a numeric id (false when it does not fit 16
// bits or is not a number); otherwise the name's label, registered when new (false when the table is full).
bool qv_DynLabel_FromLine(const char* line, std::uint16_t* out);
