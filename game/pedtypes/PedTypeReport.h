// PedType_Report: the report of the ped type code and of the type definition records (bone mapping,
// validation, the records' own warnings).
//
// Nothing is reported while the switch is off (the ped manager sets it from "debug_enabled" under
// "debugging.ped"). With a target set, each report is appended to it followed by "\n" (a definition's
// report text while it is read or built); without one it goes to the engine log. A report is kept whole,
// however long.
//
// Threads: the thread that loads the ped types (the switch and the target are that thread's state too).
#pragma once

#include <string>

void PedType_Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PedType_SetReportEnabled(bool on);
bool PedType_IsReportEnabled();
// The text reports are appended to (borrowed; null: the engine log). Returns the previous target.
std::string* PedType_SetReportTarget(std::string* target);
std::string* PedType_GetReportTarget();
