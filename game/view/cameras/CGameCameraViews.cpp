#include "game/view/cameras/CGameCameraViews.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/post/qv_YebisPPContext.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/scripting/binding/qv_AccessorValue.h"
#include "game/cameras/CamerasState.h"
#include "game/graphics/CGraphics.h"

QV::Viewport* CGameCameraViews::GetFirstViewport() { return m_graphics.GetView(0); }

QV::Viewport* CGameCameraViews::GetViewport(int index) { return m_graphics.GetView(index); }

namespace {

QV::IPPContext* FirstPostProcess(CGraphics& graphics) {
    const QV::Viewport* viewport = graphics.GetView(0);
    return viewport ? viewport->GetPostProcessContext() : nullptr;
}

}  // namespace

bool CGameCameraViews::HasPostProcess() { return FirstPostProcess(m_graphics) != nullptr; }

void CGameCameraViews::GetPostProcessValue(const char* name, qvAccessorValue* out) {
    if (!out) return;
    // A name the post-process does not know leaves the value as it finds it: empty.
    QV::PPValue value;
    if (QV::IPPContext* context = FirstPostProcess(m_graphics); context && name) context->GetProperty(name, &value);
    *out = value.value;
}

void CGameCameraViews::SetPostProcessValue(const char* name, const qvAccessorValue& value) {
    QV::IPPContext* context = FirstPostProcess(m_graphics);
    if (!context || !name) return;
    QV::PPValue tagged;
    tagged.value = value;
    context->SetProperty(name, &tagged);
}

float CGameCameraViews::GetViewDistance() {
    const QV::Viewport* viewport = m_graphics.GetView(0);
    return viewport ? viewport->GetViewDistance() : 0.0f;
}

void CGameCameraViews::SetViewDistance(float distance) {
    if (QV::Viewport* viewport = m_graphics.GetView(0)) viewport->SetViewDistance(distance);
}

void CGameCameraViews::SetScreenTransform(const qvM34& transform) {
    QV::Viewport* viewport = m_graphics.GetView(0);
    if (!viewport) return;
    // Only the turn reaches the picture: a shake never shifts it.
    qvM34 turn = transform;
    turn.m[3][0] = turn.m[3][1] = turn.m[3][2] = 0.0f;
    viewport->SetScreenTransform(turn);
}

bool CGameCameraViews::ReplaceViewportCamera(int index, QV::Lump* camera) {
    if (!m_graphics.GetView(index) || !camera) return false;
    // The scene root carries the camera so that the world's update places it with everything else.
    if (QV::Lump* root = m_graphics.GetSceneRootLump(); root && camera->parent != root) root->AppendChild(camera);
    m_graphics.SetViewCamera(index, camera);
    return true;
}

void CGameCameraViews::RestoreDefaultCamera(int index) {
    const QV::Viewport* viewport = m_graphics.GetView(index);
    if (!viewport) return;
    // The camera that goes leaves the scene root with the view, so the root never holds a lump its owner
    // is about to delete.
    QV::Lump* current = viewport->GetCameraLump();
    QV::Lump* root = m_graphics.GetSceneRootLump();
    if (current && current != m_graphics.GetDefaultCameraLump() && root && current->parent == root) current->Detach();
    m_graphics.SetViewCamera(index, nullptr);
}

void GameCameraViews_Uninstall(CGameCameraViews* views) {
    CameraServices services = qv_Cameras_GetServices();
    if (services.views != views) return;
    services.views = nullptr;
    qv_Cameras_SetServices(services);
}
