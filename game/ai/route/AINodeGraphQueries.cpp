// The route graph's queries: nearest links and nodes, the corridor distance, walking the race route and
// stepping along links.
#include "game/ai/route/AINodeGraph.h"

#include <algorithm>
#include <limits>

#include "engine/system/diag/qv_Assert.h"

#include "game/ai/route/RouteMaths.h"

namespace {

using namespace ai_maths;

// Race links win over others at equal distance: their score drops by twice their half-width squared.
constexpr float kQvRaceLinkBonus = 2.0f;
// The height weight of AINodeGraph_FindNearestLinkHeightWeighted and its mask.
constexpr float kQvHeightWeight = 6.0f;
constexpr std::uint32_t kQvHeightWeightedMask = kAILinkType_Race | kAILinkType_Default;
// How far ahead AINodeGraph_PointAhead looks.
constexpr float kQvLookAhead = 10.0f;

// The squared distance from the point to the segment a-b (the parameter clamped to 0..1).
float SegmentDistanceSquared(const qvV3& point, const qvV3& a, const qvV3& b) {
    // The parameter t is a fraction of the segment, not a distance, since the dot product is
    // divided by the squared length. A segment of no length takes t = 0, which avoids the division
    // and measures to a. Example: a at x 0, b at x 10, point (12, 0, 5): t = 1.2 clamps to 1, and
    // the result is 4 + 25 = 29.
    const qvV3 ab = Sub(b, a);
    const float lengthSquared = Dot(ab, ab);
    float t = lengthSquared > 0.0f ? Dot(Sub(point, a), ab) / lengthSquared : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return DistanceSquared(point, Add(a, Scale(ab, t)));
}

// The height is scaled before distances are squared, so a height gap counts 36 times as much as
// the same gap on the ground. This favours the link on the point's own level where routes cross
// above each other.
qvV3 WeightHeight(const qvV3& v) { return {v.x, v.y * kQvHeightWeight, v.z}; }

enum class NearestKind { kAny, kOpen, kHeightWeighted };

// Scans the links once and keeps the lowest score. The result points into graph->links. It is null
// when no link shares a bit with the mask, which includes a current race without a type word. On a
// tie the earlier link stays, because the comparison is strict.
const AILink* FindNearest(const AINodeGraph* graph, const qvV3& point, std::uint32_t mask, NearestKind kind) {
    const AILink* best = nullptr;
    float bestScore = std::numeric_limits<float>::max();
    const bool weighted = kind == NearestKind::kHeightWeighted;
    const qvV3 p = weighted ? WeightHeight(point) : point;
    for (const AILink& link : graph->links) {
        const std::uint32_t word = AILink_CurrentType(graph, &link);
        if ((word & mask) == 0) continue;
        // Only the open search drops excluded links; the height-weighted one can still return
        // them.
        if (kind == NearestKind::kOpen && (link.flags & kAILinkFlag_Excluded)) continue;
        const qvV3 a = weighted ? WeightHeight(link.from->position) : link.from->position;
        const qvV3 b = weighted ? WeightHeight(link.to->position) : link.to->position;
        float score = SegmentDistanceSquared(p, a, b);
        // The bonus is in squared units and can push the score below zero, so the score is no
        // longer a distance. Example: a race link of half-width 5 gets 50 off, so at distance 8 it
        // scores 64 - 50 = 14 and beats another link at distance 4, which scores 16.
        if (word & kAILinkType_Race) score -= kQvRaceLinkBonus * link.halfWidth * link.halfWidth;
        if (score < bestScore) {
            bestScore = score;
            best = &link;
        }
    }
    return best;
}

// The end of the link whose lap distance is ahead of the other's, or behind it.
const AINode* EndAhead(const AINodeGraph* graph, const AILink* link) {
    // With equal lap distances neither end is ahead, and the from end is returned.
    return AINodeGraph_IsAhead(graph, link->from->lapDistance, link->to->lapDistance) ? link->to : link->from;
}
const AINode* EndBehind(const AINodeGraph* graph, const AILink* link) {
    // Derived from EndAhead rather than from a second comparison, so the two functions give
    // opposite ends even when the lap distances are equal.
    return EndAhead(graph, link) == link->to ? link->from : link->to;
}

}  // namespace

std::uint32_t AILink_CurrentType(const AINodeGraph* graph, const AILink* link) {
    QV_ASSERT_MSG(AINodeGraph_HoldsLink(graph, link), "a link's type is read from the graph that holds it");
    const std::int32_t race = graph->currentRace;
    // A word of 0 has no type bits, so such a link fails the mask tests of the searches and of the
    // race walk.
    if (race < 0 || static_cast<std::size_t>(race) >= link->types.size()) return 0;
    return link->types[static_cast<std::size_t>(race)];
}

bool AINodeGraph_IsAhead(const AINodeGraph* graph, float a, float b) {
    QV_ASSERT_MSG(graph, "lap distances compare on a loaded graph");
    // A node at lap distance 0 is both the start and the end of the lap, so a 0 is read as the
    // full lap when the other value lies in the second half. With a lap of 1000, 950 to 0 compares
    // as 950 to 1000 and is ahead, while 0 to 100 stays as it is. Only an exact 0 wraps: 990 to 10
    // counts as behind. Equal values are not ahead.
    const float half = graph->lapLength * 0.5f;
    if (a == 0.0f && b > half) {
        a = graph->lapLength;
    } else if (b == 0.0f && a > half) {
        b = graph->lapLength;
    }
    return b > a;
}

const AILink* AINodeGraph_FindNearestLink(const AINodeGraph* graph, const qvV3& point, std::uint32_t mask) {
    QV_ASSERT_MSG(graph, "links are searched on a loaded graph");
    return FindNearest(graph, point, mask, NearestKind::kAny);
}

const AILink* AINodeGraph_FindNearestOpenLink(const AINodeGraph* graph, const qvV3& point, std::uint32_t mask) {
    QV_ASSERT_MSG(graph, "links are searched on a loaded graph");
    return FindNearest(graph, point, mask, NearestKind::kOpen);
}

const AILink* AINodeGraph_FindNearestLinkHeightWeighted(const AINodeGraph* graph, const qvV3& point) {
    QV_ASSERT_MSG(graph, "links are searched on a loaded graph");
    return FindNearest(graph, point, kQvHeightWeightedMask, NearestKind::kHeightWeighted);
}

const AINode* AINodeGraph_FindNearestNode(const AINodeGraph* graph, const qvV3& point) {
    QV_ASSERT_MSG(graph, "nodes are searched on a loaded graph");
    const AINode* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    for (const AINode& node : graph->nodes) {
        const float distance = DistanceSquared(point, node.position);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &node;
        }
    }
    return best;
}

const AILink* AINodeGraph_FindLinkBetween(const AINodeGraph* graph, const AINode* a, const AINode* b) {
    QV_ASSERT_MSG(graph, "links are searched on a loaded graph");
    if (!a || !b) return nullptr;
    // Only a's own adjacency is read, and the first entry naming b wins. The link's type and its
    // drawn direction play no part.
    for (const AINodeAdjacency& entry : a->adjacency)
        if (entry.node == b) return &graph->links[static_cast<std::size_t>(entry.link)];
    return nullptr;
}

const AILink* AINodeGraph_NextRaceLink(const AINodeGraph* graph, const AILink* link) {
    QV_ASSERT_MSG(!link || AINodeGraph_HoldsLink(graph, link), "the race route is walked from a link of the same graph");
    if (!link) return nullptr;
    // The walk leaves by the end further along the lap, whichever way the link was drawn. The link
    // just travelled is among that end's entries, but its other node is not ahead, so the test
    // below passes over it. At a fork the first matching entry is taken.
    const AINode* end = EndAhead(graph, link);
    for (const AINodeAdjacency& entry : end->adjacency) {
        const AILink& next = graph->links[static_cast<std::size_t>(entry.link)];
        if ((AILink_CurrentType(graph, &next) & kAILinkType_Race) == 0) continue;
        if (AINodeGraph_IsAhead(graph, end->lapDistance, entry.node->lapDistance)) return &next;
    }
    return nullptr;
}

const AILink* AINodeGraph_PreviousRaceLink(const AINodeGraph* graph, const AILink* link) {
    QV_ASSERT_MSG(!link || AINodeGraph_HoldsLink(graph, link), "the race route is walked from a link of the same graph");
    if (!link) return nullptr;
    const AINode* end = EndBehind(graph, link);
    for (const AINodeAdjacency& entry : end->adjacency) {
        const AILink& previous = graph->links[static_cast<std::size_t>(entry.link)];
        if ((AILink_CurrentType(graph, &previous) & kAILinkType_Race) == 0) continue;
        // The arguments are swapped compared with the forward walk: the neighbour has to lie
        // behind this end.
        if (AINodeGraph_IsAhead(graph, entry.node->lapDistance, end->lapDistance)) return &previous;
    }
    return nullptr;
}

std::vector<const AILink*> AINodeGraph_ListRaceLinks(const AINodeGraph* graph) {
    QV_ASSERT_MSG(graph, "the race route is listed from a loaded graph");
    QV_ASSERT_MSG(!graph->startLink || AINodeGraph_HoldsLink(graph, graph->startLink), "the start link is one of the graph's own");
    std::vector<const AILink*> list;
    std::vector<bool> listed(graph->links.size(), false);
    for (const AILink* link = graph->startLink; link; link = AINodeGraph_NextRaceLink(graph, link)) {
        const auto index = static_cast<std::size_t>(link - graph->links.data());
        // The walk can rejoin the route at a link other than the start, so each visited link is
        // marked instead of comparing with the start link. Links 0, 1, 2 leading back to 1 give
        // the list 0, 1, 2; without the marks this loop would not end.
        if (listed[index]) break;
        listed[index] = true;
        list.push_back(link);
    }
    return list;
}

qvV3 AINodeGraph_GetLapDirection(const AINodeGraph* graph, const AILink* link) {
    QV_ASSERT_MSG(AINodeGraph_HoldsLink(graph, link), "a lap direction is read from a link of the same graph");
    const bool backwards = AINodeGraph_IsAhead(graph, link->to->lapDistance, link->from->lapDistance);
    return backwards ? Scale(link->direction, -1.0f) : link->direction;
}

AILinkStep AINodeGraph_StepLink(const AINodeGraph* graph, AILinkStep step) {
    QV_ASSERT_MSG(AINodeGraph_HoldsLink(graph, step.link), "a step starts on a link of the same graph");
    const AINode* far = step.forward ? step.link->to : step.link->from;
    const AINode* near = step.forward ? step.link->from : step.link->to;
    for (const AINodeAdjacency& entry : far->adjacency) {
        // Going straight back is ruled out by node, so a second link joining the same two nodes is
        // skipped as well. The first other entry is taken, whatever its type.
        if (entry.node == near) continue;
        const AILink* next = &graph->links[static_cast<std::size_t>(entry.link)];
        // The next link may be drawn the other way, so its travel sense is worked out afresh:
        // forward means entering at its from node.
        return {next, next->from == far};
    }
    // At a dead end the step stays on the same link and turns round.
    return {step.link, !step.forward};
}

void AINodeGraph_PointAhead(const AINodeGraph* graph, qvV3* out, AILinkStep step, const qvV3& point) {
    QV_ASSERT_MSG(out, "the point ahead is written to a place");
    QV_ASSERT_MSG(AINodeGraph_HoldsLink(graph, step.link), "the point ahead starts on a link of the same graph");
    const AILink* link = step.link;
    const qvV3 origin = step.forward ? link->from->position : link->to->position;
    const qvV3 along = step.forward ? link->direction : Scale(link->direction, -1.0f);
    // The distance already travelled, measured from the end where the link was entered. The
    // sideways offset is dropped, so the result lies on the link's centre line.
    const float v = Dot(Sub(point, origin), along);
    if (link->length > v + kQvLookAhead) {
        *out = Add(origin, Scale(along, v + kQvLookAhead));
        return;
    }
    // Not negative here, because the test above failed. On a link of length 15 with v = 12, 3 are
    // left on it and 7 carry over to the next link.
    float remaining = kQvLookAhead - (link->length - v);
    step = AINodeGraph_StepLink(graph, step);
    // Links of no length would never use the distance up; a walk over every link twice is the most a
    // graph can ask.
    for (std::size_t walked = 0; remaining > step.link->length && walked < 2 * graph->links.size(); ++walked) {
        remaining -= step.link->length;
        step = AINodeGraph_StepLink(graph, step);
    }
    // The remainder is measured from the end where the reached link is entered, so travelling
    // backwards it is taken off the to end.
    const AILink* reached = step.link;
    *out = step.forward ? Add(reached->from->position, Scale(reached->direction, remaining))
                        : Sub(reached->to->position, Scale(reached->direction, remaining));
}

float AILink_CorridorDistance(const AILink* link, const qvV3& point) {
    QV_ASSERT_MSG(link, "a corridor distance is measured from a link");
    return AI_CorridorDistance(link->from->position, link->direction, link->side, link->length, link->halfWidth, point);
}

float AI_CorridorDistance(const qvV3& start, const qvV3& direction, const qvV3& side, float length, float halfWidth,
                          const qvV3& point) {
    // The corridor is a strip with rounded ends, and a point inside it gives 0. The direction must
    // be of unit length, since t is compared with length as a distance. For length 20 and
    // half-width 3, a point 5 to the side at t = 10 gives 2; one 4 past the end and 3 to the side
    // is 5 from the end and also gives 2.
    const qvV3 offset = Sub(point, start);
    const float t = Dot(offset, direction);
    if (t >= 0.0f && t <= length) {
        // Between the ends only the offset along side counts, so height above a level link is
        // ignored here, while the distance to an end below includes it.
        const float d = std::fabs(Dot(offset, side)) - halfWidth;
        return d >= 0.0f ? d : 0.0f;
    }
    const qvV3 end = t < 0.0f ? start : Add(start, Scale(direction, length));
    const float distance = std::sqrt(DistanceSquared(point, end));
    return distance >= halfWidth ? distance - halfWidth : 0.0f;
}
