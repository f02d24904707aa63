// The navigation builder's edge work: collecting what covers each edge of a region triangle (its model
// neighbours, then the open edges of other models found through the boundary grid), the overlap of two
// edges, resolving an edge's overlapping intervals into one cover, and probing the gaps that are left.
#include "engine/navigation/qv_NavBuilder.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_Vector.h"

#include <algorithm>
#include <cmath>

namespace qv_navbuild {

namespace {

// Two edges are parallel when the cosine of their angle is at least this (about 0.086 degrees).
constexpr float kParallelCosine = 0.99999887f;
// The projected ends may lie this far (in parts of its horizontal length) from the other edge's line.
constexpr float kLineDistance = 0.1f;
// Grid queries reach this much beyond the triangle's box and the gridded triangles' half extents.
constexpr float kQuerySlack = 0.1f;
// An edge takes probed gaps while it holds fewer intervals than this.
constexpr std::size_t kMaxProbedIntervals = 100;
// Heights of intervals with nothing known beyond them.
constexpr float kHighest = 1000000.0f;
constexpr float kLowest = -1000000.0f;
// Gap probes: start above the edge, the nearest hit below this, a continued probe starts a hair beyond.
constexpr float kProbeLift = 1.0f;
constexpr float kProbeReach = 1000000.0f;
constexpr float kProbeContinue = 1.0001f;
constexpr int kMaxProbeSteps = 64;
// A restart of an edge's resolution after a split; the cap only guards against data that never settles.
constexpr int kMaxResolvePasses = 10000;

qvV3 At(const Record& r, int vertex) { return r.v[vertex % 3]; }

// ---- The classifier's callbacks (both triangles are records; the context is the builder) -------------------

Builder* BuilderOf(void* context) { return static_cast<Builder*>(context); }
Record* RecordOf(void* record) { return static_cast<Record*>(record); }
const Record* RecordOf(const void* record) { return static_cast<const Record*>(record); }

const qvNavJoinOps kOps = {
    // singleFullJoin
    [](const void* triangle, int edge, int* kind) {
        const std::vector<Interval>& list = RecordOf(triangle)->intervals[edge];
        if (list.size() != 1 || list[0].start != 0 || list[0].end != kFullEdge) return false;
        *kind = list[0].type;
        return true;
    },
    // usable
    [](const void*) { return true; },
    // match
    [](void* context, void* triangle, int edge, void* candidate, float* height, int* start, int* end) {
        return EdgeOverlap(*BuilderOf(context), *RecordOf(triangle), edge, *RecordOf(candidate), height, start, end);
    },
    // group: the surface flags
    [](const void* triangle) { return RecordOf(triangle)->flags; },
    // flags: the builder marks
    [](const void* triangle) { return RecordOf(triangle)->marks; },
    [](void* triangle, std::uint32_t marks) { RecordOf(triangle)->marks = marks; },
    // regionId: what the join records as the candidate's side, here its source
    [](const void* triangle) { return RecordOf(triangle)->source; },
    // index
    [](void* context, const void* triangle) {
        return static_cast<std::int32_t>(RecordOf(triangle) - BuilderOf(context)->records.data());
    },
    // addJoin
    [](void* triangle, int edge, int kind, int start, int end, std::int32_t candidate, std::uint16_t source) {
        const std::int32_t side = source == 0xFFFF ? kNoSource : static_cast<std::int32_t>(source);
        RecordOf(triangle)->intervals[edge].push_back({static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(start),
                                                       static_cast<std::uint8_t>(end), static_cast<std::uint32_t>(candidate),
                                                       kind == QV_NAV_JOIN_BAR ? kNoSource : side, 0});
    },
    // enqueue
    [](void* context, void* candidate) {
        Builder& b = *BuilderOf(context);
        GrowRegion(b, static_cast<std::uint32_t>(RecordOf(candidate) - b.records.data()));
    },
    // limits
    [](const void* context, float* stepDown, float* stepUp, float* flatUpper, float* flatLower) {
        const qvNavBuildParams& p = *static_cast<const Builder*>(context)->params;
        *stepDown = p.precipiceStep;
        *stepUp = p.barStep;
        *flatUpper = p.stepUpLimit;
        *flatLower = p.stepDownLimit;
    },
};

struct GridVisit {
    Builder* b;
    std::uint32_t record;
};

void ClassifyFound(qvGridLink* link, void* user) {
    auto* visit = static_cast<GridVisit*>(user);
    Builder& b = *visit->b;
    const std::uint32_t found = reinterpret_cast<GridEntry*>(link)->record;
    if (found == visit->record) return;
    Record& q = b.records[found];
    const bool reachedBefore = (q.marks & kMark_Reached) != 0;
    qvNavJoin_ClassifyEdges({&b.records[visit->record], &b, &kOps}, &q);
    if (!reachedBefore && (q.marks & kMark_Reached) && !(q.marks & kMark_Taken)) b.reached.insert(found);
}

// ---- Resolving -------------------------------------------------------------------------------------------

float HeightAt(const Builder& b, const Record& r, int edge, const Interval& in, float x) {
    switch (in.type) {
    case QV_NAV_JOIN_SAME_REGION: {
        const qvV3 a = At(r, edge), c = At(r, edge + 1);
        return a.y + (c.y - a.y) * (x / static_cast<float>(kFullEdge));
    }
    case QV_NAV_JOIN_PRECIPICE:
        return kLowest;
    default:
        return in.target != kNoRecord ? MeanHeight(b.records[in.target]) : kHighest;
    }
}

// The gap [from, to] of the edge, probed below the edge: an open precipice or a bar.
Interval ProbeGap(Builder& b, const Record& r, int edge, int from, int to) {
    Interval in{QV_NAV_JOIN_BAR, static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to), kNoRecord, kNoSource, 0};
    if (!b.probe) return in;
    const qvNavBuildParams& p = *b.params;
    const qvV3 a = At(r, edge), c = At(r, edge + 1), third = At(r, edge + 2);
    const qvV3 mid{(a.x + c.x) * 0.5f, (a.y + c.y) * 0.5f, (a.z + c.z) * 0.5f};
    qvV3 direction{0.0f, -1.0f, 0.0f};
    if (p.probeLean != 0.0f) {
        // The edge's horizontal normal, away from the third corner.
        qvV3 n{-(c.z - a.z), 0.0f, c.x - a.x};
        const float length = std::sqrt(n.x * n.x + n.z * n.z);
        if (length > 0.0f) {
            n.x /= length;
            n.z /= length;
            if ((third.x - mid.x) * n.x + (third.z - mid.z) * n.z > 0.0f) {
                n.x = -n.x;
                n.z = -n.z;
            }
            direction = {n.x * p.probeLean, -1.0f, n.z * p.probeLean};
        }
    }
    QV::LumpRay ray{{mid.x, mid.y + kProbeLift, mid.z}, direction, 1};
    for (int step = 0; step < kMaxProbeSteps; ++step) {
        float best = kProbeReach;
        QV::Lump* hitLump = nullptr;
        int hitFace = 0;
        for (QV::Lump* root : {b.map->worldRoot, b.map->obstacleRoot}) {
            if (!root) continue;
            float distance = 0.0f;
            QV::Lump* lump = nullptr;
            int face = 0;
            if (QV::Lump::RayIntersect(root, ray, nullptr, &distance, &lump, &face, nullptr, nullptr, nullptr) && distance < best) {
                best = distance;
                hitLump = lump;
                hitFace = face;
            }
        }
        if (!hitLump) return in;
        const float hitY = ray.origin.y + ray.direction.y * best;
        if (!(mid.y - hitY > p.precipiceStep)) return in;
        const int answer = b.probe(hitLump, hitFace);
        if (answer == kQvNavProbePrecipice) {
            in.type = QV_NAV_JOIN_PRECIPICE;
            in.value = 1;
            return in;
        }
        if (answer != kQvNavProbeFurther) return in;
        const float on = best * kProbeContinue;
        ray.origin = {ray.origin.x + ray.direction.x * on, ray.origin.y + ray.direction.y * on, ray.origin.z + ray.direction.z * on};
    }
    return in;
}

bool SameCover(const Interval& a, const Interval& b) { return a.type == b.type && a.source == b.source && a.target == b.target; }

// Folds the interval at k into the one before it when they say the same or it is empty; the end covered.
int FoldAt(std::vector<Interval>& list, std::size_t k) {
    Interval& in = list[k];
    if (k > 0 && (SameCover(in, list[k - 1]) || in.start == in.end)) {
        Interval& previous = list[k - 1];
        previous.end = std::max(previous.end, in.end);
        const int covered = previous.end;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(k));
        return -covered - 1;  // folded: the caller stays at k
    }
    return in.end;
}

// One pass over the sorted intervals; false when a split asks for the pass to start again.
bool ResolvePass(Builder& b, const Record& r, int edge, std::vector<Interval>& list) {
    std::stable_sort(list.begin(), list.end(), [](const Interval& x, const Interval& y) {
        return x.start != y.start ? x.start < y.start : x.type < y.type;
    });
    int covered = 0;
    std::size_t k = 0;
    while (k < list.size()) {
        if (covered < list[k].start && list.size() < kMaxProbedIntervals) {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(k), ProbeGap(b, r, edge, covered, list[k].start));
        } else if (k > 0 && list[k].start < covered && list[k].end < covered) {
            Interval& in = list[k];
            const Interval previous = list[k - 1];
            const float m = (in.start + covered) * 0.5f;
            const bool wins = (HeightAt(b, r, edge, in, m) > HeightAt(b, r, edge, previous, m) ||
                               (in.type == QV_NAV_JOIN_BAR && previous.type != QV_NAV_JOIN_BAR)) &&
                              in.start != in.end;
            if (!wins) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(k));
                continue;
            }
            Interval rest = previous;
            rest.start = in.end;
            list[k - 1].end = in.start;
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(k + 1), rest);
            return false;
        } else if (k > 0 && list[k].start < covered && covered <= list[k].end) {
            Interval& in = list[k];
            const float m = (in.start + covered) * 0.5f;
            if (!(HeightAt(b, r, edge, list[k - 1], m) > HeightAt(b, r, edge, in, m))) {
                for (std::size_t j = 0; j < k; ++j) {
                    if (list[j].end <= in.start) continue;
                    list[j].end = in.start;
                    if (list[j].start > list[j].end) list[j].start = list[j].end;
                }
            } else {
                in.start = static_cast<std::uint8_t>(covered);
                if (in.end < covered) in.end = static_cast<std::uint8_t>(covered);
            }
        }
        const int result = FoldAt(list, k);
        if (result < 0) {
            covered = -result - 1;
        } else {
            covered = result;
            ++k;
        }
    }
    if (list.empty() || list.back().end < kFullEdge) {
        list.push_back(ProbeGap(b, r, edge, covered, kFullEdge));
        FoldAt(list, list.size() - 1);
    }
    list.erase(std::remove_if(list.begin(), list.end(), [](const Interval& in) { return in.start == in.end; }), list.end());
    return true;
}

}  // namespace

void CollectIntervals(Builder& b, std::uint32_t index) {
    Record& r = b.records[index];
    bool open = false;
    for (int e = 0; e < 3; ++e) {
        r.intervals[e].clear();
        const std::int32_t n = r.neighbours[e];
        if (n < 0) {
            open = true;
            continue;
        }
        const std::uint32_t qi = static_cast<std::uint32_t>(n);
        Record& q = b.records[qi];
        Interval in{QV_NAV_JOIN_SAME_REGION, 0, kFullEdge, qi, q.source, 0};
        if (q.flags != r.flags || (q.marks & kMark_Finished)) {
            in.type = QV_NAV_JOIN_NEW_REGION;
            q.marks |= kMark_Reached;
            if (!(q.marks & kMark_Taken)) b.reached.insert(qi);
            r.intervals[e].push_back(in);
            continue;
        }
        r.intervals[e].push_back(in);
        if (!(q.marks & kMark_Taken)) GrowRegion(b, qi);
    }
    if (!open) return;
    qvBox box;
    qv_Box_FromPoints(&box, r.v, 3);
    const qvV3 widen{b.largestHalfExtents.x + kQuerySlack, b.largestHalfExtents.y + kQuerySlack, b.largestHalfExtents.z + kQuerySlack};
    box.min = {box.min.x - widen.x, box.min.y - widen.y, box.min.z - widen.z};
    box.max = {box.max.x + widen.x, box.max.y + widen.y, box.max.z + widen.z};
    GridVisit visit{&b, index};
    qvSpatialGrid_QueryPoints(&b.grid, box, ClassifyFound, &visit);
}

bool EdgeOverlap(const Builder& b, const Record& r, int edge, const Record& q, float* height, int* start, int* end) {
    const qvV3 e0 = At(r, edge), e1 = At(r, edge + 1);
    qvV3 e;
    qv_V3_SubTo(&e, e1, e0);
    const float eLength = qv_V3_Length(e);
    if (!(eLength > 0.0f)) return false;
    // The coordinate in which the edge is longer carries the projection.
    const bool alongX = std::fabs(e.x) >= std::fabs(e.z);
    const float eSpan = alongX ? e.x : e.z;
    if (eSpan == 0.0f) return false;
    for (int k = 0; k < 3; ++k) {
        const qvV3 a0 = At(q, k), a1 = At(q, k + 1);
        qvV3 a;
        qv_V3_SubTo(&a, a1, a0);
        const float aLength = qv_V3_Length(a);
        if (!(aLength > 0.0f)) continue;
        if (std::fabs(qv_V3_Dot(a, e)) / (aLength * eLength) < kParallelCosine) continue;
        float l = ((alongX ? a0.x : a0.z) - (alongX ? e0.x : e0.z)) / eSpan;
        float m = ((alongX ? a1.x : a1.z) - (alongX ? e0.x : e0.z)) / eSpan;
        if ((l < 0.0f && m < 0.0f) || (l >= 1.0f && m >= 1.0f)) continue;
        // The projected points must lie near the other edge's line in XZ.
        const float ax = a.x, az = a.z;
        const float horizontal = ax * ax + az * az;
        if (!(horizontal > 0.0f)) continue;
        bool near = true;
        for (const float t : {l, m}) {
            const float px = e0.x + e.x * t - a0.x, pz = e0.z + e.z * t - a0.z;
            const float cross = px * az - pz * ax;
            if (cross * cross / horizontal > kLineDistance * kLineDistance * horizontal) near = false;
        }
        if (!near) continue;
        l = std::clamp(l, 0.0f, 1.0f);
        m = std::clamp(m, 0.0f, 1.0f);
        if (std::fabs(m - l) < b.params->minEdgeOverlap / eLength) return false;
        *height = ((a0.y + a1.y) - (e0.y + e1.y)) * 0.5f;
        const int s = static_cast<int>(std::lround(l * kFullEdge));
        const int t = static_cast<int>(std::lround(m * kFullEdge));
        *start = std::min(s, t);
        *end = std::max(s, t);
        return true;
    }
    return false;
}

void ResolveIntervals(Builder& b, std::uint32_t index, int edge) {
    Record& r = b.records[index];
    for (int pass = 0; pass < kMaxResolvePasses; ++pass) {
        if (ResolvePass(b, r, edge, r.intervals[edge])) return;
    }
}

}  // namespace qv_navbuild
