// The wide-text path's state: the text layout lock and everything it guards (the font and
// colour stacks, the line-break mode, the global flags, the continuation switch, the last pen and size,
// the hook). qv_Text_ResetState resets it at the font system's start-up and shut-down.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_TextLayout.h"
#include "engine/system/locks/qv_Mutex.h"

struct qvTextColourEntry {
    std::uint32_t colours[4];
    std::uint32_t blendMode;
};

namespace QV {
class Model;
}

// Where model-mode emission writes: the model, the next source vertex and face, and the units per pixel
// of the two axes.
struct qvTextMeshTarget {
    QV::Model* model = nullptr;
    int vertex = 0;
    int face = 0;
    float unitsX = 1.0f;
    float unitsY = 1.0f;
};

struct qvTextState {
    qvMutex lock;
    std::vector<qvFont*> fontStack QV_GUARDED_BY(lock);
    std::vector<qvTextColourEntry> colourStack QV_GUARDED_BY(lock);
    bool stackFullLogged QV_GUARDED_BY(lock) = false;
    int lineBreakMode QV_GUARDED_BY(lock) = 0;
    std::uint32_t flags QV_GUARDED_BY(lock) = 0;
    bool noContinuation QV_GUARDED_BY(lock) = false;
    float lastPenX QV_GUARDED_BY(lock) = 0.0f;
    float lastPenY QV_GUARDED_BY(lock) = 0.0f;
    float lastWidth QV_GUARDED_BY(lock) = 0.0f;
    float lastHeight QV_GUARDED_BY(lock) = 0.0f;
    int lastLineIndex QV_GUARDED_BY(lock) = 0;
    float lastLineWidth QV_GUARDED_BY(lock) = 0.0f;
    qvTextHook hook QV_GUARDED_BY(lock) = nullptr;
    qvTextMeshTarget mesh QV_GUARDED_BY(lock);
};

// The record, within the graphics data library's (qv_GraphicsData_State().fonts.text). The lock
// annotations of the text functions name it through this accessor, which this header can declare.
qvTextState& qv_Text_State();

// The layout without taking the lock (the caller holds it).
void qv_Text_LayoutUnlocked(qvTextLayout* layout) QV_REQUIRES(qv_Text_State().lock);

// The steps the entry points share (qv_TextWide.cpp):
// the font to use (null: the default font), or null with last error 281 when it or a bracket font has no
// atlas;
qvFont* qv_Text_UsableFont(qvFont* font, qvFont* const* brackets = nullptr, int count = 0);
// the transform of the global text rotation at a point;
void qv_Text_RotationTransform(float x, float y, float out[6]);
// the calling thread's layout record laid out (with bracket fonts when given), the last line recorded;
qvTextLayout& qv_Text_LayOutLocked(qvFont* font, const char16_t* text, std::uint32_t flags, float wrapWidth,
                                   qvFont* const* brackets, const char16_t* opens, const char16_t* closes, int count)
    QV_REQUIRES(qv_Text_State().lock);
// the fit-to-width factor of a layout (1 when the text is not to be scaled).
float qv_Text_FitFactor(const qvTextLayout& layout, std::uint32_t flags, float wrapWidth);
