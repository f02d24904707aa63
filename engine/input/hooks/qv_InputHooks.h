// qv_InputHooks: puts the input layer into the engine's frame and window hooks, which the core library
// below owns: the end of each frame clears the records' activity flags and, while the automatic update is
// on, runs the frame update; the game window hands its key messages to the keyboard and forgets all input
// when the application's activation changes; the text-input layer sees every window message first and is
// started, enabled and stopped through engine/system's text-input hooks. Engine start-up installs them
// and shut-down removes them (shutting the text-input layer down).
#pragma once

void qv_Input_InstallEngineHooks();
void qv_Input_RemoveEngineHooks();
