// Frame stepping: loading the recorded frame timing, replaying and undoing blocks, and the multi-frame
// skipping with the object map.
#include "engine/replay/qv_ARPlayback.h"

#include "engine/replay/qv_ARState.h"
#include "engine/replay/qv_LocalisedEffect.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimeFrameStats.h"

#include <algorithm>
#include <cstdlib>

namespace {
using namespace qv_ar_internal;

// Bounds the searches of FindBoundaries in recorded time, so loading the timing never scans a
// whole ring that holds few boundaries. The price is that fewer boundaries than wanted may come
// back.
constexpr std::int32_t kBoundarySearchMs = 1000;
constexpr int kMaxTimingSteps = 10;

// The first (and second) frame boundary a walk meets.
struct BoundarySearch {
    // Must be 1 or 2: it is the only thing that keeps the index in TakeBoundary inside the
    // two-element array.
    int wanted;
    int found;
    qvARFrameBoundary boundary[2];
};

// Copies each boundary out, so the result doesn't point into the ring, and stops the walk once
// enough are held. With wanted 2, the first call answers false and the second true.
bool TakeBoundary(qvARSessionType*, void*, const void* payload, std::int32_t, void* user) {
    auto* search = static_cast<BoundarySearch*>(user);
    qv_AR_ReadFrameBoundary(payload, &search->boundary[search->found]);
    return ++search->found >= search->wanted;
}

// Callers must check found before they read an entry, since the walk can end at its time limit or
// at an end of the ring first.
BoundarySearch FindBoundaries(std::uint32_t direction, int wanted) {
    BoundarySearch search{wanted, 0, {}};
    qv_AR_Walk(qv_AR_GetFrameBoundaryType(), nullptr, direction, TakeBoundary, kBoundarySearchMs, nullptr, &search, 0,
               nullptr, nullptr);
    return search;
}

// Needed because a walk without an item callback stops at the first matching item. This one lets
// the frame limit decide where the walk ends.
bool NeverStop(qvARSessionType*, void*, const void*, std::int32_t, void*) { return false; }

// Where a step of m frames (m >= 3) will stop: the boundary it ends on, found before it runs, so that
// types that skip intermediate items can replay only the item of each object nearest to it. Null when
// the run ends early at an end of the ring (then every item is applied).
const std::uint8_t* FindTarget(int n, int m) {
    const Ring& r = AR().ring;
    const qvARSessionType* boundary_type = qv_AR_GetFrameBoundaryType();
    if (n < 0) {
        const std::uint8_t* target = nullptr;
        int frames = 0;
        qv_AR_Walk(qv_AR_GetFrameBoundaryType(), nullptr, kQvARWalkBackwards, NeverStop, 0, nullptr, nullptr, m,
                   &target, &frames);
        // Fewer than m boundaries means the run will hit the oldest block first, so there is no
        // stopping place to choose items by.
        return (target == r.cursor || frames < m) ? nullptr : target;
    }
    // Forwards the run stops on the m-th boundary after the cursor (the one it stands on is passed over
    // first), so that is the target: the items nearest before it are the last ones of the run.
    std::uint8_t* const saved = r.cursor;
    const std::uint8_t* target = nullptr;
    // Mirrors the forward step, which also passes the boundary it stands on. Standing on B0 with m
    // = 3, the loop counts B1, B2 and B3 and takes B3; if B0 counted, the target would fall one
    // frame short.
    if (qv_AR_TypeAtCursor() == boundary_type) qv_AR_CursorForward();
    for (int count = 0; !qv_AR_CursorAtLive();) {
        if (qv_AR_TypeAtCursor() == boundary_type && ++count == m) {
            target = r.cursor;
            break;
        }
        qv_AR_CursorForward();
    }
    // The search moved the shared cursor itself, so it has to go back before the run starts from
    // it.
    AR().ring.cursor = saved;
    return target;
}

struct MapSearch {
    // Points into the ring and owns nothing; null means the walk met no item of that type and
    // object.
    const std::uint8_t* payload;
};

bool TakeFirstPayload(qvARSessionType*, void*, const void* payload, std::int32_t, void* user) {
    static_cast<MapSearch*>(user)->payload = static_cast<const std::uint8_t*>(payload);
    return true;
}

// Whether an item is the one chosen for its object on this multi-frame step.
bool IsChosenItem(qvARSessionType* type, void* object, const std::uint8_t* payload, const std::uint8_t* target,
                  float direction) {
    Playback& pb = ARPlayback();
    const auto key = std::make_pair(static_cast<const qvARSessionType*>(type), static_cast<const void*>(object));
    // The first item met for a type and object pays for the search, and later ones in the same run
    // reuse its answer.
    auto found = pb.object_map.find(key);
    if (found == pb.object_map.end()) {
        Ring& r = AR().ring;
        std::uint8_t* const saved = r.cursor;
        // The search starts at the target and goes against the play direction, so it meets the
        // last item the run would apply. For items at frames 1, 2 and 3 of a three-frame forward
        // step, that is the one in frame 3, and the other two are skipped.
        r.cursor = const_cast<std::uint8_t*>(target);
        MapSearch search{nullptr};
        qv_AR_Walk(type, object, direction > 0.0f ? kQvARWalkBackwards : kQvARWalkForwards, TakeFirstPayload, 0,
                   nullptr, &search, 0, nullptr, nullptr);
        r.cursor = saved;
        // With nothing to choose from, the item is applied rather than lost. No entry is stored,
        // so the next item searches again.
        if (!search.payload) return true;
        found = pb.object_map.emplace(key, search.payload).first;
    }
    // Compares addresses in the ring, not contents, so two items with equal data still count as
    // different.
    return found->second == payload;
}

using ItemHandler = void (*)(qvARSessionType* type, void* object, const std::uint8_t* payload);

void ForwardHandler(qvARSessionType* type, void* object, const std::uint8_t* payload) {
    if (type->apply) type->apply(type, payload, nullptr, object, 1.0f);
}

// Here user is the payload to pass over, which makes the search go on to the next older item.
bool SkipPayload(const void* payload, void* user) { return payload != user; }

// Undoes one item in the way its type's reverse_mode asks for. The cursor must stand on the item's
// block, because the searches for earlier items start there. Modes without a case do nothing.
void ReverseHandler(qvARSessionType* type, void* object, const std::uint8_t* payload) {
    qvARBlendContext context{nullptr, 0, nullptr, 0};
    switch (type->reverse_mode) {
    // Mode 1 hands the item's own payload back with direction -1, for types whose apply can invert
    // itself.
    case 1:
        if (type->apply) type->apply(type, payload, nullptr, object, -1.0f);
        break;
    case 2:
    // Modes 2 and 3 restore the state recorded before this item by applying the previous one. They
    // differ when none lies within the search window: mode 2 leaves the object as it is, mode 3
    // falls back to the item's own payload.
    case 3: {
        const void* previous = qv_AR_FindPreviousItem(type, object, nullptr, type->search_window_ms, nullptr, nullptr);
        if (!previous && type->reverse_mode == 3) previous = payload;
        if (previous && type->apply) type->apply(type, previous, nullptr, object, -1.0f);
        break;
    }
    case 4:
    case 6:
        // Modes 4 and 6 blend from earlier items, and mode 6 also looks up the one before the
        // previous. Blend is called even when the search finds nothing, so it must cope with null
        // entries in the context.
        context.previous = qv_AR_FindPreviousItem(type, object, nullptr, type->search_window_ms, nullptr,
                                                  &context.previous_time_ms);
        if (type->reverse_mode == 6 && context.previous) {
            context.before_previous =
                qv_AR_FindPreviousItem(type, object, SkipPayload, type->search_window_ms,
                                       const_cast<void*>(context.previous), &context.before_previous_time_ms);
        }
        if (type->blend) type->blend(type, payload, &context, object, 1.0f);
        break;
    case 5:
        // Mode 5 does no search, so blend gets an empty context and has only the payload to work
        // from.
        if (type->blend) type->blend(type, payload, &context, object, 1.0f);
        break;
    default:
        break;
    }
}

// Applies the handler to each item of the block at the cursor (with a target, only the item chosen for
// each object). Other descriptions call it qv_AR_ApplyBlock and let a handler stop the block; neither
// handler ever does, so it answers nothing.
void ApplyBlock(ItemHandler handler, const std::uint8_t* target, float direction) {
    const std::uint8_t* block = AR().ring.cursor;
    qvARSessionType* type = qv_AR_GetSessionType(qv_AR_BlockSlot(block));
    // A block whose slot has no type can't be split into items, as the item size comes from the
    // type.
    if (!type) return;
    ForEachBlockItem(type, block, [&](void* object, const std::uint8_t* payload) {
        if (!target || IsChosenItem(type, object, payload, target, direction)) handler(type, object, payload);
        return false;
    });
}

void CallBlockCallback(qvARSessionType* type) {
    if (const qvARBlockCallback callback = ARPlayback().block_callback) {
        callback(type, ARTiming().recorded_period, qv_AR_GetReplayTime());
    }
}

}  // namespace

using namespace qv_ar_internal;

bool qv_AR_IsStepping() { return AR().stepping.load(std::memory_order_relaxed); }

void qv_AR_RunPerStepCallbacks() {
    // The next link is read after the callback returns, so a callback must not free its own type.
    for (const qvARSessionType* type = qv_AR_FirstSessionType(); type; type = type->next) {
        if (type->per_step) type->per_step();
    }
}

// Only the sign of the steps matters here: 1 and 5 load the same timing, that of a single frame,
// which is why a run calls this again before each frame.
void qv_AR_LoadFrameTiming(int steps) {
    const int n = std::clamp(steps, -kMaxTimingSteps, kMaxTimingSteps);
    BoundarySearch search{};
    if (n > 0) {
        search = FindBoundaries(kQvARWalkForwards, 1);
    } else {
        search = FindBoundaries(kQvARWalkBackwards, 2);
        // Nothing lies behind the cursor within the limit, so the timing is taken from the
        // boundaries ahead.
        if (search.found == 0) search = FindBoundaries(kQvARWalkForwards, n == 0 ? 1 : 2);
    }
    // Without a boundary the earlier timing stays in force.
    if (search.found == 0) return;
    // Lets the code below read the second entry even when only one boundary was found.
    if (search.found == 1) search.boundary[1] = search.boundary[0];
    const qvARFrameBoundary& first = search.boundary[0];

    Timing& t = ARTiming();
    const float sign = n < 0 ? -1.0f : 1.0f;
    // Milliseconds become seconds, signed by direction: a 16 ms frame gives 0.016 forwards and
    // -0.016 backwards. A zero step counts as forwards.
    const float recorded_period = static_cast<float>(first.period_ms) * 0.001f * sign;
    const float recorded_last_period = static_cast<float>(first.period_offset_ms) * 0.001f * sign + recorded_period;
    t.recorded_period = recorded_period;
    t.recorded_last_period = recorded_last_period;
    t.recorded_last_period_copy = recorded_last_period;
    // A zero step reports no elapsed time in these periods, while the recorded periods above and
    // the times below are still loaded.
    if (n != 0) {
        t.period.store(recorded_period, std::memory_order_relaxed);
        t.last_period.store(recorded_last_period + recorded_period, std::memory_order_relaxed);
        t.actual_last_period.store(recorded_last_period + recorded_period, std::memory_order_relaxed);
    } else {
        t.period.store(0.0f, std::memory_order_relaxed);
        t.last_period.store(0.0f, std::memory_order_relaxed);
        t.actual_last_period.store(0.0f, std::memory_order_relaxed);
    }
    const qvARFrameBoundary& chosen = n > 0 ? search.boundary[0] : search.boundary[1];
    const float frame_time = static_cast<float>(chosen.frame_time_ms) * 0.001f;
    // The render time is stored relative to the frame time: a frame at 5000 ms with an offset of
    // -16 gives 4.984 s.
    const float last_render = static_cast<float>(chosen.render_offset_ms) * 0.001f + frame_time;
    t.replay_time.store(frame_time, std::memory_order_relaxed);
    t.last_render_time.store(last_render, std::memory_order_relaxed);
    t.actual_last_render_time.store(last_render, std::memory_order_relaxed);
}

std::int32_t qv_AR_NextFrameTimeMs(int steps) {
    const int n = std::clamp(steps, -kMaxTimingSteps, kMaxTimingSteps);
    if (n < 0) {
        const BoundarySearch search = FindBoundaries(kQvARWalkBackwards, 2);
        if (search.found == 0) return 0;
        // Takes the farther of the boundaries found, the same choice qv_AR_LoadFrameTiming makes
        // for a backward step.
        return search.boundary[search.found - 1].frame_time_ms;
    }
    const BoundarySearch search = FindBoundaries(kQvARWalkForwards, 1);
    return search.found ? search.boundary[0].frame_time_ms : 0;
}

bool qv_AR_RedoNextBlock(qvARSessionType** out_type, const std::uint8_t* target) {
    if (out_type) *out_type = nullptr;
    if (qv_AR_CursorAtLive()) return true;
    qvARSessionType* type = qv_AR_TypeAtCursor();
    if (out_type) *out_type = type;
    if (!type) {
        // Nothing can be measured past a block of an empty slot.
        AR().ring.cursor = AR().ring.head;
        return true;
    }
    // The cursor stays on the boundary and nothing is applied, so a caller that wants the next
    // frame must first move past it.
    if (type == qv_AR_GetFrameBoundaryType()) return true;
    // Only types that skip intermediate items see the target; the others replay each item of the
    // block.
    ApplyBlock(ForwardHandler, (type->flags & kQvARSkipForward) ? target : nullptr, 1.0f);
    return qv_AR_CursorForward();
}

bool qv_AR_UndoPrevBlock(qvARSessionType** out_type, const std::uint8_t* target) {
    if (out_type) *out_type = nullptr;
    if (qv_AR_CursorAtOldest()) return true;
    // Moves first, because the cursor stands after the block to undo. On a boundary it therefore
    // already rests where a backward frame ends.
    qv_AR_CursorBack();
    // Taken before the undo, so the oldest block is still undone and only then ends the run.
    const bool at_oldest = qv_AR_CursorAtOldest();
    qvARSessionType* type = qv_AR_TypeAtCursor();
    if (out_type) *out_type = type;
    if (!type || type == qv_AR_GetFrameBoundaryType()) return true;
    ApplyBlock(ReverseHandler, (type->flags & kQvARSkipBackward) ? target : nullptr, -1.0f);
    return at_oldest;
}

void qv_AR_RedoBlockAtCursor(const std::uint8_t* target) {
    const qvARSessionType* type = qv_AR_TypeAtCursor();
    if (type) ApplyBlock(ForwardHandler, (type->flags & kQvARSkipForward) ? target : nullptr, 1.0f);
}

void qv_AR_UndoBlockAtCursor(const std::uint8_t* target) {
    const qvARSessionType* type = qv_AR_TypeAtCursor();
    if (type) ApplyBlock(ReverseHandler, (type->flags & kQvARSkipBackward) ? target : nullptr, -1.0f);
}

int qv_AR_Step(int frames) {
    Recorder& ar = AR();
    // Callbacks and the stop test run inside the loop below and may call back in here; a nested
    // run would move the cursor under the outer one.
    if (qv_AR_IsStepping()) return 0;
    if (!HasRing()) return kQvARErrNotRecording;
    if ((frames > 0 && qv_AR_CursorAtLive()) || (frames < 0 && qv_AR_CursorAtOldest())) return 0;

    Playback& pb = ARPlayback();
    const float kept_speed = Speed();
    // While the run lasts, the playback speed reads as the number of frames asked for, so code
    // called from it sees the direction.
    SetSpeed(static_cast<float>(frames));
    // Entries are chosen for one target and hold ring addresses, so those of an earlier run would
    // pick the wrong items.
    pb.object_map.clear();

    const int m = std::abs(frames);
    // Steps of one or two frames get no target and apply each item.
    const std::uint8_t* target = m >= 3 ? FindTarget(frames, m) : nullptr;

    ar.stepping.store(true, std::memory_order_relaxed);
    for (int i = 0; i < m; ++i) {
        if ((frames < 0 && qv_AR_CursorAtOldest()) || (frames > 0 && qv_AR_CursorAtLive())) break;
        // Comes first in the frame, since the callbacks and the stop test below are given the
        // period and replay time it loads.
        qv_AR_LoadFrameTiming(frames);
        qv_Time_UpdateFrameClock();
        qv_FrameStats_Update();
        qv_AR_RunPerStepCallbacks();
        const Timing& t = ARTiming();
        if (pb.frame_callback) pb.frame_callback(t.recorded_period, qv_AR_GetReplayTime());

        qvARSessionType* type = nullptr;
        if (frames > 0) {
            // Without this a forward step from a boundary would end at once, because
            // qv_AR_RedoNextBlock stops on boundaries without moving.
            if (qv_AR_TypeAtCursor() == qv_AR_GetFrameBoundaryType()) qv_AR_CursorForward();
            while (!qv_AR_RedoNextBlock(&type, target)) CallBlockCallback(type);
        } else {
            while (!qv_AR_UndoPrevBlock(&type, target)) CallBlockCallback(type);
        }

        const bool stop = pb.stop_test && pb.stop_test(t.recorded_period, qv_AR_GetReplayTime());
        // Effects follow every replayed frame, the last one of a run included.
        qv_LocalisedEffect_StepAll(t.recorded_period);
        if (qv_AR_GetHooks().effectsReplayAdvance) qv_AR_GetHooks().effectsReplayAdvance(t.recorded_period);
        if (stop) break;
    }
    // The earlier speed returns only if the run did not hit an end; otherwise the speed EndCheck
    // leaves stands. The stepping flag is still set during the check, so a step started from it
    // does nothing.
    if (EndCheck()) SetSpeed(kept_speed);
    ar.stepping.store(false, std::memory_order_relaxed);
    return 0;
}
