#include "engine/graphics/data/image/qv_PixelCoder.h"

#include <algorithm>
#include <bit>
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

namespace {

// The decoder's reading of the code: a bit position over source_bits bits, most significant bit of each
// byte first. While 64 or more bits are left every sample's code is taken from one 64-bit window (a
// well-formed code is at most 2 + 31 + 1 + 3 = 37 bits); the last ones, and any code longer than the
// window holds, are read bit by bit with the exact rules at the end of the bits: a value that does not fit
// reads nothing and fails, a unary count fails when the bits run out, having counted what it read.
class CodeReader {
public:
    CodeReader(const std::uint8_t* source, std::size_t bits) : m_source(source), m_limit(bits) {}

    bool Wide() const { return m_limit - m_position >= 64; }
    // The next 64 bits at the position (only while Wide()).
    std::uint64_t Window() const {
        std::uint64_t word;
        std::memcpy(&word, m_source + (m_position >> 3), sizeof word);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        return word << (m_position & 7);
    }
    void Skip(unsigned bits) { m_position += bits; }

    bool Value(int n, std::uint32_t& value) {
        if (m_position + static_cast<std::size_t>(n) > m_limit) return false;
        std::uint32_t v = 0;
        for (int k = 0; k < n; ++k) v = (v << 1) | Bit();
        value = v;
        return true;
    }
    bool Unary(std::uint32_t& value) {
        value = 0;
        for (;;) {
            if (m_position >= m_limit) return false;
            if (Bit() == 0) return true;
            ++value;
        }
    }

private:
    std::uint32_t Bit() {
        const std::uint32_t bit = (m_source[m_position >> 3] >> (7 - (m_position & 7))) & 1u;
        ++m_position;
        return bit;
    }

    const std::uint8_t* m_source;
    std::size_t m_limit;
    std::size_t m_position = 0;
};

// Bits of the offset between neighbours low and high, by high - low (RangeBits).
struct RangeBitsTable {
    std::uint8_t bits[256];
    constexpr RangeBitsTable() : bits() {
        for (int span = 1; span < 256; ++span) {
            int n = 0;
            while ((span | 1) >> (n + 1)) ++n;
            bits[span] = static_cast<std::uint8_t>(n + 1);
        }
    }
};
constexpr RangeBitsTable kRangeBits;

// How a sample's decoding ended.
enum class Sample { kDecoded, kCutShort, kNothing };

// One sample between neighbours low and high, bit by bit: kCutShort (with what the code gave so far in
// out) when the bits run out within the code, kNothing when not even its flag is left.
[[gnu::noinline]] Sample DecodeNarrow(CodeReader& in, std::uint8_t low, std::uint8_t high, std::uint8_t& out) {
    std::uint32_t flag = 0;
    if (!in.Value(1, flag)) return Sample::kNothing;
    std::uint32_t value = 0;
    if (flag) {
        const bool ok = in.Value(kRangeBits.bits[high - low], value);
        out = static_cast<std::uint8_t>(low + value);
        return ok ? Sample::kDecoded : Sample::kCutShort;
    }
    std::uint32_t side = 0, units = 0, rest = 0;
    const bool ok = in.Value(1, side) && in.Unary(units) && in.Value(3, rest);
    // Byte arithmetic, as the coder's ranges wrap no further than a byte.
    const std::uint32_t d = 8 * units + rest + 1;
    out = side ? static_cast<std::uint8_t>(high + d) : static_cast<std::uint8_t>(low - d);
    return ok ? Sample::kDecoded : Sample::kCutShort;
}

// One sample against its neighbours a and b: from the window while it holds the whole code, else bit by
// bit.
inline Sample DecodeSample(CodeReader& in, std::uint8_t a, std::uint8_t b, std::uint8_t& out) {
    const std::uint8_t low = a < b ? a : b;
    const std::uint8_t high = a < b ? b : a;
    if (in.Wide()) {
        const std::uint64_t w = in.Window();
        if (w >> 63) {
            const unsigned n = kRangeBits.bits[high - low];
            out = static_cast<std::uint8_t>(low + (n ? static_cast<std::uint32_t>((w << 1) >> (64 - n)) : 0u));
            in.Skip(1 + n);
            return Sample::kDecoded;
        }
        // The one-bits of the unary part after the flag and the side; the window always holds 57 bits.
        const std::uint64_t ones = ~(w << 2);
        const unsigned units = ones ? static_cast<unsigned>(__builtin_clzll(ones)) : 64u;
        if (units + 6 <= 57) {
            const std::uint32_t rest = static_cast<std::uint32_t>((w << (3 + units)) >> 61);
            const std::uint32_t d = 8 * units + rest + 1;
            out = (w >> 62) & 1 ? static_cast<std::uint8_t>(high + d) : static_cast<std::uint8_t>(low - d);
            in.Skip(6 + units);
            return Sample::kDecoded;
        }
    }
    return DecodeNarrow(in, low, high, out);
}

}  // namespace

bool qv_PixelCoder_Decode(const std::uint8_t* source, std::size_t source_bits, std::uint8_t* output,
                          std::size_t sample_count, std::size_t row_length, std::size_t stride) {
    if (!source || !output || row_length == 0 || stride == 0) return false;
    CodeReader in(source, source_bits);
    // The first two samples as they are.
    for (std::size_t i = 0; i < sample_count && i < 2; ++i) {
        std::uint32_t value = 0;
        const bool ok = in.Value(8, value);
        output[i * stride] = static_cast<std::uint8_t>(value);
        if (!ok) return false;
    }
    if (sample_count <= 2) return true;
    // Then each sample against its neighbours (Neighbours), row by row; the sample before is kept at hand.
    const auto sample = [&](std::size_t i, std::uint8_t a, std::uint8_t b, std::uint8_t& value) {
        const Sample result = DecodeSample(in, a, b, value);
        if (result != Sample::kNothing) output[i * stride] = value;
        return result == Sample::kDecoded;
    };
    std::uint8_t before = output[0], last = output[stride];
    std::size_t i = 2;
    for (; i < sample_count && i < row_length; ++i) {
        std::uint8_t value = 0;
        if (!sample(i, last, before, value)) return false;
        before = last;
        last = value;
    }
    const std::size_t above = row_length * stride;
    while (i < sample_count) {
        const std::uint8_t* up = output + i * stride - above;
        std::uint8_t value = 0;
        // The start of a row: the sample above and the one above-right (the one before, for rows of one).
        if (!sample(i, up[0], row_length > 1 ? up[stride] : before, value)) return false;
        before = last;
        last = value;
        ++i;
        up += stride;
        const std::size_t end = i - 1 + row_length < sample_count ? i - 1 + row_length : sample_count;
        for (; i < end; ++i, up += stride) {
            if (!sample(i, up[0], last, value)) return false;
            before = last;
            last = value;
        }
    }
    return true;
}
