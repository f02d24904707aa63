// The 2D drawing that lower engine libraries reach through hook tables of their own: the job timeline's
// ticks, bars and legend squares. Installed by engine start-up once the 2D layer is up, removed at
// shut-down.
#pragma once

void qv_2D_InstallEngineHooks();
void qv_2D_RemoveEngineHooks();
