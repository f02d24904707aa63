// The crush test's debug console commands: "activate_crush_test", "run_crush_script" n and
// "start_crush_script". They act on the current race's crush test, and do nothing outside a race.
#pragma once

// Registers the commands once per process (a second call finds them and adds nothing).
void CrushTest_RegisterCommands();
