// Poly-line creation, point lists and geometric queries.
#include "engine/maths/curves/qv_PolyLine.h"

#include <atomic>
#include <cmath>

#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// The renderer's display, installed at start-up; read by the passes that draw.
std::atomic<const qvPolyLineDrawSlot*> g_drawSlot{nullptr};

qvPolyLinePoint* qv_PolyLine_NewPoint() {
    // The zero fill leaves next null, so a new point already ends a chain; only the colour needs a
    // value of its own.
    auto* point = static_cast<qvPolyLinePoint*>(qv_Mem_Alloc(sizeof(qvPolyLinePoint), QV_MEM_ZERO));
    if (point) point->colour = kQvPolyLineWhite;
    return point;
}

// Frees a chain from point on (the memory manager ignores frees once it has shut down).
void qv_PolyLine_FreeChain(qvPolyLinePoint* point) {
    while (point) {
        // The successor is read before the free, because the point's memory may not be touched
        // afterwards.
        qvPolyLinePoint* next = point->next;
        qv_Mem_Free(point);
        point = next;
    }
}

// The shared path of the append functions and Clone. It links through last, so its cost does not
// grow with the line, and an allocation failure returns before the line is touched.
qvPolyLinePoint* qv_PolyLine_Append(QV::PolyLine* line, const qvV3& position, std::uint32_t colour) {
    qvPolyLinePoint* point = qv_PolyLine_NewPoint();
    if (!point) return nullptr;
    point->position = position;
    point->colour = colour;
    // A null last means an empty line, where the new point becomes first as well; this relies on
    // first and last being null together.
    if (line->last) {
        line->last->next = point;
    } else {
        line->first = point;
    }
    line->last = point;
    ++line->count;
    return point;
}

// Where the walk of PointAtPercent stops: on segment from→to at f, having passed acc.
void qv_PolyLine_PlaceOnSegment(const qvPolyLinePoint* from, const qvV3& to, float f, float acc, qvV3* point,
                                qvV3* direction) {
    // The direction is the whole segment, not normalised. The share is what remains of f divided
    // by the squared length: with f 3, acc 1 and a segment of length 2 it is (3 - 1) / 4 = 0.5,
    // the middle of the segment.
    qvV3 d;
    qv_V3_SubTo(&d, to, from->position);
    const float length_squared = qv_V3_Dot(d, d);
    *direction = d;
    // A closing segment of zero length (a loop whose last point repeats the first) places the point on
    // its start instead of dividing by zero.
    const float share = length_squared > 0.0f ? (f - acc) / length_squared : 0.0f;
    qv_V3_AddScaledTo(point, from->position, d, share);
}

}  // namespace

namespace QV {

PolyLine::~PolyLine() { qv_PolyLine_FreeChain(first); }

void PolyLine::Serialise(Lump* /*lump*/, LumpWriter& out) { out.Write("LINE", 4); }

int PolyLine::CollectDrawItems(Lump* lump, std::uint32_t passMask, Graphics::DrawList* list) {
    // The slot is loaded once, so the tests and the call see the same display even if another is
    // installed in between. The acquire pairs with the release in qv_PolyLine_SetDrawSlot, which
    // makes the slot's contents visible here.
    const qvPolyLineDrawSlot* slot = g_drawSlot.load(std::memory_order_acquire);
    return slot && slot->collect ? slot->collect(this, lump, passMask, list) : 0;
}

void PolyLine::Draw(Graphics::RenderContext* context, Graphics::DrawItem* /*item*/,
                    Graphics::RenderParameters* /*parameters*/) {
    const qvPolyLineDrawSlot* slot = g_drawSlot.load(std::memory_order_acquire);
    if (slot && slot->draw) slot->draw(this, context);
}

}  // namespace QV

// ---- Creation -------------------------------------------------------------------------------------

void qv_PolyLine_SetDrawSlot(const qvPolyLineDrawSlot* slot) { g_drawSlot.store(slot, std::memory_order_release); }

QV::PolyLine* qv_PolyLine_Create() { return new QV::PolyLine(); }

QV::PolyLine* qv_PolyLine_Clone(const QV::PolyLine* source) {
    QV_ASSERT_MSG(source, "qv_PolyLine_Clone needs its source");
    QV::PolyLine* copy = new QV::PolyLine();
    copy->marker_scale = 0.0f;
    copy->flags = source->flags;
    // Appending in chain order keeps the order and builds count, first and last along the way. A
    // point that cannot be allocated is left out and the copying goes on.
    for (const qvPolyLinePoint* p = source->first; p; p = p->next) {
        qv_PolyLine_Append(copy, p->position, p->colour);
    }
    return copy;
}

// ---- Adding and removing points --------------------------------------------------------------------

void qv_PolyLine_AddPoint(QV::PolyLine* line, float x, float y, float z) {
    qv_PolyLine_Append(line, {x, y, z}, kQvPolyLineWhite);
}

void qv_PolyLine_AddColouredPoint(QV::PolyLine* line, std::uint32_t colour, float x, float y, float z) {
    qv_PolyLine_Append(line, {x, y, z}, colour);
}

void qv_PolyLine_AddPointV(QV::PolyLine* line, const qvV3& position, std::uint32_t colour) {
    qv_PolyLine_Append(line, position, colour);
}

qvPolyLinePoint* qv_PolyLine_AppendEmptyPoint(QV::PolyLine* line) {
    return qv_PolyLine_Append(line, kQvV3Zero, kQvPolyLineWhite);
}

qvPolyLinePoint* qv_PolyLine_InsertPoint(QV::PolyLine* line, qvPolyLinePoint** link, const qvV3& position) {
    QV_ASSERT_MSG(line, "qv_PolyLine_InsertPoint needs its line");
    qvPolyLinePoint* point = qv_PolyLine_NewPoint();
    if (!point) return nullptr;
    point->position = position;
    // Working on the link itself makes the head and the middle the same case: with A -> B and the
    // link &A->next the result is A -> new -> B. The link must belong to this line, whose last and
    // count are adjusted here.
    point->next = *link;
    // This has to be tested before the link is overwritten, while it still shows whether anything
    // followed.
    if (!*link) line->last = point;
    *link = point;
    ++line->count;
    return point;
}

void qv_PolyLine_CyclePoint(QV::PolyLine* line, float x, float y, float z) {
    QV_ASSERT_MSG(line, "qv_PolyLine_CyclePoint needs its line");
    qvPolyLinePoint* point = line->first;
    if (!point) return;
    // A single point is already first and last. Relinking it would set first to null and make the
    // point its own successor, so only its position changes.
    if (point != line->last) {
        line->first = point->next;
        point->next = nullptr;
        line->last->next = point;
        line->last = point;
    }
    // The record is reused, so nothing is allocated, the count stays the same and the point keeps
    // its colour and stored distance.
    point->position = {x, y, z};
}

void qv_PolyLine_RemovePoint(QV::PolyLine* line, int index) {
    QV_ASSERT_MSG(line, "a line to work on");
    if (index < 0 || index >= line->count) return;
    // The walk holds the pointer that leads to the point, so removing the first point needs no
    // case of its own; previous is tracked only to repair last.
    qvPolyLinePoint** link = &line->first;
    qvPolyLinePoint* previous = nullptr;
    for (int i = 0; i < index && *link; ++i) {
        previous = *link;
        link = &(*link)->next;
    }
    qvPolyLinePoint* point = *link;
    if (!point) return;
    *link = point->next;
    // When the only point goes, previous is still null, so last becomes null together with first.
    if (line->last == point) line->last = previous;
    --line->count;
    qv_Mem_Free(point);
}

void qv_PolyLine_Truncate(QV::PolyLine* line, int n) {
    QV_ASSERT_MSG(line, "a line to work on");
    if (!line->first || n >= line->count) return;
    if (n <= 0) {
        qv_PolyLine_Clear(line);
        return;
    }
    qvPolyLinePoint* keep = line->first;
    // Here n is at least 1 and below the count, so the walk cannot leave the chain. For n = 2 it
    // steps once, to the second point, and the chain is freed from the third on.
    for (int i = 1; i < n; ++i) keep = keep->next;
    // The tail is freed before next is cleared, because that pointer is the only way to reach it.
    qv_PolyLine_FreeChain(keep->next);
    keep->next = nullptr;
    line->count = n;
    line->last = keep;
}

void qv_PolyLine_Clear(QV::PolyLine* line) {
    QV_ASSERT_MSG(line, "qv_PolyLine_Clear needs its line");
    qv_PolyLine_FreeChain(line->first);
    // Resetting the fields keeps the destructor from freeing the same points again and leaves an
    // empty line that can be filled anew.
    line->first = nullptr;
    line->last = nullptr;
    line->count = 0;
}

void qv_PolyLine_Reverse(QV::PolyLine* line) {
    QV_ASSERT_MSG(line, "qv_PolyLine_Reverse needs its line");
    qvPolyLinePoint* reversed = nullptr;
    qvPolyLinePoint* point = line->first;
    // The old first point becomes last, and it is noted here before point moves on. On an empty
    // line both ends stay null.
    line->last = point;
    while (point) {
        qvPolyLinePoint* next = point->next;
        // Only the links change: a stored distance stays with its point and still refers to the
        // old successor until UpdateDistances runs again.
        point->next = reversed;
        reversed = point;
        point = next;
    }
    line->first = reversed;
}

// ---- Reading the line --------------------------------------------------------------------------------

int qv_PolyLine_CountPoints(const QV::PolyLine* line) {
    QV_ASSERT_MSG(line, "qv_PolyLine_CountPoints needs its line");
    int n = 0;
    for (const qvPolyLinePoint* p = line->first; p; p = p->next) ++n;
    return n;
}

void qv_PolyLine_GetPoint(const QV::PolyLine* line, int index, qvV3* out) {
    QV_ASSERT_MSG(line, "a line to work on");
    if (!out || index < 0) return;
    const qvPolyLinePoint* p = line->first;
    for (int i = 0; i < index && p; ++i) p = p->next;
    if (p) *out = p->position;
}

float qv_PolyLine_Length(const QV::PolyLine* line) {
    QV_ASSERT_MSG(line, "qv_PolyLine_Length needs its line");
    float length = 0.0f;
    for (const qvPolyLinePoint* p = line->first; p && p->next; p = p->next) {
        length += qv_V3_Distance(p->position, p->next->position);
    }
    return length;
}

void qv_PolyLine_UpdateDistances(QV::PolyLine* line) {
    QV_ASSERT_MSG(line, "qv_PolyLine_UpdateDistances needs its line");
    for (qvPolyLinePoint* p = line->first; p; p = p->next) {
        // The last point gets the distance back to the first whether or not the line is flagged as
        // closed; a single point measures to itself and gets 0.
        const qvPolyLinePoint* to = p->next ? p->next : line->first;
        p->distance = qv_V3_Distance(p->position, to->position);
    }
}

qvPolyLinePoint* qv_PolyLine_NearestPoint(const QV::PolyLine* line, const qvV3& query, qvV3* nearest,
                                          float* along_squared) {
    QV_ASSERT_MSG(line, "qv_PolyLine_NearestPoint needs its line");
    qvPolyLinePoint* first = line->first;
    if (!first || !first->next) return first;

    float best = kQvFloatMax;
    qvPolyLinePoint* best_start = first;
    // Starting from the first point gives a valid answer even when every segment has zero length
    // and is skipped.
    qvV3 best_point = first->position;
    auto try_segment = [&](qvPolyLinePoint* from, const qvPolyLinePoint* to) {
        qvV3 d;
        qv_V3_SubTo(&d, to->position, from->position);
        const float length_squared = qv_V3_Dot(d, d);
        // Skipping a zero-length segment avoids dividing by zero.
        if (length_squared == 0.0f) return;
        // g is the query's projection onto the segment as a fraction of it, clamped so that the
        // result stays between the ends. From (0, 0, 0) to (4, 0, 0) the query (5, 3, 0) gives 20
        // / 16 = 1.25, clamped to 1, so the nearest point is the end.
        float g = qv_V3_CornerDot(query, to->position, from->position) / length_squared;
        g = g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
        qvV3 c;
        qv_V3_AddScaledTo(&c, from->position, d, g);
        const float distance_squared = qv_V3_DistanceSquared(c, query);
        if (distance_squared < best) {
            best = distance_squared;
            best_point = c;
            best_start = from;
        }
    };
    for (qvPolyLinePoint* p = first; p->next; p = p->next) try_segment(p, p->next);
    if (line->flags & kQvPolyLineClosed) try_segment(line->last, first);

    if (nearest) *nearest = best_point;
    if (along_squared) {
        float along = 0.0f;
        // Stored distances count for the points before the nearest segment, and the part within it
        // is measured directly. With stored distances 3 and 4 and a nearest point 2 into the third
        // segment, along is 9 and the result 81.
        for (const qvPolyLinePoint* p = first; p && p != best_start; p = p->next) along += p->distance;
        along += qv_V3_Distance(best_point, best_start->position);
        *along_squared = along * along;
    }
    return best_start;
}

int qv_PolyLine_PointAtPercent(const QV::PolyLine* line, float percent, qvV3* point, qvV3* direction,
                               qvPolyLinePoint** record) {
    QV_ASSERT_MSG(point && direction, "qv_PolyLine_PointAtPercent needs its point and direction");
    if (!line) return qv_Error_Set(kQvPolyLineErrNoLine);
    if (!line->first || !line->first->next) return qv_Error_Set(kQvPolyLineErrTooFewPoints);

    // Whole hundreds wrap round (150 is 50, 200 is 100). The remainder is exact, and unlike subtracting
    // 100 at a time it ends for huge or infinite percentages.
    if (percent > 100.0f) {
        percent = std::fmod(percent, 100.0f);
        // A remainder of 0 stands for a whole number of hundreds, so 300 means the end of the line
        // and not its start.
        if (percent == 0.0f) percent = 100.0f;
    }
    const bool closed = (line->flags & kQvPolyLineClosed) != 0;
    float total = 0.0f;
    for (const qvPolyLinePoint* p = line->first; p->next; p = p->next) {
        total += qv_V3_DistanceSquared(p->next->position, p->position);
    }
    // The closing segment joins the total only on a closed line; the walk below does not pass it,
    // so whatever is left of f after the walk falls on it.
    if (closed) total += qv_V3_DistanceSquared(line->first->position, line->last->position);
    // Formed in double, so that a percentage that lands on a point (20% of 1 + 4) lands on it exactly.
    const float f = static_cast<float>(static_cast<double>(percent) * 0.01 * static_cast<double>(total));

    float acc = 0.0f;
    qvPolyLinePoint* p = line->first;
    for (; p->next; p = p->next) {
        const float length_squared = qv_V3_DistanceSquared(p->next->position, p->position);
        // The strict comparison gives a joint to the segment that starts there. With squared
        // lengths 1 and 4, 20% makes f = 1: the first segment is passed, acc becomes 1, and the
        // second is entered at share 0, exactly on the joint. Zero-length segments that f has
        // reached are passed as well.
        if (acc + length_squared > f) break;
        acc += length_squared;
    }
    qvV3 at, dir;
    // A successor means that the walk stopped inside the chain; without one it ran through to the
    // last point.
    if (p->next) {
        qv_PolyLine_PlaceOnSegment(p, p->next->position, f, acc, &at, &dir);
    } else if (closed) {
        qv_PolyLine_PlaceOnSegment(p, line->first->position, f, acc, &at, &dir);
    } else {
        // Past the end of an open line: the last point, along the last segment.
        const qvPolyLinePoint* before = line->first;
        while (before->next != p) before = before->next;
        // The check for two points at the top guarantees that the last point has a predecessor, so
        // the search for it ends and the direction can be formed.
        at = p->position;
        qv_V3_SubTo(&dir, p->position, before->position);
    }
    *point = at;
    *direction = dir;
    // After a full walk p is the last point: the start of the closing segment on a closed line,
    // the end point itself on an open one.
    if (record) *record = p;
    return 0;
}
