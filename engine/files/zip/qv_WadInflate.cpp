// Raw deflate through a staging buffer, and exact LZ4 block decoding.
#include "engine/files/zip/qv_WadInflate.h"

#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

bool qv_WadFile_Inflate(const std::uint8_t* source, std::size_t sourceSize, std::uint8_t* destination,
                        std::size_t destinationSize, std::uint8_t* staging, int kind) {
    // The output size must fit zlib's 32-bit avail_out, or the cast below would cut it.
    if (!source || !destination || !staging || destinationSize > UINT_MAX) return false;
    if (kind == 1) {
        if (sourceSize < 2) return false;
        source += 2;
        sourceSize -= 2;
    }
    z_stream stream{};
    // Negative window bits select raw deflate, with no zlib header or checksum expected; a kind 1
    // header must therefore be gone by now.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_out = destination;
    stream.avail_out = static_cast<uInt>(destinationSize);
    std::size_t offset = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        if (stream.avail_in == 0) {
            // Staging is refilled only once zlib has used it up: 20000 input bytes go in as 8192,
            // 8192 and 3616.
            const std::size_t piece = std::min(kQvWadStagingSize, sourceSize - offset);
            if (piece == 0) break;  // input ran out before the stream ended
            std::memcpy(staging, source + offset, piece);
            offset += piece;
            stream.next_in = staging;
            stream.avail_in = static_cast<uInt>(piece);
        }
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_BUF_ERROR && stream.avail_out == 0) break;  // more output than room
    }
    // Both tests are needed: a stream may end early with too few bytes, and a full destination
    // does not prove that the stream ended. Input left after the stream's end is ignored.
    const bool whole = result == Z_STREAM_END && stream.total_out == destinationSize;
    inflateEnd(&stream);
    return whole;
}

int qv_Lz4_Decode(const void* source, void* destination, int sourceSize, int destinationCapacity) {
    if (!source || !destination || sourceSize < 0 || destinationCapacity < 0) return -1;
    return LZ4_decompress_safe(static_cast<const char*>(source), static_cast<char*>(destination), sourceSize,
                               destinationCapacity);
}

bool qv_Lz4_DecodeExact(const std::uint8_t* source, std::size_t sourceSize, std::uint8_t* destination,
                        std::size_t destinationSize) {
    // LZ4 takes int sizes, so larger ones are refused before the casts.
    if (!source || !destination || sourceSize > INT_MAX || destinationSize > INT_MAX) return false;
    const int decoded = qv_Lz4_Decode(source, destination, static_cast<int>(sourceSize), static_cast<int>(destinationSize));
    return decoded >= 0 && static_cast<std::size_t>(decoded) == destinationSize;
}
