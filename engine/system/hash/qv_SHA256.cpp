#include "engine/system/hash/qv_SHA256.h"

#include "engine/system/hash/qv_SHACommon.h"

#include <bit>
#include <cstring>

namespace QV::detail
{
constexpr uint32_t kSHA256_K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

void SHA256_Compress(uint32_t state[8], const uint8_t* block)
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = SHA_LoadBE32(block + 4 * i);
    for (int i = 16; i < 64; ++i)
    {
        const uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i)
    {
        const uint32_t S1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const uint32_t ch = (e & f) ^ (~e & g);
        const uint32_t t1 = h + S1 + ch + kSHA256_K[i] + w[i];
        const uint32_t S0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = S0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}
} // namespace QV::detail

void qv_SHA256_Start(qvSHA256Context* ctx)
{
    static constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(ctx->state, kInitial, sizeof kInitial);
    ctx->byteCount = 0;
    ctx->blockUsed = 0;
}

void qv_SHA256_Add(qvSHA256Context* ctx, const void* data, size_t size)
{
    if (size == 0)
        return;
    const auto* p = static_cast<const uint8_t*>(data);
    ctx->byteCount += size;

    QV::detail::SHA_Feed<64>(ctx->block, ctx->blockUsed, p, size,
                            [ctx](const uint8_t* block) { QV::detail::SHA256_Compress(ctx->state, block); });
}

void qv_SHA256_Finish(qvSHA256Context* ctx, uint8_t out[qvSHA256_DigestSize])
{
    const uint64_t bitCount = ctx->byteCount * 8;
    uint8_t pad[72] = {0x80};
    // Pad to 56 bytes past a block boundary, then append the 64-bit big-endian bit count.
    const size_t padLength = (ctx->blockUsed < 56) ? 56 - ctx->blockUsed : 120 - ctx->blockUsed;
    QV::detail::SHA_StoreBE64(pad + padLength, bitCount);
    qv_SHA256_Add(ctx, pad, padLength + 8);
    for (int i = 0; i < 8; ++i)
        QV::detail::SHA_StoreBE32(out + 4 * i, ctx->state[i]);
}

void qv_SHA256_FinishText(qvSHA256Context* ctx, char out[qvSHA256_TextSize])
{
    uint8_t digest[qvSHA256_DigestSize];
    qv_SHA256_Finish(ctx, digest);
    QV::detail::SHA_WriteHex(digest, sizeof digest, out, false);
}

void qv_SHA256_Text(const void* data, size_t size, char out[qvSHA256_TextSize])
{
    qvSHA256Context ctx;
    qv_SHA256_Start(&ctx);
    qv_SHA256_Add(&ctx, data, size);
    qv_SHA256_FinishText(&ctx, out);
}

void qv_SHA256_Parts(const void* data1, size_t size1, const void* data2, size_t size2, const void* data3,
                     size_t size3, uint8_t out[qvSHA256_DigestSize])
{
    qvSHA256Context ctx;
    qv_SHA256_Start(&ctx);
    qv_SHA256_Add(&ctx, data1, size1);
    qv_SHA256_Add(&ctx, data2, size2);
    if (data3)
        qv_SHA256_Add(&ctx, data3, size3);
    qv_SHA256_Finish(&ctx, out);
}
