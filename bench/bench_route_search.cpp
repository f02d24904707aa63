// The AI's route search: AINodeGraph_FindRoute against Boost.Graph's astar_search on the same generated road
// grid (2,000 nodes: 40 x 50 crossings 10 apart, jittered; 6,000 links: every street and 2,090 diagonal
// cut-throughs, a fifth of them secondary roads at twice the cost), 10,000 random queries per iteration.
// Both use the straight-line distance to the goal as the heuristic and the same link costs.
//
// Checks: every route of the graph's search starts and ends where asked and follows links, and its cost is
// never below the optimum that Boost finds (Boost's costs are checked against Dijkstra on a sample). The
// graph's search is not always optimal, by design: its open list keeps a node's place when the node's cost
// drops, so a node can be expanded after one it beats and a dearer route can settle first. How many of
// the routes are dearer, and by how much at worst, is reported with the timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "game/ai/route/AINodeGraph.h"

namespace {

constexpr int kColumns = 40;
constexpr int kRows = 50;
constexpr int kNodes = kColumns * kRows;
constexpr int kLinks = 6000;
constexpr int kQueries = 10000;
constexpr float kSpacing = 10.0f;
constexpr float kJitter = 3.0f;
constexpr float kSecondaryFactor = 2.0f;
// Routes dearer than the optimum by more than this share count as dearer.
constexpr double kCostTolerance = 1e-4;

struct Scene {
    AINodeGraph graph;
    AIRouteCosts costs;
    std::vector<float> weights;  // per link: length x factor
    std::vector<std::pair<int, int>> queries;
    std::vector<double> optimum;  // per query, from Boost (checked against Dijkstra)
};

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, float>>;
using BoostVertex = boost::graph_traits<BoostGraph>::vertex_descriptor;

std::string MakeRoutesText(std::mt19937& random) {
    std::uniform_real_distribution<float> jitter(-kJitter, kJitter);
    std::string text = "[RACES]\r\nbench\r\n";
    char line[160];
    for (int i = 0; i < kNodes; ++i) {
        const float x = static_cast<float>(i % kColumns) * kSpacing + jitter(random);
        const float z = static_cast<float>(i / kColumns) * kSpacing + jitter(random);
        std::snprintf(line, sizeof line, "[AINODE]\r\n<index>\r\n%d\r\n<pos>\r\n%.3f, 0, %.3f\r\n", i, static_cast<double>(x),
                      static_cast<double>(z));
        text += line;
    }
    std::vector<std::pair<int, int>> links;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const int i = r * kColumns + c;
            if (c + 1 < kColumns) links.emplace_back(i, i + 1);
            if (r + 1 < kRows) links.emplace_back(i, i + kColumns);
        }
    }
    std::vector<std::pair<int, int>> diagonals;
    for (int r = 0; r + 1 < kRows; ++r) {
        for (int c = 0; c + 1 < kColumns; ++c) {
            const int i = r * kColumns + c;
            diagonals.emplace_back(i, i + kColumns + 1);
            diagonals.emplace_back(i + 1, i + kColumns);
        }
    }
    std::shuffle(diagonals.begin(), diagonals.end(), random);
    diagonals.resize(static_cast<std::size_t>(kLinks) - links.size());
    links.insert(links.end(), diagonals.begin(), diagonals.end());
    std::uniform_int_distribution<int> kind(0, 4);
    for (const auto& [from, to] : links) {
        std::snprintf(line, sizeof line, "[AILINK]\r\n<nodes>\r\n%d, %d\r\n<type>\r\n%d\r\n", from, to, kind(random) == 0 ? 2 : 0);
        text += line;
    }
    return text;
}

BoostGraph MakeBoostGraph(const Scene& scene) {
    BoostGraph graph(kNodes);
    for (std::size_t i = 0; i < scene.graph.links.size(); ++i) {
        const AILink& link = scene.graph.links[i];
        boost::add_edge(static_cast<BoostVertex>(AINodeGraph_IndexOf(&scene.graph, link.from)),
                        static_cast<BoostVertex>(AINodeGraph_IndexOf(&scene.graph, link.to)), scene.weights[i], graph);
    }
    return graph;
}

struct FoundGoal {};

class GoalVisitor : public boost::default_astar_visitor {
public:
    explicit GoalVisitor(BoostVertex goal) : m_goal(goal) {}
    void examine_vertex(BoostVertex v, const BoostGraph&) const {
        if (v == m_goal) throw FoundGoal{};
    }

private:
    BoostVertex m_goal;
};

class DistanceToGoal : public boost::astar_heuristic<BoostGraph, float> {
public:
    DistanceToGoal(const AINodeGraph* graph, BoostVertex goal) : m_graph(graph), m_goal(goal) {}
    float operator()(BoostVertex v) const {
        const qvV3& a = m_graph->nodes[v].position;
        const qvV3& b = m_graph->nodes[m_goal].position;
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

private:
    const AINodeGraph* m_graph;
    BoostVertex m_goal;
};

// The cost Boost's search gives the goal (the distance map is reused across queries).
float BoostRoute(const BoostGraph& graph, const AINodeGraph& nodes, int start, int goal, std::vector<BoostVertex>& parents,
                 std::vector<float>& distances) {
    const auto g = static_cast<BoostVertex>(goal);
    try {
        boost::astar_search(graph, static_cast<BoostVertex>(start), DistanceToGoal(&nodes, g),
                            boost::predecessor_map(parents.data()).distance_map(distances.data()).visitor(GoalVisitor(g)));
    } catch (const FoundGoal&) {
    }
    return distances[g];
}

double RouteCost(const Scene& scene, const std::vector<const AINode*>& route) {
    double total = 0.0;
    for (std::size_t i = 1; i < route.size(); ++i) {
        const AILink* link = AINodeGraph_FindLinkBetween(&scene.graph, route[i - 1], route[i]);
        QV_BENCH_CHECK(link != nullptr, "a route step without a link");
        total += scene.weights[static_cast<std::size_t>(link - scene.graph.links.data())];
    }
    return total;
}

Scene& TheScene() {
    static Scene* scene = [] {
        auto* made = new Scene;
        std::mt19937 random(20261219u);
        qvScript* script = qv_Scripting_FromString(MakeRoutesText(random));
        AINodeGraph_Init(&made->graph);
        QV_BENCH_CHECK(AINodeGraph_LoadScript(&made->graph, script, "bench routes"), "the generated routes did not load");
        qv_Scripting_Close(script);
        QV_BENCH_CHECK_EQ(made->graph.links.size(), static_cast<std::size_t>(kLinks), "links");
        made->costs.secondary = kSecondaryFactor;
        for (const AILink& link : made->graph.links) {
            const bool secondary = (AILink_CurrentType(&made->graph, &link) & kAILinkType_Secondary) != 0;
            made->weights.push_back(link.length * (secondary ? kSecondaryFactor : 1.0f));
        }
        std::uniform_int_distribution<int> node(0, kNodes - 1);
        for (int q = 0; q < kQueries; ++q) made->queries.emplace_back(node(random), node(random));
        // The optimum of every query from Boost, and Boost checked against Dijkstra on a sample of starts.
        const BoostGraph graph = MakeBoostGraph(*made);
        std::vector<BoostVertex> parents(kNodes);
        std::vector<float> distances(kNodes);
        for (const auto& [start, goal] : made->queries)
            made->optimum.push_back(BoostRoute(graph, made->graph, start, goal, parents, distances));
        for (int q = 0; q < kQueries; q += 97) {
            std::vector<float> reference(kNodes);
            boost::dijkstra_shortest_paths(graph, static_cast<BoostVertex>(made->queries[static_cast<std::size_t>(q)].first),
                                           boost::distance_map(reference.data()));
            const double expected = reference[static_cast<std::size_t>(made->queries[static_cast<std::size_t>(q)].second)];
            QV_BENCH_CHECK(std::fabs(made->optimum[static_cast<std::size_t>(q)] - expected) <= 1e-3 * (1.0 + expected),
                           "Boost's A* and Dijkstra disagree");
        }
        return made;
    }();
    return *scene;
}

void BM_RouteSearch_Engine(benchmark::State& state) {
    Scene& scene = TheScene();
    std::vector<std::vector<const AINode*>> routes(kQueries);
    for (auto _ : state) {
        for (std::size_t q = 0; q < scene.queries.size(); ++q) {
            const auto& [start, goal] = scene.queries[q];
            AINodeGraph_FindRoute(&scene.graph, &scene.graph.nodes[static_cast<std::size_t>(start)],
                                  &scene.graph.nodes[static_cast<std::size_t>(goal)], &scene.costs, &routes[q]);
        }
        benchmark::DoNotOptimize(routes.data());
    }
    int dearer = 0;
    double worst = 0.0;
    for (std::size_t q = 0; q < scene.queries.size(); ++q) {
        const auto& [start, goal] = scene.queries[q];
        QV_BENCH_CHECK(!routes[q].empty() && routes[q].front() == &scene.graph.nodes[static_cast<std::size_t>(start)] &&
                           routes[q].back() == &scene.graph.nodes[static_cast<std::size_t>(goal)],
                       "a route that does not join its ends");
        const double cost = RouteCost(scene, routes[q]);
        const double optimum = scene.optimum[q];
        QV_BENCH_CHECK(cost >= optimum - 1e-3 * (1.0 + optimum), "a route cheaper than the optimum");
        const double excess = (cost - optimum) / (1.0 + optimum);
        if (excess > kCostTolerance) ++dearer;
        worst = std::max(worst, excess);
    }
    state.counters["dearer_pct"] = 100.0 * dearer / kQueries;
    state.counters["worst_excess_pct"] = worst * 100.0;
}
BENCHMARK(BM_RouteSearch_Engine)->Unit(benchmark::kMillisecond);

void BM_RouteSearch_BoostAstar(benchmark::State& state) {
    Scene& scene = TheScene();
    const BoostGraph graph = MakeBoostGraph(scene);
    std::vector<BoostVertex> parents(kNodes);
    std::vector<float> distances(kNodes);
    std::vector<float> costs(kQueries);
    for (auto _ : state) {
        for (std::size_t q = 0; q < scene.queries.size(); ++q) {
            costs[q] = BoostRoute(graph, scene.graph, scene.queries[q].first, scene.queries[q].second, parents, distances);
        }
        benchmark::DoNotOptimize(costs.data());
    }
    for (std::size_t q = 0; q < scene.queries.size(); ++q) {
        QV_BENCH_CHECK(std::fabs(costs[q] - scene.optimum[q]) <= 1e-6 * (1.0 + scene.optimum[q]), "Boost's cost changed");
    }
}
BENCHMARK(BM_RouteSearch_BoostAstar)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
