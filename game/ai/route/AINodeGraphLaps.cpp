// The level's set-up of a route graph: the current race, the lap distances from the start, the ground
// profiles and the links under cover.
#include "game/ai/route/AINodeGraph.h"

#include <cmath>
#include <strings.h>
#include <utility>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "game/ai/route/RouteMaths.h"

namespace {

using namespace ai_maths;

// A branch that turns by 105 degrees or more at a junction gets no lap distance from that arrival.
constexpr float kQvLapTurnLimit = 1.8326f;
// Ground samples: one every 20 units, rays 50 down and 10 up from 1 above the link.
constexpr float kQvProfileSpacing = 20.0f;
constexpr float kQvProfileLift = 1.0f;
constexpr float kQvProfileDown = 50.0f;
constexpr float kQvProfileUp = 10.0f;
// The most samples of one link: a link of absurd length (a damaged file) must not take forever.
constexpr int kQvMaxProfileSteps = 1024;
// Neighbours below the cover by more than this are under it too.
constexpr float kQvCoverMargin = 0.3f;

bool IsRaceWord(std::uint32_t word) { return (word & kAILinkType_Race) != 0; }

// The direction of travel along the link at node v: away from v when leaving, into v when arriving.
qvV3 ArrivingDirection(const AILink& link, const AINode* v) {
    return link.from == v ? Scale(link.direction, -1.0f) : link.direction;
}
qvV3 LeavingDirection(const AILink& link, const AINode* v) {
    return link.to == v ? Scale(link.direction, -1.0f) : link.direction;
}

// Every lone race link at a node (one whose word has the race bit and not the spur bit) becomes a spur.
void MarkSpurs(AINodeGraph* graph) {
    const std::int32_t race = graph->currentRace;
    for (AINode& node : graph->nodes) {
        AILink* lone = nullptr;
        int count = 0;
        for (const AINodeAdjacency& entry : node.adjacency) {
            AILink& link = graph->links[static_cast<std::size_t>(entry.link)];
            const std::uint32_t word = AILink_CurrentType(graph, &link);
            if (IsRaceWord(word) && (word & kAILinkType_Spur) == 0) {
                lone = &link;
                ++count;
            }
        }
        if (count == 1 && race >= 0 && static_cast<std::size_t>(race) < lone->types.size()) {
            lone->types[static_cast<std::size_t>(race)] = kAILinkType_SpurWord;
        }
    }
}

AILink* FindStartLink(AINodeGraph* graph, const qvV3* startPosition) {
    if (startPosition) {
        return const_cast<AILink*>(AINodeGraph_FindNearestLink(graph, *startPosition, kAILinkType_Race));
    }
    for (AILink& link : graph->links)
        if (IsRaceWord(AILink_CurrentType(graph, &link))) return &link;
    return nullptr;
}

struct FloodEntry {
    AINode* previous;
    AINode* node;
    const AILink* arriving;
};

void FloodLapDistances(AINodeGraph* graph, AINode* start, AINode* other, const AILink* startLink) {
    const float turnLimit = std::cos(kQvLapTurnLimit);
    std::vector<FloodEntry> stack{{start, other, startLink}};
    while (!stack.empty()) {
        const FloodEntry entry = stack.back();
        stack.pop_back();
        AINode* v = entry.node;
        for (const AINodeAdjacency& next : v->adjacency) {
            AINode* u = next.node;
            if (u == start || u == entry.previous) continue;
            const AILink& r = graph->links[static_cast<std::size_t>(next.link)];
            if (!IsRaceWord(AILink_CurrentType(graph, &r))) continue;
            const float w = r.length + v->lapDistance;
            if (!(w > 0.0f)) continue;
            if (u->lapDistance != 0.0f && !(w < u->lapDistance)) continue;
            if (v->adjacency.size() >= 3) {
                const float turn = Dot(ArrivingDirection(*entry.arriving, v), LeavingDirection(r, v));
                if (!(turn > turnLimit)) continue;
            }
            u->lapDistance = w;
            stack.push_back({v, u, &r});
        }
    }
}

}  // namespace

bool AINodeGraph_SelectRace(AINodeGraph* graph, const char* name) {
    QV_ASSERT_MSG(graph, "a race is chosen on a loaded graph");
    for (std::size_t i = 0; name && i < graph->raceNames.size(); ++i) {
        if (strcasecmp(graph->raceNames[i].c_str(), name) == 0) {
            graph->currentRace = static_cast<std::int32_t>(i);
            return true;
        }
    }
    graph->currentRace = 0;
    return false;
}

bool AINodeGraph_ComputeLapDistances(AINodeGraph* graph, const qvV3* startPosition, const qvV3* startAxis) {
    QV_ASSERT_MSG(graph, "lap distances are computed on a loaded graph");
    graph->lapLength = 0.0f;
    for (AINode& node : graph->nodes) node.lapDistance = 0.0f;
    MarkSpurs(graph);
    AILink* startLink = FindStartLink(graph, startPosition);
    graph->startLink = startLink;
    if (!startLink) return false;
    AINode* start = startLink->from;
    AINode* other = startLink->to;
    if (startAxis && Dot(*startAxis, startLink->direction) < 0.0f) std::swap(start, other);
    other->lapDistance = startLink->length;
    FloodLapDistances(graph, start, other, startLink);
    float lap = 0.0f;
    for (const AINodeAdjacency& entry : start->adjacency) {
        const AILink& link = graph->links[static_cast<std::size_t>(entry.link)];
        if (!IsRaceWord(AILink_CurrentType(graph, &link))) continue;
        lap = std::fmax(lap, entry.node->lapDistance + link.length);
    }
    graph->lapLength = lap;
    return true;
}

void AINodeGraph_BuildGroundProfiles(AINodeGraph* graph, QV::Lump* levelRoot) {
    QV_ASSERT_MSG(graph, "ground profiles are built on a loaded graph");
    for (AILink& link : graph->links) {
        link.groundProfile.clear();
        const float steps = std::isfinite(link.length) ? std::floor(link.length / kQvProfileSpacing) : 0.0f;
        const int n = 1 + static_cast<int>(std::fmin(steps, static_cast<float>(kQvMaxProfileSteps)));
        link.groundProfile.reserve(static_cast<std::size_t>(n) + 1);
        for (int i = 0; i <= n; ++i) {
            const float along = static_cast<float>(i) * link.length / static_cast<float>(n);
            qvV3 point = Add(link.from->position, Scale(link.direction, along));
            point.y += kQvProfileLift;
            qvV3 ground = point;
            if (levelRoot) {
                // The hit parameter is a fraction of the ray's direction.
                const qvV3 downRay = {0.0f, -kQvProfileDown, 0.0f};
                const qvV3 upRay = {0.0f, kQvProfileUp, 0.0f};
                QV::LumpRayHit hit{};
                float downFraction = 0.0f;
                float upFraction = 0.0f;
                const bool down =
                    QV::Lump::RayIntersectDetailed(levelRoot, QV::LumpRay{point, downRay, 0}, nullptr, &hit, &downFraction);
                const bool up =
                    QV::Lump::RayIntersectDetailed(levelRoot, QV::LumpRay{point, upRay, 0}, nullptr, &hit, &upFraction);
                if (up && (!down || upFraction < downFraction)) {
                    ground = Add(point, Scale(upRay, upFraction));
                } else if (down) {
                    ground = Add(point, Scale(downRay, downFraction));
                }
            }
            link.groundProfile.push_back(ground);
        }
    }
}

void AINodeGraph_MarkExcluded(AINodeGraph* graph, const AICoverTest& test) {
    QV_ASSERT_MSG(graph, "nodes are excluded on a loaded graph");
    std::vector<std::pair<AINode*, float>> covered;
    for (AINode& node : graph->nodes) {
        float height = 0.0f;
        if (node.excluded || !test || !test(node.position, &height)) continue;
        node.excluded = 1;
        covered.emplace_back(&node, height);
    }
    // A walk with a stack of its own: a large graph would take a stack frame per node.
    std::vector<AINode*> pending;
    for (const auto& [root, height] : covered) {
        pending.push_back(root);
        while (!pending.empty()) {
            AINode* node = pending.back();
            pending.pop_back();
            node->excluded = 1;
            for (const AINodeAdjacency& entry : node->adjacency) {
                graph->links[static_cast<std::size_t>(entry.link)].flags |= kAILinkFlag_Excluded;
                AINode* next = entry.node;
                if (!next->excluded && next->position.y < height - kQvCoverMargin) {
                    next->excluded = 1;
                    pending.push_back(next);
                }
            }
        }
    }
}
