// qv_ConsoleVars: console variables, values kept in the console's registry behind a name.
//
// A variable is a registered entry with a kind bit (bool 0x1000000, integer 0x2000000, float
// 0x4000000, string 0x8000000) whose handler, when it has one, is notified as handler(0, nullptr)
// after a change. Typing its name shows it; typing its name and a value sets it (qv_Console.h).
// A locked variable (any bit of 0xF0000000) keeps its value against the console's own set paths; the
// IfUnlocked setters with respectLock report success without storing on one.
//
// Every accessor fails (null, 0 or false) for an unknown name or an entry without the kind bit.
// Threads: values are atomics; a string value is read and written under the variables' lock.
#pragma once

#include <cstdint>
#include <string>

// The string value's object, or null.
std::u16string* qv_Console_GetStringVar(const char* name);
// The string value as narrow text (units 255 and above become blanks) in a buffer of 2048 characters
// owned by the calling thread and overwritten by its next call; null on failure.
const char* qv_Console_GetStringVarText(const char* name);
float qv_Console_GetFloatVar(const char* name);
bool qv_Console_GetBoolVar(const char* name);
std::int32_t qv_Console_GetIntVar(const char* name);

// Setters: true on success (also null text fails the string setter); notify calls the handler.
bool qv_Console_SetStringVar(const char* name, const char* text, bool notify);
int qv_Console_SetFloatVar(const char* name, bool notify, float value);
bool qv_Console_SetBoolVar(const char* name, bool value, bool notify);
bool qv_Console_SetIntVar(const char* name, std::int32_t value, bool notify);

bool qv_Console_SetStringVarIfUnlocked(const char* name, const char* text, bool notify, bool respectLock);
bool qv_Console_SetFloatVarIfUnlocked(const char* name, float value, bool notify, bool respectLock);
bool qv_Console_SetBoolVarIfUnlocked(const char* name, bool value, bool notify, bool respectLock);
bool qv_Console_SetIntVarIfUnlocked(const char* name, std::int32_t value, bool notify, bool respectLock);

// The integer variable "qv_SafeArea" (per cent of the screen kept clear, 0..50): 0 when it is not
// registered; the setter stores without notification.
std::int32_t qv_Console_GetSafeArea();
bool qv_Console_SetSafeArea(std::int32_t value);
