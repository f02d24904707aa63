/*
 * Turns a screen position into a ray through a view's camera, keeps the lump and point it meets
 * and moves a blinking marker there. Pick takes the view from the first viewport and hands it to
 * PickThrough, which calls InGamePicker_Cast, advances the blink and classifies the hit. The
 * marker counts as shown while its parent is the level lump, so showing and hiding are attaching
 * and detaching. Lump pointers are kept between calls, so the picker has to stay registered as a
 * life-cycle listener to drop those that go.
 */
#include "game/levels/picker/InGamePicker.h"

#include <cmath>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/levels/accessories/AccessoryLumps.h"

namespace {

constexpr QV::LumpRayFilter kQvPickFilter = {QV::kRayFilter_NoOctrees, 0, 0, 0, 0, 0, 0};

struct PickResultName {
    const char* name;
    std::int32_t value;
};
constexpr PickResultName kQvPickResultNames[] = {
    {"dynamic", kPickDynamic}, {"static", kPickStatic}, {"empty", kPickEmpty}, {"far_away", kPickFarAway}};

// The groups of the things that move: pedestrians, vehicles and accessories.
bool IsDynamicGroup(std::uint32_t group) { return group == 48 || group == 32 || group == 17; }

}  // namespace

InGamePicker::InGamePicker(QV::CLua* lua) {
    qv_M34_SetIdentity(&m_cameraMatrix);
    // Registered before the early return below, so a picker made without Lua still hears of
    // deleted lumps.
    QV::Lump::AddLifeCycleListener(this);
    if (!lua) return;
    QV::CStack stack(*lua);
    lua_State* L = stack.getState();
    const int base = lua_gettop(L);
    lua_newtable(L);
    for (const PickResultName& row : kQvPickResultNames) {
        lua_pushinteger(L, row.value);
        lua_setfield(L, -2, row.name);
    }
    lua_setglobal(L, kResultGlobal);
    lua_settop(L, base);
}

InGamePicker::~InGamePicker() {
    SetPlaceholder(nullptr);
    QV::Lump::RemoveLifeCycleListener(this);
}

void InGamePicker::OnLumpDestroyed(QV::Lump* lump) {
    // The placeholder goes with a level it hangs under; a hit or a level that goes is forgotten.
    if (lump == m_placeholder) m_placeholder = nullptr;
    if (lump == m_hitLump) m_hitLump = nullptr;
    if (lump == m_levelLump) m_levelLump = nullptr;
}

void InGamePicker::SetPlaceholder(QV::Lump* placeholder) {
    if (QV::Lump* old = m_placeholder) {
        // Cleared before the delete so that OnLumpDestroyed, should the delete call it, no longer
        // matches the old placeholder.
        m_placeholder = nullptr;
        old->Detach();
        delete old;
    }
    m_placeholder = placeholder;
}

void InGamePicker::CreatePlaceholder() {
    QV::Model* model = qv_Model_Load(kPlaceholderModel, nullptr);
    if (!model) return;
    auto* lump = new QV::Lump(kPlaceholderName);
    lump->SetObject(model);
    model->Release();
    // The marker sits on the last point hit; without this flag the next ray could meet it instead
    // of the scene.
    lump->flags |= QV::Lump::NO_RAY_CAST;
    SetPlaceholder(lump);
}

std::int32_t InGamePicker::Pick(float x, float y) {
    InGamePickerView view;
    if (!InGamePicker_FirstView(&view)) return kPickEmpty;
    return PickThrough(x, y, view);
}

bool InGamePicker_FirstView(InGamePickerView* out) {
    ICameraViews* views = qv_Cameras_GetServices().views;
    return views && InGamePicker_ViewOf(views->GetFirstViewport(), out);
}

bool InGamePicker_ViewOf(const QV::Viewport* viewport, InGamePickerView* out) {
    QV_ASSERT_MSG(out, "InGamePicker_ViewOf needs its in game picker view");
    const QV::Camera* camera = viewport ? viewport->GetCamera() : nullptr;
    if (!camera) return false;
    out->width = static_cast<float>(viewport->GetWidth());
    out->height = static_cast<float>(viewport->GetHeight());
    // The camera keeps the tangent of its angle; an angle measured vertically is widened by the
    // view's shape.
    out->fieldOfViewFactor = camera->GetFovTangent();
    out->aspectFlag = camera->IsFovVertical();
    viewport->GetCameraLump()->GetWorldMatrix(&out->camera);
    // A viewport without a world of its own shows the default one.
    const QV::World* world = viewport->GetWorld() ? viewport->GetWorld() : qv_World_GetDefault();
    // The root can be null and the answer still true; InGamePicker_Cast turns such a view down.
    out->root = world ? world->GetRoot() : nullptr;
    return true;
}

bool InGamePicker_Cast(float x, float y, const InGamePickerView& view, QV::Lump** lump, qvV3* point, float* distance) {
    // Negated comparisons refuse a NaN size too, before the divisions below.
    if (!(view.width > 0.0f) || !(view.height > 0.0f) || !view.root) return false;
    // Both offsets are divided by the width, so f has to be the horizontal factor. In a 1280 by
    // 720 view with the flag set and a factor of 0.5, f is 0.5 * 1280 / 720, about 0.889; pixel
    // (1280, 0) then gives across 0.889 and down 720 * 0.889 / 1280 = 0.5, the vertical factor
    // again.
    const float f = view.aspectFlag ? view.fieldOfViewFactor * view.width / view.height : view.fieldOfViewFactor;
    const float across = (2.0f * x - view.width) * f / view.width;
    const float down = -(2.0f * y - view.height) * f / view.width;
    const qvM34& c = view.camera;
    // Not normalised: the forward row enters with weight 1, so t is not yet a distance. With an
    // unscaled camera, across 1 and down 0 give a length of 1.414, and t = 10 lies 14.14 away.
    const qvV3 direction = {c.m[0][0] * across + c.m[1][0] * down + c.m[2][0],
                            c.m[0][1] * across + c.m[1][1] * down + c.m[2][1],
                            c.m[0][2] * across + c.m[1][2] * down + c.m[2][2]};
    const qvV3 origin = {c.m[3][0], c.m[3][1], c.m[3][2]};
    const QV::LumpRay ray{origin, direction, 1};
    float t = 0.0f;
    QV::Lump* met = nullptr;
    if (!QV::Lump::RayIntersect(view.root, ray, &kQvPickFilter, &t, &met, nullptr, nullptr, nullptr, nullptr)) {
        return false;
    }
    if (lump) *lump = met;
    if (point) *point = {origin.x + direction.x * t, origin.y + direction.y * t, origin.z + direction.z * t};
    if (distance) {
        *distance = t * std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    }
    return true;
}

std::int32_t InGamePicker::PickThrough(float x, float y, const InGamePickerView& view) {
    QV::Lump* lump = nullptr;
    qvV3 point{};
    float distance = 0.0f;
    if (!InGamePicker_Cast(x, y, view, &lump, &point, &distance)) return kPickEmpty;
    // The marker moves and blinks on a hit beyond the range too. A miss has returned by now and
    // leaves the marker, hit lump and hit position as they were.
    if (m_placeholder) {
        UpdateBlink(qv_Time_GetFrameTime());
        m_placeholder->MarkMatrixDirty();
        m_placeholder->localMatrix.m[3][0] = point.x;
        m_placeholder->localMatrix.m[3][1] = point.y;
        m_placeholder->localMatrix.m[3][2] = point.z;
    }
    m_hitPosition = point;
    if (!(m_settings.pickRange >= distance)) {
        m_hitLump = nullptr;
        return kPickFarAway;
    }
    m_hitLump = lump;
    // The low byte of ownerType is the group: 0x130 gives 0x30, which is 48 and so dynamic. A hit
    // without a lump counts as static.
    return lump && IsDynamicGroup(lump->ownerType & 0xFFu) ? kPickDynamic : kPickStatic;
}

void InGamePicker::GetPickResult(QV::Lump** lump, qvV3* position) const {
    if (lump) *lump = m_hitLump;
    if (position) *position = m_hitPosition;
}

void InGamePicker::ClearHit() {
    m_hitLump = nullptr;
    m_hitPosition = {};
}

// ---- The placeholder ------------------------------------------------------------------------------------------

void InGamePicker::StartBlinking() {
    if (!m_settings.blinkEnabled) return;
    m_blinkCount = kBlinkSteps;
    m_blinking = true;
    m_blinkTimer = 0.0f;
}

void InGamePicker::UpdateBlink(float frameSeconds) {
    if (!m_blinking) return;
    m_blinkTimer += frameSeconds;
    if (m_blinkTimer < kBlinkPeriod) return;
    // Restarting from zero drops the excess, so a long frame counts as one step. From 6 the count
    // runs 5 hide, 4 show, 3 hide, 2 show, 1 hide, then 0 shows and stops, after about one second.
    m_blinkTimer = 0.0f;
    --m_blinkCount;
    if (m_blinkCount <= 0) {
        ShowPlaceholder();
        m_blinking = false;
        return;
    }
    if (m_blinkCount % 2 != 0) {
        HidePlaceholder();
    } else {
        ShowPlaceholder();
    }
}

void InGamePicker::ShowPlaceholder() {
    if (!m_placeholder || !m_levelLump || m_placeholder->parent == m_levelLump) return;
    m_placeholder->Detach();
    m_levelLump->AttachChild(m_placeholder);
}

void InGamePicker::ShowPlaceholderAndStop() {
    ShowPlaceholder();
    // The count and timer keep their values; StartBlinking resets both.
    m_blinking = false;
}

void InGamePicker::HidePlaceholder() {
    if (m_placeholder) m_placeholder->Detach();
}

bool InGamePicker::IsPlaceholderShown() const {
    return m_placeholder && m_levelLump && m_placeholder->parent == m_levelLump;
}
