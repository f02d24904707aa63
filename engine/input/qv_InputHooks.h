// qv_InputHooks: puts the input layer into the engine's frame and window hooks, which the core library
// below owns: the end of each frame clears the records' activity flags and, while the automatic update is
// on, runs the frame update; the game window hands its key messages to the keyboard and forgets all input
// when the application's activation changes. Engine start-up installs them and shut-down removes them.
#pragma once

void qv_Input_InstallEngineHooks();
void qv_Input_RemoveEngineHooks();
