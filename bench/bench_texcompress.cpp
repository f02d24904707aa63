// The CPU work of finalising an IMG texture, against its peers, on 1024 x 1024 R8G8B8A8 pictures made
// here (argument 0: photographic-like, smooth multi-octave noise with soft edges; argument 1: synthetic,
// flat cells, hard lines, ramps and small glyph-like marks):
//   Bc1_<side>/<picture>, Bc3_<side>/<picture>: block compression of the whole picture; the engine's
//     encoder (qvTex::Compress) against libsquish's range fit (its fast mode, the same kind of endpoint
//     search as ours) and its cluster fit (its default, slower and better);
// libsquish runs its blocks on OpenMP threads (Debian builds it so): compare real times, not CPU times.
// BC1 is given the pictures made opaque, as the engine only picks BC1 for colour without alpha.
//   MipChain_<side>/<picture>: the full chain of eleven levels, each level a 2 x 2 box filter of the one
//     above; the engine's qvTex::GenerateMipMaps against stb_image_resize with its box filter.
// Checks: every side's blocks are decoded with one decoder (libsquish's) and the RMSE against the
// picture is the "rmse" counter; each side stops the program when its RMSE passes the picture's limit.
// Every level of each side's mip chain must lie within 1 of a plain rounded 2 x 2 mean of the level above.
#include <benchmark/benchmark.h>

#if defined(QV_HAVE_SQUISH)
#include <squish.h>
#endif
#if defined(QV_HAVE_STB)
#include <stb_image_resize.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "platform/d3d11/qvD3D_Types.h"
#include "platform/d3d11/qvDXGI_Formats.h"
#include "platform/texconv/qvTex_Compress.h"
#include "platform/texconv/qvTex_Mips.h"
#include "platform/texconv/qvTex_ScratchImage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kSide = 1024;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
constexpr int kLevels = 11;  // 1024 down to 1

std::uint8_t Clamp8(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Smooth value noise: random values on a lattice `cell` texels apart, bilinear with a smoothstep between.
class ValueNoise {
public:
    ValueNoise(int cell, std::uint32_t seed) : m_cell(cell), m_n(kSide / cell + 2), m_values(m_n * m_n) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (double& v : m_values) v = unit(random);
    }
    double At(int x, int y) const {
        const int cx = x / m_cell, cy = y / m_cell;
        const double fx = Smooth(static_cast<double>(x % m_cell) / m_cell);
        const double fy = Smooth(static_cast<double>(y % m_cell) / m_cell);
        const double top = Lerp(V(cx, cy), V(cx + 1, cy), fx);
        const double bottom = Lerp(V(cx, cy + 1), V(cx + 1, cy + 1), fx);
        return Lerp(top, bottom, fy);
    }

private:
    static double Smooth(double t) { return t * t * (3.0 - 2.0 * t); }
    static double Lerp(double a, double b, double t) { return a + (b - a) * t; }
    double V(int x, int y) const { return m_values[static_cast<std::size_t>(y) * m_n + x]; }
    int m_cell;
    int m_n;
    std::vector<double> m_values;
};

// Light and colour vary slowly, detail adds finer octaves and a little grain, and a few soft-edged
// discs stand for objects; alpha is a smooth mask.
Bytes Photographic() {
    const ValueNoise o1(256, 1), o2(64, 2), o3(16, 3), o4(4, 4), hue(128, 5), sat(256, 6), mask(128, 7);
    std::mt19937 random(8);
    std::normal_distribution<double> grain(0.0, 3.0);
    Bytes out(kPixels * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            double light = 0.5 * o1.At(x, y) + 0.25 * o2.At(x, y) + 0.15 * o3.At(x, y) + 0.1 * o4.At(x, y);
            const double dx = (x % 341) - 170.0, dy = (y % 293) - 146.0;
            const double disc = std::sqrt(dx * dx + dy * dy);
            if (disc < 90.0) light *= 0.55 + 0.45 * std::clamp((disc - 80.0) / 10.0, 0.0, 1.0);
            const double h = hue.At(x, y) * 6.2831853, s = 0.15 + 0.35 * sat.At(x, y);
            const double base = 255.0 * light;
            std::uint8_t* p = &out[(static_cast<std::size_t>(y) * kSide + x) * 4];
            p[0] = Clamp8(base * (1.0 + s * std::cos(h)) + grain(random));
            p[1] = Clamp8(base * (1.0 + s * std::cos(h - 2.0944)) + grain(random));
            p[2] = Clamp8(base * (1.0 + s * std::cos(h + 2.0944)) + grain(random));
            p[3] = Clamp8(255.0 * std::clamp(mask.At(x, y) * 1.6 - 0.3, 0.0, 1.0));
        }
    return out;
}

// What artists paint or tools generate: flat cells of a small palette, hard diagonal lines, linear ramps,
// a fine checker and glyph-like marks; alpha is cut-out (0 or 255) in some cells and a ramp in others.
Bytes Synthetic() {
    static constexpr std::uint8_t kPalette[8][3] = {{200, 30, 30}, {30, 160, 40},  {20, 40, 190},  {230, 220, 40},
                                                    {250, 250, 250}, {10, 10, 10}, {120, 60, 160}, {250, 140, 0}};
    std::mt19937 random(9);
    std::vector<int> cellColour(32 * 32), glyphs(32 * 32);
    for (int& c : cellColour) c = static_cast<int>(random() % 8);
    for (int& g : glyphs) g = static_cast<int>(random() & 0xFFFF);
    Bytes out(kPixels * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int cell = (y / 32) * 32 + x / 32;
            const int kind = (x / 32 + 3 * (y / 32)) % 5;
            const std::uint8_t* c = kPalette[cellColour[cell]];
            std::uint8_t r = c[0], g = c[1], b = c[2], a = 255;
            switch (kind) {
                case 0: break;  // flat
                case 1:         // ramp
                    r = static_cast<std::uint8_t>((x % 32) * 8);
                    g = static_cast<std::uint8_t>((y % 32) * 8);
                    a = static_cast<std::uint8_t>(((x + y) % 64) * 4);
                    break;
                case 2:  // fine checker
                    if (((x ^ y) & 2) != 0) r = g = b = 20;
                    break;
                case 3:  // diagonal lines, cut-out alpha
                    if ((x + y) % 11 < 2) {
                        r = 255, g = 255, b = 255;
                    } else if ((x - y + 1024) % 13 < 3) {
                        a = 0;
                    }
                    break;
                default: {  // glyph-like marks: a 4 x 4 grid of on/off 8 x 8 squares, drawn 1 texel thick
                    const int gx = (x % 32) / 8, gy = (y % 32) / 8;
                    const bool on = ((glyphs[cell] >> (gy * 4 + gx)) & 1) != 0;
                    const bool edge = (x % 8) == 0 || (y % 8) == 0;
                    if (on && edge) r = g = b = 0;
                    break;
                }
            }
            std::uint8_t* p = &out[(static_cast<std::size_t>(y) * kSide + x) * 4];
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        }
    return out;
}

Bytes Opaque(Bytes picture) {
    for (std::size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;
    return picture;
}

// BC1 gets the pictures without their alpha: a BC1 texture is opaque (the engine picks BC3 when alpha
// matters), and libsquish would otherwise spend blocks on punch-through transparency.
const Bytes& Picture(int kind, bool opaque = false) {
    static const Bytes photographic = Photographic();
    static const Bytes synthetic = Synthetic();
    static const Bytes opaquePhotographic = Opaque(photographic);
    static const Bytes opaqueSynthetic = Opaque(synthetic);
    if (opaque) return kind == 0 ? opaquePhotographic : opaqueSynthetic;
    return kind == 0 ? photographic : synthetic;
}

// The RMSE limits per channel value, loose enough for a fast encoder and tight enough that a broken one
// (wrong endpoints, swapped channels, misplaced blocks) fails: [picture][bc1, bc3].
constexpr double kRmseLimit[2][2] = {{6.0, 6.0}, {6.0, 6.0}};

#if defined(QV_HAVE_SQUISH)
// The RMSE over every decoded channel that the format carries (RGB for BC1, RGBA for BC3), one decoder
// for every side so the figures compare encoders only.
double Rmse(const Bytes& picture, const std::uint8_t* blocks, bool bc3) {
    const int flags = bc3 ? squish::kDxt5 : squish::kDxt1;
    const std::size_t blockBytes = bc3 ? 16 : 8;
    const int channels = bc3 ? 4 : 3;
    double sum = 0.0;
    std::uint8_t texels[16 * 4];
    for (int by = 0; by < kSide / 4; ++by)
        for (int bx = 0; bx < kSide / 4; ++bx) {
            squish::Decompress(texels, blocks + (static_cast<std::size_t>(by) * (kSide / 4) + bx) * blockBytes, flags);
            for (int i = 0; i < 16; ++i) {
                const std::uint8_t* p = &picture[((static_cast<std::size_t>(by) * 4 + i / 4) * kSide + bx * 4 + i % 4) * 4];
                for (int ch = 0; ch < channels; ++ch) {
                    const double d = static_cast<double>(texels[i * 4 + ch]) - p[ch];
                    sum += d * d;
                }
            }
        }
    return std::sqrt(sum / (static_cast<double>(kPixels) * channels));
}

void CheckBlocks(benchmark::State& state, const std::uint8_t* blocks, bool bc3, int kind) {
    const double rmse = Rmse(Picture(kind, !bc3), blocks, bc3);
    state.counters["rmse"] = rmse;
    QV_BENCH_CHECK(rmse < kRmseLimit[kind][bc3 ? 1 : 0],
                   std::string(bc3 ? "BC3" : "BC1") + " RMSE " + std::to_string(rmse) + " past the limit");
}
#endif

qvTex::Image SourceImage(const Bytes& picture) {
    return qvTex::Image{kSide, kSide, QVDXGI_FORMAT_R8G8B8A8_UNORM, kSide * 4, kPixels * 4,
                        const_cast<std::uint8_t*>(picture.data())};
}

qvTex::TexMetadata SourceMetadata() {
    qvTex::TexMetadata metadata;
    metadata.width = kSide;
    metadata.height = kSide;
    metadata.format = QVDXGI_FORMAT_R8G8B8A8_UNORM;
    return metadata;
}

void EngineCompress(benchmark::State& state, bool bc3) {
    const int kind = static_cast<int>(state.range(0));
    const qvTex::Image source = SourceImage(Picture(kind, !bc3));
    const qvTex::TexMetadata metadata = SourceMetadata();
    const std::uint32_t format = bc3 ? QVDXGI_FORMAT_BC3_UNORM : QVDXGI_FORMAT_BC1_UNORM;
    qvTex::ScratchImage blocks;
    for (auto _ : state) {
        const qvHRESULT hr = qvTex::Compress(&source, 1, metadata, format, qvTex::TEX_COMPRESS_DEFAULT, 0.5f, blocks);
        QV_BENCH_CHECK(!qvD3D_Failed(hr), "qvTex::Compress failed");
        benchmark::DoNotOptimize(blocks.GetPixels());
    }
    QV_BENCH_CHECK_EQ(blocks.GetPixelsSize(), kPixels / (bc3 ? 1 : 2), "compressed size");
#if defined(QV_HAVE_SQUISH)
    CheckBlocks(state, blocks.GetPixels(), bc3, kind);
#endif
}

void BM_Bc1_Engine(benchmark::State& state) { EngineCompress(state, false); }
void BM_Bc3_Engine(benchmark::State& state) { EngineCompress(state, true); }
BENCHMARK(BM_Bc1_Engine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bc3_Engine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(QV_HAVE_SQUISH)
void SquishCompress(benchmark::State& state, bool bc3, int fit) {
    const int kind = static_cast<int>(state.range(0));
    const Bytes& picture = Picture(kind, !bc3);
    const int flags = (bc3 ? squish::kDxt5 : squish::kDxt1) | fit;
    Bytes blocks(static_cast<std::size_t>(squish::GetStorageRequirements(kSide, kSide, flags)));
    for (auto _ : state) {
        squish::CompressImage(picture.data(), kSide, kSide, blocks.data(), flags);
        benchmark::DoNotOptimize(blocks.data());
    }
    QV_BENCH_CHECK_EQ(blocks.size(), kPixels / (bc3 ? 1 : 2), "compressed size");
    CheckBlocks(state, blocks.data(), bc3, kind);
}

void BM_Bc1_SquishRange(benchmark::State& state) { SquishCompress(state, false, squish::kColourRangeFit); }
void BM_Bc1_SquishCluster(benchmark::State& state) { SquishCompress(state, false, squish::kColourClusterFit); }
void BM_Bc3_SquishRange(benchmark::State& state) { SquishCompress(state, true, squish::kColourRangeFit); }
void BM_Bc3_SquishCluster(benchmark::State& state) { SquishCompress(state, true, squish::kColourClusterFit); }
BENCHMARK(BM_Bc1_SquishRange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bc1_SquishCluster)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bc3_SquishRange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bc3_SquishCluster)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// ---- mip chains

// Each level after the first must be within 1 of the rounded mean of the 2 x 2 texels above it (the two
// sides round halves differently); levels are tightly packed, width * 4 bytes a row.
void CheckChain(const std::vector<const std::uint8_t*>& levels, const std::vector<std::size_t>& pitches) {
    QV_BENCH_CHECK_EQ(levels.size(), static_cast<std::size_t>(kLevels), "levels");
    int side = kSide;
    int worst = 0;
    for (int level = 1; level < kLevels; ++level) {
        const int half = side / 2;
        const std::uint8_t* above = levels[level - 1];
        const std::uint8_t* here = levels[level];
        for (int y = 0; y < half; ++y)
            for (int x = 0; x < half; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    const auto at = [&](int ax, int ay) { return above[ay * pitches[level - 1] + ax * 4 + ch]; };
                    const int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                    const int expected = (sum + 2) / 4;
                    worst = std::max(worst, std::abs(here[y * pitches[level] + x * 4 + ch] - expected));
                }
        side = half;
    }
    QV_BENCH_CHECK(worst <= 1, "mip texel " + std::to_string(worst) + " away from the 2 x 2 mean");
}

void BM_MipChain_Engine(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const qvTex::Image source = SourceImage(Picture(kind));
    const qvTex::TexMetadata metadata = SourceMetadata();
    qvTex::ScratchImage chain;
    for (auto _ : state) {
        const qvHRESULT hr = qvTex::GenerateMipMaps(&source, 1, metadata, qvTex::TEX_FILTER_DEFAULT, 0, chain);
        QV_BENCH_CHECK(!qvD3D_Failed(hr), "qvTex::GenerateMipMaps failed");
        benchmark::DoNotOptimize(chain.GetPixels());
    }
    std::vector<const std::uint8_t*> levels;
    std::vector<std::size_t> pitches;
    for (std::size_t i = 0; i < chain.GetImageCount(); ++i) {
        levels.push_back(chain.GetImages()[i].pixels);
        pitches.push_back(chain.GetImages()[i].rowPitch);
    }
    QV_BENCH_CHECK(std::equal(levels[0], levels[0] + kPixels * 4, Picture(kind).data()), "top level differs");
    CheckChain(levels, pitches);
}
BENCHMARK(BM_MipChain_Engine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(QV_HAVE_STB)
// The same work as the engine's: a block for the whole chain, the top level copied in, every level
// resized from the one above with the box filter, all four channels alike (no alpha weighting).
void BM_MipChain_Stb(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Bytes& picture = Picture(kind);
    std::vector<std::size_t> offsets;
    std::size_t total = 0;
    for (int level = 0, side = kSide; level < kLevels; ++level, side /= 2) {
        offsets.push_back(total);
        total += static_cast<std::size_t>(side) * side * 4;
    }
    Bytes chain(total);
    for (auto _ : state) {
        std::copy(picture.begin(), picture.end(), chain.begin());
        for (int level = 1, side = kSide; level < kLevels; ++level, side /= 2) {
            const int ok = stbir_resize_uint8_generic(chain.data() + offsets[level - 1], side, side, 0,
                                                      chain.data() + offsets[level], side / 2, side / 2, 0, 4,
                                                      STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX,
                                                      STBIR_COLORSPACE_LINEAR, nullptr);
            QV_BENCH_CHECK(ok != 0, "stbir_resize_uint8_generic failed");
        }
        benchmark::DoNotOptimize(chain.data());
    }
    std::vector<const std::uint8_t*> levels;
    std::vector<std::size_t> pitches;
    for (int level = 0, side = kSide; level < kLevels; ++level, side /= 2) {
        levels.push_back(chain.data() + offsets[level]);
        pitches.push_back(static_cast<std::size_t>(side) * 4);
    }
    CheckChain(levels, pitches);
}
BENCHMARK(BM_MipChain_Stb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
