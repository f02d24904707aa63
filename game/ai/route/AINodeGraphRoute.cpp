// The A* route search over the graph.
//
// The open list is a singly linked list ordered by f: a new node goes in before the first entry whose f is
// greater (after equal ones), the search always takes the head. A node already open whose g drops takes
// its new g, parent and f but keeps its place in the list, as the AI's routes have always been planned;
// the order of expansion, and with it the route chosen among equal ones, depends on that.
#include "game/ai/route/AINodeGraph.h"

#include "game/ai/route/RouteMaths.h"

namespace {

using namespace ai_maths;

constexpr std::int32_t kQvNone = -1;

// The factor of the link travelled from the node `from` to its other end.
float CostFactor(const AINodeGraph* graph, const AILink& link, const AINode* from, const AIRouteCosts& costs) {
    const std::uint32_t word = AILink_CurrentType(graph, &link);
    if (word & kAILinkType_Race) {
        // Along the lap or against it as the search travels the link, not as the link was drawn: on a loop
        // drawn one way round the backward factor would never apply, and a driver carried away from its
        // goal (an attack, a push) would take the shorter way back to it, against the race.
        const AINode* to = from == link.from ? link.to : link.from;
        return AINodeGraph_IsAhead(graph, from->lapDistance, to->lapDistance) ? costs.forwardRace : costs.backwardRace;
    }
    if (link.flags & kAILinkFlag_Excluded) return costs.excluded;
    if (word & kAILinkType_Secondary) return costs.secondary;
    return costs.other;
}

// The search's working arrays, sized by the node count for each search.
struct RouteSearch {
    explicit RouteSearch(std::size_t count)
        : parent(count, kQvNone), g(count, 0.0f), f(count, 0.0f), next(count, kQvNone), open(count, 0), closed(count, 0) {}

    void Insert(std::int32_t node) {
        std::int32_t* link = &head;
        while (*link != kQvNone && !(f[static_cast<std::size_t>(*link)] > f[static_cast<std::size_t>(node)]))
            link = &next[static_cast<std::size_t>(*link)];
        next[static_cast<std::size_t>(node)] = *link;
        *link = node;
        open[static_cast<std::size_t>(node)] = 1;
    }
    std::int32_t TakeHead() {
        const std::int32_t node = head;
        head = next[static_cast<std::size_t>(node)];
        open[static_cast<std::size_t>(node)] = 0;
        return node;
    }

    std::vector<std::int32_t> parent;
    std::vector<float> g;
    std::vector<float> f;
    std::vector<std::int32_t> next;
    std::vector<std::uint8_t> open;
    std::vector<std::uint8_t> closed;
    std::int32_t head = kQvNone;
};

}  // namespace

void AINodeGraph_FindRoute(const AINodeGraph* graph, const AINode* start, const AINode* goal, const AIRouteCosts* costs,
                           std::vector<const AINode*>* out) {
    if (!start || !goal || !out || graph->nodes.empty()) return;
    const AIRouteCosts& factors = costs ? *costs : graph->routeCosts;
    const std::int32_t startIndex = AINodeGraph_IndexOf(graph, start);
    const std::int32_t goalIndex = AINodeGraph_IndexOf(graph, goal);
    RouteSearch search(graph->nodes.size());
    search.g[static_cast<std::size_t>(startIndex)] = 0.0f;
    search.f[static_cast<std::size_t>(startIndex)] = Length(Sub(goal->position, start->position));
    search.Insert(startIndex);
    bool found = false;
    while (search.head != kQvNone) {
        if (search.head == goalIndex) {
            found = true;
            break;
        }
        const std::int32_t v = search.TakeHead();
        search.closed[static_cast<std::size_t>(v)] = 1;
        const AINode& node = graph->nodes[static_cast<std::size_t>(v)];
        for (const AINodeAdjacency& entry : node.adjacency) {
            const AILink& link = graph->links[static_cast<std::size_t>(entry.link)];
            if ((AILink_CurrentType(graph, &link) & kAILinkType_OneWay) && entry.node != link.to) continue;
            const std::int32_t u = AINodeGraph_IndexOf(graph, entry.node);
            const auto ui = static_cast<std::size_t>(u);
            if (search.closed[ui]) continue;
            const float g = search.g[static_cast<std::size_t>(v)] + link.length * CostFactor(graph, link, &node, factors);
            if (search.open[ui]) {
                if (g < search.g[ui]) {
                    search.g[ui] = g;
                    search.f[ui] = g + Length(Sub(goal->position, entry.node->position));
                    search.parent[ui] = v;
                }
                continue;
            }
            search.g[ui] = g;
            search.parent[ui] = v;
            search.f[ui] = g + Length(Sub(goal->position, entry.node->position));
            search.Insert(u);
        }
    }
    if (!found) return;
    std::size_t length = 1;
    for (std::int32_t n = goalIndex; n != startIndex; n = search.parent[static_cast<std::size_t>(n)]) ++length;
    out->resize(length);
    std::int32_t n = goalIndex;
    for (std::size_t i = length; i-- > 0;) {
        (*out)[i] = &graph->nodes[static_cast<std::size_t>(n)];
        n = search.parent[static_cast<std::size_t>(n)];
    }
}
