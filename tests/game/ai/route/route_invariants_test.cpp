// The route graph's invariants: its queries and its route search take links and nodes of the graph they are
// asked on, and a graph to ask; a broken rule stops a checking build (each in a child of its own).
#include <gtest/gtest.h>

#include <vector>

#include "engine/system/diag/qv_Assert.h"
#include "game/ai/route/AINodeGraph.h"
#include "support/child_process.h"

namespace {

// Two nodes joined by one link, enough for every query.
void MakeLine(AINodeGraph& graph) {
    AINodeGraph_Init(&graph);
    graph.nodes.resize(2);
    graph.nodes[0].position = {0.0f, 0.0f, 0.0f};
    graph.nodes[1].position = {10.0f, 0.0f, 0.0f};
    graph.links.resize(1);
    AILink& link = graph.links[0];
    link.from = &graph.nodes[0];
    link.to = &graph.nodes[1];
    link.length = 10.0f;
    link.direction = {1.0f, 0.0f, 0.0f};
    link.types = {kAILinkType_Race};
    graph.nodes[0].adjacency.push_back({&graph.nodes[1], 0});
    graph.nodes[1].adjacency.push_back({&graph.nodes[0], 0});
}

TEST(RouteInvariants, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a link of another graph",
         [] {
             AINodeGraph a, b;
             MakeLine(a);
             MakeLine(b);
             (void)AILink_CurrentType(&a, &b.links[0]);
         },
         "a link's type is read from the graph that holds it"},
        {"a step from a link of another graph",
         [] {
             AINodeGraph a, b;
             MakeLine(a);
             MakeLine(b);
             (void)AINodeGraph_StepLink(&a, {&b.links[0], true});
         },
         "a step starts on a link of the same graph"},
        {"a route to a node of another graph",
         [] {
             AINodeGraph a, b;
             MakeLine(a);
             MakeLine(b);
             std::vector<const AINode*> route;
             AINodeGraph_FindRoute(&a, &a.nodes[0], &b.nodes[1], nullptr, &route);
         },
         "a route ends at a node of the same graph"},
        {"no graph", [] { (void)AINodeGraph_FindNearestNode(nullptr, {0.0f, 0.0f, 0.0f}); },
         "nodes are searched on a loaded graph"},
    });
}

TEST(RouteInvariants, TheSameGraphsLinksAndNodesPassTheirChecks) {
    AINodeGraph graph;
    MakeLine(graph);
    EXPECT_EQ(AILink_CurrentType(&graph, &graph.links[0]), kAILinkType_Race);
    std::vector<const AINode*> route;
    AINodeGraph_FindRoute(&graph, &graph.nodes[0], &graph.nodes[1], nullptr, &route);
    EXPECT_FALSE(route.empty());
    EXPECT_EQ(AINodeGraph_StepLink(&graph, {&graph.links[0], true}).link, &graph.links[0]);
}

}  // namespace
