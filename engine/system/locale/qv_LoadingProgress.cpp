// Loading progress sections.
#include "engine/system/locale/qv_LoadingProgress.h"

#include <algorithm>

namespace {

struct Section {
    float start;
    float end;
    float step;
    float current;
};

// The depth counts every open section, also those past the last record.
std::uint8_t g_progressDepth = 0;
Section g_progressSections[kQvProgressMaxSections + 1] = {};  // records 1 to 16; slot 0 unused

qvProgressBeginCallback g_progressBegin = nullptr;
qvProgressStepCallback g_progressStep = nullptr;
qvProgressTextCallback g_progressText = nullptr;
qvProgressEndCallback g_progressEnd = nullptr;

// Moves the innermost recorded section by k of its steps, clamped to its end.
void MoveBy(float k) {
    if (g_progressDepth == 0 || g_progressDepth > kQvProgressMaxSections) return;
    Section& section = g_progressSections[g_progressDepth];
    section.current = std::min(section.current + k * section.step, section.end);
    if (g_progressStep) g_progressStep(section.current);
}

}  // namespace

void qv_Progress_PushSection(std::uint32_t steps) {
    const std::uint32_t n = steps == 0 ? 1 : steps;
    if (g_progressDepth == 0) {
        g_progressSections[1] = {0.0f, 1.0f, 1.0f / static_cast<float>(n), 0.0f};
        if (g_progressBegin) g_progressBegin(steps);
    } else if (g_progressDepth < kQvProgressMaxSections) {
        const Section& outer = g_progressSections[g_progressDepth];
        g_progressSections[g_progressDepth + 1] = {outer.current, outer.current + outer.step,
                                                   outer.step / static_cast<float>(n), outer.current};
    }
    // The depth is a byte: a push that would wrap it is ignored (no load nests 255 deep).
    if (g_progressDepth < 0xFF) ++g_progressDepth;
}

void qv_Progress_Step() { MoveBy(1.0f); }

void qv_Progress_Advance(std::uint32_t k) { MoveBy(static_cast<float>(k)); }

void qv_Progress_PopSection() {
    if (g_progressDepth == 0) return;
    if (--g_progressDepth == 0 && g_progressEnd) g_progressEnd();
}

void qv_Progress_Text(const char* message) {
    if (g_progressText) g_progressText(message);
}

qvProgressBeginCallback qv_Progress_SetBeginCallback(qvProgressBeginCallback callback) {
    const qvProgressBeginCallback previous = g_progressBegin;
    g_progressBegin = callback;
    return previous;
}

qvProgressStepCallback qv_Progress_SetStepCallback(qvProgressStepCallback callback) {
    const qvProgressStepCallback previous = g_progressStep;
    g_progressStep = callback;
    return previous;
}

qvProgressTextCallback qv_Progress_SetTextCallback(qvProgressTextCallback callback) {
    const qvProgressTextCallback previous = g_progressText;
    g_progressText = callback;
    return previous;
}

qvProgressEndCallback qv_Progress_SetEndCallback(qvProgressEndCallback callback) {
    const qvProgressEndCallback previous = g_progressEnd;
    g_progressEnd = callback;
    return previous;
}
