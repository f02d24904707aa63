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

// The search's working arrays: one flat record per node, kept per thread and reused by every search on
// it. A node's record counts only when its stamp is the current search's, so a new search starts by
// moving the stamp on, without clearing the arrays (they are cleared when the stamp wraps).
class RouteSearch {
public:
    // A search over a graph of count nodes.
    void Begin(std::size_t count) {
        if (m_nodes.size() < count) m_nodes.resize(count);
        if (++m_stamp == 0) {
            for (Node& node : m_nodes) node.stamp = 0;
            m_stamp = 1;
        }
        head = kQvNone;
    }

    bool Open(std::int32_t n) const { return Stamped(n) && m_nodes[Index(n)].open; }
    bool Closed(std::int32_t n) const { return Stamped(n) && m_nodes[Index(n)].closed; }
    void Close(std::int32_t n) { Touch(n).closed = 1; }
    // The node's g, f and parent (meaningful once set by this search).
    float& G(std::int32_t n) { return Touch(n).g; }
    float& F(std::int32_t n) { return Touch(n).f; }
    std::int32_t& Parent(std::int32_t n) { return Touch(n).parent; }

    void Insert(std::int32_t node) {
        const float f = F(node);
        std::int32_t* link = &head;
        while (*link != kQvNone && !(m_nodes[Index(*link)].f > f)) link = &m_nodes[Index(*link)].next;
        Node& record = Touch(node);
        record.next = *link;
        *link = node;
        record.open = 1;
    }
    std::int32_t TakeHead() {
        const std::int32_t node = head;
        Node& record = m_nodes[Index(node)];
        head = record.next;
        record.open = 0;
        return node;
    }

    std::int32_t head = kQvNone;

private:
    struct Node {
        std::uint32_t stamp = 0;
        std::int32_t parent = kQvNone;
        float g = 0.0f;
        float f = 0.0f;
        std::int32_t next = kQvNone;
        std::uint8_t open = 0;
        std::uint8_t closed = 0;
    };

    static std::size_t Index(std::int32_t n) { return static_cast<std::size_t>(n); }
    bool Stamped(std::int32_t n) const { return m_nodes[Index(n)].stamp == m_stamp; }
    // The node's record, made fresh for this search on its first use.
    Node& Touch(std::int32_t n) {
        Node& node = m_nodes[Index(n)];
        if (node.stamp != m_stamp) {
            node = Node{};
            node.stamp = m_stamp;
        }
        return node;
    }

    std::vector<Node> m_nodes;
    std::uint32_t m_stamp = 0;
};

// One per thread: the AI plans routes on the game thread, and nothing plans a route inside a search.
thread_local RouteSearch t_routeSearch;

}  // namespace

void AINodeGraph_FindRoute(const AINodeGraph* graph, const AINode* start, const AINode* goal, const AIRouteCosts* costs,
                           std::vector<const AINode*>* out) {
    QV_ASSERT_MSG(graph, "a route is planned on a loaded graph");
    QV_ASSERT_MSG(!start || AINodeGraph_HoldsNode(graph, start), "a route starts at a node of the same graph");
    QV_ASSERT_MSG(!goal || AINodeGraph_HoldsNode(graph, goal), "a route ends at a node of the same graph");
    if (!start || !goal || !out || graph->nodes.empty()) return;
    const AIRouteCosts& factors = costs ? *costs : graph->routeCosts;
    const std::int32_t startIndex = AINodeGraph_IndexOf(graph, start);
    const std::int32_t goalIndex = AINodeGraph_IndexOf(graph, goal);
    RouteSearch& search = t_routeSearch;
    search.Begin(graph->nodes.size());
    search.G(startIndex) = 0.0f;
    search.F(startIndex) = Length(Sub(goal->position, start->position));
    search.Insert(startIndex);
    bool found = false;
    while (search.head != kQvNone) {
        if (search.head == goalIndex) {
            found = true;
            break;
        }
        const std::int32_t v = search.TakeHead();
        search.Close(v);
        const AINode& node = graph->nodes[static_cast<std::size_t>(v)];
        for (const AINodeAdjacency& entry : node.adjacency) {
            const AILink& link = graph->links[static_cast<std::size_t>(entry.link)];
            if ((AILink_CurrentType(graph, &link) & kAILinkType_OneWay) && entry.node != link.to) continue;
            const std::int32_t u = AINodeGraph_IndexOf(graph, entry.node);
            if (search.Closed(u)) continue;
            const float g = search.G(v) + link.length * CostFactor(graph, link, &node, factors);
            if (search.Open(u)) {
                if (g < search.G(u)) {
                    search.G(u) = g;
                    search.F(u) = g + Length(Sub(goal->position, entry.node->position));
                    search.Parent(u) = v;
                }
                continue;
            }
            search.G(u) = g;
            search.Parent(u) = v;
            search.F(u) = g + Length(Sub(goal->position, entry.node->position));
            search.Insert(u);
        }
    }
    if (!found) return;
    std::size_t length = 1;
    for (std::int32_t n = goalIndex; n != startIndex; n = search.Parent(n)) ++length;
    out->resize(length);
    std::int32_t n = goalIndex;
    for (std::size_t i = length; i-- > 0;) {
        (*out)[i] = &graph->nodes[static_cast<std::size_t>(n)];
        n = search.Parent(n);
    }
}
