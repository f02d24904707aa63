/*
 * Keeps the light hierarchies of a private 3D world and draws that world's viewport into menus as
 * a textured quad. Lights are built or loaded first, then swapped in as a whole, and the lit flag
 * decides whether their lumps also stand in the world's light list. A draw borrows a target from
 * the compositor, clears it, queues the viewport, waits a bounded time for the target and hands it
 * back. The remaining functions aim the camera, build spin rotations and fill the world's light
 * probes, after which the renderer must rebuild its light buffer.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/parts/qv_Zorv3DView.h"

#include <cmath>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/qv_Compositor.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/graphics/data/light/qv_SHProbes.h"
#include "engine/maths/vector/qv_Orientation.h"
#include <cstring>
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"

namespace qv_zorv_3d {
namespace {

constexpr const char* kQvCopiedLightName = "mipModelLight";
constexpr qvV3 kQvDefaultLightPosition{10.0f, 10.0f, -10.0f};
// Blend value of the clearing quad: the used area is overwritten, not blended.
constexpr std::uint32_t kQvClearBlend = 9;
// A target made by the pool's job becomes usable after the device work queued for it has run; a target
// that never does must not hold the menus up, so the frame is skipped after this many rounds.
constexpr int kQvTargetWaitRounds = kQvZorv3DTargetWaitRounds;
// Axes shorter than this count as having no direction, which keeps the division by the length away
// from zero.
constexpr float kQvShortestAxis = 1.1920929e-7f;

// The size is tested as well as readiness, because the used area is worked out by dividing by it.
bool TargetUsable(const qvImage* target) {
    return qv_Image_IsReady(target) && target->GetImageWidth() > 0 && target->GetImageHeight() > 0;
}

}  // namespace
}  // namespace qv_zorv_3d

using namespace qv_zorv_3d;

// ---- Lights ---------------------------------------------------------------------------------------------

void CZorv3DLights::Remove() {
    for (QV::Lump* light : m_lights) {
        // The world's list holds plain pointers to these lumps, so they must leave it before the
        // delete. Detach then unhooks the lump from whatever parent it was hung under.
        if (m_world) m_world->RemoveLightsInHierarchy(light);
        light->Detach();
        delete light;
    }
    m_lights.clear();
}

int CZorv3DLights::SetFromScript(IStack& stack) {
    if (stack.size() >= 1 && stack.isString(1)) {
        // The text is copied into a std::string before Done finishes with the arguments, so the
        // name no longer depends on the script stack. A file that does not load is not reported to
        // the script, and the old lights stay.
        const std::string name = qv_zorv_args::TextOrNil(stack);
        qv_zorv_args::Done(stack);
        LoadFile(name.c_str());
        return 0;
    }
    QV::Lump* lump = nullptr;
    if (stack.size() >= 1 && stack.isClass(kQvLuaClassLump, 1)) stack.get_qvLump(lump);
    qv_zorv_args::Done(stack);
    if (lump) {
        CopyLump(*lump);
    } else {
        SetDefault();
    }
    return 0;
}

// Takes ownership of the new hierarchy and deletes the old ones. Callers finish building the new
// lump before they come here, so a failed load can still leave the old lights in place.
void CZorv3DLights::Replace(QV::Lump* lights) {
    Remove();
    m_lights.push_back(lights);
    if (m_lit) AddToWorld();
}

void CZorv3DLights::SetDefault() {
    qvM34 matrix;
    qv_M34_SetIdentity(&matrix);
    matrix.m[3][0] = kQvDefaultLightPosition.x;
    matrix.m[3][1] = kQvDefaultLightPosition.y;
    matrix.m[3][2] = kQvDefaultLightPosition.z;
    QV::Lump* light = QV::Lump::CreatePointLight(&matrix);
    if (!light) {
        // Unlike a failed file load, a failed creation leaves no lights at all.
        Remove();
        return;
    }
    Replace(light);
}

bool CZorv3DLights::LoadFile(const char* name) {
    if (!name || !*name) return false;
    QV::LumpContext context;
    QV::Lump* loaded = QV::Lump::LoadFromFile(name, context);
    if (!loaded) return false;
    Replace(loaded);
    return true;
}

// The source may be one of the lights held here: the copy is complete before Replace deletes them.
void CZorv3DLights::CopyLump(const QV::Lump& source) {
    auto* copy = new QV::Lump(kQvCopiedLightName);
    copy->CopyFrom(source);
    // Named again after CopyFrom, so the name holds whether or not the copying carries the
    // source's own name across.
    copy->SetName(kQvCopiedLightName);
    Replace(copy);
}

void CZorv3DLights::AddToWorld() {
    if (!m_world) return;
    for (QV::Lump* root : m_lights) {
        for (QV::Lump* lump = root; lump; lump = lump->NextInSubtree(root)) {
            if (!QV::Lump::HasLight(lump)) continue;
            bool there = false;
            // The list is searched for each light lump, so calling this again, or after a light
            // was added elsewhere, makes no second entry.
            for (const QV::Lump* other : m_world->GetLights()) there = there || other == lump;
            if (!there) m_world->AddLight(lump);
        }
    }
}

// The flag is stored even without a world or lights, since Replace reads it to decide whether
// later lights join the list. Unlighting changes the list alone; the hierarchies stay owned here.
void CZorv3DLights::SetLit(bool lit) {
    m_lit = lit;
    if (lit) {
        AddToWorld();
        return;
    }
    if (!m_world) return;
    for (QV::Lump* light : m_lights) m_world->RemoveLightsInHierarchy(light);
}

void CZorv3DLights::UpdateMatrices() {
    const QV::Lump* root = m_world ? m_world->GetRoot() : nullptr;
    for (QV::Lump* top : m_lights) {
        for (QV::Lump* lump = top; lump; lump = lump->NextInSubtree(top)) {
            if (!QV::Lump::HasLight(lump)) continue;
            // Ancestors first, up to the world's root, so that a light follows what it hangs from.
            std::vector<QV::Lump*> chain;
            // The chain is gathered from the light upwards and run backwards. For a light L under
            // A under B under the root it holds L, A, B, and the updates go B, A, L, so each world
            // matrix is built on a fresh parent. The root itself is left out; without a world the
            // climb goes to the topmost lump.
            for (QV::Lump* at = lump; at && at != root; at = at->parent) chain.push_back(at);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->UpdateWorldMatrix();
        }
    }
}

// ---- Drawing --------------------------------------------------------------------------------------------

void qv_Zorv3D_UsedAreaCoordinates(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th, qvV2 out[4]) {
    // A 256 x 128 picture in a 512 x 512 target gives u = 0.5 and v = 0.25. A target side of 0
    // gives 1 instead of a division by zero.
    const float u = tw ? static_cast<float>(w) / static_cast<float>(tw) : 1.0f;
    const float v = th ? static_cast<float>(h) / static_cast<float>(th) : 1.0f;
    out[0] = {0.0f, 0.0f};
    out[1] = {u, 0.0f};
    out[2] = {0.0f, v};
    out[3] = {u, v};
}

Zorv3DDraw qv_Zorv3D_DrawViewport(QV::Compositor* compositor, QV::Viewport* viewport, std::uint32_t width,
                                  std::uint32_t height, const qvV2 corners[4], std::uint32_t colour, qvImage* mask,
                                  qvImage* destination) {
    if (!compositor || !viewport || width == 0 || height == 0) return Zorv3DDraw::kNothing;
    // Held until the function returns, the waiting rounds included.
    qvGraphicsLockScope graphics;
    qvImage* target = compositor->RequestRenderTarget(width, height);
    if (!target) return Zorv3DDraw::kRequested;
    // A pooled target may still hold an earlier picture, so the used area is cleared before the
    // viewport is drawn over it. The order of the two calls matters.
    qv_2D_DrawImageColour(0x00000000u, kQvClearBlend, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height),
                          nullptr, target, nullptr);
    qv_2D_DrawViewport(viewport, target);
    for (int round = 0; !TargetUsable(target) && round < kQvTargetWaitRounds; ++round) qv_Graphics_ProcessPendingWork();
    Zorv3DDraw result = Zorv3DDraw::kWaiting;
    // Tested again because the loop also ends when its rounds run out; the result then stays
    // kWaiting and no quad is drawn.
    if (TargetUsable(target)) {
        qvV2 uvs[4];
        qv_Zorv3D_UsedAreaCoordinates(width, height, static_cast<std::uint32_t>(target->GetImageWidth()),
                                      static_cast<std::uint32_t>(target->GetImageHeight()), uvs);
        qv_2D_DrawQuad(corners, uvs, nullptr, colour, 0, target, mask, destination);
        result = Zorv3DDraw::kDrawn;
    }
    // Reached whether or not the quad was drawn, so a target that never became usable is not kept
    // out of the pool.
    compositor->ReturnRenderTarget(target);
    return result;
}

void qv_Zorv3D_SpinStep(qvM34* out, qvV3 axis, const qvV3& pivot, float degrees) {
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (length < kQvShortestAxis) {
        axis = {0.0f, 0.0f, 1.0f};
    } else {
        // An axis of (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
        axis = {axis.x / length, axis.y / length, axis.z / length};
    }
    qv_M34_SetRotateAxisAboutPoint(out, axis, degrees, pivot);
}

QV::Compositor* qv_Zorv3D_Compositor(QV::Compositor* given) {
    if (given) return given;
    QV::Renderer* renderer = qv_GetRenderer();
    return renderer ? &renderer->GetCompositor() : nullptr;
}

void qv_Zorv3D_AimCamera(QV::Lump* camera, const qvM34& placed, const qvV3& lookAt, const qvV3& up, bool orthographic,
                         const float orthographicScale[2], float fov) {
    QV_ASSERT_MSG(camera, "qv_Zorv3D_AimCamera needs its camera");
    // The look-at works on a copy, so the caller's placement is unchanged. The lump gets its
    // matrix even when it carries no camera object; the projection part is then skipped.
    qvM34 matrix = placed;
    qv_M34_LookAt(&matrix, lookAt, 0.0f, &up);
    camera->MarkMatrixDirty();
    camera->localMatrix = matrix;
    auto* object = dynamic_cast<QV::Camera*>(camera->GetObject());
    if (!object) return;
    if (orthographic) {
        object->SetOrthoSize(orthographicScale[0], orthographicScale[1]);
        object->SetPerspective(false);
    } else if (!object->IsPerspective() || object->GetFov() != fov) {
        object->SetHorizontalFov(fov);
        object->SetPerspective(true);
    }
    object->UpdateProjection();
}

// ---- Spherical-harmonic light ---------------------------------------------------------------------------

namespace qv_zorv_3d {
namespace {

void RequestRebuild() {
    if (QV::Renderer* renderer = qv_GetRenderer()) renderer->RequestLightBufferRebuild();
}

}  // namespace
}  // namespace qv_zorv_3d

void qv_Zorv3D_LoadSH(QV::World* world, const char* file) {
    if (!world) return;
    std::vector<qvSHProbe> probes;
    // Cleared before the load, so a missing name or a failed file leaves the world without probes,
    // and the rebuild below still takes the old light away.
    world->ClearLightProbes();
    if (file && *file) qv_SHProbes_Load(file, probes);
    for (const qvSHProbe& probe : probes) {
        QV::LightProbeRecord record;
        record.lead[0] = probe.position[0];
        record.lead[1] = probe.position[1];
        record.lead[2] = probe.position[2];
        // The value's bytes are copied as they are into the fourth lead slot, behind the position,
        // with no conversion.
        std::memcpy(&record.lead[3], &probe.value, sizeof probe.value);
        std::memcpy(record.coefficients, probe.coefficients, sizeof record.coefficients);
        world->AddLightProbe(record);
    }
    RequestRebuild();
}

void qv_Zorv3D_CopySH(QV::World* world, const char* fromWorld) {
    QV::World* source = fromWorld ? qv_World_Find(fromWorld) : nullptr;
    // Copying a world onto itself must stop here, as the clear below would otherwise empty it. A
    // missing source leaves the world's present probes alone.
    if (!world || !source || source == world) return;
    const std::vector<QV::LightProbeRecord> records = source->GetLightProbes();
    world->ClearLightProbes();
    for (const QV::LightProbeRecord& record : records) world->AddLightProbe(record);
    RequestRebuild();
}

void qv_Zorv3D_SetSHScale(float scale) {
    // Without a renderer the scale is dropped, not remembered for a later one.
    if (QV::Renderer* renderer = qv_GetRenderer()) {
        renderer->SetLightProbeScale(scale);
        renderer->RequestLightBufferRebuild();
    }
}
