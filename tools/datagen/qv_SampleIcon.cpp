// The sample window icon, drawn procedurally.
#include "tools/datagen/qv_SampleIcon.h"

#include <cmath>
#include <filesystem>

#include "platform/win32/qvWin_Icon.h"
#include "tools/datagen/qv_DatagenFiles.h"

namespace {

constexpr std::uint32_t kQvIconRed = 0xC0281Eu;
constexpr std::uint32_t kQvIconRim = 0x202428u;
constexpr std::uint32_t kQvIconStripe = 0xF4F4F0u;
// The badge's radius and its rim's width, in pixels.
constexpr float kQvIconRadius = 15.5f;
constexpr float kQvIconRimWidth = 2.0f;
// Half the stripe's width across it.
constexpr float kQvIconStripeHalf = 3.0f;
// Each pixel's coverage of the badge is sampled on a grid of this many points a side.
constexpr int kQvIconSamples = 4;

// The colour at a point of the picture (its centre at the middle), or -1 outside the badge.
std::int64_t ColourAt(float x, float y) {
    const float dx = x - kQvSampleIconSide * 0.5f;
    const float dy = y - kQvSampleIconSide * 0.5f;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (r > kQvIconRadius) return -1;
    if (r > kQvIconRadius - kQvIconRimWidth) return kQvIconRim;
    // The stripe runs from the lower left to the upper right.
    if (std::fabs(dx + dy) / std::sqrt(2.0f) < kQvIconStripeHalf) return kQvIconStripe;
    return kQvIconRed;
}

}  // namespace

std::vector<std::uint32_t> qv_Datagen_SampleIconPixels() {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < kQvSampleIconSide; ++y) {
        for (int x = 0; x < kQvSampleIconSide; ++x) {
            // The colour is the pixel centre's (the rim's where the centre lies outside); the alpha is the
            // share of the pixel the badge covers.
            int covered = 0;
            for (int sy = 0; sy < kQvIconSamples; ++sy)
                for (int sx = 0; sx < kQvIconSamples; ++sx)
                    covered += ColourAt(x + (sx + 0.5f) / kQvIconSamples, y + (sy + 0.5f) / kQvIconSamples) >= 0;
            const std::int64_t centre = ColourAt(x + 0.5f, y + 0.5f);
            const std::uint32_t colour = centre >= 0 ? static_cast<std::uint32_t>(centre) : kQvIconRim;
            const std::uint32_t alpha = static_cast<std::uint32_t>(covered * 255 / (kQvIconSamples * kQvIconSamples));
            pixels.push_back(alpha == 0 ? 0u : (alpha << 24) | colour);
        }
    }
    return pixels;
}

std::vector<std::uint8_t> qv_Datagen_SampleIcon() {
    qvWinIconImage image;
    image.width = kQvSampleIconSide;
    image.height = kQvSampleIconSide;
    image.pixels = qv_Datagen_SampleIconPixels();
    return qvWin_WriteIconFile(image);
}

bool qv_Datagen_WriteSampleIcon(const std::string& sampleFolder) {
    return qv_Datagen_WriteFile(std::filesystem::path(sampleFolder) / kQvSampleIconFile, qv_Datagen_SampleIcon());
}
