// qv_System_ResetState: the core library's process-wide records back to their values before start-up,
// in one call, for the engine's shut-down (a second start-up in the process then begins where the first
// did) and for tests.
//
// Records with a life beyond the engine's are left as they are: the game window (the application may
// keep it after the engine has gone; its own reset runs only once it is gone), the script log (a line
// written after shut-down reopens it and appends, and a reset would make that reopening wipe the run's
// lines), the memory manager (its own shut-down stops it, and frees after that are ignored) and the
// platform toolbox (an application thread may still be parked in its Alt+Tab blocker, whose condition
// variable the reset would destroy).
//
// Threads: call it only when no other thread uses the core's services (the job workers and the console's
// command thread are stopped by it first).
#pragma once

void qv_System_ResetState();
