// IHudElementHost: what a HUD element may ask of the controller that owns it (CInGameHud): the local
// players' announcers and HUD indices, the race's players and ped counter, the announcements, and the
// map data the controller builds at each set-up. The elements see the controller only through it, so
// they sit below the controller and never reach its element lists or its set-up.
//
// Threads: the race's game update (the elements' Update and UpdateAll), and the main thread for the
// elements' construction.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class CGamePlayer;
class CGamePlayerManager;
class CMinimapManager;
class CPedCounter;
class CPlayerAnnouncer;

// The route legs' points as the controller keeps them: (world x, -world z) per point.
using MapHudRouteLeg = std::vector<qvV2>;

// The player kind of a local human.
inline constexpr int kQvHudLocalPlayerKind = 1;

class IHudElementHost {
public:
    virtual ~IHudElementHost() = default;
    // The local player of a HUD index (1, 2, ...), or null.
    virtual CGamePlayer* FindPlayerByHudIndex(std::int32_t index) const = 0;
    // The announcers, one per local player; their HUD indices run 1..count.
    virtual const std::vector<std::pair<const CGamePlayer*, std::unique_ptr<CPlayerAnnouncer>>>& GetAnnouncers() const = 0;
    virtual CGamePlayerManager* GetPlayerManager() const = 0;
    virtual const CPedCounter* GetPedCounter() const = 0;
    // text: already localised (null: refused). value: null for none. player: null for every announcer.
    virtual void Announce(const char16_t* text, std::int32_t kind, const std::int32_t* value, const CGamePlayer* player,
                          const char* soundName = nullptr) = 0;
    // The levels' minimap descriptions.
    virtual CMinimapManager& GetMinimapManager() = 0;
    // The route legs the maps show as route sectors, one per checkpoint.
    virtual const std::vector<MapHudRouteLeg>& GetRouteLegs() const = 0;
};
