// The sample movie, drawn procedurally.
#include "tools/datagen/qv_SampleMovie.h"

#include "platform/bink/qvBink_Container.h"
#include "tools/datagen/qv_DatagenFiles.h"

namespace {

constexpr std::uint32_t kQvSampleMovieFrameRate = 25;
constexpr int kQvSampleBarWidth = 4;
constexpr std::uint8_t kQvSampleDark = 16;
constexpr std::uint8_t kQvSampleBright = 235;
// The colour planes' neutral value and how far they swing over the movie.
constexpr int kQvSampleChromaMid = 128;
// With 16 frames the swing runs from -32 to +28, so both planes stay well inside a byte. A step of
// 16 would already wrap: at frame 0 CB would be 128 + 128 = 256, stored as 0.
constexpr int kQvSampleChromaStep = 4;

}  // namespace

std::vector<std::uint8_t> qv_Datagen_SampleMovie() {
    qvBinkContainerHeader header;
    header.width = kQvSampleMovieWidth;
    header.height = kQvSampleMovieHeight;
    header.frameRate = kQvSampleMovieFrameRate;
    std::vector<qvBinkFramePlanes> frames(kQvSampleMovieFrames);
    for (int f = 0; f < kQvSampleMovieFrames; ++f) {
        qvBinkFramePlanes& frame = frames[static_cast<std::size_t>(f)];
        std::vector<std::uint8_t>& y = frame.planes[kQvBinkPlane_Y];
        y.assign(static_cast<std::size_t>(kQvSampleMovieWidth) * kQvSampleMovieHeight, kQvSampleDark);
        // Frame 1 starts at 1 * 64 / 16 = 4 and frame 15 at 60, filling columns 60 to 63. With
        // these sizes the bar moves by exactly its own width, so neighbouring frames neither
        // overlap nor leave a gap.
        const int barLeft = f * kQvSampleMovieWidth / kQvSampleMovieFrames;
        for (int row = 0; row < kQvSampleMovieHeight; ++row)
            for (int x = barLeft; x < barLeft + kQvSampleBarWidth && x < kQvSampleMovieWidth; ++x)
                y[static_cast<std::size_t>(row) * kQvSampleMovieWidth + x] = kQvSampleBright;
        std::uint32_t w = 0, h = 0;
        // Only CR is measured and CB reuses the result, so the two planes must have equal
        // dimensions.
        qvBink_PlaneSize(header, kQvBinkPlane_CR, &w, &h);
        const int swing = (f - kQvSampleMovieFrames / 2) * kQvSampleChromaStep;
        frame.planes[kQvBinkPlane_CR].assign(static_cast<std::size_t>(w) * h, static_cast<std::uint8_t>(kQvSampleChromaMid + swing));
        frame.planes[kQvBinkPlane_CB].assign(static_cast<std::size_t>(w) * h, static_cast<std::uint8_t>(kQvSampleChromaMid - swing));
    }
    return qvBink_WriteContainer(header, frames);
}

// Picture size and frame rate are the sample movie's, so a change to those changes the splash too.
std::vector<std::uint8_t> qv_Datagen_SampleSplash() {
    qvBinkContainerHeader header;
    header.width = kQvSampleMovieWidth;
    header.height = kQvSampleMovieHeight;
    header.frameRate = kQvSampleMovieFrameRate;
    std::vector<qvBinkFramePlanes> frames(kQvSampleSplashFrames);
    for (int f = 0; f < kQvSampleSplashFrames; ++f) {
        qvBinkFramePlanes& frame = frames[static_cast<std::size_t>(f)];
        std::vector<std::uint8_t>& y = frame.planes[kQvBinkPlane_Y];
        y.assign(static_cast<std::size_t>(kQvSampleMovieWidth) * kQvSampleMovieHeight, 0);
        // A square from the middle, a quarter of the picture's height larger at each frame.
        const int half = (f + 1) * kQvSampleMovieHeight / (2 * kQvSampleSplashFrames);
        // Integer division gives halves of 4, 9, 13 and 18 for the four frames. The last fills
        // rows 0 to 35 and columns 14 to 49. Nothing clips these loops, so the picture must stay
        // at least as wide as it is high.
        for (int row = kQvSampleMovieHeight / 2 - half; row < kQvSampleMovieHeight / 2 + half; ++row)
            for (int x = kQvSampleMovieWidth / 2 - half; x < kQvSampleMovieWidth / 2 + half; ++x)
                y[static_cast<std::size_t>(row) * kQvSampleMovieWidth + x] = kQvSampleBright;
        std::uint32_t w = 0, h = 0;
        qvBink_PlaneSize(header, kQvBinkPlane_CR, &w, &h);
        frame.planes[kQvBinkPlane_CR].assign(static_cast<std::size_t>(w) * h, kQvSampleChromaMid);
        frame.planes[kQvBinkPlane_CB].assign(static_cast<std::size_t>(w) * h, kQvSampleChromaMid);
    }
    return qvBink_WriteContainer(header, frames);
}

bool qv_Datagen_WriteSampleMovie(const std::string& dataRoot) {
    // The && stops at the first failure: if the sample movie cannot be written, the splash is
    // neither built nor written.
    return qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleMovieName, ""), qv_Datagen_SampleMovie()) &&
           qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleSplashName, ""), qv_Datagen_SampleSplash());
}
