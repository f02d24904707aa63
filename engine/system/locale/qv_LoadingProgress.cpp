// Loading progress sections.
#include "engine/system/locale/qv_LoadingProgress.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/locale/qv_LocaleState.h"

#include <algorithm>

namespace {

// Moves the innermost recorded section by k of its steps, clamped to its end.
void MoveBy(float k) {
    qvProgressState& progress = qv_Locale_State().progress;
    // Depth doubles as the index of the innermost section, the outermost being 1. Pushes beyond
    // the table are counted but not recorded, so moves made there are ignored until pops bring the
    // depth back in range.
    if (progress.depth == 0 || progress.depth > kQvProgressMaxSections) return;
    qvProgressSection& section = progress.sections[progress.depth];
    // A section of 4 steps moves 0.25 a step: advancing 3 gives 0.75, and 2 more stop at 1.0
    // instead of 1.25.
    section.current = std::min(section.current + k * section.step, section.end);
    // The callback receives the position in the whole load, because nested sections are stored in
    // the outermost section's 0 to 1 scale.
    if (progress.step) progress.step(section.current);
}

}  // namespace

void qv_Progress_ResetState() { qv_ProcessState_Reset(qv_Locale_State().progress); }

void qv_Progress_PushSection(std::uint32_t steps) {
    qvProgressState& progress = qv_Locale_State().progress;
    // Zero steps count as one to keep the divisions below defined; the begin callback still
    // receives the caller's own number.
    const std::uint32_t n = steps == 0 ? 1 : steps;
    if (progress.depth == 0) {
        progress.sections[1] = {0.0f, 1.0f, 1.0f / static_cast<float>(n), 0.0f};
        if (progress.begin) progress.begin(steps);
    } else if (progress.depth < kQvProgressMaxSections) {
        const qvProgressSection& outer = progress.sections[progress.depth];
        // The new section spans exactly one step of the outer one. With the outer at 0.25 and a
        // step of 0.25, 5 inner steps cover 0.25 to 0.5 in moves of 0.05.
        progress.sections[progress.depth + 1] = {outer.current, outer.current + outer.step,
                                                 outer.step / static_cast<float>(n), outer.current};
    }
    // The depth is a byte: a push that would wrap it is ignored (no load nests 255 deep).
    if (progress.depth < 0xFF) ++progress.depth;
}

void qv_Progress_Step() { MoveBy(1.0f); }

void qv_Progress_Advance(std::uint32_t k) { MoveBy(static_cast<float>(k)); }

// Popping leaves the outer section where it was at the push, so the caller must still step it;
// that step lands where a finished inner section ended.
void qv_Progress_PopSection() {
    qvProgressState& progress = qv_Locale_State().progress;
    // A surplus pop is ignored, which keeps the byte from wrapping and the end callback from
    // firing again.
    if (progress.depth == 0) return;
    if (--progress.depth == 0 && progress.end) progress.end();
}

void qv_Progress_Message(const char* message) {
    qvProgressState& progress = qv_Locale_State().progress;
    if (progress.text) progress.text(message);
}

// The previous callback is returned so that a caller can put it back later; null turns the
// notification off.
qvProgressBeginCallback qv_Progress_SetBeginCallback(qvProgressBeginCallback callback) {
    qvProgressState& progress = qv_Locale_State().progress;
    const qvProgressBeginCallback previous = progress.begin;
    progress.begin = callback;
    return previous;
}

qvProgressStepCallback qv_Progress_SetStepCallback(qvProgressStepCallback callback) {
    qvProgressState& progress = qv_Locale_State().progress;
    const qvProgressStepCallback previous = progress.step;
    progress.step = callback;
    return previous;
}

qvProgressTextCallback qv_Progress_SetTextCallback(qvProgressTextCallback callback) {
    qvProgressState& progress = qv_Locale_State().progress;
    const qvProgressTextCallback previous = progress.text;
    progress.text = callback;
    return previous;
}

// The callback is looked up when the outermost section is popped, so one set in the middle of a
// load still receives that load's end.
qvProgressEndCallback qv_Progress_SetEndCallback(qvProgressEndCallback callback) {
    qvProgressState& progress = qv_Locale_State().progress;
    const qvProgressEndCallback previous = progress.end;
    progress.end = callback;
    return previous;
}
