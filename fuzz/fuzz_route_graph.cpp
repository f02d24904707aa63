// Fuzzes the reader of a level's "routes" (AI route graph) files with arbitrary text, then runs the level's
// set-up queries and a few route searches over what was read.
// Properties checked: a refused file leaves the graph empty; a read one has its node array within the index
// limit, at most the race limit of names, one type word per race on every link, link ends inside the node
// array, unit directions and adjacency lists that name real links touching their node; the lap computation,
// the race walk and the route searches end and name only nodes of the graph.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/textscript/qv_Scripting.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/ai/route/AINodeGraph.h"

namespace {

void QvFuzzRouteCheck(const AINodeGraph& graph) {
    if (graph.nodes.size() > static_cast<std::size_t>(kAIMaxNodeIndex) + 1) qv_fuzz::Fail("a node array above the limit");
    if (graph.raceCount != graph.raceNames.size() || graph.raceCount > kAIMaxRaces) qv_fuzz::Fail("a bad race count");
    const AINode* first = graph.nodes.data();
    const AINode* end = first + graph.nodes.size();
    for (std::size_t i = 0; i < graph.links.size(); ++i) {
        const AILink& link = graph.links[i];
        if (link.types.size() != graph.raceCount) qv_fuzz::Fail("a link without a word per race");
        if (link.from < first || link.from >= end || link.to < first || link.to >= end) qv_fuzz::Fail("a link end outside the nodes");
        const float length = std::sqrt(link.direction.x * link.direction.x + link.direction.y * link.direction.y +
                                       link.direction.z * link.direction.z);
        if (std::isfinite(link.length) && std::fabs(length - 1.0f) > 1e-3f) qv_fuzz::Fail("a direction that is not unit");
    }
    for (const AINode& node : graph.nodes) {
        for (const AINodeAdjacency& entry : node.adjacency) {
            if (entry.link < 0 || static_cast<std::size_t>(entry.link) >= graph.links.size()) qv_fuzz::Fail("an adjacency naming no link");
            const AILink& link = graph.links[static_cast<std::size_t>(entry.link)];
            if (link.from != &node && link.to != &node) qv_fuzz::Fail("an adjacency of a link that does not touch the node");
        }
    }
}

void QvFuzzRouteQueries(AINodeGraph* graph) {
    const qvV3 origin = {0.0f, 0.0f, 0.0f};
    const qvV3 axis = {1.0f, 0.0f, 0.0f};
    AINodeGraph_ComputeLapDistances(graph, graph->nodes.empty() ? nullptr : &graph->nodes.front().position, &axis);
    AINodeGraph_MarkExcluded(graph, [](const qvV3& point, float* height) {
        *height = 2.0f;
        return point.y < -10.0f;
    });
    const std::vector<const AILink*> lap = AINodeGraph_ListRaceLinks(graph);
    if (lap.size() > graph->links.size()) qv_fuzz::Fail("a lap longer than the links");
    if (const AILink* link = AINodeGraph_FindNearestLink(graph, origin, ~0u)) {
        qvV3 ahead{};
        AINodeGraph_PointAhead(graph, &ahead, {link, true}, origin);
        AINodeGraph_PreviousRaceLink(graph, link);
        AILink_CorridorDistance(link, origin);
    }
    const std::size_t count = graph->nodes.size();
    for (std::size_t i = 0; i < count && i < 8; ++i) {
        std::vector<const AINode*> route;
        AINodeGraph_FindRoute(graph, &graph->nodes[i], &graph->nodes[count - 1 - i], nullptr, &route);
        if (route.size() > count) qv_fuzz::Fail("a route longer than the graph");
        for (const AINode* node : route) {
            if (node < graph->nodes.data() || node >= graph->nodes.data() + count) qv_fuzz::Fail("a route through no node");
        }
    }
}

std::vector<std::string> QvFuzzRouteSeeds() {
    return {"[RACES]\r\nsprint\r\nloop\r\n[AINODE]\r\n<index>\r\n0\r\n<pos>\r\n0, 0, 0\r\n[AINODE]\r\n<index>\r\n1\r\n<pos>\r\n"
            "\"100\", \"0\", \"0\"\r\n<type>\r\n2\r\n[AINODE]\r\n<index>\r\n2\r\n<pos>\r\n100 0 100\r\n[AILINK]\r\n<nodes>\r\n0, "
            "1\r\n<type>\r\n1\r\n\r\n<width>\r\n14\r\n[AILINK]\r\n<nodes>\r\n1, 2\r\n<type>\r\n\r\n200\r\n<oneway>\r\n"
            "<value>\r\n\"\"loop\"\"\r\n[AILINK]\r\n<nodes>\r\n2, 0\r\n",
            "[RACES]\r\na\r\n[AINODE]\r\n<index>\r\n-3\r\n[AINODE]\r\n<index>\r\n5\r\n<pos>\r\nnan, 1, 2\r\n[AILINK]\r\n<nodes>"
            "\r\n5, 9\r\n[AILINK]\r\n<nodes>\r\n5, 5\r\n<type>\r\nfast\r\n{ [AINODE] <index> 60000 }\r\n",
            "[RACES]\r\n}\r\n[AINODE]\r\n<index>\r\n70000\r\n",
            "// comment\r\n[races]\r\nx // y\r\n[ainode]\r\n<INDEX>\r\n1\r\n<pos>\r\n1e30, 0, 0\r\n[AINODE]\r\n<index>\r\n0\r\n"
            "[AILINK]\r\n<nodes>\r\n0 1\r\n<width>\r\ninf\r\n"};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzRouteSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    qvScript* script = qv_Scripting_FromString(std::string(reinterpret_cast<const char*>(data), size));
    if (!script) return 0;
    AINodeGraph graph;
    AINodeGraph_Init(&graph);
    const bool loaded = AINodeGraph_LoadScript(&graph, script, "routes");
    qv_Scripting_Close(script);
    if (!loaded && (!graph.nodes.empty() || !graph.links.empty() || graph.raceCount != 0)) {
        qv_fuzz::Fail("a refused file left a graph behind");
    }
    if (loaded) {
        QvFuzzRouteCheck(graph);
        QvFuzzRouteQueries(&graph);
    }
    AINodeGraph_Destroy(&graph);
    return 0;
}
