// The audio thread: the one consumer of the call queue. It executes queued calls in order, in bursts of at
// most 20 ms of the real clock, and between bursts, at most once per 20 ms period, runs the event-system
// update. With nothing to do it sleeps 5 ms per pass. Shut-down clears the running flag; the thread then
// finishes its pass, drains the queue without budget or updates, signals the event system proxy's waiter
// and ends; the shut-down then joins it. It is started once per process (by the system proxy) and never
// again.
//
// While the real clock reads 0 (the timer system not running), or stands still (a virtual clock between
// the main loop's passes: at shut-down), the budget never runs out and the periodic update never runs;
// calls still execute, and an update asked for (qv_AudioThread_AskForUpdate) still runs.
#pragma once

#include <cstdint>

// Starts the thread (the system proxy's constructor does). A second call does nothing.
void qv_AudioThread_Start();
// The thread routine.
std::uint32_t qv_AudioThread_Main(void* arg);
// The running flag: true from program start; clearing it stops the thread after its drain.
void qv_AudioThread_SetRunning(bool running);
bool qv_AudioThread_IsRunning();
// True on the audio thread itself.
bool qv_AudioThread_IsCurrent();
// True once the thread has drained its queue for good (later calls are never executed), and once it has
// returned (or was never started and cannot be any more).
bool qv_AudioThread_HasDrained();
bool qv_AudioThread_HasExited();
// Diagnostics: event-system updates run so far.
std::uint32_t qv_AudioThread_GetUpdateCount();
// Asks the thread for one event-system update at its next pass, after the calls queued so far, whatever
// its period says: what waits for the update's work (the ends of stopped channels) while the clock may
// stand still asks for it.
void qv_AudioThread_AskForUpdate();
// The event-system update the thread runs every period, and the signal to the event system proxy's waiter
// once the thread has drained: both the proxy's (proxies/qv_FMODProxy_EventSystem.cpp), which stands above
// the thread.
void qv_AudioThread_UpdateEventSystem();
void qv_AudioThread_SignalEventSystemShutdown();
// Executes and recycles every queued call on the calling thread, as the drain does.
void qv_AudioThread_ExecuteAll();
// Waits for the thread to end once it has been told to stop (the event system's shut-down); nothing when
// it never started, was joined already, or on the thread itself.
void qv_AudioThread_Join();
// On the audio thread, raises the engine's fatal error "AUDIO: synchronous FMOD wait on the audio thread":
// a wait there would never end. Synchronous creators call it before they queue anything, so no queued
// call is left behind pointing into the frame that the error unwinds.
void qv_AudioThread_RefuseWait();
