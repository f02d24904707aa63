// Content benchmarks. Path look-ups: the content index's path key (FNV-1a, separators skipped, letters
// folded) with the key map's B-tree, against std::unordered_map on the same keys and against XXH32 keys
// of the upper-cased, separator-free path; every side resolves the same 100,000 paths and the sums of
// the values found must agree. Archive look-ups: a generated ZAD of 10,000 entries mounted into a content
// node tree, and 100,000 random entry paths (in mixed case) resolved, against libzip's hashed name
// index (zip_name_locate of the query folded to the stored case); both sides must find every path. Finding files: qv_Content_FindFile
// with the two-extension material list over a 100,000-entry index (only the second extension exists, so
// both are tried), against an unordered_map keyed by the upper-cased, separator-free path trying the same
// two names; both must find every file. Mesh cleaning: qv_Model_WeldAndClean on a grid of 262,144
// triangles whose corners are all separate vertices (timing only; the welded count is checked). Lumps: the lazy world matrices (dirty marking that stops at dirty subtrees, one
// top-down update per frame) against eager recomputation of every moved lump's subtree, on a tree of
// 100,000 lumps; both sides make the same moves and must end with the same world matrices. Ray casts:
// Lump::RayIntersect through a lump holding a 100,352-triangle height field without an acceleration tree,
// against a plain loop of the Moller-Trumbore test over the same triangles keeping the nearest hit; both
// sides cast the same 64 rays and must agree on every hit face.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <string>
#include <unordered_map>
#include <xxhash.h>

#if QV_HAVE_LIBZIP
#if QV_HAVE_MINIZIP
#include <../zip.h>
#else
#include <zip.h>
#endif
#endif

#include <filesystem>

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/files/io/qv_FileIO.h"
#include "tests/engine/files/zip_test_writer.h"
#include "engine/content/tree/qv_KeyMap.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMeshTools.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "bench/qv_BenchCheck.h"
#include "engine/system/hash/qv_Hash.h"

namespace {

constexpr int kBenchLumps = 100000;
constexpr int kBenchBranching = 8;
constexpr int kBenchMovesPerFrame = 2000;

// A tree of kBenchLumps lumps, each with kBenchBranching children, breadth first; returns all of them.
std::vector<QV::Lump*> BuildLumpTree() {
    std::vector<QV::Lump*> lumps;
    lumps.reserve(kBenchLumps);
    lumps.push_back(new QV::Lump("root"));
    for (std::size_t parent = 0; lumps.size() < static_cast<std::size_t>(kBenchLumps); ++parent) {
        for (int k = 0; k < kBenchBranching && lumps.size() < static_cast<std::size_t>(kBenchLumps); ++k) {
            QV::Lump* child = new QV::Lump(nullptr);
            qvM34 m;
            qv_M34_SetIdentity(&m);
            m.m[3][0] = static_cast<float>(k);
            child->SetMatrix(m);
            lumps[parent]->AppendChild(child);
            lumps.push_back(child);
        }
    }
    return lumps;
}

void UpdateTopDown(QV::Lump* root) {
    for (QV::Lump* lump = root; lump; lump = lump->NextInSubtree(root)) lump->UpdateWorldMatrix();
}

// Eager form: world matrices of the lump's subtree recomputed at once, parent first.
void RecomputeSubtree(QV::Lump* top) {
    for (QV::Lump* lump = top; lump; lump = lump->NextInSubtree(top)) {
        if (lump->parent) {
            qv_M34_Mul(&lump->worldMatrix, lump->localMatrix, lump->parent->worldMatrix);
        } else {
            lump->worldMatrix = lump->localMatrix;
        }
    }
}

// The same moves for both sides: lumps chosen from the upper levels (big subtrees) and the leaves.
std::vector<int> MoveTargets() {
    std::vector<int> targets(kBenchMovesPerFrame);
    std::uint32_t seed = 12345u;
    for (int& t : targets) {
        seed = seed * 1664525u + 1013904223u;
        t = static_cast<int>((seed >> 8) % (kBenchLumps / 64));
    }
    return targets;
}

double ChecksumWorld(const std::vector<QV::Lump*>& lumps) {
    double sum = 0.0;
    for (const QV::Lump* lump : lumps) sum += lump->worldMatrix.m[3][0] + lump->worldMatrix.m[3][1];
    return sum;
}

void MoveLump(QV::Lump* lump, int frame) {
    qvM34 m = lump->localMatrix;
    m.m[3][1] = static_cast<float>(frame % 7);
    lump->SetMatrix(m);
}

double RunFrames(benchmark::State& state, bool lazy) {
    std::vector<QV::Lump*> lumps = BuildLumpTree();
    const std::vector<int> targets = MoveTargets();
    UpdateTopDown(lumps[0]);
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int t : targets) {
            MoveLump(lumps[static_cast<std::size_t>(t)], frame);
            if (!lazy) RecomputeSubtree(lumps[static_cast<std::size_t>(t)]);
        }
        if (lazy) UpdateTopDown(lumps[0]);
        benchmark::ClobberMemory();
    }
    const double checksum = ChecksumWorld(lumps);
    delete lumps[0];
    return checksum;
}

double g_lazy_checksum = NAN;
double g_eager_checksum = NAN;

void CheckSides(benchmark::State& state) {
    if (!std::isnan(g_lazy_checksum) && !std::isnan(g_eager_checksum) && g_lazy_checksum != g_eager_checksum) {
        state.SkipWithError("lazy and eager world matrices differ");
    }
}

void BM_LumpWorldMatrices_Engine(benchmark::State& state) {
    g_lazy_checksum = RunFrames(state, true);
    CheckSides(state);
}
BENCHMARK(BM_LumpWorldMatrices_Engine)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LumpWorldMatrices_EagerSubtreeRecompute(benchmark::State& state) {
    g_eager_checksum = RunFrames(state, false);
    CheckSides(state);
}
BENCHMARK(BM_LumpWorldMatrices_EagerSubtreeRecompute)->Unit(benchmark::kMillisecond)->Iterations(20);

// Marking alone: the first mark walks the whole tree; the repeats stop at once.
void BM_LumpMarkDirty_Engine(benchmark::State& state) {
    std::vector<QV::Lump*> lumps = BuildLumpTree();
    for (auto _ : state) {
        UpdateTopDown(lumps[0]);
        for (int i = 0; i < 100; ++i) lumps[0]->MarkMatrixDirty();
        benchmark::DoNotOptimize(lumps.back()->flags);
    }
    if (!(lumps.back()->flags & QV::Lump::WORLD_DIRTY)) state.SkipWithError("the leaves were not marked");
    delete lumps[0];
}
BENCHMARK(BM_LumpMarkDirty_Engine)->Unit(benchmark::kMillisecond);

constexpr int kBenchPaths = 100000;

std::uint32_t XxhPathKey(const std::string& path);

// Distinct paths whose keys are distinct under both hashes, so that every side must find every value.
std::vector<std::string> BenchPaths() {
    std::vector<std::string> paths;
    paths.reserve(kBenchPaths);
    std::unordered_map<std::uint32_t, int> fnv;
    std::unordered_map<std::uint32_t, int> xxh;
    for (int i = 0; static_cast<int>(paths.size()) < kBenchPaths; ++i) {
        std::string path = "Data\\Levels\\L" + std::to_string(i % 37) + "/Props/prop_" + std::to_string(i) + ".MDL";
        if (!fnv.emplace(qv_HashPathDefault(path.c_str()), i).second) continue;
        if (!xxh.emplace(XxhPathKey(path), i).second) continue;
        paths.push_back(std::move(path));
    }
    return paths;
}

std::uint32_t XxhPathKey(const std::string& path) {
    char folded[300];
    std::size_t n = 0;
    for (char c : path) {
        if (c == '\\' || c == '/') continue;
        folded[n++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    return XXH32(folded, n, 0);
}

const std::vector<std::string>& SharedBenchPaths() {
    static const std::vector<std::string> paths = BenchPaths();
    return paths;
}

std::uint64_t g_path_sums[3] = {};

void CheckPathSums(benchmark::State& state, int side, std::uint64_t sum) {
    g_path_sums[side] = sum;
    for (std::uint64_t other : g_path_sums) {
        if (other != 0 && other != sum) state.SkipWithError("the sides found different values");
    }
}

void BM_PathLookup_Engine(benchmark::State& state) {
    const auto& paths = SharedBenchPaths();
    QV::KeyMap map;
    for (int i = 0; i < kBenchPaths; ++i) map.Insert(qv_HashPathDefault(paths[static_cast<std::size_t>(i)].c_str()), static_cast<std::uint32_t>(i));
    std::uint64_t sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (const std::string& path : paths) {
            std::uint32_t value = 0;
            if (map.Find(qv_HashPathDefault(path.c_str()), &value)) sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    CheckPathSums(state, 0, sum);
}
BENCHMARK(BM_PathLookup_Engine)->Unit(benchmark::kMillisecond);

void BM_PathLookup_FnvKeyAndUnorderedMap(benchmark::State& state) {
    const auto& paths = SharedBenchPaths();
    std::unordered_map<std::uint32_t, std::uint32_t> map;
    for (int i = 0; i < kBenchPaths; ++i) map[qv_HashPathDefault(paths[static_cast<std::size_t>(i)].c_str())] = static_cast<std::uint32_t>(i);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (const std::string& path : paths) {
            auto it = map.find(qv_HashPathDefault(path.c_str()));
            if (it != map.end()) sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    CheckPathSums(state, 1, sum);
}
BENCHMARK(BM_PathLookup_FnvKeyAndUnorderedMap)->Unit(benchmark::kMillisecond);

void BM_PathLookup_Xxh32KeyAndUnorderedMap(benchmark::State& state) {
    const auto& paths = SharedBenchPaths();
    std::unordered_map<std::uint32_t, std::uint32_t> map;
    for (int i = 0; i < kBenchPaths; ++i) map[XxhPathKey(paths[static_cast<std::size_t>(i)])] = static_cast<std::uint32_t>(i);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (const std::string& path : paths) {
            auto it = map.find(XxhPathKey(path));
            if (it != map.end()) sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    CheckPathSums(state, 2, sum);
}
BENCHMARK(BM_PathLookup_Xxh32KeyAndUnorderedMap)->Unit(benchmark::kMillisecond);

constexpr int kBenchArchiveEntries = 10000;
constexpr int kBenchArchiveLookups = 100000;

struct BenchArchive {
    std::string path;
    std::vector<std::string> names;    // as stored
    std::vector<std::string> lookups;  // random entries, mixed case, backslashes
};

const BenchArchive& SharedBenchArchive() {
    static const BenchArchive archive = [] {
        BenchArchive made;
        qv_zip_test::TestArchive zip;
        for (int i = 0; i < kBenchArchiveEntries; ++i) {
            made.names.push_back("levels/l" + std::to_string(i % 23) + "/props/prop_" + std::to_string(i) + ".mdl");
            zip.entries.push_back(qv_zip_test::Entry(made.names.back(), "x"));
        }
        made.path = (std::filesystem::temp_directory_path() / "qv_bench_content_10k.zad").string();
        std::ofstream(made.path, std::ios::binary) << qv_zip_test::WriteZip(zip);
        std::uint32_t seed = 99u;
        for (int i = 0; i < kBenchArchiveLookups; ++i) {
            seed = seed * 1664525u + 1013904223u;
            std::string name = made.names[(seed >> 8) % kBenchArchiveEntries];
            for (char& c : name) {
                if (c == '/') c = '\\';
                if ((seed >> 3) & 1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            made.lookups.push_back(name);
        }
        return made;
    }();
    return archive;
}

void BM_ArchiveLookup_Engine(benchmark::State& state) {
    const BenchArchive& archive = SharedBenchArchive();
    qv_File_Init();
    QV::ContentSource source;
    source.Setup();
    if (source.GetCurrentTree()->MountZad(archive.path.c_str(), nullptr, nullptr, 1, nullptr) != 0) {
        state.SkipWithError("mount failed");
        return;
    }
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const std::string& path : archive.lookups) {
            if (source.GetCurrentTree()->FindNode(path.c_str(), nullptr, nullptr, nullptr)) ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    if (found != archive.lookups.size()) state.SkipWithError("a path was not found");
}
BENCHMARK(BM_ArchiveLookup_Engine)->Unit(benchmark::kMillisecond);

#if QV_HAVE_LIBZIP
// libzip's case-blind zip_name_locate scans every name; its hashed name index answers exact names only.
// The archive stores lower-case names with "/", so the peer folds each query as the engine does (letters
// to lower case, backslashes to "/") inside the timed loop and then asks the index. It also checks that every
// query found the very entry it names (the entries were written in order).
void BM_ArchiveLookup_Libzip(benchmark::State& state) {
    const BenchArchive& archive = SharedBenchArchive();
    int error = 0;
    zip_t* zip = zip_open(archive.path.c_str(), ZIP_RDONLY, &error);
    if (!zip) {
        state.SkipWithError("libzip cannot open the archive");
        return;
    }
    std::unordered_map<std::string, std::int64_t> entry_of;
    for (std::size_t i = 0; i < archive.names.size(); ++i) entry_of[archive.names[i]] = static_cast<std::int64_t>(i);
    std::int64_t expected_indices = 0;
    for (const std::string& path : archive.lookups) {
        std::string folded = path;
        for (char& c : folded) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto at = entry_of.find(folded);
        QV_BENCH_CHECK(at != entry_of.end(), "a lookup names no entry");
        expected_indices += at->second;
    }
    std::string folded;
    std::size_t found = 0;
    std::int64_t indices = 0;
    for (auto _ : state) {
        found = 0;
        indices = 0;
        for (const std::string& path : archive.lookups) {
            folded.assign(path);
            for (char& c : folded) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const zip_int64_t index = zip_name_locate(zip, folded.c_str(), 0);
            if (index >= 0) {
                ++found;
                indices += index;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    zip_close(zip);
    QV_BENCH_CHECK_EQ(found, archive.lookups.size(), "paths found");
    QV_BENCH_CHECK_EQ(indices, expected_indices, "sum of the entries found");
}
BENCHMARK(BM_ArchiveLookup_Libzip)->Unit(benchmark::kMillisecond);
#endif

constexpr int kBenchIndexEntries = 100000;

const std::vector<std::string>& SharedMaterialNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (int i = 0; i < kBenchIndexEntries; ++i) made.push_back("materials\\set" + std::to_string(i % 97) + "\\mat_" + std::to_string(i));
        return made;
    }();
    return names;
}

std::string UpperNoSeparators(const std::string& path) {
    std::string key;
    key.reserve(path.size());
    for (char c : path) {
        if (c == '\\' || c == '/') continue;
        key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return key;
}

void BM_FindFile_Engine(benchmark::State& state) {
    const auto& names = SharedMaterialNames();
    // Two archives of 50,000 entries: a ZIP directory counts its entries in 16 bits.
    qv_File_Init();
    qv_Content_Init(1);
    qv_Content_SetEnabled(true);
    std::vector<std::string> paths;
    for (int half = 0; half < 2; ++half) {
        qv_zip_test::TestArchive zip;
        for (std::size_t i = static_cast<std::size_t>(half); i < names.size(); i += 2) {
            std::string entry = names[i] + ".MTL";
            for (char& c : entry) {
                if (c == '\\') c = '/';
            }
            zip.entries.push_back(qv_zip_test::Entry(entry, ""));
        }
        paths.push_back((std::filesystem::temp_directory_path() / ("qv_bench_content_50k_" + std::to_string(half) + ".zad")).string());
        std::ofstream(paths.back(), std::ios::binary) << qv_zip_test::WriteZip(zip);
        if (qv_Content_AddArchiveSimple(paths.back().c_str(), 1) != 0) state.SkipWithError("mount failed");
    }
    std::size_t found = 0;
    std::string out;
    for (auto _ : state) {
        found = 0;
        for (const std::string& name : names) found += qv_Content_FindMaterial(name, out) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    qv_Content_Shutdown();
    qv_Content_SetEnabled(false);
    for (const std::string& path : paths) std::filesystem::remove(path);
    if (found != names.size()) state.SkipWithError("a file was not found");
}
BENCHMARK(BM_FindFile_Engine)->Unit(benchmark::kMillisecond);

void BM_FindFile_UnorderedMapOfUpperCasedPaths(benchmark::State& state) {
    const auto& names = SharedMaterialNames();
    std::unordered_map<std::string, std::uint32_t> index;
    for (std::size_t i = 0; i < names.size(); ++i) index.emplace(UpperNoSeparators(names[i] + ".MTL"), static_cast<std::uint32_t>(i));
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const std::string& name : names) {
            if (index.count(UpperNoSeparators(name + ".MT2")) || index.count(UpperNoSeparators(name + ".MTL"))) ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    if (found != names.size()) state.SkipWithError("a file was not found");
}
BENCHMARK(BM_FindFile_UnorderedMapOfUpperCasedPaths)->Unit(benchmark::kMillisecond);

constexpr int kBenchGridSide = 362;  // 361 x 361 quads x 2 = 260,642 triangles

// A grid of quads in y = 0, every triangle with three vertices of its own.
QV::Model* BenchGridModel() {
    const int quads = (kBenchGridSide - 1) * (kBenchGridSide - 1);
    QV::Model* model = qv_Model_Create(quads * 6, quads * 2, nullptr, "grid", 0);
    int v = 0;
    int f = 0;
    for (int z = 0; z + 1 < kBenchGridSide; ++z) {
        for (int x = 0; x + 1 < kBenchGridSide; ++x) {
            const qvV3 corners[4] = {{float(x), 0, float(z)}, {float(x + 1), 0, float(z)}, {float(x), 0, float(z + 1)}, {float(x + 1), 0, float(z + 1)}};
            const int tris[2][3] = {{0, 2, 1}, {1, 2, 3}};
            for (const auto& tri : tris) {
                for (int c = 0; c < 3; ++c) {
                    model->appData->vertices[static_cast<std::size_t>(v)].position = corners[tri[c]];
                    model->appData->faces[static_cast<std::size_t>(f)].vertices[c] = v++;
                }
                ++f;
            }
        }
    }
    return model;
}

void BM_WeldAndClean_Engine(benchmark::State& state) {
    int vertices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QV::Model* model = BenchGridModel();
        state.ResumeTiming();
        qv_Model_WeldAndClean(model, nullptr, nullptr, nullptr, nullptr);
        state.PauseTiming();
        vertices = model->appData->VertexCount();
        model->Release();
        state.ResumeTiming();
    }
    if (vertices != kBenchGridSide * kBenchGridSide) state.SkipWithError("the grid did not weld to one vertex per point");
}
BENCHMARK(BM_WeldAndClean_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Ray casts ---------------------------------------------------------------------------------------

constexpr int kBenchRaySide = 225;  // 224 x 224 quads x 2 = 100,352 triangles
constexpr int kBenchRays = 64;

struct BenchRayScene {
    QV::Lump* lump = nullptr;
    QV::Model* model = nullptr;
    std::vector<QV::LumpRay> rays;
    std::vector<int> expectedFaces;  // from the first side run, checked by the other
};

float BenchHeight(int x, int z) { return std::sin(0.3f * static_cast<float>(x)) * std::cos(0.2f * static_cast<float>(z)); }

BenchRayScene& RayScene() {
    static BenchRayScene scene = [] {
        BenchRayScene made;
        const int quads = (kBenchRaySide - 1) * (kBenchRaySide - 1);
        QV::Model* model = qv_Model_Create(quads * 6, quads * 2, nullptr, "field", 0);
        int v = 0;
        int f = 0;
        for (int z = 0; z + 1 < kBenchRaySide; ++z) {
            for (int x = 0; x + 1 < kBenchRaySide; ++x) {
                const qvV3 corners[4] = {{float(x), BenchHeight(x, z), float(z)},
                                         {float(x + 1), BenchHeight(x + 1, z), float(z)},
                                         {float(x), BenchHeight(x, z + 1), float(z + 1)},
                                         {float(x + 1), BenchHeight(x + 1, z + 1), float(z + 1)}};
                const int tris[2][3] = {{0, 2, 1}, {1, 2, 3}};
                for (const auto& tri : tris) {
                    for (int c = 0; c < 3; ++c) {
                        model->appData->vertices[static_cast<std::size_t>(v)].position = corners[tri[c]];
                        model->appData->faces[static_cast<std::size_t>(f)].vertices[c] = v++;
                    }
                    ++f;
                }
            }
        }
        qv_Model_Finalise(model, kModelFinalise_All, nullptr);
        made.model = model;
        made.lump = new QV::Lump("field");
        made.lump->SetObject(model);
        std::uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / 16777216.0f;
        };
        for (int r = 0; r < kBenchRays; ++r) {
            const qvV3 origin{1.0f + next() * (kBenchRaySide - 3), 5.0f, 1.0f + next() * (kBenchRaySide - 3)};
            const qvV3 direction{next() - 0.5f, -1.0f, next() - 0.5f};
            made.rays.push_back({origin, direction, 1});
        }
        return made;
    }();
    return scene;
}

void CheckRayFaces(const std::vector<int>& faces) {
    BenchRayScene& scene = RayScene();
    if (scene.expectedFaces.empty()) {
        scene.expectedFaces = faces;
        return;
    }
    for (std::size_t r = 0; r < faces.size(); ++r) QV_BENCH_CHECK_EQ(faces[r], scene.expectedFaces[r], "hit face");
}

void BM_RayCast100kTriangles_Engine(benchmark::State& state) {
    BenchRayScene& scene = RayScene();
    std::vector<int> faces(kBenchRays, -1);
    for (auto _ : state) {
        for (int r = 0; r < kBenchRays; ++r) {
            float distance = 0;
            int face = -1;
            const bool hit = QV::Lump::RayIntersect(scene.lump, scene.rays[static_cast<std::size_t>(r)], nullptr, &distance,
                                                    nullptr, &face, nullptr, nullptr, nullptr);
            faces[static_cast<std::size_t>(r)] = hit ? face : -1;
        }
        benchmark::DoNotOptimize(faces.data());
    }
    CheckRayFaces(faces);
}
BENCHMARK(BM_RayCast100kTriangles_Engine)->Unit(benchmark::kMillisecond);

// Both sides of every face, as the engine's cast without a filter tests them.
void BM_RayCast100kTriangles_MollerTrumboreLoop(benchmark::State& state) {
    BenchRayScene& scene = RayScene();
    const int faceCount = qv_Model_GetFaceCount(scene.model);
    std::vector<qvV3> corners(static_cast<std::size_t>(faceCount) * 3);
    for (int f = 0; f < faceCount; ++f) {
        qv_Model_GetTriangleVertices(scene.model, f, &corners[f * 3u], &corners[f * 3u + 1], &corners[f * 3u + 2]);
    }
    auto sub = [](const qvV3& a, const qvV3& b) { return qvV3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto cross = [](const qvV3& a, const qvV3& b) { return qvV3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; };
    auto dot = [](const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    std::vector<int> faces(kBenchRays, -1);
    for (auto _ : state) {
        for (int r = 0; r < kBenchRays; ++r) {
            const QV::LumpRay& ray = scene.rays[static_cast<std::size_t>(r)];
            float best = 3.4e38f;
            int bestFace = -1;
            for (int f = 0; f < faceCount; ++f) {
                const qvV3& a = corners[f * 3u];
                const qvV3 e1 = sub(corners[f * 3u + 1], a);
                const qvV3 e2 = sub(corners[f * 3u + 2], a);
                const qvV3 p = cross(ray.direction, e2);
                const float det = dot(e1, p);
                if (std::fabs(det) < 1e-12f) continue;
                const float inv = 1.0f / det;
                const qvV3 s = sub(ray.origin, a);
                const float u = dot(s, p) * inv;
                if (u < 0.0f || u > 1.0f) continue;
                const qvV3 q = cross(s, e1);
                const float w = dot(ray.direction, q) * inv;
                if (w < 0.0f || u + w > 1.0f) continue;
                const float t = dot(e2, q) * inv;
                if (t >= 0.0f && t < best) {
                    best = t;
                    bestFace = f;
                }
            }
            faces[static_cast<std::size_t>(r)] = bestFace;
        }
        benchmark::DoNotOptimize(faces.data());
    }
    CheckRayFaces(faces);
}
BENCHMARK(BM_RayCast100kTriangles_MollerTrumboreLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
