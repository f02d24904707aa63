// The test movie container ("QVMV"), the one movie format our movie library decodes: its reader, which
// checks every size against the bytes it is given before it keeps a frame, and its writer, which the
// sample-data generator and the tests use.
//
// Layout, every field little-endian:
//
//   offset  size  field
//   0       4     magic "QVMV"
//   4       2     version, 1
//   6       2     flags: bit 0 = the frames carry an alpha plane
//   8       4     width of the Y (and A) plane, 1 .. 4096
//   12      4     height of the Y (and A) plane, 1 .. 4096
//   16      4     frame count, 1 .. 100000
//   20      4     frame rate: frames per (divisor) seconds, not 0
//   24      4     frame-rate divisor, not 0
//   28            the frames, one after the other
//
// A frame is its planes in the order Y, cR, cB and, with the alpha flag, A. The Y and A planes are
// width x height bytes, cR and cB ((width + 1) / 2) x ((height + 1) / 2). Each plane is stored as
//
//   1 byte   coding: 0 raw, 1 run-length
//   4 bytes  payload length
//   n bytes  payload: raw, exactly the plane's bytes (rows packed); run-length, (count 1..255, value)
//            pairs that expand to exactly the plane's bytes
//
// A header that does not hold these values makes the movie unreadable. A frame with a plane that runs
// past the data or does not expand to its plane ends the movie before that frame (a movie needs one
// whole frame); bytes after the last frame the header counts are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint32_t kQvBinkContainerVersion = 1;
inline constexpr std::uint16_t kQvBinkContainerFlag_Alpha = 0x0001;
inline constexpr std::size_t kQvBinkContainerHeaderSize = 28;
// Bounds that keep a corrupt header from asking for absurd plane buffers.
inline constexpr std::uint32_t kQvBinkContainerMaxSide = 4096;
inline constexpr std::uint32_t kQvBinkContainerMaxFrames = 100000;

inline constexpr std::uint8_t kQvBinkPlaneCoding_Raw = 0;
inline constexpr std::uint8_t kQvBinkPlaneCoding_RunLength = 1;

// Plane order within a frame.
enum qvBinkPlaneIndex { kQvBinkPlane_Y = 0, kQvBinkPlane_CR = 1, kQvBinkPlane_CB = 2, kQvBinkPlane_A = 3,
                        kQvBinkPlaneCount = 4 };

struct qvBinkContainerHeader {
    std::uint16_t version = kQvBinkContainerVersion;
    std::uint16_t flags = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frameCount = 0;
    std::uint32_t frameRate = 0;
    std::uint32_t frameRateDivisor = 1;
};

// Where one plane's payload lies in the data.
struct qvBinkPlaneRef {
    std::uint8_t coding = kQvBinkPlaneCoding_Raw;
    std::size_t offset = 0;
    std::uint32_t length = 0;
};

struct qvBinkFrameRef {
    qvBinkPlaneRef planes[kQvBinkPlaneCount];
};

// A read container: the header, and the frames found whole (at most the header's count). It points into
// the bytes it was read from, which must outlive it.
struct qvBinkContainer {
    qvBinkContainerHeader header;
    std::vector<qvBinkFrameRef> frames;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    bool HasAlpha() const { return (header.flags & kQvBinkContainerFlag_Alpha) != 0; }
    int PlaneCount() const { return HasAlpha() ? 4 : 3; }
};

// A plane's width and height: the Y and A planes are the movie's size, cR and cB half of it rounded up.
void qvBink_PlaneSize(const qvBinkContainerHeader& header, int plane, std::uint32_t* width, std::uint32_t* height);

// Reads the container: null on success, else the reason ("unsupported movie format" for bytes that are
// not a test movie, "truncated movie header", "unsupported movie version", "bad movie size", "bad movie
// frame rate", "movie holds no whole frame"). Nothing is read outside [data, data + size).
const char* qvBink_ReadContainer(const std::uint8_t* data, std::size_t size, qvBinkContainer* out);

// Expands one plane of a read frame into rows of the given pitch (at least the plane's width). The
// reader has checked that the payload fits; false only for a plane the container does not have.
bool qvBink_DecodePlane(const qvBinkContainer& container, int frame, int plane, std::uint8_t* destination,
                        std::uint32_t pitch);

// One frame for the writer: the plane bytes, rows packed (A only with the alpha flag).
struct qvBinkFramePlanes {
    std::vector<std::uint8_t> planes[kQvBinkPlaneCount];
};

// Writes a container of the frames, each plane run-length coded where that is smaller; the header's
// frame count is taken from the frames.
std::vector<std::uint8_t> qvBink_WriteContainer(const qvBinkContainerHeader& header,
                                                const std::vector<qvBinkFramePlanes>& frames);
