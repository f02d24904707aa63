// qv_Display_Open: turns the game's display request into the graphics system's display description,
// creates the game window when there is none, opens (or re-opens) the display and publishes the screen
// metrics (qv_Display_GetScreenMetrics).
//
// The font and touch-input code above this library adapt to the new screen through the hooks their
// start-up installs (qv_DisplayOpen_SetHooks); an empty slot is skipped.
//
// Threads: main thread, under the graphics-device lock (taken here as well). It pumps the waiting window
// messages itself, so window procedures run inside it.
#pragma once

#include <cstdint>

#include "engine/graphics/device/qv_DisplayDesc.h"
#include "engine/graphics/device/qv_DisplayFlags.h"

struct qvDisplayRequest {
    std::uint32_t windowWidth = 0;   // 0: the mode's
    std::uint32_t windowHeight = 0;
    std::uint32_t modeWidth = 0;     // at least 1 is used
    std::uint32_t modeHeight = 0;
    // The description to fill (its multisample setting is the request's); null uses one of the call's own.
    QV::Graphics::DisplayDesc* desc = nullptr;
    std::uint32_t flags = 0;         // kQvDisplay... bits
    std::uint32_t refreshNumerator = 0;
    std::uint32_t refreshDenominator = 0;
};

struct qvDisplayOpenHooks {
    void (*resetTouchPoints)();  // the touch-input code forgets its touch points
    void (*screenChanged)();     // the font code adapts to the new screen size
    void (*startInput)();        // the input layer finds its devices, once the graphics system is open
};
void qv_DisplayOpen_SetHooks(const qvDisplayOpenHooks& hooks);

// 0, the window's creation code, or 69 when the display cannot be opened (the previous display is kept
// and the game may try other settings).
int qv_Display_Open(qvDisplayRequest request);

// The engine's display-open entry: under the graphics-device lock, qv_Display_Open; after the first
// success the graphics effect scripts are run and the graphics-open flag set. Same answers.
int qv_Graphics_Open(const qvDisplayRequest& request);
// Set by the first successful qv_Graphics_Open, cleared when the graphics system goes.
bool qv_Graphics_IsOpen();
void qv_Graphics_ClearOpen();
