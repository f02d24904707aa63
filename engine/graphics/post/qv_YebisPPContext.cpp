// The kit system's viewport context.
#include "engine/graphics/post/qv_YebisPPContext.h"

#include <mutex>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/post/qv_YebisScript.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"

namespace QV {

namespace {

// Keeps what post-processing needs to know about one viewport: a settings script, which it holds a
// reference to, and the camera of this frame and the last. Switches such as HDR or motion blur are
// read from and written to the script itself, so contexts sharing a script share them. Access by
// property name goes through one lock for the whole process, made on first use.
std::mutex& PropertyLock() {
    static std::mutex lock;
    return lock;
}

// Each link of the chain from viewport to camera may be null, and the result is then null as well.
Camera* CameraOf(const Viewport* viewport) {
    Lump* lump = viewport ? viewport->GetCameraLump() : nullptr;
    LumpObject* object = lump ? lump->GetObject() : nullptr;
    return object ? object->AsCamera() : nullptr;
}

}  // namespace

// Both matrices start as identity, so they are usable before the first UpdateCameraHistory. A null
// script is replaced by whatever FindOrLoad gives for a null name.
YebisPPContext::YebisPPContext(YebisScript* script) : m_script(script) {
    qv_M44_SetIdentity(&m_camera);
    qv_M44_SetIdentity(&m_previousCamera);
    if (!m_script) m_script = YebisScript::FindOrLoad(nullptr);
}

YebisPPContext::~YebisPPContext() {
    if (m_script) m_script->Release();
}

void YebisPPContext::SetScript(const char* name) {
    YebisScript* next = YebisScript::FindOrLoad(name);
    YebisScript* previous = m_script;
    m_script = next;
    if (previous) previous->Release();
}

void YebisPPContext::SetViewport(Viewport* viewport) {
    m_viewport = viewport;
    // Without a camera the values of the previous viewport's camera stay in place.
    if (Camera* camera = CameraOf(viewport)) m_values = {camera->GetNear(), camera->GetFar(), camera->GetFov()};
}

bool YebisPPContext::IsHDREnabled() { return m_script->hdrEnabled; }

void YebisPPContext::SetProperty(const char* name, const PPValue* value) {
    if (!value) return;
    std::lock_guard<std::mutex> hold(PropertyLock());
    m_script->SetProperty(name, value->value);
}

void YebisPPContext::GetProperty(const char* name, PPValue* value) {
    if (!value) return;
    std::lock_guard<std::mutex> hold(PropertyLock());
    m_script->GetProperty(name, value->value);
}

bool YebisPPContext::IsAntiAliasingOn() const { return m_script->aaEnabled; }
void YebisPPContext::SetAntiAliasingOn(bool on) { m_script->aaEnabled = on; }
bool YebisPPContext::IsMotionBlurOn() const { return m_script->motionblurEnabled; }
void YebisPPContext::SetMotionBlurOn(bool on) { m_script->motionblurEnabled = on; }
void YebisPPContext::SetHDREnabled(bool on) { m_script->hdrEnabled = on; }

void YebisPPContext::UpdateCameraHistory(const Graphics::View& view) {
    Camera* camera = CameraOf(m_viewport);
    if (!camera) return;
    // The copies must come before the new values are written; otherwise both frames would hold the
    // same camera and show no motion.
    m_previousCamera = m_camera;
    m_previousValues = m_values;
    qv_M34_ToM44(&m_camera, view.GetCameraMatrix());
    m_values.nearPlane = view.GetNear();
    m_values.farPlane = view.GetFar();
    // The view supplies the planes but not the field of view, which stays as SetViewport took it
    // and is read from the camera here only while it is 0.
    if (m_values.fov == 0.0f) m_values.fov = camera->GetFov();
}

}  // namespace QV
