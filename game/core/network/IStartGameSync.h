// IStartGameSync: the race's synchronisation step as the race sees it. The game's network code makes the
// object (it needs the network manager's players and the session), the race drives it: it makes one with
// its data-check value when the step begins, updates it every frame of the step, restarts it after a host
// migration and deletes it when the step ends.
//
// The network manager installs the factory while it exists; without one (no network manager, so no
// networked race) the race makes nothing and its step only watches the session.
//
// Threads: the game-update thread (the race frame).
#pragma once

#include <cstdint>
#include <memory>

class CNetworkDataCheck;

class IStartGameSync {
public:
    virtual ~IStartGameSync() = default;
    // Once per frame of the step; the data check is the race's.
    virtual void Update(CNetworkDataCheck& check) = 0;
    // After a host migration: readiness is withdrawn and announced again after the settling frames.
    virtual void Restart() = 0;
};

// The network code's services for the race's networked set-up.
struct StartGameSyncHooks {
    // A synchronisation step publishing the local data-check value.
    std::unique_ptr<IStartGameSync> (*create)(std::int32_t localValue) = nullptr;
    // Forgets the published "data_check" of every listed player (a new set-up is about to compute one).
    void (*clearPlayerValues)() = nullptr;
};

void StartGameSync_SetHooks(const StartGameSyncHooks& hooks);
const StartGameSyncHooks& StartGameSync_GetHooks();
// Null without an installed factory.
std::unique_ptr<IStartGameSync> StartGameSync_Create(std::int32_t localValue);
// Nothing without an installed hook.
void StartGameSync_ClearPlayerValues();
