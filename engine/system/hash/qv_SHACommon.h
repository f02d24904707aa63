#pragma once
// Helpers shared by the SHA-1 and SHA-2 digests (internal): big-endian words, hexadecimal text and the
// buffering of input into whole blocks.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QV::detail
{
// Writes two digits per byte and a terminating zero: `out` holds 2 * count + 1 characters.
inline void SHA_WriteHex(const uint8_t* bytes, size_t count, char* out, bool upperCase)
{
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    for (size_t i = 0; i < count; ++i)
    {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    out[2 * count] = '\0';
}

inline void SHA_StoreBE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline void SHA_StoreBE64(uint8_t* p, uint64_t v)
{
    SHA_StoreBE32(p, static_cast<uint32_t>(v >> 32));
    SHA_StoreBE32(p + 4, static_cast<uint32_t>(v));
}

inline uint32_t SHA_LoadBE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline uint64_t SHA_LoadBE64(const uint8_t* p)
{
    return (static_cast<uint64_t>(SHA_LoadBE32(p)) << 32) | SHA_LoadBE32(p + 4);
}

// Feeds `size` bytes through a partial block of BlockSize bytes holding `blockUsed` bytes: whole blocks
// go to `compress` straight from the input, the rest waits in the block.
template <size_t BlockSize, class Compress>
void SHA_Feed(uint8_t* block, uint32_t& blockUsed, const uint8_t* p, size_t size, Compress compress)
{
    if (blockUsed)
    {
        const size_t take = std::min<size_t>(size, BlockSize - blockUsed);
        std::memcpy(block + blockUsed, p, take);
        blockUsed += static_cast<uint32_t>(take);
        p += take;
        size -= take;
        if (blockUsed < BlockSize)
            return;
        compress(block);
        blockUsed = 0;
    }
    for (; size >= BlockSize; p += BlockSize, size -= BlockSize)
        compress(p);
    if (size)
    {
        std::memcpy(block, p, size);
        blockUsed = static_cast<uint32_t>(size);
    }
}
} // namespace QV::detail
