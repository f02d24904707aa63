// The developer commands of a scripted run (QV_SCRIPTED_CONSOLE): a run nobody plays cannot type into the
// console, so the commands it should give are listed with the main-loop frame each is due at, as the
// scripted key presses are. Items "TEXT@FRAME" separated by ";": TEXT names a command of the race's cheat
// manager ("DIAGNOSTICS_NEXT", while a race runs) or is a console line ("qv_GPUMon 1"), FRAME the frame
// tick's count at or after which it runs, once; "TEXT@race+N" runs it once the race has run N racing
// updates (a race's loading takes a number of frames no run can foretell). Each run is a session-log line:
//   "Scripted console: frame N: "TEXT" ran as a race command" (or "racing update N: ...") / "... ran as a console line" /
//   "... did nothing (no race command or console line of that name)"
//
// Threads: set once by the process entry before the game starts; run by the main loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScriptedConsoleItem {
    std::string text;
    std::uint32_t frame = 0;
    bool racing = false;  // frame counts the race's racing updates
    bool operator==(const ScriptedConsoleItem&) const = default;
};

// The items of a script, in the script's order; false when an item does not read as TEXT@FRAME or
// TEXT@race+N (nothing is kept then).
bool ScriptedConsole_Parse(const char* script, std::vector<ScriptedConsoleItem>* items);
// Replaces the items the run gives; false (and nothing set) when the script does not read.
bool ScriptedConsole_Set(const char* script);
// Runs every item due at the frame count (main loop, once a frame).
void ScriptedConsole_RunDue(std::uint32_t frame);
