// qv_Processor: how many processors the machine has, for sizing the job workers and I/O threads.
//
// Cores are the distinct (package, core) pairs of the online processors' topology; logical processors
// are the online processors themselves. Without topology both answers are the online processor count
// the system reports.
//
// Threads: any thread; the topology root is set by tests before they count.
#pragma once

// Counts the processor cores, or the logical processors with count_logical set. Always at least 1.
int qv_GetProcessorCount(bool count_logical);
// The two fronts: cores and logical processors.
int qv_Processor_GetCoreCount();
int qv_Processor_GetLogicalCount();
// Where the processor topology is read ("/sys/devices/system/cpu" by default; null puts it back).
// Tests point it at a small tree of their own.
void qv_Processor_SetTopologyRoot(const char* root);
// The default topology root again.
void qv_Processor_ResetState();
