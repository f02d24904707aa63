/*
 * Places a name tag over each other player's car, separately for every HUD player. Initialise sets
 * the colours and reads the layout scale; Update then measures the distance, projects a point
 * above the car and hands both to PlaceTag, which shows or hides the tag. Lua fetches the names on
 * its own through the interface object. Both sides take their players from IdentifierPlayers and
 * key them by player id, so names and tags match.
 */
#include "game/hud/elements/CPlayerIdentifierLuaHud.h"

#include "engine/scripting/stack/qv_IStack.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/hud/IHudElementHost.h"
#include "game/hud/CPlayerAnnouncer.h"
#include "game/hud/map/MapLuaHudCommonTypes.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

// The players that carry a tag: everyone driving, cops too, but no passive player (a split half waits out
// of the world until its car splits, a trailer is towed): their names would float where no car is.
std::vector<CGamePlayer*> IdentifierPlayers(const IHudElementHost& hud) {
    std::vector<CGamePlayer*> tagged;
    if (const CGamePlayerManager* players = hud.GetPlayerManager()) {
        for (CGamePlayer* player : players->GetAllPlayers())
            if (player && !player->IsPassive()) tagged.push_back(player);
    }
    return tagged;
}

void IdentifierFloat(SettingKey key, float value) {
    if (CZorvProperty* property = Hud_PropertyByKey(key)) property->setFloat(value);
}

}  // namespace

// ---- Lua interface ------------------------------------------------------------------------------------------

const QV::LuaClassMethod<CPlayerIdentifierLuaHudInterface> CPlayerIdentifierLuaHudInterface::kLuaMethods[] = {
    {"get_player_identifier_tokens", &CPlayerIdentifierLuaHudInterface::GetPlayerIdentifierTokens},
    {nullptr, nullptr},
};

CPlayerIdentifierLuaHudInterface::~CPlayerIdentifierLuaHudInterface() {
    Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CPlayerIdentifierLuaHudInterface>*>(this));
}

int CPlayerIdentifierLuaHudInterface::GetPlayerIdentifierTokens(IStack& stack) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    const std::vector<CGamePlayer*> players = IdentifierPlayers(owner->GetHud());
    lua_createtable(L, 0, static_cast<int>(players.size()));
    for (const CGamePlayer* player : players) {
        if (!player) continue;
        lua_pushinteger(L, player->GetId());
        // The name goes onto the same Lua stack as the id, which puts the table at -3;
        // lua_settable pops both, so only the table is left to return.
        stack.push_widestr(player->GetShortPlayerName());
        lua_settable(L, -3);
    }
    return 1;
}

// ---- Element ----------------------------------------------------------------------------------------------

CPlayerIdentifierLuaHud::CPlayerIdentifierLuaHud(const IHudElementHost& hud, HudProjector projector)
    : m_hud(hud), m_projector(projector ? std::move(projector) : HudProjector(&Hud_ProjectToView)) {
    Hud_PublishLuaObject(kGlobalName, &m_interface);
}

CPlayerIdentifierLuaHud::~CPlayerIdentifierLuaHud() { Hud_ClearLuaGlobal(kGlobalName); }

// Colours are keyed by player id alone, since they are the same on every HUD, whereas placement
// keys also carry the HUD index. Colour and scale are read only here, so a later change shows
// after the next Initialise.
void CPlayerIdentifierLuaHud::Initialise() {
    m_active = true;
    // Each player's tag takes its vehicle's colour (a player without a vehicle has no tag to colour).
    for (CGamePlayer* player : IdentifierPlayers(m_hud)) {
        const CVehicle* vehicle = player ? player->GetVehicle() : nullptr;
        if (!vehicle) continue;
        const qvV4 colour = MapHud_MarkerColourOf(*vehicle);
        const std::int32_t n = player->GetId();
        IdentifierFloat(HudKey("player_identifier_item_colour_red[", n), colour.x);
        IdentifierFloat(HudKey("player_identifier_item_colour_green[", n), colour.y);
        IdentifierFloat(HudKey("player_identifier_item_colour_blue[", n), colour.z);
    }
    m_scale = Hud_GetLayoutScale();
}

void CPlayerIdentifierLuaHud::PlaceTag(std::int32_t i, std::int32_t n, bool hidden, float distance,
                                       const HudProjection& projected) {
    const SettingKey invalidate = HudKey("player_identifier_item_invalidate[", i, n);
    CZorvProperty* visibility = Hud_PropertyByKey(HudKey("player_identifier_item_visibility[", i, n));
    // The comparisons are negated so that a NaN distance or w also hides the tag. A w of 0 or less
    // means the point is not in front of the camera, where x and y would be meaningless.
    if (!(distance <= kTagDistance) || !(projected.w > 0.0f) || hidden) {
        if (visibility) visibility->setBool(false);
        Hud_Invalidate(invalidate);
        return;
    }
    if (visibility) visibility->setBool(true);
    Hud_Invalidate(invalidate);
    // Moves the origin to the middle of the view and scales to layout units: x 960 in a view 1280
    // wide at scale 1.5 gives (960 - 640) * 1.5 = 480.
    IdentifierFloat(HudKey("player_identifier_item_position_x[", i, n),
                    (projected.x - static_cast<float>(projected.width / 2)) * m_scale.x);
    IdentifierFloat(HudKey("player_identifier_item_position_y[", i, n),
                    (projected.y - static_cast<float>(projected.height / 2)) * m_scale.y);
    Hud_Invalidate(invalidate);
}

void CPlayerIdentifierLuaHud::Update(CGamePlayer& player, CPlayerAnnouncer& announcer) {
    if (!m_active) return;
    const std::int32_t i = announcer.GetIndex();
    qvV3 own{};
    const bool hasOwn = player.GetVehiclePosition(&own);
    for (CGamePlayer* other : IdentifierPlayers(m_hud)) {
        if (!other || other == &player) continue;
        const std::int32_t n = other->GetId();
        // AI players and cops still go through PlaceTag, so that their visibility is written as
        // false instead of being left at an old value.
        const bool hidden = other->IsAI(false) || other->IsCop();
        qvV3 position{};
        // A player without a vehicle (or a HUD player without one) has no tag.
        if (!hasOwn || !other->GetVehiclePosition(&position)) {
            // Hidden is tested along with the distance, so the zero distance and empty projection
            // are never used for a position.
            PlaceTag(i, n, true, 0.0f, {});
            continue;
        }
        // Measured before the tag is raised, so the tag height does not count towards the range
        // limit.
        const float dx = position.x - own.x, dy = position.y - own.y, dz = position.z - own.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The tag floats above the car, raised along world Y whatever way the car is turned.
        if (const CVehicle* vehicle = other->GetVehicle()) position.y += vehicle->GetTagHeight();
        // HUD indices start at 1 and view indices at 0, so HUD player 1 projects through view 0.
        PlaceTag(i, n, hidden, distance, m_projector(i - 1, position));
    }
}
