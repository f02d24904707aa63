// RIFF WAVE reading. Layout (little-endian):
//   0  "RIFF"   4  size of what follows   8  "WAVE"   then chunks: 4-byte id, 4-byte size, data, a pad byte
//   when the size is odd. "fmt " gives the format tag (1 PCM, 3 float), channels, rate and bits; "data"
//   holds the samples. Every size is checked against the bytes there are, so nothing is read past them.
#include "platform/fmod/qvFmod_Internal.h"

#include <cstring>

namespace qvFMOD::detail {
namespace {

std::uint32_t U32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

}  // namespace

Result ReadWavBytes(const std::uint8_t* bytes, std::size_t size, SoundFormat& format, SampleBytes* data) {
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return kResultFormat;
    const std::uint64_t riff = U32(bytes + 4);
    if (riff + 8 > size) return kResultFormat;
    const std::size_t end = std::size_t(riff) + 8;
    bool haveFormat = false;
    std::size_t offset = 12;
    while (offset + 8 <= end) {
        const std::uint8_t* chunk = bytes + offset;
        const std::uint64_t chunkSize = U32(chunk + 4);
        if (offset + 8 + chunkSize > end) return kResultFormat;
        const std::uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16) return kResultFormat;
            const int tag = U16(body);
            const int channels = U16(body + 2);
            const std::uint32_t rate = U32(body + 4);
            const int bits = U16(body + 14);
            if (channels == 0 || rate == 0 || rate > 1000000) return kResultFormat;
            if (tag == 1 && bits == 8)
                format.format = kFormatPcm8;
            else if (tag == 1 && bits == 16)
                format.format = kFormatPcm16;
            else if (tag == 3 && bits == 32)
                format.format = kFormatPcmFloat;
            else
                return kResultFormat;
            format.channels = channels;
            format.bits = bits;
            format.frequency = int(rate);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return kResultFormat;
            const std::uint32_t frameBytes = std::uint32_t(format.channels * format.bits / 8);
            const std::uint32_t frames = std::uint32_t(chunkSize / frameBytes);
            format.lengthFrames = frames;
            format.silent = false;
            if (data) {
                if (!data->Allocate(std::size_t(frames) * frameBytes)) return kResultMemory;
                std::memcpy(data->data, body, std::size_t(frames) * frameBytes);
            }
            return kResultOk;
        }
        offset += 8 + std::size_t(chunkSize) + (chunkSize & 1);
    }
    return kResultFormat;
}

Result ReadWav(ByteSource& source, SoundFormat& format, SampleBytes& data) {
    std::vector<std::uint8_t> bytes;
    const Result result = source.ReadRest(bytes);
    if (result != kResultOk) return result;
    // A short read leaves fewer bytes than the header promises, which the size checks refuse.
    if (bytes.size() < source.Size()) return kResultFormat;
    return ReadWavBytes(bytes.data(), bytes.size(), format, &data);
}

}  // namespace qvFMOD::detail
