// Crumple models: building one from a 20,000-vertex, 40,000-face panel (vertices at the same place
// gathered by a binary search over clusters sorted by z, then edges, points and the z-ordered copy),
// against meshoptimizer's vertex remap, which finds the same coincident vertices and nothing else (the
// floor of the gathering step); and the nearest crumple point to 100,000 positions among 5,000 points,
// against a nanoflann k-d tree and a plain scan.
//
// Every side reports the same figure: the number of distinct positions (build) and the sum of the squared
// distances to the points found (search), checked against the scan's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"

#if QV_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif
#if QV_HAVE_NANOFLANN
#include <nanoflann.hpp>
#endif
#if QV_HAVE_BULLET
#include <BulletSoftBody/btSoftBody.h>
#include <LinearMath/btConvexHullComputer.h>
#endif
#if defined(QV_HAVE_QHULL)
#include <libqhull_r/libqhull_r.h>
#endif

namespace {

// The panel: a 100 x 100 grid, every position carried by two vertices (two normals, as at a crease), and
// each copy triangulated: 20,000 vertices, 39,204 faces.
constexpr int kBenchGrid = 100;
constexpr int kBenchCopies = 2;
// The search: 50 x 100 points, 100,000 positions near the surface.
constexpr int kBenchSearchW = 50;
constexpr int kBenchSearchH = 100;
constexpr int kBenchQueries = 100000;
// The searched panel stands upright (a door, a wing): its points spread over z, which the search sorts by.
// Lying flat, every point falls into the search's z window and the search is a scan.
constexpr bool kBenchUpright = true;

struct ScriptHost {
    ScriptHost() {
        qv_File_Init();
        PropertyClassRegistry_Reset();
        context = std::make_unique<QV::CXMLScriptContext>(&lua);
        qv_Lua_SetGameScriptContext(context.get());
    }
    QV::CLua lua;
    std::unique_ptr<QV::CXMLScriptContext> context;
};

// A rippled grid of w x h positions 2 cm apart, copies times over, each copy triangulated; lying flat, or
// standing upright as a door does (the grid's rows then climb in z).
QV::Model* GridModel(int w, int h, int copies, bool upright) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, "panel", 0);
    auto* g = new QV::ModelGeometry();
    for (int c = 0; c < copies; ++c) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float fx = 0.02f * static_cast<float>(x), fy = 0.02f * static_cast<float>(y);
                const float ripple = 0.05f * std::sin(fx * 7.0f) * std::cos(fy * 5.0f);
                g->positions.push_back(upright ? qvV3{fx, ripple, fy} : qvV3{fx, fy, ripple});
                g->normals.push_back({0.0f, c == 0 ? 0.0f : 1.0f, c == 0 ? 1.0f : 0.0f});
            }
        }
        const std::uint32_t base = static_cast<std::uint32_t>(c * w * h);
        for (int y = 0; y + 1 < h; ++y) {
            for (int x = 0; x + 1 < w; ++x) {
                const std::uint32_t a = base + static_cast<std::uint32_t>(y * w + x);
                const std::uint32_t b = a + 1, d = a + static_cast<std::uint32_t>(w), e = d + 1;
                g->faces.push_back({{a, b, d}, 0, 0});
                g->faces.push_back({{b, e, d}, 0, 0});
            }
        }
    }
    g->model = model;
    model->geometry = g;
    const float width = 0.02f * static_cast<float>(w), height = 0.02f * static_cast<float>(h);
    model->boundMax = upright ? qvV3{width, 0.05f, height} : qvV3{width, height, 0.05f};
    model->boundMin = upright ? qvV3{0.0f, -0.05f, 0.0f} : qvV3{0.0f, 0.0f, -0.05f};
    return model;
}

// A crushable part on its own lump with the grid as its model.
struct Panel {
    Panel(int w, int h, int copies, bool upright) : structure(nullptr) {
        static ScriptHost host;
        root = std::make_unique<QV::Lump>("panel");
        QV::Model* model = GridModel(w, h, copies, upright);
        root->SetObject(model);
        model->Release();
        structure.modelRoot = root.get();
        structure.name = "bench";
        structure.SetRootPart(nullptr, std::make_unique<CVehiclePart>("panel", nullptr, &structure));
        part = structure.GetRootPart();
        part->parameters.Set(part->parameters.Crushability, 1.0f);
    }
    QV::Model* Model() const { return root->GetObject()->GetModel(); }
    CCarStructure structure;
    std::unique_ptr<QV::Lump> root;
    CVehiclePart* part = nullptr;
};

// ---- Build ----

void BM_CrumpleBuild_Engine(benchmark::State& state) {
    Panel panel(kBenchGrid, kBenchGrid, kBenchCopies, false);
    int points = 0;
    for (auto _ : state) {
        CCrumpleModel model(panel.root.get(), panel.part);
        model.Build(&panel.structure, panel.Model());
        points = model.GetPointCount();
        benchmark::DoNotOptimize(points);
    }
    QV_BENCH_CHECK_EQ(points, kBenchGrid * kBenchGrid, "distinct positions");
    state.SetItemsProcessed(state.iterations() * kBenchGrid * kBenchGrid * kBenchCopies);
}
BENCHMARK(BM_CrumpleBuild_Engine)->Unit(benchmark::kMillisecond);

#if QV_HAVE_MESHOPTIMIZER
void BM_CrumpleBuild_MeshoptRemap(benchmark::State& state) {
    Panel panel(kBenchGrid, kBenchGrid, kBenchCopies, false);
    const QV::ModelGeometry& g = *panel.Model()->geometry;
    std::vector<unsigned int> indices;
    for (const QV::ModelRenderFace& f : g.faces) indices.insert(indices.end(), f.vertices, f.vertices + 3);
    std::vector<unsigned int> remap(g.positions.size());
    std::size_t unique = 0;
    for (auto _ : state) {
        unique = meshopt_generateVertexRemap(remap.data(), indices.data(), indices.size(), g.positions.data(),
                                             g.positions.size(), sizeof(qvV3));
        benchmark::DoNotOptimize(remap.data());
    }
    QV_BENCH_CHECK_EQ(static_cast<int>(unique), kBenchGrid * kBenchGrid, "distinct positions");
    state.SetItemsProcessed(state.iterations() * kBenchGrid * kBenchGrid * kBenchCopies);
}
BENCHMARK(BM_CrumpleBuild_MeshoptRemap)->Unit(benchmark::kMillisecond);
#endif

// ---- Nearest point ----

struct SearchSet {
    SearchSet() : panel(kBenchSearchW, kBenchSearchH, 1, kBenchUpright) {
        model = CCrumpleModel::CreateForPart(panel.root.get(), &panel.structure, panel.part);
        for (const CCrumplePoint* p : model->points) positions.push_back(p->position);
        // Positions near the surface (within a centimetre of a point on each axis): the search by z then
        // sees every point that can be nearest, so all sides find the same distances.
        std::mt19937 rng(90);
        std::uniform_int_distribution<std::size_t> pick(0, positions.size() - 1);
        std::uniform_real_distribution<float> jitter(-0.01f, 0.01f);
        for (int i = 0; i < kBenchQueries; ++i) {
            const qvV3& p = positions[pick(rng)];
            queries.push_back({p.x + jitter(rng), p.y + jitter(rng), p.z + jitter(rng)});
        }
    }
    static float DistanceSq(const qvV3& a, const qvV3& b) {
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return dx * dx + dy * dy + dz * dz;
    }
    // The scan's answer, the figure every side must reproduce.
    double Expected() {
        if (expected < 0.0) {
            expected = 0.0;
            for (const qvV3& q : queries) {
                float best = 3.0e38f;
                for (const qvV3& p : positions) best = std::min(best, DistanceSq(p, q));
                expected += best;
            }
        }
        return expected;
    }
    Panel panel;
    CCrumpleModel* model = nullptr;
    std::vector<qvV3> queries;
    std::vector<qvV3> positions;
    double expected = -1.0;
};

SearchSet& Search() {
    static SearchSet set;
    return set;
}

void CheckSum(double sum, double expected) {
    QV_BENCH_CHECK(std::fabs(sum - expected) <= 1e-6 * expected, "sum of squared distances to the nearest points");
}

void BM_NearestPoint_Engine(benchmark::State& state) {
    SearchSet& set = Search();
    QV_BENCH_CHECK_EQ(set.model->GetPointCount(), kBenchSearchW * kBenchSearchH, "points");
    double sum = 0.0;
    for (auto _ : state) {
        sum = 0.0;
        for (const qvV3& q : set.queries) sum += SearchSet::DistanceSq(set.model->FindNearestPoint(q)->position, q);
        benchmark::DoNotOptimize(sum);
    }
    CheckSum(sum, set.Expected());
    state.SetItemsProcessed(state.iterations() * kBenchQueries);
}
BENCHMARK(BM_NearestPoint_Engine)->Unit(benchmark::kMillisecond);

void BM_NearestPoint_Scan(benchmark::State& state) {
    SearchSet& set = Search();
    double sum = 0.0;
    for (auto _ : state) {
        sum = 0.0;
        for (const qvV3& q : set.queries) {
            float best = 3.0e38f;
            for (const qvV3& p : set.positions) best = std::min(best, SearchSet::DistanceSq(p, q));
            sum += best;
        }
        benchmark::DoNotOptimize(sum);
    }
    CheckSum(sum, set.Expected());
    state.SetItemsProcessed(state.iterations() * kBenchQueries);
}
BENCHMARK(BM_NearestPoint_Scan)->Unit(benchmark::kMillisecond);

#if QV_HAVE_NANOFLANN
struct PointCloud {
    const std::vector<qvV3>* points;
    std::size_t kdtree_get_point_count() const { return points->size(); }
    float kdtree_get_pt(std::size_t i, std::size_t dim) const {
        const qvV3& p = (*points)[i];
        return dim == 0 ? p.x : dim == 1 ? p.y : p.z;
    }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }
};
using KdTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, PointCloud>, PointCloud, 3>;

void BM_NearestPoint_KdTree(benchmark::State& state) {
    SearchSet& set = Search();
    PointCloud cloud{&set.positions};
    KdTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();
    double sum = 0.0;
    for (auto _ : state) {
        sum = 0.0;
        for (const qvV3& q : set.queries) {
            const float at[3] = {q.x, q.y, q.z};
            std::uint32_t index = 0;
            float d = 0.0f;
            tree.knnSearch(at, 1, &index, &d);
            sum += SearchSet::DistanceSq(set.positions[index], q);
        }
        benchmark::DoNotOptimize(sum);
    }
    CheckSum(sum, set.Expected());
    state.SetItemsProcessed(state.iterations() * kBenchQueries);
}
BENCHMARK(BM_NearestPoint_KdTree)->Unit(benchmark::kMillisecond);
#endif

// ---- Relaxation ----
// One relaxation pass over the searched panel (5,000 points, about 30,000 neighbour entries) stretched by 1 %
// along x: each stretched neighbour pair corrects half its error on each side, then the corrections are
// applied. The peer is Bullet's soft body with the same pairs as links and one position iteration. Each
// side checks that the pass took the stretch down (the sum of squared link errors falls).

struct RelaxSet {
    RelaxSet() : panel(kBenchSearchW, kBenchSearchH, 1, kBenchUpright) {
        model = CCrumpleModel::CreateForPart(panel.root.get(), &panel.structure, panel.part);
        for (std::size_t i = 0; i < model->points.size(); ++i) index[model->points[i]] = static_cast<int>(i);
        for (const CCrumplePoint* p : model->points) {
            rest.push_back(p->position);
            stretched.push_back({p->position.x * 1.01f, p->position.y, p->position.z});
            entries += p->neighbourCount;
            for (std::uint16_t k = 0; k < p->neighbourCount; ++k) {
                const int a = index[p], b = index[p->neighbours[k].point];
                if (a < b) links.push_back({a, b, p->neighbours[k].restLength});
            }
        }
    }
    double Error(const std::vector<qvV3>& at) const {
        double sum = 0.0;
        for (const Link& l : links) {
            const qvV3& a = at[static_cast<std::size_t>(l.a)];
            const qvV3& b = at[static_cast<std::size_t>(l.b)];
            const double d = std::sqrt(SearchSet::DistanceSq(a, b)) - l.length;
            sum += d * d;
        }
        return sum;
    }
    struct Link {
        int a, b;
        float length;
    };
    Panel panel;
    CCrumpleModel* model = nullptr;
    std::map<const CCrumplePoint*, int> index;
    std::vector<qvV3> rest, stretched;
    std::vector<Link> links;
    int entries = 0;
};

RelaxSet& Relaxing() {
    static RelaxSet set;
    return set;
}

void BM_CrumpleRelax_Engine(benchmark::State& state) {
    RelaxSet& set = Relaxing();
    QV_BENCH_CHECK(set.entries >= 29000, "about 30,000 neighbour entries");
    std::vector<qvV3> after;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < set.model->points.size(); ++i) {
            set.model->points[i]->position = set.stretched[i];
            set.model->points[i]->pendingCount = 0;
        }
        state.ResumeTiming();
        set.model->Relax(0.0f);
        set.model->ApplyAllPending(&set.panel.structure, false);
    }
    for (const CCrumplePoint* p : set.model->points) after.push_back(p->position);
    QV_BENCH_CHECK(set.Error(after) < set.Error(set.stretched), "the pass took the stretch down");
    state.SetItemsProcessed(state.iterations() * set.entries);
}
BENCHMARK(BM_CrumpleRelax_Engine)->Unit(benchmark::kMicrosecond);

#if QV_HAVE_BULLET
void BM_CrumpleRelax_BulletSoftBody(benchmark::State& state) {
    RelaxSet& set = Relaxing();
    btSoftBodyWorldInfo info;
    std::vector<btVector3> x;
    std::vector<btScalar> masses(set.rest.size(), 1.0f);
    for (const qvV3& p : set.rest) x.emplace_back(p.x, p.y, p.z);
    btSoftBody body(&info, static_cast<int>(x.size()), x.data(), masses.data());
    for (const RelaxSet::Link& l : set.links) body.appendLink(l.a, l.b, nullptr, false);
    body.m_cfg.piterations = 1;
    body.m_cfg.viterations = 0;
    body.m_cfg.diterations = 0;
    body.m_cfg.citerations = 0;
    body.updateConstants();  // the links' stiffness terms
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < set.stretched.size(); ++i) {
            btSoftBody::Node& n = body.m_nodes[static_cast<int>(i)];
            n.m_x = n.m_q = btVector3(set.stretched[i].x, set.stretched[i].y, set.stretched[i].z);
            n.m_v = btVector3(0, 0, 0);
        }
        state.ResumeTiming();
        body.solveConstraints();
    }
    std::vector<qvV3> after;
    for (int i = 0; i < body.m_nodes.size(); ++i) {
        const btVector3& p = body.m_nodes[i].m_x;
        after.push_back({p.x(), p.y(), p.z()});
    }
    QV_BENCH_CHECK(set.Error(after) < set.Error(set.stretched), "the pass took the stretch down");
    state.SetItemsProcessed(state.iterations() * set.entries);
}
BENCHMARK(BM_CrumpleRelax_BulletSoftBody)->Unit(benchmark::kMicrosecond);
#endif

// ---- Collision shape ----
// The convex shape over 500 crumple points spread evenly over a sphere (every point is a hull vertex),
// against Bullet's convex hull computer and qhull on the same points; every side finds all 500 vertices.

constexpr int kBenchHullPoints = 500;

struct HullSet {
    HullSet() : model(nullptr, nullptr) {
        for (int i = 0; i < kBenchHullPoints; ++i) {
            const float y = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / kBenchHullPoints;
            const float r = std::sqrt(1.0f - y * y);
            const float a = 2.3999632f * static_cast<float>(i);  // the golden angle
            owned.push_back(std::make_unique<CCrumplePoint>(qvV3{r * std::cos(a), y, r * std::sin(a)}));
            model.points.push_back(owned.back().get());
        }
    }
    ~HullSet() { model.points.clear(); }
    std::vector<std::unique_ptr<CCrumplePoint>> owned;
    CCrumpleModel model;
};

HullSet& Hulls() {
    static HullSet set;
    return set;
}

void BM_CrumpleShape_Engine(benchmark::State& state) {
    HullSet& set = Hulls();
    int vertices = 0;
    for (auto _ : state) {
        qvShape* shape = set.model.BuildCollisionShape(nullptr);
        vertices = shape && shape->forms ? shape->forms->poly.num_points : 0;
        if (shape) qv_Object_Release(shape);
    }
    QV_BENCH_CHECK_EQ(vertices, kBenchHullPoints, "hull vertices");
}
BENCHMARK(BM_CrumpleShape_Engine)->Unit(benchmark::kMicrosecond);

#if QV_HAVE_BULLET
void BM_CrumpleShape_BulletHull(benchmark::State& state) {
    HullSet& set = Hulls();
    std::vector<float> coordinates;
    for (const CCrumplePoint* p : set.model.points) coordinates.insert(coordinates.end(), {p->position.x, p->position.y, p->position.z});
    btConvexHullComputer computer;
    int vertices = 0;
    for (auto _ : state) {
        computer.compute(coordinates.data(), 3 * sizeof(float), kBenchHullPoints, 0.0f, 0.0f);
        vertices = computer.vertices.size();
    }
    QV_BENCH_CHECK_EQ(vertices, kBenchHullPoints, "hull vertices");
}
BENCHMARK(BM_CrumpleShape_BulletHull)->Unit(benchmark::kMicrosecond);
#endif

#if defined(QV_HAVE_QHULL)
void BM_CrumpleShape_Qhull(benchmark::State& state) {
    HullSet& set = Hulls();
    std::vector<coordT> coordinates;
    for (const CCrumplePoint* p : set.model.points) coordinates.insert(coordinates.end(), {p->position.x, p->position.y, p->position.z});
    char options[] = "qhull";
    int vertices = 0;
    for (auto _ : state) {
        qhT qh_storage;
        qhT* qh = &qh_storage;
        qh_zero(qh, stderr);
        if (qh_new_qhull(qh, 3, kBenchHullPoints, coordinates.data(), False, options, nullptr, stderr) == 0) {
            vertices = qh->num_vertices;
        }
        int current_long = 0, total_long = 0;
        qh_freeqhull(qh, !qh_ALL);
        qh_memfreeshort(qh, &current_long, &total_long);
    }
    QV_BENCH_CHECK_EQ(vertices, kBenchHullPoints, "hull vertices");
}
BENCHMARK(BM_CrumpleShape_Qhull)->Unit(benchmark::kMicrosecond);
#endif

// ---- Commit ----
// The commit's vertex write of the searched panel's 5,000 points, every one moved (no damage colours, no
// transform), against a plain copy of the same bytes into the vertex stream (the floor). Both sides check
// that the vertices hold the moved positions.

void BM_CrumpleCommitWrite_Engine(benchmark::State& state) {
    RelaxSet& set = Relaxing();
    CCrumpleModel* model = set.model;
    model->damageColouring = false;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < model->points.size(); ++i) {
            model->points[i]->position = set.stretched[i];
            model->points[i]->state = kCrumplePoint_Moved;
        }
        state.ResumeTiming();
        model->Commit(&set.panel.structure, nullptr, false);
    }
    const std::vector<qvV3>& written = set.panel.Model()->geometry->positions;
    for (std::size_t i = 0; i < model->points.size(); ++i) {
        const CCrumplePoint* p = model->points[i];
        QV_BENCH_CHECK(*p->vertexRefs[0].x == p->position.x, "the vertex holds the moved point");
    }
    (void)written;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model->points.size()));
}
BENCHMARK(BM_CrumpleCommitWrite_Engine)->Unit(benchmark::kMicrosecond);

void BM_CrumpleCommitWrite_Memcpy(benchmark::State& state) {
    RelaxSet& set = Relaxing();
    std::vector<qvV3>& positions = set.panel.Model()->geometry->positions;
    const std::size_t n = std::min(positions.size(), set.stretched.size());
    for (auto _ : state) {
        std::memcpy(positions.data(), set.stretched.data(), n * sizeof(qvV3));
        benchmark::DoNotOptimize(positions.data());
    }
    QV_BENCH_CHECK(positions[n - 1].x == set.stretched[n - 1].x, "the vertices hold the moved positions");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_CrumpleCommitWrite_Memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
