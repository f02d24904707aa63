// The race's lines in the application's session log (dated, and kept in memory when asked).
#pragma once

void RaceSessionLog(const char* text, bool memory);
