// The custom menu parts of the HUD maps and the store through which the menus find them.
//
// CMiniMapCustomPart and CMapCustomPart live in a custom container part of the minimap and map menus and
// draw the race's active pedestrians as small blinking dots (black up to 0.7 s, yellow until 1.4 s, then
// again), while the menu's "peds_on_map[i]" is on. A click on the part (the button released over it)
// raises "CMiniMapCustomPart_event_one" once at the next event post. The menu binds a part to its owner
// index i with setup(i, _, _).
//
// CustomPartStore ("custom_ui" to the menus) owns the parts the map elements append, one per owner and
// map, and hands them out by 1-based position: get_mini_map(n), get_hud_map(n) (nil outside the list).
// The application makes the one store with the menus; the HUD controller empties it when it goes.
//
// Threads: the menus' thread (set-up, drawing, input, Lua); the elements append on the main thread.
// Drawing reads the pedestrians' copy the maps take each frame (MapHudPedestrians), never the live list.
#pragma once

#include "engine/ui/parts/qv_ZorvMIPCustomContainer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
class CLua;
}

// What both parts share: the owner, the blink, the click and the dots.
class CHudMapPedestrianDots {
public:
    static constexpr std::uint32_t kBlack = 0xFF000000u;
    static constexpr std::uint32_t kYellow = 0xFFFFFF00u;

    // The blink timer moved on by the frame step; the colour of this frame's dots.
    std::uint32_t Blink(float step);
    float GetBlinkTimer() const { return m_blinkTimer; }
    // Pressed: handled; released (down before, up now): handled and the event armed.
    bool Pointer(IZorvInput* input);
    void Post(IZorvContentEventHandler& events);
    void Arm() { m_armed = true; }
    void Disarm() { m_armed = false; }
    // The closed five-point strip round a point.
    static void DrawDot(float x, float y, std::uint32_t colour);

private:
    float m_blinkTimer = 0.0f;
    bool m_armed = false;
};

class CMiniMapCustomPart : public IZorvMIPCustom<CMiniMapCustomPart> {
public:
    static constexpr const char* kLuaClassName = "CMiniMapCustomPart";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CMiniMapCustomPart> kLuaMethods[];

    CMiniMapCustomPart() = default;
    ~CMiniMapCustomPart() override;

    // ---- Lua ----
    int set_map_position(IStack& stack);
    int setup(IStack& stack);
    // Binds the part to owner i: the owner's map centre and rotation back to 0, the dots off, the level's
    // origin taken.
    void Setup(std::uint32_t owner);

    // ---- Custom content ----
    void Update() override {}
    // Writes the visible height of the part's aspect, then the dots turned with the map.
    void Draw(const qvM23& transform, float width, float height, std::uint8_t alpha, qvImage* target) override;
    bool HandleInput(IZorvInput*) override { return false; }
    bool HandlePointer(float, float, IZorvInput* input) override { return m_dots.Pointer(input); }
    void DispatchEvents(IZorvContentEventHandler& events) override { m_dots.Post(events); }

    float GetVisibleHeight() const { return m_visibleHeight; }
    float GetBlinkTimer() const { return m_dots.GetBlinkTimer(); }

private:
    float m_visibleWidth = 0.0f;
    float m_visibleHeight = 0.0f;
    std::uint32_t m_owner = 0;
    float m_originX = 0.0f;
    float m_originY = 0.0f;
    CHudMapPedestrianDots m_dots;
};

class CMapCustomPart : public IZorvMIPCustom<CMapCustomPart> {
public:
    static constexpr const char* kLuaClassName = "CMapCustomPart";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CMapCustomPart> kLuaMethods[];

    CMapCustomPart() = default;
    ~CMapCustomPart() override;

    int setup(IStack& stack);
    // Binds the part to owner i: the dots off, the level's area and origin taken.
    void Setup(std::uint32_t owner);

    void Update() override {}
    // The dots at their map positions, both axes scaled by the part's width over the level's.
    void Draw(const qvM23& transform, float width, float height, std::uint8_t alpha, qvImage* target) override;
    bool HandleInput(IZorvInput*) override { return false; }
    bool HandlePointer(float, float, IZorvInput* input) override { return m_dots.Pointer(input); }
    void DispatchEvents(IZorvContentEventHandler& events) override { m_dots.Post(events); }

    float GetBlinkTimer() const { return m_dots.GetBlinkTimer(); }

private:
    float m_levelAreaWidth = 0.0f;
    std::uint32_t m_owner = 0;
    float m_levelOriginX = 0.0f;
    float m_levelOriginY = 0.0f;
    CHudMapPedestrianDots m_dots;
};

class CustomPartStore : public QV::CLuaClass<CustomPartStore> {
public:
    static constexpr const char* kLuaClassName = "CustomPartStore";
    static constexpr bool kLuaConstructible = false;
    static constexpr const char* kGlobalName = "custom_ui";
    static const QV::LuaClassMethod<CustomPartStore> kLuaMethods[];

    // The first store made is the one the HUD elements append to (until it goes).
    CustomPartStore();
    ~CustomPartStore() override;
    static CustomPartStore* GetInstance();

    // Registers the store's class, sets "custom_ui", then registers the two part classes (nothing without
    // a Lua context).
    void RegisterLua(QV::CLua* menus);
    // The menus' Lua state has gone (with the menus): the store no longer reaches it; its global and its
    // parts' Lua entries went with the state.
    void OnMenusDeleted() { m_lua = nullptr; }
    void AddMiniMapPart(std::unique_ptr<CMiniMapCustomPart> part);
    void AddMapPart(std::unique_ptr<CMapCustomPart> part);
    CMiniMapCustomPart* CreateMiniMapPart();
    CMapCustomPart* CreateMapPart();
    // Every minimap part, then every map part.
    void Clear();

    // 1-based; null outside the list.
    CMiniMapCustomPart* GetMiniMapPart(std::uint32_t n) const;
    CMapCustomPart* GetMapPart(std::uint32_t n) const;
    std::size_t GetMiniMapPartCount() const { return m_miniMapParts.size(); }
    std::size_t GetMapPartCount() const { return m_mapParts.size(); }

    int get_mini_map(IStack& stack);
    int get_hud_map(IStack& stack);

private:
    std::vector<std::unique_ptr<CMiniMapCustomPart>> m_miniMapParts;
    std::vector<std::unique_ptr<CMapCustomPart>> m_mapParts;
    QV::CLua* m_lua = nullptr;
};
