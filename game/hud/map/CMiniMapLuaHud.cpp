/*
 * Feeds the menu's minimap through keyed HUD properties: for each local player ("owner") the map's
 * position, visible width and turn, and for each vehicle, checkpoint, special object and route
 * sector a position relative to that owner, a heading and a status. Setup lays out the level and
 * creates the items and has to run before Frame, which adds items only for special objects. Frame
 * applies the rotation policies queued by property changes, then OwnerPass builds the owner list
 * the later passes share. The item records remember what the menu was last given, so a heading is
 * written only when it changes.
 */
#include "game/hud/map/CMiniMapLuaHud.h"

#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/CGameUI.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/hud/IHudElementHost.h"
#include "game/hud/map/CLuaMapHeightIndicator.h"
#include "game/hud/map/CustomPartStore.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The two policy names must stay equal to what SetupOwnerItems builds for owners 1 and 2
// ("player_" + index + "_mini_map_rotation_policy"): the stored policy is read there under the
// built name, while later changes are recognised in OnPropertyChanged by these keys.
QV_DEFINE_SETTING_KEY(AreaWidthKey, "level_area_in_map_image_width")
QV_DEFINE_SETTING_KEY(AreaHeightKey, "level_area_in_map_image_height")
QV_DEFINE_SETTING_KEY(OriginXKey, "level_origin_inmap_image_x")
QV_DEFINE_SETTING_KEY(OriginYKey, "level_origin_inmap_image_y")
QV_DEFINE_SETTING_KEY(Policy1Key, "player_1_mini_map_rotation_policy")
QV_DEFINE_SETTING_KEY(Policy2Key, "player_2_mini_map_rotation_policy")

constexpr float kQvMilesPerHourPerMetrePerSecond = 2.23694f;
// These numbers go to the menu as they are. A vehicle is normal, highlighted, wrecked or switched
// off; a checkpoint is highlighted when current, normal when it comes next and "other" for the
// rest.
constexpr std::int32_t kQvStatusNormal = 1;
constexpr std::int32_t kQvStatusHighlighted = 3;
constexpr std::int32_t kQvStatusWrecked = 4;
constexpr std::int32_t kQvStatusOther = 5;
constexpr std::int32_t kQvStatusSwitchedOff = 6;

// Filled by position, so the order has to follow the fields of MapItemKeyNames. Each prefix ends
// in an open bracket because the indices are appended to it.
const MapItemKeyNames kQvMiniMapKeys = {
    "mini_map_item_position_x[", "mini_map_item_position_y[", "mini_map_item_rotation[",
    "mini_map_item_status[",     "mini_map_item_visible[",    "mini_map_item_text[",
    "mini_map_item_type[",       "mini_map_item_image[",      "mini_map_item_invalidate[",
};

// May give null, so callers test the result before they write.
CZorvProperty* Owned(const char* prefix, std::int32_t o) { return Hud_PropertyByKey(HudKey(prefix, o)); }
void InvalidateOwned(const char* prefix, std::int32_t o) { Hud_Invalidate(HudKey(prefix, o)); }

// The map and its image are invalidated by separate properties; a change to the whole map, such as
// its rotation, needs both.
void InvalidateMap(std::int32_t o) {
    InvalidateOwned("mini_map_invalidate[", o);
    InvalidateOwned("mini_map_image_invalidate[", o);
}

void SetOwnedFloat(const char* prefix, std::int32_t o, float value) {
    if (CZorvProperty* property = Owned(prefix, o)) property->setFloat(value);
}

// Writes and invalidates without comparing. A caller that runs every frame and wants to spare the
// menu a redraw has to compare with the record first, as PublishItemRotation does.
void SetItemS32(MapLuaHudCommonTypes::CMapItemInfo& record, MapItemKeySlot slot, const char* prefix, std::int32_t value) {
    if (CZorvProperty* property = MapItemWrite::Property(record, slot, prefix)) property->setS32(value);
    MapItemWrite::Invalidate(kQvMiniMapKeys, record);
}

void SetRotation(MapLuaHudCommonTypes::CMapItemInfo& record, std::int32_t value) {
    SetItemS32(record, kQvMapKeyRotation, "mini_map_item_rotation[", value);
}

void SetOwnerMapRotation(MapLuaHudCommonTypes::CMapItemInfo& record, std::int32_t value) {
    SetItemS32(record, kQvMapKeyOwnerMapRotation, "mini_map_item_owner_map_rotation[", value);
}

void Floating(MapLuaHudCommonTypes::CMapItemInfo& record, bool on) {
    SetItemS32(record, kQvMapKeyFloating, "mini_map_item_set_floating_capable[", on ? 1 : 0);
}

// Unlike Floating, this compares with the record first, so the passes can call it every frame and
// the menu is touched only when the value flips.
void AlwaysVisible(MapLuaHudCommonTypes::CMiniMapItemInfo& record, bool on) {
    const std::int32_t value = on ? 1 : 0;
    if (record.alwaysVisible == value) return;
    record.alwaysVisible = value;
    if (CZorvProperty* property = MapItemWrite::Property(record, kQvMapKeyAlwaysVisible, "mini_map_item_always_visible["))
        property->setBool(on);
    MapItemWrite::Invalidate(kQvMiniMapKeys, record);
}

void HeightAlwaysVisible(MapLuaHudCommonTypes::CMapItemInfo& record) {
    if (CZorvProperty* property =
            MapItemWrite::Property(record, kQvMapKeyHeightAlwaysVisible, "map_item_height_always_visible["))
        property->setBool(true);
}

// Maps the rules' object kind to the item type the menu knows. A kind without a case gives -1, and
// SpecialObjectPass then leaves the object off the map.
std::int32_t ObjectType(std::int32_t kind) {
    switch (kind) {
        case 2:
            return 6;
        case 4:
            return 7;
        case 5:
            return 8;
        default:
            return -1;
    }
}

}  // namespace

// ---- Lua interface ----------------------------------------------------------------------------------------

const QV::LuaClassMethod<CMiniMapLuaHudInterface> CMiniMapLuaHudInterface::kLuaMethods[] = {
    {"get_map_tokens", &CMiniMapLuaHudInterface::GetMapTokens},
    {"get_sector_nodes_positions", &CMiniMapLuaHudInterface::GetSectorNodesPositions},
    {"set_active", &CMiniMapLuaHudInterface::SetActive},
    {"set_object_type_active", &CMiniMapLuaHudInterface::SetObjectTypeActive},
    {"calculate_angles_for_item", &CMiniMapLuaHudInterface::CalculateAnglesForItem},
    {nullptr, nullptr},
};

// Releases the Lua wraps of this object before it goes. They are handed over by the
// CLuaSimpleClass base pointer, so the cast has to stay even if it looks redundant.
CMiniMapLuaHudInterface::~CMiniMapLuaHudInterface() {
    Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CMiniMapLuaHudInterface>*>(this));
}

int CMiniMapLuaHudInterface::GetMapTokens(IStack& stack) {
    return MapHudLua_PushTokens(stack, owner->GetMapTokens(MapHudLua_ReadRoutesOnly(stack)));
}

int CMiniMapLuaHudInterface::GetSectorNodesPositions(IStack& stack) {
    return MapHudLua_PushSectorNodes(stack, owner->GetRouteTables());
}

// Switching off makes UpdateAll return before it gathers a scene, so the properties keep the
// values of the last active frame.
int CMiniMapLuaHudInterface::SetActive(IStack& stack) {
    bool active = false;
    stack.get_qvBool(active);
    owner->SetActive(active);
    return 0;
}

// The switch is applied only when both arguments were read; otherwise the call changes nothing.
int CMiniMapLuaHudInterface::SetObjectTypeActive(IStack& stack) {
    std::int32_t type = 0;
    bool active = false;
    if (MapHudLua_ReadObjectTypeActive(stack, type, active, true)) owner->SetObjectTypeActive(type, active);
    return 0;
}

// Takes x, y, angle, half width and half height in that order and returns x, y, u, v and the
// inside flag. The returned count must match the number of pushes.
int CMiniMapLuaHudInterface::CalculateAnglesForItem(IStack& stack) {
    float x = 0.0f, y = 0.0f, angle = 0.0f, halfWidth = 0.0f, halfHeight = 0.0f;
    stack.get_qvScalar(x);
    stack.get_qvScalar(y);
    stack.get_qvScalar(angle);
    stack.get_qvScalar(halfWidth);
    stack.get_qvScalar(halfHeight);
    const CMiniMapLuaHud::ItemAngles result = CMiniMapLuaHud::CalculateAnglesForItem(x, y, angle, halfWidth, halfHeight);
    stack.push_qvScalar(result.x);
    stack.push_qvScalar(result.y);
    stack.push_qvScalar(result.u);
    stack.push_qvScalar(result.v);
    stack.push_qvBool(result.inside);
    return 5;
}

// ---- Element ----------------------------------------------------------------------------------------------

CMiniMapLuaHud::CMiniMapLuaHud(const IHudElementHost& hud) : m_hud(hud) {
    // Every slot needs the "nothing pending" value before the listener is added below, because a
    // property change may store a policy from then on. Relaxed order is enough while no other code
    // knows this object.
    for (auto& slot : m_pendingPolicies) slot.store(kNoPolicy, std::memory_order_relaxed);
    Hud_PublishLuaObject(kGlobalName, &m_interface);
    if (CGameUI* ui = GameUI_Get()) {
        ui->AddPropertyChangeListener(this);
        m_listening = true;
    }
}

// Lua and the UI both hold a raw pointer to this element or its interface, so the global is
// cleared and the listener removed here. The UI is fetched again because it may no longer exist.
CMiniMapLuaHud::~CMiniMapLuaHud() {
    Reset();
    // Only the reference this element took when it named the image: the race and the parts keep theirs.
    m_mapImage.Release();
    MapHud_RemoveHeightSetup(m_level.heightSetupName);
    Hud_ClearLuaGlobal(kGlobalName);
    MapHud_UnloadLevel(m_level);
    if (m_listening)
        if (CGameUI* ui = GameUI_Get()) ui->RemovePropertyChangeListener(this);
}

void CMiniMapLuaHud::Reset() { ClearItems(); }

void CMiniMapLuaHud::Initialise() {
    m_active = true;
    // Gives back the level of an earlier Initialise before loading the next. The level must be
    // loaded before the Setup call, which looks up the scaling data and the height set-up by names
    // held in m_level.
    MapHud_UnloadLevel(m_level);
    m_level = MapHud_LoadLevel();
    auto& hud = const_cast<IHudElementHost&>(m_hud);
    Setup(MapHud_GatherScene(m_hud, true), hud.GetMinimapManager().GetScalingData(m_level.name),
          MapHud_FindHeightSetup(m_level.heightSetupName), m_hud.GetRouteLegs());
}

void CMiniMapLuaHud::Setup(const MapHudScene& scene, const CLuaMinimapScalingData& scaling,
                           std::shared_ptr<CLuaMapHeightIndicator> heightSetup,
                           const std::vector<MapHudRouteLeg>& routeLegs) {
    m_active = true;
    m_heightSetup = std::move(heightSetup);
    m_minimapArea = scaling.minimapArea;
    m_maxMinimapArea = scaling.maxMinimapArea;
    m_speedForMaxMinimapArea = scaling.speedForMaxMinimapArea;
    // The offset is minus the centre of the bounds, so adding it to a world coordinate moves the
    // level centre to 0. With x bounds -100 and 300 the offset is -100: world x 100 becomes 0 and
    // world x 300 becomes 200, half of the 400 written as the area width.
    m_levelOffsetX = -(scaling.minBoundX + scaling.maxBoundX) / 2.0f;
    m_levelOffsetY = -(scaling.minBoundZ + scaling.maxBoundZ) / 2.0f;
    GameSetup_WriteFloat(AreaWidthKey(), scaling.maxBoundX - scaling.minBoundX);
    GameSetup_WriteFloat(AreaHeightKey(), scaling.maxBoundZ - scaling.minBoundZ);
    GameSetup_WriteFloat(OriginXKey(), m_levelOffsetX);
    GameSetup_WriteFloat(OriginYKey(), m_levelOffsetY);
    // Has to come before the owner loop: SetupOwner walks m_routeItems to fill in the route
    // points.
    MakeRouteItems(routeLegs.size());
    for (const MapHudOwner& owner : scene.owners) {
        SetupOwner(scene, owner, routeLegs);
        SetupOwnerItems(scene, owner.index);
    }
    m_hideInactiveCheckpoints = scene.hideInactiveCheckpoints;
    m_heightIndicatorsOnCheckpoints = scene.heightIndicatorsOnCheckpoints;
    m_drawRoutes = scene.drawRoutes;
    // Each set-up turns all object types back on, whatever Lua had switched off before.
    m_objectTypeActive.assign(kObjectTypeCount, true);
}

void CMiniMapLuaHud::SetupOwner(const MapHudScene& scene, const MapHudOwner& owner,
                                const std::vector<MapHudRouteLeg>& routeLegs) {
    const std::int32_t o = owner.index;
    const MapHudPlayer& player = scene.OwnerPlayer(owner);
    SetOwnedFloat("mini_map_visible_width[", o, m_minimapArea);
    m_ownerPlayer = player.id;
    // ApplyRotationPolicy uses this to find the owner's own marker, since tokens are player
    // indices and not HUD indices.
    m_ownerTokens[o] = player.token;
    // The owner's part for the pedestrian dots, which the menu takes from the store.
    if (CustomPartStore* store = CustomPartStore::GetInstance()) store->AddMiniMapPart(std::make_unique<CMiniMapCustomPart>());
    if (CZorvProperty* property = Owned("mini_map_owner_handler[", o)) property->setU32(static_cast<std::uint32_t>(player.token));
    InvalidateOwned("mini_map_invalidate[", o);

    InsertSceneItems(scene, m_ownerPlayer);
    InvalidateOwned("mini_map_items_list_invalidate[", o);
    InvalidateMap(o);

    // The route sectors' points in world x and -z, as the controller keeps them.
    for (std::size_t i = 0; i < m_routeItems.size() && i < routeLegs.size(); ++i) {
        // The points are flattened to x, y pairs, so a leg of 3 points gives 6 values. The table
        // is stored before the invalidation below, so that the menu finds the new points when it
        // reacts.
        const std::int32_t t = m_routeItems[i]->token;
        std::vector<float> values;
        values.reserve(routeLegs[i].size() * 2);
        for (const qvV2& point : routeLegs[i]) {
            values.push_back(point.x);
            values.push_back(point.y);
        }
        m_routeTables.Add(t, values);
        Hud_Invalidate(HudKey("mini_map_route_nodes_list_invalidate[", o, t));
        MapItemWrite::Invalidate(kQvMiniMapKeys, m_routeItems[i]->For(o));
    }
    InvalidateOwned("mini_map_routes_list_invalidate[", o);
    InvalidateMap(o);

    m_mapImageName = kQvMapImageName;
    // Takes this element's own reference to the image, which the destructor releases.
    m_mapImage.Take(m_mapImageName.c_str());
    if (CZorvProperty* property = Owned("mini_map_image[", o)) property->setString(m_mapImageName.c_str());
    InvalidateMap(o);
    // -1 means that nothing was published yet, which makes the next OwnerPass write the hidden
    // flag whatever its value. An entry that already exists keeps its state.
    m_hiddenStates.try_emplace(o, -1);
}

// Publishes per owner what does not change from frame to frame: type, image and edge colour. It
// relies on InsertSceneItems having run in SetupOwner, and passes over players and checkpoints
// without an item.
void CMiniMapLuaHud::SetupOwnerItems(const MapHudScene& scene, std::int32_t o) {
    for (const MapHudPlayer& marked : scene.players) {
        Item* item = marked.lump ? m_lumpItems.Find(marked.lump) : nullptr;
        if (!item) continue;
        MapItemWrite::Type(kQvMiniMapKeys, item->For(o), item->type,
                           marked.minimapImage.empty() ? kQvMapDefaultCarImage : marked.minimapImage.c_str());
        // The marker's colour, shown while the marker sits at the minimap's edge (alpha is not published).
        const float components[3] = {marked.markerColour.x, marked.markerColour.y, marked.markerColour.z};
        const char* const names[3] = {"mini_map_item_colourization_when_out_of_map_red[",
                                      "mini_map_item_colourization_when_out_of_map_green[",
                                      "mini_map_item_colourization_when_out_of_map_blue["};
        for (int c = 0; c < 3; ++c)
            if (CZorvProperty* property = Hud_PropertyByKey(HudKey(names[c], o, marked.token)))
                property->setU32(MapHud_ColourByte(components[c]));
        MapItemWrite::Invalidate(kQvMiniMapKeys, item->For(o));
    }
    for (std::size_t i = 0; i < scene.checkpoints.size(); ++i) {
        Item* item = scene.checkpoints[i].lump ? m_lumpItems.Find(scene.checkpoints[i].lump) : nullptr;
        if (item) MapItemWrite::Type(kQvMiniMapKeys, item->For(o), item->type, nullptr);
    }
    // The key is computed from the name because the owner index is known only at run time. An
    // owner who already has a policy keeps it, as try_emplace does not overwrite.
    const std::string name = "player_" + std::to_string(o) + "_mini_map_rotation_policy";
    const std::int32_t policy = GameSetup_ReadS32(SettingKey_Compute(name.c_str(), name.size()));
    m_rotationPolicies.try_emplace(o, policy);
}

// ---- Policies ------------------------------------------------------------------------------------------

void CMiniMapLuaHud::OnPropertyChanged(CZorvProperty* property) {
    if (!property) return;
    const SettingKey key = property->getIndex();
    if (key == Policy1Key()) {
        SetRotationPolicy(1, property->getS32());
    } else if (key == Policy2Key()) {
        SetRotationPolicy(2, property->getS32());
    }
}

// Leaves the policy in the owner's atomic slot for the next Frame; a second change before then
// replaces the first. An index outside the array, or 0, is dropped. A policy equal to kNoPolicy is
// stored as 0, since it would otherwise read as "nothing pending" and be lost.
void CMiniMapLuaHud::SetRotationPolicy(std::int32_t owner, std::int32_t policy) {
    if (owner < 1 || owner >= static_cast<std::int32_t>(m_pendingPolicies.size())) return;
    m_pendingPolicies[static_cast<std::size_t>(owner)].store(policy == kNoPolicy ? 0 : policy, std::memory_order_release);
}

std::int32_t CMiniMapLuaHud::GetRotationPolicy(std::int32_t owner) const {
    const auto it = m_rotationPolicies.find(owner);
    return it == m_rotationPolicies.end() ? 0 : it->second;
}

void CMiniMapLuaHud::ApplyPendingPolicies() {
    for (std::int32_t n = 1; n < static_cast<std::int32_t>(m_pendingPolicies.size()); ++n) {
        // The exchange reads and empties the slot in one step, so a policy stored by another
        // thread at this moment is either taken now or left for the next frame, never overwritten
        // unseen.
        const std::int32_t policy = m_pendingPolicies[static_cast<std::size_t>(n)].exchange(kNoPolicy, std::memory_order_acq_rel);
        if (policy == kNoPolicy) continue;
        m_rotationPolicies[n] = policy;
        ApplyRotationPolicy(n, policy);
    }
}

// Brings the map and the owner's records to the starting point of the new policy. Policy 1 keeps
// the map still, so the map turn is cleared on all lump items and routes. Policies 2 and 3 turn
// the map, so only the map and the owner's own marker are reset, and the frame that follows
// publishes the real angles.
void CMiniMapLuaHud::ApplyRotationPolicy(std::int32_t n, std::int32_t policy) {
    // The owner's own marker carries its player's game index, which need not be its HUD index.
    const auto own = m_ownerTokens.find(n);
    const std::int32_t ownToken = own == m_ownerTokens.end() ? -1 : own->second;
    // Written even when the values stand, so that the menu redraws under the new policy. The owner's
    // records take what was written, so that the next frame compares with what the menu now holds (with
    // the old values a map that turned to 0 here would stay at 0 until the vehicle turned).
    for (const auto& item : m_lumpItems) {
        Record& record = item->For(n);
        const std::int32_t t = item->token;
        if (policy == 1 && t == ownToken) {
            if (CZorvProperty* property = Owned("mini_map_rotation[", n)) property->setS32(0);
            InvalidateMap(n);
            record.ownerMapRotation = 0;
            // Under policy 2 the own marker's heading is kept in the record but not published, so
            // the menu still shows 0. Writing it here is needed because the next frame sees an
            // unchanged heading and would skip it.
            SetRotation(record, record.rotation);
        } else if (policy == 1) {
            SetOwnerMapRotation(record, 0);
            record.ownerMapRotation = 0;
        } else if ((policy == 2 || policy == 3) && t == ownToken) {
            if (CZorvProperty* property = Owned("mini_map_rotation[", n)) property->setS32(0);
            InvalidateMap(n);
            SetRotation(record, 0);
            record.ownerMapRotation = 0;
            record.rotation = 0;
        }
    }
    if (policy == 1)
        for (const auto& item : m_routeItems) {
            Record& record = item->For(n);
            SetOwnerMapRotation(record, 0);
            record.ownerMapRotation = 0;
        }
}

// Publishes the turn of one item, and for the owner's own marker also that of the map, and returns
// the angle the caller must store in record.rotation. That store has to come after the call,
// because the comparison in here needs the previous value. Here a is the heading to show, b the
// vehicle's heading and c the owner's map angle. With a policy outside 1 to 3 nothing is written
// and the result is 0.
std::int32_t CMiniMapLuaHud::PublishItemRotation(std::int32_t o, Record& record, float a, float b, bool isSelf,
                                                 std::int32_t c) {
    const std::int32_t policy = GetRotationPolicy(o);
    if (policy < 1 || policy > 3) return 0;
    // The map turns opposite to the heading. The record keeps the negated value, so that its sign
    // matches the map angle stored for other items below, and an unchanged turn causes no redraw.
    const auto ownMapRotation = [&](float heading) {
        const std::int32_t m = MapHud_WholeDegrees(-heading);
        if (record.ownerMapRotation == -m) return;
        if (CZorvProperty* property = Owned("mini_map_rotation[", o)) property->setS32(m);
        InvalidateMap(o);
        record.ownerMapRotation = -m;
    };
    if (policy == 1 || !isSelf) {
        const std::int32_t h = MapHud_WholeDegrees(a);
        if (h != record.rotation) SetRotation(record, h);
        // The menu gets -c while the record keeps c, so the test compares like with like. Policy 1
        // skips this because its map does not turn; ApplyRotationPolicy has cleared the value.
        if (policy != 1 && record.ownerMapRotation != c) {
            SetOwnerMapRotation(record, -c);
            record.ownerMapRotation = c;
        }
        return h;
    }
    if (policy == 3) {
        // The owner's own marker turns against the camera.
        const std::int32_t relative = MapHud_WholeDegrees(b - a);
        if (relative != record.rotation) SetRotation(record, relative);
        ownMapRotation(a);
        return relative;
    }
    // Policy 2: the map turns under a marker that keeps pointing the same way, so the marker's
    // heading is returned for the record but not published.
    ownMapRotation(a);
    return MapHud_WholeDegrees(a);
}

// ---- Frame ---------------------------------------------------------------------------------------------------

std::int32_t CMiniMapLuaHud::BandCount(float difference) const {
    return CLuaMapHeightIndicator::BandCountOf(m_heightSetup.get(), difference);
}

void CMiniMapLuaHud::UpdateAll(IHudElementHost& hud) {
    if (!m_active) return;
    Frame(MapHud_GatherScene(hud));
}

// The order matters. Pending policies go first because the passes read them for their angles, and
// OwnerPass comes before the others because they work from its result. The frames it returns point
// into the scene, so they must not outlive this call.
void CMiniMapLuaHud::Frame(const MapHudScene& scene) {
    if (!m_active) return;
    m_drawRoutes = scene.drawRoutes;
    MapHudPedestrians::Publish(scene.pedestrians);
    ApplyPendingPolicies();
    const std::vector<OwnerFrame> owners = OwnerPass(scene);
    MarkerPass(scene, owners);
    CheckpointPass(scene, owners);
    SpecialObjectPass(scene, owners);
    RoutePass(scene, owners);
}

std::vector<CMiniMapLuaHud::OwnerFrame> CMiniMapLuaHud::OwnerPass(const MapHudScene& scene) {
    std::vector<OwnerFrame> frames;
    for (const MapHudOwner& owner : scene.owners) {
        const std::int32_t o = owner.index;
        const MapHudPlayer& player = scene.OwnerPlayer(owner);
        // An owner without a vehicle sits the frame out.
        if (!player.lump) continue;
        // The map image moves against the owner, hence the minus sign. With a level offset of -100
        // an owner at world x 150 gives -(150 - 100) = -50.
        SetOwnedFloat("mini_map_owner_position_x[", o, -(player.position.x + m_levelOffsetX));
        SetOwnedFloat("mini_map_owner_position_y[", o, -(player.position.z + m_levelOffsetY));
        InvalidateOwned("mini_map_image_invalidate[", o);

        // MarkerPass makes the same choice between camera and vehicle for the own marker. The two
        // must agree, or the items would turn by another angle than the map.
        const bool byCamera = GetRotationPolicy(o) == 3 && player.hasCamera;
        const std::int32_t angle = MapHud_WholeDegrees(MapHud_Heading(byCamera ? player.cameraZ : player.zAxis));

        const float mph = player.speed * kQvMilesPerHourPerMetrePerSecond;
        // The visible width grows with speed from the normal to the maximum area and stops there.
        // With areas 200 and 400 and a limit of 100 mph, 50 mph gives 200 + 200 * 0.5 = 300. A
        // limit of 0 at standstill yields 0 / 0; that NaN would pass through std::min, so it is
        // turned into 1, the full area.
        float share = mph / m_speedForMaxMinimapArea;
        if (std::isnan(share)) share = 1.0f;
        SetOwnedFloat("mini_map_visible_width[", o, m_minimapArea + (m_maxMinimapArea - m_minimapArea) * std::min(share, 1.0f));

        const auto hidden = m_hiddenStates.find(o);
        if (hidden != m_hiddenStates.end()) {
            const bool h = player.mapHidden;
            const std::int32_t s = hidden->second;
            // The stored state is 1 for shown, 0 for hidden and -1 for not yet published, so the
            // flag is written only on the first frame and when it flips. State 1 with a hidden map
            // publishes true and becomes 0; the next hidden frame writes nothing.
            if (s == -1 || (s == 1 && h) || (s == 0 && !h)) {
                if (CZorvProperty* property = Owned("map_hidden[", o)) property->setBool(h);
                InvalidateOwned("minimap_container_invalidate[", o);
                if (h)
                    if (CZorvProperty* property = Owned("map_visibility[", o)) property->setBool(false);
            }
            hidden->second = h ? 0 : 1;
        }
        frames.push_back({o, &player, angle});
    }
    return frames;
}

void CMiniMapLuaHud::MarkerPass(const MapHudScene& scene, const std::vector<OwnerFrame>& owners) {
    for (const MapHudPlayer& marked : scene.players) {
        if (!scene.carsOnMap && marked.id != m_ownerPlayer) continue;
        Item* item = marked.lump ? m_lumpItems.Find(marked.lump) : nullptr;
        if (!item) continue;
        const float vehicleHeading = MapHud_Heading(marked.zAxis);
        for (const OwnerFrame& owner : owners) {
            const std::int32_t o = owner.index;
            Record& record = item->For(o);
            const bool isSelf = marked.id == owner.player->id;
            // Positions are relative to the owner, and the second axis is -z: an owner at z 100
            // and a vehicle at z 130 give -30.
            MapItemWrite::Position(kQvMiniMapKeys, record, marked.position.x - owner.player->position.x,
                                   owner.player->position.z - marked.position.z);
            float a = vehicleHeading;
            if (isSelf && GetRotationPolicy(o) == 3 && owner.player->hasCamera) a = MapHud_Heading(owner.player->cameraZ);
            record.rotation = PublishItemRotation(o, record, a, vehicleHeading, isSelf, owner.mapAngle);
            std::int32_t status;
            // A wreck takes precedence over the type switch: it keeps the wrecked status even when
            // its type is off. It also stops floating and staying visible, and shows the zero
            // height band instead of its real height difference.
            if (marked.wrecked) {
                status = kQvStatusWrecked;
                AlwaysVisible(record, false);
                MapItemWrite::HeightStatus(record, CLuaMapHeightIndicator::ZeroBandOf(m_heightSetup.get()));
                Floating(record, false);
            } else {
                status = marked.highlight ? kQvStatusHighlighted : kQvStatusNormal;
                Floating(record, true);
                bool always = true;
                // Type 1 is the owner's own marker and type 3 any other vehicle, so the same
                // vehicle can be switched off on one owner's map and still show on another's.
                if (!TypeActive(isSelf ? 1 : 3)) {
                    status = kQvStatusSwitchedOff;
                    always = false;
                }
                AlwaysVisible(record, always);
                MapItemWrite::HeightStatus(record, BandCount(marked.position.y - owner.player->position.y));
            }
            MapItemWrite::Status(kQvMiniMapKeys, record, status);
        }
    }
}

void CMiniMapLuaHud::CheckpointPass(const MapHudScene& scene, const std::vector<OwnerFrame>& owners) {
    const std::uint32_t count = static_cast<std::uint32_t>(scene.checkpoints.size());
    for (const MapHudCheckpoint& checkpoint : scene.checkpoints) {
        Item* item = checkpoint.lump ? m_lumpItems.Find(checkpoint.lump) : nullptr;
        if (!item) continue;
        const float heading = MapHud_Heading(checkpoint.zAxis);
        const std::uint32_t n = static_cast<std::uint32_t>(checkpoint.number);
        for (const OwnerFrame& owner : owners) {
            const std::int32_t o = owner.index;
            Record& record = item->For(o);
            MapItemWrite::Position(kQvMiniMapKeys, record, checkpoint.position.x - owner.player->position.x,
                                   owner.player->position.z - checkpoint.position.z);
            Floating(record, true);
            record.rotation = PublishItemRotation(o, record, heading, heading, false, owner.mapAngle);
            MapItemWrite::Text(kQvMiniMapKeys, record, std::to_string(checkpoint.number));
            // Position, heading and text are already up to date at this point; status, height and
            // the always-visible flag keep their last values while the checkpoint is not shown.
            if (!checkpoint.shown) {
                MapItemWrite::Visible(kQvMiniMapKeys, record, false);
                continue;
            }
            const std::uint32_t k = owner.player->nextCheckpoint;
            std::int32_t status;
            bool always;
            // A next checkpoint of 0 means none, and must not match a checkpoint numbered 0.
            // Display state 1 highlights a checkpoint whatever the owner's progress.
            if ((k != 0 && k == n) || checkpoint.displayState == 1) {
                status = kQvStatusHighlighted;
                MapItemWrite::Visible(kQvMiniMapKeys, record, true);
                // A planar checkpoint highlighted only by being the owner's next one is not forced
                // to stay visible; display state 1 lifts that exception.
                always = !(checkpoint.planar && checkpoint.displayState != 1);
            } else {
                // Finds the checkpoint after the current one and wraps at the end of the lap: with
                // 5 checkpoints and 5 as current, 6 % 5 gives 1. The test for a count of 0 keeps
                // the modulo from dividing by zero.
                std::uint32_t after = k + 1;
                if (after > count && count != 0) after %= count;
                status = k != 0 && n == after ? kQvStatusNormal : kQvStatusOther;
                if (m_hideInactiveCheckpoints) MapItemWrite::Visible(kQvMiniMapKeys, record, false);
                always = false;
            }
            if (m_heightIndicatorsOnCheckpoints) {
                MapItemWrite::HeightStatus(record, BandCount(checkpoint.position.y - owner.player->position.y));
                HeightAlwaysVisible(record);
            }
            // These overrides must follow the choices above, since they replace the status and the
            // flag. Classic mode clears only the flag, so a highlighted checkpoint keeps its
            // status.
            if (!TypeActive(4)) {
                status = kQvStatusSwitchedOff;
                always = false;
            }
            if (scene.classic) always = false;
            MapItemWrite::Status(kQvMiniMapKeys, record, status);
            AlwaysVisible(record, always);
        }
    }
}

void CMiniMapLuaHud::SpecialObjectPass(const MapHudScene& scene, const std::vector<OwnerFrame>& owners) {
    // Objects that left the rules' list are announced to every owner, then forgotten.
    std::vector<const void*> stale;
    for (const auto& item : m_objectItems) {
        const bool listed = std::any_of(scene.objects.begin(), scene.objects.end(),
                                        [&](const MapHudObject& object) { return object.lump == item->key; });
        if (!listed) stale.push_back(item->key);
    }
    for (const void* key : stale) {
        Item* item = m_objectItems.Find(key);
        for (const MapHudOwner& owner : scene.owners) {
            Record& record = item->For(owner.index);
            if (CZorvProperty* property = MapItemWrite::Property(record, kQvMapKeyRemove, "mini_map_remove_item["))
                property->setBool(true);
            MapItemWrite::Invalidate(kQvMiniMapKeys, record);
        }
        m_objectItems.Erase(key);
    }
    for (const MapHudObject& object : scene.objects) {
        const std::int32_t type = ObjectType(object.kind);
        if (type < 0) continue;
        Item* item = m_objectItems.Find(object.lump);
        if (!item) {
            // Tokens are counted up and not reused here, so an object that leaves the list and
            // returns comes back as a new item. Every owner in the scene is told of it, with or
            // without a vehicle, because this branch runs only once per insertion.
            item = m_objectItems.Insert(object.lump, m_nextObjectToken++, type);
            for (const MapHudOwner& owner : scene.owners) {
                const std::int32_t o = owner.index;
                if (CZorvProperty* property = Owned("mini_map_new_active_item[", o))
                    property->setU32(static_cast<std::uint32_t>(item->token));
                InvalidateMap(o);
                Record& record = item->For(o);
                MapItemWrite::Type(kQvMiniMapKeys, record, type, nullptr);
                AlwaysVisible(record, true);
                Floating(record, true);
            }
        }
        const float heading = MapHud_Heading(object.zAxis);
        for (const OwnerFrame& owner : owners) {
            const std::int32_t o = owner.index;
            Record& record = item->For(o);
            MapItemWrite::Position(kQvMiniMapKeys, record, object.position.x - owner.player->position.x,
                                   owner.player->position.z - object.position.z);
            record.rotation = PublishItemRotation(o, record, heading, heading, false, owner.mapAngle);
            MapItemWrite::HeightStatus(record, BandCount(object.position.y - owner.player->position.y));
            HeightAlwaysVisible(record);
            const bool on = TypeActive(7);
            AlwaysVisible(record, on);
            MapItemWrite::Status(kQvMiniMapKeys, record, on ? kQvStatusHighlighted : kQvStatusSwitchedOff);
        }
    }
}

void CMiniMapLuaHud::RoutePass(const MapHudScene& scene, const std::vector<OwnerFrame>& owners) {
    for (std::size_t i = 0; i < m_routeItems.size(); ++i) {
        Item& item = *m_routeItems[i];
        // Route sector i belongs to checkpoint i by position in the list. A sector beyond the last
        // checkpoint gets its position and map turn but no status or visibility.
        const MapHudCheckpoint* checkpoint = i < scene.checkpoints.size() ? &scene.checkpoints[i] : nullptr;
        for (const OwnerFrame& owner : owners) {
            const std::int32_t o = owner.index;
            Record& record = item.For(o);
            // The legs' points are absolute: the sector sits at the world origin seen from the owner.
            MapItemWrite::Position(kQvMiniMapKeys, record, -owner.player->position.x, owner.player->position.z);
            record.rotation = PublishItemRotation(o, record, 0.0f, 0.0f, false, owner.mapAngle);
            if (!checkpoint) continue;
            // Routes share type 4 with the checkpoints, so one switch hides both kinds.
            if (!checkpoint->shown || !TypeActive(4)) {
                MapItemWrite::Visible(kQvMiniMapKeys, record, false);
                continue;
            }
            const std::uint32_t k = owner.player->nextCheckpoint;
            // With no next checkpoint (0) every sector counts as current, so all shown sectors are
            // highlighted if the scene asks for it. Otherwise only the sector with the owner's
            // number or with display state 1 is.
            const bool current = k == 0 || k == static_cast<std::uint32_t>(checkpoint->number);
            const bool highlighted = scene.highlightCurrentRoute && (current || checkpoint->displayState == 1);
            MapItemWrite::Status(kQvMiniMapKeys, record, highlighted ? kQvStatusHighlighted : kQvStatusNormal);
            MapItemWrite::Visible(kQvMiniMapKeys, record, true);
        }
    }
}

// ---- Lua side ------------------------------------------------------------------------------------------------



CMiniMapLuaHud::ItemAngles CMiniMapLuaHud::CalculateAnglesForItem(float x, float y, float angle, float halfWidth,
                                                                   float halfHeight) {
    // The two factors cancel out to about 1, so the angle has to be passed in radians.
    const float a = angle * 57.29578f * 0.017453292f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    ItemAngles result;
    float u = x * c + y * s;
    float v = -x * s + y * c;
    // For u = 0 the slope is infinite, and dividing by it below correctly gives u = 0 again. At
    // the exact centre it is NaN, but then neither limit is exceeded and it is not used.
    const float k = v / u;
    if (std::fabs(u) > halfWidth) {
        result.inside = false;
        u = u > 0.0f ? halfWidth : -halfWidth;
        v = u * k;
    }
    // Comes after the width limit and tests the v that limit may have changed, so a point beyond
    // both edges ends inside both. The slope is the original one in either step, which keeps the
    // direction from the centre.
    if (std::fabs(v) > halfHeight) {
        result.inside = false;
        v = v > 0.0f ? halfHeight : -halfHeight;
        u = v / k;
    }
    result.u = u;
    result.v = v;
    result.x = u * c - v * s;
    result.y = u * s + v * c;
    return result;
}
