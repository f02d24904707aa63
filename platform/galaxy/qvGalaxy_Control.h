// The control side of the local platform client (qvGalaxy_Api.h): what tests, and a developer, use to steer
// it — faults to inject, the overlay calls it recorded instead of showing anything, and the identity rule.
//
// Threads: every call takes the client's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/galaxy/qvGalaxy_Api.h"

// What an injected fault throws.
enum class qvGalaxyThrow { kError, kStdException, kOther };

// The next `times` calls of the named operation ("Init", "SignIn", "GetPersonaNameCopy", "SetStatInt", ...,
// as the interfaces name them) throw instead of running.
void qvGalaxy_ThrowOnCall(const char* call, qvGalaxyThrow kind, int times = 1);
// The next request of the named kind ("SignIn", "RequestFriendList", "RequestUserStatsAndAchievements",
// "StoreStatsAndAchievements") completes as a failure with this reason.
void qvGalaxy_FailRequest(const char* request, int reason);

// An overlay call the client recorded (nothing is shown or launched): "web page" with the URL, or
// "invite dialog" with the connection text.
struct qvGalaxyOverlayCall {
    std::string kind;
    std::string text;
};
std::vector<qvGalaxyOverlayCall> qvGalaxy_OverlayCalls();

// Forgets every injected fault and recorded call.
void qvGalaxy_ResetControl();

// The Galaxy ID of a user name: 0x0100000000000000 | FNV-1a-32(name).
std::uint64_t qvGalaxy_IdForName(const std::string& name);

// A game-join request or an invitation from that user, as the overlay would report it: the process's
// instance delivers it to its listeners at its next ProcessData.
void qvGalaxy_InjectGameJoinRequest(std::uint64_t user, const char* connectionString);
void qvGalaxy_InjectGameInvitation(std::uint64_t user, const char* connectionString);

// Hosts the lobby broker in this process on 127.0.0.1:port (0: an ephemeral port); the port it listens
// on, or 0 when the port cannot be bound. Clients reach it when QV_GALAXY_BROKER names that port. A test
// hosts it itself, so that the broker outlives the clients it serves.
std::uint16_t qvGalaxy_HostBroker(std::uint16_t port);
// Stops the broker hosted here: its clients lose their lobbies.
void qvGalaxy_StopBroker();

// Another local client in this process, for the given user name (a second player in tests). It is not
// the factory's instance: invitations are not injected into it.
std::unique_ptr<galaxy::api::IGalaxy> qvGalaxy_MakeClient(const std::string& userName);

// The client drops the next `count` peer packets it receives.
void qvGalaxy_DropPackets(galaxy::api::IGalaxy* client, int count);
