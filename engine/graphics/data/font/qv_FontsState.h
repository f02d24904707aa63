// The fonts' part of the graphics data record (qvGraphicsDataState::fonts): the font system, the
// text layout's state and its test view. Only the sources of engine/graphics/data/font use it.
#pragma once

#include <atomic>

#include "engine/graphics/data/font/qv_FontSystem.h"
#include "engine/graphics/data/font/qv_TextMesh.h"
#include "engine/graphics/data/font/qv_TextState.h"

struct qvFontsState {
    qvFontSystem system;  // qv_Font_State
    qvTextState text;
    qvTextTestViewState testView;
    std::atomic<bool> runsOverflowLogged{false};  // a text with too many font runs is logged once
};

// This part of the graphics data record (qv_GraphicsData_State() made on first use).
qvFontsState& qv_GraphicsData_FontsState();
