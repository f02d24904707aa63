// The crumple model: vertices gathered by exact position, plain and weld colours, the merge flood against
// a recursive reference on random meshes, virtual point owners, zones, the z-ordered searches, the
// statistics line, and the structure load that builds a model for every part.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/files/io/qv_FileIO.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/shape/PartCrumple.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/loading/StructureSetUp.h"
#include "game/vehicles/structure/welds/WeldSetUp.h"
#include "crumple_TestSupport.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_crumple_test::MakeModel;
using qv_crumple_test::Mesh;
using qv_crumple_test::Strip;
using qv_crumple_test::Word;
using qv_structure_test::StructureTest;

using qv_crumple_test::CrumpleModelTest;

// Vertices 0 and 1 fall into one cluster, so five vertices give four points. The first face joins
// the origin to vertices 2 and 3, the second to 2 and 4, and the shared point collects all three
// neighbours although neither face names them all. Four clusters are fewer than the eight that
// merging needs, which is why there are no virtual points.
TEST_F(CrumpleModelTest, VerticesAtBitIdenticalPositionsShareOnePoint) {
    Mesh mesh;
    mesh.positions = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 1e-7f}};
    mesh.faces = {{0, 2, 3}, {1, 2, 4}};
    AddMeshLump("body", mesh);
    ASSERT_EQ(Load("<ROOT name='body'>CDamageParameters:Set_Crushability(1)</ROOT>"), 0);
    CCrumpleModel* model = Crumple("body");
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetPointCount(), 4) << "two vertices share the origin; 1e-7 apart stay apart";
    const CCrumplePoint* origin = model->points[0];
    EXPECT_EQ(origin->VertexRefCount(), 2);
    EXPECT_EQ(origin->neighbourCount, 3) << "without merging a point links to all its edge neighbours";
    EXPECT_EQ(model->virtualPoints.size(), 0u);
    EXPECT_EQ(Structure().crumplePointTotal, 4);
    // A reference writes straight into the model's vertex.
    *origin->vertexRefs[1].z = 5.0f;
    // The vertex is read back through the engine's own model call, so a reference into a copy of
    // the vertex data would fail here.
    qvModelVertex v;
    qv_Model_GetVertex(Part("body")->lump->GetObject()->GetModel(), 1, &v);
    EXPECT_EQ(v.position.z, 5.0f);
}

// A part turned a quarter round z builds its points in car space, and its weakness directions turn with it
// (their factors stay).
TEST_F(CrumpleModelTest, TurnedPartBuildsInCarSpace) {
    QV::Lump* lump = AddMeshLump("body", Strip(1, 1.0f));
    // The lump is turned before Load, because the points and the turned weakness directions are
    // both worked out while the structure loads.
    qv_M34_SetRotateZ(&lump->localMatrix, 90.0f);
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'>CDamageParameters:Set_Crushability(1) "
                   "CDamageParameters:Add_UnidirectionalWeakness({1, 0, 0, 0.5}) "
                   "CDamageParameters:Add_BidirectionalWeakness({0, 1, 0, 2})<WELD PARTNER='car'/></PART></ROOT>"),
              0);
    CVehiclePart* part = Part("body");
    const qvV4 uni = part->parameters.UnidirectionalWeakness.at(0);
    // (1, 0, 0) turned by 90 degrees ends on the y axis. Only the size of the y part is checked,
    // so the test does not depend on which way a positive angle turns. The fourth component is the
    // factor and must come through exactly.
    EXPECT_NEAR(uni.x, 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(uni.y), 1.0f, 1e-6f);
    EXPECT_EQ(uni.w, 0.5f);
    const qvV4 bi = part->parameters.BidirectionalWeakness.at(0);
    EXPECT_NEAR(std::fabs(bi.x), 1.0f, 1e-6f);
    EXPECT_EQ(bi.w, 2.0f);
    // The model-space point (1, 0, 0) sits on the car's y axis.
    bool found = false;
    for (const CCrumplePoint* p : part->crumpleModel->points) {
        found = found || (std::fabs(p->position.x) < 1e-6f && std::fabs(std::fabs(p->position.y) - 1.0f) < 1e-6f &&
                          p->rest.z == 0.0f);
    }
    EXPECT_TRUE(found);
}

// Plain colours never weld; an unmatched colour is reported with its place in part space and stays a plain
// vertex; a matched colour hands its vertex to the weld.
TEST_F(CrumpleModelTest, VertexColoursFindTheirWeldsOrAreReported) {
    Mesh mesh = Strip(3, 1.0f);
    // Strip(3, 1.0f) has four columns of two vertices, so the list runs column by column: indices
    // 4 and 5 are the column at x = 2, and index 6 is (3, 0, 0), the place the report below must
    // name. The weld's colour times 255 is about (18.5, 52.5, 86.5) and pairs with 0x12, 0x34,
    // 0x56, that is (18, 52, 86).
    mesh.colours = {Word(0x000000), Word(0xFEFEFE), Word(0xFFFFFF), Word(0x808080),
                    Word(0x123456), Word(0x123456), Word(0x0A0B0C), Word(0xFFFFFF)};
    AddMeshLump("door", mesh);
    qv_test::LogCapture capture;
    ASSERT_EQ(Load("<ROOT name='car'><PART name='door'>CDamageParameters:Set_Crushability(1)"
                   "<WELD PARTNER='car'>CWeldParameters:Set_VertexColour(0.0725490, 0.2058824, 0.3392157, 0)"
                   "</WELD></PART></ROOT>"),
              0);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Part 'door' contains vertex colour (10, 11, 12) at "
                                         "(3.000000,0.000000,0.000000) in part space but no such weld is defined in "
                                         "Structure.xml"),
              1)
        << qv_test::LogCapture::Lines();
    EXPECT_EQ(qv_test::LogCapture::Count("contains vertex colour"), 1) << "plain colours are never looked up";
    CWeld* weld = Part("door")->welds[0].get();
    ASSERT_EQ(weld->vertexPairs.size(), 2u) << "the two vertices of the weld's colour";
    // The pairs come in vertex order: index 4 at (2, 0) first, then index 5 at (2, 1).
    EXPECT_EQ(weld->vertexPairs[0].second->position.x, 2.0f);
    EXPECT_EQ(weld->vertexPairs[1].second->position.x, 2.0f);
    EXPECT_EQ(weld->vertexPairs[1].second->position.y, 1.0f);
}

TEST_F(CrumpleModelTest, CrushablePartWithoutModelKeepsAnEmptyModel) {
    // Both lumps are added without a mesh, so the two parts differ only in their parameters: one
    // is crushable, the other carries a wheel property.
    AddLump("wheel");
    AddLump("panel");
    qv_test::LogCapture capture;
    ASSERT_EQ(Load("<ROOT name='car'><PART name='panel'>CDamageParameters:Set_Crushability(1)"
                   "<WELD PARTNER='car'/></PART>"
                   "<PART name='wheel'>CDamageParameters:Add_PhysicsProperty('FRONT_LEFT_WHEEL')"
                   "<WELD PARTNER='car'/></PART></ROOT>"),
              0);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Part 'panel' has no model"), 1) << qv_test::LogCapture::Lines();
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Error processing panel - probably no model found"), 1);
    EXPECT_EQ(qv_test::LogCapture::Count("Error processing wheel"), 0) << "a wheel may have no model";
    // No mesh was added for the root either, and it is not a wheel, so it gets the error line as
    // well.
    EXPECT_EQ(qv_test::LogCapture::Count("Error processing car"), 1);
    CCrumpleModel* panel = Crumple("panel");
    ASSERT_NE(panel, nullptr);
    // A crushable part without a model still owns a model object, so callers need no null test on
    // it, but a search in it answers null and they must be ready for that.
    EXPECT_TRUE(panel->IsEmpty());
    EXPECT_EQ(panel->FindNearestPoint({0, 0, 0}), nullptr);
    EXPECT_EQ(panel->GetZoneCount(), 1) << "no points: one zone, no division by zero";
    EXPECT_NE(Crumple("wheel"), nullptr) << "a solid part's model only holds weld points";
}

// ---- The merge flood against a recursive reference ----------------------------------------------------

// The flood as a plain recursion, step for step; the model's explicit stack must give the same sets.
struct ReferenceFlood {
    // The clusters belong to the caller and are changed in place. In state, 0 means not reached
    // yet, 1 kept as a point of its own, and 2 merged into one or more kept neighbours.
    std::vector<CCrumpleCluster>& c;
    // The merge spacing: edges shorter than this let a cluster be merged.
    float t;

    // Writes one direction only: a goes into b's list, once. Callers make the second call with the
    // arguments swapped, so that a link between two kept clusters is always known at both ends.
    void Link(int a, int b) {
        for (const auto& l : c[b].links) {
            if (l.cluster == a) return;
        }
        const qvV3 &p = c[a].position, &q = c[b].position;
        c[b].links.push_back({a, std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z))});
    }
    // Enters the merged cluster m as a member of the kept cluster k, once. A merged cluster may be
    // a member of several kept ones; these become the owners of its virtual point. The length is
    // left at 0, as the comparison looks only at cluster numbers.
    void Member(int m, int k) {
        for (const auto& l : c[k].members) {
            if (l.cluster == m) return;
        }
        c[k].members.push_back({m, 0.0f});
    }
    // Finishes a cluster already marked as kept: first it is tied to the kept cluster the flood
    // came from, with -1 standing for a fresh start of the sweep, then its edges are walked in
    // stored order. Each recursion changes states that later edges of the same walk look at, so an
    // explicit stack has to resume at the very edge where it left off.
    void Kept(int k, int from) {
        if (from >= 0) {
            Link(k, from);
            Link(from, k);
        }
        for (const auto& e : c[k].edges) {
            const int n = e.cluster;
            if (c[n].state == 0) {
                // The comparison is strict here but inclusive in the walk of a merged cluster
                // below. With a spacing of 1, an edge of exactly 1 keeps the neighbour of a kept
                // cluster, yet can merge the neighbour of a merged one. A welded cluster is never
                // merged by its distance.
                if (t > e.length && !c[n].welded) {
                    Grow(n, 2, k);
                    // The state is read again because the recursion may have promoted n back to a
                    // kept cluster on its way. In that case it must not become a member of k.
                    if (c[n].state == 2) Member(n, k);
                } else {
                    Grow(n, 1, k);
                }
            } else if (c[n].state == 1) {
                // Meeting a cluster that is already kept adds no new work, only the link in both
                // directions; Link drops it if it is there already.
                Link(k, n);
                Link(n, k);
            } else {
                Member(n, k);
            }
        }
    }
    // Mode is the state x is to take, 1 or 2, and from is the last kept cluster on the path. A
    // merged cluster hands from on unchanged, so the kept clusters found beyond it are linked to
    // the kept cluster on its near side and the net of points stays joined across the gap.
    void Grow(int x, int mode, int from) {
        c[x].state = mode;
        if (mode == 1) return Kept(x, from);
        bool linked = false;
        for (const auto& e : c[x].edges) {
            const int n = e.cluster;
            if (c[n].state == 0) {
                // While linked is false, the first unvisited neighbour is kept whatever its
                // distance, since x needs a kept neighbour to hang on. Only after that may further
                // close neighbours be merged too.
                if (linked && e.length <= t && !c[n].welded) {
                    Grow(n, 2, from);
                } else {
                    Grow(n, 1, from);
                    // The recursion may have promoted x itself, and a kept cluster must not be
                    // entered as a member. The same test is made below before x joins a neighbour
                    // that was already kept; there a promoted x gets links instead.
                    if (c[x].state == 2) Member(x, n);
                    linked = true;
                }
            } else if (c[n].state == 1) {
                if (c[x].state == 2) {
                    Member(x, n);
                } else {
                    Link(x, n);
                    Link(n, x);
                }
                linked = true;
            }
        }
        if (linked) return;
        // Linked is still false only if every neighbour was found merged, so x has no kept cluster
        // to belong to. The first neighbour is then promoted. Kept walks that neighbour's edges,
        // meets x in state 2 and makes it a member. front() needs an edge to exist, which holds
        // because mode 2 is used only for clusters reached across one.
        const int k = c[x].edges.front().cluster;
        c[k].promoted = 1;
        c[k].state = 0;
        c[k].state = 1;
        Kept(k, from);
    }
};

// A jittered grid of w x h vertices (two triangles per cell), some welded.
void GridModel(CCrumpleModel* model, std::mt19937& rng, int w, int h) {
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    std::bernoulli_distribution welded(0.03);
    std::vector<int> ids;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Brace initialisation evaluates from left to right, so the three draws go to x, y and
            // z in a fixed order. The jitter moves each vertex by at most 0.3 per axis, so
            // neighbours stay at least about 0.4 apart and no two vertices gather into one
            // cluster.
            const qvV3 p{static_cast<float>(x) + jitter(rng), static_cast<float>(y) + jitter(rng), jitter(rng)};
            const int id = model->AddVertex(p, nullptr, CrumpleVertexRef{});
            // The welded flag has to be set before MergeClusters runs, as it decides both where
            // the sweep starts and which clusters may not be merged by distance.
            if (welded(rng)) model->clusters[static_cast<std::size_t>(id)].welded = 1;
            ids.push_back(id);
        }
    }
    // Both triangles of a cell share the diagonal from b to c, so a vertex inside the grid has six
    // neighbours: four along the rows and columns and two across diagonals.
    for (int y = 0; y + 1 < h; ++y) {
        for (int x = 0; x + 1 < w; ++x) {
            const int a = ids[static_cast<std::size_t>(y * w + x)], b = ids[static_cast<std::size_t>(y * w + x + 1)];
            const int c = ids[static_cast<std::size_t>((y + 1) * w + x)], d = ids[static_cast<std::size_t>((y + 1) * w + x + 1)];
            model->AddFace(a, b, c, false);
            model->AddFace(b, d, c, false);
        }
    }
}

TEST(CrumpleMerge, FloodMatchesTheRecursiveReferenceOnRandomMeshes) {
    // One generator runs through all the cases, so adding or reordering a case changes the meshes
    // of those after it. The seed makes runs repeatable, but the standard leaves the output of the
    // distributions to the library, so no check may rest on one particular mesh.
    std::mt19937 rng(90);
    const struct {
        int w, h;
        float spacing;
    } cases[] = {{3, 3, 1.2f}, {8, 5, 1.0f}, {20, 20, 1.3f}, {40, 50, 1.1f}, {44, 45, 2.5f}, {30, 30, 0.1f}};
    // The spacings cover both ends of the range. With this jitter a cell's diagonal is at most
    // about sqrt(1.6 * 1.6 * 2 + 0.6 * 0.6) = 2.34, so at 2.5 every edge counts as short; the
    // shortest possible edge is about 0.4, so at 0.1 none does.
    for (const auto& k : cases) {
        CCrumpleModel model(nullptr, nullptr);
        GridModel(&model, rng, k.w, k.h);
        // The copy is taken after the faces have built the edges and before the merge changes any
        // state, so both floods start from the same clusters.
        std::vector<CCrumpleCluster> reference = model.clusters;
        model.MergeClusters(k.spacing, true);
        // The reference's sweep: from the first welded cluster round to it.
        const std::size_t n = reference.size();
        std::size_t first = 0;
        while (first < n && !reference[first].welded) ++first;
        // Without a welded cluster the sweep begins at 0. With nine clusters and the first welded
        // one at 4, it visits 4, 5, 6, 7, 8, 0, 1, 2, 3, skipping those an earlier start has
        // already reached.
        if (first == n) first = 0;
        ReferenceFlood flood{reference, k.spacing};
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = (first + i) % n;
            if (reference[at].state == 0) flood.Grow(static_cast<int>(at), 1, -1);
        }
        int merged = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const CCrumpleCluster& got = model.clusters[i];
            const CCrumpleCluster& want = reference[i];
            // The state alone would not be enough: the promoted flag, the members and the links
            // are compared as well, and the two lists entry by entry, so a flood that found the
            // same sets in another order would fail too.
            ASSERT_EQ(got.state, want.state) << k.w << "x" << k.h << " cluster " << i;
            ASSERT_EQ(got.promoted, want.promoted) << i;
            ASSERT_EQ(got.members.size(), want.members.size()) << i;
            for (std::size_t m = 0; m < got.members.size(); ++m) ASSERT_EQ(got.members[m].cluster, want.members[m].cluster);
            ASSERT_EQ(got.links.size(), want.links.size()) << i;
            for (std::size_t m = 0; m < got.links.size(); ++m) ASSERT_EQ(got.links[m].cluster, want.links[m].cluster);
            merged += got.state == kCrumpleCluster_Merged;
        }
        if (k.spacing > 1.0f) {
            EXPECT_GT(merged, 0) << "the case merges something";
        }
        // The calls go in this order: the virtual points and the points are made from the merged
        // clusters, and the offsets are set up once both exist.
        model.BuildVirtualPoints();
        model.BuildPoints();
        model.InitVirtualOffsets();
        // Each cluster ends up as exactly one of the two kinds, so none is lost and none is
        // counted twice.
        EXPECT_EQ(model.points.size() + model.virtualPoints.size(), n);
        for (const CCrumpleVirtualPoint* v : model.virtualPoints) {
            // A virtual point needs at least one owner to follow, and holds at most four, however
            // many kept clusters list it as a member. Before any damage the weight total equals
            // the number of owners.
            ASSERT_GE(v->ownerCount, 1);
            ASSERT_LE(v->ownerCount, 4);
            EXPECT_EQ(v->ownerWeight, static_cast<float>(v->ownerCount));
        }
        for (const CCrumplePoint* p : model.points) {
            for (int j = 0; j < p->neighbourCount; ++j) ASSERT_NE(p->neighbours[j].point, p);
        }
        // The vehicle's total is given as three times this model's points, as if two more parts of
        // the same size existed, so the model holds a third of the vehicle's points and is split
        // into several zones.
        model.SetUpZones(static_cast<std::int32_t>(model.points.size()) * 3, 5.0f);
        std::int32_t next = 0;
        for (const CrumpleZone& zone : model.zones) {
            EXPECT_EQ(zone.first, next);
            next = zone.end;
        }
        EXPECT_EQ(next, model.GetPointCount()) << "the zones tile the points";
        // The clusters are gone by this stage, so anything that has to be compared with the
        // reference must be read before the points are built.
        EXPECT_TRUE(model.clusters.empty());
    }
}

// With merging off, or fewer than 8 clusters, every cluster is kept and linked to all its edge neighbours.
TEST(CrumpleMerge, SmallMeshesAndTheSwitchKeepEveryCluster) {
    for (const bool merging : {false, true}) {
        // A 2 x 2 grid has 4 clusters and an 8 x 2 grid has 16, so of the four combinations only
        // the larger grid with merging on really merges. The spacing of 10 is longer than any
        // edge, so distance never holds a merge back.
        for (const int w : {2, 8}) {
            std::mt19937 rng(7);
            CCrumpleModel model(nullptr, nullptr);
            GridModel(&model, rng, w, 2);
            const bool merges = merging && model.clusters.size() >= 8;
            model.MergeClusters(10.0f, merging);
            for (const CCrumpleCluster& c : model.clusters) {
                if (merges) continue;
                EXPECT_EQ(c.state, kCrumpleCluster_Kept);
                EXPECT_EQ(c.links.size(), c.edges.size());
            }
            if (merges) {
                int kept = 0;
                for (const CCrumpleCluster& c : model.clusters) kept += c.state == kCrumpleCluster_Kept;
                EXPECT_LT(kept, static_cast<int>(model.clusters.size()));
            }
        }
    }
}

// A 300 x 300 panel floods through 90,000 clusters without running out of stack.
TEST(CrumpleMerge, LargePanelFloodsWithoutDeepRecursion) {
    std::mt19937 rng(3);
    CCrumpleModel model(nullptr, nullptr);
    GridModel(&model, rng, 300, 300);
    // Only the end state is checked here. ReferenceFlood is not run on this mesh, because it
    // recurses for each cluster it grows and its depth can rise with the size of the panel.
    model.MergeClusters(1.5f, true);
    for (const CCrumpleCluster& c : model.clusters) ASSERT_NE(c.state, kCrumpleCluster_Unvisited);
}

TEST(CrumpleZones, SplitByTheVehiclesShareOfPoints) {
    // The zone count is the part's share of the vehicle's points in percent, divided by the given
    // percentage, plus one. 100 of 1000 points are 10 percent, and 10 / 5 + 1 = 3 zones; 1 of 1 is
    // 100 percent, and 100 / 5 + 1 = 21. A zero total or a zero percentage gives a single zone, as
    // does a model without points.
    const struct {
        int points, total;
        float percent;
        std::vector<CrumpleZone> zones;
    } cases[] = {
        {1, 1, 5.0f, {}},  // 21 zones, the last holding the point (checked below)
        {0, 10, 5.0f, {{0, 0}}},
        {5, 0, 5.0f, {{0, 5}}},
        {5, 10, 0.0f, {{0, 5}}},
        {100, 1000, 5.0f, {{0, 33}, {33, 66}, {66, 100}}},
        {1000, 1000, 1.0f, {}},  // capped at 32 zones
    };
    for (const auto& k : cases) {
        CCrumpleModel model(nullptr, nullptr);
        // The vertices get no faces, so there are no edges and each one becomes a point; only the
        // counts matter to the zones.
        for (int i = 0; i < k.points; ++i) model.AddVertex({static_cast<float>(i), 0, 0}, nullptr, {});
        model.MergeClusters(0.0f, false);
        model.BuildVirtualPoints();
        model.BuildPoints();
        model.SetUpZones(k.total, k.percent);
        // An empty list means the boundaries are not compared in this loop. For 100 points in
        // three zones they fall at 33 and 66, and the last zone takes the odd point.
        if (!k.zones.empty()) {
            ASSERT_EQ(model.zones.size(), k.zones.size()) << k.points << "/" << k.total;
            for (std::size_t i = 0; i < k.zones.size(); ++i) {
                EXPECT_EQ(model.zones[i].first, k.zones[i].first);
                EXPECT_EQ(model.zones[i].end, k.zones[i].end);
            }
        }
    }
    CCrumpleModel one(nullptr, nullptr);
    one.AddVertex({0, 0, 0}, nullptr, {});
    one.MergeClusters(0.0f, false);
    one.BuildPoints();
    one.SetUpZones(1, 5.0f);
    ASSERT_EQ(one.GetZoneCount(), 21);
    // One point spread over 21 zones leaves the first twenty empty, with first equal to end, and
    // the last holds the range from 0 to 1. Code that walks the zones has to accept such empty
    // ranges.
    EXPECT_EQ(one.zones[19].end - one.zones[19].first, 0);
    EXPECT_EQ(one.zones[20].first, 0);
    EXPECT_EQ(one.zones[20].end, 1);
}

// ---- Searches ------------------------------------------------------------------------------------------

TEST_F(CrumpleModelTest, NearestPointSearchesAroundTheZ) {
    // Three rows of a 0.1 m strip at z 0, 1 and 2, and two points of equal z.
    Mesh mesh = Strip(4, 0.1f, 0.0f);
    Mesh upper = Strip(4, 0.1f, 1.0f);
    // The offset is taken before the second strip's vertices are appended, and its face indices
    // are then raised by it. The colours are appended too, so that both lists keep the same
    // length.
    const std::uint32_t base = static_cast<std::uint32_t>(mesh.positions.size());
    mesh.positions.insert(mesh.positions.end(), upper.positions.begin(), upper.positions.end());
    mesh.colours.insert(mesh.colours.end(), upper.colours.begin(), upper.colours.end());
    for (auto f : upper.faces) mesh.faces.push_back({f[0] + base, f[1] + base, f[2] + base});
    AddMeshLump("body", mesh);
    ASSERT_EQ(Load("<ROOT name='body'>CDamageParameters:Set_Crushability(1)</ROOT>"), 0);
    CCrumpleModel* model = Crumple("body");
    ASSERT_EQ(model->GetPointCount(), 20);
    // 0.02 is 0.1 squared plus 0.1 squared, so the root is the diagonal of a cell, the longest
    // edge in the strip. Twice that gives a box of about 0.28 m.
    EXPECT_FLOAT_EQ(model->GetMinimumBoxSize(), 2.0f * std::sqrt(0.02f));

    // The answer is (0.2, 0.1, 1), 0.01 away on each axis. The point with the same x and y in the
    // lower strip is about 1 m off in z.
    const CCrumplePoint* near = model->FindNearestPoint({0.21f, 0.09f, 1.01f});
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(near->position.z, 1.0f);
    EXPECT_FLOAT_EQ(near->position.x, 0.2f);
    EXPECT_FLOAT_EQ(near->position.y, 0.1f);
    // Far below every point: the window never reaches a point, so the lowest one answers.
    const CCrumplePoint* lowest = model->FindNearestPoint({0, 0, -1000.0f});
    ASSERT_NE(lowest, nullptr);
    EXPECT_EQ(lowest->position.z, 0.0f);
    // Points of equal z keep their storage order, so every machine finds the same one first.
    const std::vector<CCrumplePoint*> byz = model->GetPointsByZ();
    for (std::size_t i = 1; i < byz.size(); ++i) {
        ASSERT_LE(byz[i - 1]->position.z, byz[i]->position.z);
        if (byz[i - 1]->position.z == byz[i]->position.z) {
            // The pointers themselves are compared, which stands for storage order only as long as
            // the points lie in one block of memory.
            ASSERT_LT(byz[i - 1], byz[i]);
        }
    }
    EXPECT_EQ(lowest, byz[0]);
    const CrumpleSortedCopies copies = model->BuildSortedCopies();
    ASSERT_EQ(copies.byX.size(), 20u);
    // The three copies are ordered by rest position, while GetPointsByZ is checked on the current
    // position. Nothing has been moved here, so the two agree.
    for (std::size_t i = 1; i < 20; ++i) {
        EXPECT_LE(copies.byX[i - 1]->rest.x, copies.byX[i]->rest.x);
        EXPECT_LE(copies.byY[i - 1]->rest.y, copies.byY[i]->rest.y);
        EXPECT_LE(copies.byZ[i - 1]->rest.z, copies.byZ[i]->rest.z);
    }
}

TEST_F(CrumpleModelTest, StatisticsLineMarksTheFaceDensity) {
    // Two triangles over 0.02 m x 0.02 m: 5000 faces per square metre.
    AddMeshLump("body", Strip(1, 0.02f));
    const std::string path = temp.Path() + "/art.txt";
    qvFileHandle* file = qv_FOpen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    Structure().artStatistics = file;
    ASSERT_EQ(Load("<ROOT name='body'>CDamageParameters:Set_Crushability(1)</ROOT>"), 0);
    // The pointer is cleared before the file is closed, so nothing later can write to a closed
    // handle. The close has to come before the read, because buffered text may not have reached
    // the disk until then.
    Structure().artStatistics = nullptr;
    qv_FClose(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "Crushable part %25s has %5d crumple points and %5d faces at   **%5.0f**   faces/m2\n", "body", 4, 2,
                  5000.0);
    EXPECT_EQ(text.str(), expected);
}

// A lump that only hangs below a part, a script's attached object or a lump of the special kind, keeps its
// own place: it is recorded but follows no crumple point.
TEST_F(CrumpleModelTest, AttachedObjectsAndSpecialKindLumpsDoNotFollowThePart) {
    QV::Lump* panel = AddMeshLump("panel", Strip(2, 0.5f));
    QV::Lump* handle = AddLump("handle", panel);
    QV::Lump* special = AddLump("special", panel);
    QV::Lump* marked = AddLump("marked", panel);
    QV::Lump* attached = AddLump("attached", panel);
    special->ownerType = kChildLumpSpecialKind;
    marked->ownerType = kChildLumpSpecialKind | 0x100u;  // the byte after the kind is not zero
    ASSERT_EQ(Load("<ROOT name='car'><PART name='panel'>CDamageParameters:Set_Crushability(1)<WELD PARTNER='car'/>"
                   "</PART></ROOT>"),
              0);
    vehicle->AddAttachmentRecord(attached, nullptr);
    CVehiclePart* part = Part("panel");
    // The list is emptied first, so that the entries compared below come from this one call.
    part->childLumps.clear();
    VehiclePart_CollectChildLumps(part, true);
    struct Case {
        QV::Lump* lump;
        bool follows;
    };
    // The rows follow the order in which the lumps were added below the panel, as entries are
    // compared by index.
    const Case cases[] = {{handle, true}, {special, false}, {marked, true}, {attached, false}};
    ASSERT_EQ(part->childLumps.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const PartChildLump& entry = part->childLumps[i];
        EXPECT_EQ(entry.lump, cases[i].lump) << i;
        EXPECT_EQ(entry.skip, cases[i].follows ? 0 : 1) << entry.lump->GetName();
        EXPECT_EQ(entry.point != nullptr, cases[i].follows) << entry.lump->GetName();
    }
    // The record refers to a lump of this test, so it is taken out again before the test ends.
    vehicle->RemoveAttachmentRecords(attached);
}

// Lumps below a crushable part that no other part claims follow their nearest crumple point.
TEST_F(CrumpleModelTest, ChildLumpsFollowTheirCrumplePoints) {
    QV::Lump* panel = AddMeshLump("panel", Strip(2, 0.5f));
    QV::Lump* handle = AddLump("handle", panel);
    // Row 3 of the matrix holds the translation. The panel's columns are at x = 0, 0.5 and 1, so
    // the handle at (0.6, 0, 0.1) is nearest to the point at (0.5, 0, 0) and keeps an offset of
    // (0.1, 0, 0.1).
    handle->localMatrix.m[3][0] = 0.6f;
    handle->localMatrix.m[3][2] = 0.1f;
    AddLump("Part_Parent_Null_Lump for panel", panel);
    AddLump("door", panel);
    Mesh off_centre = Strip(1, 0.1f, 0.5f);  // its box lies wholly above the lump's origin
    QV::Lump* knob = AddMeshLump("knob", off_centre, panel);
    qv_test::LogCapture capture;
    ASSERT_EQ(Load("<ROOT name='car'><PART name='panel'>CDamageParameters:Set_Crushability(1) "
                   "CDamageParameters:Add_LumpRenderLevel('knob', 4)<WELD PARTNER='car'/>"
                   "<PART name='door'><WELD PARTNER='panel'/></PART></PART></ROOT>"),
              0);
    CVehiclePart* part = Part("panel");
    VehiclePart_CollectChildLumps(part, true);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Child lump knob of part panel has an origin outside of its bounds!"), 1)
        << qv_test::LogCapture::Lines();
    ASSERT_EQ(part->childLumps.size(), 2u) << "another part's lump and the parent's null lump are passed over";
    const PartChildLump& h = part->childLumps[0];
    EXPECT_EQ(h.lump, handle);
    ASSERT_NE(h.point, nullptr);
    EXPECT_EQ(h.point->position.x, 0.5f);
    EXPECT_FLOAT_EQ(h.offset.x, 0.1f);
    EXPECT_FLOAT_EQ(h.offset.z, 0.1f);
    EXPECT_EQ(h.renderLevelListed, 0);
    const PartChildLump& k = part->childLumps[1];
    EXPECT_EQ(k.lump, knob);
    EXPECT_EQ(k.renderLevel, 4);
    EXPECT_EQ(k.renderLevelListed, 1);
    EXPECT_FLOAT_EQ(k.point->position.z, 0.0f);
    EXPECT_FLOAT_EQ(k.offset.z, 0.0f) << "measured from the box's centre, which is taken off again";
    // Moving the point alone does not move the lump; the update call does. The point's new z of
    // -0.25 plus the offset of 0.1 gives the -0.15 expected below.
    h.point->position.z -= 0.25f;
    VehiclePart_UpdateChildLumps(part);
    EXPECT_FLOAT_EQ(handle->localMatrix.m[3][0], 0.6f);
    EXPECT_FLOAT_EQ(handle->localMatrix.m[3][2], -0.15f);
    // Collected but not whole: recorded and left alone.
    part->childLumps.clear();
    VehiclePart_CollectChildLumps(part, false);
    ASSERT_EQ(part->childLumps.size(), 2u);
    EXPECT_EQ(part->childLumps[0].skip, 1);
    EXPECT_EQ(part->childLumps[0].point, nullptr);
    // The structure's lump-bounds check (the race set-up's) collects every part's child lumps afresh:
    // whole, once each, however often it runs.
    Structure().CheckLumpBounds();
    Structure().CheckLumpBounds();
    ASSERT_EQ(part->childLumps.size(), 2u);
    EXPECT_EQ(part->childLumps[0].skip, 0);
    EXPECT_NE(part->childLumps[0].point, nullptr);
    // One line comes from the first collection and one from each of the two bounds checks. The
    // collection made with false adds none.
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Child lump knob of part panel has an origin outside of its bounds!"),
              3);
}

// ---- Weld points ---------------------------------------------------------------------------------------

class CrumpleWeldTest : public CrumpleModelTest {
protected:
    // car (solid, a box) > panel (crushable strip at z 0) and flap (a strip at z = gap, welded by colour to
    // the panel, its left column coloured).
    void Build(float gap, bool flap_crushable, bool panel_crushable = true) {
        // The spacing must be set before the load, which reads it. At 0.1 it is below the strips'
        // 0.5 m edges, so the panel's ten clusters all stay points of their own. It also sets the
        // reporting limit for weld pairs: 0.1 + 0.05 = 0.15 m.
        game->Damage_MaxVirtualPointSpacing = 0.1f;
        AddMeshLump("panel", Strip(4, 0.5f));
        Mesh flap = Strip(1, 0.5f, gap);
        // 0x204060 is (32, 64, 96), and the weld's colour times 255 is about (32.5, 64.5, 96.5).
        // Indices 0 and 1 are the column at x = 0, so the weld has exactly two points, at y = 0
        // and y = 0.5.
        flap.colours[0] = flap.colours[1] = Word(0x204060);
        AddMeshLump("flap", flap);
        const std::string crush = "CDamageParameters:Set_Crushability(1)";
        ASSERT_EQ(Load("<ROOT name='car'><PART name='panel'>" + std::string(panel_crushable ? crush : "") +
                       "<WELD PARTNER='car'/></PART><PART name='flap'>" + (flap_crushable ? crush : "") +
                       "<WELD PARTNER='panel'>CWeldParameters:Set_VertexColour(0.1274510, 0.2529412, 0.3784314, 0)"
                       "</WELD></PART></ROOT>"),
                  0);
    }
    void CheckPairing(float gap, int reports);
};

// Each flap point pairs with the panel point below it; further than the spacing + 0.05 it is reported.
void CrumpleWeldTest::CheckPairing(float gap, int reports) {
    qv_test::LogCapture capture;
    Build(gap, true);
    CWeld* weld = Part("flap")->welds[0].get();
    ASSERT_EQ(weld->vertexPairs.size(), 2u);
    EXPECT_EQ(qv_test::LogCapture::Count("can only be paired with"), reports) << gap << "\n" << qv_test::LogCapture::Lines();
    if (reports > 0) {
        EXPECT_EQ(qv_test::LogCapture::Count("Racer: Vertex of flap at (0.000000, 0.000000, 0.200000) can only be "
                                             "paired with (0.000000, 0.000000, 0.000000) of panel, which is "
                                             "0.200000m away"),
                  1);
    }
    // A pair is stored as a link on both points, each naming the other point, the other part and
    // the offset seen from its own side. The partner's link is read from the end of its list,
    // where this pairing was added.
    for (const auto& pair : weld->vertexPairs) {
        const CCrumplePoint* v = pair.second;
        ASSERT_TRUE(v->weldLinks);
        const CCrumpleWeldLink& link = v->weldLinks->front();
        EXPECT_EQ(link.partnerPart, Part("panel"));
        EXPECT_EQ(link.partner->position.z, 0.0f);
        EXPECT_FLOAT_EQ(link.offset.z, gap) << "the own side carries own - partner";
        const CCrumpleWeldLink& back = link.partner->weldLinks->back();
        EXPECT_EQ(back.partner, v);
        EXPECT_EQ(back.partnerPart, Part("flap"));
        EXPECT_FLOAT_EQ(back.offset.z, -gap) << "the partner's side carries partner - own";
    }
    // The weld points are (0, 0, gap) and (0, 0.5, gap): their mean has y = 0.25, and the line
    // from the first to the last runs along y.
    EXPECT_FLOAT_EQ(weld->centroid.y, 0.25f);
    EXPECT_FLOAT_EQ(weld->centroid.z, gap);
    EXPECT_FLOAT_EQ(weld->direction.y, 1.0f);
    CVehiclePart* partner = nullptr;
    EXPECT_EQ(Weld_FirstLink(weld, &partner), weld->vertexPairs[0].second->weldLinks->front().partner);
    EXPECT_EQ(partner, Part("panel"));
}

TEST_F(CrumpleWeldTest, FarPartnerPointIsReportedAndPairedAllTheSame) { CheckPairing(0.2f, 2); }
TEST_F(CrumpleWeldTest, PartnerPointAtTheSpacingPlusSlackIsQuiet) { CheckPairing(0.15f, 0); }

// Explicit vertices: car-space ones as written, part-space ones through the part's frame, each place once.
TEST_F(CrumpleModelTest, ExplicitWeldVerticesArePairedToo) {
    AddMeshLump("panel", Strip(4, 0.5f));
    AddLump("flap")->localMatrix.m[3][2] = 0.2f;
    qv_test::LogCapture capture;
    ASSERT_EQ(Load("<ROOT name='car'><PART name='panel'>CDamageParameters:Set_Crushability(1)<WELD PARTNER='car'/>"
                   "</PART><PART name='flap'><WELD PARTNER='panel'>CWeldParameters:Add_CarSpaceVertex({0, 0, 0.2}) "
                   "CWeldParameters:Add_CarSpaceVertex({0, 0, 0.2}) CWeldParameters:Add_PartSpaceVertex({0, 0.5, 0})"
                   "</WELD></PART></ROOT>"),
              0);
    CWeld* weld = Part("flap")->welds[0].get();
    // Three vertices are declared, but the first two name the same place and count once. The
    // part-space vertex (0, 0.5, 0) goes through the flap's frame, which was raised by 0.2, and so
    // lands at (0, 0.5, 0.2).
    ASSERT_EQ(weld->vertexPairs.size(), 2u) << qv_test::LogCapture::Lines();
    const CCrumplePoint* second = weld->vertexPairs[1].second;
    EXPECT_FLOAT_EQ(second->position.y, 0.5f);
    EXPECT_FLOAT_EQ(second->position.z, 0.2f);
    ASSERT_TRUE(second->weldLinks);
    EXPECT_EQ(second->weldLinks->front().partner->position.y, 0.5f);
    EXPECT_EQ(second->weldLinks->front().partner->position.z, 0.0f);
    EXPECT_FLOAT_EQ(weld->centroid.y, 0.25f);
    EXPECT_EQ(qv_test::LogCapture::Count("had no vertices"), 1) << "only the panel's weld to the car";
}

// The flap's weld breaks once the stretch reaches strength 1 x absolute limit 0.5 (the load stays below 1).
class CrumpleWeldStressTest : public CrumpleWeldTest {
protected:
    CWeld* Stressable(bool flap_crushable, bool panel_crushable) {
        // The weld is created by the load, so its strength figures can only be set afterwards, on
        // the object itself.
        Build(0.0f, flap_crushable, panel_crushable);
        game->Collision_OverallWeldStrengthFactor = 1.0f;
        VehiclePart_SetDetachable(Part("flap"));
        CWeld* weld = Part("flap")->welds[0].get();
        weld->parameters.Weakness = 1.0f;
        weld->parameters.AbsoluteLimit = 0.5f;
        return weld;
    }
};

TEST_F(CrumpleWeldStressTest, AWeldPointMovedFarFromRestBreaksItsWeld) {
    CWeld* weld = Stressable(true, true);
    CCrumplePoint* v = weld->vertexPairs[0].second;
    // AddPending only queues a move and ApplyPending carries it out, which is also when the weld
    // is tested. The stretch is measured from rest, so moves add up: 0.3 is under the limit of
    // 0.5, while 0.6 is over it.
    v->AddPending({0.0f, 0.0f, 0.3f});
    v->ApplyPending(&Structure());
    EXPECT_FALSE(weld->failurePending.load()) << "0.3 from rest";
    v->AddPending({0.0f, 0.0f, 0.3f});
    v->ApplyPending(&Structure());
    EXPECT_TRUE(weld->failurePending.load()) << "0.6 from rest";
    // The value matches a single move of 0.3, not the 0.6 the point has travelled in all.
    EXPECT_NEAR(weld->pendingSeverity, 0.3f, 1e-6f) << "the load over the weakness";
}

TEST_F(CrumpleWeldStressTest, AWeldToASolidPartnerIsNotStressedByItsPoints) {
    CWeld* weld = Stressable(true, false);
    CCrumplePoint* v = weld->vertexPairs[0].second;
    // The move is four times the absolute limit, so only the solid partner can explain why the
    // weld holds.
    v->AddPending({0.0f, 0.0f, 2.0f});
    v->ApplyPending(&Structure());
    EXPECT_FALSE(weld->failurePending.load());
}

TEST_F(CrumpleWeldStressTest, ASolidPartMovedWithItsPartnerTestsTheStretch) {
    CWeld* weld = Stressable(false, true);
    VehiclePart_OnReshapedTestWeld(Part("flap"), weld, 0.4f);
    EXPECT_FALSE(weld->failurePending.load());
    // Reaching the limit exactly is enough to break the weld: 0.4 leaves it whole and 0.5 does
    // not.
    VehiclePart_OnReshapedTestWeld(Part("flap"), weld, 0.5f);
    EXPECT_TRUE(weld->failurePending.load());
    EXPECT_EQ(weld->pendingSeverity, 0.0f) << "no load";
}

TEST_F(CrumpleWeldTest, SolidPartnerGetsAPointAtEachWeldPoint) {
    Build(0.0f, true, false);
    CWeld* weld = Part("flap")->welds[0].get();
    ASSERT_EQ(weld->vertexPairs.size(), 2u);
    const CCrumplePoint* v = weld->vertexPairs[0].second;
    const CCrumpleWeldLink& link = v->weldLinks->front();
    EXPECT_EQ(link.partner->position.x, v->position.x);
    EXPECT_EQ(link.partner->position.y, v->position.y);
    // The solid panel has no mesh points to pair with, so the partner point is made at the weld
    // point's own place. That leaves an offset of zero and no neighbours for movement to spread
    // to.
    EXPECT_EQ(link.partner->rest.z, v->position.z);
    EXPECT_EQ(link.partner->neighbourCount, 0);
    EXPECT_EQ(link.offset.z, 0.0f);
}

TEST_F(CrumpleWeldTest, SolidPartGathersItsColourVerticesWithinTheTolerance) {
    // The solid flap's weld points come from its model's vertices of the weld's colour (alpha 0 here: an
    // exact match, silently).
    Build(0.0f, false);
    CWeld* weld = Part("flap")->welds[0].get();
    ASSERT_EQ(weld->vertexPairs.size(), 2u);
    EXPECT_EQ(weld->vertexPairs[0].first, Part("flap"));
    // A colour 10 away per channel still matches, with its line; 11 away does not.
    game->Damage_WeldColourTolerance = 10;
    // The vertices are (32, 64, 96). 0x2A3660 is (42, 54, 96), which is 10 up and 10 down on two
    // channels and still matches; 0x2B4060 is (43, 64, 96), and the 11 on one channel alone is too
    // much. Each channel is judged by itself, in both directions.
    for (const auto& [word, matches] : {std::pair{0x2A3660u, true}, std::pair{0x2B4060u, false}}) {
        // The pairs made by the load or the previous round are dropped, so the count shows what
        // this call adds.
        weld->vertexPairs.clear();
        qv_test::LogCapture capture;
        Part("flap")->crumpleModel->AddWeldVertices(&Structure(), Part("flap")->lump->GetObject()->GetModel(), weld, word);
        EXPECT_EQ(weld->vertexPairs.size(), matches ? 2u : 0u) << std::hex << word;
        EXPECT_EQ(qv_test::LogCapture::Count("were only colour matched thanks to the tolerance"), matches ? 2 : 0);
    }
}

// A solid flap reached by a collision pushes the panel it is welded to: the crush force (over the flap's
// Resiliance) along the contact normal is queued for the link's panel point, and the flap moved.
TEST_F(CrumpleWeldTest, ASolidPartPassesACollisionDownItsWeldChain) {
    // This is set far above the 300 used below, so that it does not limit the force.
    game->Damage_MaxCrumpleObjectCrushForce = 1e6f;
    Build(0.1f, false);
    CVehiclePart* flap = Part("flap");
    flap->parameters.Resiliance = 2.0f;
    ASSERT_TRUE(VehiclePart_IsChainTop(flap));
    // The report keeps a pointer to this point, so the point must live as long as the report and
    // its record are in use.
    const qvV3 point{0.0f, 0.0f, 0.1f};
    VehicleCollisionReport report;
    report.points = &point;
    report.count = 1;
    report.normal = {0.0f, 0.0f, -1.0f};
    report.force = 1.0f;
    VehicleCollisionRecord record;
    ASSERT_TRUE(VehicleCollision_Init(&record, nullptr, report));
    record.crushForce = 300.0f;
    record.generalCrushForceFactor = 1.0f;
    // The count is set back to zero so that the impulse queued by this collision is found at index
    // 0.
    Structure().impulseCount = 0;
    VehiclePart_CrushFromCollision(flap, record, true);
    ASSERT_EQ(Structure().impulseCount.load(), 1);
    const QueuedImpulse& impulse = Structure().impulses[0];
    CVehiclePart* partner = nullptr;
    EXPECT_EQ(impulse.target, Weld_FirstLink(flap->welds[0].get(), &partner));
    EXPECT_EQ(impulse.part, Part("panel"));
    // The expected force comes from the same GetCrushForce call the model offers, so what is
    // really tested here is the division by the Resiliance of 2, the direction along the normal,
    // and the target.
    const float k = CCrumpleModel::GetCrushForce(record, flap, 1.0f, 1.0f) / 2.0f;
    EXPECT_GT(k, 0.0f);
    qv_structure_test::ExpectNear(impulse.vector, {0.0f, 0.0f, -k});
    // A crushable part is crushed instead, never pushed along.
    Structure().impulseCount = 0;
    VehiclePart_PushWeldChain(Part("panel"), record);
    EXPECT_EQ(Structure().impulseCount.load(), 0) << "the panel is no chain top";
}

// A part's frames reset puts a chain top where its weld places it on its parent; a crushable part keeps the
// place its matrix gives it.
TEST_F(CrumpleWeldTest, AFramesResetPutsAChainTopOnItsWeld) {
    Build(0.1f, false);
    struct Case {
        const char* part;
        bool chainTop;
    };
    for (const Case& c : {Case{"flap", true}, Case{"panel", false}}) {
        CVehiclePart* part = Part(c.part);
        ASSERT_EQ(VehiclePart_IsChainTop(part), c.chainTop) << c.part;
        // The x translation is noted before any weld point moves. For the flap, a shift of its
        // weld points by 0.25 has to come out as the same shift of the part.
        const float before = part->localMatrix.m[3][0];
        // The weld's point on the part moved (a panel without points of its own moves nothing).
        for (const auto& weld : part->welds) {
            for (auto& pair : weld->vertexPairs) pair.second->position.x += 0.25f;
        }
        VehiclePart_ResetFrames(part);
        EXPECT_FLOAT_EQ(part->localMatrix.m[3][0], c.chainTop ? before + 0.25f : before) << c.part;
        // A reset leaves three matrices in step: the part's local one, its rest copy and the one
        // on its lump.
        EXPECT_EQ(part->restLocalMatrix.m[3][0], part->localMatrix.m[3][0]) << c.part;
        EXPECT_EQ(part->lump->localMatrix.m[3][0], part->localMatrix.m[3][0]) << c.part;
    }
}

TEST_F(CrumpleWeldTest, WeldWithoutPointsSaysSoOnce) {
    Build(0.0f, true);
    CWeld* weld = Part("panel")->welds[0].get();
    ASSERT_TRUE(weld->vertexPairs.empty());
    // The capture starts after the load, so it sees only the two calls below. The second one stays
    // silent, which keeps a weld asked for its link again and again from filling the log. A null
    // partner argument is accepted.
    qv_test::LogCapture capture;
    EXPECT_EQ(Weld_FirstLink(weld, nullptr), nullptr);
    EXPECT_EQ(Weld_FirstLink(weld, nullptr), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: There are no vertices for the weld between panel and car"), 1);
}

TEST_F(CrumpleModelTest, WeldDirectionFromThePairsOrientedByTheDominantAxis) {
    // The direction runs from the first point to the last, or to the second if the last coincides
    // with the first, and is then turned so that its largest component is positive. For (0, -2, 1)
    // that is y, giving (0, 2, -1) / sqrt(5) = (0, 0.894, -0.447). With fewer than two distinct
    // points the call returns false and the direction is zero.
    const struct {
        std::vector<qvV3> points;
        qvV3 direction;
        bool found;
    } cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, {1, 0, 0}, true},          // last = first: the first two
        {{{1, 0, 0}, {0, 0.2f, 0}}, {0.98058068f, -0.19611613f, 0}, true},  // (-1, 0.2, 0) turned to x >= 0
        {{{0, 0, 0}, {-1, 0, -1}}, {0.70710678f, 0, 0.70710678f}, true},   // |x| = |z|: the z rule
        {{{0, 0, 0}, {0, -2, 1}}, {0, 0.89442719f, -0.44721360f}, true},
        {{{0, 0, 0}}, {0, 0, 0}, false},
        {{{1, 1, 1}, {1, 1, 1}}, {0, 0, 0}, false},
    };
    for (const auto& k : cases) {
        CWeld weld(nullptr, "w", "p");
        // The weld holds plain pointers, so the points are owned here. Each has its own
        // allocation, so growth of the list does not move the points already paired.
        std::vector<std::unique_ptr<CCrumplePoint>> points;
        for (const qvV3& p : k.points) {
            points.push_back(std::make_unique<CCrumplePoint>(p));
            weld.vertexPairs.emplace_back(nullptr, points.back().get());
        }
        EXPECT_EQ(Weld_ComputeDirection(&weld), k.found);
        EXPECT_NEAR(weld.direction.x, k.direction.x, 1e-6f);
        EXPECT_NEAR(weld.direction.y, k.direction.y, 1e-6f);
        EXPECT_NEAR(weld.direction.z, k.direction.z, 1e-6f);
    }
}

}  // namespace
