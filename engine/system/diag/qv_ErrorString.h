// qv_GetErrorString: the fixed English text of an engine error code.
//
// Engine operations report failure as a signed 32-bit code, 0 meaning success. The vocabulary is closed
// and compiled in: codes -1 to 281 index one table (codes it does not list give the default text), every
// other code gives the default. Logs, fatal-error messages and diagnostic displays show these texts; a
// failed engine start, for example, is reported with the text of its code.
//
// Threads: any; the table is constant.
#pragma once

// "Invalid error code": the text of every code the vocabulary does not list.
inline constexpr const char* kQvInvalidErrorCodeText = "Invalid error code";

// The text of the code: a constant string that lives for the whole run, never null.
const char* qv_GetErrorString(int code);
// The engine's last recorded error (qv_Error_GetLast: the last non-zero code) and its text.
int qv_GetLastErrorCode();
const char* qv_GetLastErrorString();
