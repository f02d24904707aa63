// Fuzzes the test movie container with arbitrary bytes: a container that reads is opened as a movie from
// memory and every frame is decoded into registered frame buffers; its decoded planes, written out again,
// must read back with the same frames.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/qv_FuzzSupport.h"
#include "platform/bink/qvBink_Container.h"
#include "platform/bink/qvBink_Movie.h"

namespace {

// Every plane of every frame, rows packed.
std::vector<qvBinkFramePlanes> QvFuzzMovieDecodeAll(const qvBinkContainer& container) {
    std::vector<qvBinkFramePlanes> frames(container.frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        // Planes past PlaneCount stay empty vectors. The round-trip comparison in
        // LLVMFuzzerTestOneInput runs over kQvBinkPlaneCount, so a plane that neither container
        // has compares as empty against empty.
        for (int p = 0; p < container.PlaneCount(); ++p) {
            std::uint32_t w = 0, h = 0;
            qvBink_PlaneSize(container.header, p, &w, &h);
            // One factor is widened before the multiplication, so the product is formed in
            // std::size_t and not in 32 bits.
            frames[f].planes[p].resize(static_cast<std::size_t>(w) * h);
            // The pitch equals the plane width, which keeps the rows packed and lets whole planes
            // be compared as vectors. The container has already been accepted by the reader, so a
            // refusal here is a finding and not a bad input.
            if (!qvBink_DecodePlane(container, static_cast<int>(f), p, frames[f].planes[p].data(), w))
                qv_fuzz::Fail("a frame the reader kept does not decode");
        }
    }
    return frames;
}

// Opens the bytes as a movie and decodes every frame once through the library calls.
void QvFuzzMoviePlay(const std::uint8_t* data, std::size_t size) {
    HBINK bink = BinkOpen(data, size, QVBINK_FROM_MEMORY);
    if (!bink) return;
    qvBinkFrameBuffers buffers;
    BinkGetFrameBuffersInfo(bink, &buffers);
    // The library is given raw pointers into these vectors. They are declared at function level
    // and sized before registration, so that the pointers stay valid until after BinkClose.
    std::vector<std::uint8_t> memory[QVBINK_FRAME_SETS][4];
    for (int s = 0; s < buffers.totalFrames; ++s) {
        qvBinkPlane* planes[] = {&buffers.frames[s].yPlane, &buffers.frames[s].crPlane, &buffers.frames[s].cbPlane,
                                 &buffers.frames[s].aPlane};
        for (int p = 0; p < 4; ++p) {
            // A plane the movie does not ask for keeps its empty vector, and its buffer and pitch
            // are left as BinkGetFrameBuffersInfo set them.
            if (!planes[p]->allocate) continue;
            // Positions 1 and 2 of the planes array are cr and cb, which take the crcb size.
            // Positions 0 and 3, y and a, take the ya size.
            const bool chroma = p == 1 || p == 2;
            const std::uint32_t w = chroma ? buffers.crcbWidth : buffers.yaWidth;
            const std::uint32_t h = chroma ? buffers.crcbHeight : buffers.yaHeight;
            memory[s][p].resize(static_cast<std::size_t>(w) * h);
            planes[p]->buffer = memory[s][p].data();
            planes[p]->bufferPitch = w;
        }
    }
    BinkRegisterFrameBuffers(bink, &buffers);
    // BinkNextFrame also runs after the last frame, so the movie must wrap round: with two frames,
    // frameNum goes 1, 2, 1. The check after the loop relies on this.
    for (std::uint32_t f = 0; f < bink->frames; ++f) {
        if (BinkDoFrame(bink) != 0) qv_fuzz::Fail("a registered movie does not decode");
        BinkNextFrame(bink);
    }
    if (bink->frameNum != 1) qv_fuzz::Fail("the movie does not come back to its first frame");
    BinkClose(bink);
}

std::vector<std::string> QvFuzzMovieSeeds() {
    std::vector<std::string> seeds;
    for (const bool alpha : {false, true}) {
        qvBinkContainerHeader header;
        header.width = 6;
        header.height = 3;
        header.flags = alpha ? kQvBinkContainerFlag_Alpha : 0;
        header.frameRate = 30;
        std::vector<qvBinkFramePlanes> frames(2);
        for (std::size_t f = 0; f < frames.size(); ++f) {
            for (int p = 0; p < (alpha ? 4 : 3); ++p) {
                std::uint32_t w = 0, h = 0;
                qvBink_PlaneSize(header, p, &w, &h);
                // The frame number is added to every byte, so mixing up frames would show: byte 5
                // of plane 0 is 35 in frame 0 and 36 in frame 1, while plane 2 is a flat 80 and
                // then 81.
                for (std::uint32_t i = 0; i < w * h; ++i)
                    frames[f].planes[p].push_back(static_cast<std::uint8_t>(p == 0 ? i * 7 + f : 40 * p + f));
            }
        }
        const std::vector<std::uint8_t> bytes = qvBink_WriteContainer(header, frames);
        seeds.emplace_back(bytes.begin(), bytes.end());
    }
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzMovieSeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qvBinkContainer container;
    // A non-null result means the bytes were rejected, which is the normal end for most arbitrary
    // input and no failure.
    if (qvBink_ReadContainer(data, size, &container) != nullptr) return 0;
    const std::vector<qvBinkFramePlanes> frames = QvFuzzMovieDecodeAll(container);
    const std::vector<std::uint8_t> again = qvBink_WriteContainer(container.header, frames);
    qvBinkContainer reread;
    if (qvBink_ReadContainer(again.data(), again.size(), &reread) != nullptr) qv_fuzz::Fail("a written movie does not read");
    // The frame counts are compared first because the loop below indexes decoded with positions
    // taken from frames.
    if (reread.frames.size() != frames.size()) qv_fuzz::Fail("a written movie reads back with other frames");
    const std::vector<qvBinkFramePlanes> decoded = QvFuzzMovieDecodeAll(reread);
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (int p = 0; p < kQvBinkPlaneCount; ++p)
            if (decoded[f].planes[p] != frames[f].planes[p]) qv_fuzz::Fail("a written movie decodes differently");
    // Playback uses the input bytes, not the rewritten ones, so the library calls see the
    // container in the form it arrived in.
    QvFuzzMoviePlay(data, size);
    return 0;
}
