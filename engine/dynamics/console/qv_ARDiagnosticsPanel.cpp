// The action replay's diagnostics panel.
#include "engine/dynamics/console/qv_ARDiagnosticsPanel.h"

#include "engine/dynamics/console/qv_ARDiagnosticsPanel.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageOps.h"
#include "engine/graphics/device/qv_DisplayState.h"

namespace {

// Owns the diagnostics image kept in the shared dynamics state and puts it on screen once a frame.
// Creation comes first, then other code writes into the image it gets here, then the draw shows it
// and wipes it. Without an image the draw and the release do nothing.
constexpr const char* kPanelName = "AR_Diagnostics";
constexpr int kPanelMargin = 2;  // pixels between the panel and the screen's right edge

qvARPanelState& PanelState() { return qv_Dynamics_ARPanelState(); }

}  // namespace

int qv_AR_CreateDiagnosticsPanel() {
    qvARPanelState& s = PanelState();
    if (s.image) return 0;
    s.image = qv_Image_Create(kQvARPanelWidth, kQvARPanelHeight, QV_IMAGE_8888, 0, kPanelName, nullptr);
    return s.image ? 0 : kQvImageErrorCreateFailed;
}

void qv_AR_ClearDiagnosticsPanel() {
    qvARPanelState& s = PanelState();
    // The pointer is nulled after the release, so a repeated call releases nothing and a later
    // create can make a new image.
    if (s.image) qv_Image_Release(s.image);
    s.image = nullptr;
}

void qv_AR_DrawDiagnosticsPanel() {
    qvARPanelState& s = PanelState();
    if (!s.image) return;
    // A 1920 x 1080 back buffer gives x = 1920 - 170 - 2 = 1748 and y = 540.
    const float x = static_cast<float>(qv_Display_GetBackBufferWidth()) - kQvARPanelWidth - kPanelMargin;
    const float y = static_cast<float>(qv_Display_GetBackBufferHeight() / 2);
    qv_2D_DrawImageColour(0xFFFFFFFFu, 0, x, y, 0.0f, 0.0f, s.image, nullptr, nullptr);
    qv_Image_FillColour(s.image, 0);
}

qvImage* qv_AR_GetDiagnosticsPanel() { return PanelState().image; }
