// Menu part drawing without the 2D queue: a tree of a root and four levels of ten sub-parts each
// (10,000 leaves), every part composed from its parent's draw state (colour and alpha multiplied, blend
// mode inherited, its local transform from origin, scale, skew, rotation and position times the parent's)
// and culled against a 1920 x 1080 target; the parts kept count their draws. The peer does the same
// arithmetic with glm::mat3 (column vectors, so each product is taken the other way round) over the same
// part values in the same order, and both sides must count the same parts on screen. The engine's side
// also takes the graphics lock and sets the 2D pixel shader around each part, as its drawing must.
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"

#include <benchmark/benchmark.h>

#include "bench/qv_BenchCheck.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(QV_HAVE_GLM)
#include <glm/glm.hpp>
#endif

namespace {

constexpr int kFanOut = 10;
constexpr int kLevels = 4;
constexpr float kDegreesToRadians = 0.017453292f;
const CZorvDrawTarget kTarget{1920, 1080};

// What every part of the tree is given, by its number in creation (depth-first) order.
struct PartValues {
    float x, y, origin, scale, skewX, skewY, rotation;
    std::uint32_t alpha;
};

PartValues ValuesOf(int n, int level) {
    const float spread = level == 0 ? 600.0f : 90.0f;
    PartValues v;
    v.x = static_cast<float>(n % 7) * spread - 2.5f * spread + 0.37f;
    v.y = static_cast<float>(n % 5) * spread * 0.6f - spread + 0.29f;
    v.origin = static_cast<float>(n % 3) * 2.0f;
    v.scale = 1.0f + static_cast<float>(n % 4) * 0.05f;
    v.skewX = n % 11 == 0 ? 10.0f : 0.0f;
    v.skewY = 0.0f;
    v.rotation = n % 6 == 0 ? static_cast<float>(n % 90) : 0.0f;
    v.alpha = n % 13 == 0 ? 0u : 255u;
    return v;
}

class CountingPart : public CZorvMenuItemPart {
public:
    explicit CountingPart(int* draws) : m_draws(draws) {}
    void Draw(const CZorvDrawState&) override { ++*m_draws; }

private:
    int* m_draws;
};

struct EngineTree {
    int draws = 0;
    int made = 0;
    std::unique_ptr<CountingPart> root;

    void Grow(CZorvMenuItemPart* parent, int level) {
        if (level == kLevels) return;
        for (int i = 0; i < kFanOut; ++i) {
            auto* part = new CountingPart(&draws);
            const PartValues v = ValuesOf(made++, level);
            part->SetPosition(v.x, v.y, 0, 0);
            part->SetOrigin(v.origin, v.origin, 0, 0);
            part->SetScale(v.scale, 0, 0);
            part->SetSkew(v.skewX, v.skewY, 0, 0);
            part->SetRotation(v.rotation, 1, 0, 0);
            part->SetAlpha(static_cast<float>(v.alpha), 0, 0);
            parent->AddSubPart(part);
            Grow(part, level + 1);
        }
    }
    EngineTree() : root(std::make_unique<CountingPart>(&draws)) {
        root->SetPosition(960.0f, 540.0f, 0, 0);
        Grow(root.get(), 0);
    }
};

void BM_MenuPartsCompose_Engine(benchmark::State& state) {
    EngineTree tree;
    CZorvDrawState screen;
    screen.target = &kTarget;
    int expected = -1;
    for (auto _ : state) {
        tree.draws = 0;
        tree.root->Render(screen, true);
        benchmark::DoNotOptimize(tree.draws);
        if (expected < 0) expected = tree.draws;
    }
    QV_BENCH_CHECK_EQ(tree.draws, expected, "the same parts drawn every frame");
    state.counters["drawn"] = static_cast<double>(tree.draws);
    state.SetItemsProcessed(state.iterations() * tree.made);
}
BENCHMARK(BM_MenuPartsCompose_Engine)->Unit(benchmark::kMicrosecond);

#if defined(QV_HAVE_GLM)

struct GlmPart {
    PartValues v;
    std::vector<GlmPart> subParts;
};

struct GlmTree {
    int made = 0;
    GlmPart root;
    void Grow(GlmPart& parent, int level) {
        if (level == kLevels) return;
        parent.subParts.resize(kFanOut);
        for (GlmPart& part : parent.subParts) {
            part.v = ValuesOf(made++, level);
            Grow(part, level + 1);
        }
    }
    GlmTree() {
        root.v = {960.0f, 540.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 255u};
        Grow(root, 0);
    }
};

glm::mat3 Local(const PartValues& v) {
    glm::mat3 m(1.0f);
    m[2] = glm::vec3(-v.origin * v.scale, -v.origin * v.scale, 1.0f);
    m[0][0] = v.scale;
    m[1][1] = v.scale;
    if (v.skewX != 0.0f || v.skewY != 0.0f) {
        const float sx = v.skewX * kDegreesToRadians;
        const float sy = v.skewY * kDegreesToRadians;
        glm::mat3 k(1.0f);
        k[0] = glm::vec3(std::cos(sy), std::sin(sy), 0.0f);
        k[1] = glm::vec3(-std::sin(sx), std::cos(sx), 0.0f);
        m = k * m;
    }
    if (v.rotation != 0.0f) {
        const float r = v.rotation * kDegreesToRadians;
        glm::mat3 rot(1.0f);
        rot[0] = glm::vec3(std::cos(r), std::sin(r), 0.0f);
        rot[1] = glm::vec3(-std::sin(r), std::cos(r), 0.0f);
        m = rot * m;
    }
    m[2][0] += v.x;
    m[2][1] += v.y;
    return m;
}

bool OnScreen(const glm::mat3& m, float width, float height) {
    const float terms[4] = {m[0][0] * width, m[1][0] * height, m[0][1] * width, m[1][1] * height};
    const float left = m[2][0] + std::fmin(terms[0], 0.0f) + std::fmin(terms[1], 0.0f);
    const float right = m[2][0] + std::fmax(terms[0], 0.0f) + std::fmax(terms[1], 0.0f);
    const float top = m[2][1] + std::fmin(terms[2], 0.0f) + std::fmin(terms[3], 0.0f);
    const float bottom = m[2][1] + std::fmax(terms[2], 0.0f) + std::fmax(terms[3], 0.0f);
    if (right < 0.0f || bottom < 0.0f) return false;
    return !(left > static_cast<float>(kTarget.width) || top > static_cast<float>(kTarget.height));
}

std::uint32_t MultiplyAlpha(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t x = a * b;
    return (x + (x >> 8) + 128u) >> 8;
}

void Draw(const GlmPart& part, const glm::mat3& parent, std::uint32_t parentAlpha, bool skipSelf, int* draws) {
    const glm::mat3 m = parent * Local(part.v);
    const std::uint32_t alpha = MultiplyAlpha(part.v.alpha, parentAlpha);
    if (part.v.alpha == 0) return;
    if (!skipSelf && OnScreen(m, 10.0f, 10.0f)) ++*draws;
    if (alpha == 0) return;
    for (const GlmPart& sub : part.subParts) Draw(sub, m, alpha, false, draws);
}

void BM_MenuPartsCompose_Glm(benchmark::State& state) {
    GlmTree tree;
    EngineTree reference;
    CZorvDrawState screen;
    screen.target = &kTarget;
    reference.root->Render(screen, true);
    int draws = 0;
    for (auto _ : state) {
        draws = 0;
        Draw(tree.root, glm::mat3(1.0f), 255u, true, &draws);
        benchmark::DoNotOptimize(draws);
    }
    QV_BENCH_CHECK_EQ(draws, reference.draws, "parts on screen, against the engine's count");
    state.counters["drawn"] = static_cast<double>(draws);
    state.SetItemsProcessed(state.iterations() * tree.made);
}
BENCHMARK(BM_MenuPartsCompose_Glm)->Unit(benchmark::kMicrosecond);

#endif

}  // namespace

BENCHMARK_MAIN();
