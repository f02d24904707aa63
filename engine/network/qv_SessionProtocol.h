#pragma once
// The session protocol: the messages with which machines find sessions, join and leave them, learn about
// each other and create, destroy and hand over players. This file holds its decisions that need no
// traffic: the host's answer to a join request and the joiner's reading of that answer.
//
// Threads: main thread only.

#include <cstdint>

// Join reply results (the byte at offset 4 of the reply).
inline constexpr std::uint8_t kQvJoinAccepted = 32;
inline constexpr std::uint8_t kQvJoinFull = 1;
inline constexpr std::uint8_t kQvJoinNotJoinable = 3;
inline constexpr std::uint8_t kQvJoinAlreadyMember = 4;
inline constexpr std::uint8_t kQvJoinHostLeaving = 5;
inline constexpr std::uint8_t kQvJoinMigrating = 6;
inline constexpr std::uint8_t kQvJoinWrongVersion = 7;
inline constexpr std::uint8_t kQvJoinNoPublicSlot = 8;

// Sizes of the join messages; any other length is ignored.
inline constexpr int kQvJoinMessageBytes = 8;
inline constexpr int kQvJoinReplyBytes = 28;

// What the host knows when a join request arrives.
struct qvJoinRequestFacts {
    bool versionMatches = true;      // the joiner's data version is the host's
    bool machineSlot = true;         // members below their maximum and players below the current maximum
    bool joinable = true;            // option 21 on and the provider's joinable flag on
    bool leaving = false;            // a leave sequence is running
    bool migrating = false;          // a host migration is running
    bool wantsPrivateSlot = false;   // the request's private-slot flag
    bool publicSlot = true;          // a public player slot is free
    bool alreadyMember = false;      // the requester's address belongs to a member
};

// The result the host replies with: the tests in their fixed order, and "already a member" over all of
// them (a machine that is in the session is told so even when the session is full).
std::uint8_t qv_SessionProtocol_JoinResult(const qvJoinRequestFacts& facts);

// The joiner's answer for a refused join result: 1 → 197, 2 → 198, 3 → 199, 4 → 203, 7 → 204, 8 → 205,
// anything else 193. 0 for an accepted join.
int qv_SessionProtocol_JoinAnswer(std::uint8_t result);

// ---- the protocol's message types ----

// The protocol's 21 types, registered once per process after the layer's own types; 195 when any
// registration fails (a later call tries again), 0 once they are all registered.
int qv_NetNal_RegisterMessages();
// The number of the protocol's type by its position (0 = "qvNmNalJoin" ... 20 = "PD_Message"), -1 before
// registration.
int qv_NetNal_TypeNumber(int position);
inline constexpr int kQvNalHeartbeatReply = 15;
inline constexpr int kQvNalHeartbeatResponse = 16;
inline constexpr int kQvNalArbitration = 19;
