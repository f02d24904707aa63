/*
 * Copies the race's state into one MapHudScene by value and publishes map items as menu
 * properties. The item writes share one pattern: compare with the owner's record, store the new
 * value there, set the property under a key cached in the record, then invalidate the item; Type
 * and HeightStatus leave parts of it out. Level modules and route tables live in the menus' Lua,
 * whose lock is taken here to load and unload the modules and to clear the tables. Pedestrian
 * points cross between threads through a copy guarded by a mutex.
 */
#include "game/hud/map/MapLuaHudCommonTypes.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/cameras/ICamera.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/hud/CPlayerAnnouncer.h"
#include "game/hud/IHudElementHost.h"
#include "game/hud/ILuaHudElement.h"
#include "game/hud/HudLua.h"
#include "game/hud/map/CLuaMapHeightIndicator.h"
#include "game/levels/CGameTrack.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"
#include "game/levels/accessories/CCheckpoint.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/race/rules/CGameRules.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/shared/IVehicleCarLot.h"
#include "game/vehicles/car/VehicleShared.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

constexpr float kQvMapDegreesPerRadian = 57.29578f;
// 2^-46: below this ratio of Zz to Zx the direction counts as straight sideways.
constexpr float kQvMapSideways = 1.4210855e-14f;

// Matrices here keep their axes in rows: row 2 is the Z axis and row 3 the translation.
qvV3 Translation(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }
qvV3 ZAxis(const qvM34& m) { return {m.m[2][0], m.m[2][1], m.m[2][2]}; }

}  // namespace

float MapHud_Heading(const qvV3& z) {
    // This test keeps a zero Zz away from the division below. With Zz at 0, a positive Zx gives 90
    // and a negative one -90; a zero vector also ends here, as 90.
    if (std::fabs(z.z) <= std::fabs(z.x) * kQvMapSideways) return ((z.x < 0.0f) != (z.z < 0.0f)) ? -90.0f : 90.0f;
    float a = std::atan(z.x / z.z) * kQvMapDegreesPerRadian;
    // atan covers only -90 to 90, so a direction with negative Zz is turned by half a circle. For
    // (x 1, z -1) atan gives -45 and the result is 135; for (x -1, z -1) it gives 45 and the
    // result is -135. Straight back fails the a > 0 test and becomes 180.
    if (z.z < 0.0f) a = a > 0.0f ? a - 180.0f : a + 180.0f;
    return a;
}

std::int32_t MapHud_WholeDegrees(float degrees) {
    // NaN is the one value that differs from itself. It has to be caught first, because it would
    // fail both range tests and reach the cast, which is undefined for it.
    if (!(degrees == degrees)) return 0;
    // 2147483520 is the largest float below 2^31, so whatever passes this test fits the cast.
    // Inside the range the cast drops the fraction: -179.6 becomes -179.
    if (degrees >= 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
    if (degrees <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(degrees);
}

std::string MapHud_MinimapImageOf(const CVehicle& vehicle, std::string* side) {
    std::string minimap;
    std::string sideImage;
    // Both names start empty, so a missing car lot and a skin without images lead to the same
    // defaults below.
    if (IVehicleCarLot* lot = Vehicles_GetCarLot()) lot->FindSkinImages(vehicle.GetVehicleName(), vehicle.GetSkinName(), &sideImage, &minimap);
    if (side) *side = sideImage.empty() ? std::string(kQvDefaultSideImage) : sideImage;
    return minimap.empty() ? std::string(kQvMapDefaultCarImage) : minimap;
}

qvV4 MapHud_MarkerColourOf(const CVehicle& vehicle) { return vehicle.FirstShrapnelColour(); }

std::uint32_t MapHud_ColourByte(float component) {
    // A negative (or not-a-number) component would wrap round as an unsigned byte: it counts as 0.
    if (!(component > 0.0f)) return 0;
    // The upper clamp keeps 2.0 at 255 instead of 510, and truncation makes 0.5 come out as 127.
    return static_cast<std::uint32_t>(std::min(component, 1.0f) * 255.0f);
}

// Players are gathered first because the owners refer to them by position in the list. Without a
// current race the scene still carries players and owners, while the rest keeps its defaults.
MapHudScene MapHud_GatherScene(const IHudElementHost& hud, bool withImages) {
    MapHudScene scene;
    const CGameRace* race = CGameRace::GetCurrent();
    static const std::uint32_t highlightKey = RecordedProperties_Key("hud_highlight");
    static const std::uint32_t nextKey = RecordedProperties_Key("next_checkpoint_index");
    scene.carsOnMap = GameSetup_ReadBool(SettingKeys::cars_on_map());
    if (const CGamePlayerManager* players = hud.GetPlayerManager()) {
        for (CGamePlayer* player : players->GetAllPlayers()) {
            // Passive players drive nothing: a split half waits out of the world (its matrix stale) until
            // its car splits, a trailer goes where it is towed. The maps mark the drivers, cops as well.
            if (!player || player->IsPassive()) continue;
            MapHudPlayer entry;
            entry.id = player;
            entry.token = player->GetId();
            entry.kind = player->GetKind();
            // A player without a vehicle is still listed, with a null lump and a zero position.
            // MapHudItems::InsertSceneItems skips such entries by testing the lump.
            if (CVehicle* vehicle = player->GetVehicle()) {
                if (QV::Lump* lump = vehicle->GetLump()) {
                    entry.lump = lump;
                    entry.position = Translation(lump->localMatrix);
                    entry.zAxis = ZAxis(lump->localMatrix);
                }
                qvV3 velocity{};
                vehicle->GetVelocity(&velocity);
                entry.speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
                if (withImages) {
                    entry.minimapImage = MapHud_MinimapImageOf(*vehicle);
                    entry.markerColour = MapHud_MarkerColourOf(*vehicle);
                }
            }
            entry.wrecked = player->IsVehicleWrecked();
            entry.highlight = player->GetProperties().GetBool(highlightKey, false);
            entry.mapHidden = player->IsMapHidden();
            // The conversion to unsigned turns a stored negative index into a very large one: -1
            // becomes 4294967295.
            entry.nextCheckpoint = static_cast<std::uint32_t>(player->GetProperties().GetS32(nextKey, 0));
            scene.players.push_back(entry);
        }
    }
    // An announcer whose player was left out above, for instance a passive one, finds no match and
    // gets no owner entry.
    for (const auto& [owner, announcer] : hud.GetAnnouncers()) {
        for (std::size_t i = 0; i < scene.players.size(); ++i) {
            if (scene.players[i].id != owner) continue;
            // Position i stays valid because nothing is added to the players after this point. HUD
            // indices count from 1 and grips from 0, so index 1 reads grip 0.
            scene.owners.push_back({announcer->GetIndex(), i});
            // The grips follow the local players' order, as the HUD indices do.
            CGameCameraGrip* grip = race ? race->GetCameraGrip(announcer->GetIndex() - 1) : nullptr;
            ICamera* camera = grip ? grip->GetCamera() : nullptr;
            // If the grip, camera or lump is missing, hasCamera stays false and cameraZ keeps its
            // default of straight ahead.
            if (QV::Lump* lump = camera ? camera->GetLump() : nullptr) {
                scene.players[i].hasCamera = true;
                scene.players[i].cameraZ = ZAxis(lump->localMatrix);
            }
            break;
        }
    }
    if (!race) return scene;
    const RaceOptions& options = race->GetRaceOptions();
    scene.drawRoutes = options.drawRoutes;
    scene.highlightCurrentRoute = options.highlightCurrentRoute;
    scene.hideInactiveCheckpoints = options.hideUnactiveCheckpoints;
    scene.heightIndicatorsOnCheckpoints = options.heightIndicatorsOnCheckpoints;
    scene.classic = race->IsClassic();
    if (const CGameTrack* track = race->GetTrack()) {
        for (const auto& source : track->GetCheckpoints()) {
            MapHudCheckpoint checkpoint;
            checkpoint.lump = source->BaseLump;
            checkpoint.number = source->Number;
            checkpoint.planar = source->GetKind() == CCheckpoint::kShapePlane;
            checkpoint.shown = source->Shown;
            checkpoint.displayState = source->DisplayState;
            // A checkpoint without a lump keeps its place in the list with a zero position.
            // Dropping it would shift the later ones, whose tokens come from their position: the
            // entry at 2 gets token 103.
            if (source->BaseLump) {
                qvM34 world{};
                source->BaseLump->GetWorldMatrix(&world);
                checkpoint.position = Translation(world);
                checkpoint.zAxis = ZAxis(source->BaseLump->localMatrix);
            }
            scene.checkpoints.push_back(checkpoint);
        }
    }
    if (const CPedManager* peds = race->GetPedManager()) {
        for (const auto& ped : peds->GetPeds()) {
            QV::Lump* lump = ped ? ped->GetLump() : nullptr;
            if (!lump || !ped->IsActive()) continue;
            // These points hold world z with its sign unchanged, unlike the route legs' points,
            // which hold -z.
            scene.pedestrians.push_back({lump->localMatrix.m[3][0], lump->localMatrix.m[3][2]});
        }
    }
    if (const CGameRules* rules = race->GetRules()) {
        for (const CGameRules::SpecialObject& object : rules->GetSpecialObjects()) {
            // The lump's address is the key an object's item is stored under, so an object without
            // one cannot be tracked.
            if (!object.lump) continue;
            // The rule's highlight value fills MapHudObject::kind, which InsertSceneItems compares
            // with 2 and 4.
            scene.objects.push_back(
                {object.lump, object.highlight, Translation(object.lump->localMatrix), ZAxis(object.lump->localMatrix)});
        }
    }
    return scene;
}

// ---- Level modules ---------------------------------------------------------------------------------------

MapHudLevel MapHud_LoadLevel() {
    MapHudLevel level;
    level.name = GameSetup_ReadText(SettingKeys::level());
    qv_String_ToLower(level.name);
    level.definitionModule = "levels." + level.name + ".minimap_definition";
    level.heightModule = "levels." + level.name + ".map_height_indicator_setup";
    level.heightSetupName = level.name + ".map_height_indicator_setup";
    // An unnamed level returns with loaded still false, so MapHud_UnloadLevel does nothing for it.
    if (level.name.empty()) {
        static std::atomic<bool> reported{false};
        // exchange returns the previous value, so just the first caller sees false and logs, even
        // if two threads arrive together.
        if (!reported.exchange(true)) qv_Log("WARNING: the HUD maps found no level name; the level's map modules are not loaded");
        return level;
    }
    QV::CLua* lua = Hud_GetMenusLua();
    if (!lua) return level;
    // One lock spans both requires, so no other holder of the lock runs between them.
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    lua->require(level.definitionModule.c_str());
    lua->requireOptional(level.heightModule.c_str());
    level.loaded = true;
    return level;
}

void MapHud_UnloadLevel(const MapHudLevel& level) {
    if (!level.loaded) return;
    QV::CLua* lua = Hud_GetMenusLua();
    if (!lua) return;
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    lua->unloadModule(level.definitionModule.c_str());
    // The height module's name is passed here even if the optional require found no such module.
    lua->unloadModule(level.heightModule.c_str());
}

std::shared_ptr<CLuaMapHeightIndicator> MapHud_FindHeightSetup(const std::string& name) {
    CLuaMapHeightIndicatorDataManager* manager = CLuaMapHeightIndicatorDataManager::GetInstance();
    // The result is null when there is no manager, so callers have to test it.
    return manager ? manager->Find(name) : nullptr;
}

void MapHud_RemoveHeightSetup(const std::string& name) {
    if (CLuaMapHeightIndicatorDataManager* manager = CLuaMapHeightIndicatorDataManager::GetInstance()) manager->Remove(name);
}

// ---- Route tables --------------------------------------------------------------------------------------------

MapHudRouteTables::MapHudRouteTables() = default;

// Clear has to run here: left to the map member's own destruction, the tables would be released
// without the Lua lock.
MapHudRouteTables::~MapHudRouteTables() { Clear(); }

void MapHudRouteTables::Add(std::int32_t token, const std::vector<float>& values) {
    if (m_tables.count(token)) return;
    // The first table added fixes which Lua is used. Clear later takes the lock of that same one,
    // so it must outlive the tables.
    QV::CLua* lua = m_lua ? m_lua : Hud_GetMenusLua();
    // No table is stored in this case, so a later Push for the token returns false.
    if (!lua) return;
    m_lua = lua;
    QV::CStack stack(*lua);
    auto table = std::make_unique<QV::CLuaTable>(stack);
    lua_State* L = stack.getState();
    table->Push(L);
    for (std::size_t i = 0; i < values.size(); ++i) {
        lua_pushnumber(L, values[i]);
        // With the number on top, the table sits at -2; lua_rawseti pops the number, so the table
        // is on top again for the next round. Lua arrays count from 1, so values[0] goes to index
        // 1.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    // Takes the table off the stack again; m_tables holds the CLuaTable through which Push reaches
    // it later.
    lua_pop(L, 1);
    m_tables.emplace(token, std::move(table));
}

bool MapHudRouteTables::Push(lua_State* L, std::int32_t token) const {
    const auto it = m_tables.find(token);
    if (it == m_tables.end()) return false;
    it->second->Push(L);
    return true;
}

void MapHudRouteTables::Clear() {
    // An object that holds no tables leaves here without touching Lua or its lock.
    if (m_tables.empty()) return;
    if (!m_lua) {
        m_tables.clear();
        return;
    }
    std::lock_guard<QV::CLuaLock> lock(*m_lua->GetLuaLock());
    m_tables.clear();
}

// ---- Item writes ---------------------------------------------------------------------------------------------

namespace MapItemWrite {

CZorvProperty* Property(CMapItemInfo& record, MapItemKeySlot slot, const char* prefix) {
    SettingKey& key = record.keys[slot];
    // The prefix matters just while the slot is empty, so a slot must be used with the same prefix
    // throughout. Owner and token go into the key as well and must be set before the first write,
    // as MapItem::For does. Owner 1 and token 101 with the height status prefix give
    // "map_item_height_status[1][101]".
    if (key == 0) key = HudKey(prefix, record.owner, record.token);
    return Hud_PropertyByKey(key);
}

void Invalidate(const MapItemKeyNames& names, CMapItemInfo& record) {
    Hud_Invalidate(Property(record, kQvMapKeyInvalidate, names.itemInvalidate));
}

bool Position(const MapItemKeyNames& names, CMapItemInfo& record, float x, float y) {
    // A change in either coordinate writes both.
    if (x == record.positionX && y == record.positionY) return false;
    // The record takes the value even if no property is found below, so an unchanged value is not
    // tried again.
    record.positionX = x;
    record.positionY = y;
    if (CZorvProperty* property = Property(record, kQvMapKeyPositionX, names.positionX)) property->setFloat(x);
    if (CZorvProperty* property = Property(record, kQvMapKeyPositionY, names.positionY)) property->setFloat(y);
    // Coming after both coordinates, this gives one invalidation per move rather than two.
    Invalidate(names, record);
    return true;
}

bool Rotation(const MapItemKeyNames& names, CMapItemInfo& record, std::int32_t degrees) {
    if (degrees == record.rotation) return false;
    record.rotation = degrees;
    if (CZorvProperty* property = Property(record, kQvMapKeyRotation, names.rotation)) property->setS32(degrees);
    Invalidate(names, record);
    return true;
}

bool Status(const MapItemKeyNames& names, CMapItemInfo& record, std::int32_t status) {
    if (status == record.status) return false;
    record.status = status;
    if (CZorvProperty* property = Property(record, kQvMapKeyStatus, names.status)) property->setS32(status);
    Invalidate(names, record);
    return true;
}

bool Visible(const MapItemKeyNames& names, CMapItemInfo& record, bool visible) {
    // The record holds a number rather than a bool because -1 stands for never published. The
    // first call therefore writes whether the item is shown or hidden.
    const std::int32_t value = visible ? 1 : 0;
    if (record.visible == value) return false;
    record.visible = value;
    if (CZorvProperty* property = Property(record, kQvMapKeyVisible, names.visible)) property->setBool(visible);
    Invalidate(names, record);
    return true;
}

bool Text(const MapItemKeyNames& names, CMapItemInfo& record, const std::string& text) {
    if (text == record.text) return false;
    record.text = text;
    if (CZorvProperty* property = Property(record, kQvMapKeyText, names.text)) property->setString(text.c_str());
    Invalidate(names, record);
    return true;
}

// Unlike the writes above, this neither compares with the record nor updates record.type, so each
// call writes and invalidates. Callers decide when it is needed.
void Type(const MapItemKeyNames& names, CMapItemInfo& record, std::int32_t type, const char* image) {
    if (CZorvProperty* property = Property(record, kQvMapKeyType, names.type)) property->setS32(type);
    // A null or empty image leaves the image property as it was.
    if (image && *image)
        if (CZorvProperty* property = Property(record, kQvMapKeyImage, names.image)) property->setString(image);
    Invalidate(names, record);
}

// Nothing is compared or stored in the record here, so a caller that wants to skip unchanged
// values must remember the last status itself.
void HeightStatus(CMapItemInfo& record, std::int32_t status) {
    if (CZorvProperty* property = Property(record, kQvMapKeyHeightStatus, "map_item_height_status[")) property->setS32(status);
}

}  // namespace MapItemWrite

// ---- Pedestrians ---------------------------------------------------------------------------------------------

namespace {
std::mutex g_qvMapPedestrianLock;
std::vector<qvV2> g_qvMapPedestrians;
}  // namespace

void MapHudPedestrians::Publish(std::vector<qvV2> points) {
    std::lock_guard<std::mutex> lock(g_qvMapPedestrianLock);
    // The swap keeps the lock short: the old points end up in the parameter, which is destroyed
    // after the lock is released.
    g_qvMapPedestrians.swap(points);
}

std::vector<qvV2> MapHudPedestrians::Read() {
    std::lock_guard<std::mutex> lock(g_qvMapPedestrianLock);
    // The returned copy is made before the lock is released, so a Publish on another thread cannot
    // change it halfway.
    return g_qvMapPedestrians;
}

// ---- The map image -----------------------------------------------------------------------------------------

void MapHudImageHold::Take(const char* name) {
    // A second acquire would leave a reference behind, since Release gives back just one. A call
    // with another name while one is held is ignored.
    if (m_held || !name || !*name) return;
    // A failed acquire leaves m_held false, so a later call may try again.
    if (!CZorvGFXInterface::AcquireImage(name)) return;
    m_name = name;
    m_held = true;
}

void MapHudImageHold::Release() {
    if (!m_held) return;
    // Clearing the flag makes a second call do nothing, such as the destructor's after an explicit
    // Release.
    m_held = false;
    CZorvGFXInterface::ReleaseImages(m_name.c_str());
}
