#include "game/hud/map/HudRouteLegs.h"

#include "game/ai/route/AINodeGraph.h"

#include <cstddef>

namespace {

// A segment oriented along the lap: its from and to nodes and the from node's lap distance.
struct LapSegment {
    const AILink* link = nullptr;
    const AINode* from = nullptr;
    const AINode* to = nullptr;
    float fromDistance = 0.0f;
    float length = 0.0f;
};

LapSegment Orient(const AILink* link, float lapLength) {
    float a = link->from->lapDistance;
    float b = link->to->lapDistance;
    // A segment that crosses the start: its node at 0 stands for the lap's end.
    if (a == 0.0f && b > lapLength / 2.0f) a = lapLength;
    if (b == 0.0f && a > lapLength / 2.0f) b = lapLength;
    LapSegment segment;
    segment.link = link;
    segment.length = link->length;
    if (a <= b) {
        segment.from = link->from;
        segment.to = link->to;
        segment.fromDistance = a;
    } else {
        segment.from = link->to;
        segment.to = link->from;
        segment.fromDistance = b;
    }
    return segment;
}

qvV2 MapPoint(const qvV3& p) { return {p.x, -p.z}; }

qvV3 PointAt(const LapSegment& segment, float distance) {
    const float t = segment.length > 0.0f ? (distance - segment.fromDistance) / segment.length : 0.0f;
    const qvV3& a = segment.from->position;
    const qvV3& b = segment.to->position;
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

}  // namespace

std::vector<MapHudRouteLeg> Hud_BuildRouteLegs(const std::vector<qvV3>& checkpoints, const AINodeGraph* route) {
    if (!route || checkpoints.size() < 2) return {};
    const std::size_t segmentCount = AINodeGraph_ListRaceLinks(route).size();
    if (segmentCount == 0) return {};
    const float lap = route->lapLength;

    std::vector<float> distances;
    std::vector<LapSegment> nearest;
    for (const qvV3& position : checkpoints) {
        const AILink* link = AINodeGraph_FindNearestLink(route, position, kAILinkType_Race);
        if (!link) return {};
        const LapSegment segment = Orient(link, lap);
        // Along the segment from its from node, reversed when the link runs the other way.
        const float sign = segment.from == link->from ? 1.0f : -1.0f;
        const qvV3 offset = {position.x - segment.from->position.x, position.y - segment.from->position.y,
                             position.z - segment.from->position.z};
        float along = sign * (offset.x * link->direction.x + offset.y * link->direction.y + offset.z * link->direction.z);
        if (along < 0.0f) along = 0.0f;
        if (along > segment.length) along = segment.length;
        distances.push_back(segment.fromDistance + along);
        nearest.push_back(segment);
    }

    const std::size_t count = checkpoints.size();
    std::vector<MapHudRouteLeg> legs(1);
    legs[0].push_back(MapPoint(PointAt(nearest.back(), distances.back())));
    const AILink* link = nearest.back().link;
    std::size_t k = 0;
    for (std::size_t visited = 0; link && visited < segmentCount + 1; ++visited) {
        const LapSegment segment = Orient(link, lap);
        const float start = segment.fromDistance;
        const float end = start + segment.length;
        // An aim behind the segment lies on the next lap. (Testing only for a segment in the lap's second
        // half and an aim in its first misses a segment that starts at or before the half, and would then
        // cut the leg at a point extrapolated off that segment.)
        float aim = distances[k];
        if (aim < start) aim += lap;
        if (end < aim) {
            legs[k].push_back(MapPoint(segment.to->position));
        } else {
            const qvV2 point = MapPoint(PointAt(segment, aim));
            legs[k].push_back(point);
            if (++k == count) break;
            legs.emplace_back();
            legs[k].push_back(point);
            const qvV2 to = MapPoint(segment.to->position);
            if (to != point) legs[k].push_back(to);
        }
        link = AINodeGraph_NextRaceLink(route, link);
    }
    // A walk that did not reach every checkpoint gives no legs rather than a partial set.
    if (k != count) return {};
    return legs;
}
