// The items the full map and the minimap keep alike: the markers' and checkpoints' records (keyed by
// their lumps), the special objects' records, the route sectors' records with their point tables, which
// object types the scripts switched off, and the token counter for special objects that appear later.
// LumpRecord is the record kind the element publishes its markers, checkpoints and routes with.
//
// Threads: as its element (the passes in the race's game update; set-up and Lua methods on the main
// thread).
#pragma once

#include "game/hud/map/MapLuaHudCommonTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class IStack;

template <class LumpRecord>
class MapHudItems {
public:
    static constexpr std::size_t kObjectTypeCount = 9;

    // The tokens handed to Lua: the route sectors' (only while the rules draw routes), or every
    // marker's, checkpoint's and special object's, in store order.
    std::vector<std::int32_t> GetMapTokens(bool routesOnly) const {
        std::vector<std::int32_t> tokens;
        if (routesOnly) {
            if (m_drawRoutes)
                for (const auto& item : m_routeItems) tokens.push_back(item->token);
            return tokens;
        }
        for (const auto& item : m_lumpItems) tokens.push_back(item->token);
        for (const auto& item : m_objectItems) tokens.push_back(item->token);
        return tokens;
    }
    const MapHudRouteTables& GetRouteTables() const { return m_routeTables; }
    // A type outside 0..8 changes nothing.
    void SetObjectTypeActive(std::int32_t type, bool active) {
        if (type < 0 || static_cast<std::size_t>(type) >= m_objectTypeActive.size()) return;
        m_objectTypeActive[static_cast<std::size_t>(type)] = active;
    }

protected:
    using LumpItem = MapLuaHudCommonTypes::MapItem<LumpRecord>;
    using ObjectRecord = MapLuaHudCommonTypes::CMiniMapItemInfo;

    void ClearItems() {
        m_lumpItems.Clear();
        m_objectItems.Clear();
        m_routeItems.clear();
        m_routeTables.Clear();
        m_objectTypeActive.clear();
    }
    // One route item per leg, tokens from kQvMapFirstRouteToken on.
    void MakeRouteItems(std::size_t legs) {
        m_routeItems.clear();
        for (std::size_t i = 0; i < legs; ++i) {
            auto item = std::make_unique<LumpItem>();
            item->token = kQvMapFirstRouteToken + static_cast<std::int32_t>(i);
            m_routeItems.push_back(std::move(item));
        }
    }
    // The scene's special objects of kinds 2 and 4 (the first set-up only: the ones that appear later
    // count on from here), then the markers (only the owner's unless cars are on the map) and the
    // checkpoints.
    void InsertSceneItems(const MapHudScene& scene, const void* ownerPlayer) {
        std::int32_t token = kQvMapFirstObjectToken;
        if (m_objectItems.Size() == 0) {
            for (const MapHudObject& object : scene.objects)
                if (object.kind == 2 || object.kind == 4) m_objectItems.Insert(object.lump, token++, -1);
            m_nextObjectToken = std::max(m_nextObjectToken, token);
        }
        for (const MapHudPlayer& marked : scene.players) {
            if (!marked.lump || (!scene.carsOnMap && marked.id != ownerPlayer)) continue;
            m_lumpItems.Insert(marked.lump, marked.token,
                               marked.kind == 1 || marked.kind == 2 ? kQvMapItemHumanVehicle : kQvMapItemOtherVehicle);
        }
        for (std::size_t i = 0; i < scene.checkpoints.size(); ++i) {
            const MapHudCheckpoint& checkpoint = scene.checkpoints[i];
            if (!checkpoint.lump) continue;
            m_lumpItems.Insert(checkpoint.lump, kQvMapFirstCheckpointToken + static_cast<std::int32_t>(i),
                               checkpoint.planar ? kQvMapItemPlaneCheckpoint : kQvMapItemOtherCheckpoint);
        }
    }
    bool TypeActive(std::size_t flag) const { return flag < m_objectTypeActive.size() && m_objectTypeActive[flag]; }

    MapLuaHudCommonTypes::MapItemStore<LumpRecord> m_lumpItems;
    MapLuaHudCommonTypes::MapItemStore<ObjectRecord> m_objectItems;
    std::vector<std::unique_ptr<LumpItem>> m_routeItems;
    MapHudRouteTables m_routeTables;
    // The rules' "draw_routes" as the last set-up or frame saw it (the Lua methods run between frames).
    bool m_drawRoutes = false;
    std::vector<bool> m_objectTypeActive;
    // Never hands out a token twice in the element's life: a token derived from the store's size would
    // be handed out again after a removal, and the older item holding it would vanish from the menu
    // without its removal notice.
    std::int32_t m_nextObjectToken = kQvMapFirstObjectToken;
};

// ---- The Lua methods both elements' objects share ----------------------------------------------------------

// get_map_tokens: reads the optional "routes only" flag and clears the stack.
bool MapHudLua_ReadRoutesOnly(IStack& stack);
// Pushes the tokens as one array (1 result).
int MapHudLua_PushTokens(IStack& stack, const std::vector<std::int32_t>& tokens);
// get_sector_nodes_positions: the route table of the token given (501 without one); 0 results when
// there is none.
int MapHudLua_PushSectorNodes(IStack& stack, const MapHudRouteTables& tables);
// set_object_type_active's two arguments; false for any other count, which leaves the stack as it is
// unless `clearOnMismatch`.
bool MapHudLua_ReadObjectTypeActive(IStack& stack, std::int32_t& type, bool& active, bool clearOnMismatch);
