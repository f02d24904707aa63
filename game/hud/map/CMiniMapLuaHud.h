// CMiniMapLuaHud ("mini_map_hud"): what the in-race minimap of each local player ("owner", its HUD index
// o) draws from. It draws nothing itself. Each frame it publishes where the owner stands on the level
// ("mini_map_owner_position_x/y[o]", the level centre minus the vehicle), how far the map zooms out with
// speed ("mini_map_visible_width[o]"), how the map turns ("mini_map_rotation[o]") and whether it is
// hidden, and for every item (vehicles, checkpoints, the rules' special objects, route sectors) its
// position relative to the owner, heading, status, visibility and height band
// ("mini_map_item_*[o][t]", t the item's token: a player's game index, 101... for checkpoints, 500...
// for route sectors, 1000... for special objects).
//
// Rotation policies per owner ("player_<o>_mini_map_rotation_policy"): 1 north up, 2 the map turns with
// the vehicle, 3 with the camera; any other value publishes no rotation. A policy changed from the menus
// (main thread) is handed to the next frame through an atomic slot per owner.
//
// Special objects that appear during the race take tokens from a counter that never hands out a token
// twice in the element's life (a token derived from the store's size would be handed out again after a
// removal, and the older item holding it would vanish from the menu without its removal notice).
//
// The Lua object "mini_map_lua_hud" (class "MiniMapLuaHud"): get_map_tokens, get_sector_nodes_positions,
// set_active, set_object_type_active and calculate_angles_for_item.
//
// Threads: construction, Initialise, deletion and the Lua methods on the main thread; UpdateAll in the
// race's game update; OnPropertyChanged on the main thread (it only stores into the atomic slots).
#pragma once

#include "engine/ui/properties/qv_PropertyChangeListener.h"
#include "game/hud/HudLua.h"
#include "game/hud/ILuaHudElement.h"
#include "game/hud/map/CMinimapManager.h"
#include "game/hud/map/MapHudItems.h"
#include "game/hud/map/MapLuaHudCommonTypes.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CMiniMapLuaHud;

class CMiniMapLuaHudInterface : public QV::CLuaClass<CMiniMapLuaHudInterface> {
public:
    static constexpr const char* kLuaClassName = "MiniMapLuaHud";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CMiniMapLuaHudInterface> kLuaMethods[];

    explicit CMiniMapLuaHudInterface(CMiniMapLuaHud* owner) : owner(owner) {}
    ~CMiniMapLuaHudInterface() override;

    int GetMapTokens(IStack& stack);
    int GetSectorNodesPositions(IStack& stack);
    int SetActive(IStack& stack);
    int SetObjectTypeActive(IStack& stack);
    int CalculateAnglesForItem(IStack& stack);

    CMiniMapLuaHud* owner;
};

class CMiniMapLuaHud : public ILuaHudElement,
                       public IPropertyChangeListener,
                       public MapHudItems<MapLuaHudCommonTypes::CMiniMapItemInfo> {
public:
    static constexpr const char* kGlobalName = "mini_map_lua_hud";

    struct ItemAngles {
        float x = 0.0f;
        float y = 0.0f;
        float u = 0.0f;
        float v = 0.0f;
        bool inside = true;
    };

    explicit CMiniMapLuaHud(const IHudElementHost& hud);
    ~CMiniMapLuaHud() override;

    void Initialise() override;
    void Update(CGamePlayer&, CPlayerAnnouncer&) override {}
    void UpdateAll(IHudElementHost& hud) override;
    void Reset() override;
    void OnPropertyChanged(CZorvProperty* property) override;

    // The set-up and one frame over a snapshot of the race (Initialise and UpdateAll gather it).
    void Setup(const MapHudScene& scene, const CLuaMinimapScalingData& scaling,
               std::shared_ptr<CLuaMapHeightIndicator> heightSetup, const std::vector<MapHudRouteLeg>& routeLegs);
    void Frame(const MapHudScene& scene);

    // ---- What the Lua object does (with the item set's tokens and route tables) ----
    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }
    // Where a point (x, y) of a rectangle turned by angle (radians) with those half sizes is floated onto
    // its edge: the point back in the unturned frame, the turned coordinates and whether it was inside.
    static ItemAngles CalculateAnglesForItem(float x, float y, float angle, float halfWidth, float halfHeight);

    // The owner's policy as the next frame will apply it (a changed one waits in the owner's slot).
    void SetRotationPolicy(std::int32_t owner, std::int32_t policy);
    // The policy the frames use (0: none).
    std::int32_t GetRotationPolicy(std::int32_t owner) const;

private:
    using Record = MapLuaHudCommonTypes::CMiniMapItemInfo;
    using Item = LumpItem;
    struct OwnerFrame {
        std::int32_t index = 0;
        const MapHudPlayer* player = nullptr;
        std::int32_t mapAngle = 0;  // whole degrees
    };

    void SetupOwner(const MapHudScene& scene, const MapHudOwner& owner, const std::vector<MapHudRouteLeg>& routeLegs);
    void SetupOwnerItems(const MapHudScene& scene, std::int32_t o);
    std::vector<OwnerFrame> OwnerPass(const MapHudScene& scene);
    void ApplyPendingPolicies();
    void ApplyRotationPolicy(std::int32_t n, std::int32_t policy);
    std::int32_t PublishItemRotation(std::int32_t o, Record& record, float a, float b, bool isSelf, std::int32_t c);
    void MarkerPass(const MapHudScene& scene, const std::vector<OwnerFrame>& owners);
    void CheckpointPass(const MapHudScene& scene, const std::vector<OwnerFrame>& owners);
    void SpecialObjectPass(const MapHudScene& scene, const std::vector<OwnerFrame>& owners);
    void RoutePass(const MapHudScene& scene, const std::vector<OwnerFrame>& owners);
    std::int32_t BandCount(float difference) const;

    const IHudElementHost& m_hud;
    float m_minimapArea = 0.0f;
    float m_maxMinimapArea = 0.0f;
    float m_speedForMaxMinimapArea = 0.0f;
    std::map<std::int32_t, std::int32_t> m_rotationPolicies;
    // A policy set from the menus for owners 1 and 2, waiting for the next frame (kNoPolicy: none).
    static constexpr std::int32_t kNoPolicy = INT32_MIN;
    std::array<std::atomic<std::int32_t>, 3> m_pendingPolicies;
    const void* m_ownerPlayer = nullptr;
    std::map<std::int32_t, std::int32_t> m_ownerTokens;  // owner index -> its player's game index
    std::string m_mapImageName;
    MapHudImageHold m_mapImage;
    MapHudLevel m_level;
    std::shared_ptr<CLuaMapHeightIndicator> m_heightSetup;
    bool m_active = false;
    float m_levelOffsetX = 0.0f;
    float m_levelOffsetY = 0.0f;
    std::map<std::int32_t, std::int32_t> m_hiddenStates;
    bool m_hideInactiveCheckpoints = false;
    bool m_heightIndicatorsOnCheckpoints = false;
    bool m_listening = false;
    CMiniMapLuaHudInterface m_interface{this};
};
