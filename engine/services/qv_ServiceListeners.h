// The listeners through which platform services report events to the game (the application implements
// both).
#pragma once

namespace QV::PlatformDependentServices {

class MultiplayerService;

class MultiplayerServiceEventsListener {
public:
    virtual ~MultiplayerServiceEventsListener() = default;
    // A join request was processed; the game resets its network game to follow it.
    virtual void OnJoinProcessed(MultiplayerService* service) = 0;
    // May a join go ahead now.
    virtual bool IsMultiplayerAllowed(MultiplayerService* service) = 0;
    // Forwarded to the profile manager; no service asks it.
    virtual bool QueryProfile(MultiplayerService* service) = 0;
    virtual void OnNetworkGameError(MultiplayerService* service, int code) = 0;
    // May a pending join be processed now.
    virtual bool CanProcessJoin(MultiplayerService* service) = 0;
    virtual void OnMultiplayerStateChanged(MultiplayerService* service) = 0;
};

class ConnectivityServiceEventsListener {
public:
    virtual ~ConnectivityServiceEventsListener() = default;
    virtual void OnConnectivityChanged(int state) = 0;
    virtual void OnConnectionLost(int reason) = 0;
};

}  // namespace QV::PlatformDependentServices
