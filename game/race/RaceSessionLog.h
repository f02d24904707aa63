// The race's lines in the application's session log (dated, and kept in memory when asked).
#pragma once

void RaceSessionLog(const char* text, bool memory);

// One line saying what the process's memory holds: its resident set now and at its peak, the CPU copies
// of the graphics resources, the engine heap in use and the sound layer's fixed pool inside it.
void RaceSessionLogMemoryUse();
