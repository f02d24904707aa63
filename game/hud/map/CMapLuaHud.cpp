/*
 * Drives the Lua menu's full map: players, checkpoints, special objects and route lines, each as
 * an item with one record per map owner. Initialise loads the level and calls Setup, which fixes
 * the map offsets, creates the items and announces them to the menu. After that UpdateAll gathers
 * a scene each time and Frame runs one pass per kind of item, writing position, rotation, status
 * and visibility through MapItemWrite. Players and checkpoints are found by their lump pointer,
 * and those without an item are skipped. Scripts reach the element through CMapLuaHudInterface,
 * whose object type switches the passes consult.
 */
#include "game/hud/map/CMapLuaHud.h"

#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/hud/IHudElementHost.h"
#include "game/hud/map/CLuaMapHeightIndicator.h"
#include "game/hud/map/CustomPartStore.h"

#include <algorithm>
#include <string>

namespace {

QV_DEFINE_SETTING_KEY(MapAreaWidthKey, "level_area_in_map_image_width")
QV_DEFINE_SETTING_KEY(MapAreaHeightKey, "level_area_in_map_image_height")
QV_DEFINE_SETTING_KEY(MapOriginXKey, "level_origin_inmap_image_x")
QV_DEFINE_SETTING_KEY(MapOriginYKey, "level_origin_inmap_image_y")

constexpr std::int32_t kQvMapStatusNormal = 1;
// Given to highlighted players, the viewer's next checkpoint, the current route and active special
// objects.
constexpr std::int32_t kQvMapStatusHighlighted = 3;
constexpr std::int32_t kQvMapStatusWrecked = 4;
// A checkpoint that is neither the viewer's next one nor the one after it.
constexpr std::int32_t kQvMapStatusOther = 5;
// Replaces the normal status when the item's object type is switched off; the item keeps its
// position updates.
constexpr std::int32_t kQvMapStatusSwitchedOff = 6;

// Filled by position, so the order must match the fields of MapItemKeyNames; swapping two entries
// would send one value under the other's name.
const MapItemKeyNames kQvMapKeys = {
    "hud_map_item_position_x[", "hud_map_item_position_y[", "hud_map_item_rotation[",
    "hud_map_item_status[",     "hud_map_item_visible[",    "hud_map_item_text[",
    "hud_map_item_type[",       "hud_map_item_image[",      "hud_map_item_invalidate[",
};

void InvalidateMapOwner(std::int32_t o) { Hud_Invalidate(HudKey("hud_map_invalidate[", o)); }

// Turns a special object's kind into its item type. -1 marks a kind the map does not show, and
// SpecialObjectPass then creates no item for it.
std::int32_t MapObjectType(std::int32_t kind) { return kind == 2 ? 6 : kind == 4 ? 7 : -1; }

}  // namespace

// ---- Lua interface ----------------------------------------------------------------------------------------

const QV::LuaClassMethod<CMapLuaHudInterface> CMapLuaHudInterface::kLuaMethods[] = {
    {"get_map_tokens", &CMapLuaHudInterface::GetMapTokens},
    {"get_sector_nodes_positions", &CMapLuaHudInterface::GetSectorNodesPositions},
    {"set_active", &CMapLuaHudInterface::SetActive},
    {"set_object_type_active", &CMapLuaHudInterface::SetObjectTypeActive},
    {nullptr, nullptr},
};

CMapLuaHudInterface::~CMapLuaHudInterface() {
    Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CMapLuaHudInterface>*>(this));
}

int CMapLuaHudInterface::GetMapTokens(IStack& stack) {
    // The argument is read from the stack before the tokens are pushed onto it.
    return MapHudLua_PushTokens(stack, owner->GetMapTokens(MapHudLua_ReadRoutesOnly(stack)));
}

int CMapLuaHudInterface::GetSectorNodesPositions(IStack& stack) {
    return MapHudLua_PushSectorNodes(stack, owner->GetRouteTables());
}

int CMapLuaHudInterface::SetActive(IStack& stack) {
    bool active = false;
    stack.get_qvBool(active);
    owner->SetActive(active);
    return 0;
}

int CMapLuaHudInterface::SetObjectTypeActive(IStack& stack) {
    // Any other count is left on the stack, which the binding reports as a parameter mismatch.
    std::int32_t type = 0;
    bool active = false;
    // Arguments that could not be read leave the switches untouched.
    if (MapHudLua_ReadObjectTypeActive(stack, type, active, false)) owner->SetObjectTypeActive(type, active);
    return 0;
}

// ---- Element ----------------------------------------------------------------------------------------------

CMapLuaHud::CMapLuaHud(const IHudElementHost& hud) : m_hud(hud) { Hud_PublishLuaObject(kGlobalName, &m_interface); }

// Takes down what the constructor and Initialise set up. The height setup is removed by the name
// held in m_level, so that happens before the level is unloaded. The Lua global is cleared here
// because m_interface, which it refers to, is destroyed right after this body.
CMapLuaHud::~CMapLuaHud() {
    Reset();
    // Only the reference this element took when it named the image: the race and the parts keep theirs.
    m_mapImage.Release();
    MapHud_RemoveHeightSetup(m_level.heightSetupName);
    Hud_ClearLuaGlobal(kGlobalName);
    MapHud_UnloadLevel(m_level);
}

void CMapLuaHud::Reset() { ClearItems(); }

// Can run again for another level: the previous one is unloaded first. The new m_level must be
// loaded before the Setup call, because its name selects the scaling data and its height setup
// name selects the bands.
void CMapLuaHud::Initialise() {
    m_active = true;
    MapHud_UnloadLevel(m_level);
    m_level = MapHud_LoadLevel();
    // GetMinimapManager is called through a non-const reference, while the element keeps the host
    // as const.
    auto& hud = const_cast<IHudElementHost&>(m_hud);
    Setup(MapHud_GatherScene(m_hud, true), hud.GetMinimapManager().GetScalingData(m_level.name),
          MapHud_FindHeightSetup(m_level.heightSetupName), m_hud.GetRouteLegs());
}

// Prepares everything the frame passes rely on. Route items are made before the owner loop because
// SetupOwner fills their tables, and SetupOwner runs before SetupOwnerItems because the latter
// writes types only to items that already exist.
void CMapLuaHud::Setup(const MapHudScene& scene, const CLuaMinimapScalingData& scaling,
                       std::shared_ptr<CLuaMapHeightIndicator> heightSetup, const std::vector<MapHudRouteLeg>& routeLegs) {
    m_active = true;
    m_heightSetup = std::move(heightSetup);
    // The negated centre of the level, so that adding it moves the centre to 0. Bounds of -100 to
    // 300 give an offset of -100 and, below, an area width of 400. The map's second axis comes
    // from world z, not y, which is the height.
    m_levelOffsetX = -(scaling.minBoundX + scaling.maxBoundX) / 2.0f;
    m_levelOffsetY = -(scaling.minBoundZ + scaling.maxBoundZ) / 2.0f;
    GameSetup_WriteFloat(MapAreaWidthKey(), scaling.maxBoundX - scaling.minBoundX);
    GameSetup_WriteFloat(MapAreaHeightKey(), scaling.maxBoundZ - scaling.minBoundZ);
    GameSetup_WriteFloat(MapOriginXKey(), m_levelOffsetX);
    GameSetup_WriteFloat(MapOriginYKey(), m_levelOffsetY);
    MakeRouteItems(routeLegs.size());
    for (const MapHudOwner& owner : scene.owners) {
        SetupOwner(scene, owner, routeLegs);
        SetupOwnerItems(scene, owner.index);
    }
    m_hideInactiveCheckpoints = scene.hideInactiveCheckpoints;
    m_heightIndicatorsOnCheckpoints = scene.heightIndicatorsOnCheckpoints;
    m_drawRoutes = scene.drawRoutes;
    // Each setup switches every object type back on, dropping earlier choices made from Lua.
    m_objectTypeActive.assign(kObjectTypeCount, true);
}

// Announces one owner's map to the menu in steps: the player handler, the item list, the routes
// and the image. Each step writes its data first and raises the owner's invalidate flag
// afterwards, so the menu does not refresh from values that are yet to come.
void CMapLuaHud::SetupOwner(const MapHudScene& scene, const MapHudOwner& owner, const std::vector<MapHudRouteLeg>& routeLegs) {
    const std::int32_t o = owner.index;
    const MapHudPlayer& player = scene.OwnerPlayer(owner);
    m_ownerPlayer = player.id;
    // The owner's part for the pedestrian dots, which the menu takes from the store.
    if (CustomPartStore* store = CustomPartStore::GetInstance()) store->AddMapPart(std::make_unique<CMapCustomPart>());
    if (CZorvProperty* property = Hud_PropertyByKey(HudKey("hud_map_owner_handler[", o)))
        property->setU32(static_cast<std::uint32_t>(player.token));
    InvalidateMapOwner(o);

    InsertSceneItems(scene, m_ownerPlayer);
    Hud_Invalidate(HudKey("hud_map_items_list_invalidate[", o));
    InvalidateMapOwner(o);

    // The route points at their map positions.
    for (std::size_t i = 0; i < m_routeItems.size() && i < routeLegs.size(); ++i) {
        const std::int32_t t = m_routeItems[i]->token;
        // Points are flattened into x, y pairs, so a leg of 3 points gives 6 values. The table is
        // stored under the route item's token before the flags that make the menu fetch it.
        std::vector<float> values;
        values.reserve(routeLegs[i].size() * 2);
        for (const qvV2& point : routeLegs[i]) {
            values.push_back(point.x + m_levelOffsetX);
            values.push_back(point.y - m_levelOffsetY);
        }
        m_routeTables.Add(t, values);
        Hud_Invalidate(HudKey("hud_map_route_nodes_list_invalidate[", o, t));
        MapItemWrite::Invalidate(kQvMapKeys, m_routeItems[i]->For(o));
    }
    Hud_Invalidate(HudKey("hud_map_routes_list_invalidate[", o));
    InvalidateMapOwner(o);

    m_mapImageName = kQvMapImageName;
    m_mapImage.Take(m_mapImageName.c_str());
    if (CZorvProperty* property = Hud_PropertyByKey(HudKey("hud_map_image[", o))) property->setString(m_mapImageName.c_str());
    InvalidateMapOwner(o);
}

// Writes the item types for one owner. Players get their own minimap image or the default car
// image when theirs is empty; checkpoints pass no image.
void CMapLuaHud::SetupOwnerItems(const MapHudScene& scene, std::int32_t o) {
    for (const MapHudPlayer& marked : scene.players) {
        Item* item = marked.lump ? m_lumpItems.Find(marked.lump) : nullptr;
        if (item)
            MapItemWrite::Type(kQvMapKeys, item->For(o), item->type,
                               marked.minimapImage.empty() ? kQvMapDefaultCarImage : marked.minimapImage.c_str());
    }
    for (std::size_t i = 0; i < scene.checkpoints.size(); ++i) {
        Item* item = scene.checkpoints[i].lump ? m_lumpItems.Find(scene.checkpoints[i].lump) : nullptr;
        if (item) MapItemWrite::Type(kQvMapKeys, item->For(o), item->type, nullptr);
    }
}

// ---- Frame ---------------------------------------------------------------------------------------------------

std::int32_t CMapLuaHud::BandCount(float difference) const {
    // Without a height setup this is 2 for every difference, the same as ZeroBandOf gives, so all
    // items then read as level with the viewer.
    return CLuaMapHeightIndicator::BandCountOf(m_heightSetup.get(), difference);
}

void CMapLuaHud::UpdateAll(IHudElementHost& hud) {
    // Tested here as well as in Frame to avoid gathering a scene that would not be used.
    if (!m_active) return;
    Frame(MapHud_GatherScene(hud));
}

void CMapLuaHud::Frame(const MapHudScene& scene) {
    if (!m_active) return;
    // Followed every frame, unlike the two checkpoint flags, which keep the values Setup read.
    m_drawRoutes = scene.drawRoutes;
    MapHudPedestrians::Publish(scene.pedestrians);
    MarkerPass(scene);
    CheckpointPass(scene);
    SpecialObjectPass(scene);
    RoutePass(scene);
}

// Updates the players' markers for every owner. The status depends on who is looking: the same
// player is type 1 on their own map and type 3 on someone else's.
void CMapLuaHud::MarkerPass(const MapHudScene& scene) {
    const std::int32_t zeroBand = CLuaMapHeightIndicator::ZeroBandOf(m_heightSetup.get());
    for (const MapHudPlayer& marked : scene.players) {
        // With cars off, other players' records are not written at all and keep their last values.
        if (!scene.carsOnMap && marked.id != m_ownerPlayer) continue;
        Item* item = marked.lump ? m_lumpItems.Find(marked.lump) : nullptr;
        if (!item) continue;
        // Worked out once per player, as the rotation is the same for all owners.
        const std::int32_t heading = MapHud_WholeDegrees(MapHud_Heading(marked.zAxis));
        for (const MapHudOwner& owner : scene.owners) {
            const std::int32_t o = owner.index;
            const MapHudPlayer& viewer = scene.OwnerPlayer(owner);
            Record& record = item->For(o);
            MapItemWrite::Position(kQvMapKeys, record, MapX(marked.position.x), MapY(marked.position.z));
            MapItemWrite::Rotation(kQvMapKeys, record, heading);
            std::int32_t status;
            // A wreck comes before highlighting and the type switches, and takes the zero band, so
            // it shows no height difference.
            if (marked.wrecked) {
                status = kQvMapStatusWrecked;
                MapItemWrite::HeightStatus(record, zeroBand);
            } else {
                status = marked.highlight ? kQvMapStatusHighlighted : kQvMapStatusNormal;
                if (marked.id == viewer.id) {
                    // A type that is switched off overrides the highlight chosen above.
                    if (!TypeActive(1)) status = kQvMapStatusSwitchedOff;
                } else {
                    if (!TypeActive(3)) status = kQvMapStatusSwitchedOff;
                    // An owner without a vehicle has no height to compare with.
                    if (viewer.lump) MapItemWrite::HeightStatus(record, BandCount(marked.position.y - viewer.position.y));
                }
            }
            MapItemWrite::Status(kQvMapKeys, record, status);
        }
    }
}

// Updates the checkpoints for every owner. The viewer's own progress decides which is highlighted,
// so one checkpoint can have different statuses on two owners' maps.
void CMapLuaHud::CheckpointPass(const MapHudScene& scene) {
    const std::uint32_t count = static_cast<std::uint32_t>(scene.checkpoints.size());
    for (const MapHudCheckpoint& checkpoint : scene.checkpoints) {
        Item* item = checkpoint.lump ? m_lumpItems.Find(checkpoint.lump) : nullptr;
        if (!item) continue;
        const std::int32_t heading = MapHud_WholeDegrees(MapHud_Heading(checkpoint.zAxis));
        const std::uint32_t number = static_cast<std::uint32_t>(checkpoint.number);
        for (const MapHudOwner& owner : scene.owners) {
            const std::int32_t o = owner.index;
            const MapHudPlayer& viewer = scene.OwnerPlayer(owner);
            Record& record = item->For(o);
            MapItemWrite::Position(kQvMapKeys, record, MapX(checkpoint.position.x), MapY(checkpoint.position.z));
            MapItemWrite::Rotation(kQvMapKeys, record, heading);
            MapItemWrite::Text(kQvMapKeys, record, std::to_string(checkpoint.number));
            // A checkpoint that is not shown is hidden after its position and text are written;
            // its status and height stay as they were.
            if (!checkpoint.shown) {
                MapItemWrite::Visible(kQvMapKeys, record, false);
                continue;
            }
            // Numbers start at 1 and 0 means the viewer has no next checkpoint. The one after the
            // last wraps to the first: with 5 checkpoints, n = 4 gives 5, and n = 5 gives 6, which
            // becomes 6 % 5 = 1.
            const std::uint32_t n = viewer.nextCheckpoint;
            std::uint32_t after = n + 1;
            if (after > count && count != 0) after %= count;
            std::int32_t status;
            // With n at 0, only the display state can highlight a checkpoint.
            if ((n != 0 && n == number) || checkpoint.displayState == 1) {
                status = kQvMapStatusHighlighted;
                MapItemWrite::Visible(kQvMapKeys, record, true);
            } else {
                status = n != 0 && after == number ? kQvMapStatusNormal : kQvMapStatusOther;
                // This also hides the checkpoint after the next one, although its status is
                // normal.
                if (m_hideInactiveCheckpoints) MapItemWrite::Visible(kQvMapKeys, record, false);
            }
            if (m_heightIndicatorsOnCheckpoints && viewer.lump)
                MapItemWrite::HeightStatus(record, BandCount(checkpoint.position.y - viewer.position.y));
            // Checked last so that a switched-off type wins over every status above.
            if (!TypeActive(4)) status = kQvMapStatusSwitchedOff;
            MapItemWrite::Status(kQvMapKeys, record, status);
        }
    }
}

// Keeps the special object items in step with the scene, since these objects come and go during
// play. Items whose object has left are removed first, then new objects get an item, and all
// remaining ones are updated.
void CMapLuaHud::SpecialObjectPass(const MapHudScene& scene) {
    // Keys are collected first and erased in a second loop, so that m_objectItems does not change
    // while it is being walked.
    std::vector<const void*> stale;
    for (const auto& item : m_objectItems) {
        const bool listed = std::any_of(scene.objects.begin(), scene.objects.end(),
                                        [&](const MapHudObject& object) { return object.lump == item->key; });
        if (!listed) stale.push_back(item->key);
    }
    for (const void* key : stale) {
        ObjectItem* item = m_objectItems.Find(key);
        for (const MapHudOwner& owner : scene.owners) {
            ObjectRecord& record = item->For(owner.index);
            // The menu has to be told before the erase below, because the records go away with the
            // item and its pointer must not be used afterwards.
            if (CZorvProperty* property = MapItemWrite::Property(record, kQvMapKeyRemove, "hud_map_remove_item["))
                property->setBool(true);
            MapItemWrite::Invalidate(kQvMapKeys, record);
        }
        m_objectItems.Erase(key);
    }
    for (const MapHudObject& object : scene.objects) {
        ObjectItem* item = m_objectItems.Find(object.lump);
        if (!item) {
            const std::int32_t type = MapObjectType(object.kind);
            if (type < 0) continue;
            // Every insertion takes a fresh token, so an object that leaves and comes back is a
            // new item to the menu.
            item = m_objectItems.Insert(object.lump, m_nextObjectToken++, type);
            for (const MapHudOwner& owner : scene.owners) {
                // Names the new token to each owner's menu before the item's type and first
                // position are written.
                if (CZorvProperty* property = Hud_PropertyByKey(HudKey("hud_map_new_active_item[", owner.index)))
                    property->setU32(static_cast<std::uint32_t>(item->token));
                InvalidateMapOwner(owner.index);
                MapItemWrite::Type(kQvMapKeys, item->For(owner.index), type, nullptr);
            }
        }
        const std::int32_t heading = MapHud_WholeDegrees(MapHud_Heading(object.zAxis));
        for (const MapHudOwner& owner : scene.owners) {
            const std::int32_t o = owner.index;
            const MapHudPlayer& viewer = scene.OwnerPlayer(owner);
            ObjectRecord& record = item->For(o);
            MapItemWrite::Position(kQvMapKeys, record, MapX(object.position.x), MapY(object.position.z));
            MapItemWrite::Rotation(kQvMapKeys, record, heading);
            // The one switch for type 7 covers every special object, whichever item type it was
            // created with.
            MapItemWrite::Status(kQvMapKeys, record, TypeActive(7) ? kQvMapStatusHighlighted : kQvMapStatusSwitchedOff);
            if (viewer.lump) MapItemWrite::HeightStatus(record, BandCount(object.position.y - viewer.position.y));
        }
    }
}

// Route item i belongs to checkpoint i of the scene, and the loop ends with the shorter of the two
// lists.
void CMapLuaHud::RoutePass(const MapHudScene& scene) {
    for (std::size_t i = 0; i < m_routeItems.size() && i < scene.checkpoints.size(); ++i) {
        Item& item = *m_routeItems[i];
        const MapHudCheckpoint& checkpoint = scene.checkpoints[i];
        for (const MapHudOwner& owner : scene.owners) {
            const std::int32_t o = owner.index;
            Record& record = item.For(o);
            // Routes share type 4 with the checkpoints, but are hidden when it is off rather than
            // given the switched-off status.
            if (!checkpoint.shown || !TypeActive(4)) {
                MapItemWrite::Visible(kQvMapKeys, record, false);
                continue;
            }
            const std::uint32_t n = scene.OwnerPlayer(owner).nextCheckpoint;
            // When n is 0 every shown route is highlighted, whereas CheckpointPass then highlights
            // none on account of n. If the scene does not ask for highlighting, all shown routes
            // get the normal status.
            const bool highlighted = scene.highlightCurrentRoute &&
                                     (n == 0 || n == static_cast<std::uint32_t>(checkpoint.number) || checkpoint.displayState == 1);
            MapItemWrite::Status(kQvMapKeys, record, highlighted ? kQvMapStatusHighlighted : kQvMapStatusNormal);
            MapItemWrite::Visible(kQvMapKeys, record, true);
        }
    }
}

// ---- Lua side ------------------------------------------------------------------------------------------------


