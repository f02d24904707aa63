/*
 * Reads and writes a movie container made of a fixed header and then frames of planes, each plane
 * stored raw or as run-length pairs. Reading checks each plane once and records only offsets into
 * the caller's bytes, so those bytes must outlive the container. Decoding relies on these checks
 * and does not repeat them. Writing builds the same layout and picks the shorter coding for each
 * plane.
 */
#include "platform/bink/qvBink_Container.h"

#include <cstring>

namespace {

// Built from single bytes, so neither the pointer's alignment nor the machine's byte order
// matters: 34 12 reads as 0x1234.
std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// "QVMV" read as a little-endian word.
constexpr std::uint32_t kMagicWord = 0x564D5651u;

// The coding byte and the length word that precede a plane's payload.
constexpr std::size_t kPlaneHeaderSize = 5;

// True when a run-length payload expands to exactly the plane's bytes.
bool RunLengthFits(const std::uint8_t* payload, std::uint32_t length, std::size_t planeBytes) {
    // The payload is pairs of count and value, so an odd length means a broken pair. For a plane
    // of 8 bytes, counts 5 and 3 fit, while 5 and 4 make 9 and are refused.
    if (length % 2 != 0) return false;
    std::size_t expanded = 0;
    for (std::uint32_t i = 0; i < length; i += 2) {
        if (payload[i] == 0) return false;
        expanded += payload[i];
        if (expanded > planeBytes) return false;
    }
    return expanded == planeBytes;
}

// Reads the plane at offset; false when it runs past the data or its payload does not make the plane.
bool ReadPlane(const std::uint8_t* data, std::size_t size, std::size_t* offset, std::size_t planeBytes,
               qvBinkPlaneRef* plane) {
    // *offset never exceeds size, so the subtraction cannot wrap. It moves on only once the plane
    // has passed every check.
    if (size - *offset < kPlaneHeaderSize) return false;
    const std::uint8_t* at = data + *offset;
    plane->coding = at[0];
    plane->length = ReadU32(at + 1);
    plane->offset = *offset + kPlaneHeaderSize;
    // Compared with what is left instead of added to the offset, so a huge length from the file
    // cannot overflow the sum.
    if (size - plane->offset < plane->length) return false;
    const std::uint8_t* payload = data + plane->offset;
    switch (plane->coding) {
        case kQvBinkPlaneCoding_Raw:
            if (plane->length != planeBytes) return false;
            break;
        case kQvBinkPlaneCoding_RunLength:
            if (!RunLengthFits(payload, plane->length, planeBytes)) return false;
            break;
        default:
            return false;
    }
    *offset = plane->offset + plane->length;
    return true;
}

std::size_t PlaneBytes(const qvBinkContainerHeader& header, int plane) {
    std::uint32_t width = 0, height = 0;
    qvBink_PlaneSize(header, plane, &width, &height);
    return static_cast<std::size_t>(width) * height;
}

// A count has to fit one byte, so runs are cut at 255: 600 equal bytes become runs of 255, 255 and
// 90, six bytes in all.
void AppendPlane(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> runs;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t run = 1;
        while (i + run < bytes.size() && run < 255 && bytes[i + run] == bytes[i]) ++run;
        runs.push_back(static_cast<std::uint8_t>(run));
        runs.push_back(bytes[i]);
        i += run;
    }
    // A tie goes to raw: 7 7 9 9 would take four bytes either way.
    const bool coded = runs.size() < bytes.size();
    const std::vector<std::uint8_t>& payload = coded ? runs : bytes;
    out.push_back(coded ? kQvBinkPlaneCoding_RunLength : kQvBinkPlaneCoding_Raw);
    PutU32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

}  // namespace

// Chroma sides are halved rounding up, so a 5 x 3 picture has 3 x 2 chroma planes.
void qvBink_PlaneSize(const qvBinkContainerHeader& header, int plane, std::uint32_t* width, std::uint32_t* height) {
    const bool chroma = plane == kQvBinkPlane_CR || plane == kQvBinkPlane_CB;
    *width = chroma ? (header.width + 1) / 2 : header.width;
    *height = chroma ? (header.height + 1) / 2 : header.height;
}

// Returns null on success, otherwise a message. After a refused version, size or rate, out keeps
// the header fields read so far but has no frames.
const char* qvBink_ReadContainer(const std::uint8_t* data, std::size_t size, qvBinkContainer* out) {
    *out = qvBinkContainer{};
    if (!data || size < 4 || std::memcmp(data, "QVMV", 4) != 0) return "unsupported movie format";
    if (size < kQvBinkContainerHeaderSize) return "truncated movie header";
    qvBinkContainerHeader& header = out->header;
    header.version = ReadU16(data + 4);
    header.flags = ReadU16(data + 6);
    header.width = ReadU32(data + 8);
    header.height = ReadU32(data + 12);
    header.frameCount = ReadU32(data + 16);
    header.frameRate = ReadU32(data + 20);
    header.frameRateDivisor = ReadU32(data + 24);
    if (header.version != kQvBinkContainerVersion) return "unsupported movie version";
    if (header.width == 0 || header.height == 0 || header.width > kQvBinkContainerMaxSide ||
        header.height > kQvBinkContainerMaxSide || header.frameCount == 0 ||
        header.frameCount > kQvBinkContainerMaxFrames)
        return "bad movie size";
    if (header.frameRate == 0 || header.frameRateDivisor == 0) return "bad movie frame rate";
    out->data = data;
    out->size = size;
    std::size_t offset = kQvBinkContainerHeaderSize;
    for (std::uint32_t frame = 0; frame < header.frameCount; ++frame) {
        qvBinkFrameRef ref;
        bool whole = true;
        for (int plane = 0; plane < out->PlaneCount() && whole; ++plane)
            whole = ReadPlane(data, size, &offset, PlaneBytes(header, plane), &ref.planes[plane]);
        // Planes are found only by walking over the ones before, so nothing after a bad plane can
        // be located. The whole frames before it are kept, and frames may then hold fewer than
        // header.frameCount.
        if (!whole) break;
        out->frames.push_back(ref);
    }
    if (out->frames.empty()) {
        *out = qvBinkContainer{};
        return "movie holds no whole frame";
    }
    return nullptr;
}

bool qvBink_DecodePlane(const qvBinkContainer& container, int frame, int plane, std::uint8_t* destination,
                        std::uint32_t pitch) {
    // The frame is checked against the frames actually read, not the header's count.
    if (frame < 0 || static_cast<std::size_t>(frame) >= container.frames.size() || plane < 0 ||
        plane >= container.PlaneCount() || !destination)
        return false;
    std::uint32_t width = 0, height = 0;
    qvBink_PlaneSize(container.header, plane, &width, &height);
    if (pitch < width) return false;
    const qvBinkPlaneRef& ref = container.frames[static_cast<std::size_t>(frame)].planes[plane];
    const std::uint8_t* payload = container.data + ref.offset;
    if (ref.coding == kQvBinkPlaneCoding_Raw) {
        // Payload rows are packed without gaps: with width 3 and pitch 8, row 2 is copied from
        // byte 6 to byte 16.
        for (std::uint32_t row = 0; row < height; ++row)
            std::memcpy(destination + static_cast<std::size_t>(row) * pitch, payload + static_cast<std::size_t>(row) * width,
                        width);
        return true;
    }
    // Run-length: the reader made sure the runs fill the plane exactly.
    std::uint32_t x = 0, y = 0;
    for (std::uint32_t i = 0; i + 1 < ref.length; i += 2) {
        for (std::uint8_t n = 0; n < payload[i]; ++n) {
            destination[static_cast<std::size_t>(y) * pitch + x] = payload[i + 1];
            // Runs ignore row ends: with width 4, a run of 6 fills row 0 and two bytes of row 1.
            if (++x == width) {
                x = 0;
                ++y;
            }
        }
    }
    return true;
}

// The frame count comes from frames, not from the header. Nothing is checked here: each plane must
// already have the size qvBink_PlaneSize gives, or the reader will refuse it.
std::vector<std::uint8_t> qvBink_WriteContainer(const qvBinkContainerHeader& header,
                                                const std::vector<qvBinkFramePlanes>& frames) {
    std::vector<std::uint8_t> out;
    out.reserve(kQvBinkContainerHeaderSize);
    // Low byte first, this puts out 51 56 4D 56, the four letters the reader compares.
    PutU32(out, kMagicWord);
    PutU16(out, header.version);
    PutU16(out, header.flags);
    PutU32(out, header.width);
    PutU32(out, header.height);
    PutU32(out, static_cast<std::uint32_t>(frames.size()));
    PutU32(out, header.frameRate);
    PutU32(out, header.frameRateDivisor);
    const int planes = (header.flags & kQvBinkContainerFlag_Alpha) ? 4 : 3;
    for (const qvBinkFramePlanes& frame : frames)
        for (int plane = 0; plane < planes; ++plane) AppendPlane(out, frame.planes[plane]);
    return out;
}
