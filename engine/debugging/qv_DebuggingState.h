// qv_Debugging_ResetState: the debugging tools' process-wide records back to their values before
// start-up (the diagnostics' rings released, the debug log's clock, the listings' symbol search path, no
// assert quit hook), for the engine's shut-down and for tests.
//
// The assert dialog keeps its lock: quitting from the dialog runs the engine's shut-down while the dialog
// holds it, so only its quit hook is removed. The log manager's instance pointer follows the manager's
// own life and is not touched.
#pragma once

void qv_Debugging_ResetState();
