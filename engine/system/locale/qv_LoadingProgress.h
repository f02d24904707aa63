// Loading progress: long loads report how far they are as one value from 0 to 1 through nested sections.
//
// A load opens a section of n steps; each step may open a nested section that divides that step into
// its own steps. Section records 1 to 16 each hold start, end, step and current value (fractions of the
// whole job); deeper sections are counted but keep no record, so their steps change nothing. A nested
// section never moves its parent's own value: after it closes, the parent's next step moves from where
// the parent stood.
//
// Optional callbacks let a loading screen follow: begin (the outermost push, with the step count that
// was passed), step (every new value), text (messages) and end (the outermost section closed).
//
// Threads: process-wide state without a lock, used by the loading thread only.
#pragma once

#include <cstdint>

using qvProgressBeginCallback = void (*)(std::uint32_t steps);
using qvProgressStepCallback = void (*)(float value);
using qvProgressTextCallback = void (*)(const char* message);
using qvProgressEndCallback = void (*)();

// Deepest section that keeps a record.
inline constexpr int kQvProgressMaxSections = 16;

// Opens a section of that many steps (0 counts as 1).
void qv_Progress_PushSection(std::uint32_t steps);
// Moves the innermost section's value by its step (never past its end) and passes it to the step callback.
void qv_Progress_Step();
// Moves the innermost section's value by k steps (never past its end) and passes it to the step callback.
void qv_Progress_Advance(std::uint32_t k);
// Closes the innermost section; the end callback runs when the outermost one closes. Nothing when no
// section is open.
void qv_Progress_PopSection();
// Passes the message to the text callback.
void qv_Progress_Message(const char* message);

// Each installs a callback (null: none) and returns the one installed before. (The object-file code knows
// the step and text callbacks as its progress and message callbacks: qv_Progress_SetProgressCallback and
// qv_Progress_SetMessageCallback are these two.)
qvProgressBeginCallback qv_Progress_SetBeginCallback(qvProgressBeginCallback callback);
qvProgressStepCallback qv_Progress_SetStepCallback(qvProgressStepCallback callback);
qvProgressTextCallback qv_Progress_SetTextCallback(qvProgressTextCallback callback);
qvProgressEndCallback qv_Progress_SetEndCallback(qvProgressEndCallback callback);
// No section open and no call-back installed.
void qv_Progress_ResetState();
