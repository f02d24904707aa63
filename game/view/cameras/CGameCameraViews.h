// CGameCameraViews: the game's graphics views as the cameras reach them. The first view is the graphics
// object's view 0, the one a camera drives: its viewport (whose camera lump carries the field of view and
// the near plane), its post-process context's values, its view distance and its screen transform. A grip
// puts its camera lump into the viewport of its view index, under the scene root, and gives the view the
// graphics object's default camera lump back when it goes.
//
// The application makes one with its graphics object, installs it in the camera services with the others
// at start-up and takes it out before the graphics object goes. Every call answers "no view" (null, false, 0, nothing written) before display
// start, when the views have no viewports yet.
//
// Threads: main thread only (post-process values go through the context, which takes its own lock).
#pragma once

#include "game/cameras/ICameraServices.h"

class CGraphics;

class CGameCameraViews final : public ICameraViews {
public:
    explicit CGameCameraViews(CGraphics& graphics) : m_graphics(graphics) {}

    QV::Viewport* GetFirstViewport() override;
    bool HasPostProcess() override;
    void GetPostProcessValue(const char* name, qvAccessorValue* out) override;
    void SetPostProcessValue(const char* name, const qvAccessorValue& value) override;
    float GetViewDistance() override;
    void SetViewDistance(float distance) override;
    void SetScreenTransform(const qvM34& transform) override;
    QV::Viewport* GetViewport(int index) override;
    bool ReplaceViewportCamera(int index, QV::Lump* camera) override;
    void RestoreDefaultCamera(int index) override;

private:
    CGraphics& m_graphics;
};

// Takes the views out of the camera services; views that others installed stay in place.
void GameCameraViews_Uninstall(CGameCameraViews* views);
