#include "engine/system/hash/qv_SHA1.h"

#include "engine/system/memory/qv_Memory.h"
#include "engine/system/hash/qv_SHACommon.h"

#include <bit>
#include <cstring>

namespace QV::detail
{
void SHA1_Compress(uint32_t state[5], const uint8_t* block)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = SHA_LoadBE32(block + 4 * i);
    for (int i = 16; i < 80; ++i)
        w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i)
    {
        uint32_t f, k;
        if (i < 20)
        {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        }
        else if (i < 40)
        {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        }
        else if (i < 60)
        {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        }
        else
        {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}
} // namespace QV::detail

qv_SHA1::qv_SHA1(const char* text)
{
    Compute(text, text ? std::strlen(text) : 0);
}

qv_SHA1::qv_SHA1(const void* data, uint64_t length)
{
    Compute(data, length);
}

qv_SHA1::~qv_SHA1()
{
    qv_Mem_Free(m_message);
}

void qv_SHA1::Compute(const void* data, uint64_t length)
{
    if (length >= (uint64_t{1} << 32))
        return;

    // The message, one 0x80 byte, zeros, then the 64-bit big-endian bit count, in whole blocks.
    const size_t padded = static_cast<size_t>((length + 8) / 64 + 1) * 64;
    m_message = static_cast<uint8_t*>(qv_Mem_Alloc(padded, QV_MEM_ZERO));
    if (!m_message)
        return;
    if (length)
        qv_Mem_Copy(m_message, data, static_cast<size_t>(length));
    m_message[length] = 0x80;
    QV::detail::SHA_StoreBE64(m_message + padded - 8, length * 8);

    static constexpr uint32_t kInitial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::memcpy(m_state, kInitial, sizeof kInitial);
    for (size_t at = 0; at < padded; at += 64)
        QV::detail::SHA1_Compress(m_state, m_message + at);

    m_hasDigest = true;
    uint8_t digest[qvSHA1_DigestSize];
    GetDigest(digest);
    QV::detail::SHA_WriteHex(digest, sizeof digest, m_hex, true);
}

bool qv_SHA1::GetDigest(uint8_t out[qvSHA1_DigestSize]) const
{
    if (!m_hasDigest)
    {
        std::memset(out, 0, qvSHA1_DigestSize);
        return false;
    }
    for (int i = 0; i < 5; ++i)
        QV::detail::SHA_StoreBE32(out + 4 * i, m_state[i]);
    return true;
}
