// CPlayerIdentifierLuaHud ("player_identifier"): the tags the menu draws over the other players' vehicles
// that a HUD player sees nearby. Every frame, for each HUD player i and every other race player n, the
// tag "player_identifier_item_visibility[i][n]" is shown when n's vehicle is at most 100 units away, in
// front of i's camera and n is no computer player or cop; a shown tag also gets its position in layout
// units from the view's centre ("player_identifier_item_position_x/y[i][n]"). Every write of an entry is
// followed by "player_identifier_item_invalidate[i][n]". The Lua object "player_identifier_lua_hud"
// (class "PlayerIdentifierLuaHud") hands out every player's display name (already shortened by the
// player under MaxPlayerNameLength and ShortenedPlayerNameString).
//
// Threads: construction, Initialise, deletion and the Lua method on the main thread; Update in the race's
// game update.
#pragma once

#include "game/hud/HudLua.h"
#include "game/hud/HudProjection.h"
#include "game/hud/ILuaHudElement.h"

#include <cstdint>

class CPlayerIdentifierLuaHud;

class CPlayerIdentifierLuaHudInterface : public QV::CLuaClass<CPlayerIdentifierLuaHudInterface> {
public:
    static constexpr const char* kLuaClassName = "PlayerIdentifierLuaHud";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CPlayerIdentifierLuaHudInterface> kLuaMethods[];

    explicit CPlayerIdentifierLuaHudInterface(CPlayerIdentifierLuaHud* owner) : owner(owner) {}
    ~CPlayerIdentifierLuaHudInterface() override;

    // () -> {[race number] = display name}.
    int GetPlayerIdentifierTokens(IStack& stack);

    CPlayerIdentifierLuaHud* owner;
};

class CPlayerIdentifierLuaHud : public ILuaHudElement {
public:
    static constexpr const char* kGlobalName = "player_identifier_lua_hud";
    // The farthest a tagged vehicle may be, in world units.
    static constexpr float kTagDistance = 100.0f;

    // projector: null for the game graphics' views.
    explicit CPlayerIdentifierLuaHud(const IHudElementHost& hud, HudProjector projector = nullptr);
    ~CPlayerIdentifierLuaHud() override;

    void Initialise() override;
    void Update(CGamePlayer& player, CPlayerAnnouncer& announcer) override;
    void UpdateAll(IHudElementHost&) override {}
    void Reset() override {}

    // One tag of HUD player i for race player n: shown when close, in front and not hidden, at the
    // projected point's offset from the view's centre (integer halves) in layout units.
    void PlaceTag(std::int32_t i, std::int32_t n, bool hidden, float distance, const HudProjection& projected);
    const IHudElementHost& GetHud() const { return m_hud; }
    bool IsActive() const { return m_active; }

private:
    const IHudElementHost& m_hud;
    HudProjector m_projector;
    HudLayoutScale m_scale;
    CPlayerIdentifierLuaHudInterface m_interface{this};
    bool m_active = false;
};
