// The navigation map builder: makes a level's map from its collision models when no valid cached file
// exists.
//
// The builder picks the walkable triangles of the sources (material, slope and size tests), checks the
// space above each one (a clearance prism: solid geometry there removes the triangle, covering geometry
// marks it as covered; a headroom band above it sets or clears the headroom mark), spreads cover to the
// ground below roofs, grows regions of connected triangles of one surface kind across small steps (at most
// the parameters' limit each, breadth first), describes every edge of every region triangle as a shared
// edge, a join to another face or region, a precipice or a bar, and packs the result into the map's
// records.
//
// Neighbours come from each model's triangle adjacency; edges that have none are matched against the
// open edges of other models through a fine grid of boundary triangles (qvSpatialGrid), classified by the
// edge-join classifier of the grid's library (qvNavJoin_ClassifyEdges) with this builder's callbacks.
//
// During a build every source lump's user word names that source's adjacency table
// (qv_Nav_GetLumpUserPointer); the words are put back when the build ends, however it ends. Builds use
// engine-wide state and run one at a time (the state's build lock). Cover spreading and region growth are
// iterative, so a large level cannot exhaust the loading thread's stack.
//
// Cost: linear in the triangles for gathering and growth, plus one box query (clearance) per accepted
// triangle and one grid query per triangle with an open edge.
#pragma once

#include <cstdint>

namespace QV {
class Lump;
class Model;
}  // namespace QV
struct qvNavMap;
struct qvNavBuildParams;

// May a not yet used triangle of the model start a region?
using qvNavSeedPredicate = bool (*)(QV::Model* model, int triangle);
// What a gap probe that hit this triangle of the lump's model found: 0 a bar, 1 a precipice, 2 look further.
using qvNavProbePredicate = int (*)(QV::Lump* lump, int triangle);

inline constexpr int kQvNavProbeBar = 0;
inline constexpr int kQvNavProbePrecipice = 1;
inline constexpr int kQvNavProbeFurther = 2;

// The predicates the game builds with: every triangle may seed; every probed drop is a precipice.
bool qv_Nav_SeedAny(QV::Model* model, int triangle);
int qv_Nav_ProbePrecipice(QV::Lump* lump, int triangle);

// A new map of the world root's sources. A null probe predicate makes every gap a bar. The map's checksum
// is left 0 (qv_Nav_Load stores it).
qvNavMap* qv_Nav_Build(QV::Lump* worldRoot, qvNavSeedPredicate seedPredicate, qvNavProbePredicate probePredicate,
                       const qvNavBuildParams* params);

// During a build: the adjacency table of a source lump (three entries per triangle: neighbour triangle
// times 256 plus its edge, or all bits set), or null (not a source, no table, or no build running).
const std::uint32_t* qv_Nav_GetLumpUserPointer(const QV::Lump* lump);
