#include "engine/graphics/data/image/qv_PixelCoder.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics/data/image/qv_BitBuffer.h"

namespace {

// The two neighbours of sample i (i >= 2), read through at(index).
template <typename At>
void Neighbours(std::size_t i, std::size_t row_length, At at, std::uint8_t& a, std::uint8_t& b) {
    if (i < row_length) {
        a = at(i - 1);
        b = at(i - 2);
    } else if (i % row_length == 0) {
        a = at(i - row_length);
        // Rows of one sample have nothing above-right: the sample before the one above serves.
        b = row_length > 1 ? at(i - row_length + 1) : at(i - 2);
    } else {
        a = at(i - row_length);
        b = at(i - 1);
    }
}

// Offset bits of a value between equal-or-ordered neighbours. Equal neighbours leave one possible value,
// so the flag alone says it: no offset bits, and a flat run costs one bit per sample.
int RangeBits(std::uint8_t low, std::uint8_t high) {
    if (low == high) return 0;
    const unsigned span = static_cast<unsigned>(high - low) | 1u;
    int n = 0;
    while (span >> (n + 1)) ++n;
    return n + 1;
}

// Writes one sample's code; bits counts what it costs.
bool CodePixel(qvBitBuffer* out, std::uint8_t v, std::uint8_t a, std::uint8_t b, std::size_t& bits) {
    const std::uint8_t low = std::min(a, b);
    const std::uint8_t high = std::max(a, b);
    if (v >= low && v <= high) {
        const int n = RangeBits(low, high);
        bits += 1 + static_cast<std::size_t>(n);
        if (!out) return true;
        if (!qv_BitBuffer_WriteValue(out, 1, 1)) return false;
        const unsigned value = static_cast<unsigned>(v - low);
        // At most 8 bits: one write.
        return qv_BitBuffer_WriteValue(out, value, n);
    }
    const bool above = v > high;
    const unsigned d = above ? static_cast<unsigned>(v - high - 1) : static_cast<unsigned>(low - v - 1);
    bits += 2 + d / 8 + 1 + 3;
    if (!out) return true;
    return qv_BitBuffer_WriteValue(out, above ? 1 : 0, 2) && qv_BitBuffer_WriteUnary(out, d / 8) &&
           qv_BitBuffer_WriteValue(out, d & 7, 3);
}

bool Run(const std::uint8_t* pixels, std::size_t size, std::size_t row_length, qvBitBuffer* out, std::size_t& bits) {
    bits = 0;
    const auto at = [pixels](std::size_t index) { return pixels[index]; };
    for (std::size_t i = 0; i < size; ++i) {
        if (i < 2) {
            bits += 8;
            if (out && !qv_BitBuffer_WriteValue(out, pixels[i], 8)) return false;
            continue;
        }
        std::uint8_t a = 0;
        std::uint8_t b = 0;
        Neighbours(i, row_length, at, a, b);
        if (!CodePixel(out, pixels[i], a, b, bits)) return false;
    }
    return true;
}

}  // namespace

std::size_t qv_PixelCoder_CodedBits(const std::uint8_t* pixels, std::size_t size, std::size_t row_length) {
    std::size_t bits = 0;
    if (!pixels || row_length == 0) return 0;
    Run(pixels, size, row_length, nullptr, bits);
    return bits;
}

std::size_t qv_PixelCoder_Encode(const std::uint8_t* pixels, std::uint8_t* output, std::size_t size, std::size_t row_length) {
    if (!pixels || !output || row_length == 0 || size == 0) return 0;
    const std::size_t bits = qv_PixelCoder_CodedBits(pixels, size, row_length);
    const std::size_t bytes = (bits + 7) / 8;
    if (bytes >= size) return 0;
    qvBitBuffer* out = qv_BitBuffer_CreateWrite(bytes);
    if (!out) return 0;
    std::size_t written = 0;
    const bool ok = Run(pixels, size, row_length, out, written);
    const std::size_t used = qv_BitBuffer_BytesUsed(out);
    if (ok && used == bytes) std::memcpy(output, out->data, used);
    qv_BitBuffer_Destroy(out);
    return ok && used == bytes ? used : 0;
}

bool qv_PixelCoder_Decode(const std::uint8_t* source, std::size_t source_bits, std::uint8_t* output,
                          std::size_t sample_count, std::size_t row_length, std::size_t stride) {
    if (!source || !output || row_length == 0 || stride == 0) return false;
    qvBitBuffer* in = qv_BitBuffer_CreateRead(source, source_bits);
    if (!in) return false;
    const auto at = [output, stride](std::size_t index) { return output[index * stride]; };
    bool ok = true;
    for (std::size_t i = 0; ok && i < sample_count; ++i) {
        std::uint32_t value = 0;
        if (i < 2) {
            ok = qv_BitBuffer_ReadValue(in, 8, value);
            output[i * stride] = static_cast<std::uint8_t>(value);
            continue;
        }
        std::uint8_t a = 0;
        std::uint8_t b = 0;
        Neighbours(i, row_length, at, a, b);
        const std::uint8_t low = std::min(a, b);
        const std::uint8_t high = std::max(a, b);
        std::uint32_t flag = 0;
        ok = qv_BitBuffer_ReadValue(in, 1, flag);
        if (!ok) break;
        if (flag) {
            ok = qv_BitBuffer_ReadValue(in, RangeBits(low, high), value);
            output[i * stride] = static_cast<std::uint8_t>(low + value);
            continue;
        }
        std::uint32_t side = 0;
        std::uint32_t units = 0;
        std::uint32_t rest = 0;
        ok = qv_BitBuffer_ReadValue(in, 1, side) && qv_BitBuffer_ReadUnary(in, units) && qv_BitBuffer_ReadValue(in, 3, rest);
        // Byte arithmetic, as the coder's ranges wrap no further than a byte.
        const std::uint32_t d = 8 * units + rest + 1;
        output[i * stride] = side ? static_cast<std::uint8_t>(high + d) : static_cast<std::uint8_t>(low - d);
    }
    qv_BitBuffer_Destroy(in);
    return ok;
}
