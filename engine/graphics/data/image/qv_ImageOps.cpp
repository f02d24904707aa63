// CPU operations on whole images.
#include "engine/graphics/data/image/qv_ImageOps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/device/qv_GraphicSystem.h"

namespace {

// Draws into, fills, converts and copies images through their CPU pixels. The swizzles, the
// rectangle copy and the duplicate hold a LockScope on each image, move the pixels, end the locks
// and then have textures made where the image still needs one. The fills lock and unlock directly
// and pass on the error codes. Line drawing takes no lock and relies on the pixel pointer being
// set already. The pixel loops write the top level; for an image with a staging texture, unlock
// rebuilds the lower ones.
constexpr std::uint32_t kQvSwizzle8888Flags = 0xE;
constexpr std::uint32_t kQvSwizzle4444Flags = 0x6;

// True when the pixels follow the engine's own byte order and can be handled as raw bytes;
// otherwise they follow the hardware format and go through the general pixel functions.
bool InEngineLayout(const qvImage& image) { return (image.flagsC & kQvImageC_CpuOnly) || image.hardwareFormat == 0; }

// The four channels (red, green, blue, alpha) of a source pixel.
void ReadChannels(const qvImage& source, int x, int y, std::uint32_t channel[4]) {
    const std::uint8_t* p = qv_Image_PixelAddress(&source, x, y);
    if (p && InEngineLayout(source) && source.bytesPerPixel == 4 &&
        (source.format == QV_IMAGE_888 || source.format == QV_IMAGE_8888)) {
        // Copied rather than cast, so the address need not be aligned. The word holds alpha, red,
        // green, blue from the top byte down: 0xFF204060 gives red 0x20, green 0x40, blue 0x60 and
        // alpha 0xFF.
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        channel[0] = word >> 16 & 0xFF;
        channel[1] = word >> 8 & 0xFF;
        channel[2] = word & 0xFF;
        channel[3] = word >> 24;
        return;
    }
    if (p && InEngineLayout(source) && source.format == QV_IMAGE_4444) {
        // The layout the 4444 swizzle writes: (red, alpha) then (blue, green) nibbles, high first.
        channel[0] = (p[0] >> 4) * 17u;
        // Times 17 spreads a nibble over the full byte range: 0 stays 0, 8 becomes 136 and 15
        // becomes 255.
        channel[3] = (p[0] & 0xF) * 17u;
        channel[2] = (p[1] >> 4) * 17u;
        channel[1] = (p[1] & 0xF) * 17u;
        return;
    }
    std::uint8_t a, r, g, b;
    qv_Image_GetPixel(&source, x, y, &a, &r, &g, &b);
    channel[0] = r;
    channel[1] = g;
    channel[2] = b;
    channel[3] = a;
}

// The mask keeps the index within the four channels: 4 reads red again and -1 reads alpha.
std::uint32_t Channel(const std::uint32_t channel[4], int index) { return channel[index & 3]; }

// Holds an image locked for a scope (unlocks only what it locked).
class LockScope {
public:
    // An image the caller has already locked makes this lock fail with 13; m_locked is then false
    // and the caller's lock outlives the scope.
    LockScope(qvImage* image, int mode) : m_image(image), m_locked(image && qv_Image_LockWhole(image, mode) == 0) {}
    ~LockScope() { Unlock(); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;
    // May be called early: m_locked is cleared, so the destructor does not unlock a second time.
    void Unlock() {
        if (m_locked) qv_Image_UnlockWhole(m_image);
        m_locked = false;
    }
    bool Locked() const { return m_locked; }

private:
    qvImage* m_image;
    bool m_locked;
};

// Makes the texture of an image that has CPU pixels waiting for it, under a use of the graphics system.
void UpdateTexture(qvImage* image) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    qv_Image_UploadIfNeeded(image);
}

bool NeitherGpuNorCpuOnly(const qvImage& image) {
    return !(image.flagsA & kQvImageA_GpuOnly) && !(image.flagsC & kQvImageC_CpuOnly);
}

// Shared body of both swizzles: the functor gets each pixel as red, green, blue, alpha and deals
// with the target layout. The new image passes to the caller; null means no source or a failed
// creation.
template <class WritePixel>
qvImage* Swizzle(qvImage* source, int format, std::uint32_t flags, const char* name, WritePixel write) {
    if (!source) return nullptr;
    qvImage* result = qv_Image_Create(source->width, source->height, format, flags, name, nullptr);
    if (!result) return nullptr;
    {
        // The inner block ends both locks before the texture is made below.
        LockScope sourceLock(source, kQvImageLockRead);
        LockScope resultLock(result, kQvImageLockWrite);
        for (int y = 0; y < source->height; ++y) {
            for (int x = 0; x < source->width; ++x) {
                std::uint32_t channel[4];
                ReadChannels(*source, x, y, channel);
                write(result, x, y, channel);
            }
        }
    }
    if ((source->flagsA & kQvImageA_GpuOnly) && NeitherGpuNorCpuOnly(*result)) UpdateTexture(result);
    return result;
}

}  // namespace

void qv_Image_DrawLine(qvImage* image, int x0, int y0, int x1, int y1, std::uint32_t red, std::uint32_t green,
                       std::uint32_t blue, std::uint32_t alpha) {
    if (!image || !image->cpuPixels) return;
    auto inside = [image](int x, int y) { return x >= 0 && y >= 0 && x < image->width && y < image->height; };
    // There is no clipping: one endpoint outside drops the entire line. With both inside, the
    // pixels between them are inside too, so the loop needs no further check.
    if (!inside(x0, y0) || !inside(x1, y1)) return;
    // Each pixel goes through the image's packer and run writer rather than as a bare 32-bit word: on a
    // 32-bit image that is the same word, and an 8- or 16-bit image is not written past its pixel.
    const std::uint32_t value = qv_Image_PackColour(image, alpha, red, green, blue);
    const qvRunWriter store = qv_Image_GetRunWriter(image);
    const bool steep = std::abs(x1 - x0) < std::abs(y1 - y0);
    // Swapping the axes of a steep line lets the loop advance along the longer axis and leave no
    // gaps; the store swaps them back.
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int major = x1 - x0;
    const int minor = std::abs(y1 - y0);
    const int step = y1 > y0 ? 1 : -1;
    int error = 0;
    int y = y0;
    // x1 is left out, so the end with the larger major coordinate is not drawn, whichever order
    // the endpoints came in, and equal endpoints draw nothing.
    for (int x = x0; x < x1; ++x) {
        store(qv_Image_PixelAddress(image, steep ? y : x, steep ? x : y), value, 1, image);
        // From (0,0) to (4,2), major is 4 and minor is 2: the error runs 0, 4, 0, 4 and y steps
        // after x = 1 and x = 3, which puts the pixels in rows 0, 0, 1, 1.
        if (error + 2 * minor > major) {
            y += step;
            error += 2 * minor - 2 * major;
        } else {
            error += 2 * minor;
        }
    }
}

// c0, c1 and c2 pick the source channel (0 red, 1 green, 2 blue, 3 alpha) that becomes red, green
// and blue: 2, 1, 0 exchanges red and blue. Alpha is carried over unchanged.
qvImage* qv_Image_SwizzleTo8888(qvImage* source, int c0, int c1, int c2, std::uint32_t extraFlags, const char* name) {
    return Swizzle(source, QV_IMAGE_8888, extraFlags | kQvSwizzle8888Flags, name,
                   [c0, c1, c2](qvImage* result, int x, int y, const std::uint32_t channel[4]) {
                       if (InEngineLayout(*result)) {
                           const std::uint32_t word = channel[3] << 24 | Channel(channel, c0) << 16 |
                                                      Channel(channel, c1) << 8 | Channel(channel, c2);
                           if (std::uint8_t* p = qv_Image_PixelAddress(result, x, y)) std::memcpy(p, &word, 4);
                       } else {
                           qv_Image_SetPixel(result, x, y, channel[3], Channel(channel, c0), Channel(channel, c1),
                                             Channel(channel, c2));
                       }
                   });
}

qvImage* qv_Image_SwizzleTo4444(qvImage* source, int c0, int c1, int c2, std::uint32_t extraFlags, const char* name) {
    return Swizzle(source, QV_IMAGE_4444, extraFlags | kQvSwizzle4444Flags, name,
                   [c0, c1, c2](qvImage* result, int x, int y, const std::uint32_t channel[4]) {
                       std::uint8_t* p = qv_Image_PixelAddress(result, x, y);
                       if (!p || result->bytesPerPixel < 2) return;
                       // Each channel keeps its high nibble: red 0xAB with alpha 0xCD gives 0xAC,
                       // which ReadChannels later returns as 0xAA and 0xCC.
                       p[0] = static_cast<std::uint8_t>((Channel(channel, c0) & 0xF0) | channel[3] >> 4);
                       p[1] = static_cast<std::uint8_t>((Channel(channel, c2) & 0xF0) | Channel(channel, c1) >> 4);
                   });
}

// x1 and y1 are exclusive: 2, 2 to 5, 4 covers three columns and two rows. An empty or reversed
// rectangle copies nothing.
void qv_Image_CopyRect(qvImage* destination, qvImage* source, int x0, int y0, int x1, int y1, int x, int y) {
    if (!destination || !source) return;
    LockScope sourceLock(source, kQvImageLockRead);
    LockScope destinationLock(destination, kQvImageLockWrite);
    auto copyable = [](const qvImage& image) {
        return image.format == QV_IMAGE_888 || image.format == QV_IMAGE_8888 || image.format == QV_IMAGE_ALPHA;
    };
    // Leaving here still ends both locks through the scopes, but skips the texture updates.
    if (!copyable(*source) || !copyable(*destination)) return;
    for (int j = 0; j < y1 - y0; ++j) {
        for (int i = 0; i < x1 - x0; ++i) {
            std::uint8_t a, r, g, b;
            if (qv_Image_GetPixel(source, x0 + i, y0 + j, &a, &r, &g, &b) != 0) continue;
            qv_Image_SetPixel(destination, x + i, y + j, a, r, g, b);
        }
    }
    // Ended by hand because the scopes would otherwise keep both images locked during the updates.
    sourceLock.Unlock();
    destinationLock.Unlock();
    UpdateTexture(source);
    UpdateTexture(destination);
}

void qv_Image_Copy(qvImage* destination, qvImage* source) {
    if (!source) return;
    qv_Image_CopyRect(destination, source, 0, 0, source->width, source->height, 0, 0);
}

qvImage* qv_Image_Duplicate32(qvImage* source, std::uint32_t flags, bool upload, const char* name) {
    if (!source) return nullptr;
    qvImage* result = qv_Image_Create(source->width, source->height, source->format, flags, name, nullptr);
    if (!result) return nullptr;
    {
        LockScope sourceLock(source, kQvImageLockRead);
        LockScope resultLock(result, kQvImageLockWrite);
        if (source->cpuPixels && result->cpuPixels) {
            // Row by row, never more than either row holds.
            const std::size_t rowBytes = std::min<std::size_t>(static_cast<std::size_t>(source->width) * 4,
                                                               std::min(source->pitch, result->pitch));
            // Four bytes per pixel is an upper limit, cut to the smaller pitch: a 16-bit image 100
            // wide with pitches 200 and 256 copies 200 bytes a row, a 32-bit one with 400 and 512
            // copies 400.
            for (int y = 0; y < source->height; ++y)
                std::memcpy(result->cpuPixels + static_cast<std::size_t>(y) * result->pitch,
                            source->cpuPixels + static_cast<std::size_t>(y) * source->pitch, rowBytes);
        }
    }
    UpdateTexture(source);
    if (upload && NeitherGpuNorCpuOnly(*result)) UpdateTexture(result);
    return result;
}

int qv_Image_FillChecker(qvImage* image, std::uint32_t a, std::uint32_t b, int columns, int rows) {
    if (!image) return kQvImageErrorNoImage;
    if (columns <= 0 || rows <= 0) return kQvImageErrorInvalid;
    if (qv_ImageFormat_IsBlockCompressed(image->format)) return kQvImageErrorUnsupported;
    if (const int code = qv_Image_LockWhole(image, kQvImageLockWrite)) return code;
    const qvColourPacker pack = qv_Image_GetColourPacker(image);
    const qvRunWriter write = qv_Image_GetRunWriter(image);
    auto packed = [pack](std::uint32_t c) { return pack(c >> 24, c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF); };
    // Stored as b, a, so that cells with an even row and column sum, the top left one included,
    // get b.
    const std::uint32_t colours[2] = {packed(b), packed(a)};
    const int width = image->width;
    const int height = image->height;
    const float cellWidth = static_cast<float>(width) / static_cast<float>(columns);
    const float cellHeight = static_cast<float>(height) / static_cast<float>(rows);
    float rowCounter = cellHeight;
    int cellRow = 0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* at = image->cpuPixels + static_cast<std::size_t>(y) * image->pitch;
        float columnCounter = cellWidth;
        int cellColumn = 0;
        for (int x = 0; x < width; ++x) {
            at = write(at, colours[(cellRow + cellColumn) & 1], 1, image);
            columnCounter -= 1.0f;
            // Adding the cell width instead of resetting the counter carries the fraction along:
            // 10 pixels in 4 columns give a width of 2.5 and cells of 2, 3, 2 and 3 pixels.
            if (columnCounter < 1.0f) {
                ++cellColumn;
                columnCounter += cellWidth;
            }
        }
        rowCounter -= 1.0f;
        if (rowCounter < 1.0f) {
            ++cellRow;
            rowCounter += cellHeight;
        }
    }
    // The unlock's code is passed on because a mip rebuild can fail there.
    return qv_Image_UnlockWhole(image);
}

int qv_Image_FillColour(qvImage* image, std::uint32_t colour) {
    if (!image) return kQvImageErrorNoImage;
    if (qv_ImageFormat_IsBlockCompressed(image->format)) return kQvImageErrorUnsupported;
    if (const int code = qv_Image_LockWhole(image, kQvImageLockWrite)) return code;
    const int width = image->width;
    const int height = image->height;
    for (int y = 0; y < height; ++y) qv_Image_FillSpan(image, 0, width, y, colour);
    return qv_Image_UnlockWhole(image);
}

qvImage* qv_Image_CreateNoTexture() {
    constexpr int kSide = 32;
    constexpr std::uint32_t kGrey = 0xFF808080u;
    // Kept uncompressed, so the grey reaches the shaders exactly. Not made GPU-only at creation: a
    // GPU-only image gets its final texture at once and without the pixels given, so the pixels go
    // through the staging texture and the image is finalised here instead.
    constexpr std::uint32_t kFlags = kQvImageCreate_KeepUncompressed;
    // Lives until the function returns, so the pointer in the description stays valid through
    // creation and finalisation.
    const std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kSide) * kSide, kGrey);
    qvTextureDesc desc;
    qv_TextureDesc_Init(&desc);
    desc.width = kSide;
    desc.height = kSide;
    desc.format = QV_IMAGE_8888;
    desc.flags = kFlags;
    desc.name = "No_texture";
    desc.initialPixels = pixels.data();
    qvImage* image = qv_Image_CreateFromDesc(&desc, nullptr);
    if (image) qv_Image_Finalise(image);
    return image;
}
