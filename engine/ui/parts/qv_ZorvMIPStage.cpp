/*
 * Runs a menu part that owns a private world, made of a root lump, a camera and lights, and draws
 * it through a viewport as the part's quad. The constructor builds all of this once and the
 * destructor takes it down, letting go the lumps that other parts hung under the root. Script
 * methods read their arguments, then change fields, start transitions on them or act on the lights
 * and the world. Each draw that isn't held back by its mask aims the camera from the current
 * fields, publishes the root and a transform in the draw state for the sub-parts, and then
 * renders.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/parts/qv_ZorvMIPStage.h"

#include <cmath>
#include <cstdio>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"
#include "engine/ui/services/qv_ZorvImageEntry.h"
#include "engine/ui/services/qv_ZorvScreenLayout.h"

// Takes the script name apart from the function because the shared functions are named
// differently. The function is a template argument, so each one gets its own member function to
// point at.
#define QV_STAGE_SHARED(name, method) {name, &CZorvMIPStage::CallShared<method>}
// Makes the script name from the method's own name, so renaming such a method also renames it for
// scripts.
#define QV_STAGE_OWN(name) {#name, &CZorvMIPStage::name}

// The null pair at the end closes the list, so new entries go above it. set_size is the stage's
// own because it also moves the orthographic scale, while get_size and the rotation methods are
// the shared ones.
const QV::LuaClassMethod<CZorvMIPStage> CZorvMIPStage::kLuaMethods[] = {
    QV_STAGE_SHARED("get_part_id", qv_ZorvPart_GetPartId),
    QV_STAGE_SHARED("set_part_id", qv_ZorvPart_SetPartId),
    QV_STAGE_SHARED("set_origin", qv_ZorvPart_SetOrigin),
    QV_STAGE_SHARED("set_origin_x", qv_ZorvPart_SetOriginX),
    QV_STAGE_SHARED("set_origin_y", qv_ZorvPart_SetOriginY),
    QV_STAGE_SHARED("set_normalised_origin", qv_ZorvPart_SetNormalisedOrigin),
    QV_STAGE_SHARED("set_part_origin", qv_ZorvPart_SetPartOrigin),
    QV_STAGE_SHARED("get_part_origin", qv_ZorvPart_GetPartOrigin),
    QV_STAGE_SHARED("get_origin", qv_ZorvPart_GetOrigin),
    QV_STAGE_SHARED("set_position", qv_ZorvPart_SetPosition),
    QV_STAGE_SHARED("set_position_x", qv_ZorvPart_SetPositionX),
    QV_STAGE_SHARED("set_position_y", qv_ZorvPart_SetPositionY),
    QV_STAGE_SHARED("get_position", qv_ZorvPart_GetPosition),
    QV_STAGE_OWN(set_size),
    QV_STAGE_SHARED("get_size", qv_ZorvPart_GetSize),
    QV_STAGE_SHARED("is_sizing", qv_ZorvPart_IsSizing),
    QV_STAGE_SHARED("set_colour", qv_ZorvPart_SetColour),
    QV_STAGE_SHARED("set_red", qv_ZorvPart_SetRed),
    QV_STAGE_SHARED("set_green", qv_ZorvPart_SetGreen),
    QV_STAGE_SHARED("set_blue", qv_ZorvPart_SetBlue),
    QV_STAGE_SHARED("set_alpha", qv_ZorvPart_SetAlpha),
    QV_STAGE_SHARED("get_colour", qv_ZorvPart_GetColour),
    QV_STAGE_SHARED("get_alpha", qv_ZorvPart_GetAlpha),
    QV_STAGE_SHARED("is_alpha_changing", qv_ZorvPart_IsAlphaChanging),
    QV_STAGE_SHARED("is_colour_changing", qv_ZorvPart_IsColourChanging),
    QV_STAGE_SHARED("set_visible", qv_ZorvPart_SetVisible),
    QV_STAGE_SHARED("is_visible", qv_ZorvPart_IsVisible),
    QV_STAGE_SHARED("hide", qv_ZorvPart_Hide),
    QV_STAGE_SHARED("show", qv_ZorvPart_Show),
    QV_STAGE_SHARED("set_mask", qv_ZorvPart_SetMask),
    QV_STAGE_SHARED("set_registration", qv_ZorvPart_SetRegistration),
    QV_STAGE_SHARED("set_origination", qv_ZorvPart_SetOrigination),
    QV_STAGE_SHARED("lock_position", qv_ZorvPart_LockPosition),
    QV_STAGE_SHARED("lock_rotation", qv_ZorvPart_LockRotation),
    QV_STAGE_SHARED("lock_size", qv_ZorvPart_LockSize),
    QV_STAGE_SHARED("set_debug", qv_ZorvPart_SetDebug),
    QV_STAGE_SHARED("get_part_by_index", qv_ZorvPart_GetPartByIndex),
    QV_STAGE_SHARED("dump", qv_ZorvPart_Dump),
    QV_STAGE_OWN(set_lit),
    QV_STAGE_OWN(set_light),
    QV_STAGE_OWN(clear_light),
    QV_STAGE_SHARED("set_rotation", qv_ZorvPart_SetRotation),
    QV_STAGE_SHARED("get_rotation", qv_ZorvPart_GetRotation),
    QV_STAGE_OWN(set_camera_fov),
    QV_STAGE_OWN(set_camera_pos),
    QV_STAGE_OWN(set_camera_up),
    QV_STAGE_OWN(set_camera_lookat),
    QV_STAGE_SHARED("set_anchor_part", qv_ZorvPart_SetAnchorPart),
    QV_STAGE_SHARED("set_anchor", qv_ZorvPart_SetAnchor),
    QV_STAGE_OWN(set_viewport_ambient),
    QV_STAGE_OWN(set_viewport_ambient_rgb),
    QV_STAGE_OWN(load_sh),
    QV_STAGE_OWN(set_sh_from_world),
    QV_STAGE_OWN(set_sh_scale),
    QV_STAGE_OWN(set_orthographic),
    QV_STAGE_OWN(set_orthographic_scale),
    {nullptr, nullptr},
};

#undef QV_STAGE_SHARED
#undef QV_STAGE_OWN

using namespace qv_zorv_args;

namespace qv_stage_part {
namespace {

constexpr const char* kQvStageRootName = "mipStageRootLump";
// The source set_sh_from_world uses when the script names no world.
constexpr const char* kQvDefaultStageShWorld = "DefaultWorld";

// Gives the part registry a plain function that returns the base part type, whatever type Read
// itself returns.
CZorvMenuItemPart* ReadStage(QV::CLuaStack& stack) { return CZorvMIPStage::Read(stack); }

}  // namespace
}  // namespace qv_stage_part

using namespace qv_stage_part;

// ---- Life -----------------------------------------------------------------------------------------------

CZorvMIPStage::CZorvMIPStage() { SetUp(); }

void CZorvMIPStage::SetUp() {
    // A second call would otherwise leak the root and camera and create a world under the same
    // name.
    if (m_setUp) return;
    m_root = new QV::Lump(kQvStageRootName);
    qvM34 camera;
    qv_M34_SetIdentity(&camera);
    camera.m[3][0] = m_cameraPosition[0];
    camera.m[3][1] = m_cameraPosition[1];
    camera.m[3][2] = m_cameraPosition[2];
    m_camera = QV::Lump::CreateCamera(&camera, m_fov);
    // The camera is never attached to the root, so its matrix is used as world placement and the
    // destructor must delete it separately.
    m_camera->flags |= QV::Lump::WORLD_ABSOLUTE;
    // Aims the camera now, so it already matches the default fields before the first draw.
    qv_Zorv3D_AimCamera(m_camera, camera, m_cameraLookAt, m_cameraUp, m_orthographic, m_orthographicScale, m_fov);
    char name[64];
    // The serial tells the worlds of different stages apart. snprintf cuts the name at 63
    // characters, so a longer prefix could lose the digits that make it differ.
    std::snprintf(name, sizeof name, "%s%d", kWorldPrefix, GetSerial());
    m_worldName = name;
    m_world = qv_World_Create(m_worldName.c_str(), 0);
    m_world->GetRoot()->AttachChild(m_root);
    // The lights are built on the world, so this must follow its creation; the destructor goes the
    // other way round.
    m_lights = std::make_unique<CZorv3DLights>(m_world);
    m_lights->SetLit(true);
    m_lights->SetDefault();
    m_setUp = true;
    if (!m_viewport) {
        m_viewport = std::make_unique<QV::Viewport>();
        m_viewport->SetPriority(kRenderOrder);
        m_viewport->SetWorld(m_world);
    }
}

CZorvMIPStage::~CZorvMIPStage() {
    // The lumps hung here belong to stage lump parts, which hang them again on the stage that next
    // draws them: only they are let go, with whatever they carry.
    if (m_root) {
        while (QV::Lump* child = m_root->firstChild) child->Detach();
    }
    // Order matters: the root leaves the world before it is deleted, and the lights are removed
    // while the world they were built on still exists. The root must be empty by now, which the
    // loop above sees to.
    if (m_setUp) {
        m_root->Detach();
        delete m_root;
        m_root = nullptr;
        delete m_camera;
        m_camera = nullptr;
        m_lights->Remove();
        m_lights.reset();
        qv_World_Destroy(m_world);
        m_world = nullptr;
        m_setUp = false;
    }
    m_viewport.reset();
}

void CZorvMIPStage::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadStage);
}

void CZorvMIPStage::GetDescription(PartDescription& out) {
    out.kind = "Part Stage";
    // The caller may pass in a description used before, so old detail text is wiped.
    out.detail.clear();
}

void CZorvMIPStage::PushToLua(IStack& stack) { PushOrNil(stack, this); }

// ---- Size and drawing -----------------------------------------------------------------------------------

void CZorvMIPStage::SetStageSize(float width, float height, std::uint32_t durationMs, std::uint32_t transition) {
    // A size lock holds back only the width and height; the orthographic scale below still moves
    // to the new size.
    if (!IsSizeLocked()) {
        SetWidth(width, durationMs, transition);
        SetHeight(height, durationMs, transition);
    }
    const float scale[2] = {width, height};
    // Animates the same field as SetOrthographicScale, so a later resize takes over a scale set by
    // script.
    TransitionTo2(m_orthographicScale, scale, transition, durationMs);
    MarkActive();
}

void CZorvMIPStage::RenderSize(const CZorvDrawState& state, std::uint32_t* width, std::uint32_t* height) const {
    QV_ASSERT_MSG(width && height, "RenderSize needs its width and height");
    float sx = 1.0f;
    float sy = 1.0f;
    // Without a layout both scales stay 1 and the target has the part's own size.
    if (state.layout) {
        const qvM23& scale = state.layout->GetTransform(CZorvScreenLayout::kScale);
        sx = scale.m[0][0];
        sy = scale.m[1][1];
    }
    // Drops the fraction of the size first, then scales and rounds to the nearest pixel: a width
    // of 33.9 at scale 1.5 gives 33 * 1.5 + 0.5 = 50. Zero, negative and NaN results become 0
    // below, which keeps the cast to unsigned defined.
    const float w = std::trunc(std::trunc(GetWidth()) * sx + 0.5f);
    const float h = std::trunc(std::trunc(GetHeight()) * sy + 0.5f);
    *width = w > 0.0f ? static_cast<std::uint32_t>(w) : 0u;
    *height = h > 0.0f ? static_cast<std::uint32_t>(h) : 0u;
}

// Moves the origin through the matrix and keeps its rotation and scale. Points are row vectors,
// with the translation in row 2: at scale 2 and translation (10, 20), an offset of (5, 5) gives
// (20, 30).
qvM23 CZorvMIPStage::StageTransform(const qvM23& m, float ox, float oy) {
    qvM23 out = m;
    out.m[2][0] = ox * m.m[0][0] + oy * m.m[1][0] + m.m[2][0];
    out.m[2][1] = ox * m.m[0][1] + oy * m.m[1][1] + m.m[2][1];
    return out;
}

// Rebuilds the placement from identity on each draw, so running transitions of the position, field
// of view and orthographic scale show at once and no error builds up between frames.
void CZorvMIPStage::UpdateCamera() {
    qvM34 placed;
    qv_M34_SetIdentity(&placed);
    placed.m[3][0] = m_cameraPosition[0];
    placed.m[3][1] = m_cameraPosition[1];
    placed.m[3][2] = m_cameraPosition[2];
    qv_Zorv3D_AimCamera(m_camera, placed, m_cameraLookAt, m_cameraUp, m_orthographic, m_orthographicScale, m_fov);
}

void CZorvMIPStage::Draw(const CZorvDrawState& state) {
    // Reset first, so a draw that returns early for its mask reports nothing drawn rather than the
    // last result.
    m_lastDraw = Zorv3DDraw::kNothing;
    // Returning here also skips publishing, so the draw state keeps whatever stage root and
    // transform it held.
    if (GetMask() && !MaskReady()) return;
    UpdateCamera();
    m_lights->UpdateMatrices();
    // Published in the state the sub-parts are drawn from (this is that state).
    CZorvDrawState& published = GetDrawState();
    published.stageTransform = StageTransform(state.screenTransform, GetOriginX() + GetPartOriginX(), GetOriginY() + GetPartOriginY());
    published.stageRoot = m_root;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    RenderSize(state, &w, &h);
    qvV2 corners[4];
    state.TransformRect(0.0f, 0.0f, GetWidth(), GetHeight(), corners);
    QV::Viewport::Description description;
    description.width = w;
    description.height = h;
    description.camera = m_camera;
    description.ambient = &m_ambient;
    m_viewport->Setup(description);
    m_viewport->SetWorld(m_world);
    // The acquire load pairs with a release store of the image, so the pixels' description is
    // visible along with the pointer. It is read once, and the same image serves the whole draw.
    qvImage* mask = GetMask() ? GetMask()->image.load(std::memory_order_acquire) : nullptr;
    // The state's offscreen target is the word that chose the corners' transform: inside a mask pass the
    // quad goes into the pass's target.
    m_lastDraw = qv_Zorv3D_DrawViewport(qv_Zorv3D_Compositor(m_compositor), m_viewport.get(), w, h, corners, state.colour,
                                        mask, state.offscreenTarget);
}

// ---- Script methods -------------------------------------------------------------------------------------

int CZorvMIPStage::set_size(IStack& stack) {
    // Arguments are read in separate statements because each read takes the next one, and C++
    // leaves the order of arguments within a single call open.
    const float width = Scalar(stack);
    const float height = Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    Done(stack);
    SetStageSize(width, height, durationMs, transition);
    return 0;
}

int CZorvMIPStage::set_lit(IStack& stack) {
    m_lights->SetLit(Bool(stack));
    return Done(stack);
}

int CZorvMIPStage::set_light(IStack& stack) {
    // Reading the arguments and the return count are both left to the lights, so Done isn't called
    // here.
    return m_lights->SetFromScript(stack);
}

int CZorvMIPStage::clear_light(IStack& stack) {
    // The destructor calls Remove again, so it has to bear being called with the lights already
    // gone.
    m_lights->Remove();
    return Done(stack);
}

void CZorvMIPStage::SetCameraFov(float degrees, std::uint32_t durationMs, std::uint32_t transition) {
    // The transition is given the field itself, so UpdateCamera picks up the value in between on
    // every draw.
    TransitionTo(&m_fov, degrees, transition, durationMs);
    MarkActive();
}

void CZorvMIPStage::SetCameraPosition(const qvV3& position, std::uint32_t durationMs, std::uint32_t transition) {
    const float target[3] = {position.x, position.y, position.z};
    TransitionTo3(m_cameraPosition, target, transition, durationMs);
    MarkActive();
}

void CZorvMIPStage::SetOrthographicScale(float width, float height, std::uint32_t durationMs, std::uint32_t transition) {
    const float target[2] = {width, height};
    TransitionTo2(m_orthographicScale, target, transition, durationMs);
    MarkActive();
}

int CZorvMIPStage::set_camera_fov(IStack& stack) {
    const float fov = Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    Done(stack);
    SetCameraFov(fov, durationMs, transition);
    return 0;
}

int CZorvMIPStage::set_camera_pos(IStack& stack) {
    const qvV3 p = V3(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    Done(stack);
    SetCameraPosition(p, durationMs, transition);
    return 0;
}

int CZorvMIPStage::set_camera_up(IStack& stack) {
    // Takes effect at the next draw without a transition, unlike the position and field of view.
    m_cameraUp = V3(stack);
    return Done(stack);
}

int CZorvMIPStage::set_camera_lookat(IStack& stack) {
    m_cameraLookAt = V3(stack);
    return Done(stack);
}

int CZorvMIPStage::set_viewport_ambient(IStack& stack) {
    m_ambient = U32(stack);
    return Done(stack);
}

int CZorvMIPStage::set_viewport_ambient_rgb(IStack& stack) {
    const std::uint32_t r = U32(stack) & 0xFFu;
    const std::uint32_t g = U32(stack) & 0xFFu;
    const std::uint32_t b = U32(stack) & 0xFFu;
    // Packs the colour as alpha, red, green, blue with alpha always full: 255, 128, 0 gives
    // 0xFFFF8000. Each channel was cut to its low byte, so 300 becomes 44 rather than spilling
    // into the next channel.
    m_ambient = 0xFF000000u + r * 65536u + g * 256u + b;
    return Done(stack);
}

int CZorvMIPStage::load_sh(IStack& stack) {
    // Held as a string of its own, so the name stays valid after Done has finished with the stack.
    const std::string name = TextOrNil(stack);
    Done(stack);
    qv_Zorv3D_LoadSH(m_world, name.c_str());
    return 0;
}

int CZorvMIPStage::set_sh_from_world(IStack& stack) {
    const std::string name = TextOrNil(stack);
    Done(stack);
    // Only this method replaces an empty name with the default world; load_sh passes an empty name
    // on as it is.
    qv_Zorv3D_CopySH(m_world, name.empty() ? kQvDefaultStageShWorld : name.c_str());
    return 0;
}

int CZorvMIPStage::set_sh_scale(IStack& stack) {
    const float scale = Scalar(stack);
    Done(stack);
    // The call names no world, so unlike the two methods above the scale isn't directed at this
    // stage's world.
    qv_Zorv3D_SetSHScale(scale);
    return 0;
}

int CZorvMIPStage::set_orthographic(IStack& stack) {
    SetOrthographic(Bool(stack));
    return Done(stack);
}

int CZorvMIPStage::set_orthographic_scale(IStack& stack) {
    // Starting at 1 by 1 keeps the scale defined should the read leave it untouched.
    qvV2 scale{1.0f, 1.0f};
    stack.get_qvV2(scale);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    Done(stack);
    SetOrthographicScale(scale.x, scale.y, durationMs, transition);
    return 0;
}
