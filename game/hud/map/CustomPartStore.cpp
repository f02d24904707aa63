/*
 * Draws pedestrians as blinking dots over two kinds of map and keeps the parts that do so where
 * scripts can fetch them. A script takes a part from the store and calls setup to bind it to an
 * owner; from then on Draw reads that owner's published HUD properties and the pedestrian copy,
 * and places the dots. Clicks travel separately: the pointer handler arms a flag, and the next
 * event dispatch posts one event and clears it. The store owns the parts, so the pointers it hands
 * out last only until Clear.
 */
#include "game/hud/map/CustomPartStore.h"

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/parts/qv_ZorvDrawState.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "engine/ui/services/qv_IZorvInput.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/hud/ILuaHudElement.h"
#include "game/hud/map/MapLuaHudCommonTypes.h"

#include <atomic>
#include <cmath>

namespace {

QV_DEFINE_SETTING_KEY(PartOriginXKey, "level_origin_inmap_image_x")
QV_DEFINE_SETTING_KEY(PartOriginYKey, "level_origin_inmap_image_y")
QV_DEFINE_SETTING_KEY(PartAreaWidthKey, "level_area_in_map_image_width")

constexpr const char* kQvCustomPartEvent = "CMiniMapCustomPart_event_one";
constexpr float kQvBlinkYellowFrom = 0.7f;
constexpr float kQvBlinkCycle = 1.4f;
constexpr float kQvPartRadiansPerDegree = 0.017453292f;

// Holds the first store constructed; later ones leave it alone while it is set.
std::atomic<CustomPartStore*> g_qvCustomPartStore{nullptr};

// A property that does not exist reads as 0, which the drawing code treats as having no scale yet.
float ReadFloat(SettingKey key) {
    const CZorvProperty* property = GameSetup_GetProperty(key);
    return property ? property->getFloat() : 0.0f;
}

bool ReadBool(SettingKey key) {
    const CZorvProperty* property = GameSetup_GetProperty(key);
    return property && property->getBool();
}

void SetOwnerS32(const char* prefix, std::uint32_t owner, std::int32_t value) {
    if (CZorvProperty* property = Hud_PropertyByKey(HudKey(prefix, static_cast<std::int32_t>(owner)))) property->setS32(value);
}

void SetDotsOff(std::uint32_t owner) {
    if (CZorvProperty* property = Hud_PropertyByKey(HudKey("peds_on_map[", static_cast<std::int32_t>(owner))))
        property->setBool(false);
}

// setup(i, _, _): the owner and the two numbers the menus pass (read, not used).
std::uint32_t ReadSetupArguments(IStack& stack) {
    qvU32 owner = 0;
    float unused = 0.0f;
    stack.get_qvU32(owner);
    stack.get_qvScalar(unused);
    stack.get_qvScalar(unused);
    return owner;
}

}  // namespace

// ---- Dots ------------------------------------------------------------------------------------------------------

std::uint32_t CHudMapPedestrianDots::Blink(float step) {
    // The timer moves only when Draw gets this far, so the blink stands still while the dots are
    // off. With steps of 0.5 s it reads 0.5 (black), 1.0 (yellow), then 1.5, which restarts it at
    // 0 (black); the overshoot is dropped, not carried over.
    m_blinkTimer += step;
    if (m_blinkTimer > kQvBlinkYellowFrom && m_blinkTimer < kQvBlinkCycle) return kYellow;
    if (m_blinkTimer > kQvBlinkCycle) m_blinkTimer = 0.0f;
    return kBlack;
}

bool CHudMapPedestrianDots::Pointer(IZorvInput* input) {
    // The return value tells whether the input was handled: a press is taken without arming
    // anything, and a pointer that is neither pressed nor released is left to others.
    if (!input) return false;
    if (input->IsMouseDown()) return true;
    if (input->IsMouseRelease()) {
        m_armed = true;
        return true;
    }
    return false;
}

void CHudMapPedestrianDots::Post(IZorvContentEventHandler& events) {
    if (!m_armed) return;
    // Cleared before posting, so that an Arm made while the event is being handled survives until
    // the next dispatch.
    m_armed = false;
    events.PostEvent(kQvCustomPartEvent);
}

void CHudMapPedestrianDots::DrawDot(float x, float y, std::uint32_t colour) {
    qv_2D_DrawDiamond(colour, static_cast<std::uint32_t>(kQvZorvBlendNormal), x, y);
}

// ---- Minimap part ------------------------------------------------------------------------------------------

const QV::LuaClassMethod<CMiniMapCustomPart> CMiniMapCustomPart::kLuaMethods[] = {
    {"set_map_position", &CMiniMapCustomPart::set_map_position},
    {"setup", &CMiniMapCustomPart::setup},
    {nullptr, nullptr},
};

// The cast matches the base class under which the Lua wrappers are kept, whose address can differ
// from this.
CMiniMapCustomPart::~CMiniMapCustomPart() { Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CMiniMapCustomPart>*>(this)); }

int CMiniMapCustomPart::set_map_position(IStack& stack) {
    // The script's arguments are dropped unread; the call only arms the same event as a click.
    lua_settop(static_cast<QV::CLuaStack&>(stack).getState(), 0);
    m_dots.Arm();
    return 0;
}

int CMiniMapCustomPart::setup(IStack& stack) {
    Setup(ReadSetupArguments(stack));
    return 0;
}

void CMiniMapCustomPart::Setup(std::uint32_t owner) {
    m_owner = owner;
    // Zeroing these keeps the part from starting with values left by an earlier binding; the
    // race's frames publish new ones.
    SetOwnerS32("mini_map_owner_position_x[", owner, 0);
    SetOwnerS32("mini_map_owner_position_y[", owner, 0);
    SetOwnerS32("mini_map_rotation[", owner, 0);
    SetDotsOff(owner);
    // A click still waiting from before the binding is forgotten.
    m_dots.Disarm();
    // The origin is taken once here, so a later change shows only after another setup.
    m_originX = ReadFloat(PartOriginXKey());
    m_originY = ReadFloat(PartOriginYKey());
}

void CMiniMapCustomPart::Draw(const qvM23& transform, float width, float height, std::uint8_t, qvImage*) {
    const std::int32_t i = static_cast<std::int32_t>(m_owner);
    const float w = ReadFloat(HudKey("mini_map_visible_width[", i));
    m_visibleWidth = w;
    // World units per part unit, times the part's height: 400 visible over a 200 by 100 part gives
    // 400 / 200 * 100 = 200. It is published before the dots are checked, so the menu gets it even
    // when they are off.
    m_visibleHeight = width != 0.0f ? w / width * height : 0.0f;
    if (CZorvProperty* property = Hud_PropertyByKey(HudKey("mini_map_visible_height[", i))) property->setFloat(m_visibleHeight);
    const float ownerX = ReadFloat(HudKey("mini_map_owner_position_x[", i));
    const float ownerY = ReadFloat(HudKey("mini_map_owner_position_y[", i));
    const float rotation = ReadFloat(HudKey("mini_map_rotation[", i));
    if (!ReadBool(HudKey("peds_on_map[", i))) return;
    const std::uint32_t colour = m_dots.Blink(qv_Time_GetRawFrameDelta());
    // A map without a visible width or a part without a size has no scale to place dots with.
    if (!(w > 0.0f) || !(width > 0.0f) || !(m_visibleHeight > 0.0f)) return;
    const float angle = rotation * kQvPartRadiansPerDegree;
    const float cs = std::cos(angle);
    const float sn = std::sin(angle);
    // Only the scale and the translation of the transform are used; the map's own turn comes from
    // the rotation property.
    const float a = transform.m[0][0];
    const float d = transform.m[1][1];
    const float centreX = transform.m[2][0] + a * width * 0.5f;
    const float centreY = transform.m[2][1] + d * height * 0.5f;
    for (const qvV2& pedestrian : MapHudPedestrians::Read()) {
        // The offset from the part's centre. With w 400, width 200 and scale 1, a pedestrian at x
        // 50, ownerX 10 and origin 40 give 100 / 400 * 200 = 50. The y sum is negated, since the
        // two vertical axes run opposite ways.
        const float px = (pedestrian.x + ownerX + m_originX) / w * width * a;
        const float py = (-ownerY - pedestrian.y - m_originY) / m_visibleHeight * height * d;
        // The offset is turned about the centre: at 90 degrees (50, 0) becomes (0, 50).
        CHudMapPedestrianDots::DrawDot(centreX + (px * cs - py * sn), centreY + (px * sn + py * cs), colour);
    }
}

// ---- Map part ----------------------------------------------------------------------------------------------

const QV::LuaClassMethod<CMapCustomPart> CMapCustomPart::kLuaMethods[] = {
    {"setup", &CMapCustomPart::setup},
    {nullptr, nullptr},
};

CMapCustomPart::~CMapCustomPart() { Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CMapCustomPart>*>(this)); }

int CMapCustomPart::setup(IStack& stack) {
    Setup(ReadSetupArguments(stack));
    return 0;
}

void CMapCustomPart::Setup(std::uint32_t owner) {
    m_owner = owner;
    SetDotsOff(owner);
    m_levelAreaWidth = ReadFloat(PartAreaWidthKey());
    m_levelOriginX = ReadFloat(PartOriginXKey());
    m_levelOriginY = ReadFloat(PartOriginYKey());
}

void CMapCustomPart::Draw(const qvM23& transform, float width, float, std::uint8_t, qvImage*) {
    if (!ReadBool(HudKey("peds_on_map[", static_cast<std::int32_t>(m_owner)))) return;
    const std::uint32_t colour = m_dots.Blink(qv_Time_GetRawFrameDelta());
    // Before a level area is known there is no scale to place dots with.
    if (!(m_levelAreaWidth > 0.0f)) return;
    const float k = 1.0f / m_levelAreaWidth;
    for (const qvV2& pedestrian : MapHudPedestrians::Read()) {
        // This map neither follows the owner nor turns, so dots are placed from the part's corner.
        // With a level area of 1000, a width of 500 and scale 1, a pedestrian at x 100 and an
        // origin of 150 give 500 * 250 / 1000 = 125.
        const float px = transform.m[2][0] + transform.m[0][0] * width * (pedestrian.x + m_levelOriginX) * k;
        const float py = transform.m[2][1] + transform.m[1][1] * width * (-pedestrian.y - m_levelOriginY) * k;
        CHudMapPedestrianDots::DrawDot(px, py, colour);
    }
}

// ---- Store -------------------------------------------------------------------------------------------------

const QV::LuaClassMethod<CustomPartStore> CustomPartStore::kLuaMethods[] = {
    {"get_mini_map", &CustomPartStore::get_mini_map},
    {"get_hud_map", &CustomPartStore::get_hud_map},
    {nullptr, nullptr},
};

CustomPartStore::CustomPartStore() {
    CustomPartStore* none = nullptr;
    // The exchange succeeds only while no store is set.
    g_qvCustomPartStore.compare_exchange_strong(none, this);
}

CustomPartStore::~CustomPartStore() {
    // The parts go first, while m_lua can still provide the lock. Clear gives the lock back before
    // it is taken again below.
    Clear();
    if (m_lua) {
        std::lock_guard<QV::CLuaLock> lock(*m_lua->GetLuaLock());
        lua_State* L = m_lua->GetLuaState();
        lua_pushnil(L);
        lua_setglobal(L, kGlobalName);
    }
    Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CustomPartStore>*>(this));
    // A failed exchange overwrites its expected value, hence the local copy. A store that is not
    // the registered one leaves the pointer as it is.
    CustomPartStore* self = this;
    g_qvCustomPartStore.compare_exchange_strong(self, nullptr);
}

CustomPartStore* CustomPartStore::GetInstance() { return g_qvCustomPartStore.load(std::memory_order_acquire); }

void CustomPartStore::RegisterLua(QV::CLua* menus) {
    if (!menus) return;
    // Kept so that Clear and the destructor can take the lock and remove the global later.
    m_lua = menus;
    SetGlobal(*menus, kGlobalName, this);
    QV::CStack stack(*menus);
    CMiniMapCustomPart::RegisterCustomClass(stack.getState());
    CMapCustomPart::RegisterCustomClass(stack.getState());
}

void CustomPartStore::AddMiniMapPart(std::unique_ptr<CMiniMapCustomPart> part) { m_miniMapParts.push_back(std::move(part)); }

void CustomPartStore::AddMapPart(std::unique_ptr<CMapCustomPart> part) { m_mapParts.push_back(std::move(part)); }

CMiniMapCustomPart* CustomPartStore::CreateMiniMapPart() {
    m_miniMapParts.push_back(std::make_unique<CMiniMapCustomPart>());
    // The list may grow and move its unique pointers, but the parts themselves stay put, so this
    // pointer holds until Clear or the store's end.
    return m_miniMapParts.back().get();
}

CMapCustomPart* CustomPartStore::CreateMapPart() {
    m_mapParts.push_back(std::make_unique<CMapCustomPart>());
    return m_mapParts.back().get();
}

void CustomPartStore::Clear() {
    // The parts' Lua entries are released under the menus' lock.
    if (m_lua) {
        std::lock_guard<QV::CLuaLock> lock(*m_lua->GetLuaLock());
        m_miniMapParts.clear();
        m_mapParts.clear();
        return;
    }
    m_miniMapParts.clear();
    m_mapParts.clear();
}

CMiniMapCustomPart* CustomPartStore::GetMiniMapPart(std::uint32_t n) const {
    // Position 1 becomes index 0. Position 0 wraps to the largest unsigned value, fails the size
    // test and gives null like any other position outside the list.
    const std::uint32_t i = n - 1;
    return i < m_miniMapParts.size() ? m_miniMapParts[i].get() : nullptr;
}

CMapCustomPart* CustomPartStore::GetMapPart(std::uint32_t n) const {
    const std::uint32_t i = n - 1;
    return i < m_mapParts.size() ? m_mapParts[i].get() : nullptr;
}

int CustomPartStore::get_mini_map(IStack& stack) {
    qvU32 n = 0;
    stack.get_qvU32(n);
    // A null part becomes nil, so the script gets exactly one result either way.
    CMiniMapCustomPart::PushOrNil(stack, GetMiniMapPart(n));
    return 1;
}

int CustomPartStore::get_hud_map(IStack& stack) {
    qvU32 n = 0;
    stack.get_qvU32(n);
    CMapCustomPart::PushOrNil(stack, GetMapPart(n));
    return 1;
}
