// CMapLuaHud ("map_hud"): what the full-screen map of each local player ("owner", HUD index o) draws
// from. It draws nothing itself. At set-up it tells the menu which items the map shows, where the level
// lies in the map image and which image to use; every frame it publishes, per item and owner, the item's
// map position (world x + the level's x offset, -world z - its y offset: the level centre is (0, 0)),
// heading in whole degrees, status, visibility and height band ("hud_map_item_*[o][t]", t the item's
// token as on the minimap).
//
// The owner's own marker is recognised by its player, not by comparing the marker's token (a game index)
// with the owner's HUD index; both agree whenever the two indices do.
//
// The Lua object "map_lua_hud" (class "MapLuaHud"): get_map_tokens, get_sector_nodes_positions,
// set_active and set_object_type_active (which takes exactly two arguments and leaves any other count to
// the binding's parameter-mismatch error).
//
// Threads: construction, Initialise, deletion and the Lua methods on the main thread; UpdateAll in the
// race's game update.
#pragma once

#include "game/hud/HudLua.h"
#include "game/hud/ILuaHudElement.h"
#include "game/hud/map/CMinimapManager.h"
#include "game/hud/map/MapHudItems.h"
#include "game/hud/map/MapLuaHudCommonTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMapLuaHud;

class CMapLuaHudInterface : public QV::CLuaClass<CMapLuaHudInterface> {
public:
    static constexpr const char* kLuaClassName = "MapLuaHud";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CMapLuaHudInterface> kLuaMethods[];

    explicit CMapLuaHudInterface(CMapLuaHud* owner) : owner(owner) {}
    ~CMapLuaHudInterface() override;

    int GetMapTokens(IStack& stack);
    int GetSectorNodesPositions(IStack& stack);
    int SetActive(IStack& stack);
    int SetObjectTypeActive(IStack& stack);

    CMapLuaHud* owner;
};

class CMapLuaHud : public ILuaHudElement, public MapHudItems<MapLuaHudCommonTypes::CMapItemInfo> {
public:
    static constexpr const char* kGlobalName = "map_lua_hud";

    explicit CMapLuaHud(const IHudElementHost& hud);
    ~CMapLuaHud() override;

    void Initialise() override;
    void Update(CGamePlayer&, CPlayerAnnouncer&) override {}
    void UpdateAll(IHudElementHost& hud) override;
    void Reset() override;

    // The set-up and one frame over a snapshot of the race (Initialise and UpdateAll gather it).
    void Setup(const MapHudScene& scene, const CLuaMinimapScalingData& scaling,
               std::shared_ptr<CLuaMapHeightIndicator> heightSetup, const std::vector<MapHudRouteLeg>& routeLegs);
    void Frame(const MapHudScene& scene);

    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }

private:
    using Record = MapLuaHudCommonTypes::CMapItemInfo;
    using Item = LumpItem;
    using ObjectItem = MapLuaHudCommonTypes::MapItem<ObjectRecord>;

    void SetupOwner(const MapHudScene& scene, const MapHudOwner& owner, const std::vector<MapHudRouteLeg>& routeLegs);
    void SetupOwnerItems(const MapHudScene& scene, std::int32_t o);
    void MarkerPass(const MapHudScene& scene);
    void CheckpointPass(const MapHudScene& scene);
    void SpecialObjectPass(const MapHudScene& scene);
    void RoutePass(const MapHudScene& scene);
    float MapX(float x) const { return x + m_levelOffsetX; }
    float MapY(float z) const { return -z - m_levelOffsetY; }
    std::int32_t BandCount(float difference) const;

    const IHudElementHost& m_hud;
    const void* m_ownerPlayer = nullptr;
    std::string m_mapImageName;
    MapHudImageHold m_mapImage;
    MapHudLevel m_level;
    std::shared_ptr<CLuaMapHeightIndicator> m_heightSetup;
    bool m_active = false;
    float m_levelOffsetX = 0.0f;
    float m_levelOffsetY = 0.0f;
    bool m_hideInactiveCheckpoints = false;
    bool m_heightIndicatorsOnCheckpoints = false;
    CMapLuaHudInterface m_interface{this};
};
