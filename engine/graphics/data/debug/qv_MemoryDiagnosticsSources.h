// What the end-of-frame service's memory diagnostics list (qv_System_PrintMemoryDiagnostics): the
// models' memory in KB and every loaded image and model with its reference count, installed into the
// system's frame hooks by the graphics data's start-up.
#pragma once

void qv_MemoryDiagnostics_InstallSources();
void qv_MemoryDiagnostics_RemoveSources();
