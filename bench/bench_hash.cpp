// Hashes and digests against their peers:
//   CRC-32: qv_CRC32 (slicing-by-16) vs the plain byte-at-a-time table loop, zlib crc32 and libdeflate;
//   SHA-256: qv_SHA256 vs OpenSSL's EVP digest;
//   xxHash-32: the stream object (heap state, piecewise feed) vs one direct XXH32 call.
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/hash/qv_SHA256.h"
#include "engine/system/hash/qv_XXHash.h"

#include <benchmark/benchmark.h>
#include <xxhash.h>
#include <zlib.h>

#ifdef QV_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#ifdef QV_HAVE_LIBCRYPTO
#include <openssl/evp.h>
#endif

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {
std::vector<uint8_t> BenchBytes(size_t size) {
    std::mt19937 rng(2024);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

// The plain reference: one 256-entry table, one byte per step.
uint32_t BenchCRC32Bytewise(uint32_t value, const uint8_t* p, size_t length) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = ~value;
    while (length--) crc = table[(crc ^ *p++) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

void CRCSizes(benchmark::internal::Benchmark* b) {
    for (int64_t size = 1024; size <= 16 * 1024 * 1024; size *= 16) b->Arg(size);
    b->Arg(16 * 1024 * 1024);
}

void BM_CRC32_Qv(benchmark::State& state) {
    const auto bytes = BenchBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(qv_CRC32(0, bytes.data(), bytes.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CRC32_Qv)->Apply(CRCSizes);

void BM_CRC32_BytewiseLoop(benchmark::State& state) {
    const auto bytes = BenchBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(BenchCRC32Bytewise(0, bytes.data(), bytes.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CRC32_BytewiseLoop)->Apply(CRCSizes);

void BM_CRC32_Zlib(benchmark::State& state) {
    const auto bytes = BenchBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CRC32_Zlib)->Apply(CRCSizes);

#ifdef QV_HAVE_LIBDEFLATE
void BM_CRC32_Libdeflate(benchmark::State& state) {
    const auto bytes = BenchBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(libdeflate_crc32(0, bytes.data(), bytes.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CRC32_Libdeflate)->Apply(CRCSizes);
#endif

void BM_SHA256_Qv(benchmark::State& state) {
    const auto bytes = BenchBytes(static_cast<size_t>(state.range(0)));
    uint8_t digest[qvSHA256_DigestSize];
    for (auto _ : state) {
        qvSHA256Context ctx;
        qv_SHA256_Start(&ctx);
        qv_SHA256_Add(&ctx, bytes.data(), bytes.size());
        qv_SHA256_Finish(&ctx, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SHA256_Qv)->Arg(4096)->Arg(1 << 20);

#ifdef QV_HAVE_LIBCRYPTO
void BM_SHA256_OpenSSL(benchmark::State& state) {
    const auto bytes = BenchBytes(static_cast<size_t>(state.range(0)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        EVP_DigestUpdate(ctx, bytes.data(), bytes.size());
        EVP_DigestFinal_ex(ctx, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SHA256_OpenSSL)->Arg(4096)->Arg(1 << 20);
#endif

void BM_XXHash_Stream(benchmark::State& state) {
    const auto bytes = BenchBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        qv_XXHashStream stream(0);
        stream.Add(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(stream.Finish());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XXHash_Stream)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);

void BM_XXHash_Direct(benchmark::State& state) {
    const auto bytes = BenchBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(XXH32(bytes.data(), bytes.size(), 0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XXHash_Direct)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);
}  // namespace

BENCHMARK_MAIN();
