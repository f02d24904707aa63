// The action replay's diagnostics panel: a small image, "AR_Diagnostics" (170 x 84), drawn at the right
// edge of the screen, half-way down, and cleared after each draw for the next frame's contents.
//
// The panel's image is part of the dynamics state record (one reference, released by the dynamics
// shut-down through qv_AR_ClearDiagnosticsPanel). Main thread.
#pragma once

class qvImage;

inline constexpr int kQvARPanelWidth = 170;
inline constexpr int kQvARPanelHeight = 84;

struct qvARPanelState {
    qvImage* image = nullptr;
};

// 0, or 10 when the image cannot be created (no graphics device); once made, later calls do nothing.
int qv_AR_CreateDiagnosticsPanel();
// Releases the panel's image.
void qv_AR_ClearDiagnosticsPanel();
// Draws the panel (untinted) with its top-left corner at (screen width - 172, screen height / 2), then
// clears its image to 0; nothing without the panel.
void qv_AR_DrawDiagnosticsPanel();
qvImage* qv_AR_GetDiagnosticsPanel();

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvARPanelState& qv_Dynamics_ARPanelState();
