// The wide-text path's process-wide record: the text layout lock and everything it guards (the font and
// colour stacks, the line-break mode, the global flags, the continuation switch, the last pen and size,
// the hook). qv_Text_ResetState resets it at the font system's start-up and shut-down.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_TextLayout.h"
#include "engine/system/jobs/qv_Mutex.h"

struct qvTextColourEntry {
    std::uint32_t colours[4];
    std::uint32_t blendMode;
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
};

extern qvTextState g_qvTextState;

// The layout without taking the lock (the caller holds it).
void qv_Text_LayoutUnlocked(qvTextLayout* layout) QV_REQUIRES(g_qvTextState.lock);
