// Model file (".MDL") loading against the floor of reading its streams: a 5.9 MB model of 59,780 vertices
// and 118,584 triangles in one part (a wavy grid of 244 x 245 points, plain 44-byte vertices, one index
// list), written once by the engine's writer and read from memory on every iteration.
//   MdlLoad_Engine: qv_Model_ReadFromMemory, as a load takes the file's image (header, bounds, material
//     table, triangles, vertices, parts, the index checks and the render data the model keeps);
//   MdlLoad_FlatRead: a flat counted read of the same streams: each count read, then that many records
//     copied as they lie (triangles of 16 bytes, vertices of 44 bytes, index words), nothing checked.
// Both sides check what they read against the grid the file was made from: every position, every
// triangle's corners and every list index.
//   MdlCarBody: the same two sides on the sample car's body as shipped (46 KB, a named material), where the fixed cost of a load weighs more than the streams' copy. The flat read, made
//     once and required to end at the file's end, is what both sides' results are checked against.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/data/qv_ModelStrips.h"
#include "engine/system/platform/qv_LittleEndian.h"

namespace {

constexpr int kColumns = 244;  // grid points across, and kRows down
constexpr int kRows = 245;

struct Grid {
    std::vector<qvModelFileVertex> vertices;
    std::vector<std::uint32_t> indices;  // three a triangle
    std::vector<std::uint8_t> file;
};

qvV3 GridPoint(int i, int j) {
    const float x = static_cast<float>(i) * 0.02f, z = static_cast<float>(j) * 0.02f;
    return {x, 0.1f * std::sin(x * 3.0f) * std::cos(z * 2.0f), z};
}

const Grid& TheGrid() {
    static const Grid grid = [] {
        Grid g;
        for (int j = 0; j < kRows; ++j)
            for (int i = 0; i < kColumns; ++i) {
                const qvV2 uv{static_cast<float>(i) / (kColumns - 1), static_cast<float>(j) / (kRows - 1)};
                g.vertices.push_back({GridPoint(i, j), {0.0f, 1.0f, 0.0f}, 0xFF808080u, uv, uv});
            }
        const auto at = [](int i, int j) { return static_cast<std::uint32_t>(j * kColumns + i); };
        for (int j = 0; j + 1 < kRows; ++j)
            for (int i = 0; i + 1 < kColumns; ++i)
                g.indices.insert(g.indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        QV::Model* model = qv_Model_Create(0, 0, nullptr, "grid", 0);
        model->geometry = new QV::ModelGeometry();
        QV::ModelGeometry& geometry = *model->geometry;
        geometry.model = model;
        qv_Model_SetupPartVertices(geometry, static_cast<std::uint32_t>(g.vertices.size()), g.vertices.data());
        for (std::size_t f = 0; f < g.indices.size(); f += 3)
            geometry.faces.push_back({{g.indices[f], g.indices[f + 1], g.indices[f + 2]}, 0, 0});
        geometry.parts.resize(1);
        for (const std::uint32_t index : g.indices) geometry.parts[0].list.indices.push_back(static_cast<std::uint16_t>(index));
        geometry.parts[0].list.vertexSpan = static_cast<std::uint32_t>(g.vertices.size());
        const qvV3 lo{0.0f, -0.1f, 0.0f}, hi{(kColumns - 1) * 0.02f, 0.1f, (kRows - 1) * 0.02f};
        const qvV3 centre{hi.x * 0.5f, 0.0f, hi.z * 0.5f};
        geometry.parts[0].centre = centre;
        geometry.parts[0].radius = std::sqrt(centre.x * centre.x + 0.01f + centre.z * centre.z);
        geometry.parts[0].box = {lo, hi};
        model->boundRadius = geometry.parts[0].radius;
        model->boundMin = lo;
        model->boundMax = hi;
        model->boundCentre = centre;
        QV_BENCH_CHECK(qv_Model_Write(model, g.file, false, true) != 0, "the model is written");
        model->Release();
        return g;
    }();
    return grid;
}

void CheckPositions(const char* who, const std::vector<qvV3>& positions) {
    const Grid& grid = TheGrid();
    QV_BENCH_CHECK_EQ(positions.size(), grid.vertices.size(), std::string(who) + ": vertices");
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const qvV3& p = positions[i];
        const qvV3& q = grid.vertices[i].position;
        QV_BENCH_CHECK(p.x == q.x && p.y == q.y && p.z == q.z, std::string(who) + ": position " + std::to_string(i));
    }
}

template <class Index>
void CheckIndices(const char* who, const std::vector<Index>& list) {
    const Grid& grid = TheGrid();
    QV_BENCH_CHECK_EQ(list.size(), grid.indices.size(), std::string(who) + ": list indices");
    for (std::size_t i = 0; i < list.size(); ++i)
        QV_BENCH_CHECK_EQ(static_cast<std::uint32_t>(list[i]), grid.indices[i], std::string(who) + ": list index " + std::to_string(i));
}

void BM_MdlLoad_Engine(benchmark::State& state) {
    const Grid& grid = TheGrid();
    const QV::ModelContext context;
    QV::Model* kept = nullptr;
    for (auto _ : state) {
        QV::Model* model = qv_Model_ReadFromMemory("bench\\grid.MDL", grid.file.data(), grid.file.size(), 0, &context);
        benchmark::DoNotOptimize(model);
        if (kept) kept->Release();  // the one before goes as the next arrives, as the flat read's do
        kept = model;
    }
    QV_BENCH_CHECK(kept && kept->geometry, "the model has a render mesh");
    const QV::ModelGeometry& g = *kept->geometry;
    CheckPositions("engine", g.positions);
    QV_BENCH_CHECK_EQ(g.faces.size() * 3, grid.indices.size(), "engine: triangles");
    for (std::size_t t = 0; t < g.faces.size(); ++t)
        for (int k = 0; k < 3; ++k) QV_BENCH_CHECK_EQ(g.faces[t].vertices[k], grid.indices[3 * t + k], "engine: a corner");
    QV_BENCH_CHECK_EQ(g.parts.size(), std::size_t{1}, "engine: parts");
    CheckIndices("engine", g.parts[0].list.indices);
    kept->Release();
    state.counters["bytes"] = static_cast<double>(grid.file.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * grid.file.size()));
}
BENCHMARK(BM_MdlLoad_Engine)->Unit(benchmark::kMillisecond);

// What the flat read keeps: the streams as they lie in the file.
struct FlatTriangle {
    std::uint16_t part, flags;
    std::uint32_t vertices[3];
};
struct FlatVertex {
    float position[3], normal[3], uv0[2], uv1[2];
    std::uint32_t colour;
};
static_assert(sizeof(FlatTriangle) == 16 && sizeof(FlatVertex) == 44, "the records as the file lays them out");

struct FlatPart {
    std::vector<std::uint32_t> strip, list;
};
struct FlatModel {
    std::vector<FlatTriangle> triangles;
    std::vector<FlatVertex> vertices;
    std::vector<FlatPart> parts;
};

// Reads a count, then that many records of T as they lie.
template <class T>
void ReadCounted(const std::uint8_t*& at, std::vector<T>& out) {
    const std::uint32_t count = QV::LittleEndian::ReadU32(at);
    at += 4;
    out.resize(count);
    if (count) std::memcpy(out.data(), at, sizeof(T) * count);
    at += sizeof(T) * count;
}

// Reads the streams of a plain model file (no source geometry, not packed, no skeleton, no levels of
// detail) and answers where it stopped.
const std::uint8_t* FlatRead(const std::vector<std::uint8_t>& file, FlatModel& out) {
    const std::uint8_t* at = file.data() + 16;  // magic, version, checksum, flags, body size
    at += 12;                                   // source faces and vertices, render mesh present
    at += 40;                                   // radius, bounds, centre
    const std::uint16_t materials = QV::LittleEndian::ReadU16(at);
    at += 2;
    for (std::uint16_t m = 0; m < materials; ++m) {
        const std::uint32_t length = QV::LittleEndian::ReadU32(at);
        at += 4 + length + (-length & 3u) + 4;  // the name, its padding, the second (empty) name
    }
    ReadCounted(at, out.triangles);
    ReadCounted(at, out.vertices);
    out.parts.resize(QV::LittleEndian::ReadU16(at));
    at += 2;
    for (FlatPart& part : out.parts) {
        at += 12 + 4 + 24;  // its centre, radius and box
        at += 8;            // the strip's base vertex and span
        ReadCounted(at, part.strip);
        at += 8;  // the list's
        ReadCounted(at, part.list);
    }
    return at;
}

void BM_MdlLoad_FlatRead(benchmark::State& state) {
    const Grid& grid = TheGrid();
    FlatModel model;
    for (auto _ : state) {
        FlatModel fresh;  // fresh blocks every time, as a load makes them
        QV_BENCH_CHECK(FlatRead(grid.file, fresh) == grid.file.data() + grid.file.size(), "flat read: the whole file");
        benchmark::DoNotOptimize(fresh.vertices.data());
        model = std::move(fresh);
    }
    std::vector<qvV3> positions;
    for (const FlatVertex& v : model.vertices) positions.push_back({v.position[0], v.position[1], v.position[2]});
    CheckPositions("flat read", positions);
    QV_BENCH_CHECK_EQ(model.triangles.size() * 3, grid.indices.size(), "flat read: triangles");
    for (std::size_t t = 0; t < model.triangles.size(); ++t)
        for (int k = 0; k < 3; ++k) QV_BENCH_CHECK_EQ(model.triangles[t].vertices[k], grid.indices[3 * t + k], "flat read: a corner");
    QV_BENCH_CHECK_EQ(model.parts.size(), std::size_t{1}, "flat read: parts");
    CheckIndices("flat read", model.parts[0].list);
    state.counters["bytes"] = static_cast<double>(grid.file.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * grid.file.size()));
}
BENCHMARK(BM_MdlLoad_FlatRead)->Unit(benchmark::kMillisecond);

// ---- The sample car's body ------------------------------------------------------------------------------

// The sample car's body as the game ships it (522 vertices, 816 triangles, one painted part with its
// list), read from memory on every iteration by both sides.
const std::vector<std::uint8_t>& CarBodyFile() {
    static const std::vector<std::uint8_t> file = [] {
        std::FILE* f = std::fopen(QV_SAMPLE_DATA_DIR "/Data_Core/Content/Vehicles/Vanguard_R/vanguard_r_body.MDL", "rb");
        QV_BENCH_CHECK(f != nullptr, "the sample car's body is readable");
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
        return bytes;
    }();
    return file;
}

// The flat read of the body, made once: the streams both sides are checked against. It must take the whole
// file, so that no stream it does not know of is left unread.
const FlatModel& CarBodyStreams() {
    static const FlatModel streams = [] {
        FlatModel m;
        QV_BENCH_CHECK(FlatRead(CarBodyFile(), m) == CarBodyFile().data() + CarBodyFile().size(),
                       "the car's body is a plain model file, read to its end");
        QV_BENCH_CHECK(!m.parts.empty() && !m.vertices.empty() && !m.triangles.empty(), "the car's body has a mesh");
        return m;
    }();
    return streams;
}

// A strip word's vertex (the top bit marks a repeating triangle).
std::uint32_t StripVertex(std::uint32_t word) { return word & 0x7FFFFFFFu; }

void BM_MdlCarBody_Engine(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = CarBodyFile();
    const FlatModel& streams = CarBodyStreams();
    // The car's material found as a race finds it, in the materials already loaded (a name the reader
    // cannot find costs it a log line per load, which is not what a race pays).
    static QV::Material* const paint = new QV::Material("paint");
    QV::ModelContext context;
    context.materialLookup = [](const char* name, QV::Material** out) {
        *out = std::strcmp(name, "paint") == 0 ? paint : nullptr;
        return *out != nullptr;
    };
    QV::Model* kept = nullptr;
    for (auto _ : state) {
        QV::Model* model = qv_Model_ReadFromMemory("vanguard_r_body.MDL", file.data(), file.size(), 0, &context);
        benchmark::DoNotOptimize(model);
        if (kept) kept->Release();
        kept = model;
    }
    QV_BENCH_CHECK(kept && kept->geometry, "engine: the body has a render mesh");
    const QV::ModelGeometry& g = *kept->geometry;
    QV_BENCH_CHECK(!g.parts.empty() && g.parts[0].material == paint, "engine: the body's part has its material");
    QV_BENCH_CHECK_EQ(g.positions.size(), streams.vertices.size(), "engine: vertices");
    for (std::size_t i = 0; i < g.positions.size(); ++i) {
        const float* q = streams.vertices[i].position;
        QV_BENCH_CHECK(g.positions[i].x == q[0] && g.positions[i].y == q[1] && g.positions[i].z == q[2],
                       "engine: position " + std::to_string(i));
    }
    QV_BENCH_CHECK_EQ(g.faces.size(), streams.triangles.size(), "engine: triangles");
    for (std::size_t t = 0; t < g.faces.size(); ++t)
        for (int k = 0; k < 3; ++k) QV_BENCH_CHECK_EQ(g.faces[t].vertices[k], streams.triangles[t].vertices[k], "engine: a corner");
    QV_BENCH_CHECK_EQ(g.parts.size(), streams.parts.size(), "engine: parts");
    for (std::size_t p = 0; p < g.parts.size(); ++p) {
        const auto& strip = g.parts[p].strip.indices;
        const auto& list = g.parts[p].list.indices;
        QV_BENCH_CHECK_EQ(strip.size(), streams.parts[p].strip.size(), "engine: a part's strip");
        QV_BENCH_CHECK_EQ(list.size(), streams.parts[p].list.size(), "engine: a part's list");
        for (std::size_t i = 0; i < strip.size(); ++i)
            QV_BENCH_CHECK_EQ(static_cast<std::uint32_t>(strip[i]), StripVertex(streams.parts[p].strip[i]), "engine: a strip index");
        for (std::size_t i = 0; i < list.size(); ++i)
            QV_BENCH_CHECK_EQ(static_cast<std::uint32_t>(list[i]), streams.parts[p].list[i], "engine: a list index");
    }
    kept->Release();
    state.counters["bytes"] = static_cast<double>(file.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_MdlCarBody_Engine)->Unit(benchmark::kMicrosecond);

void BM_MdlCarBody_FlatRead(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = CarBodyFile();
    const FlatModel& streams = CarBodyStreams();
    FlatModel model;
    for (auto _ : state) {
        FlatModel fresh;
        QV_BENCH_CHECK(FlatRead(file, fresh) == file.data() + file.size(), "flat read: the whole file");
        benchmark::DoNotOptimize(fresh.vertices.data());
        model = std::move(fresh);
    }
    QV_BENCH_CHECK_EQ(model.vertices.size(), streams.vertices.size(), "flat read: vertices");
    QV_BENCH_CHECK(std::memcmp(model.vertices.data(), streams.vertices.data(), sizeof(FlatVertex) * model.vertices.size()) == 0,
                   "flat read: the vertices");
    QV_BENCH_CHECK_EQ(model.triangles.size(), streams.triangles.size(), "flat read: triangles");
    QV_BENCH_CHECK(std::memcmp(model.triangles.data(), streams.triangles.data(), sizeof(FlatTriangle) * model.triangles.size()) == 0,
                   "flat read: the triangles");
    QV_BENCH_CHECK_EQ(model.parts.size(), streams.parts.size(), "flat read: parts");
    for (std::size_t p = 0; p < model.parts.size(); ++p) {
        QV_BENCH_CHECK(model.parts[p].strip == streams.parts[p].strip, "flat read: a part's strip");
        QV_BENCH_CHECK(model.parts[p].list == streams.parts[p].list, "flat read: a part's list");
    }
    state.counters["bytes"] = static_cast<double>(file.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_MdlCarBody_FlatRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
