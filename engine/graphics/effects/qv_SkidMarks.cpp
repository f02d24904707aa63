#include "engine/graphics/effects/qv_SkidMarks.h"

#include <algorithm>

#include "engine/content/model/qv_Material.h"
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

}  // namespace QV
