// What the minimap and the full map share: the item records (the token an item is published under and
// what was last published for it), the records' store, the headings, the level's modules, the route
// tables handed to Lua, and the snapshot of the race that both elements' passes read each frame.
//
// Every local player ("owner") keeps its own record of each item: an item is published once per owner
// index, and one owner's write never stands in for another's (with one shared record a second owner
// would see the first owner's value as already published and skip its own write).
//
// Stores walk their items in insertion order (markers, then checkpoints; special objects as they come),
// so the tokens handed to Lua and the order of the writes do not depend on addresses.
//
// Threads: records and stores belong to one element (its passes in the race's game update, its set-up
// and Lua methods on the main thread). The route tables are made and released under the menus' Lua lock.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"
#include "game/core/settings/SettingKey.h"
#include "game/hud/IHudElementHost.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CVehicle;
struct CLuaMapHeightIndicator;
class CZorvProperty;
namespace QV {
class CLua;
class CLuaTable;
}  // namespace QV

// The properties of one item whose keys its record keeps once built (a key costs a hash of the whole
// name, and the passes write the same few properties of every item every frame).
enum MapItemKeySlot : int {
    kQvMapKeyPositionX,
    kQvMapKeyPositionY,
    kQvMapKeyRotation,
    kQvMapKeyStatus,
    kQvMapKeyVisible,
    kQvMapKeyText,
    kQvMapKeyType,
    kQvMapKeyImage,
    kQvMapKeyInvalidate,
    kQvMapKeyHeightStatus,
    kQvMapKeyFloating,
    kQvMapKeyAlwaysVisible,
    kQvMapKeyOwnerMapRotation,
    kQvMapKeyHeightAlwaysVisible,
    kQvMapKeyRemove,
    kQvMapKeySlots
};

namespace MapLuaHudCommonTypes {

class CMapItemInfo {
public:
    CMapItemInfo() = default;
    virtual ~CMapItemInfo() = default;

    float positionX = 0.0f;
    float positionY = 0.0f;
    std::int32_t rotation = -1;         // whole degrees; -1 none yet
    std::int32_t ownerMapRotation = 0;  // the minimap: the owner map angle last published for this item
    std::int32_t status = -1;           // -1 none yet
    std::int32_t type = -1;             // -1 not assigned
    std::int32_t token = -1;
    std::string text;
    std::int32_t visible = -1;  // -1 never published, 0 hidden, 1 shown

    // The owner index whose properties the record stands for, and their keys as built (0: not yet).
    std::int32_t owner = 0;
    std::array<SettingKey, kQvMapKeySlots> keys{};
};

class CMiniMapItemInfo : public CMapItemInfo {
public:
    ~CMiniMapItemInfo() override = default;
    std::int32_t alwaysVisible = -1;  // -1 never published, 0 or 1
};

// One shown thing: its key (the address of what it tracks), token, type and each owner's record.
template <class Record>
struct MapItem {
    const void* key = nullptr;
    std::int32_t token = -1;
    std::int32_t type = -1;
    std::map<std::int32_t, std::unique_ptr<Record>> owners;

    // The owner's record, made on first use with the item's token and type.
    Record& For(std::int32_t owner) {
        std::unique_ptr<Record>& record = owners[owner];
        if (!record) {
            record = std::make_unique<Record>();
            record->token = token;
            record->type = type;
            record->owner = owner;
        }
        return *record;
    }
};

template <class Record>
class MapItemStore {
public:
    using Item = MapItem<Record>;

    Item* Find(const void* key) const {
        for (const auto& item : m_items)
            if (item->key == key) return item.get();
        return nullptr;
    }
    // A key already held keeps its item; the new one is not made.
    Item* Insert(const void* key, std::int32_t token, std::int32_t type) {
        if (Item* existing = Find(key)) return existing;
        auto item = std::make_unique<Item>();
        item->key = key;
        item->token = token;
        item->type = type;
        m_items.push_back(std::move(item));
        return m_items.back().get();
    }
    void Erase(const void* key) {
        m_items.erase(std::remove_if(m_items.begin(), m_items.end(), [key](const auto& item) { return item->key == key; }),
                      m_items.end());
    }
    void Clear() { m_items.clear(); }
    std::size_t Size() const { return m_items.size(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<std::unique_ptr<Item>> m_items;
};

}  // namespace MapLuaHudCommonTypes

// The heading of a matrix's Z axis in degrees: atan2(Zx, Zz), with straight sideways (|Zz| at most
// |Zx| * 2^-46) as +-90 and straight back as 180.
float MapHud_Heading(const qvV3& zAxis);
// Whole degrees, truncated toward zero (saturating, NaN 0).
std::int32_t MapHud_WholeDegrees(float degrees);

// Item types.
inline constexpr std::int32_t kQvMapItemHumanVehicle = 2;
inline constexpr std::int32_t kQvMapItemOtherVehicle = 3;
inline constexpr std::int32_t kQvMapItemPlaneCheckpoint = 4;
inline constexpr std::int32_t kQvMapItemOtherCheckpoint = 5;
inline constexpr std::int32_t kQvMapFirstCheckpointToken = 101;
inline constexpr std::int32_t kQvMapFirstRouteToken = 500;
inline constexpr std::int32_t kQvMapFirstObjectToken = 1000;
inline constexpr const char* kQvMapDefaultCarImage = "default_car_1_MINIMAP.img";
// The race order's picture of a car the car lot has no skin for.
inline constexpr const char* kQvDefaultSideImage = "default_side.img";
// kQvMapImageName: the menus' map image (engine/ui/services/qv_ZorvGFXInterface.h).

// ---- The race as the map passes see it -------------------------------------------------------------------

struct MapHudPlayer {
    const void* id = nullptr;    // the player (compared only)
    const void* lump = nullptr;  // its vehicle's body lump; null without a vehicle
    std::int32_t token = 0;      // the player's game index
    std::int32_t kind = 0;       // the player's type
    qvV3 position{};
    qvV3 zAxis{0.0f, 0.0f, 1.0f};
    float speed = 0.0f;  // metres per second
    bool wrecked = false;
    bool highlight = false;   // "hud_highlight"
    bool mapHidden = false;   // "map_hidden"
    std::uint32_t nextCheckpoint = 0;  // "next_checkpoint_index", 0 when absent
    bool hasCamera = false;   // the current camera of the player's grip
    qvV3 cameraZ{0.0f, 0.0f, 1.0f};
    // The car lot's minimap image of the vehicle's car and skin (the default without one) and the
    // vehicle's marker colour (r, g, b, a); gathered only for a set-up.
    std::string minimapImage;
    qvV4 markerColour{0.0f, 0.0f, 0.0f, 0.0f};
};

struct MapHudOwner {
    std::int32_t index = 0;  // HUD index
    std::size_t player = 0;  // position in MapHudScene::players
};

struct MapHudCheckpoint {
    const void* lump = nullptr;
    std::int32_t number = 0;
    bool planar = false;
    bool shown = true;
    std::int32_t displayState = 0;
    qvV3 position{};  // from the lump's world matrix
    qvV3 zAxis{0.0f, 0.0f, 1.0f};
};

struct MapHudObject {
    const void* lump = nullptr;
    std::int32_t kind = 0;  // the rules' marker kind
    qvV3 position{};
    qvV3 zAxis{0.0f, 0.0f, 1.0f};
};

struct MapHudScene {
    std::vector<MapHudPlayer> players;  // the race's players, in list order
    std::vector<MapHudOwner> owners;    // the local players with a HUD, in the controller's order
    std::vector<MapHudCheckpoint> checkpoints;
    std::vector<MapHudObject> objects;
    std::vector<qvV2> pedestrians;  // the active pedestrians' (world x, world z)
    bool carsOnMap = true;
    bool drawRoutes = false;
    bool highlightCurrentRoute = false;
    bool hideInactiveCheckpoints = false;
    bool heightIndicatorsOnCheckpoints = false;
    bool classic = false;

    const MapHudPlayer& OwnerPlayer(const MapHudOwner& owner) const { return players[owner.player]; }
};

// The current race (nothing without one) seen from the controller's owners.
// withImages: the players' minimap images too (a set-up; the frames do without them).
MapHudScene MapHud_GatherScene(const IHudElementHost& hud, bool withImages = false);
// The car lot's image names of the skin the vehicle wears: its minimap view (kQvMapDefaultCarImage when
// the lot has none) and its side view (null: not wanted; "default_side.img" when the lot has none).
std::string MapHud_MinimapImageOf(const CVehicle& vehicle, std::string* side = nullptr);
// The colour the HUD marks a vehicle with (its markers, its player's tag): the first colour of its paint
// job's colour list, as the vehicle chose it at set-up.
qvV4 MapHud_MarkerColourOf(const CVehicle& vehicle);
// A marker colour component as the menus take it: at most 1 (and not below 0), times 255, truncated.
std::uint32_t MapHud_ColourByte(float component);

// ---- The map image -----------------------------------------------------------------------------------------

// An element's own reference on the menus' map image. The element takes it when it first names the image
// and drops it when it goes. Because it releases only what it took, the release never takes away the
// race's hold or that of a part still drawing the image (the entry would be deleted under the part).
class MapHudImageHold {
public:
    MapHudImageHold() = default;
    MapHudImageHold(const MapHudImageHold&) = delete;
    MapHudImageHold& operator=(const MapHudImageHold&) = delete;
    ~MapHudImageHold() { Release(); }

    // Once: later calls keep the first reference (nothing without the menus' image list).
    void Take(const char* name);
    void Release();

private:
    std::string m_name;
    bool m_held = false;
};

// ---- Level modules and the route tables ------------------------------------------------------------------

struct MapHudLevel {
    std::string name;              // the "level" setting, lower-cased
    std::string definitionModule;  // "levels.<name>.minimap_definition"
    std::string heightModule;      // "levels.<name>.map_height_indicator_setup"
    std::string heightSetupName;   // "<name>.map_height_indicator_setup"
    bool loaded = false;
};

// Reads the level name and requires its two modules (the height one optional). A missing level name
// loads nothing and is logged once.
MapHudLevel MapHud_LoadLevel();
void MapHud_UnloadLevel(const MapHudLevel& level);
// The level's bands from the application's height manager (its default when the level has none).
std::shared_ptr<CLuaMapHeightIndicator> MapHud_FindHeightSetup(const std::string& name);
void MapHud_RemoveHeightSetup(const std::string& name);

// Lua tables of route points, one per token, made and released under the menus' Lua lock.
class MapHudRouteTables {
public:
    MapHudRouteTables();
    ~MapHudRouteTables();
    MapHudRouteTables(const MapHudRouteTables&) = delete;
    MapHudRouteTables& operator=(const MapHudRouteTables&) = delete;

    // A new table of the flat values under the token (a token already present keeps its table).
    void Add(std::int32_t token, const std::vector<float>& values);
    // Pushes the token's table; false (nothing pushed) when there is none.
    bool Push(struct lua_State* L, std::int32_t token) const;
    bool Has(std::int32_t token) const { return m_tables.count(token) != 0; }
    void Clear();

private:
    std::map<std::int32_t, std::unique_ptr<QV::CLuaTable>> m_tables;
    QV::CLua* m_lua = nullptr;
};

// ---- Item writes ---------------------------------------------------------------------------------------------

// The property names of one element's items (each ends in "[": the owner index and the token follow).
struct MapItemKeyNames {
    const char* positionX;
    const char* positionY;
    const char* rotation;
    const char* status;
    const char* visible;
    const char* text;
    const char* type;
    const char* image;
    const char* itemInvalidate;
};

// Each write compares with the owner's record and stores the new value there; each write that happens is
// followed by the item's invalidation. True when something was written. The record's owner and token
// give the keys ("name[" owner "][" token "]").
namespace MapItemWrite {
using MapLuaHudCommonTypes::CMapItemInfo;
// The record's property of that slot (made when absent; null without a store).
CZorvProperty* Property(CMapItemInfo& record, MapItemKeySlot slot, const char* prefix);
void Invalidate(const MapItemKeyNames& names, CMapItemInfo& record);
bool Position(const MapItemKeyNames& names, CMapItemInfo& record, float x, float y);
bool Rotation(const MapItemKeyNames& names, CMapItemInfo& record, std::int32_t degrees);
bool Status(const MapItemKeyNames& names, CMapItemInfo& record, std::int32_t status);
bool Visible(const MapItemKeyNames& names, CMapItemInfo& record, bool visible);
bool Text(const MapItemKeyNames& names, CMapItemInfo& record, const std::string& text);
// The type (and the image when it is not empty), then the invalidation.
void Type(const MapItemKeyNames& names, CMapItemInfo& record, std::int32_t type, const char* image);
// "map_item_height_status[o][t]", without an invalidation.
void HeightStatus(CMapItemInfo& record, std::int32_t status);
}  // namespace MapItemWrite

// ---- The pedestrians the maps' custom parts draw ----------------------------------------------------------

// The active pedestrians' (world x, world z), as the last frame of the race's game update saw them. The
// maps' custom parts draw while that job may be running, so they read this copy, never the live list.
class MapHudPedestrians {
public:
    static void Publish(std::vector<qvV2> points);
    static std::vector<qvV2> Read();
    static void Clear() { Publish({}); }
};
