/*
 * Lays skid marks as rings of left and right edge points, one ring per track, and draws them as
 * triangle strips. New and moved points pass through WriteSegment, which writes position and
 * colour and, while the action replay records, stores the change as a difference. The replay
 * callbacks add or subtract those differences on tracks found in a registry under a lock. The
 * first view to collect in a frame turns the rings into strips in dynamic vertex memory, and Draw
 * submits them during that same frame. Points must not be written while the strips are built.
 */
#include "engine/graphics/effects/qv_SkidMarks.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/render/qv_MaterialDraw.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/replay/qv_ActionReplay.h"

namespace {

// A segment fades in over its first points: the n-th point after the start has n/9 of the track's alpha.
constexpr std::uint32_t kQvSkidFadeInPoints = 9;
// Past this many points a segment is drawn at the track's full colour.
constexpr int kQvSkidFadeInLimit = 10;
constexpr const char* kQvSkidMaterialName = "Skid material";
constexpr const char* kQvSkidEffect = "decal_over";
constexpr int kQvSkidSampler = 8;  // linear filtering, no mips, wrap
// The squared distance within which a mark added from outside moves the newest point instead.
constexpr float kQvSkidMergeDistanceSquared = 0.25f;

std::uint32_t QvAlpha(std::uint32_t colour) { return colour >> 24; }
std::uint32_t QvWithAlpha(std::uint32_t colour, std::uint32_t alpha) { return (colour & 0x00FFFFFFu) | (alpha << 24); }

qvV3 QvAdd(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 QvSub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// ---- The "Skid" records ----

constexpr std::uint32_t kQvSkidRecordBytes = 36;
constexpr int kQvSkidReverseByBlend = 5;  // the backward step through the type's second callback
constexpr std::int32_t kQvSkidSearchWindowMs = 500000;

// The session type (registered again when the recorder freed its types) and the tracks alive, so that a
// record of marks that are gone is passed over instead of writing through a dangling pointer.
struct QvSkidReplay {
    // Guards the type, the generation and the set. It is not recursive, so code that holds it must
    // not call qv_SkidMarks_GetSessionType, which takes it too.
    std::mutex lock;
    qvARSessionType* type = nullptr;
    std::uint32_t generation = 0;
    std::set<const void*> tracks;
};
QvSkidReplay& QvReplay() {
    static QvSkidReplay replay;
    return replay;
}

void QvApply(const void* payload, void* object, bool forward) {
    qvSkidReplayRecord record;
    std::memcpy(&record, payload, sizeof record);
    QvSkidReplay& replay = QvReplay();
    std::lock_guard<std::mutex> hold(replay.lock);
    // The lock is held from this lookup until the change is applied, so the destructor cannot
    // unregister and free the track in between.
    if (!replay.tracks.count(object)) return;
    auto* track = static_cast<qvSkidTrack*>(object);
    if (forward) qv_SkidMarks_ReplayRedo(record, *track);
    else qv_SkidMarks_ReplayUndo(record, *track);
}
void QvSkidForward(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float) {
    QvApply(payload, object, true);
}
void QvSkidBackward(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float) {
    QvApply(payload, object, false);
}

// An index moved by a change, kept on the ring whatever the change (a corrupt record cannot leave it).
int QvWrap(int index, int change, int capacity) {
    // The remainder keeps the sign of the dividend: index 0, change -1 and capacity 8 give -1,
    // which becomes 7. The capacity must be above 0; the replay functions test that first.
    const int moved = (index + change) % capacity;
    return moved < 0 ? moved + capacity : moved;
}

// A byte change applied to a colour's alpha byte (the top byte wraps on its own).
std::uint32_t QvAlphaStep(std::uint32_t colour, std::int8_t change, bool add) {
    // The change is taken as an unsigned byte and lands in the alpha byte alone. Stepping alpha
    // 200 by -56 adds 200, and 400 modulo 256 is 144; the carry falls off the top.
    const std::uint32_t step = static_cast<std::uint32_t>(static_cast<std::uint8_t>(change)) << 24;
    return add ? colour + step : colour - step;
}

}  // namespace

qvARSessionType* qv_SkidMarks_GetSessionType() {
    QvSkidReplay& replay = QvReplay();
    std::lock_guard<std::mutex> hold(replay.lock);
    const std::uint32_t generation = qv_AR_GetSessionTypesGeneration();
    // A cached type is good only for the generation it was registered in. A registration that
    // returned null is tried again on the next call.
    if (replay.type && replay.generation == generation) return replay.type;
    replay.type = qv_AR_RegisterSessionType(kQvSkidRecordBytes, nullptr, nullptr, QvSkidForward, 0, kQvSkidReverseByBlend,
                                            QvSkidBackward, "Skid", kQvSkidSearchWindowMs);
    replay.generation = generation;
    return replay.type;
}

void qv_SkidMarks_ReplayRedo(const qvSkidReplayRecord& record, qvSkidTrack& track) {
    const int capacity = static_cast<int>(track.points.size());
    if (capacity <= 0) return;
    // The indices move first, so that the point before the new head is the one the event wrote,
    // both for an added point (head change 1) and for a moved one (head change 0).
    track.tail = QvWrap(track.tail, record.tail, capacity);
    track.head = QvWrap(track.head, record.head, capacity);
    qvSkidMarkPoint& written = track.points[static_cast<std::size_t>(QvWrap(track.head, -1, capacity))];
    written.left = QvAdd(written.left, {record.left[0], record.left[1], record.left[2]});
    written.right = QvAdd(written.right, {record.right[0], record.right[1], record.right[2]});
    // Unsigned arithmetic wraps modulo 2^32, so subtracting the same difference on undo restores
    // the colour exactly.
    written.colour += static_cast<std::uint32_t>(record.colour);
    written.state = static_cast<std::uint8_t>(written.state + record.state);
    qvSkidMarkPoint& tail = track.points[static_cast<std::size_t>(track.tail)];
    tail.state = static_cast<std::uint8_t>(tail.state + record.tailState);
    tail.colour = QvAlphaStep(tail.colour, record.tailAlpha, true);
}

void qv_SkidMarks_ReplayUndo(const qvSkidReplayRecord& record, qvSkidTrack& track) {
    const int capacity = static_cast<int>(track.points.size());
    if (capacity <= 0) return;
    // Redo in reverse: the written point is found before the head steps back, and the tail's state
    // and alpha are restored before the tail moves, since they belong to the point that had become
    // the tail.
    qvSkidMarkPoint& written = track.points[static_cast<std::size_t>(QvWrap(track.head, -1, capacity))];
    track.head = QvWrap(track.head, -record.head, capacity);
    written.left = QvSub(written.left, {record.left[0], record.left[1], record.left[2]});
    written.right = QvSub(written.right, {record.right[0], record.right[1], record.right[2]});
    written.colour -= static_cast<std::uint32_t>(record.colour);
    written.state = static_cast<std::uint8_t>(written.state - record.state);
    qvSkidMarkPoint& tail = track.points[static_cast<std::size_t>(track.tail)];
    tail.state = static_cast<std::uint8_t>(tail.state - record.tailState);
    tail.colour = QvAlphaStep(tail.colour, record.tailAlpha, false);
    track.tail = QvWrap(track.tail, -record.tail, capacity);
}

int qvSkidTrack::Count() const {
    // One slot stays free, so equal indices mean an empty ring and never a full one. With a
    // capacity of 8, a tail of 6 and a head of 1, the count is 1 + 8 - 6 = 3.
    return head >= tail ? head - tail : head + kQvSkidTrackCapacity - tail;
}

namespace QV {

// Takes over the caller's reference to the image, which is released once the material has been
// created.
SkidMarks::SkidMarks(qvImage* image) : LumpObject(1) {
    qv_SkidMarks_GetSessionType();  // registered once (again after the recorder freed its types)
    m_material = qv_Material_CreateStandalone(kQvSkidMaterialName, image, kQvSkidEffect, kQvSkidSampler);
    // A mark's band faces up or down with the way the car went: both sides draw.
    if (m_material) m_material->mFlags |= kMaterialFlag_DoubleSided;
    if (image) qv_Image_Release(image);  // the material holds its own
    QvSkidReplay& replay = QvReplay();
    std::lock_guard<std::mutex> hold(replay.lock);
    // The replay finds a track by its address, so the tracks must stay in place for the life of
    // this object.
    for (qvSkidTrack& track : m_tracks) {
        track.points.resize(kQvSkidTrackCapacity);
        replay.tracks.insert(&track);
    }
}

SkidMarks::~SkidMarks() {
    {
        // The tracks leave the registry before they are destroyed, so a record replayed later
        // passes them over.
        QvSkidReplay& replay = QvReplay();
        std::lock_guard<std::mutex> hold(replay.lock);
        for (const qvSkidTrack& track : m_tracks) replay.tracks.erase(&track);
    }
    if (m_material) qv_Material_Release(m_material);
}

void SkidMarks::Serialise(Lump* /*lump*/, LumpWriter& out) { out.Write("SKID", 4); }

// Resets the indices but leaves the flags, the colour and the points' old contents. Those contents
// still matter: the next write to a slot records its difference against them.
void SkidMarks::ClearTrack(qvSkidTrack& track) {
    track.head = 0;
    track.tail = 0;
    track.segmentPoints = 0;
    track.last = -1;
}

// The caller has already changed the state, the head and the tail and passes those changes for the
// record; only position and colour are written here. An index or point out of range is ignored.
void SkidMarks::WriteSegment(int index, int point, const qvV3& left, const qvV3& right, std::uint32_t colour,
                             int headChange, int tailChange, int stateChange, int tailStateChange, int tailAlphaChange) {
    if (index < 0 || index >= kQvSkidTrackCount || point < 0 || point >= kQvSkidTrackCapacity) return;
    QV_ASSERT_MSG(!m_rebuilding.load(std::memory_order_relaxed), "a skid mark is written while its strips are built");
    qvSkidTrack& track = GetTrack(index);
    qvSkidMarkPoint& written = track.points[static_cast<std::size_t>(point)];
    // The record holds new minus old, so it must be made before the point is overwritten.
    if (qvARSessionType* type = qv_SkidMarks_GetSessionType(); type && qv_AR_IsRecording()) {
        const qvV3 l = QvSub(left, written.left);
        const qvV3 r = QvSub(right, written.right);
        // The tail's alpha change lies between -255 and 0 and is kept modulo 256: -200 is stored
        // as 56, and on redo 200 + 56 wraps to 0.
        qvSkidReplayRecord record{{l.x, l.y, l.z},
                                  {r.x, r.y, r.z},
                                  static_cast<std::int32_t>(colour - written.colour),
                                  static_cast<std::int16_t>(tailChange),
                                  static_cast<std::int16_t>(headChange),
                                  static_cast<std::int8_t>(stateChange),
                                  static_cast<std::int8_t>(tailStateChange),
                                  static_cast<std::int8_t>(static_cast<std::uint8_t>(tailAlphaChange & 0xFF)),
                                  0};
        qv_AR_RecordEvent(type, &track, &record);
    }
    written.left = left;
    written.right = right;
    written.colour = colour;
}

void SkidMarks::AddPoint(int index, const qvV3& point, const qvV3& side, bool start) {
    AddColouredPoint(index, point, side, start, nullptr);
}

void SkidMarks::AddColouredPoint(int index, const qvV3& point, const qvV3& side, bool start, const std::uint32_t* given) {
    qvSkidTrack& track = GetTrack(index);
    int slot;
    int headChange = 0, tailChange = 0, stateChange = 0, tailStateChange = 0, tailAlphaChange = 0;
    if (start && track.last >= 0 && track.points[static_cast<std::size_t>(track.last)].state == kQvSkidPointStart &&
        !track.IsEmpty()) {
        // A start that was never continued is simply moved to the new place.
        slot = track.last;
    } else {
        slot = track.head;
        qvSkidMarkPoint& next = track.points[static_cast<std::size_t>(slot)];
        const std::uint8_t state = start ? kQvSkidPointStart : kQvSkidPointContinue;
        stateChange = static_cast<int>(state) - static_cast<int>(next.state);
        next.state = state;
        track.head = Advance(track.head);
        headChange = 1;
        // With a capacity of 8, a tail of 0 and a head of 7, writing slot 7 brings the head to 0;
        // the tail then moves to 1 and 7 points remain. Without this step the ring would read as
        // empty.
        if (track.head == track.tail) {
            // Full: the oldest point goes, and the point after it begins its mark, which fades in from
            // nothing.
            track.tail = Advance(track.tail);
            tailChange = 1;
            qvSkidMarkPoint& oldest = track.points[static_cast<std::size_t>(track.tail)];
            tailStateChange = static_cast<int>(kQvSkidPointStart) - static_cast<int>(oldest.state);
            oldest.state = kQvSkidPointStart;
            // Taken before the alpha is cleared, because undo needs the old value.
            tailAlphaChange = -static_cast<int>(QvAlpha(oldest.colour));
            oldest.colour = QvWithAlpha(oldest.colour, 0);
        }
    }
    if (start) track.segmentPoints = 0;
    // The points of the segment before this one decide its fade-in step.
    const int before = track.segmentPoints;
    ++track.segmentPoints;
    std::uint32_t colour = track.colour;
    // With a track alpha of 180, the third point after the start gets 180 * 3 / 9 = 60 and the
    // ninth the full 180. For the tenth the formula gives 200, which the cap brings back to 180.
    if (before >= 1 && !(track.flags & kQvSkidTrackNoFadeIn) && before <= kQvSkidFadeInLimit) {
        // Capped at the track's alpha: the step after the ninth would otherwise overflow the byte.
        const std::uint32_t alpha = std::min(QvAlpha(colour), QvAlpha(colour) * static_cast<std::uint32_t>(before) / kQvSkidFadeInPoints);
        colour = QvWithAlpha(colour, alpha);
    }
    if (given) colour = *given;
    WriteSegment(index, slot, QvAdd(point, side), QvSub(point, side), colour, headChange, tailChange, stateChange,
                 tailStateChange, tailAlphaChange);
    track.last = slot;
}

void SkidMarks::MoveLastPoint(int index, const qvV3& point, const qvV3& side) {
    MoveColouredPoint(index, point, side, nullptr);
}

// The indices and states stay as they are, so the recorded changes are all 0 and the replay finds
// the moved point just before the head.
void SkidMarks::MoveColouredPoint(int index, const qvV3& point, const qvV3& side, const std::uint32_t* given) {
    qvSkidTrack& track = GetTrack(index);
    if (track.last < 0 || track.IsEmpty()) return;
    const qvSkidMarkPoint& written = track.points[static_cast<std::size_t>(track.last)];
    WriteSegment(index, track.last, QvAdd(point, side), QvSub(point, side), given ? *given : written.colour, 0, 0, 0, 0, 0);
}

void SkidMarks::SetStripFlag(int track, bool on) {
    if (track < 0 || track >= kQvSkidTrackCount) return;
    std::uint8_t& bits = m_tracks[static_cast<std::size_t>(track)].flags;
    bits = on ? static_cast<std::uint8_t>(bits | kQvSkidTrackDisabled) : static_cast<std::uint8_t>(bits & ~kQvSkidTrackDisabled);
}

// Measured to the newest point's left edge, so the caller passes the new mark's left edge (point +
// side). A track without points gives a huge value, which makes AddMark add a point instead of
// moving one.
float SkidMarks::DistanceToLastPoint(int index, const qvV3& point) const {
    const qvSkidTrack& track = GetTrack(index);
    if (track.last < 0 || track.IsEmpty()) return 3.0e38f;
    const qvV3 d = QvSub(point, track.points[static_cast<std::size_t>(track.last)].left);
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

bool SkidMarks::AddMark(const qvV3& point, const qvV3& side, int index, std::uint32_t colour) {
    int first = 0;
    int last = kQvSkidTrackCount - 1;
    // A negative index addresses all the tracks; one past the end is clamped to the last track.
    if (index >= 0) first = last = std::min(index, kQvSkidTrackCount - 1);
    bool added = true;
    for (int i = first; i <= last; ++i) {
        qvSkidTrack& track = GetTrack(i);
        if (DistanceToLastPoint(i, QvAdd(point, side)) < kQvSkidMergeDistanceSquared) {
            MoveColouredPoint(i, point, side, &colour);
            added = false;
        } else {
            AddColouredPoint(i, point, side, !(track.flags & kQvSkidTrackLaying), &colour);
        }
    }
    return added;
}

void SkidMarks::FadeTrack(int index, std::uint32_t amount) {
    qvSkidTrack& track = GetTrack(index);
    int i = track.tail;
    while (i != track.head && QvAlpha(track.points[static_cast<std::size_t>(i)].colour) <= amount) i = Advance(i);
    // Each point is at or below the amount. A track still being laid keeps its points unchanged,
    // so the next point can continue from the newest one; any other track is emptied.
    if (i == track.head) {
        if (!(track.flags & kQvSkidTrackLaying)) ClearTrack(track);
        return;
    }
    track.tail = i;
    track.points[static_cast<std::size_t>(i)].state = kQvSkidPointStart;
    // Points leave only at the tail, so a faded one further on stays, with alpha 0. For an amount
    // of 10, alphas 5, 8, 30, 6 lose the first two and end as 20, 0.
    for (; i != track.head; i = Advance(i)) {
        qvSkidMarkPoint& p = track.points[static_cast<std::size_t>(i)];
        const std::uint32_t alpha = QvAlpha(p.colour);
        p.colour = QvWithAlpha(p.colour, alpha > amount ? alpha - amount : 0);
    }
}

void SkidMarks::ClearTracks() {
    for (qvSkidTrack& track : m_tracks) ClearTrack(track);
}

void SkidMarks::EndSegments() {
    for (int t = 0; t < kQvSkidTrackCount; ++t) {
        qvSkidTrack& track = GetTrack(t);
        if (!(track.flags & kQvSkidTrackLaying)) continue;
        track.flags &= static_cast<std::uint8_t>(~(kQvSkidTrackLaying | kQvSkidTrackSliding));
        track.intensity = 0.0f;
        if (track.IsEmpty()) continue;
        // The newest point was still following the wheel; it goes. The replay steps the head back with
        // it: a write of the point before, unchanged.
        track.head = track.head == 0 ? kQvSkidTrackCapacity - 1 : track.head - 1;
        const int before = track.head == 0 ? kQvSkidTrackCapacity - 1 : track.head - 1;
        // If the track held a single point, the head is now back at the tail and this slot lies
        // outside the used part; writing its own values back changes nothing there.
        const qvSkidMarkPoint& kept = track.points[static_cast<std::size_t>(before)];
        WriteSegment(t, before, kept.left, kept.right, kept.colour, -1, 0, 0, 0, 0);
        track.last = track.IsEmpty() ? -1 : before;
        track.segmentPoints = std::max(0, track.segmentPoints - 1);
    }
    flags &= ~kQvSkidMarksLaying;
}

int SkidMarks::CollectDrawItems(Lump* lump, std::uint32_t, Graphics::DrawList* list) {
    if (!list || !m_material || list->passKind != 0) return 0;
    // The first view to collect the marks in a frame builds their strips; the others draw the same ones.
    {
        // A second view waits here until the strips are complete and then finds them built.
        // m_builtFrame holds the frame count plus 1, so every comparison must add the 1 as well.
        std::lock_guard<std::mutex> hold(m_buildLock);
        if (m_builtFrame != qv_System_GetFrameCount() + 1) RebuildRenderItemsLocked();
    }
    list->Append(kQvBucketNoSortAlpha, Graphics::RenderBucketEntry{lump, nullptr, m_material, 0.0f, 0});
    return 0;
}

namespace {

std::uint8_t DrawSkidStrip(Graphics::CommandProcessor& processor, void* user) {
    const auto* item = static_cast<const qvSkidRenderItem*>(user);
    processor.DrawPrimitives(item->range, Graphics::kQvTopologyTriangleStrip, item->triangles, 0);
    return 1;
}

}  // namespace

void SkidMarks::Draw(Graphics::RenderContext* context, Graphics::DrawItem*, Graphics::RenderParameters*) {
    if (!m_material || !context) return;
    // Held through the draws because each callback gets a pointer into m_renderItems, which a
    // rebuild would clear.
    std::lock_guard<std::mutex> hold(m_buildLock);
    // Strips of an earlier frame sit in vertex memory that may have been handed out again.
    if (m_builtFrame != qv_System_GetFrameCount() + 1) return;
    for (qvSkidRenderItem& item : m_renderItems)
        if (item.range && item.triangles > 0)
            qv_Renderer_DrawWithMaterial(*context, *m_material, DrawSkidStrip, &item, kQvSkidVertexFormat);
}

void SkidMarks::RebuildRenderItems() {
    std::lock_guard<std::mutex> hold(m_buildLock);
    RebuildRenderItemsLocked();
}

// The caller must hold m_buildLock. CollectDrawItems already does, so it calls this form;
// RebuildRenderItems would lock the same mutex twice.
void SkidMarks::RebuildRenderItemsLocked() {
    // The flag serves the assertion in WriteSegment and orders no data, so relaxed access is
    // enough.
    m_rebuilding.store(true, std::memory_order_relaxed);
    m_renderItems.clear();
    for (int t = kQvSkidTrackCount - 1; t >= 0; --t) {
        const qvSkidRenderItem item = qv_SkidMarks_BuildStripVertices(GetTrack(t));
        if (item.vertices > 0) m_renderItems.push_back(item);
    }
    m_builtFrame = qv_System_GetFrameCount() + 1;
    m_rebuilding.store(false, std::memory_order_relaxed);
}

}  // namespace QV

namespace {

// The consumers of the strips' vertex blocks: the scene's draws.
constexpr std::uint32_t kStripVertexConsumer = 1;

// Alpha and green stay in place: 0x80112233 becomes 0x80332211.
std::uint32_t ExchangeRedAndBlue(std::uint32_t colour) {
    return (colour & 0xFF00FF00u) | ((colour >> 16) & 0xFFu) | ((colour & 0xFFu) << 16);
}

qvSkidVertex EdgeVertex(const qvV3& at, std::uint32_t colour, float u, std::uint32_t j) {
    return qvSkidVertex{{at.x, at.y, at.z}, colour, u, static_cast<float>(j)};
}

// The last test is the wrapped case: with a capacity of 8, a tail of 7 and a head of 0, 8 + 0 - 7
// = 1 point.
bool FewerThanTwoPoints(const qvSkidTrack& track) {
    const int capacity = static_cast<int>(track.points.size());
    return track.tail + track.head == 0 || track.head - track.tail == 1 || capacity + track.head - track.tail == 1;
}

}  // namespace

std::uint32_t qv_SkidMarks_WriteStripVertices(const qvSkidTrack& track, qvSkidVertex* out, std::uint32_t room) {
    const auto capacity = static_cast<int>(track.points.size());
    if (!out || capacity <= 0 || room < 5 || FewerThanTwoPoints(track)) return 0;
    if (track.tail < 0 || track.tail >= capacity || track.head < 0 || track.head >= capacity) return 0;
    std::uint32_t j = 0;
    // A point writes at most 4 vertices, so the test keeps the writes inside the room. The
    // subtraction is unsigned, which is why a room below 5 is turned away first.
    for (int i = track.tail; i != track.head && j < room - 4; i = i + 1 == capacity ? 0 : i + 1) {
        const qvSkidMarkPoint& point = track.points[static_cast<std::size_t>(i)];
        const std::uint32_t colour = ExchangeRedAndBlue(point.colour);
        // A new segment is joined to the strip by repeating the previous vertex and its own first
        // one; the four triangles this forms have no area. With two segments of two points,
        // vertices 0 to 3 are the first segment, 4 copies 3, 6 copies 5, and 10 are written in
        // all.
        const bool starts = point.state == kQvSkidPointStart && j > 2;
        if (starts) {
            out[j] = out[j - 1];
            ++j;
        }
        out[j] = EdgeVertex(point.left, colour, 0.0f, j);
        if (starts) {
            out[j + 1] = out[j];
            ++j;
        }
        out[j + 1] = EdgeVertex(point.right, colour, 1.0f, j);
        j += 2;
    }
    return j;
}

qvSkidRenderItem qv_SkidMarks_BuildStripVertices(const qvSkidTrack& track) {
    if (FewerThanTwoPoints(track)) return {};
    const auto room = static_cast<std::uint32_t>(track.points.size()) * 6;
    qvDynamicVertexSpace space;
    auto* vertices = static_cast<qvSkidVertex*>(
        qv_DynamicVertices_Alloc(&space, {kQvSkidVertexFormat, sizeof(qvSkidVertex), room}));
    if (!vertices) return {};
    const std::uint32_t j = qv_SkidMarks_WriteStripVertices(track, vertices, room);
    // Called before the test on j, so that an allocation is closed even when no strip results. It
    // is given the number of vertices written, not the room asked for.
    qvDynamicVertexRange* range = qv_DynamicVertices_Free(&space, kStripVertexConsumer, static_cast<int>(j));
    if (j < 3) return {};
    // A strip of j vertices has j - 2 triangles, joins included: three points in one segment give
    // 6 vertices and 4 triangles.
    return {range, j, j - 2};
}
