// The sample level's map image, drawn from the loop's centre line.
#include "tools/datagen/qv_SampleMap.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "tools/datagen/qv_DatagenFiles.h"
#include "tools/datagen/qv_SampleTrack.h"

namespace {

// The barrier is thinner than a pixel: the map draws it a pixel wide, from the barrier's inner face out.
constexpr float kQvMapBarrierWidth = kQvSampleMapUnitsPerPixel;
// The finish line's width along the loop, and the size of its chequers.
constexpr float kQvMapFinishHalfLength = 1.0f;
constexpr float kQvMapFinishChequer = 2.0f;

struct Rgba {
    std::uint8_t r, g, b, a;
};

Rgba ColourOf(SampleMapGround ground, int chequer) {
    switch (ground) {
        case SampleMapGround::Verge: return {86, 140, 70, 210};
        case SampleMapGround::Road: return {70, 72, 78, 235};
        case SampleMapGround::Barrier: return {235, 235, 235, 255};
        case SampleMapGround::FinishLine: return chequer % 2 == 0 ? Rgba{250, 250, 250, 255} : Rgba{20, 20, 20, 255};
        case SampleMapGround::Ground: break;
    }
    return {38, 70, 40, 150};
}

// The centre line every world unit, made once.
const std::vector<SampleTrackPoint>& CentreLine() {
    static const std::vector<SampleTrackPoint> points = qv_SampleTrack_Sections(1.0f);
    return points;
}

bool Within(float distance, SampleTrackSpan span) { return distance >= span.from && distance <= span.to; }

}  // namespace

SampleMapGround qv_SampleMap_GroundAt(float x, float z) {
    // The nearest point of the centre line, and where the place lies across and along the loop from it.
    const SampleTrackPoint* nearest = nullptr;
    float best = std::numeric_limits<float>::max();
    for (const SampleTrackPoint& point : CentreLine()) {
        const float dx = x - point.at.x;
        const float dz = z - point.at.z;
        const float squared = dx * dx + dz * dz;
        if (squared < best) {
            best = squared;
            nearest = &point;
        }
    }
    if (!nearest) return SampleMapGround::Ground;
    const float dx = x - nearest->at.x;
    const float dz = z - nearest->at.z;
    const float across = dx * nearest->inside.x + dz * nearest->inside.z;
    const float along = dx * nearest->forward.x + dz * nearest->forward.z;
    const float side = std::fabs(across);
    if (side <= kQvTrackRoadHalfWidth) {
        const float finish = nearest->distance + along - kQvTrackFinishDistance;
        if (std::fabs(finish) <= kQvMapFinishHalfLength) return SampleMapGround::FinishLine;
        return SampleMapGround::Road;
    }
    if (side <= kQvTrackInnerHalfWidth) return SampleMapGround::Verge;
    // The start straight's infield has no barrier.
    const bool openInfield = across > 0.0f && Within(nearest->distance, qv_SampleTrack_OpenInfield());
    if (side <= kQvTrackInnerHalfWidth + kQvMapBarrierWidth && !openInfield) return SampleMapGround::Barrier;
    return SampleMapGround::Ground;
}

std::vector<std::uint8_t> qv_Datagen_SampleMapImage() {
    qvImage* image = qv_Image_Create(kQvSampleMapWidth, kQvSampleMapHeight, QV_IMAGE_8888, kQvImageCreate_CpuOnly,
                                     kQvSampleMapImageName, nullptr);
    if (!image || !image->cpuPixels) {
        if (image) qv_Image_Release(image);
        return {};
    }
    for (int row = 0; row < kQvSampleMapHeight; ++row) {
        std::uint8_t* texels = image->cpuPixels + static_cast<std::size_t>(row) * image->pitch;
        // North up: the first row is the area's largest z.
        const float z = kQvSampleMapMaxZ - (static_cast<float>(row) + 0.5f) * kQvSampleMapUnitsPerPixel;
        for (int column = 0; column < kQvSampleMapWidth; ++column) {
            const float x = kQvSampleMapMinX + (static_cast<float>(column) + 0.5f) * kQvSampleMapUnitsPerPixel;
            const SampleMapGround ground = qv_SampleMap_GroundAt(x, z);
            const int chequer = static_cast<int>(std::floor(x / kQvMapFinishChequer) + std::floor(z / kQvMapFinishChequer));
            const Rgba c = ColourOf(ground, chequer);
            std::uint8_t* at = texels + column * 4;
            // IMG files keep their texels B, G, R, A.
            at[0] = c.b;
            at[1] = c.g;
            at[2] = c.r;
            at[3] = c.a;
        }
    }
    image->flagsA |= kQvImageA_HasAlpha;
    std::vector<std::uint8_t> bytes = qv_Img_SerialiseImage(image);
    qv_Image_Release(image);
    return bytes;
}

bool qv_Datagen_WriteSampleMap(const std::string& contentFolder) {
    return qv_Datagen_WriteFile(qv_Datagen_FileOf(contentFolder, kQvSampleMapImageName, ".img"), qv_Datagen_SampleMapImage());
}
