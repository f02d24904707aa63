// qv_NetPositionCheck: the position checks of a networked race. A client sends the host, with its
// controls, the dynamics' sync check of its latest settled step (the low bits of every recorded object's
// check value at that time, and the hashes of the recorded bodies); the host compares them with its own
// records of that time, so that a machine whose simulation drifted is noticed.
//
//   "LBPositionCheck"   3: u8 the sending member's id; 4...: the sync check block (its first 32 bits the
//                       step's time)
//
// The settled step is the latest whole step before both the mechanics clock and the earliest time the
// human inputs still need: every machine has simulated it with the same inputs.
//
// Checks are taken only from the member they name and only on the host; a check cut short compares what
// it carries and stops. A body whose record differs is one of the fix registry's objects (its number is
// the registry's index): the host queues a fix of its state at the check's time for the member
// (qv_NetSync_QueueFix), which the controls stream sends.
//
// Threads: main thread, as the message layer.
#pragma once

#include <cstdint>

// The largest check block sent (the recorded objects' values and a body entry of 3 bytes per networked body).
inline constexpr int kQvNetPositionCheckBytes = 256;

// Installs the handler and the dynamics' settled-time hook (once the service's types exist).
void qv_NetPositionCheck_Install();
// Clients only: the check of the latest settled step to the host, when there is one not sent before.
// 0 when sent, 1 when there was nothing to send, else the layer's error.
int qv_NetSync_SendPositionCheck();
// How many checks the host has compared since the service was made (diagnostics).
int qv_NetPositionCheck_GetComparedCount();
// The latest settled step (0 before the first).
std::int32_t qv_NetPositionCheck_SettledTime();
