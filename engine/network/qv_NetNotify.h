#pragma once
// Local session notifications: a player created, destroyed, transferred or leaving, a creation refused,
// a member gone, the session closed. They are posted to this machine only (loop-back) and handled at the
// next receive on the main thread, in order with the network traffic, by their types' delivered handlers.
//
// A notification names its player or member by a 32-bit local handle (id in the low byte, the record's
// serial above it), never by a pointer: a handle whose record has gone resolves to nothing, and the
// handler then answers 201 (player) or 202 (member). A copy of such a message arriving from a socket has
// no receive handler and is only counted.
//
// Bodies (offsets from the type word; the types are fixed size or carry an 8-bit size at offset 2):
//   player created / destroyed / transferred   offset 4: u32 player handle
//   player leaving                             offset 3: u8 reason; offset 4: u32 player handle
//   member left                                offset 4: u32 member handle
//   player creation failed                     offset 4: u32 cookie; offset 8: 16 bytes of user data
//   session closed, arbitration ended          nothing
//   member joined                              offset 4: u32 member handle
//   game period started                        offset 4: u32 the session's network time
//   game period ended                          from offset 4: the end-of-game data
//
// Threads: main thread only.

#include <cstdint>

struct qvNetMember;
namespace QV {
class NetworkPlayer;
}

inline constexpr int kQvNetErrUnknownMember = 202;

std::uint32_t qv_NetNotify_PlayerHandle(const QV::NetworkPlayer* player);
QV::NetworkPlayer* qv_NetNotify_FindPlayer(std::uint32_t handle);
std::uint32_t qv_NetNotify_MemberHandle(const qvNetMember* member);
qvNetMember* qv_NetNotify_FindMember(std::uint32_t handle);

// Each reserves its notification (0, or the reservation's error).
int qv_NetNotify_PlayerCreated(const QV::NetworkPlayer* player);
int qv_NetNotify_PlayerCreateFailed(std::uint32_t cookie, const std::uint8_t userData[16]);
int qv_NetNotify_PlayerDestroyed(const QV::NetworkPlayer* player);
int qv_NetNotify_PlayerTransferred(const QV::NetworkPlayer* player);
int qv_NetNotify_PlayerLeaving(const QV::NetworkPlayer* player, std::uint8_t reason);
int qv_NetNotify_MemberLeft(const qvNetMember* member);
int qv_NetSession_SendSessionClosed();
int qv_NetNotify_MemberJoined(const qvNetMember* member);
int qv_NetNotify_GamePeriodStarted(std::uint32_t startMs);
int qv_NetNotify_GamePeriodEnded(const std::uint8_t* data, int size);
int qv_NetNotify_ArbitrationEnded();
int qv_NetNotify_MigrationStarted();
int qv_NetNotify_MigrationEnded();

// Puts the delivered handlers on the layer's notification types (the layer's registration calls it).
void qv_NetNotify_InstallHandlers();
