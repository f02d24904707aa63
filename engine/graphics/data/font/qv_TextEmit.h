// The emission steps of the wide-text path, shared by the entry points: the run and layout emitters and
// the bounds they collect. Callers hold the text layout lock.
#pragma once

#include "engine/graphics/data/font/qv_TextLayout.h"
#include "engine/graphics/data/font/qv_TextState.h"

struct qvTextEmitContext {
    int mode = kQvTextMode_Draw;
    bool collectBounds = false;
    bool subPixel = false;
    bool altCentring = false;
    const float* fadePoints = nullptr;
    int fadeCount = 0;
    float bounds[4] = {};  // min x, min y, max x, max y after the transform
};

void qv_TextEmit_ResetBounds(qvTextEmitContext* context);
// Emits a run at pen x (and a vertical offset, for raised annotations) under the transform; the pen x
// after it. Model mode writes the glyph quads into the mesh target (qv_TextState.h); bounds mode queues
// nothing.
float qv_TextEmit_Run(const qvTextLayout& layout, const qvTextRun& run, float penX, float yOffset,
                      const float transform[6], qvTextEmitContext* context) QV_REQUIRES(qv_Text_State().lock);
// Emits every line (or only lineIndex) and records the last pen, size and line.
void qv_TextEmit_Layout(const qvTextLayout& layout, const float transform[6], int lineIndex, int lineMode,
                        qvTextEmitContext* context) QV_REQUIRES(qv_Text_State().lock);
// x, y, width, height of the collected bounds (zeros when nothing was emitted).
void qv_TextEmit_Bounds(const qvTextEmitContext& context, float outRect[4]);
