// Technique look-up: 1,000,000 requests over 2,000 techniques in 50 effects, each request computing its
// key (the lighting key of a pipeline-state word and five permutation bytes) and finding the technique's
// passes. The engine's effects keep their techniques in a std::unordered_map; the peer answers the same
// requests from an absl::flat_hash_map of each effect's techniques. The check: every request found its
// technique's one pass, and both sides saw the same passes.
#include <benchmark/benchmark.h>

#ifdef QV_HAVE_ABSL_FLAT_HASH_MAP
#include <absl/container/flat_hash_map.h>
#endif

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_TechniqueKey.h"

namespace {

constexpr int kEffects = 50;
constexpr int kTechniquesPerEffect = 40;
constexpr int kRequests = 1000000;

// The inputs of a key rather than the key itself, so that each look-up has to compute it. `effect`
// indexes both `Scene::effects` and the per-effect lists of permutations.
struct Request {
    int effect;
    std::uint32_t word;
    std::uint8_t bytes[5];
};

// Both benchmarks share this one scene. For each effect the constructor keeps the requests whose
// keys became techniques, then draws the request stream from those lists alone, so a look-up that
// finds nothing is an error and not a legitimate miss.
struct Scene {
    Scene() {
        // A fixed seed and plain modulo draws, with no standard distribution, give the same
        // techniques and request order on every run and with every standard library.
        std::mt19937 random(1950);
        std::vector<std::vector<Request>> permutations(kEffects);
        for (int e = 0; e < kEffects; ++e) {
            auto effect = std::make_unique<QV::Graphics::Effect>(("bench_effect_" + std::to_string(e)).c_str());
            std::vector<QV::Graphics::Technique> techniques;
            while (static_cast<int>(techniques.size()) < kTechniquesPerEffect) {
                Request request{e, static_cast<std::uint32_t>(random()), {}};
                for (std::uint8_t& b : request.bytes) b = static_cast<std::uint8_t>(random() % 4);
                QV::Graphics::Technique technique;
                technique.name = "Lighting";
                technique.hash = QV::Graphics::MakeLightingKey(request.word, request.bytes).hash;
                // Exactly one pass per technique makes the expected total of passes equal to the
                // number of requests.
                technique.passes.Resize(1);
                bool taken = false;
                // Techniques are found by hash, so two permutations with the same one could not be
                // told apart. A repeated hash is dropped and drawn again, and the loop runs until
                // the effect has 40 distinct ones.
                for (const QV::Graphics::Technique& other : techniques) taken = taken || other.hash == technique.hash;
                if (taken) continue;
                techniques.push_back(technique);
                permutations[e].push_back(request);
            }
            effect->SetTechniques(std::move(techniques));
            effects.push_back(std::move(effect));
        }
        // With 1,000,000 draws over 2,000 permutations, each comes up about 500 times on average,
        // in random order across the effects.
        for (int i = 0; i < kRequests; ++i) {
            const std::vector<Request>& of = permutations[random() % kEffects];
            requests.push_back(of[random() % of.size()]);
        }
        // Built once here, so the timed loops only look up.
        for (const Request& request : requests) effects[request.effect]->GetTechnique(Key(request));
    }
    // Both timed loops call this for each request, so the cost of making the key weighs equally on
    // the two sides.
    static QV::Graphics::TechniqueKey Key(const Request& request) {
        return QV::Graphics::MakeLightingKey(request.word, request.bytes);
    }

    std::vector<std::unique_ptr<QV::Graphics::Effect>> effects;
    std::vector<Request> requests;
};

// Built on the first call, which each benchmark makes before its timed loop, and kept until exit,
// so pass addresses taken by one benchmark still hold in the other.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

// The sum of the first passes' addresses: both sides must find the same passes.
std::uintptr_t g_engineSum = 0;

void BM_TechniqueLookup_Engine(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        std::uint64_t passes = 0;
        std::uintptr_t sum = 0;
        for (const Request& request : scene.requests) {
            const QV::Graphics::Effect::PassRange range = scene.effects[request.effect]->GetTechnique(Scene::Key(request));
            passes += static_cast<std::uint64_t>(range.second - range.first);
            sum += reinterpret_cast<std::uintptr_t>(range.first);
        }
        benchmark::DoNotOptimize(sum);
        QV_BENCH_CHECK_EQ(passes, static_cast<std::uint64_t>(kRequests), "every request finds its one pass");
        // Kept for the peer's check. It stays 0 if this benchmark has not run, for instance when a
        // filter leaves it out.
        g_engineSum = sum;
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_TechniqueLookup_Engine)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_ABSL_FLAT_HASH_MAP
void BM_TechniqueLookup_Absl(benchmark::State& state) {
    Scene& scene = TheScene();
    // The maps point at the engine's own `Technique` objects instead of copies, which is why the
    // pass addresses can be compared. They are filled before the timed loop, so only finding is
    // measured.
    std::vector<absl::flat_hash_map<std::uint32_t, QV::Graphics::Technique*>> maps(kEffects);
    for (int e = 0; e < kEffects; ++e)
        for (auto& entry : scene.effects[e]->GetTechniqueList().map) maps[e][entry.first] = &entry.second;
    for (auto _ : state) {
        std::uint64_t passes = 0;
        std::uintptr_t sum = 0;
        for (const Request& request : scene.requests) {
            const auto found = maps[request.effect].find(Scene::Key(request).hash);
            // A miss adds no pass, so the count falls short of `kRequests` and the check after the
            // loop reports it.
            if (found == maps[request.effect].end()) continue;
            const QV::Graphics::Technique& technique = *found->second;
            passes += technique.passes.count();
            sum += reinterpret_cast<std::uintptr_t>(technique.passes.begin());
        }
        benchmark::DoNotOptimize(sum);
        QV_BENCH_CHECK_EQ(passes, static_cast<std::uint64_t>(kRequests), "every request finds its one pass");
        if (g_engineSum != 0) QV_BENCH_CHECK(sum == g_engineSum, "the same passes as the engine's look-up");
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_TechniqueLookup_Absl)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
