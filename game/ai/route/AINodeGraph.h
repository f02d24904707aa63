// AINodeGraph: a level's hand-authored graph of route nodes and links, read from its "routes" text data
// script (the pedestrians read a second one from "cycleroute"). The AI drivers plan and follow their paths
// over it; the race set-up, the HUD and the pedestrians query it.
//
// One file holds the routes of several races: every link carries one type word per race named under
// "[RACES]", and one race is current at a time (AINodeGraph_SelectRace). The level owns the graph: it
// loads it, selects the race, computes the lap distances from the start, builds the ground profiles,
// marks the excluded links, and destroys it with the level.
//
// File format (a text data script, qv_Scripting.h):
//
//   [RACES]            one race name per value line, up to the next "<", "[" or "}"
//   [AINODE]           <index> n (0..65535)   <pos> x, y, z (quotes allowed)   <type> u
//   [AILINK]           <nodes> from, to       <type> one line per race, in race order (see below)
//                      <value> ""loop""       <width> w (half-width min(w / 2, 5), 4 without)
//                      <oneway>               (present: 0x100 on every race's word)
//
// Type lines: the first token of each line is a decimal number whose low 8 bits are kept as a signed byte
// (so 200 gives 0xFFFFFFC8); a line that is empty, missing or not a number repeats the last value read
// anywhere in the file before it (0 at first), and a value of 0 is stored as 0x200.
//
// Memory: the nodes are one array indexed by the file's node index (never resized once the links point
// into it), the links one array in file order; adjacency lists name a neighbour and a link index. Every
// query walks the arrays (O(links) for the nearest-link queries, A* with an ordered list for the routes).
//
// Threads: loading and the set-up queries run on the thread that loads the level; afterwards the graph is
// read-only and may be queried from the game update.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/containers/qv_FlagBits.h"
#include "engine/system/diag/qv_Assert.h"

namespace QV {
class Lump;
}
struct qvScript;

// ---- Type words (one per race on every link) -----------------------------------------------------------

inline constexpr std::uint32_t kAILinkType_Race = 0x1;       // on the race route
inline constexpr std::uint32_t kAILinkType_Secondary = 0x2;  // a secondary route
inline constexpr std::uint32_t kAILinkType_Spur = 0x80;      // set with kAILinkType_Race by the lap computation
inline constexpr std::uint32_t kAILinkType_OneWay = 0x100;   // travelled from the from node to the to node only
inline constexpr std::uint32_t kAILinkType_Default = 0x200;  // the file's value 0
static_assert(qv_FlagBits_Distinct({kAILinkType_Race, kAILinkType_Secondary, kAILinkType_Spur, kAILinkType_OneWay,
                                    kAILinkType_Default}),
              "each bit of a link's type word has one meaning");
// The word a lone race link at a node becomes before the lap flood.
inline constexpr std::uint32_t kAILinkType_SpurWord = kAILinkType_Race | kAILinkType_Spur;

// ---- Link flags ----------------------------------------------------------------------------------------

inline constexpr std::uint32_t kAILinkFlag_Loop = 0x1;      // the AI does not slow down for bends on it
inline constexpr std::uint32_t kAILinkFlag_Excluded = 0x2;  // under cover (AINodeGraph_MarkExcluded)
static_assert(qv_FlagBits_Distinct({kAILinkFlag_Loop, kAILinkFlag_Excluded}), "each link flag has one bit");

// Node type bit: a slow zone for the AI's speed control.
inline constexpr std::uint32_t kAINodeType_SlowZone = 0x2;

// The largest node index a file may use; a larger one fails the load instead of sizing a huge array.
inline constexpr std::int32_t kAIMaxNodeIndex = 65535;
// The most race names a file may list; every link holds a word per race.
inline constexpr std::uint32_t kAIMaxRaces = 256;

struct AINode;

// One entry of a node's adjacency: the neighbour and the index of the link that joins them.
struct AINodeAdjacency {
    AINode* node;
    std::int32_t link;
};

struct AINode {
    qvV3 position{};
    std::uint32_t type = 0;
    float lapDistance = 0.0f;  // 0 until AINodeGraph_ComputeLapDistances
    std::uint8_t excluded = 0;  // AINodeGraph_MarkExcluded's mark
    // One entry for every link that touches the node, in link order.
    std::vector<AINodeAdjacency> adjacency;
};

struct AILink {
    float halfWidth = 4.0f;
    float length = 0.0f;
    AINode* from = nullptr;
    AINode* to = nullptr;
    qvV3 direction{};  // unit, from the from node to the to node
    qvV3 side{};       // normalise((0, 1, 0) x direction): horizontal
    std::uint32_t flags = 0;  // kAILinkFlag_*
    // One word per race (all 0 for a link without "type").
    std::vector<std::uint32_t> types;
    // Ground points along the link, from AINodeGraph_BuildGroundProfiles.
    std::vector<qvV3> groundProfile;
};

// The factors that multiply link lengths in the route search.
struct AIRouteCosts {
    float forwardRace = 1.0f;   // a race link travelled the way the lap runs (towards the greater lap distance)
    float backwardRace = 1.0f;  // a race link travelled against the lap
    float excluded = 10.0f;
    float secondary = 1.0f;
    float other = 1.0f;
};

struct AINodeGraph {
    std::vector<std::string> raceNames;  // the race index is the position here
    std::vector<AINode> nodes;           // indexed by the file's node index
    std::vector<AILink> links;           // in file order
    std::uint32_t raceCount = 0;
    AILink* startLink = nullptr;  // chosen by the lap computation
    std::int32_t currentRace = 0;
    float lapLength = 0.0f;
    AIRouteCosts routeCosts;
};

// Whether the link is one of the graph's own: a link of another graph, or one kept from before the graph
// was loaded again, is not (the queries' asserts read it).
inline bool AINodeGraph_HoldsLink(const AINodeGraph* graph, const AILink* link) {
    if (!graph || !link || graph->links.empty()) return false;
    const AILink* first = graph->links.data();
    return std::less_equal<const AILink*>()(first, link) && std::less<const AILink*>()(link, first + graph->links.size());
}
// The same for a node.
inline bool AINodeGraph_HoldsNode(const AINodeGraph* graph, const AINode* node) {
    if (!graph || !node || graph->nodes.empty()) return false;
    const AINode* first = graph->nodes.data();
    return std::less_equal<const AINode*>()(first, node) && std::less<const AINode*>()(node, first + graph->nodes.size());
}

// A place on the graph: a link and the direction it is travelled in.
struct AILinkStep {
    const AILink* link;
    bool forward;  // from the from node towards the to node
};

// ---- Owner's operations ------------------------------------------------------------------------------

// Empty lists, counts 0, the default route costs.
void AINodeGraph_Init(AINodeGraph* graph);
// Reads the script at the path (".TXT" tried when the path has none). False, the graph empty, when the
// script cannot be opened, names no race, or is refused (see AINodeGraph_LoadScript).
bool AINodeGraph_Load(AINodeGraph* graph, const char* path);
// The load over a script already open (the caller keeps and closes it); name is used in messages. A node
// index above kAIMaxNodeIndex or more than kAIMaxRaces race names fail the load (logged); a negative index
// skips its section; a link naming a node outside the array is skipped (logged).
bool AINodeGraph_LoadScript(AINodeGraph* graph, qvScript* script, const char* name);
// Frees everything; the graph is as after AINodeGraph_Init.
void AINodeGraph_Destroy(AINodeGraph* graph);
// The current race becomes the first race named `name` (letter case aside); otherwise race 0 and false.
bool AINodeGraph_SelectRace(AINodeGraph* graph, const char* name);
// The lap distances from the start link (the nearest race link to the position, or the first race link
// without one), growing along the start axis when one is given. False when there is no race link.
bool AINodeGraph_ComputeLapDistances(AINodeGraph* graph, const qvV3* startPosition, const qvV3* startAxis);
// Samples the ground under every link (1 + floor(length / 20) steps) against the level.
void AINodeGraph_BuildGroundProfiles(AINodeGraph* graph, QV::Lump* levelRoot);
// The level's cover test: whether the point is under cover, and the covering surface's height.
using AICoverTest = std::function<bool(const qvV3& point, float* height)>;
// Marks the nodes under cover and every node reachable from them below the cover (0.3 under its height),
// and flags every link touching a marked node as excluded.
void AINodeGraph_MarkExcluded(AINodeGraph* graph, const AICoverTest& test);

// ---- Queries ---------------------------------------------------------------------------------------------
// A link is a candidate when its current race's type word has a bit of the mask. Null without one.

// The type word of the current race (0 for a link without words).
std::uint32_t AILink_CurrentType(const AINodeGraph* graph, const AILink* link);
const AILink* AINodeGraph_FindNearestLink(const AINodeGraph* graph, const qvV3& point, std::uint32_t mask);
// The same, skipping excluded links.
const AILink* AINodeGraph_FindNearestOpenLink(const AINodeGraph* graph, const qvV3& point, std::uint32_t mask);
// Mask 0x201, with every height weighted six times.
const AILink* AINodeGraph_FindNearestLinkHeightWeighted(const AINodeGraph* graph, const qvV3& point);
const AINode* AINodeGraph_FindNearestNode(const AINodeGraph* graph, const qvV3& point);
// The link listed in a's adjacency towards b; null when either is null or they are not joined.
const AILink* AINodeGraph_FindLinkBetween(const AINodeGraph* graph, const AINode* a, const AINode* b);
// Of the end ahead (behind), the first race link whose other node is ahead of it (behind it).
const AILink* AINodeGraph_NextRaceLink(const AINodeGraph* graph, const AILink* link);
const AILink* AINodeGraph_PreviousRaceLink(const AINodeGraph* graph, const AILink* link);
// From the start link, the next race links until there is none or one repeats.
std::vector<const AILink*> AINodeGraph_ListRaceLinks(const AINodeGraph* graph);
// The link's direction, reversed when its to node is behind its from node.
qvV3 AINodeGraph_GetLapDirection(const AINodeGraph* graph, const AILink* link);
// The link beyond the far end (the first other link there); at a dead end the same link reversed.
AILinkStep AINodeGraph_StepLink(const AINodeGraph* graph, AILinkStep step);
// The point 10 units ahead of the point's projection, over the following links when the link ends first.
void AINodeGraph_PointAhead(const AINodeGraph* graph, qvV3* out, AILinkStep step, const qvV3& point);
// A* from start to goal with the costs (null: the graph's). Found: out is the route, start first;
// otherwise out is unchanged.
void AINodeGraph_FindRoute(const AINodeGraph* graph, const AINode* start, const AINode* goal, const AIRouteCosts* costs,
                           std::vector<const AINode*>* out);
// How far the point lies outside the link's corridor (half-width around the segment, rounded ends).
float AILink_CorridorDistance(const AILink* link, const qvV3& point);
// The same for any corridor: from start along the unit direction for length, half-width across the side.
float AI_CorridorDistance(const qvV3& start, const qvV3& direction, const qvV3& side, float length, float halfWidth,
                          const qvV3& point);

// Whether lap distance b is ahead of a, after the wrap rule (the start node counts as the lap's end when
// compared with a node beyond half the lap).
bool AINodeGraph_IsAhead(const AINodeGraph* graph, float a, float b);
// The index of a node of the graph.
inline std::int32_t AINodeGraph_IndexOf(const AINodeGraph* graph, const AINode* node) {
    QV_ASSERT_MSG(AINodeGraph_HoldsNode(graph, node), "a node's index is taken in the graph that holds it");
    return static_cast<std::int32_t>(node - graph->nodes.data());
}
