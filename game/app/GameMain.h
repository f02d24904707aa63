// The game's main: the single-instance guard, then the application's whole life.
#pragma once

#include <cstdint>
#include <string>

// Runs the game with the module instance and the command line. A second copy of the game shows the
// warning "<title> is currently running. Please terminate it." and returns 0 at once, making nothing;
// otherwise the single-instance lock is held for the rest of the process and the application is made,
// run and deleted. Returns the process's exit code (0).
int Game_Main(void* instance, const char* commandLine);

// One command-line text from an argument vector (argv[0] left out), as the system would hand it to a
// program: arguments joined by blanks, each one that is empty or holds a blank or a tab in double quotes.
std::string Game_BuildCommandLine(int argc, const char* const* argv);

// Every frame of the main loop at least this many milliseconds of the clock after the one before (0: the
// game's own pace), whatever the game would pace: a test of a race's steps against the frames that run
// them. Set before the game starts.
void Game_ForceFrameInterval(std::int32_t ms);
std::int32_t Game_GetForcedFrameInterval();

// The desktop layer's lines from before the diagnostics log had its file (what it found: the window
// system, the audio device): written to the log now, and every later line at once. Called by start-up
// once the session log is set up.
void Game_LogDesktopStart();

// The first file of the game's data that the working folder lacks (the game reads its data from the folder
// it starts in), as the data names it; empty when the folder holds the game's data. Names are matched
// without regard to case, as the file layer matches them.
std::string Game_FindMissingData();
