// Hashes and digests against their peers, each side checked against the same expected value:
//   CRC-32 of names (batches of 8 to 64 bytes, as the engine keys settings and resources) and of buffers
//   (1 KiB to 16 MiB): qv_CRC32 against libdeflate, zlib and the plain byte-at-a-time table loop;
//   SHA-1, SHA-256 and SHA-512 of 64 bytes to 1 MiB: the engine's digests against OpenSSL's EVP digests;
//   xxHash-32: the stream object (heap state, piecewise feed) against one direct XXH32 call.
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/hash/qv_SHA1.h"
#include "engine/system/hash/qv_SHA256.h"
#include "engine/system/hash/qv_SHA512.h"
#include "engine/system/hash/qv_XXHash.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <openssl/evp.h>
#include <xxhash.h>
#include <zlib.h>

#include <array>
#include <deque>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"

namespace {
// The seed is fixed, so a given size yields the same bytes in each run and on each side of a
// comparison.
std::vector<uint8_t> BenchBytes(size_t size) {
    std::mt19937 rng(2024);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

// The plain reference: one 256-entry table, one byte per step.
uint32_t BenchCRC32Bytewise(uint32_t value, const uint8_t* p, size_t length) {
    // The table is built on the first call. Both CRC helpers work out their expected value before
    // the timed loop, so its construction is never part of a measurement.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // One step per bit, lowest bit first, with the bit-reversed CRC-32 polynomial. For n =
            // 128 the set bit moves down for seven steps and is folded in at the eighth, so t[128]
            // is 0xEDB88320 itself.
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            t[n] = c;
        }
        return t;
    }();
    // The inversion here and at the return gives the usual CRC-32 convention: a start value of 0
    // becomes 0xFFFFFFFF inside. It also lets an earlier result be passed in as value to carry on,
    // and with a length of 0 value comes back unchanged.
    uint32_t crc = ~value;
    while (length--) crc = table[(crc ^ *p++) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

// ---- CRC-32 of names -----------------------------------------------------------------------------------

// 4,096 names of one length, packed one after another (so they lie at every alignment), like the keys
// the engine hashes: "cars\\item0042\\part_7.dds" and the like.
struct BenchNames {
    // There are no separators or terminators: name i is the length bytes starting at i * length.
    std::string bytes;
    size_t length;
    size_t count;
};

// Each length's names are made once and kept, so all the functions timed at that length hash the
// same bytes. The container is a deque because callers hold references into it, and push_back on a
// deque leaves those valid where a vector might move its elements.
const BenchNames& NamesOf(size_t length) {
    static std::deque<BenchNames> all;
    for (const BenchNames& n : all)
        if (n.length == length) return n;
    static const char* const kParts[] = {"cars", "levels", "ui", "fx", "audio", "item", "part", "wheel", ".dds", "_"};
    std::mt19937 rng(77u + static_cast<unsigned>(length));
    BenchNames names{std::string(), length, 4096};
    for (size_t i = 0; i < names.count; ++i) {
        // Pieces are added until the name is long enough and then cut to the exact length. For a
        // length of 8, "wheel42" has 7 characters, so another piece follows and only its first
        // character is kept.
        std::string name;
        while (name.size() < length) name += kParts[rng() % 10] + std::to_string(rng() % 100);
        names.bytes += name.substr(0, length);
    }
    all.push_back(names);
    return all.back();
}

// The CRCs are added up modulo 2^32, so one number stands for all 4,096 and none of the calls can
// be optimised away. The function is a template parameter so that the compiler can inline the
// lambda rather than call through a pointer.
template <class Crc>
uint32_t BenchCrcOfNames(const BenchNames& names, Crc crc) {
    uint32_t sum = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(names.bytes.data());
    for (size_t i = 0; i < names.count; ++i) sum += crc(p + i * names.length, names.length);
    return sum;
}

template <class Crc>
void BenchCrcNames(benchmark::State& state, Crc crc) {
    const BenchNames& names = NamesOf(static_cast<size_t>(state.range(0)));
    // The expected sum comes from the plain table loop rather than from any of the timed
    // functions, and is taken before the clock starts.
    const uint32_t expected =
        BenchCrcOfNames(names, [](const uint8_t* p, size_t n) { return BenchCRC32Bytewise(0, p, n); });
    uint32_t sum = 0;
    for (auto _ : state) {
        sum = BenchCrcOfNames(names, crc);
        benchmark::DoNotOptimize(sum);
    }
    QV_BENCH_CHECK_EQ(sum, expected, "sum of the name CRCs");
    // Items are names, so the reported rate is names per second whatever their length.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.count));
}

void NameLengths(benchmark::internal::Benchmark* b) {
    for (int64_t length : {8, 16, 32, 64}) b->Arg(length);
}

void BM_CRC32Names_Engine(benchmark::State& state) {
    BenchCrcNames(state, [](const uint8_t* p, size_t n) { return qv_CRC32(0, p, n); });
}
void BM_CRC32Names_Libdeflate(benchmark::State& state) {
    BenchCrcNames(state, [](const uint8_t* p, size_t n) { return static_cast<uint32_t>(libdeflate_crc32(0, p, n)); });
}
void BM_CRC32Names_Zlib(benchmark::State& state) {
    // zlib takes the length as uInt and returns a uLong, hence the two casts; the result itself
    // always fits in 32 bits.
    BenchCrcNames(state,
                  [](const uint8_t* p, size_t n) { return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n))); });
}
BENCHMARK(BM_CRC32Names_Engine)->Apply(NameLengths);
BENCHMARK(BM_CRC32Names_Libdeflate)->Apply(NameLengths);
BENCHMARK(BM_CRC32Names_Zlib)->Apply(NameLengths);

// ---- CRC-32 of buffers ---------------------------------------------------------------------------------

void CRCSizes(benchmark::internal::Benchmark* b) {
    for (int64_t size = 1024; size <= 16 * 1024 * 1024; size *= 16) b->Arg(size);
    // Multiplying by 16 gives 1 KiB, 16 KiB, 256 KiB and 4 MiB, and the next step, 64 MiB, is past
    // the limit. The 16 MiB size is therefore added by hand.
    b->Arg(16 * 1024 * 1024);
}

// This is the counterpart of BenchCrcNames for a single long run of bytes, where throughput counts
// rather than the cost of starting a call; the rate is given in bytes.
template <class Crc>
void BenchCrcBuffer(benchmark::State& state, Crc crc) {
    const auto bytes = BenchBytes(static_cast<size_t>(state.range(0)));
    const uint32_t expected = BenchCRC32Bytewise(0, bytes.data(), bytes.size());
    uint32_t value = 0;
    for (auto _ : state) {
        value = crc(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(value);
    }
    QV_BENCH_CHECK_EQ(value, expected, "CRC-32 of the buffer");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CRC32_Engine(benchmark::State& state) {
    BenchCrcBuffer(state, [](const uint8_t* p, size_t n) { return qv_CRC32(0, p, n); });
}
// Here the reference is timed against itself, so the check only shows that it repeats its result.
void BM_CRC32_BytewiseLoop(benchmark::State& state) {
    BenchCrcBuffer(state, [](const uint8_t* p, size_t n) { return BenchCRC32Bytewise(0, p, n); });
}
void BM_CRC32_Zlib(benchmark::State& state) {
    BenchCrcBuffer(state,
                   [](const uint8_t* p, size_t n) { return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n))); });
}
void BM_CRC32_Libdeflate(benchmark::State& state) {
    BenchCrcBuffer(state, [](const uint8_t* p, size_t n) { return static_cast<uint32_t>(libdeflate_crc32(0, p, n)); });
}
BENCHMARK(BM_CRC32_Engine)->Apply(CRCSizes);
BENCHMARK(BM_CRC32_BytewiseLoop)->Apply(CRCSizes);
BENCHMARK(BM_CRC32_Zlib)->Apply(CRCSizes);
BENCHMARK(BM_CRC32_Libdeflate)->Apply(CRCSizes);

// ---- SHA digests ---------------------------------------------------------------------------------------

void ShaSizes(benchmark::internal::Benchmark* b) { b->Arg(64)->Arg(4096)->Arg(1 << 20); }

// OpenSSL's EVP digest of the bytes (the peer, and the expected value of both sides).
std::string BenchEvpDigest(const EVP_MD* md, const std::vector<uint8_t>& bytes, EVP_MD_CTX* ctx) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Initialising again resets the context, so one context can serve any number of digests. The
    // timed loop relies on this to keep the allocation out of its figures.
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, bytes.data(), bytes.size());
    EVP_DigestFinal_ex(ctx, digest, &length);
    // The digest is raw binary and may contain zero bytes, so the string is built with an explicit
    // length.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// This form brings its own context and is meant for the expected values, which are taken once
// outside the timing.
std::string BenchEvpDigest(const EVP_MD* md, const std::vector<uint8_t>& bytes) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string digest = BenchEvpDigest(md, bytes, ctx);
    EVP_MD_CTX_free(ctx);
    return digest;
}

void BenchShaOpenSSL(benchmark::State& state, const EVP_MD* md) {
    const auto bytes = BenchBytes(static_cast<size_t>(state.range(0)));
    const std::string expected = BenchEvpDigest(md, bytes);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string digest;
    for (auto _ : state) {
        digest = BenchEvpDigest(md, bytes, ctx);
        benchmark::DoNotOptimize(digest.data());
    }
    EVP_MD_CTX_free(ctx);
    QV_BENCH_CHECK(digest == expected, "the digest differs from one taken before");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The constructor takes in all the bytes, so a new object is needed for each digest, and its
// set-up is part of the time. The string comparison covers the length too: a digest size other
// than OpenSSL's would fail the check.
void BM_SHA1_Engine(benchmark::State& state) {
    const auto bytes = BenchBytes(static_cast<size_t>(state.range(0)));
    const std::string expected = BenchEvpDigest(EVP_sha1(), bytes);
    uint8_t digest[qvSHA1_DigestSize] = {};
    for (auto _ : state) {
        qvSHA1 sha(bytes.data(), bytes.size());
        sha.GetDigest(digest);
        benchmark::DoNotOptimize(digest);
    }
    QV_BENCH_CHECK(std::string(reinterpret_cast<const char*>(digest), sizeof digest) == expected, "SHA-1 digest");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
void BM_SHA1_OpenSSL(benchmark::State& state) { BenchShaOpenSSL(state, EVP_sha1()); }
BENCHMARK(BM_SHA1_Engine)->Apply(ShaSizes);
BENCHMARK(BM_SHA1_OpenSSL)->Apply(ShaSizes);

// The context is started, fed and finished afresh in every iteration. At the smallest size, 64
// bytes, the message fills one block and its padding needs a second, so two blocks are hashed
// there.
void BM_SHA256_Engine(benchmark::State& state) {
    const auto bytes = BenchBytes(static_cast<size_t>(state.range(0)));
    const std::string expected = BenchEvpDigest(EVP_sha256(), bytes);
    uint8_t digest[qvSHA256_DigestSize];
    for (auto _ : state) {
        qvSHA256Context ctx;
        qv_SHA256_Start(&ctx);
        qv_SHA256_Add(&ctx, bytes.data(), bytes.size());
        qv_SHA256_Finish(&ctx, digest);
        benchmark::DoNotOptimize(digest);
    }
    QV_BENCH_CHECK(std::string(reinterpret_cast<const char*>(digest), sizeof digest) == expected, "SHA-256 digest");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
void BM_SHA256_OpenSSL(benchmark::State& state) { BenchShaOpenSSL(state, EVP_sha256()); }
BENCHMARK(BM_SHA256_Engine)->Apply(ShaSizes);
BENCHMARK(BM_SHA256_OpenSSL)->Apply(ShaSizes);

// SHA-512 works on 128-byte blocks: 64 bytes of message, 1 of padding mark and 16 of length make
// 81, so the smallest size takes a single block.
void BM_SHA512_Engine(benchmark::State& state) {
    const auto bytes = BenchBytes(static_cast<size_t>(state.range(0)));
    const std::string expected = BenchEvpDigest(EVP_sha512(), bytes);
    uint8_t digest[qvSHA512_DigestSize];
    for (auto _ : state) {
        qvSHA512Context ctx;
        qv_SHA512_Start(&ctx);
        qv_SHA512_Add(&ctx, bytes.data(), bytes.size());
        qv_SHA512_Finish(&ctx, digest);
        benchmark::DoNotOptimize(digest);
    }
    QV_BENCH_CHECK(std::string(reinterpret_cast<const char*>(digest), sizeof digest) == expected, "SHA-512 digest");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
void BM_SHA512_OpenSSL(benchmark::State& state) { BenchShaOpenSSL(state, EVP_sha512()); }
BENCHMARK(BM_SHA512_Engine)->Apply(ShaSizes);
BENCHMARK(BM_SHA512_OpenSSL)->Apply(ShaSizes);

// ---- xxHash-32 -----------------------------------------------------------------------------------------

void BM_XXHash32_Engine(benchmark::State& state) {
    const auto bytes = BenchBytes(static_cast<size_t>(state.range(0)));
    // The seed of 0 has to match the one given to the stream below, as another seed gives another
    // hash.
    const uint32_t expected = XXH32(bytes.data(), bytes.size(), 0);
    uint32_t value = 0;
    for (auto _ : state) {
        // The stream is built inside the loop on purpose of the comparison: its set-up counts
        // against it, which shows most at 16 bytes and hardly at all at 1 MiB.
        qv_XXHashStream stream(0);
        stream.Add(bytes.data(), bytes.size());
        value = stream.Finish();
        benchmark::DoNotOptimize(value);
    }
    QV_BENCH_CHECK_EQ(value, expected, "xxHash-32");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_XXHash32_Direct(benchmark::State& state) {
    const auto bytes = BenchBytes(static_cast<size_t>(state.range(0)));
    uint32_t value = 0;
    for (auto _ : state) {
        value = XXH32(bytes.data(), bytes.size(), 0);
        benchmark::DoNotOptimize(value);
    }
    // The expected value comes from the same library call, so this confirms a repeatable result
    // and not an independent one.
    QV_BENCH_CHECK_EQ(value, static_cast<uint32_t>(XXH32(bytes.data(), bytes.size(), 0)), "xxHash-32");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XXHash32_Engine)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_XXHash32_Direct)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);
}  // namespace

BENCHMARK_MAIN();
