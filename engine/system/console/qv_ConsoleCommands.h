// qv_ConsoleCommands: the console's built-in commands and the "qv_SafeArea" variable, registered by
// qv_Console_Init in a fixed order: console housekeeping (CLOSE, HELP, DEBUG, PIPE, LIST, EXEC), build
// and version texts, frame-rate and display diagnostics, rendering switches kept for old command files,
// and "salad" (the engine's data-tree browser, up to 3 arguments).
//
// Commands whose service belongs to a part of the engine that is not here yet are registered all the
// same, so that HELP and completion list them; until the service exists they do nothing (TexDump,
// qv_Video, qv_GPUMon, qv_MungeFiles, salad) or skip only that call (qv_ShowAR, qv_HideAR, qv_ShowFPS).
#pragma once

inline constexpr int kQvConsoleBuiltinCount = 35;

// Registers the built-in commands in their fixed order.
void qv_Console_RegisterBuiltins();

// The two triangle switches ("qv_NoTriStrip", "qv_NoTriList"); nothing draws differently for them.
bool qv_Console_GetNoTriStrip();
bool qv_Console_GetNoTriList();
