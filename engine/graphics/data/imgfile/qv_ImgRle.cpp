// The run-length coders of IMG payloads.
#include "engine/graphics/data/imgfile/qv_ImgRle.h"

#include <cstring>

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

constexpr std::size_t kQvRleByteMinimum = 256;    // the byte form is never used on shorter inputs
constexpr std::size_t kQvRleByteRunSlack = 128;   // stop while a run packet still fits well below the input
constexpr std::size_t kQvRleByteLiteralSlack = 5; // the same for a literal packet (1 + 3 bytes)
constexpr int kQvRleShortestByteRun = 4;          // shorter byte runs go into literals
// A pair already pays off: two equal words cost 5 bytes as a run packet (header plus one word)
// against 8 bytes raw.
constexpr int kQvRleShortestWordRun = 2;

// Packets read from memory, never past the end.
class MemorySource {
public:
    // Null data makes both pointers null whatever the size, so the source is empty and the first
    // Next fails.
    MemorySource(const std::uint8_t* data, std::size_t size) : m_cursor(data), m_end(data ? data + size : data) {}
    bool Next(std::uint8_t* out) {
        if (m_cursor >= m_end) return false;
        *out = *m_cursor++;
        return true;
    }

private:
    const std::uint8_t* m_cursor;
    const std::uint8_t* m_end;
};

// Packets read byte by byte from an open file.
class FileSource {
public:
    explicit FileSource(qvFileHandle* file) : m_file(file) {}
    // A null file reads as an empty source. Bytes are taken one at a time, so decoding never reads
    // ahead of the packet byte it needs.
    bool Next(std::uint8_t* out) { return m_file && qv_FRead(m_file, out, 1, false) == 1; }

private:
    qvFileHandle* m_file;
};

// Walks an image's pixels row by row from the top; a run is written as one run per row piece.
class PixelWalker {
public:
    // Width and height are sampled once here. A null image or one without cpuPixels gives 0 by 0,
    // which makes Full true from the start and keeps Write from touching memory.
    explicit PixelWalker(qvImage* image)
        : m_image(image), m_packer(qv_Image_GetColourPacker(image)), m_writer(qv_Image_GetRunWriter(image)),
          m_width(image && image->cpuPixels ? image->width.load() : 0),
          m_height(image && image->cpuPixels ? image->height.load() : 0) {}

    bool Full() const { return m_width <= 0 || m_y >= m_height; }
    qvColourPacker Packer() const { return m_packer; }

    // Pixels beyond the last row are dropped, so an overlong run is harmless. While the walker is
    // not full, m_x stays below m_width.
    void Write(std::uint32_t value, int count) {
        while (count > 0 && !Full()) {
            // The run is cut at the row end because the next row starts at pitch, not directly
            // after the last pixel. With width 4, m_x 3 and count 6 the pieces are 1, 4 and 1.
            const int piece = count < m_width - m_x ? count : m_width - m_x;
            std::uint8_t* at = m_image->cpuPixels + static_cast<std::size_t>(m_y) * m_image->pitch +
                               static_cast<std::size_t>(m_x) * m_image->bytesPerPixel;
            m_writer(at, value, piece, m_image);
            count -= piece;
            m_x += piece;
            if (m_x == m_width) {
                m_x = 0;
                ++m_y;
            }
        }
    }

private:
    qvImage* m_image;
    qvColourPacker m_packer;
    qvRunWriter m_writer;
    int m_width;
    int m_height;
    int m_x = 0;
    int m_y = 0;
};

// Decodes packets of elementSize-byte elements, handing each element and its count to emit until the
// emitter says it is full or the source ends.
template <class Source, class Emit>
void DecodePackets(Source& source, std::size_t elementSize, Emit&& emit) {
    // Four bytes bound elementSize; a larger element needs a larger buffer.
    std::uint8_t element[4];
    std::uint8_t header;
    while (source.Next(&header)) {
        // The low seven bits hold the count, so a packet covers at most 127 elements. A literal
        // count of 0 reads nothing more, while a run count of 0 still consumes its element and
        // emits it zero times.
        const int count = header & 0x7F;
        if (header & kQvRleLiteral) {
            for (int i = 0; i < count; ++i) {
                // An element cut off by the end of the source is discarded; the elements emitted
                // before it stay.
                for (std::size_t k = 0; k < elementSize; ++k)
                    if (!source.Next(&element[k])) return;
                // Stopping here can leave the rest of a literal unread, so a file source may end
                // in the middle of a packet once the image is full.
                if (!emit(element, 1)) return;
            }
        } else {
            for (std::size_t k = 0; k < elementSize; ++k)
                if (!source.Next(&element[k])) return;
            if (!emit(element, count)) return;
        }
    }
}

template <class Source>
void DecodeImage32(Source& source, qvImage* image) {
    PixelWalker walker(image);
    if (walker.Full()) return;
    const qvColourPacker pack = walker.Packer();
    DecodePackets(source, 4, [&](const std::uint8_t* e, int count) {
        // The packer turns the four stream bytes into the image's own pixel value once per
        // element, and the run writer then repeats it.
        walker.Write(pack(e[0], e[1], e[2], e[3]), count);
        return !walker.Full();
    });
}

// Palette entries are written without going through the packer, so they must already be in the
// image's pixel format. Without a palette, or at another pixel size, the index itself is the pixel
// value.
std::uint32_t IndexValue(const qvImage* image, std::uint32_t index) {
    if (image->bytesPerPixel == 4 && image->palette) return image->palette[index & 0xFF];
    return index;
}

template <class Source>
void DecodeClut8(Source& source, qvImage* image) {
    PixelWalker walker(image);
    if (walker.Full()) return;
    DecodePackets(source, 1, [&](const std::uint8_t* e, int count) {
        walker.Write(IndexValue(image, e[0]), count);
        return !walker.Full();
    });
}

template <class Source>
void DecodeClut4(Source& source, qvImage* image) {
    PixelWalker walker(image);
    if (walker.Full()) return;
    DecodePackets(source, 1, [&](const std::uint8_t* e, int count) {
        // Each byte holds two pixels, high nibble first. Rows are not padded to whole bytes: at
        // width 3 the second byte ends row 0 with its high nibble and starts row 1 with its low
        // one.
        const std::uint32_t high = IndexValue(image, e[0] >> 4);
        const std::uint32_t low = IndexValue(image, e[0] & 0x0F);
        // A run repeats the pair, not a single pixel, so 0x12 with count 3 gives indices 1 2 1 2 1
        // 2. That is why pixels are written one by one.
        for (int i = 0; i < count && !walker.Full(); ++i) {
            walker.Write(high, 1);
            walker.Write(low, 1);
        }
        return !walker.Full();
    });
}

}  // namespace

// ---- Encoders -------------------------------------------------------------------------------------

std::size_t qv_Rle_Encode8(const std::uint8_t* input, std::uint8_t* output, std::size_t length) {
    if (length < kQvRleByteMinimum) return 0;
    const std::uint8_t* const end = input + length;
    std::size_t out = 0;
    for (const std::uint8_t* cursor = input; cursor < end;) {
        // For 256 input bytes, encoding gives up once 128 bytes are written and input remains.
        if (out >= length - kQvRleByteRunSlack) return 0;
        const int run = qv_Rle_MeasureRun8(cursor, end);
        if (run >= kQvRleShortestByteRun) {
            output[out++] = static_cast<std::uint8_t>(run);
            output[out++] = *cursor;
            cursor += run;
            continue;
        }
        if (out >= length - kQvRleByteLiteralSlack) return 0;
        // Literals have a fixed size and don't stop where a run begins. With three-byte literals,
        // A B B B B B becomes A B B and then B B B, because only three B are left for the second
        // packet.
        output[out++] = kQvRleLiteral | kQvRleLiteralCount;
        // The last literal is filled up with zeros past the input. Decoders stop at their pixel
        // count, so the padding doesn't reach the image.
        for (int k = 0; k < kQvRleLiteralCount; ++k, ++cursor) output[out++] = cursor < end ? *cursor : 0;
    }
    QV_ASSERT(out < length);
    return out;
}

std::size_t qv_Rle_Encode32(const std::uint8_t* input, std::uint8_t* output, std::size_t words) {
    if (words < 2) return 0;
    // Starting a packet below this limit keeps output within 4 * words bytes: a run adds 5 bytes
    // to at most limit - 1. Two equal words encode to 5 bytes; two different ones reach the limit
    // after the first word and return 0.
    const std::size_t limit = 4 * words - 4;
    const std::uint8_t* const end = input + 4 * words;
    std::size_t out = 0;
    for (const std::uint8_t* cursor = input; cursor < end;) {
        if (out >= limit) return 0;
        const int run = qv_Rle_MeasureRun32(cursor, end);
        if (run >= kQvRleShortestWordRun) {
            output[out++] = static_cast<std::uint8_t>(run);
            std::memcpy(output + out, cursor, 4);
            out += 4;
            cursor += 4 * static_cast<std::size_t>(run);
            continue;
        }
        output[out++] = kQvRleLiteral | kQvRleLiteralCount;
        for (int k = 0; k < kQvRleLiteralCount; ++k, cursor += 4) {
            // Checked per word, since a whole literal could overrun the output. Padding words
            // count too.
            if (out >= limit) return 0;
            if (cursor < end) std::memcpy(output + out, cursor, 4);
            else std::memset(output + out, 0, 4);
            out += 4;
        }
    }
    QV_ASSERT(out <= 4 * words);
    return out;
}

// Returns at least 1 while input remains, 0 at the end, and never more than kQvRleMaxCount, so the
// result fits a packet header.
int qv_Rle_MeasureRun8(const std::uint8_t* cursor, const std::uint8_t* end) {
    int run = 0;
    while (cursor + run < end && run < kQvRleMaxCount && cursor[run] == cursor[0]) ++run;
    return run;
}

// Counts whole words equal to the first; a trailing part of a word is not compared.
int qv_Rle_MeasureRun32(const std::uint8_t* cursor, const std::uint8_t* end) {
    int run = 0;
    while (cursor + 4 * run + 4 <= end && run < kQvRleMaxCount && std::memcmp(cursor + 4 * run, cursor, 4) == 0) ++run;
    return run;
}

int qv_Rle_MeasureLiteral8(const std::uint8_t*, const std::uint8_t*) { return kQvRleLiteralCount; }
int qv_Rle_MeasureLiteral32(const std::uint8_t*, const std::uint8_t*) { return kQvRleLiteralCount; }

// ---- Decoders ---------------------------------------------------------------------------------------

void qv_Rle_DecodeImage32(const std::uint8_t* data, std::size_t size, qvImage* image) {
    MemorySource source(data, size);
    DecodeImage32(source, image);
}

void qv_Rle_DecodeAlpha(const std::uint8_t* data, std::size_t size, qvImage* image) {
    MemorySource source(data, size);
    PixelWalker walker(image);
    if (walker.Full()) return;
    const qvColourPacker pack = walker.Packer();
    DecodePackets(source, 1, [&](const std::uint8_t* e, int count) {
        // The decoded byte takes the packer's first argument, the place DecodeImage32 fills from
        // the first byte of an element; the other three are fixed at 255.
        walker.Write(pack(e[0], 255, 255, 255), count);
        return !walker.Full();
    });
}

void qv_Rle_DecodeClut8(const std::uint8_t* data, std::size_t size, qvImage* image) {
    MemorySource source(data, size);
    DecodeClut8(source, image);
}

void qv_Rle_DecodeClut4(const std::uint8_t* data, std::size_t size, qvImage* image) {
    MemorySource source(data, size);
    DecodeClut4(source, image);
}

void qv_Rle_DecodePlane(std::uint8_t* destination, const std::uint8_t* data, std::size_t size, std::size_t total) {
    MemorySource source(data, size);
    std::size_t at = 0;
    DecodePackets(source, 1, [&](const std::uint8_t* e, int count) {
        // Only every fourth byte is written, leaving the other channels alone. The limit total
        // counts destination bytes, not elements: 16 gives offsets 0, 4, 8 and 12.
        for (int i = 0; i < count && at < total; ++i, at += 4) destination[at] = e[0];
        return at < total;
    });
}

void qv_Rle_DecodeFlat32(std::uint8_t* destination, const std::uint8_t* data, std::size_t size, std::size_t pixels) {
    MemorySource source(data, size);
    std::size_t at = 0;
    DecodePackets(source, 4, [&](const std::uint8_t* e, int count) {
        // Elements are copied in stream order without packer or pitch, so the destination is one
        // tightly packed block. Here the limit counts pixels, not bytes.
        for (int i = 0; i < count && at < pixels; ++i, ++at) std::memcpy(destination + 4 * at, e, 4);
        return at < pixels;
    });
}

void qv_Rle_ReadImage32(qvFileHandle* file, qvImage* image) {
    FileSource source(file);
    DecodeImage32(source, image);
}

void qv_Rle_ReadClut8(qvFileHandle* file, qvImage* image) {
    FileSource source(file);
    DecodeClut8(source, image);
}

void qv_Rle_ReadClut4(qvFileHandle* file, qvImage* image) {
    FileSource source(file);
    DecodeClut4(source, image);
}
