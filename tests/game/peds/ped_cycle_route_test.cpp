// The riders of the cycle route: segment lists linked both ways, and the look-ahead for the rider in
// front, along the direction ridden and over the one following segment.
#include <gtest/gtest.h>

#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "game/peds/animation/PedCycleRoute.h"

namespace ped_cycle_route_test {

// Three nodes along +X at 0, 10 and 20, joined by two segments.
struct Route {
    Route() {
        // The destructor hands the same graph to AINodeGraph_Destroy, so the two calls form a pair
        // around the fixture's life.
        AINodeGraph_Init(&graph);
        // Nodes and links are sized once, before any address is taken. The links and adjacency
        // entries hold raw pointers into these vectors, so growing one later would leave them
        // dangling.
        graph.nodes.resize(3);
        for (int i = 0; i < 3; ++i) graph.nodes[static_cast<std::size_t>(i)].position = {10.0f * static_cast<float>(i), 0, 0};
        graph.links.resize(2);
        for (int i = 0; i < 2; ++i) {
            AILink& link = graph.links[static_cast<std::size_t>(i)];
            link.from = &graph.nodes[static_cast<std::size_t>(i)];
            link.to = &graph.nodes[static_cast<std::size_t>(i + 1)];
            link.direction = {1, 0, 0};
            link.length = 10.0f;
            // A segment's index is entered at both of its ends, so the middle node gets two
            // entries: {node 0, 0} from the first pass and {node 2, 1} from the second.
            link.from->adjacency.push_back({link.to, i});
            link.to->adjacency.push_back({link.from, i});
        }
    }
    ~Route() { AINodeGraph_Destroy(&graph); }
    const AILink* Segment(int i) const { return &graph.links[static_cast<std::size_t>(i)]; }
    AINodeGraph graph;
};

// The record points at the lump in the same object, so a copied Rider would carry a record that
// still refers to the original's lump.
struct Rider {
    explicit Rider(float x) : lump("rider") {
        lump.SetPosition({x, 0, 0});
        record.lump = &lump;
    }
    QV::Lump lump;
    PedRiderRecord record;
};

TEST(PedCycleRoute, SegmentListsKeepOrderAndUnlinkFromAnyPlace) {
    Route route;
    CPedCycleRoute riders(&route.graph);
    Rider a(1), b(2), c(3);
    for (Rider* r : {&a, &b, &c}) riders.RegisterRider(r->record, route.Segment(0));
    EXPECT_EQ(riders.RidersOn(route.Segment(0)), (std::vector<const PedRiderRecord*>{&a.record, &b.record, &c.record}));
    riders.UnregisterRider(a.record, route.Segment(0));  // the head
    riders.UnregisterRider(c.record, route.Segment(0));  // the tail
    EXPECT_EQ(riders.RidersOn(route.Segment(0)), std::vector<const PedRiderRecord*>{&b.record});
    // Coming back puts a at the tail: the list keeps the order of registration, not of position,
    // although a stands at 1 and b at 2.
    riders.RegisterRider(a.record, route.Segment(0));
    EXPECT_EQ(riders.RidersOn(route.Segment(0)), (std::vector<const PedRiderRecord*>{&b.record, &a.record}));
    EXPECT_TRUE(riders.RidersOn(route.Segment(1)).empty());
    AILink stranger;
    riders.RegisterRider(c.record, &stranger);  // not of the graph: ignored
    EXPECT_EQ(c.record.previous, nullptr);
}

TEST(PedCycleRoute, TheRiderAheadIsTheNearestStrictlyInFrontWithinTheLimit) {
    Route route;
    CPedCycleRoute riders(&route.graph);
    Rider asker(4), level(4), behind(2), near(6), far(9), skipped(5), next(13);
    // The far rider is registered before the near one, so taking the first match in the list would
    // give the wrong answer. The nearest has to come from comparing positions.
    for (Rider* r : {&asker, &level, &behind, &far, &near, &skipped}) riders.RegisterRider(r->record, route.Segment(0));
    riders.RegisterRider(next.record, route.Segment(1));
    // Without the flag this rider, at 5, would win with a distance of 1.
    skipped.lump.flags |= kQvRiderIgnoredLumpFlag;

    float distance = -1.0f;
    EXPECT_EQ(riders.FindRiderAhead(10.0f, asker.record, {route.Segment(0), true}, &distance), &near.record);
    EXPECT_FLOAT_EQ(distance, 2.0f) << "the level rider and the flagged one are passed over";
    EXPECT_EQ(riders.FindRiderAhead(10.0f, asker.record, {route.Segment(0), false}, &distance), &behind.record)
        << "ridden backwards, ahead is towards the from node";
    EXPECT_FLOAT_EQ(distance, 2.0f);
    // The nearest candidate is 2 away, which is past the limit of 1.5.
    EXPECT_EQ(riders.FindRiderAhead(1.5f, asker.record, {route.Segment(0), true}, &distance), nullptr);

    // Alone on its segment: over the far end onto the next segment, the two distances added.
    CPedCycleRoute lone(&route.graph);
    lone.RegisterRider(asker.record, route.Segment(0));
    lone.RegisterRider(next.record, route.Segment(1));
    EXPECT_EQ(lone.FindRiderAhead(10.0f, asker.record, {route.Segment(0), true}, &distance), &next.record);
    // From 4 to the segment's end at 10 is 6, and from there to the rider at 13 is 3, which makes
    // 9.
    EXPECT_FLOAT_EQ(distance, 9.0f);
    // A limit of 8 leaves 2 after the 6 to the end, and the next rider needs 3.
    EXPECT_EQ(lone.FindRiderAhead(8.0f, asker.record, {route.Segment(0), true}, &distance), nullptr)
        << "what the limit leaves beyond the end does not reach it";
    EXPECT_EQ(lone.FindRiderAhead(5.0f, asker.record, {route.Segment(0), true}, &distance), nullptr)
        << "the far end itself lies beyond the limit";
}

}  // namespace ped_cycle_route_test
