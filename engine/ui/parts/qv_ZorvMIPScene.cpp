/*
 * Draws one 3D model as a part of a 2D menu: each scene owns a private world with its own lights,
 * camera and viewport, and the rendered view goes onto a quad placed by the part's transform.
 * Script methods read their arguments, then store settings or start transitions on member floats.
 * Update turns that state into an animation pose, a camera matrix, a model rotation and material
 * values, and Draw renders the result. The model hangs under m_transform, which hangs under the
 * world's root, so the part can turn the model without touching the model's own matrix. Animations
 * are tied to the current model: they are loaded after it and dropped with it.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/parts/qv_ZorvMIPScene.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_AnimationPlayback.h"
#include "engine/dynamics/animation/qv_HierarchyAnim.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/light/qv_SHProbes.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/parts/qv_Zorv3DView.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "engine/ui/services/qv_ZorvScreenLayout.h"

// Binds a script name to a free function that works on any menu part; CallShared is instantiated
// once for each such function.
#define QV_SCENE_SHARED(name, method) {name, &CZorvMIPScene::CallShared<method>}
// The one token serves as both the script name and the member name, so renaming a method here also
// renames it for scripts.
#define QV_SCENE_OWN(name) {#name, &CZorvMIPScene::name}
// Keeps a name callable without any effect: the call goes to do_nothing, which answers false.
#define QV_SCENE_NOTHING(name) {name, &CZorvMIPScene::do_nothing}

const QV::LuaClassMethod<CZorvMIPScene> CZorvMIPScene::kLuaMethods[] = {
    QV_SCENE_SHARED("get_part_id", qv_ZorvPart_GetPartId),
    QV_SCENE_SHARED("set_part_id", qv_ZorvPart_SetPartId),
    QV_SCENE_SHARED("set_origin", qv_ZorvPart_SetOrigin),
    QV_SCENE_SHARED("set_origin_x", qv_ZorvPart_SetOriginX),
    QV_SCENE_SHARED("set_origin_y", qv_ZorvPart_SetOriginY),
    QV_SCENE_SHARED("set_normalised_origin", qv_ZorvPart_SetNormalisedOrigin),
    QV_SCENE_SHARED("set_part_origin", qv_ZorvPart_SetPartOrigin),
    QV_SCENE_SHARED("get_part_origin", qv_ZorvPart_GetPartOrigin),
    QV_SCENE_SHARED("get_origin", qv_ZorvPart_GetOrigin),
    QV_SCENE_SHARED("set_position", qv_ZorvPart_SetPosition),
    QV_SCENE_SHARED("set_position_x", qv_ZorvPart_SetPositionX),
    QV_SCENE_SHARED("set_position_y", qv_ZorvPart_SetPositionY),
    QV_SCENE_SHARED("get_position", qv_ZorvPart_GetPosition),
    QV_SCENE_SHARED("set_size", qv_ZorvPart_SetSize),
    QV_SCENE_SHARED("get_size", qv_ZorvPart_GetSize),
    QV_SCENE_SHARED("is_sizing", qv_ZorvPart_IsSizing),
    QV_SCENE_SHARED("set_colour", qv_ZorvPart_SetColour),
    QV_SCENE_SHARED("set_red", qv_ZorvPart_SetRed),
    QV_SCENE_SHARED("set_green", qv_ZorvPart_SetGreen),
    QV_SCENE_SHARED("set_blue", qv_ZorvPart_SetBlue),
    QV_SCENE_SHARED("set_alpha", qv_ZorvPart_SetAlpha),
    QV_SCENE_SHARED("get_colour", qv_ZorvPart_GetColour),
    QV_SCENE_SHARED("get_alpha", qv_ZorvPart_GetAlpha),
    QV_SCENE_SHARED("is_alpha_changing", qv_ZorvPart_IsAlphaChanging),
    QV_SCENE_SHARED("is_colour_changing", qv_ZorvPart_IsColourChanging),
    QV_SCENE_SHARED("set_visible", qv_ZorvPart_SetVisible),
    QV_SCENE_SHARED("is_visible", qv_ZorvPart_IsVisible),
    QV_SCENE_SHARED("hide", qv_ZorvPart_Hide),
    QV_SCENE_SHARED("show", qv_ZorvPart_Show),
    QV_SCENE_SHARED("set_debug", qv_ZorvPart_SetDebug),
    QV_SCENE_OWN(set_model),
    QV_SCENE_OWN(load_rba),
    QV_SCENE_OWN(set_lump),
    QV_SCENE_OWN(set_lit),
    QV_SCENE_OWN(set_light),
    QV_SCENE_OWN(clear_model),
    QV_SCENE_OWN(clear_light),
    QV_SCENE_OWN(get_bounds_midpoint),
    QV_SCENE_OWN(load_ca),
    QV_SCENE_OWN(play_ca),
    QV_SCENE_OWN(reset_ca),
    QV_SCENE_OWN(set_ca_speed),
    QV_SCENE_OWN(get_ca_length),
    QV_SCENE_OWN(set_ca_position),
    QV_SCENE_OWN(play_rba),
    QV_SCENE_OWN(play_rba_looped),
    QV_SCENE_OWN(advance_rba),
    QV_SCENE_OWN(advance_rba_looped),
    QV_SCENE_OWN(pause_rba),
    QV_SCENE_OWN(reset_rba),
    QV_SCENE_OWN(set_rotation),
    QV_SCENE_OWN(get_rotation),
    QV_SCENE_OWN(set_spin),
    QV_SCENE_OWN(reset_spin),
    QV_SCENE_OWN(rotateX),
    QV_SCENE_OWN(rotateY),
    QV_SCENE_OWN(rotateZ),
    QV_SCENE_OWN(is_rotating),
    QV_SCENE_OWN(set_camera_fov),
    QV_SCENE_OWN(set_camera_pos),
    QV_SCENE_OWN(set_camera_up),
    QV_SCENE_OWN(set_camera_spin),
    QV_SCENE_OWN(reset_camera_spin),
    QV_SCENE_OWN(set_camera_lookat),
    QV_SCENE_SHARED("set_anchor_part", qv_ZorvPart_SetAnchorPart),
    QV_SCENE_SHARED("set_anchor", qv_ZorvPart_SetAnchor),
    QV_SCENE_SHARED("lock_position", qv_ZorvPart_LockPosition),
    QV_SCENE_SHARED("lock_rotation", qv_ZorvPart_LockRotation),
    QV_SCENE_SHARED("lock_size", qv_ZorvPart_LockSize),
    QV_SCENE_OWN(set_viewport_size),
    QV_SCENE_SHARED("set_mask", qv_ZorvPart_SetMask),
    QV_SCENE_OWN(set_shader_material),
    QV_SCENE_OWN(set_shader_value),
    QV_SCENE_SHARED("set_registration", qv_ZorvPart_SetRegistration),
    QV_SCENE_SHARED("set_origination", qv_ZorvPart_SetOrigination),
    QV_SCENE_OWN(set_viewport_ambient),
    QV_SCENE_OWN(set_viewport_ambient_rgb),
    QV_SCENE_OWN(load_sh),
    QV_SCENE_OWN(set_sh_from_world),
    QV_SCENE_OWN(set_sh_scale),
    QV_SCENE_OWN(get_lump),
    QV_SCENE_OWN(set_texture),
    QV_SCENE_OWN(set_diffusetwo_texture),
    QV_SCENE_OWN(set_orthographic),
    QV_SCENE_OWN(set_orthographic_scale),
    QV_SCENE_OWN(post_effect_script),
    QV_SCENE_NOTHING("set_keep_original_orientation"),
    QV_SCENE_NOTHING("set_width_3d_units"),
    QV_SCENE_NOTHING("set_translation"),
    QV_SCENE_NOTHING("show_part"),
    QV_SCENE_NOTHING("hide_part"),
    QV_SCENE_NOTHING("set_near_clip_offset"),
    QV_SCENE_NOTHING("set_world_space_pos"),
    QV_SCENE_NOTHING("set_scale"),
    QV_SCENE_NOTHING("set_auto_scale"),
    QV_SCENE_NOTHING("set_use_pickable_bounds"),
    QV_SCENE_NOTHING("set_auto_centre"),
    QV_SCENE_NOTHING("force_viewport_update"),
    QV_SCENE_NOTHING("get_auto_scale"),
    QV_SCENE_NOTHING("get_use_pickable_bounds"),
    {nullptr, nullptr},
};

#undef QV_SCENE_SHARED
#undef QV_SCENE_OWN
#undef QV_SCENE_NOTHING

using namespace qv_zorv_args;

namespace qv_scene_part {
namespace {

constexpr const char* kQvTransformLumpName = "mipModelTransformLump";
// SetLump gives a copy this name twice, at construction and again after CopyFrom.
constexpr const char* kQvCopiedModelName = "mipModelLump";
// The world whose spherical-harmonic light is copied when set_sh_from_world gets no name.
constexpr const char* kQvDefaultShWorld = "DefaultWorld";
constexpr float kQvPi = 3.14159265358979f;
constexpr int kQvTextureSlot = 0;
constexpr int kQvDiffuseTwoSlot = 3;
// The material flag the scene's shader value clears each frame, and the one a new texture clears.
constexpr std::uint32_t kQvShaderValueFlag = 0x1u;
constexpr std::uint32_t kQvTextureFlag = 0x2u;

// Looping is the absence of the play-once flag, so callers pass the opposite of their looped
// argument. The other flag bits stay as they are.
void SetPlayOnce(qvHierarchyAnimInstance* instance, bool once) {
    if (once) {
        instance->flags |= kQvHierarchyAnimPlayOnce;
    } else {
        instance->flags &= ~kQvHierarchyAnimPlayOnce;
    }
}

// Lets the shared part registry read a scene from the stack as a plain CZorvMenuItemPart; Register
// passes it on.
CZorvMenuItemPart* ReadScene(QV::CLuaStack& stack) { return CZorvMIPScene::Read(stack); }

// Moves every shader value, rotation or camera field through the part's transitions.
struct Timing {
    // Both fields have the same type, so a swap compiles unnoticed. The Set methods of this class
    // take the duration first, while TransitionTo and its variants take the transition first.
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
};
// Takes the timing from what is left on the stack, so it has to run after the target values have
// been read and before Done.
Timing ReadTiming(IStack& stack) {
    Timing t;
    ReadTransitionArgs(stack, &t.durationMs, &t.transition);
    return t;
}

// Writes the fourth row, which holds the translation in this row-vector layout; rotation and scale
// in the first three rows are kept.
void Translation(qvM34* m, float x, float y, float z) {
    m->m[3][0] = x;
    m->m[3][1] = y;
    m->m[3][2] = z;
}

// The model box's centre carried through the lump's rotation (row vectors).
qvV3 RotatedCentre(const qvBox& box, const qvM34& local) {
    // A box from (0, 0, 0) to (2, 4, 6) has the centre (1, 2, 3). An identity rotation leaves it
    // there; a quarter turn about Z with m[0][1] = 1 and m[1][0] = -1 carries it to (-2, 1, 3).
    // The matrix's translation row is left out on purpose, as the caller replaces it with the
    // negated result.
    const qvV3 c{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    return {c.x * local.m[0][0] + c.y * local.m[1][0] + c.z * local.m[2][0],
            c.x * local.m[0][1] + c.y * local.m[1][1] + c.z * local.m[2][1],
            c.x * local.m[0][2] + c.y * local.m[1][2] + c.z * local.m[2][2]};
}

// Callback for FindMaterialInHierarchy in SetTextureSlot. The user pointer must be a
// null-terminated name; it is compared without regard to case, and a null material counts as no
// match.
void* MaterialNamed(QV::Material* material, void* user) {
    const char* name = static_cast<const char*>(user);
    return material && strcasecmp(material->GetName().c_str(), name) == 0 ? material : nullptr;
}

}  // namespace
}  // namespace qv_scene_part

using namespace qv_scene_part;

// ---- Life -----------------------------------------------------------------------------------------------

CZorvMIPScene::CZorvMIPScene() {
    // Both matrices start as identity so that a scene that has not been told to spin adds no turn
    // of its own in UpdateModelTransform.
    qv_M34_SetIdentity(&m_spinStep);
    qv_M34_SetIdentity(&m_spinAccumulated);
    SetUp();
}

void CZorvMIPScene::SetUp() {
    // A second call would replace the world, camera and transform and lose the first ones, so it
    // returns early. The destructor clears the flag once these are gone.
    if (m_setUp) return;
    m_transform = new QV::Lump(kQvTransformLumpName);
    qvM34 camera;
    qv_M34_SetIdentity(&camera);
    // The position goes in before the look-at call, which is given a target and an up vector but
    // no separate eye point.
    Translation(&camera, m_cameraPosition[0], m_cameraPosition[1], m_cameraPosition[2]);
    qv_M34_LookAt(&camera, m_cameraLookAt, 0.0f, &m_cameraUp);
    m_camera = QV::Lump::CreateCamera(&camera, m_fov);
    m_camera->flags |= QV::Lump::WORLD_ABSOLUTE;
    char name[64];
    // The serial number goes into the world's name so that scenes with different serials do not
    // share a name.
    std::snprintf(name, sizeof name, "%s%d", kWorldPrefix, GetSerial());
    m_worldName = name;
    m_world = qv_World_Create(m_worldName.c_str(), 0);
    // The lights are built on m_world, so the world has to exist first; the destructor takes them
    // down in the opposite order.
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

CZorvMIPScene::~CZorvMIPScene() {
    // Goes first so that a model lent by the caller is detached from m_transform before
    // m_transform is deleted.
    ClearModel();
    if (m_setUp) {
        // AttachModel may have hung the transform under the world's root, and ClearModel leaves it
        // there, so it is taken out of the hierarchy before it is deleted.
        m_transform->Detach();
        delete m_transform;
        m_transform = nullptr;
        delete m_camera;
        m_camera = nullptr;
        // The lights work on m_world, so they are removed while it still exists.
        m_lights->Remove();
        m_lights.reset();
        qv_World_Destroy(m_world);
        m_world = nullptr;
        m_setUp = false;
    }
    m_viewport.reset();
    DropAnimations();
    CancelRange(m_shaderValue, sizeof m_shaderValue);
    // Gives back one reference for each successful load in set_shader_material. A material loaded
    // twice stands in the list twice and is released twice.
    for (QV::Material* material : m_shaderMaterials) qv_Material_Release(material);
    m_shaderMaterials.clear();
}

// The class is registered with the script binding and, under the same name, with the shared part
// registry, which gets ReadScene as its way to read one from the stack.
void CZorvMIPScene::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadScene);
}

void CZorvMIPScene::GetDescription(PartDescription& out) {
    out.kind = "Part Model";
    out.detail.clear();
}

void CZorvMIPScene::PushToLua(IStack& stack) { PushOrNil(stack, this); }

// ---- The model ------------------------------------------------------------------------------------------

void CZorvMIPScene::AttachModel() {
    // Builds the chain root, m_transform, model. UpdateModelTransform writes to m_transform alone,
    // so the model's own local matrix, including the centring offset SetLump may have put there,
    // survives every frame.
    if (!m_model) return;
    m_world->GetRoot()->AttachChild(m_transform);
    m_transform->AttachChild(m_model);
}

void CZorvMIPScene::DropAnimations() {
    // Their instances and poses belong to the model they were loaded for.
    for (HierarchyAnimation& record : m_hierarchyAnimations) {
        // The instance was created from the animation, so it is destroyed before it.
        qv_HierarchyAnimInstance_Destroy(record.instance);
        qv_HierarchyAnim_Destroy(record.animation);
    }
    // Script indexes are positions in these lists, so after a model change the next clip loaded is
    // number 1 again.
    m_hierarchyAnimations.clear();
    for (CharacterAnimation& record : m_characterAnimations) qv_Animation_Destroy(record.animation);
    m_characterAnimations.clear();
}

// Animations go first, while the model they were loaded for still exists; they are dropped even
// when there is no model. Shader materials and camera settings are kept for the next model.
void CZorvMIPScene::ClearModel() {
    DropAnimations();
    if (!m_model) return;
    m_model->Detach();
    // A lump set without copying belongs to the caller and is merely detached. A loaded or copied
    // one is deleted here, after its object has been unhooked so that the lump's destructor finds
    // none on it.
    if (m_ownsModel) {
        m_model->SetObject(nullptr);
        delete m_model;
    }
    m_model = nullptr;
    m_ownsModel = false;
}

// The old model is gone before the load is tried, so a null or empty name or a failed load leaves
// the scene without a model. A lump that does load is owned by the scene.
bool CZorvMIPScene::SetModelByName(const char* name) {
    ClearModel();
    if (!name || !*name) return false;
    QV::LumpContext context;
    QV::Lump* loaded = QV::Lump::LoadFromFile(name, context);
    if (!loaded) return false;
    m_model = loaded;
    m_ownsModel = true;
    AttachModel();
    return true;
}

// Shows a lump that already exists, either itself or as a centred copy. A null lump just empties
// the scene.
void CZorvMIPScene::SetLump(QV::Lump* lump, bool copy) {
    ClearModel();
    if (!lump) return;
    // Without a copy the caller's own lump is hung under m_transform with its matrices unchanged.
    // It stays the caller's, so it has to outlive its time in the scene.
    if (!copy) {
        m_model = lump;
        m_ownsModel = false;
        AttachModel();
        return;
    }
    auto* model = new QV::Lump(kQvCopiedModelName);
    model->CopyFrom(*lump);
    // Named again after CopyFrom, so the copy bears this name whatever CopyFrom does with the
    // source's.
    model->SetName(kQvCopiedModelName);
    model->flags &= ~static_cast<std::uint32_t>(QV::Lump::WORLD_ABSOLUTE);
    // The copy takes over both of the source's matrices and then loses their translations: it
    // keeps the orientation and scale it had in its old world but not its place there, which could
    // be far outside this camera's view.
    lump->GetWorldMatrix(&model->worldMatrix);
    model->localMatrix = lump->localMatrix;
    Translation(&model->worldMatrix, 0, 0, 0);
    Translation(&model->localMatrix, 0, 0, 0);
    model->MarkMatrixDirty();
    if (QV::Model* shape = model->GetObject() ? model->GetObject()->GetModel() : nullptr) {
        // Shifts the copy so that its box centre falls on m_transform's origin and rotations turn
        // it about its middle. With no rotation, a box from (0, 0, 0) to (2, 4, 6) gets the
        // translation (-1, -2, -3). The box is that of the top lump's own model; a lump without
        // one keeps a zero translation.
        const qvV3 c = RotatedCentre({shape->boundMin, shape->boundMax}, model->localMatrix);
        Translation(&model->localMatrix, -c.x, -c.y, -c.z);
        model->MarkMatrixDirty();
    }
    m_model = model;
    m_ownsModel = true;
    AttachModel();
}

// ---- Per frame ------------------------------------------------------------------------------------------

bool CZorvMIPScene::IsSpinning() const { return m_spinForever || m_spinLeftMs > 0; }

// Renews the active mark while something moves by itself. Update ends with this call, so the mark
// is renewed from frame to frame until the model spin, the camera spin and the clip have all
// stopped. Code that starts such a motion calls it too.
void CZorvMIPScene::KeepMarked() {
    bool busy = IsSpinning() || m_cameraSpinForever || m_cameraSpinLeftMs > 0;
    // Looks at the front record, the same one UpdateCharacterAnimation advances. A held clip does
    // not count as busy, since its pose does not change, nor does a counted one whose count has
    // run out.
    if (!m_characterAnimations.empty()) {
        const std::int32_t mode = m_characterAnimations.front().mode;
        busy = busy || mode == kCaOnce || mode == kCaLoop || (mode == kCaCount && m_characterAnimations.front().count > 0);
    }
    if (busy) MarkActive();
}

// Brings everything up to date for Draw, which does no animating itself. The spins count down in
// the calls before KeepMarked, so it decides on the values left after this frame.
void CZorvMIPScene::Update(const CZorvFrameInfo& frame) {
    const float dt = static_cast<float>(frame.elapsedMs);
    UpdateCharacterAnimation(dt);
    UpdateCamera(dt);
    UpdateModelTransform(dt);
    // A running transition changes m_shaderValue and nothing else; this copy is what carries the
    // value to the materials. It is made every update, so a material added later gets the current
    // value at the next one.
    for (QV::Material* material : m_shaderMaterials) {
        std::memcpy(material->mShaderValue, m_shaderValue, sizeof m_shaderValue);
        material->mFlags &= ~kQvShaderValueFlag;
    }
    KeepMarked();
}

// Advances the front clip and poses the model. The record mixes units: elapsedMs, lengthMs and
// positionMs are milliseconds, currentTime is seconds. At speed 2, a step of 16 ms adds 32 to
// elapsedMs and 0.032 to the clip time.
void CZorvMIPScene::UpdateCharacterAnimation(float dtMs) {
    if (m_characterAnimations.empty() || !m_model) return;
    CharacterAnimation& record = m_characterAnimations.front();
    float t = 0.0f;
    switch (record.mode) {
    case kCaOnce:
        if (dtMs > 0.0f) record.elapsedMs += record.speed * dtMs;
        // The end is judged by elapsedMs against the rounded-down length. The return skips the
        // posing below, so the model stays in the pose of the update before. A clip with length 0
        // stops at its first call, even with a zero step.
        if (record.elapsedMs >= record.lengthMs) {
            record.elapsedMs = 0.0f;
            record.mode = kCaStopped;
            return;
        }
        t = record.currentTime + dtMs * 0.001f * record.speed;
        break;
    case kCaLoop:
        t = record.currentTime + dtMs * 0.001f * record.speed;
        break;
    case kCaCount:
        if (record.count <= 0) return;
        if (dtMs > 0.0f) {
            // The count is used up in milliseconds of clip time, with fractions cut off at each
            // step. From 500, at speed 1 and 16 ms a frame, it reaches -12 on the 32nd update;
            // that update still poses the model, and the next one returns above.
            record.count -= static_cast<std::int32_t>(record.speed * dtMs);
            record.elapsedMs += record.speed * dtMs;
        }
        // Catches the zero step made by play_ca, which has already posed the model at time 0.
        if (!(record.elapsedMs > 0.0f)) return;
        t = record.currentTime + dtMs * 0.001f * record.speed;
        break;
    case kCaHold:
        // The held position is set anew from positionMs on every call, so it does not drift with
        // frame time.
        t = record.positionMs * 0.001f;
        break;
    default:
        return;
    }
    record.currentTime = t;
    // The time the call returns, not the one asked for, is where the next step starts.
    record.currentTime = qv_Animation_SetTimeSlerp(m_model, record.animation, t, false, true);
}

// Rebuilds the camera from the stored settings on every update. This is how new values for
// position, target, up vector, field of view and orthographic scale reach m_camera, since their
// setters merely store them and mark the part active.
void CZorvMIPScene::UpdateCamera(float dtMs) {
    if (m_cameraSpinLeftMs > 0) m_cameraSpinLeftMs -= static_cast<std::int32_t>(dtMs);
    qvM34 matrix;
    qv_M34_SetIdentity(&matrix);
    // The spin turns the camera about the look-at point, with the up vector as axis. At 90 degrees
    // per second the stored speed is 0.09 per millisecond, so 16 ms add 1.44 degrees. When no spin
    // is running the matrix stays identity and the camera stands at m_cameraPosition itself; the
    // angle is kept and a later spin goes on from it.
    if (m_cameraSpinForever || m_cameraSpinLeftMs > 0) {
        m_cameraSpinAngle += std::fmod(dtMs * m_cameraSpinSpeed, 360.0f);
        qv_M34_SetRotateAxisAboutPoint(&matrix, m_cameraUp, m_cameraSpinAngle, m_cameraLookAt);
    }
    const float* p = m_cameraPosition;
    // Carries the camera position through the spin's rotation and adds it to the translation that
    // the turn about a point left in row 3. Without a spin this gives the plain position.
    matrix.m[3][0] += p[0] * matrix.m[0][0] + p[1] * matrix.m[1][0] + p[2] * matrix.m[2][0];
    matrix.m[3][1] += p[0] * matrix.m[0][1] + p[1] * matrix.m[1][1] + p[2] * matrix.m[2][1];
    matrix.m[3][2] += p[0] * matrix.m[0][2] + p[1] * matrix.m[1][2] + p[2] * matrix.m[2][2];
    qv_Zorv3D_AimCamera(m_camera, matrix, m_cameraLookAt, m_cameraUp, m_orthographic, m_orthographicScale, m_fov);
}

// Combines two sources of turn: m_rotation, from which a fresh matrix is built each update, and
// m_spinAccumulated, which lives on between updates. A spin that has ended therefore leaves the
// model at the angle it reached until reset_spin.
void CZorvMIPScene::UpdateModelTransform(float dtMs) {
    if (!m_transform) return;
    qvM34 rotation;
    qv_M34_SetIdentity(&rotation);
    // Rotations about different axes do not commute, so changing the order of these three calls
    // changes the pose for any script that sets more than one angle.
    qv_M34_PreRotateZ(&rotation, m_rotation[2]);
    qv_M34_PreRotateY(&rotation, m_rotation[1]);
    qv_M34_PreRotateX(&rotation, m_rotation[0]);
    // Worked out in 64 bits and stored no lower than zero. The step below needs time left after
    // the subtraction: 1000 ms at 16 ms a frame give 62 steps, and the 63rd update, at -8, gives
    // none.
    const std::int64_t left = static_cast<std::int64_t>(m_spinLeftMs) - static_cast<std::int64_t>(dtMs);
    m_spinLeftMs = left > 0 ? static_cast<std::int32_t>(left) : 0;
    if (m_spinForever || left > 0) {
        qvM34 next;
        // One fixed step per update, not scaled by dtMs; its size was settled in SetSpin. The
        // product goes into a separate matrix because m_spinAccumulated is also an input.
        qv_M34_Mul(&next, m_spinAccumulated, m_spinStep);
        m_spinAccumulated = next;
    }
    qvM34 local;
    qv_M34_Mul(&local, rotation, m_spinAccumulated);
    m_transform->MarkMatrixDirty();
    m_transform->localMatrix = local;
}

// Starts, replaces or ends the model's spin. Negative seconds spin without end, zero stops the
// turning but keeps the angle reached, and a positive number is a duration. Transitions still
// running on m_rotation are cancelled first, so those angles stay where they were.
void CZorvMIPScene::SetSpin(const qvV3& axis, const qvV3& pivot, float degreesPerSecond, std::int32_t seconds) {
    CancelRange(m_rotation, sizeof m_rotation);
    m_spinForever = seconds < 0;
    m_spinLeftMs = seconds > 0 ? seconds * 1000 : 0;
    // One frame's worth of turn at the frame rate of the moment.
    const float degrees = qv_Time_GetFrameDelta() * degreesPerSecond;
    // At 90 degrees per second and a frame delta of 1/60 second the step is 1.5 degrees, applied
    // once per update.
    qv_Zorv3D_SpinStep(&m_spinStep, axis, pivot, degrees);
    KeepMarked();
}

// Differs from SetSpin in two ways: the duration is in milliseconds, and zero means without end,
// as a negative value does. The speed is stored per millisecond to match the step UpdateCamera
// gets.
void CZorvMIPScene::SetCameraSpin(float degreesPerSecond, std::int32_t durationMs) {
    m_cameraSpinSpeed = degreesPerSecond * 0.001f;
    m_cameraSpinForever = durationMs < 1;
    m_cameraSpinLeftMs = durationMs < 1 ? 0 : durationMs;
    KeepMarked();
}

void CZorvMIPScene::ResetCameraSpin() {
    m_cameraSpinAngle = 0.0f;
    m_cameraSpinSpeed = 0.0f;
    m_cameraSpinLeftMs = 0;
    m_cameraSpinForever = false;
    // KeepMarked would see no camera spin any more, so the mark is set directly; an update is
    // still needed to move the camera back to its unspun place.
    MarkActive();
}

// ---- Drawing --------------------------------------------------------------------------------------------

void CZorvMIPScene::RenderSize(const CZorvDrawState& state, std::uint32_t* width, std::uint32_t* height) const {
    // Turns the viewport size set by scripts into render target pixels with the layout's scale, or
    // a scale of 1 when the state has no layout.
    QV_ASSERT_MSG(width && height, "RenderSize needs its width and height");
    float sx = 1.0f;
    float sy = 1.0f;
    if (state.layout) {
        const qvM23& scale = state.layout->GetTransform(CZorvScreenLayout::kScale);
        sx = scale.m[0][0];
        sy = scale.m[1][1];
    }
    // Adding a half before cutting rounds positive sizes to the nearest pixel: 333 at a scale of
    // 1.5 is 499.5 and becomes 500. Negative results are turned to 0 below, because converting
    // them straight to an unsigned type is undefined.
    const float w = std::trunc(static_cast<float>(m_viewportSize[0]) * sx + 0.5f);
    const float h = std::trunc(static_cast<float>(m_viewportSize[1]) * sy + 0.5f);
    *width = w > 0.0f ? static_cast<std::uint32_t>(w) : 0u;
    *height = h > 0.0f ? static_cast<std::uint32_t>(h) : 0u;
}

void CZorvMIPScene::Draw(const CZorvDrawState& state) {
    // Reset before the early return, so a scene without a model reports that nothing was drawn
    // instead of the last frame's result.
    m_lastDraw = Zorv3DDraw::kNothing;
    if (!m_model) return;
    m_lights->UpdateMatrices();
    qvV2 corners[4];
    // The quad's corners come from the part's size, the render resolution from the viewport size.
    // The two are independent, so a small viewport size can be shown on a large part.
    state.TransformRect(0.0f, 0.0f, std::trunc(GetWidth()), std::trunc(GetHeight()), corners);
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    RenderSize(state, &w, &h);
    QV::Viewport::Description description;
    description.width = w;
    description.height = h;
    description.camera = m_camera;
    // Passed by address, so a changed ambient colour needs no update to take effect; the next draw
    // picks it up.
    description.ambient = &m_ambient;
    m_viewport->Setup(description);
    m_viewport->SetWorld(m_world);
    // The state's offscreen target is the word that chose the corners' transform: inside a mask pass the
    // quad goes into the pass's target.
    m_lastDraw = qv_Zorv3D_DrawViewport(qv_Zorv3D_Compositor(m_compositor), m_viewport.get(), w, h, corners, state.colour,
                                        nullptr, state.offscreenTarget);
}

// ---- Script methods: the model and its lights -----------------------------------------------------------

int CZorvMIPScene::set_model(IStack& stack) {
    std::string name = TextOrNil(stack);
    Done(stack);
    // Cuts the name at its first dot, not its last: "door.low.ext" is loaded as "door".
    if (const std::size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    if (!SetModelByName(name.c_str())) {
        // Lua errors can leave by a long jump that runs no destructors. The name is therefore
        // copied to a plain array, cut to 255 characters if longer, and the string is emptied
        // before the error is raised.
        char cut[256];
        std::snprintf(cut, sizeof cut, "%s", name.c_str());
        name.clear();
        name.shrink_to_fit();
        stack.error("CZorvMIPScene::lua_setModel Could not load '%s'", cut);
    }
    return 0;
}

int CZorvMIPScene::set_lump(IStack& stack) {
    QV::Lump* lump = nullptr;
    // An explicit nil is taken off by hand and leaves the lump null, which makes SetLump clear the
    // scene.
    if (stack.size() >= 1 && stack.isNil(1)) {
        stack.popFront(1);
    } else {
        stack.get_qvLump(lump);
    }
    // Counts what is left after the lump has been read; when the second argument is missing, a
    // copy is made.
    const bool copy = stack.size() >= 1 ? Bool(stack) : true;
    Done(stack);
    SetLump(lump, copy);
    return 0;
}

int CZorvMIPScene::clear_model(IStack& stack) {
    ClearModel();
    return Done(stack);
}

// Gives the lump on show, or nil. After set_lump with a copy this is the scene's copy, not the
// lump the script passed in.
int CZorvMIPScene::get_lump(IStack& stack) {
    Done(stack);
    if (!m_model) {
        stack.return_nil();
        return 1;
    }
    stack.push_qvLump(m_model);
    return 1;
}

int CZorvMIPScene::set_light(IStack& stack) {
    // The lights read the arguments themselves, so the stack is handed over untouched.
    return m_lights->SetFromScript(stack);
}

int CZorvMIPScene::set_lit(IStack& stack) {
    m_lights->SetLit(Bool(stack));
    return Done(stack);
}

int CZorvMIPScene::clear_light(IStack& stack) {
    m_lights->Remove();
    return Done(stack);
}

// Returns the size along each axis of the box around everything under the world's root: a box from
// (-1, 0, 2) to (3, 2, 5) gives (4, 2, 3). This size is what get_bounds_midpoint hands to scripts.
qvV3 CZorvMIPScene::GetWorldExtent() const {
    qvBox box{};
    QV::Lump::GetHierarchyBounds(m_world->GetRoot(), &box, nullptr);
    return {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
}

int CZorvMIPScene::get_bounds_midpoint(IStack& stack) {
    Done(stack);
    stack.push_qvV3(GetWorldExtent());
    return 1;
}

int CZorvMIPScene::set_viewport_ambient(IStack& stack) {
    // Takes the packed colour as it stands, top byte included, whereas set_viewport_ambient_rgb
    // always fills the top byte.
    m_ambient = U32(stack);
    return Done(stack);
}

int CZorvMIPScene::set_viewport_ambient_rgb(IStack& stack) {
    // Read in separate statements because the order in which red, green and blue leave the stack
    // matters. The mask keeps the low eight bits, so 256 counts as 0. The values 255, 128 and 0
    // pack to 0xFFFF8000.
    const std::uint32_t r = U32(stack) & 0xFFu;
    const std::uint32_t g = U32(stack) & 0xFFu;
    const std::uint32_t b = U32(stack) & 0xFFu;
    m_ambient = 0xFF000000u + r * 65536u + g * 256u + b;
    return Done(stack);
}

// ---- Spherical-harmonic light ---------------------------------------------------------------------------

int CZorvMIPScene::load_sh(IStack& stack) {
    const std::string name = TextOrNil(stack);
    Done(stack);
    // A file that does not load leaves the lights as they were here (the stage empties them).
    std::vector<qvSHProbe> probes;
    // The probes read here are just a test that the file holds some; the world's light is then
    // loaded by name in the next call.
    if (name.empty() || qv_SHProbes_Load(name.c_str(), probes) == 0) return 0;
    qv_Zorv3D_LoadSH(m_world, name.c_str());
    return 0;
}

int CZorvMIPScene::set_sh_from_world(IStack& stack) {
    std::string name = TextOrNil(stack);
    Done(stack);
    qv_Zorv3D_CopySH(m_world, name.empty() ? kQvDefaultShWorld : name.c_str());
    return 0;
}

int CZorvMIPScene::set_sh_scale(IStack& stack) {
    const float scale = Scalar(stack);
    Done(stack);
    // No world is passed, so the scale is not set for this scene's world in particular.
    qv_Zorv3D_SetSHScale(scale);
    return 0;
}

// ---- Animations -----------------------------------------------------------------------------------------

CZorvMIPScene::CharacterAnimation* CZorvMIPScene::FindCharacterAnimation(std::int32_t index) {
    // Script indexes start at 1: with two clips loaded, 1 and 2 are found, while 0 and 3 give
    // null. The lower bound is tested before the cast, which would turn a negative index into a
    // huge one. The pointer lasts until the list next changes.
    if (index < 1 || static_cast<std::size_t>(index) > m_characterAnimations.size()) return nullptr;
    return &m_characterAnimations[static_cast<std::size_t>(index - 1)];
}

CZorvMIPScene::HierarchyAnimation* CZorvMIPScene::FindHierarchyAnimation(std::int32_t index) {
    if (index < 1 || static_cast<std::size_t>(index) > m_hierarchyAnimations.size()) return nullptr;
    return &m_hierarchyAnimations[static_cast<std::size_t>(index - 1)];
}

int CZorvMIPScene::load_rba(IStack& stack) {
    const std::string name = TextOrNil(stack);
    if (!m_model || name.empty()) return PushBool(stack, false);
    qvHierarchyAnim* animation = qv_HierarchyAnim_Load(name.c_str(), nullptr, nullptr);
    if (!animation) return PushBool(stack, false);
    HierarchyAnimation record;
    record.animation = animation;
    // The record is kept even if no instance comes back, so it still takes up an index; the
    // methods that use it test the instance first.
    record.instance = qv_HierarchyAnim_CreateInstance(animation, m_model);
    m_hierarchyAnimations.push_back(record);
    return PushBool(stack, true);
}

void CZorvMIPScene::PlayHierarchyAnimationArgs(IStack& stack, bool looped) {
    const std::int32_t index = S32(stack);
    const float rate = Scalar(stack);
    Done(stack);
    PlayHierarchyAnimation(index, rate, looped);
}

// Continues from the instance's present time, as no time is set here; a script that wants the
// start calls reset_rba as well. An unknown index is ignored.
void CZorvMIPScene::PlayHierarchyAnimation(std::int32_t index, float rate, bool looped) {
    HierarchyAnimation* record = FindHierarchyAnimation(index);
    if (!record || !record->instance) return;
    qv_HierarchyAnimInstance_Resume(record->instance);
    qv_HierarchyAnimInstance_SetRate(record->instance, rate);
    SetPlayOnce(record->instance, !looped);
}

void CZorvMIPScene::PauseHierarchyAnimation(std::int32_t index) {
    HierarchyAnimation* record = FindHierarchyAnimation(index);
    if (record && record->instance) qv_HierarchyAnimInstance_Pause(record->instance);
}

// Sets the time alone; whether the animation is paused or playing is not touched here.
void CZorvMIPScene::ResetHierarchyAnimation(std::int32_t index) {
    HierarchyAnimation* record = FindHierarchyAnimation(index);
    if (record && record->instance) qv_HierarchyAnimInstance_SetTime(record->instance, 0.0f);
}

void CZorvMIPScene::AdvanceHierarchyAnimation(IStack& stack, bool looped) {
    const std::int32_t index = S32(stack);
    // Has to be taken off the stack all the same, or the step would be read from the wrong place.
    Scalar(stack);  // read and not used
    const float step = Scalar(stack);
    Done(stack);
    HierarchyAnimation* record = FindHierarchyAnimation(index);
    if (!record || !record->instance) return;
    qv_HierarchyAnimInstance_Resume(record->instance);
    SetPlayOnce(record->instance, !looped);
    // The step is added to the instance's own time, so repeated calls add up.
    qv_HierarchyAnimInstance_SetTime(record->instance, record->instance->time + step);
}

int CZorvMIPScene::play_rba(IStack& stack) {
    PlayHierarchyAnimationArgs(stack, false);
    return 0;
}

int CZorvMIPScene::play_rba_looped(IStack& stack) {
    PlayHierarchyAnimationArgs(stack, true);
    return 0;
}

int CZorvMIPScene::advance_rba(IStack& stack) {
    AdvanceHierarchyAnimation(stack, false);
    return 0;
}

int CZorvMIPScene::advance_rba_looped(IStack& stack) {
    AdvanceHierarchyAnimation(stack, true);
    return 0;
}

int CZorvMIPScene::pause_rba(IStack& stack) {
    const std::int32_t index = S32(stack);
    Done(stack);
    PauseHierarchyAnimation(index);
    return 0;
}

int CZorvMIPScene::reset_rba(IStack& stack) {
    const std::int32_t index = S32(stack);
    Done(stack);
    ResetHierarchyAnimation(index);
    return 0;
}

int CZorvMIPScene::load_ca(IStack& stack) {
    const std::string name = TextOrNil(stack);
    if (!m_model || name.empty()) return PushBool(stack, false);
    qvAnimation* animation = qv_Animation_Load(name.c_str());
    if (!animation) return PushBool(stack, false);
    CharacterAnimation record;
    record.animation = animation;
    // The clip's duration rounded down to a tenth of a second.
    const float rate = animation->framesPerSecond;
    // A clip of n frames has n - 1 intervals. 31 frames at 25 per second last 1.2 seconds, giving
    // 1200 ms; 48 frames at 30 last about 1.567 seconds, giving 1500. A rate of zero gives length
    // 0 instead of a division by zero.
    const float frames = static_cast<float>(animation->frameCount) - 1.0f;
    record.lengthMs = rate > 0.0f ? std::floor(10.0f * frames / rate) * 100.0f : 0.0f;
    m_characterAnimations.push_back(record);
    return PushBool(stack, true);
}

int CZorvMIPScene::play_ca(IStack& stack) {
    const std::int32_t index = S32(stack);
    const std::int32_t count = S32(stack);
    const float speed = Scalar(stack);
    Done(stack);
    CharacterAnimation* record = FindCharacterAnimation(index);
    if (!record || !m_model) return 0;
    // Zero plays the clip once, a negative count loops it, and a positive count is the clip time
    // in milliseconds that UpdateCharacterAnimation uses up.
    record->mode = count == 0 ? kCaOnce : (count < 0 ? kCaLoop : kCaCount);
    record->count = count;
    record->state = 1;
    record->elapsedMs = 0.0f;
    record->speed = speed;
    record->currentTime = 0.0f;
    qv_Animation_Attach(m_model, record->animation, false, false);
    qv_Animation_SetTimeSlerp(m_model, record->animation, 0.0f, false, true);
    // Runs the mode's rules once with no time passed, before KeepMarked looks at the mode: a front
    // clip of length 0 that plays once is already stopped by then.
    UpdateCharacterAnimation(0.0f);
    KeepMarked();
    return 0;
}

// Stops the clip and poses the model at its start; the clip stays loaded under its index.
int CZorvMIPScene::reset_ca(IStack& stack) {
    CharacterAnimation* record = FindCharacterAnimation(S32(stack));
    Done(stack);
    if (!record || !m_model) return 0;
    record->state = 0;
    record->mode = kCaStopped;
    record->speed = 1.0f;
    record->currentTime = 0.0f;
    qv_Animation_SetTimeSlerp(m_model, record->animation, 0.0f, false, true);
    return 0;
}

int CZorvMIPScene::set_ca_speed(IStack& stack) {
    CharacterAnimation* record = FindCharacterAnimation(S32(stack));
    const float speed = Scalar(stack);
    Done(stack);
    // play_ca, reset_ca and set_ca_position all write the speed too, so a script has to call this
    // after them for it to last.
    if (record) record->speed = speed;
    return 0;
}

int CZorvMIPScene::get_ca_length(IStack& stack) {
    CharacterAnimation* record = FindCharacterAnimation(S32(stack));
    Done(stack);
    stack.push_qvScalar(record ? record->lengthMs : 0.0f);
    return 1;
}

int CZorvMIPScene::set_ca_position(IStack& stack) {
    CharacterAnimation* record = FindCharacterAnimation(S32(stack));
    const float position = Scalar(stack);
    Done(stack);
    if (!record || !m_model) return 0;
    record->state = 1;
    record->speed = 1.0f;
    record->elapsedMs = 0.0f;
    // The mode and position have to be in place before the zero step below, whose hold branch does
    // the posing. The position is in milliseconds.
    record->mode = kCaHold;
    record->positionMs = position;
    qv_Animation_Attach(m_model, record->animation, false, false);
    UpdateCharacterAnimation(0.0f);
    return 0;
}

// ---- Rotation and spin ----------------------------------------------------------------------------------

int CZorvMIPScene::set_rotation(IStack& stack) {
    const qvV3 r = V3(stack);
    const Timing t = ReadTiming(stack);
    Done(stack);
    const float target[3] = {r.x, r.y, r.z};
    // Moves the three angles together. The model turns at the next UpdateModelTransform, which
    // reads whatever the transition has reached by then; a spin goes on alongside.
    TransitionTo3(m_rotation, target, t.transition, t.durationMs);
    MarkActive();
    return 0;
}

int CZorvMIPScene::get_rotation(IStack& stack) {
    Done(stack);
    // These are the angles of the moment, part of the way there during a transition. Turn added by
    // a spin is held in m_spinAccumulated and not included.
    stack.push_qvScalar(m_rotation[0]);
    stack.push_qvScalar(m_rotation[1]);
    stack.push_qvScalar(m_rotation[2]);
    return 3;
}

int CZorvMIPScene::set_spin(IStack& stack) {
    const qvV3 axis = V3(stack);
    const qvV3 pivot = V3(stack);
    const float speed = Scalar(stack);
    const std::int32_t seconds = S32(stack);
    Done(stack);
    SetSpin(axis, pivot, speed, seconds);
    return 0;
}

int CZorvMIPScene::reset_spin(IStack& stack) {
    // With an identity step, a spin that still has time left goes on counting down without turning
    // the model. Marking the part active lets an update write the unspun matrix.
    qv_M34_SetIdentity(&m_spinStep);
    qv_M34_SetIdentity(&m_spinAccumulated);
    MarkActive();
    return Done(stack);
}

// The angle is a target in degrees, not an amount to add; rotateX and rotateY pass the script's
// value straight through.
void CZorvMIPScene::SetRotationX(float degrees, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_rotation[0], degrees, transition, durationMs);
    MarkActive();
}

void CZorvMIPScene::SetRotationY(float degrees, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_rotation[1], degrees, transition, durationMs);
    MarkActive();
}

void CZorvMIPScene::SetRotationZ(float degrees, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_rotation[2], degrees, transition, durationMs);
    MarkActive();
}

int CZorvMIPScene::rotateX(IStack& stack) {
    const float angle = Scalar(stack);
    const Timing t = ReadTiming(stack);
    Done(stack);
    SetRotationX(angle, t.durationMs, t.transition);
    return 0;
}

int CZorvMIPScene::rotateY(IStack& stack) {
    const float angle = Scalar(stack);
    const Timing t = ReadTiming(stack);
    Done(stack);
    SetRotationY(angle, t.durationMs, t.transition);
    return 0;
}

// Works by difference, unlike rotateX and rotateY, and goes through SetRotation and GetRotation
// instead of m_rotation[2]. With a current value of 30, a delta of -50 gives the target -20 and
// the sign argument -1.
int CZorvMIPScene::rotateZ(IStack& stack) {
    const float delta = Scalar(stack);
    const Timing t = ReadTiming(stack);
    Done(stack);
    SetRotation(GetRotation() + delta, delta < 0.0f ? -1 : 1, t.durationMs, t.transition);
    return 0;
}

// Reports transitions on the three m_rotation angles; a spin started by set_spin does not count.
int CZorvMIPScene::is_rotating(IStack& stack) { return PushBool(stack, IsAnimatingRange(m_rotation, sizeof m_rotation)); }

// ---- The camera -----------------------------------------------------------------------------------------

void CZorvMIPScene::SetCameraFov(float degrees, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_fov, degrees, transition, durationMs);
    MarkActive();
}

void CZorvMIPScene::SetCameraPosition(const qvV3& position, std::uint32_t durationMs, std::uint32_t transition) {
    const float target[3] = {position.x, position.y, position.z};
    TransitionTo3(m_cameraPosition, target, transition, durationMs);
    MarkActive();
}

int CZorvMIPScene::set_camera_fov(IStack& stack) {
    const float fov = Scalar(stack);
    const Timing t = ReadTiming(stack);
    Done(stack);
    SetCameraFov(fov, t.durationMs, t.transition);
    return 0;
}

int CZorvMIPScene::set_camera_pos(IStack& stack) {
    const qvV3 p = V3(stack);
    const Timing t = ReadTiming(stack);
    Done(stack);
    SetCameraPosition(p, t.durationMs, t.transition);
    return 0;
}

int CZorvMIPScene::set_camera_up(IStack& stack) {
    // Set at once, without a transition. The up vector is also the axis of the camera spin, so
    // changing it during a spin tilts the camera's path.
    m_cameraUp = V3(stack);
    MarkActive();
    return Done(stack);
}

int CZorvMIPScene::set_camera_lookat(IStack& stack) {
    // Also the point the camera spin turns about, so a new target moves the centre of that circle
    // at the next update.
    m_cameraLookAt = V3(stack);
    MarkActive();
    return Done(stack);
}

int CZorvMIPScene::set_camera_spin(IStack& stack) {
    const float speed = Scalar(stack);
    const std::int32_t duration = S32(stack);
    Done(stack);
    SetCameraSpin(speed, duration);
    return 0;
}

int CZorvMIPScene::reset_camera_spin(IStack& stack) {
    ResetCameraSpin();
    return Done(stack);
}

void CZorvMIPScene::SetViewportSize(std::int32_t width, std::int32_t height) {
    // Stored unscaled; RenderSize applies the layout's scale at each draw, so a later change of
    // layout needs no new call.
    m_viewportSize[0] = width;
    m_viewportSize[1] = height;
}

int CZorvMIPScene::set_viewport_size(IStack& stack) {
    const std::int32_t width = S32(stack);
    const std::int32_t height = S32(stack);
    SetViewportSize(width, height);
    return Done(stack);
}

int CZorvMIPScene::set_orthographic(IStack& stack) {
    m_orthographic = Bool(stack);
    MarkActive();
    return Done(stack);
}

int CZorvMIPScene::set_orthographic_scale(IStack& stack) {
    qvV2 scale{1.0f, 1.0f};
    stack.get_qvV2(scale);
    m_orthographicScale[0] = scale.x;
    m_orthographicScale[1] = scale.y;
    MarkActive();
    return Done(stack);
}

int CZorvMIPScene::post_effect_script(IStack& stack) {
    const std::string name = TextOrNil(stack);
    // The viewport's post-process context draws the scene with that script (none without a post-process
    // system); an empty name goes back to the default script.
    if (QV::IPPContext* context = m_viewport ? m_viewport->GetPostProcessContext() : nullptr)
        context->SetScript(name.empty() ? nullptr : name.c_str());
    return Done(stack);
}

// ---- Shaders and textures -------------------------------------------------------------------------------

int CZorvMIPScene::set_shader_material(IStack& stack) {
    // Does nothing without a model or with fewer than two arguments, though the material's name is
    // the one value read. Loaded materials add up in the list and stay there through model changes
    // until the part is destroyed.
    if (!m_model || stack.size() < 2) return Done(stack);
    const std::string name = TextOrNil(stack);
    Done(stack);
    if (name.empty()) return 0;
    QV::MaterialContext context;
    if (QV::Material* material = qv_Material_Load(name.c_str(), nullptr, 0, &context))
        m_shaderMaterials.push_back(material);
    return 0;
}

int CZorvMIPScene::set_shader_value(IStack& stack) {
    const float x = Scalar(stack);
    const float y = Scalar(stack);
    const float z = Scalar(stack);
    const Timing t = ReadTiming(stack);
    Done(stack);
    // Scripts set three components; the fourth is driven to 0.
    const float target[4] = {x, y, z, 0.0f};
    TransitionTo4(m_shaderValue, target, t.transition, t.durationMs);
    MarkActive();
    return 0;
}

// Shared by both texture methods: finds a material of the model by name and puts a newly loaded
// image in the given slot. It leaves the material as it was if the model, a name, the material or
// the image is missing.
void CZorvMIPScene::SetTextureSlot(IStack& stack, std::int32_t slot) {
    const std::string image = TextOrNil(stack);
    std::string materialName = TextOrNil(stack);
    Done(stack);
    if (!m_model || image.empty() || materialName.empty()) return;
    // The callback gets the name through an untyped, non-const pointer, which is why materialName
    // is not const.
    QV::Material* material = QV::Lump::FindMaterialInHierarchy(m_model, &MaterialNamed, materialName.data());
    if (!material) return;
    QV::ImageContext context;
    qvImage* loaded = qv_Image_Load(image.c_str(), &context);
    if (!loaded) return;
    // Has to be asked before the slot is filled; afterwards the answer would be lost. The effect's
    // image is reset only for a slot that was empty.
    const bool added = material->GetTexture(slot) == nullptr;
    material->SetTextureSlot(slot, loaded);
    if (added && material->GetEffect()) material->GetEffect()->SetImage(0, nullptr);
    material->mFlags &= ~kQvTextureFlag;
    // Gives back the reference from the load now that the material has been handed the image.
    qv_Image_Release(loaded);
}

int CZorvMIPScene::set_texture(IStack& stack) {
    SetTextureSlot(stack, kQvTextureSlot);
    return 0;
}

int CZorvMIPScene::set_diffusetwo_texture(IStack& stack) {
    SetTextureSlot(stack, kQvDiffuseTwoSlot);
    return 0;
}

// Still returns one value, so a script that reads a result from one of these calls gets false, not
// nil.
int CZorvMIPScene::do_nothing(IStack& stack) { return PushBool(stack, false); }
