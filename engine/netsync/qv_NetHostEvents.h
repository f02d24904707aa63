// The host events on the wire: the dynamics layer's host buffer (events the hosting machine decides, such
// as a player gone or an object kicked) carried in "HostEventsMessage", so that every machine plays each
// event at the same mechanics time.
//
// Once per mechanics time the host encodes the nine slots around it (qv_DynEvents_EncodeHostEvents: the
// last seven steps, the current one and the next) and sends them to every other member; a slot that
// travels again changes nothing, so a lost message is made good by the next. A receiver merges what it
// reads into its own host buffer (qv_DynEvents_OnHostEventsMessage), and a change for a step already run
// has that step simulated again.
//
// Nothing travels while the dynamics layer's network switch is off (a race attached to the network game
// sets it). Threads: the game-update thread.
#pragma once

#include <cstdint>

// The type's receive handler (the synchronisation service registered the type).
void qv_NetHostEvents_Install();
// Host only, in a session, with the network switch on: the slots around the time to every other member,
// once per time; 0 when nothing was to be sent, else the number of members sent to.
int qv_NetSync_SendHostEvents(std::int32_t mechanicsTime);
// Forgets the last time sent (a new session sends again from its first step).
void qv_NetHostEvents_Reset();
