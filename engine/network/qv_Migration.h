// Host migration: when the host of a session leaves or stops answering, the remaining members agree on
// a new host and carry on. One state machine per machine, stepped every frame by the network game while
// it is in its migration state, and six messages. The new host is not negotiated: it is the member the
// platform lobby names as its new owner (the owner source below); without an owner source there is never
// an owner change, so a migration waits 10 s in state 2 and then fails.
//
// Every change of this machine's state is broadcast ("Migration State Change Message"), so each machine
// knows where the others are; the new host waits for every member to reach the state it expects, with
// 10-second limits throughout.
//
// Normal path of the new host: 0 > 1 > 2 > 3 > 4 > 7 > 11 > 12; of a client: 0 > 1 > 2 > 6 > 3 > 11 > 12.
// Failure: any > 8 > 13 > 0 after the session is left. An unresponsive new host: 6/11 > 9 > 10 > 2.
//
// Senders are checked: "InitiateHostArbitration", "MigrationFailed", "NotifyClient" and "Migration
// Completed" are taken only from the current host member (for the new host, the one the owner source
// named), so no other machine can start, fail, or finish a migration, or pose as the new host.
//
// Threads: main thread only (the update and the handlers, which run inside the receive pass).
#pragma once

#include "engine/network/qv_DataDist.h"

#include <cstdint>

// States.
inline constexpr int kQvMigrationNone = 0;
inline constexpr int kQvMigrationInitiated = 1;
inline constexpr int kQvMigrationStartMigrating = 2;
inline constexpr int kQvMigrationMigrating = 3;
inline constexpr int kQvMigrationHostNotifying = 4;
inline constexpr int kQvMigrationClientNotifying = 5;  // named only
inline constexpr int kQvMigrationWaitingForHost = 6;
inline constexpr int kQvMigrationWaitingForMigrants = 7;
inline constexpr int kQvMigrationError = 8;
inline constexpr int kQvMigrationHostUnresponsive = 9;
inline constexpr int kQvMigrationThrowHost = 10;
inline constexpr int kQvMigrationFinished = 11;
inline constexpr int kQvMigrationSuccessful = 12;
inline constexpr int kQvMigrationFailed = 13;
inline constexpr int kQvMigrationStateCount = 14;  // also what an out-of-range reported state is stored as

// Migration flags (owned by the network game).
inline constexpr std::uint32_t kQvMigrationFlagAllowed = 0x02;
inline constexpr std::uint32_t kQvMigrationFlagNeedTwoCandidates = 0x04;
inline constexpr std::uint32_t kQvMigrationFlagNeedOption15 = 0x08;  // refused while option bit 15 is clear
inline constexpr std::uint32_t kQvMigrationFlagNoBlocksOnHost = 0x10;

inline constexpr int kQvMigrationNotifyBodyBytes = 60;

namespace QV {
// What the platform lobby tells the migration: whether its owner changed since last asked (asking takes
// the change) and who the owner is now (a platform user id, held in the first eight bytes of a lobby
// member's address).
class INetMigrationOwnerSource {
public:
    virtual ~INetMigrationOwnerSource() = default;
    virtual bool TakeOwnerChange() = 0;
    virtual std::uint64_t CurrentOwnerId() const = 0;
};
}  // namespace QV

// The new host's acceptance: with this machine's member and no body when it becomes host, with the host
// member and the 60-byte body of its "NotifyClient" on a client. False refuses (the migration fails).
using qvMigrationHostAcceptHook = bool (*)(const qvNetMember* member, const std::uint8_t* body);

// The six types, in their fixed order; 0, or 195 when any fails. Once per process.
int qv_Migration_RegisterMessages();
bool qv_Migration_IsRegistered();
// The type number by position (0 "InitiateHostArbitration" ... 5 "Migration HeartBeat Message"), -1
// before registration.
int qv_Migration_TypeNumber(int position);

// A host leaving while a migration can start: "InitiateHostArbitration" to every other member's address.
// 0, or the first reservation's error.
int qv_Migration_SendInitiate();
// A local start: elapsed 0, "migration started" posted, state 1.
void qv_Migration_Begin();
// One step, once per frame while the network game migrates.
int qv_Migration_Update();
// The arbitration of states 1 and 10 (and of a "MigrationFailed"): the current host becomes the migrating
// host; state 2 when a migration is allowed with the members there are, else 8.
void qv_Migration_Arbitrate();
// "Migration HeartBeat Message" to every member, at most every 200 ms.
void qv_Migration_SendHeartBeat();
// Stores the state and, in a session, reports it to every member. 0, or the send's error.
int qv_Migration_SetState(int state);
int qv_Migration_GetState();
bool qv_Migration_IsActive();
bool qv_Migration_IsAllowed(int candidates);
// Members not leaving, not gone, not the host being replaced (and not this machine with excludeSelf).
int qv_Migration_CountCandidates(bool excludeSelf);
void qv_Migration_Reset();
void qv_Migration_ResetAll();
const char* qv_Migration_StateName(int state);

std::uint32_t qv_Migration_GetFlags();
void qv_Migration_SetFlags(std::uint32_t bits);
void qv_Migration_ClearFlags(std::uint32_t bits);
std::uint32_t qv_Migration_GetFailedHostMask();
void qv_Migration_ClearFailedHostMask();
int qv_Migration_GetMigratingHostId();
void qv_Migration_ForgetMigratingHost();
// Stamp the state time / the host contact time with the local clock.
void qv_Migration_StampStateTime();
void qv_Migration_StampHostContact();
// The member id of the host: the one being replaced while a migration runs, else the host member's.
int qv_Migration_CurrentHostId();

void qv_Migration_SetOwnerSource(QV::INetMigrationOwnerSource* source);
qvMigrationHostAcceptHook qv_Migration_SetHostAcceptHook(qvMigrationHostAcceptHook hook);
qvMigrationHostAcceptHook qv_Migration_GetHostAcceptHook();
// A lobby member's platform user id: the first eight bytes of its address, little-endian.
std::uint64_t qv_Migration_MemberUserId(const qvNetMember& member);
