// The control side of the local platform client (qvGalaxy_Api.h): what tests, and a developer, use to steer
// it — faults to inject, the overlay calls it recorded instead of showing anything, and the identity rule.
//
// Threads: every call takes the client's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
