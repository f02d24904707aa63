// Loading progress sections.
#include "engine/system/locale/qv_LoadingProgress.h"

#include "engine/system/objects/qv_ProcessState.h"

#include <algorithm>

namespace {

struct Section {
    float start;
    float end;
    float step;
    float current;
};

// The loading progress's process-wide state: the open sections and the installed call-backs. Main
// thread only.
struct ProgressState {
    // The depth counts every open section, also those past the last record.
    std::uint8_t depth = 0;
    Section sections[kQvProgressMaxSections + 1] = {};  // records 1 to 16; slot 0 unused

    qvProgressBeginCallback begin = nullptr;
    qvProgressStepCallback step = nullptr;
    qvProgressTextCallback text = nullptr;
    qvProgressEndCallback end = nullptr;
};
ProgressState g_progress;

// Moves the innermost recorded section by k of its steps, clamped to its end.
void MoveBy(float k) {
    if (g_progress.depth == 0 || g_progress.depth > kQvProgressMaxSections) return;
    Section& section = g_progress.sections[g_progress.depth];
    section.current = std::min(section.current + k * section.step, section.end);
    if (g_progress.step) g_progress.step(section.current);
}

}  // namespace

void qv_Progress_ResetState() { qv_ProcessState_Reset(g_progress); }

void qv_Progress_PushSection(std::uint32_t steps) {
    const std::uint32_t n = steps == 0 ? 1 : steps;
    if (g_progress.depth == 0) {
        g_progress.sections[1] = {0.0f, 1.0f, 1.0f / static_cast<float>(n), 0.0f};
        if (g_progress.begin) g_progress.begin(steps);
    } else if (g_progress.depth < kQvProgressMaxSections) {
        const Section& outer = g_progress.sections[g_progress.depth];
        g_progress.sections[g_progress.depth + 1] = {outer.current, outer.current + outer.step,
                                                   outer.step / static_cast<float>(n), outer.current};
    }
    // The depth is a byte: a push that would wrap it is ignored (no load nests 255 deep).
    if (g_progress.depth < 0xFF) ++g_progress.depth;
}

void qv_Progress_Step() { MoveBy(1.0f); }

void qv_Progress_Advance(std::uint32_t k) { MoveBy(static_cast<float>(k)); }

void qv_Progress_PopSection() {
    if (g_progress.depth == 0) return;
    if (--g_progress.depth == 0 && g_progress.end) g_progress.end();
}

void qv_Progress_Text(const char* message) {
    if (g_progress.text) g_progress.text(message);
}

qvProgressBeginCallback qv_Progress_SetBeginCallback(qvProgressBeginCallback callback) {
    const qvProgressBeginCallback previous = g_progress.begin;
    g_progress.begin = callback;
    return previous;
}

qvProgressStepCallback qv_Progress_SetStepCallback(qvProgressStepCallback callback) {
    const qvProgressStepCallback previous = g_progress.step;
    g_progress.step = callback;
    return previous;
}

qvProgressTextCallback qv_Progress_SetTextCallback(qvProgressTextCallback callback) {
    const qvProgressTextCallback previous = g_progress.text;
    g_progress.text = callback;
    return previous;
}

qvProgressEndCallback qv_Progress_SetEndCallback(qvProgressEndCallback callback) {
    const qvProgressEndCallback previous = g_progress.end;
    g_progress.end = callback;
    return previous;
}
