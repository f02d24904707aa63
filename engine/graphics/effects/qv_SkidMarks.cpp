#include "engine/graphics/effects/qv_SkidMarks.h"

#include <algorithm>

#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"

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

}  // namespace

int qvSkidTrack::Count() const {
    return head >= tail ? head - tail : head + kQvSkidTrackCapacity - tail;
}

namespace QV {

SkidMarks::SkidMarks(qvImage* image) : LumpObject(1) {
    m_material = qv_Material_CreateStandalone(kQvSkidMaterialName, image, kQvSkidEffect, kQvSkidSampler);
    if (image) qv_Image_Release(image);  // the material holds its own
    for (qvSkidTrack& track : m_tracks) track.points.resize(kQvSkidTrackCapacity);
}

SkidMarks::~SkidMarks() {
    if (m_material) qv_Material_Release(m_material);
}

void SkidMarks::Serialise(Lump* /*lump*/, LumpWriter& out) { out.Write("SKID", 4); }

void SkidMarks::ClearTrack(qvSkidTrack& track) {
    track.head = 0;
    track.tail = 0;
    track.segmentPoints = 0;
    track.last = -1;
}

void SkidMarks::AddPoint(int index, const qvV3& point, const qvV3& side, bool start) {
    qvSkidTrack& track = GetTrack(index);
    int slot;
    if (start && track.last >= 0 && track.points[static_cast<std::size_t>(track.last)].state == kQvSkidPointStart &&
        !track.IsEmpty()) {
        // A start that was never continued is simply moved to the new place.
        slot = track.last;
    } else {
        slot = track.head;
        track.points[static_cast<std::size_t>(slot)].state = start ? kQvSkidPointStart : kQvSkidPointContinue;
        track.head = Advance(track.head);
        if (track.head == track.tail) {
            // Full: the oldest point goes, and the point after it must begin its segment.
            track.tail = Advance(track.tail);
            qvSkidMarkPoint& oldest = track.points[static_cast<std::size_t>(track.tail)];
            if (oldest.state != kQvSkidPointStart) oldest.state = kQvSkidPointStart;
        }
    }
    if (start) track.segmentPoints = 0;
    // The points of the segment before this one decide its fade-in step.
    const int before = track.segmentPoints;
    ++track.segmentPoints;
    std::uint32_t colour = track.colour;
    if (before >= 1 && !(track.flags & kQvSkidTrackNoFadeIn) && before <= kQvSkidFadeInLimit) {
        // Capped at the track's alpha: the step after the ninth would otherwise overflow the byte.
        const std::uint32_t alpha = std::min(QvAlpha(colour), QvAlpha(colour) * static_cast<std::uint32_t>(before) / kQvSkidFadeInPoints);
        colour = QvWithAlpha(colour, alpha);
    }
    qvSkidMarkPoint& written = track.points[static_cast<std::size_t>(slot)];
    written.left = QvAdd(point, side);
    written.right = QvSub(point, side);
    written.colour = colour;
    track.last = slot;
}

void SkidMarks::MoveLastPoint(int index, const qvV3& point, const qvV3& side) {
    qvSkidTrack& track = GetTrack(index);
    if (track.last < 0 || track.IsEmpty()) return;
    qvSkidMarkPoint& written = track.points[static_cast<std::size_t>(track.last)];
    written.left = QvAdd(point, side);
    written.right = QvSub(point, side);
}

float SkidMarks::DistanceToLastPoint(int index, const qvV3& point) const {
    const qvSkidTrack& track = GetTrack(index);
    if (track.last < 0 || track.IsEmpty()) return 3.0e38f;
    const qvV3 d = QvSub(point, track.points[static_cast<std::size_t>(track.last)].left);
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

bool SkidMarks::AddMark(const qvV3& point, const qvV3& side, int index, std::uint32_t colour) {
    int first = 0;
    int last = kQvSkidTrackCount - 1;
    if (index >= 0) first = last = std::min(index, kQvSkidTrackCount - 1);
    bool added = true;
    for (int i = first; i <= last; ++i) {
        qvSkidTrack& track = GetTrack(i);
        if (DistanceToLastPoint(i, QvAdd(point, side)) < kQvSkidMergeDistanceSquared) {
            MoveLastPoint(i, point, side);
            added = false;
        } else {
            AddPoint(i, point, side, !(track.flags & kQvSkidTrackLaying));
        }
        track.points[static_cast<std::size_t>(track.last)].colour = colour;
    }
    return added;
}

void SkidMarks::FadeTrack(int index, std::uint32_t amount) {
    qvSkidTrack& track = GetTrack(index);
    int i = track.tail;
    while (i != track.head && QvAlpha(track.points[static_cast<std::size_t>(i)].colour) <= amount) i = Advance(i);
    if (i == track.head) {
        if (!(track.flags & kQvSkidTrackLaying)) ClearTrack(track);
        return;
    }
    track.tail = i;
    track.points[static_cast<std::size_t>(i)].state = kQvSkidPointStart;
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
    for (qvSkidTrack& track : m_tracks) {
        if (!(track.flags & kQvSkidTrackLaying)) continue;
        track.flags &= static_cast<std::uint8_t>(~(kQvSkidTrackLaying | kQvSkidTrackSliding));
        track.intensity = 0.0f;
        if (track.IsEmpty()) continue;
        // The newest point was still following the wheel; it goes.
        track.head = track.head == 0 ? kQvSkidTrackCapacity - 1 : track.head - 1;
        track.last = track.IsEmpty() ? -1 : (track.head == 0 ? kQvSkidTrackCapacity - 1 : track.head - 1);
        track.segmentPoints = std::max(0, track.segmentPoints - 1);
    }
    flags &= ~kQvSkidMarksLaying;
}

int SkidMarks::CollectDrawItems(Lump* lump, std::uint32_t, Graphics::DrawList* list) {
    if (!list || !m_material || list->passKind != 0) return 0;
    list->Append(kQvBucketNoSortAlpha, Graphics::RenderBucketEntry{lump, nullptr, m_material, 0.0f, 0});
    return 0;
}

void SkidMarks::Draw(Graphics::RenderContext*, Graphics::DrawItem*, Graphics::RenderParameters*) {
    if (!m_material) return;
    // left out(graphics/render): every render item in list order drawn as one triangle strip of its
    // triangle count with the skid material and the pass's lights (qv_Renderer_DrawWithMaterial).
}

void SkidMarks::RebuildRenderItems() {
    m_renderItems.clear();
    for (int t = kQvSkidTrackCount - 1; t >= 0; --t) {
        const qvSkidRenderItem item = qv_SkidMarks_BuildStripVertices(GetTrack(t));
        if (item.vertices > 0) m_renderItems.push_back(item);
    }
}

}  // namespace QV

namespace {

// The consumers of the strips' vertex blocks: the scene's draws.
constexpr std::uint32_t kStripVertexConsumer = 1;

std::uint32_t ExchangeRedAndBlue(std::uint32_t colour) {
    return (colour & 0xFF00FF00u) | ((colour >> 16) & 0xFFu) | ((colour & 0xFFu) << 16);
}

qvSkidVertex EdgeVertex(const qvV3& at, std::uint32_t colour, float u, std::uint32_t j) {
    return qvSkidVertex{{at.x, at.y, at.z}, colour, u, static_cast<float>(j)};
}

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
    for (int i = track.tail; i != track.head && j < room - 4; i = i + 1 == capacity ? 0 : i + 1) {
        const qvSkidMarkPoint& point = track.points[static_cast<std::size_t>(i)];
        const std::uint32_t colour = ExchangeRedAndBlue(point.colour);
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
    qvDynamicVertexRange* range = qv_DynamicVertices_Free(&space, kStripVertexConsumer, static_cast<int>(j));
    if (j < 3) return {};
    return {range, j, j - 2};
}
