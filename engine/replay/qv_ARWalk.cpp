// The replay cursor and the walk over the ring.
#include "engine/replay/qv_ARPlayback.h"

#include "engine/replay/qv_ARState.h"
#include "engine/system/time/qv_Time.h"

#include <cstdlib>

namespace {
using namespace qv_ar_internal;

// Direction of a walk: 0x400 first, then 0x200, then 0x100 (against play), else with play.
bool WalksBackwards(std::uint32_t flags) {
    if (flags & kQvARWalkBackwards) return true;
    if (flags & kQvARWalkForwards) return false;
    if (flags & kQvARWalkAgainstPlay) return Speed() > 0.0f;
    return Speed() < 0.0f;
}

struct PreviousSearch {
    qvARItemFilter filter;
    void* user;
    const void* payload;
    std::int32_t timeMs;
};

bool TakeFirstAccepted(qvARSessionType*, void*, const void* payload, std::int32_t time_ms, void* user) {
    auto* search = static_cast<PreviousSearch*>(user);
    if (search->filter && !search->filter(payload, search->user)) return false;
    search->payload = payload;
    search->timeMs = time_ms;
    return true;
}

}  // namespace

using namespace qv_ar_internal;

namespace qv_ar_internal {
std::int32_t WalkStartTimeMs() { return qv_Time_GetFrameTimeMs(); }
}  // namespace qv_ar_internal

// ---- Cursor -----------------------------------------------------------------------------------------

const std::uint8_t* qv_AR_GetCursor() { return AR().ring.cursor; }
void qv_AR_SetCursor(const std::uint8_t* cursor) { AR().ring.cursor = const_cast<std::uint8_t*>(cursor); }

bool qv_AR_CursorAtLive() { return AR().ring.cursor == AR().ring.head; }

bool qv_AR_CursorAtOldest() {
    const Ring& r = AR().ring;
    return !r.tail || r.cursor == r.tail;
}

qvARSessionType* qv_AR_TypeAtCursor() {
    if (!HasRing() || qv_AR_CursorAtLive()) return nullptr;
    return qv_AR_GetSessionType(qv_AR_BlockSlot(AR().ring.cursor));
}

bool qv_AR_CursorBack() {
    Ring& r = AR().ring;
    if (qv_AR_CursorAtOldest()) return true;
    const std::uint8_t* at = r.cursor == r.base ? r.wrap_limit : r.cursor;
    r.cursor = const_cast<std::uint8_t*>(at - ReadI32(at));
    return r.cursor == r.tail;
}

bool qv_AR_CursorForward() {
    Ring& r = AR().ring;
    if (qv_AR_CursorAtLive()) return true;
    const std::uint8_t* next = qv_AR_NextBlock(r.cursor);
    // A block that cannot be measured hides everything after it: treat it as the live end.
    if (!next || next == r.head) {
        r.cursor = r.head;
        return true;
    }
    if (next >= r.wrap_limit) next = r.base;
    r.cursor = const_cast<std::uint8_t*>(next);
    return r.cursor == r.head;
}

// ---- Walking --------------------------------------------------------------------------------------

bool qv_AR_ForEachItem(const std::uint8_t* block, void* object_filter, std::uint32_t flags,
                       qvARWalkItemCallback item_callback, std::int32_t time_ms, void* user) {
    qvARSessionType* type = qv_AR_GetSessionType(qv_AR_BlockSlot(block));
    if (!type) return false;
    return ForEachBlockItem(type, block, [&](void* object, const std::uint8_t* payload) {
        if (object_filter && object != object_filter && !(flags & kQvARWalkAllObjects)) return false;
        return !item_callback || item_callback(type, object, payload, time_ms, user);
    });
}

bool qv_AR_Walk(qvARSessionType* type_filter, void* object_filter, std::uint32_t flags,
                qvARWalkItemCallback item_callback, std::int32_t time_limit_ms, qvARWalkFrameCallback frame_callback,
                void* user, int frame_limit, const std::uint8_t** out_cursor, int* out_frames) {
    Ring& r = AR().ring;
    if (!HasRing()) {
        if (out_cursor) *out_cursor = nullptr;
        if (out_frames) *out_frames = 0;
        return false;
    }
    const qvARSessionType* boundary_type = qv_AR_GetFrameBoundaryType();
    const std::int32_t start_ms = WalkStartTimeMs();
    std::int32_t current_ms = start_ms;
    int frames = 0;
    bool stopped = false;
    std::uint8_t* const saved = r.cursor;
    const bool backwards = WalksBackwards(flags);

    for (;;) {
        if (backwards) {
            if (qv_AR_CursorAtOldest()) break;
            qv_AR_CursorBack();
        } else if (qv_AR_CursorAtLive()) {
            break;
        }
        const std::uint8_t* block = r.cursor;
        const qvARSessionType* type = qv_AR_GetSessionType(qv_AR_BlockSlot(block));
        if (!type) break;
        if (type == boundary_type) {
            qvARFrameBoundary boundary;
            qv_AR_ReadFrameBoundary(block + 8, &boundary);
            current_ms = boundary.frame_time_ms;
            ++frames;
        }
        if ((flags & (kQvARWalkAllObjects | kQvARWalkAllTypes)) || !type_filter || type == type_filter) {
            if (qv_AR_ForEachItem(block, object_filter, flags, item_callback, current_ms, user)) stopped = true;
        }
        if (!backwards) qv_AR_CursorForward();
        if (frame_callback && frame_callback(current_ms, frames, user)) break;
        if (time_limit_ms && std::abs(start_ms - current_ms) >= time_limit_ms) break;
        if (stopped || (frame_limit && frames >= frame_limit)) break;
    }

    if (out_cursor) *out_cursor = r.cursor;
    if (out_frames) *out_frames = frames;
    r.cursor = saved;
    return stopped;
}

const void* qv_AR_FindPreviousItem(qvARSessionType* type, void* object, qvARItemFilter filter,
                                   std::int32_t time_limit_ms, void* user, std::int32_t* out_time_ms) {
    PreviousSearch search{filter, user, nullptr, 0};
    qv_AR_Walk(type, object, kQvARWalkBackwards, TakeFirstAccepted, time_limit_ms, nullptr, &search, 0, nullptr,
               nullptr);
    if (search.payload && out_time_ms) *out_time_ms = search.timeMs;
    return search.payload;
}
