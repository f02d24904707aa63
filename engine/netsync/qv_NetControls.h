// The controls stream of a networked race and the input requests around it: every machine sends the
// human inputs it knows to the members whose control period came due, the host relaying what its clients
// send; a member that missed frames asks the host for them; the host's decisions about missing frames go
// to every member as overrides. The streams themselves are the registry's (qvNetInputSync); this module
// frames them into the synchronisation service's message types.
//
// Messages (offsets from the type word; the handlers check every size they read):
//   "LBControlsMessage"       4: u16 low 16 bits of the sender's frame time; 6: u8 frames since the time
//                             last sent to this member; 7...: the registry's controls stream
//   "RequestHumanInput"       3: u8 input slot; 4: s32 first frame time wanted (to the host)
//   "HumanInputControlPatch"  4...: the registry's single reply (32 frames in at most 512 bytes), or just
//                             the slot byte when nothing is recorded
//   "OverrideControls"        4...: the registry's single reply with the truncation flag
//
// A received frame time is widened to the 32-bit time nearest this machine's network time. Requests are
// answered only by the host; patches and overrides are taken only from the host.
// While the service's sync switch is off (qv_NetSync_SetSyncEnabled) all four are dropped unread.
//
// Threads: main thread, as the message layer.
#pragma once

#include <cstdint>

namespace QV {
class IDynHumanInputLink;
}

inline constexpr int kQvNetControlsPatchFrames = 32;
inline constexpr int kQvNetControlsPatchBytes = 512;
inline constexpr int kQvNetControlsStreamBytes = 1000;

// Sets the handlers of the stream's four types (the synchronisation service registered them).
void qv_NetControls_Install();
// Forgets the per-member times (a new session).
void qv_NetControls_Reset();
// The session link every human input of this process is bound to: it sends the inputs' requests to the
// host and, on the host, their overrides to every member.
QV::IDynHumanInputLink* qv_NetControls_GetLink();

// Each game frame (after the period check): the controls to every other member whose period came due.
// The number of messages sent.
int qv_NetSync_SendControls(std::int32_t frameTime);
// "RequestHumanInput" for the slot from the time, to the host.
int qv_NetSync_RequestInput(int slot, std::int32_t time);
// Host only: "OverrideControls" for the slot's frames [from, to] to every member that is not the host.
int qv_NetSync_SendOverride(int slot, std::int32_t from, std::int32_t to);

// The 32-bit time nearest the estimate whose low 16 bits are the field.
std::int32_t qv_NetControls_WidenTime(std::uint16_t field, std::int32_t estimate);
// A member's latest controls time and the first frame time of its latest controls message (0: none).
std::int32_t qv_NetControls_GetLastControlsTime(int memberId);
std::int32_t qv_NetControls_GetEarliestPendingTime(int memberId);
// Overrides sent to a member and not yet confirmed.
int qv_NetControls_GetOutstandingOverrides(int memberId);
