// The car structure's hot paths, each against the least work that gives the same result:
//   - CarMatrices: refreshing the car matrices of a 300-part tree after the whole tree was marked moved
//     (the engine: each part under its own lock, parent first) against a plain recursive transform walk
//     without locks over the same lumps (the floor). Both produce the same matrices.
//   - StructureRead: a generated 500-part structure file read through the real reader (SAX parse plus a
//     Lua compile and run per element text). No peer reads this format; the parse alone is compared with
//     expat and pugixml in bench_game_xml, so this line shows what the scripts add.
//   - CrashSoundRecord: 8 threads recording 1,024 crash sound requests in a frame under the crash-sound
//     lock, then the frame's sort and start, against the same requests appended through an atomic index
//     into the same array and sorted (the lock-free floor). Both keep the same events.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/loading/CarStructureReader.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehiclesStartup.h"

namespace {

constexpr int kBenchTreeParts = 300;
constexpr int kBenchFileParts = 500;
constexpr int kBenchThreads = 8;
constexpr int kBenchRequestsPerThread = kCrashSoundsMaxEvents / kBenchThreads;

// The scripted records need the game's script context; one for the whole program.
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

ScriptHost& Host() {
    static ScriptHost host;
    return host;
}

// ---- Car matrices ----

// A model of 300 lumps, three children to a lump (six levels), each turned and moved a little; one
// part per lump.
struct Tree {
    Tree() : structure(nullptr) {
        Host();
        model = std::make_unique<QV::Lump>("car");
        structure.modelRoot = model.get();
        std::vector<QV::Lump*> lumps{model.get()};
        for (int i = 1; i < kBenchTreeParts; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%03d", i);
            auto* lump = new QV::Lump(name);
            qv_M34_SetRotateY(&lump->localMatrix, static_cast<float>(i % 17));
            lump->localMatrix.m[3][0] = 0.01f * static_cast<float>(i % 5);
            lump->localMatrix.m[3][2] = 0.02f;
            lumps[static_cast<std::size_t>((i - 1) / 3)]->AppendChild(lump);
            lumps.push_back(lump);
        }
        structure.SetRootPart(nullptr, std::make_unique<CVehiclePart>("car", nullptr, &structure));
        parts.push_back(structure.GetRootPart());
        AddParts(model.get(), structure.GetRootPart());
    }
    void AddParts(QV::Lump* lump, CVehiclePart* part) {
        for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) {
            auto made = std::make_unique<CVehiclePart>(child->GetName(), part, &structure);
            CVehiclePart* raw = made.get();
            VehiclePart_AddChild(part, std::move(made));
            parts.push_back(raw);
            AddParts(child, raw);
        }
    }
    CCarStructure structure;
    std::unique_ptr<QV::Lump> model;
    std::vector<CVehiclePart*> parts;  // parents before children
};

Tree& SharedTree() {
    static Tree tree;
    return tree;
}

// The floor: each lump's car matrix from its parent's, no locks, no flags.
void PlainWalk(const QV::Lump* lump, const qvM34& parent, std::vector<qvM34>& out) {
    for (const QV::Lump* child = lump->firstChild; child; child = child->nextSibling) {
        qvM34 m;
        qv_M34_Mul(&m, child->localMatrix, parent);
        out.push_back(m);
        PlainWalk(child, m, out);
    }
}

float Checksum(const qvM34& m) { return m.m[0][0] + m.m[2][2] + m.m[3][0] + m.m[3][2]; }

// The two sides multiply the same matrices in a different grouping (the part walk from the part up, the
// plain walk from the root down), so their sums agree to rounding only.
bool Agree(float a, float b) { return std::fabs(a - b) <= 1e-4f * std::fabs(b) + 1e-4f; }

void BM_CarMatrices_Engine(benchmark::State& state) {
    Tree& tree = SharedTree();
    float sum = 0.0f;
    for (auto _ : state) {
        VehiclePart_MarkMoved(tree.structure.GetRootPart());
        sum = 0.0f;
        for (CVehiclePart* part : tree.parts) {
            VehiclePart_EnsureCarSpaceMatrix(part);
            sum += Checksum(part->carMatrix);
        }
        benchmark::DoNotOptimize(sum);
    }
    std::vector<qvM34> plain;
    PlainWalk(tree.model.get(), *qv_M34_Identity(), plain);
    float expected = Checksum(*qv_M34_Identity());
    for (const qvM34& m : plain) expected += Checksum(m);
    QV_BENCH_CHECK_EQ(Agree(sum, expected), true, "matrix checksum");
    state.SetItemsProcessed(state.iterations() * kBenchTreeParts);
}
BENCHMARK(BM_CarMatrices_Engine);

void BM_CarMatrices_PlainWalk(benchmark::State& state) {
    Tree& tree = SharedTree();
    std::vector<qvM34> out;
    out.reserve(kBenchTreeParts);
    float sum = 0.0f;
    for (auto _ : state) {
        out.clear();
        PlainWalk(tree.model.get(), *qv_M34_Identity(), out);
        sum = Checksum(*qv_M34_Identity());
        for (const qvM34& m : out) sum += Checksum(m);
        benchmark::DoNotOptimize(sum);
    }
    VehiclePart_MarkMoved(tree.structure.GetRootPart());
    float expected = 0.0f;
    for (CVehiclePart* part : tree.parts) {
        VehiclePart_EnsureCarSpaceMatrix(part);
        expected += Checksum(part->carMatrix);
    }
    QV_BENCH_CHECK_EQ(Agree(sum, expected), true, "matrix checksum");
    state.SetItemsProcessed(state.iterations() * kBenchTreeParts);
}
BENCHMARK(BM_CarMatrices_PlainWalk);

// ---- Structure read ----

void BM_StructureRead_Engine(benchmark::State& state) {
    Host();
    const std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/";
    const std::string name = "qv_bench_structure_" + std::to_string(::getpid());
    QV::Lump model("car");
    std::string xml = "<?xml version=\"1.0\"?>\n<STRUCTURE><ROOT name=\"car\">CDamageParameters:Set_Crushability(0)\n";
    for (int i = 1; i < kBenchFileParts; ++i) {
        char part[256];
        std::snprintf(part, sizeof part,
                      "<PART name=\"p%03d\">CDamageParameters:Set_Crushability(%d.5)\n"
                      "<WELD PARTNER=\"car\">CWeldParameters:Set_Weakness(0.%d)</WELD></PART>\n",
                      i, i % 3, i % 9);
        xml += part;
        char lump[16];
        std::snprintf(lump, sizeof lump, "p%03d", i);
        model.AppendChild(new QV::Lump(lump));
    }
    xml += "</ROOT></STRUCTURE>\n";
    {
        qvFileHandle* file = qv_FOpen((folder + name + ".xml").c_str(), "wb");
        qv_FWrite(file, xml.data(), xml.size());
        qv_FClose(file);
    }
    int parts = 0;
    for (auto _ : state) {
        CCarStructure structure(nullptr);
        structure.modelRoot = &model;
        structure.name = "bench";
        CarStructure_ReadXML(&structure, nullptr, folder, name.c_str());
        parts = structure.partCount;
        benchmark::DoNotOptimize(parts);
    }
    qv_Remove((folder + name + ".xml").c_str());
    QV_BENCH_CHECK_EQ(parts, kBenchFileParts, "parts read");
    state.SetItemsProcessed(state.iterations() * kBenchFileParts);
}
BENCHMARK(BM_StructureRead_Engine)->Unit(benchmark::kMillisecond);

// ---- Crash sound recording ----

class BenchLevel : public ICrashSoundsLevel {
public:
    bool HasSamples() const override { return true; }
    bool IsContinuous() const override { return false; }
    bool IsReplayAttached() const override { return false; }
    float GetThreshold() const override { return 0.0f; }
};

class BenchDefinition : public ICrashSoundsDefinition {
public:
    void AddRef() override {}
    void Release() override {}
    ICrashSoundsLevel* FindLevel(int, int, float, CrashSoundParameterBlock*) override { return &level; }
    bool HasSound(int, int, float) override { return true; }
    void SetFallback(ICrashSoundsDefinition*) override {}
    BenchLevel level;
};

class BenchRace : public IVehicleRace {
public:
    bool IsNetworked() const override { return false; }
    bool IsInNetworkSession() const override { return false; }
    void QueueTrailer(CVehicle*, const char*, const char*) override {}
    int GetRaceState() const override { return kCrashSoundsRaceState; }
    bool IsRaceRunning() const override { return true; }
    ICrashSoundsDefinition* GetDefaultCrashSounds() const override { return nullptr; }
    int GetVehicleCount() const override { return 0; }
    CVehicle* GetVehicle(int) const override { return nullptr; }
};

// What both sides keep: the sum of the stored intensities (each thread's requests are 1..128).
float StoredIntensity(const CrashSoundEvent* events, int count) {
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) sum += events[i].intensity;
    return sum;
}
constexpr float kExpectedIntensity = kBenchThreads * (kBenchRequestsPerThread * (kBenchRequestsPerThread + 1) / 2);

void BM_CrashSoundRecord_Engine(benchmark::State& state) {
    Vehicles_Startup();
    BenchRace race;
    Vehicles_SetRace(&race);
    CrashSounds_SwitchOn();
    BenchDefinition definition;
    CCarStructure structure(nullptr);
    CrashSounds* sounds = &structure.crashSounds;
    float kept = 0.0f;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kBenchThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 1; i <= kBenchRequestsPerThread; ++i) {
                    CrashSounds_Record(sounds, &structure, &definition, t % 4, 0, static_cast<float>(i), nullptr,
                                       nullptr, 1.0f, 1.0f);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        kept = StoredIntensity(sounds->events.data(), sounds->pending);
        CrashSounds_Update(sounds);  // the sort and start (no catalogue: nothing plays)
        benchmark::DoNotOptimize(kept);
    }
    Vehicles_SetRace(nullptr);
    Vehicles_Shutdown();
    QV_BENCH_CHECK_EQ(kept, kExpectedIntensity, "stored intensity");
    state.SetItemsProcessed(state.iterations() * kCrashSoundsMaxEvents);
}
BENCHMARK(BM_CrashSoundRecord_Engine)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_CrashSoundRecord_AtomicAppend(benchmark::State& state) {
    BenchDefinition definition;
    std::vector<CrashSoundEvent> events(kCrashSoundsMaxEvents);
    std::atomic<int> next{0};
    float kept = 0.0f;
    for (auto _ : state) {
        next = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kBenchThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 1; i <= kBenchRequestsPerThread; ++i) {
                    CrashSoundEvent event;
                    event.level = definition.FindLevel(t % 4, 0, static_cast<float>(i), &event.parameters);
                    event.category = t % 4;
                    event.intensity = static_cast<float>(i);
                    event.volume = 1.0f;
                    const int slot = next.fetch_add(1, std::memory_order_relaxed);
                    if (slot < kCrashSoundsMaxEvents) events[static_cast<std::size_t>(slot)] = event;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        const int count = std::min(next.load(), kCrashSoundsMaxEvents);
        kept = StoredIntensity(events.data(), count);
        std::stable_sort(events.begin(), events.begin() + count, CrashSoundEvent_Before);
        benchmark::DoNotOptimize(kept);
    }
    QV_BENCH_CHECK_EQ(kept, kExpectedIntensity, "stored intensity");
    state.SetItemsProcessed(state.iterations() * kCrashSoundsMaxEvents);
}
BENCHMARK(BM_CrashSoundRecord_AtomicAppend)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
