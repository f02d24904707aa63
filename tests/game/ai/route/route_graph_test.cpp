// The route graph: reading "routes" files (node arrays, widths, the repeated type lines, one-way links and
// the refused inputs), lap distances, the nearest-link and corridor queries, walking the race route, and
// the A* search against a Dijkstra reference.
#include "game/ai/route/AINodeGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "tests/support/content/scene_fixtures.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"
#include "routes_TestSupport.h"

namespace {

using qv_ai_test::RoutesText;
using qv_ai_test::SquareLoop;

// Init runs before a test and Destroy after it, so a test may load as often as it likes. A load
// replaces the whole graph, so nodes and links from the load before do not survive it.
class RouteGraph : public ::testing::Test {
protected:
    void SetUp() override { AINodeGraph_Init(&graph); }
    void TearDown() override { AINodeGraph_Destroy(&graph); }

    bool Load(const RoutesText& routes) { return Load(routes.Text()); }
    bool Load(const std::string& text) { return qv_ai_test::LoadRoutes(&graph, text); }
    // Node and Link return pointers into the graph's arrays, without a check of the index. They
    // hold until the next load, so tests assert the sizes first and fetch the pointers anew after
    // loading.
    const AINode* Node(int i) const { return &graph.nodes[static_cast<std::size_t>(i)]; }
    const AILink* Link(int i) const { return &graph.links[static_cast<std::size_t>(i)]; }

    AINodeGraph graph;
};

// ---- Loading -------------------------------------------------------------------------------------------------

TEST_F(RouteGraph, NodeSectionsSizeTheArrayByTheirLargestIndexAndLaterSectionsReplaceNodes) {
    RoutesText routes({"a"});
    // The largest index, 5, gives an array of 6. Index 1 comes twice and does not lengthen it,
    // while 2 and 4 are named by no section and stay zeroed. The order of the sections does not
    // matter for the size.
    routes.Node(0, 1, 2, 3, "<type>\r\n2\r\n").Node(5, 4, 5, 6).Node(1, 0, 0, 0).Node(1, 7, 8, 9);
    // Quoted coordinates read as numbers.
    routes.Raw("\r\n[AINODE]\r\n<index>\r\n3\r\n<pos>\r\n\"1.5\", \"2\", \"-3\"\r\n");
    ASSERT_TRUE(Load(routes));
    ASSERT_EQ(graph.nodes.size(), 6u);
    EXPECT_EQ(graph.nodes[0].type, 2u);
    EXPECT_FLOAT_EQ(graph.nodes[0].position.z, 3.0f);
    EXPECT_FLOAT_EQ(graph.nodes[1].position.x, 7.0f) << "the later section with index 1 replaced the first";
    EXPECT_FLOAT_EQ(graph.nodes[3].position.x, 1.5f);
    EXPECT_FLOAT_EQ(graph.nodes[3].position.z, -3.0f);
    for (int zeroed : {2, 4}) {
        EXPECT_FLOAT_EQ(graph.nodes[zeroed].position.x, 0.0f);
        EXPECT_EQ(graph.nodes[zeroed].type, 0u);
    }
    EXPECT_EQ(graph.raceCount, 1u);
    EXPECT_EQ(graph.currentRace, 0);
}

TEST_F(RouteGraph, WidthsGiveHalfWidthsOfAtMostFiveAndFourWithout) {
    RoutesText routes({"a"});
    routes.Node(0, 0, 0, 0).Node(1, 10, 0, 0);
    // Half of 14 would be 7 and is cut to 5, half of 6 is 3, and a link without a width gets 4.
    // All three join the same two nodes and are still kept as separate links in file order.
    routes.Link(0, 1, "<width>\r\n14\r\n").Link(0, 1, "<width>\r\n6\r\n").Link(0, 1, "");
    ASSERT_TRUE(Load(routes));
    ASSERT_EQ(graph.links.size(), 3u);
    EXPECT_FLOAT_EQ(Link(0)->halfWidth, 5.0f);
    EXPECT_FLOAT_EQ(Link(1)->halfWidth, 3.0f);
    EXPECT_FLOAT_EQ(Link(2)->halfWidth, 4.0f);
}

TEST_F(RouteGraph, TypeLinesRepeatTheLastValueReadAndZeroIsTheDefaultWord) {
    struct Case {
        const char* name;
        std::vector<std::string> links;  // the type entries, one link each
        std::vector<std::vector<std::uint32_t>> words;
    };
    // A link has one line per race, and a line without a number takes the last number read, even
    // from the link before. In the second case link 0 reads 3 and repeats it twice, then link 1
    // starts with a blank, which is 3 again, and goes on with 1, 1. A word of 0 is stored as
    // 0x200. In the third case 200 is 0xC8, which as a signed byte is -56, stored as 0xFFFFFFC8.
    const Case cases[] = {
        {"a missing third line repeats the 0 before it", {"<type>\r\n1\r\n0\r\n"}, {{1, 0x200, 0x200}}},
        {"blank lines count, also across links",
         {"<type>\r\n3\r\n\r\n", "<type>\r\n\r\n1\r\n"},
         {{3, 3, 3}, {3, 1, 1}}},
        {"the low byte as a signed value", {"<type>\r\n200\r\n129\r\n-1\r\n"}, {{0xFFFFFFC8u, 0xFFFFFF81u, 0xFFFFFFFFu}}},
        {"a token that is no number repeats; commas and comments are separators",
         {"<type>\r\n2, 7 // two\r\nfast\r\n , 5\r\n"},
         {{2, 2, 5}}},
        {"nothing read yet counts as 0", {"<type>\r\nx\r\n"}, {{0x200, 0x200, 0x200}}},
        {"a link without the entry has no race", {"<width>\r\n4\r\n"}, {{0, 0, 0}}},
    };
    for (const Case& c : cases) {
        // Three race names, so that three lines are read for a link, however few the entry holds.
        RoutesText routes({"one", "two", "three"});
        routes.Node(0, 0, 0, 0).Node(1, 10, 0, 0);
        for (const std::string& body : c.links) routes.Link(0, 1, body);
        ASSERT_TRUE(Load(routes)) << c.name;
        ASSERT_EQ(graph.links.size(), c.words.size()) << c.name;
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            for (std::size_t race = 0; race < c.words[i].size(); ++race)
                EXPECT_EQ(graph.links[i].types[race], c.words[i][race]) << c.name << ": link " << i << " race " << race;
        }
    }
    // Two races, as the acceptance case writes it: (3, blank) then (blank, 1).
    RoutesText two({"one", "two"});
    two.Node(0, 0, 0, 0).Node(1, 10, 0, 0).Link(0, 1, "<type>\r\n3\r\n\r\n").Link(0, 1, "<type>\r\n\r\n1\r\n");
    ASSERT_TRUE(Load(two));
    // Whole vectors are compared, which also checks that a link holds exactly as many words as
    // there are races.
    EXPECT_EQ(Link(0)->types, (std::vector<std::uint32_t>{3, 3}));
    EXPECT_EQ(Link(1)->types, (std::vector<std::uint32_t>{3, 1}));
}

TEST_F(RouteGraph, OneWayLoopValueAndGeometryOfLinks) {
    RoutesText routes({"a"});
    // Nodes 1 and 2 share one place on purpose, to give link 1 a length of 0. Normalising its
    // direction would divide by zero, so the load has to put in a fixed one.
    routes.Node(0, 0, 0, 0).Node(1, 0, 0, 10).Node(2, 0, 0, 10);
    routes.Link(0, 1, "<type>\r\n1\r\n<oneway>\r\n<value>\r\n\"\"LOOP\"\"\r\n");
    routes.Link(1, 2, "<type>\r\n1\r\n<value>\r\n\"\"fast\"\"\r\n");
    qv_test::LogCapture log;
    ASSERT_TRUE(Load(routes));
    // The one-way mark is added to the type word as 0x100 on top of the race type 1.
    EXPECT_EQ(Link(0)->types[0], 0x101u);
    EXPECT_EQ(Link(0)->flags, kAILinkFlag_Loop) << "the value compares without regard to case";
    EXPECT_EQ(Link(1)->flags, 0u);
    EXPECT_FLOAT_EQ(Link(0)->length, 10.0f);
    EXPECT_FLOAT_EQ(Link(0)->direction.z, 1.0f);
    // side = (0, 1, 0) x (0, 0, 1)
    EXPECT_FLOAT_EQ(Link(0)->side.x, 1.0f);
    EXPECT_FLOAT_EQ(Link(0)->side.y, 0.0f);
    // Node 1 lists node 0 although link 0 is one-way from 0 to 1. The adjacency holds both ends
    // whatever the direction, so code that travels it has to test the one-way bit itself.
    ASSERT_EQ(Node(1)->adjacency.size(), 2u);
    EXPECT_EQ(Node(1)->adjacency[0].node, Node(0));
    EXPECT_EQ(Node(1)->adjacency[0].link, 0);
    EXPECT_EQ(Node(1)->adjacency[1].node, Node(2));
    // Both ends of link 1 stand at one place: a direction all the same, and a line that says so.
    EXPECT_FLOAT_EQ(Link(1)->length, 0.0f);
    EXPECT_FLOAT_EQ(Link(1)->direction.x, 1.0f);
    // With the substitute direction (1, 0, 0) the side is (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
    EXPECT_FLOAT_EQ(Link(1)->side.z, -1.0f);
    EXPECT_EQ(log.Count("routes: link 1 has no length"), 1) << log.Lines();
}

TEST_F(RouteGraph, RefusedFilesLeaveTheGraphEmptyAndBadSectionsAreSkipped) {
    struct Case {
        const char* name;
        std::string text;
        bool loads;
        std::size_t nodes, links;
        const char* logged;  // a piece of the log, or null
    };
    const RoutesText good = RoutesText({"a"}).Node(0, 0, 0, 0).Node(1, 1, 0, 0).Link(0, 1);
    // The cases fall into two kinds. A missing race list or too large an index refuses the whole
    // file, while a bad link end, a negative or missing index or an unusable position costs just
    // that item. The limit on the index must hold before it is narrowed: 4294967297 is 2^32 + 1
    // and would turn into 1 in 32 bits, quietly replacing node 1.
    const Case cases[] = {
        {"no race section", "[AINODE]\r\n<index>\r\n0\r\n", false, 0, 0, nullptr},
        {"a race section without names", "[RACES]\r\n[AINODE]\r\n<index>\r\n0\r\n", false, 0, 0, nullptr},
        {"a link naming a node outside the array", RoutesText(good).Link(1, 9).Text(), true, 2, 1,
         "routes: link 1 names node 9 outside 0..1"},
        {"a negative end", RoutesText(good).Link(-1, 0).Text(), true, 2, 1, "names node -1 outside 0..1"},
        {"a negative index skips its section", RoutesText(good).Node(-4, 9, 9, 9).Text(), true, 2, 1, nullptr},
        {"an index above 65535 fails the load", RoutesText(good).Node(70000, 0, 0, 0).Text(), false, 0, 0,
         "routes: node index 70000 above 65535"},
        {"an index that would wrap in 32 bits", RoutesText(good).Node(0, 0, 0, 0).Raw("[AINODE]\r\n<index>\r\n4294967297\r\n").Text(),
         false, 0, 0, "node index 4294967297 above 65535"},
        {"a section without an index names no node", RoutesText(good).Raw("[AINODE]\r\n<pos>\r\n1,1,1\r\n").Text(), true, 2, 1,
         nullptr},
        {"a position that is no number", RoutesText({"a"}).Node(0, 0, 0, 0, "").Raw("[AINODE]\r\n<index>\r\n1\r\n<pos>\r\nnan, 1, 2\r\n").Text(),
         true, 2, 0, "routes: node 1 has no usable position"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that the count of 1 cannot include lines of the case
        // before.
        qv_test::LogCapture log;
        EXPECT_EQ(Load(c.text), c.loads) << c.name;
        EXPECT_EQ(graph.nodes.size(), c.nodes) << c.name;
        EXPECT_EQ(graph.links.size(), c.links) << c.name;
        if (c.logged) {
            EXPECT_EQ(log.Count(c.logged), 1) << c.name << "\n" << log.Lines();
        }
        // A refused load leaves an empty graph that can still be asked: the searches answer null,
        // so callers need no separate flag for a failed load.
        if (!c.loads) {
            EXPECT_EQ(graph.raceCount, 0u) << c.name;
            EXPECT_EQ(AINodeGraph_FindNearestLink(&graph, {0, 0, 0}, ~0u), nullptr) << c.name;
            EXPECT_EQ(AINodeGraph_FindNearestNode(&graph, {0, 0, 0}), nullptr) << c.name;
        }
    }
}

TEST_F(RouteGraph, LoadsFromAFileFindingItsTextExtension) {
    qv_File_Init();
    qv_test::TempFolder folder;
    {
        std::ofstream file(folder / "routes.TXT", std::ios::binary);
        file << SquareLoop().Text();
    }
    EXPECT_TRUE(AINodeGraph_Load(&graph, (folder / "routes").c_str()));
    EXPECT_EQ(graph.links.size(), 4u);
    // The graph still holds the square from the load above, which shows that the failure clears it
    // instead of keeping the old routes.
    EXPECT_FALSE(AINodeGraph_Load(&graph, (folder / "missing").c_str()));
    EXPECT_TRUE(graph.nodes.empty()) << "a failed load leaves the graph empty";
}

TEST_F(RouteGraph, SelectRaceMatchesWithoutRegardToCaseAndFallsBackToTheFirst) {
    ASSERT_TRUE(Load(RoutesText({"Sprint", "Loop Race"}).Node(0, 0, 0, 0).Node(1, 1, 0, 0).Link(0, 1, "<type>\r\n1\r\n2\r\n")));
    EXPECT_TRUE(AINodeGraph_SelectRace(&graph, "LOOP RACE"));
    EXPECT_EQ(graph.currentRace, 1);
    EXPECT_EQ(AILink_CurrentType(&graph, Link(0)), 2u);
    // An unknown name does not keep race 1: the first race is selected and the return value is
    // false. Since a link's current type is looked up by the race, the same link then reads 1
    // instead of 2.
    EXPECT_FALSE(AINodeGraph_SelectRace(&graph, "derby"));
    EXPECT_EQ(graph.currentRace, 0);
    EXPECT_EQ(AILink_CurrentType(&graph, Link(0)), 1u);
}

// ---- Lap distances ---------------------------------------------------------------------------------------

TEST_F(RouteGraph, LapDistancesGrowFromTheStartAlongTheStartAxis) {
    ASSERT_TRUE(Load(SquareLoop()));
    // The start lies 1 beside the middle of link 0, so link 0 becomes the start link. Distances
    // count from the node behind the start, not from the start itself, so node 0 gets 0 and not
    // -50.
    const qvV3 start = {50, 0, 1};
    const qvV3 along = {1, 0, 0};
    ASSERT_TRUE(AINodeGraph_ComputeLapDistances(&graph, &start, &along));
    EXPECT_EQ(graph.startLink, Link(0));
    EXPECT_FLOAT_EQ(graph.lapLength, 400.0f);
    const float forwards[] = {0, 100, 200, 300};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Node(i)->lapDistance, forwards[i]) << i;

    // With the axis turned round, node 1 is the one behind the start. The lap then runs 1, 0, 3,
    // 2, which gives 0, 100, 200 and 300 in that order.
    const qvV3 against = {-1, 0, 0};
    ASSERT_TRUE(AINodeGraph_ComputeLapDistances(&graph, &start, &against));
    EXPECT_FLOAT_EQ(graph.lapLength, 400.0f);
    const float backwards[] = {100, 0, 300, 200};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Node(i)->lapDistance, backwards[i]) << i;

    // Without a position the first race link is the start, from its from node.
    ASSERT_TRUE(AINodeGraph_ComputeLapDistances(&graph, nullptr, nullptr));
    EXPECT_EQ(graph.startLink, Link(0));
    EXPECT_FLOAT_EQ(Node(1)->lapDistance, 100.0f);
}

TEST_F(RouteGraph, LoneRaceLinksBecomeSpursAndSharpTurnsAtJunctionsGetNoLapDistance) {
    RoutesText routes = SquareLoop();
    // At node 1 (arriving along +X): a branch turning by about 174 degrees, and one turning by 100.
    const float c = std::cos(100.0f * 3.14159265f / 180.0f);
    const float s = std::sin(100.0f * 3.14159265f / 180.0f);
    routes.Node(4, 10, 0, 10).Node(5, 100 + 50 * c, 0, 50 * s);
    routes.Link(1, 4, "<type>\r\n1\r\n").Link(1, 5, "<type>\r\n1\r\n");
    ASSERT_TRUE(Load(routes));
    const qvV3 start = {50, 0, 0};
    const qvV3 along = {1, 0, 0};
    ASSERT_TRUE(AINodeGraph_ComputeLapDistances(&graph, &start, &along));
    // The spur mark is added to the type word: 1 + 128 = 129. It changes the loaded words of the
    // graph, and the race bit stays set. Link 0 belongs to the loop and keeps its 1.
    EXPECT_EQ(Link(4)->types[0], 129u) << "the only race link at node 4";
    EXPECT_EQ(Link(5)->types[0], 129u);
    EXPECT_EQ(Link(0)->types[0], 1u);
    EXPECT_FLOAT_EQ(Node(4)->lapDistance, 0.0f) << "a turn of more than 105 degrees";
    EXPECT_NEAR(Node(5)->lapDistance, 150.0f, 1e-3f) << "a turn of 100 degrees";
    // The spurs do not lengthen the lap, although node 5 did get a distance.
    EXPECT_FLOAT_EQ(graph.lapLength, 400.0f);
}

TEST_F(RouteGraph, WithoutARaceLinkThereIsNoStart) {
    // The one link here has the default type. The result is false and the start link null, so a
    // caller has to check it before walking the lap.
    ASSERT_TRUE(Load(RoutesText({"a"}).Node(0, 0, 0, 0).Node(1, 1, 0, 0).Link(0, 1)));
    EXPECT_FALSE(AINodeGraph_ComputeLapDistances(&graph, nullptr, nullptr));
    EXPECT_EQ(graph.startLink, nullptr);
    EXPECT_TRUE(AINodeGraph_ListRaceLinks(&graph).empty());
}

TEST_F(RouteGraph, RaceWalkingFollowsTheLapAndWrapsAtTheStart) {
    ASSERT_TRUE(Load(SquareLoop()));
    const qvV3 start = {50, 0, 0};
    const qvV3 along = {1, 0, 0};
    ASSERT_TRUE(AINodeGraph_ComputeLapDistances(&graph, &start, &along));
    const std::vector<const AILink*> lap = AINodeGraph_ListRaceLinks(&graph);
    ASSERT_EQ(lap.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lap[static_cast<std::size_t>(i)], Link(i)) << i;
    // Link 3 (node 3 at 300 to node 0 at the start): the start counts as the lap's end.
    EXPECT_EQ(AINodeGraph_NextRaceLink(&graph, Link(3)), Link(0));
    EXPECT_EQ(AINodeGraph_PreviousRaceLink(&graph, Link(0)), Link(3));
    EXPECT_EQ(AINodeGraph_PreviousRaceLink(&graph, Link(2)), Link(1));
    const qvV3 closing = AINodeGraph_GetLapDirection(&graph, Link(3));
    EXPECT_FLOAT_EQ(closing.z, -1.0f) << "link 3 runs from node 3 to node 0, along the lap";
    // Whether a distance is ahead depends on the way round: from 300 the start is 100 further on,
    // while from 100 it lies 100 behind.
    EXPECT_TRUE(AINodeGraph_IsAhead(&graph, 300.0f, 0.0f));
    EXPECT_FALSE(AINodeGraph_IsAhead(&graph, 100.0f, 0.0f));
    // The nodes are given against the link's own direction and it is still found. A missing link
    // and a null node both give null.
    EXPECT_EQ(AINodeGraph_FindLinkBetween(&graph, Node(2), Node(1)), Link(1));
    EXPECT_EQ(AINodeGraph_FindLinkBetween(&graph, Node(0), Node(2)), nullptr);
    EXPECT_EQ(AINodeGraph_FindLinkBetween(&graph, nullptr, Node(2)), nullptr);
}

// ---- Queries -------------------------------------------------------------------------------------------------

TEST_F(RouteGraph, NearestLinksPreferRaceLinksAndEarlierLinksOnTies) {
    RoutesText routes({"a"});
    routes.Node(0, -10, 0, -10).Node(1, 10, 0, -10).Node(2, -10, 0, 10).Node(3, 10, 0, 10);
    // Links 0 and 2 are identical, to show how ties are broken. Link 1 lies just as far away on
    // the other side, but as a race link it has twice the square of its half width taken off: 100
    // - 50 = 50 against 100.
    routes.Link(0, 1, "<type>\r\n0\r\n").Link(2, 3, "<type>\r\n1\r\n<width>\r\n10\r\n").Link(0, 1, "<type>\r\n0\r\n");
    ASSERT_TRUE(Load(routes));
    const std::uint32_t both = kAILinkType_Race | kAILinkType_Default;
    EXPECT_EQ(AINodeGraph_FindNearestLink(&graph, {0, 0, 0}, both), Link(1)) << "10^2 - 2 x 5^2 beats 10^2";
    EXPECT_EQ(AINodeGraph_FindNearestLink(&graph, {0, 0, 0}, kAILinkType_Default), Link(0)) << "the first of two equal";
    EXPECT_EQ(AINodeGraph_FindNearestLink(&graph, {0, 0, 0}, kAILinkType_Secondary), nullptr);
    EXPECT_EQ(AINodeGraph_FindNearestLinkHeightWeighted(&graph, {0, 0, -9}), Link(0));
    EXPECT_EQ(AINodeGraph_FindNearestNode(&graph, {9, 0, 8}), Node(3));
    // The flag is set by hand here. The open search must pass over link 1 despite its better score
    // and fall back to the first of the other two.
    graph.links[1].flags |= kAILinkFlag_Excluded;
    EXPECT_EQ(AINodeGraph_FindNearestOpenLink(&graph, {0, 0, 0}, both), Link(0));
}

TEST_F(RouteGraph, HeightsWeighSixTimesInTheHeightWeightedSearch) {
    RoutesText routes({"a"});
    // A link 3 below the point and one 10 to its side: plain distance prefers the first, weighted heights
    // (3 x 6 = 18) the second.
    routes.Node(0, -5, -3, 0).Node(1, 5, -3, 0).Node(2, -5, 0, 10).Node(3, 5, 0, 10);
    routes.Link(0, 1).Link(2, 3);
    ASSERT_TRUE(Load(routes));
    // Both are default links, so no race link gets a bonus and the distance alone decides.
    EXPECT_EQ(AINodeGraph_FindNearestLink(&graph, {0, 0, 0}, kAILinkType_Default), Link(0));
    EXPECT_EQ(AINodeGraph_FindNearestLinkHeightWeighted(&graph, {0, 0, 0}), Link(1));
}

TEST_F(RouteGraph, CorridorDistanceIsZeroWithinTheHalfWidthRoundedEndsIncluded) {
    ASSERT_TRUE(Load(RoutesText({"a"}).Node(0, 0, 0, 0).Node(1, 10, 0, 0).Link(0, 1)));
    struct Case {
        qvV3 point;
        float distance;
    };
    // The half width is the default 4 and the distance is measured to the nearest point of the
    // segment. Beyond an end that is the node, which rounds the corridor: (14, 0, 3) is 5 from
    // node 1 and so 1 outside, and (-3, 0, 4) likewise at node 0.
    const Case cases[] = {
        {{5, 0, 3}, 0},     {{5, 0, -4}, 0},  {{5, 0, 6}, 2},      {{5, 7, 3}, 0},  // height does not count
        {{-3, 0, 0}, 0},    {{-3, 0, 4}, 1},  {{13, 0, 0}, 0},     {{15, 0, 0}, 1},
        {{14, 0, 3}, 1},    {{0, 0, 4}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(AILink_CorridorDistance(Link(0), c.point), c.distance, 1e-5f)
            << c.point.x << ", " << c.point.y << ", " << c.point.z;
    }
}

TEST_F(RouteGraph, StepLinkTakesTheFirstOtherLinkAndTurnsAtADeadEnd) {
    RoutesText routes({"a"});
    routes.Node(0, 0, 0, 0).Node(1, 10, 0, 0).Node(2, 10, 0, 10).Node(3, 20, 0, 0);
    // Link 1 is drawn towards node 1 and comes before link 2 there, so it is both the first other
    // link and one that has to be travelled backwards.
    routes.Link(0, 1).Link(2, 1).Link(1, 3);
    ASSERT_TRUE(Load(routes));
    AILinkStep step = AINodeGraph_StepLink(&graph, {Link(0), true});
    EXPECT_EQ(step.link, Link(1));
    EXPECT_FALSE(step.forward) << "link 1 runs from node 2 into node 1";
    // A step goes on from the far end of the given travel. Backwards on link 1 that is node 2,
    // which has no other link, so the same link comes back with its direction reversed.
    step = AINodeGraph_StepLink(&graph, step);
    EXPECT_EQ(step.link, Link(1));
    EXPECT_TRUE(step.forward) << "node 2 is a dead end";
    step = AINodeGraph_StepLink(&graph, {Link(0), false});
    EXPECT_EQ(step.link, Link(0));
    EXPECT_TRUE(step.forward);
}

TEST_F(RouteGraph, PointAheadLooksTenUnitsOnOverTheFollowingLinks) {
    RoutesText routes({"a"});
    routes.Node(0, 0, 0, 0).Node(1, 100, 0, 0).Node(2, 100, 0, 3).Node(3, 100, 0, 103);
    routes.Link(0, 1).Link(1, 2).Link(2, 3);
    ASSERT_TRUE(Load(routes));
    qvV3 out{};
    // The point is first dropped onto the link, which takes the 3 in Z away, and the 10 units are
    // counted from there: 20 + 10 forwards and 20 - 10 backwards.
    AINodeGraph_PointAhead(&graph, &out, {Link(0), true}, {20, 0, 3});
    EXPECT_NEAR(out.x, 30.0f, 1e-4f);
    EXPECT_NEAR(out.z, 0.0f, 1e-4f);
    AINodeGraph_PointAhead(&graph, &out, {Link(0), false}, {20, 0, 3});
    EXPECT_NEAR(out.x, 10.0f, 1e-4f);
    // 5 units short of node 1: 3 along the short link 1, then 2 along link 2.
    AINodeGraph_PointAhead(&graph, &out, {Link(0), true}, {95, 0, 0});
    EXPECT_NEAR(out.x, 100.0f, 1e-4f);
    EXPECT_NEAR(out.z, 5.0f, 1e-4f);
}

TEST_F(RouteGraph, PointAheadStopsOnLinksOfNoLength) {
    RoutesText routes({"a"});
    // Nodes 1 and 2 coincide, so after the 5 units of link 0 the walk meets a link that uses up
    // none of the remaining distance. It must still come to an end, and without dividing by that
    // length of 0.
    routes.Node(0, 0, 0, 0).Node(1, 5, 0, 0).Node(2, 5, 0, 0);
    routes.Link(0, 1).Link(1, 2);
    qv_test::LogCapture log;
    ASSERT_TRUE(Load(routes));
    qvV3 out{};
    AINodeGraph_PointAhead(&graph, &out, {Link(0), true}, {0, 0, 0});
    EXPECT_TRUE(std::isfinite(out.x));
}

TEST_F(RouteGraph, ExcludedNodesSpreadBelowTheCoverAndFlagTheirLinks) {
    RoutesText routes({"a"});
    routes.Node(0, 0, 0, 0).Node(1, 10, 0, 0).Node(2, 20, 10, 0).Node(3, 30, 0, 0);
    routes.Link(0, 1).Link(1, 2).Link(2, 3);
    ASSERT_TRUE(Load(routes));
    // The callback answers whether a point is covered and writes the height of the cover. Only
    // node 0 answers yes. From there the mark passes from node to node as long as the next one
    // lies below 5.
    AINodeGraph_MarkExcluded(&graph, [](const qvV3& point, float* height) {
        *height = 5.0f;
        return point.x == 0.0f;
    });
    EXPECT_EQ(Node(0)->excluded, 1);
    EXPECT_EQ(Node(1)->excluded, 1) << "below the cover";
    EXPECT_EQ(Node(2)->excluded, 0) << "above it";
    // Node 3 lies below the cover height as well, but the spread stops at node 2, which stands at
    // 10, and no other way leads there.
    EXPECT_EQ(Node(3)->excluded, 0);
    EXPECT_TRUE(Link(0)->flags & kAILinkFlag_Excluded);
    // One excluded end is enough to flag a link: link 1 joins node 1, which is marked, to node 2,
    // which is not.
    EXPECT_TRUE(Link(1)->flags & kAILinkFlag_Excluded);
    EXPECT_FALSE(Link(2)->flags & kAILinkFlag_Excluded);
}

TEST_F(RouteGraph, ExcludedMarkingWalksALongChainWithoutRecursion) {
    RoutesText routes({"a"});
    // The mark has to pass through 20000 nodes in a row. With one nested call per node that could
    // exhaust the stack, so the spread must keep its own list of nodes to visit.
    const int count = 20000;
    for (int i = 0; i < count; ++i) routes.Node(i, static_cast<float>(i), 0, 0);
    for (int i = 0; i + 1 < count; ++i) routes.Link(i, i + 1, "");
    ASSERT_TRUE(Load(routes));
    AINodeGraph_MarkExcluded(&graph, [](const qvV3& point, float* height) {
        *height = 1.0f;
        return point.x == 0.0f;
    });
    EXPECT_EQ(graph.nodes.back().excluded, 1);
    EXPECT_TRUE(graph.links.back().flags & kAILinkFlag_Excluded);
}

TEST_F(RouteGraph, GroundProfilesSampleTheLevelBelowAndAbove) {
    RoutesText routes({"a"});
    routes.Node(0, 0, 0, 0).Node(1, 45, 0, 0).Node(2, 0, 0, 50).Node(3, 10, 0, 50);
    routes.Link(0, 1).Link(2, 3);
    ASSERT_TRUE(Load(routes));
    QV::Lump level("level");
    // A floor 2 below the first link's first half, facing up; over the second link a slab 4 above it,
    // facing down (the ray up meets it).
    const std::vector<qvV3> floor = {{-1, -2, -5}, {-1, -2, 5}, {22, -2, -5}, {22, -2, -5}, {-1, -2, 5}, {22, -2, 5}};
    const std::vector<qvV3> slab = {{-5, 4, 45}, {20, 4, 45}, {-5, 4, 55}, {20, 4, 45}, {20, 4, 55}, {-5, 4, 55}};
    qv_test::Holder(&level, "floor", qv_test::Mesh(floor));
    qv_test::Holder(&level, "slab", qv_test::Mesh(slab));
    AINodeGraph_BuildGroundProfiles(&graph, &level);
    // Link 0: length 45 gives n = 3, samples at 0, 15, 30 and 45.
    const std::vector<qvV3>& first = Link(0)->groundProfile;
    ASSERT_EQ(first.size(), 4u);
    EXPECT_FLOAT_EQ(first[0].y, -2.0f);
    EXPECT_FLOAT_EQ(first[1].x, 15.0f);
    EXPECT_FLOAT_EQ(first[1].y, -2.0f);
    EXPECT_FLOAT_EQ(first[2].y, 1.0f) << "nothing hit: the sample point, one above the link";
    EXPECT_FLOAT_EQ(first[3].x, 45.0f);
    const std::vector<qvV3>& second = Link(1)->groundProfile;
    // A link of length 10 is too short to be divided and gets its two ends as samples. Both find
    // nothing below and take the slab above.
    ASSERT_EQ(second.size(), 2u);
    EXPECT_FLOAT_EQ(second[0].y, 4.0f);
    // Without a level every sample is its point.
    AINodeGraph_BuildGroundProfiles(&graph, nullptr);
    EXPECT_FLOAT_EQ(Link(0)->groundProfile[0].y, 1.0f);
}

// ---- Routes ----------------------------------------------------------------------------------------------------

// The cost of a route under the same factors as the search.
float RouteCost(const AINodeGraph& graph, const std::vector<const AINode*>& route, const AIRouteCosts& costs) {
    float total = 0.0f;
    // Sums the costs over neighbouring pairs, so a route of one node costs 0. Two nodes in a row
    // without a link make the route infinitely dear, which fails a comparison instead of passing
    // unnoticed.
    for (std::size_t i = 1; i < route.size(); ++i) {
        const AILink* link = AINodeGraph_FindLinkBetween(&graph, route[i - 1], route[i]);
        if (!link) return std::numeric_limits<float>::infinity();
        const std::uint32_t word = AILink_CurrentType(&graph, link);
        float factor = costs.other;
        // The order of these tests is part of the rule: a race link takes a race factor even if it
        // is excluded, and an excluded link takes its factor even if it is secondary.
        if (word & kAILinkType_Race) {
            // The way the route travels the link: from route[i - 1] to route[i].
            factor = AINodeGraph_IsAhead(&graph, route[i - 1]->lapDistance, route[i]->lapDistance) ? costs.forwardRace
                                                                                                 : costs.backwardRace;
        } else if (link->flags & kAILinkFlag_Excluded) {
            factor = costs.excluded;
        } else if (word & kAILinkType_Secondary) {
            factor = costs.secondary;
        }
        total += link->length * factor;
    }
    return total;
}

// Dijkstra over the whole graph with the search's factors: the cheapest cost from start to every node.
std::vector<float> Dijkstra(const AINodeGraph& graph, int start, const AIRouteCosts& costs) {
    // Nodes that cannot be reached keep infinity to the end.
    std::vector<float> cost(graph.nodes.size(), std::numeric_limits<float>::infinity());
    std::vector<bool> done(graph.nodes.size(), false);
    cost[static_cast<std::size_t>(start)] = 0.0f;
    for (;;) {
        int v = -1;
        // Picks the cheapest node not yet done by looking through the whole array, with the lower
        // index winning a tie. It is slow but has no ordered list whose upkeep could go wrong,
        // which is what makes it fit as a reference.
        for (std::size_t i = 0; i < cost.size(); ++i)
            if (!done[i] && std::isfinite(cost[i]) && (v < 0 || cost[i] < cost[static_cast<std::size_t>(v)])) v = static_cast<int>(i);
        if (v < 0) break;
        done[static_cast<std::size_t>(v)] = true;
        for (const AINodeAdjacency& entry : graph.nodes[static_cast<std::size_t>(v)].adjacency) {
            const AILink& link = graph.links[static_cast<std::size_t>(entry.link)];
            const AINode* from = &graph.nodes[static_cast<std::size_t>(v)];
            // The step is priced by RouteCost as a route of two nodes, so both sides of a
            // comparison use the same factors. That looks the link up by its ends, so the
            // reference is meant for graphs with at most one link between two nodes.
            const float step = RouteCost(graph, {from, entry.node}, costs);
            const auto u = static_cast<std::size_t>(AINodeGraph_IndexOf(&graph, entry.node));
            // A one-way link stands in the adjacency of both its ends. It may be used only when
            // the neighbour is its to node.
            if ((AILink_CurrentType(&graph, &link) & kAILinkType_OneWay) && entry.node != link.to) continue;
            if (cost[static_cast<std::size_t>(v)] + step < cost[u]) cost[u] = cost[static_cast<std::size_t>(v)] + step;
        }
    }
    return cost;
}

TEST_F(RouteGraph, RoutesOnAUniformGridCostWhatDijkstraFinds) {
    RoutesText routes({"a"});
    const int side = 7;
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) routes.Node(z * side + x, static_cast<float>(x) * 10, 0, static_cast<float>(z) * 10);
    for (int z = 0; z < side; ++z) {
        for (int x = 0; x < side; ++x) {
            // Without a type entry the links have the word 0 and so share the factor for other
            // links, which leaves the number of links to decide the cost.
            if (x + 1 < side) routes.Link(z * side + x, z * side + x + 1, "");
            if (z + 1 < side) routes.Link(z * side + x, (z + 1) * side + x, "");
        }
    }
    ASSERT_TRUE(Load(routes));
    const AIRouteCosts costs;
    // Every fifth node as a start gives 10 starts, each with all 49 goals, the start itself
    // included.
    for (int start = 0; start < side * side; start += 5) {
        const std::vector<float> reference = Dijkstra(graph, start, costs);
        for (int goal = 0; goal < side * side; ++goal) {
            std::vector<const AINode*> route;
            AINodeGraph_FindRoute(&graph, Node(start), Node(goal), nullptr, &route);
            ASSERT_FALSE(route.empty()) << start << " to " << goal;
            EXPECT_EQ(route.front(), Node(start));
            EXPECT_EQ(route.back(), Node(goal));
            // Costs are compared and not the nodes, because a grid has many equally cheap routes.
            // The search gets null for its costs and must then agree with default-constructed
            // ones.
            EXPECT_NEAR(RouteCost(graph, route, costs), reference[static_cast<std::size_t>(goal)], 1e-3f)
                << start << " to " << goal;
        }
    }
}

TEST_F(RouteGraph, OneWayLinksAreNeverTravelledFromTheirToNode) {
    RoutesText routes({"a"});
    routes.Node(0, 0, 0, 0).Node(1, 10, 0, 0).Node(2, 10, 0, 10).Node(3, 0, 0, 10);
    routes.Link(0, 1, "<type>\r\n1\r\n<oneway>\r\n").Link(1, 2, "<type>\r\n0\r\n").Link(2, 3).Link(3, 0);
    ASSERT_TRUE(Load(routes));
    std::vector<const AINode*> route;
    AINodeGraph_FindRoute(&graph, Node(0), Node(1), nullptr, &route);
    EXPECT_EQ(route, (std::vector<const AINode*>{Node(0), Node(1)}));
    // The direct link is barred in this direction, so the route takes the three links round the
    // square instead.
    AINodeGraph_FindRoute(&graph, Node(1), Node(0), nullptr, &route);
    EXPECT_EQ(route, (std::vector<const AINode*>{Node(1), Node(2), Node(3), Node(0)}));
    // A start that is also the goal gives a route of that one node, not an empty one.
    AINodeGraph_FindRoute(&graph, Node(2), Node(2), nullptr, &route);
    EXPECT_EQ(route, (std::vector<const AINode*>{Node(2)}));
}

TEST_F(RouteGraph, UnreachableGoalsLeaveTheRouteAsItWas) {
    ASSERT_TRUE(Load(RoutesText({"a"}).Node(0, 0, 0, 0).Node(1, 1, 0, 0).Node(2, 5, 0, 5).Link(0, 1)));
    // Filled beforehand to show that a failed search writes nothing. A caller who reuses a vector
    // has to clear it first to tell failure from success.
    std::vector<const AINode*> route = {Node(1)};
    AINodeGraph_FindRoute(&graph, Node(0), Node(2), nullptr, &route);
    EXPECT_EQ(route, (std::vector<const AINode*>{Node(1)}));
}

TEST_F(RouteGraph, CostFactorsSteerTheRoute) {
    // Two ways from 0 to 2: over node 1 (links 0-1 secondary, 1-2 other) or over node 3 (both other), equally
    // long.
    RoutesText routes({"a"});
    routes.Node(0, 0, 0, 0).Node(1, 10, 0, 10).Node(2, 20, 0, 0).Node(3, 10, 0, -10);
    routes.Link(0, 1, "<type>\r\n2\r\n").Link(1, 2, "<type>\r\n0\r\n").Link(0, 3).Link(3, 2);
    ASSERT_TRUE(Load(routes));
    std::vector<const AINode*> route;
    AIRouteCosts costs;
    // The four links are equally long, about 14.14, so the factor on link 0 decides. 0.5 makes the
    // way over node 1 cheaper, and 3 makes it the dearer one.
    costs.secondary = 0.5f;
    AINodeGraph_FindRoute(&graph, Node(0), Node(2), &costs, &route);
    EXPECT_EQ(route, (std::vector<const AINode*>{Node(0), Node(1), Node(2)}));
    costs.secondary = 3.0f;
    AINodeGraph_FindRoute(&graph, Node(0), Node(2), &costs, &route);
    EXPECT_EQ(route, (std::vector<const AINode*>{Node(0), Node(3), Node(2)}));
    // An excluded link takes the excluded factor (10 by default).
    graph.links[2].flags |= kAILinkFlag_Excluded;
    costs.secondary = 1.0f;
    AINodeGraph_FindRoute(&graph, Node(0), Node(2), nullptr, &route);
    EXPECT_EQ(route, (std::vector<const AINode*>{Node(0), Node(1), Node(2)}));
}

TEST_F(RouteGraph, RaceLinksCostTheirBackwardFactorWhenTravelledAgainstTheLap) {
    // The square loop (400 round, nodes 100 apart), its lap drawn along the links or against them. The goal
    // lies one link behind the start and three ahead: the way the search travels a link, not the way it
    // was drawn, decides its factor, so a backward factor of 4 sends the route the long way round with the
    // lap, and one of 2 still lets the short way back win.
    const qvV3 grid = {50, 0, 0};
    struct Case {
        const char* name;
        qvV3 axis;  // the grid's facing: along link 0 (0 -> 1) or against it
        float backward;
        int start, goal;
        std::vector<int> route;
    };
    // Taking a forward factor of 1, the long way costs 3 x 100 = 300. The short way back costs 100
    // x 4 = 400 in the first two cases and 100 x 2 = 200 in the next two, which turns the choice.
    const Case cases[] = {
        {"lap along the links, backward x4: round with the lap", {1, 0, 0}, 4.0f, 1, 0, {1, 2, 3, 0}},
        {"lap against the links, backward x4: round with the lap", {-1, 0, 0}, 4.0f, 0, 1, {0, 3, 2, 1}},
        {"lap along the links, backward x2: the short way back", {1, 0, 0}, 2.0f, 1, 0, {1, 0}},
        {"lap against the links, backward x2: the short way back", {-1, 0, 0}, 2.0f, 0, 1, {0, 1}},
        {"a goal ahead: with the lap either way", {1, 0, 0}, 4.0f, 0, 1, {0, 1}},
    };
    ASSERT_TRUE(Load(SquareLoop()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the search: the factor of a race link is chosen by comparing the lap
        // distances of its two nodes, and those depend on the axis. The graph itself is loaded
        // once and reused.
        ASSERT_TRUE(AINodeGraph_ComputeLapDistances(&graph, &grid, &c.axis));
        AIRouteCosts costs;
        costs.backwardRace = c.backward;
        std::vector<const AINode*> route;
        AINodeGraph_FindRoute(&graph, Node(c.start), Node(c.goal), &costs, &route);
        std::vector<const AINode*> expected;
        for (const int n : c.route) expected.push_back(Node(n));
        EXPECT_EQ(route, expected);
    }
}

TEST_F(RouteGraph, AnOpenNodeWhoseCostDropsKeepsItsPlaceInTheOpenList) {
    // S(0) reaches U(2) dearly over a secondary link and cheaply over A(1); U is then better than W(3), but it
    // keeps the place its first, dear cost gave it, behind W and Y(4). W's neighbour X(5) is taken before U,
    // and the goal G(6) is reached over W: S W X G, where a re-sorted list would have found S A U X G.
    RoutesText routes({"a"});
    // At a factor of 1 for other links, S W X G costs 4.24 + 5 + 3 = 12.24 and S A U X G costs
    // 2.24 + 2.24 + 3 + 3 = 10.47. The positions are chosen to keep these apart by more than 1.
    routes.Node(0, 0, 0, 0).Node(1, 2, 0, 1).Node(2, 4, 0, 0).Node(3, 3, 0, -3).Node(4, 0, 0, 5).Node(5, 7, 0, 0);
    routes.Node(6, 10, 0, 0);
    const std::string other = "<type>\r\n0\r\n";
    // Expanding S puts its four neighbours into the open list together, so U is entered at 4 x 10
    // = 40 before A is looked at. Over A its cost later falls to about 4.47.
    routes.Link(0, 1, other).Link(0, 2, "<type>\r\n2\r\n").Link(0, 3, other).Link(0, 4, other);
    routes.Link(1, 2, other).Link(2, 5, other).Link(3, 5, other).Link(5, 6, other);
    ASSERT_TRUE(Load(routes));
    AIRouteCosts costs;
    costs.secondary = 10.0f;
    std::vector<const AINode*> route;
    AINodeGraph_FindRoute(&graph, Node(0), Node(6), &costs, &route);
    EXPECT_EQ(route, (std::vector<const AINode*>{Node(0), Node(3), Node(5), Node(6)}));
    const std::vector<float> reference = Dijkstra(graph, 0, costs);
    // The margin of 1 lies below the difference of about 1.77, so the check cannot pass through
    // rounding. A search that re-sorts its list would fail here and in the comparison above.
    EXPECT_GT(RouteCost(graph, route, costs), reference[6] + 1.0f) << "the order of the list, not the cheapest route";
}

}  // namespace
