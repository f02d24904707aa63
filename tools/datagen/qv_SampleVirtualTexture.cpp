// The sample level's virtual texture.
#include "tools/datagen/qv_SampleVirtualTexture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_VtLayoutMetadata.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/data/texture/qv_TdxFormat.h"
#include "engine/graphics/render/vt/qv_VtTypes.h"
#include "engine/system/memory/qv_Memory.h"
#include "tools/datagen/qv_DatagenFiles.h"
#include "tools/datagen/qv_ZadWriter.h"

namespace {

// One page plus its border on both sides: 28 + 2 * 2 texels. Both the page files and the global
// pages are made at this size.
constexpr int kPadded = kQvSampleVtPage + 2 * kQvSampleVtBorder;  // 32
constexpr int kPageLevels = 3;
// Indexed by layer, together with the suffixes below. Layer 1 is the normal layer, which the code
// below tests for by number, so the order matters.
constexpr const char* kLayerNames[3] = {"Diffuse", "Normal", "Specular"};
constexpr const char* kLayerSuffixes[3] = {"_D", "_N", "_S"};

// One page's content per layer and level: its key, and a colour that tells the levels apart.
std::uint32_t PageKey(std::uint32_t level) { return 0x100u + level; }

// Low byte first, the order in which a block stores its colour ends.
void PutU16(std::vector<std::uint8_t>* out, std::uint16_t value) {
    out->push_back(static_cast<std::uint8_t>(value));
    out->push_back(static_cast<std::uint8_t>(value >> 8));
}

// A 4 x 4 block of one colour: BC3 (alpha block, then a colour block of two equal 5:6:5 ends) or BC5 (two
// channel blocks).
void PutBlock(std::vector<std::uint8_t>* out, std::uint32_t layer, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Each channel takes 8 bytes: two equal ends and six zero index bytes, so all 16 texels decode
    // to that value. Blue is not stored.
    if (layer == 1) {
        for (const std::uint8_t channel : {r, g}) {
            out->push_back(channel);
            out->push_back(channel);
            out->insert(out->end(), 6, 0);
        }
        return;
    }
    // Both alpha ends are 255 and the indices zero, so the block is opaque.
    out->push_back(255);
    out->push_back(255);
    out->insert(out->end(), 6, 0);
    // The low bits of each channel are dropped. Level 0 of the diffuse layer, (64, 160, 96),
    // becomes 8, 40 and 12, packed as 0x450C and written as 0C 45.
    const auto colour = static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    PutU16(out, colour);
    PutU16(out, colour);
    out->insert(out->end(), 4, 0);
}

// The header is followed by the mips, largest first, without padding between them. Each block is
// 16 bytes in either format, so the 64 + 16 + 4 blocks come to 1344 bytes.
std::vector<std::uint8_t> PageFile(std::uint32_t layer, std::uint32_t level) {
    qvTextureHeader header{};
    header.version = kQvTdxVersion;
    header.width = kPadded;
    header.height = kPadded;
    header.levels = kPageLevels;
    header.formatCode = layer == 1 ? kQvTdxFormatATI2 : kQvTdxFormatDXT5;
    std::vector<std::uint8_t> bytes(kQvTdxHeaderSize);
    qv_Tdx_WriteHeader(header, bytes.data());
    // Gives 64, 128 and 192 for levels 0 to 2. A level 3 would reach 256 and wrap to 0 in the
    // byte.
    const auto shade = static_cast<std::uint8_t>(64 + 64 * level);
    for (int mip = 0; mip < kPageLevels; ++mip) {
        const int blocks = std::max(1, (kPadded >> mip) / 4);
        for (int i = 0; i < blocks * blocks; ++i) {
            if (layer == 1) PutBlock(&bytes, layer, 128, 128, 255);
            else PutBlock(&bytes, layer, shade, layer == 0 ? 160 : shade, layer == 0 ? 96 : shade);
        }
    }
    return bytes;
}

// Returns an empty vector when the image or its extra block cannot be allocated, which the caller
// takes as failure.
std::vector<std::uint8_t> GlobalPage(std::uint32_t layer, const std::vector<std::uint8_t>& layout) {
    const std::string name = std::string(kLayerNames[layer]) + kLayerSuffixes[layer];
    qvImage* image = qv_Image_Create(kPadded, kPadded, QV_IMAGE_8888, kQvImageCreate_CpuOnly, name.c_str(), nullptr);
    if (!image || !image->cpuPixels) {
        if (image) qv_Image_Release(image);
        return {};
    }
    for (int y = 0; y < kPadded; ++y) {
        std::uint8_t* row = image->cpuPixels + static_cast<std::size_t>(y) * image->pitch;
        for (int x = 0; x < kPadded; ++x) {
            // The gradient runs from 48 to 48 + 62 * 2 = 172 at the far corner, so it stays within
            // a byte.
            const std::uint8_t value = layer == 1 ? 128 : static_cast<std::uint8_t>(48 + (x + y) * 2);
            row[x * 4 + 0] = layer == 1 ? 255 : value;
            row[x * 4 + 1] = value;
            row[x * 4 + 2] = value;
            row[x * 4 + 3] = 255;
        }
    }
    // The colour layers' page textures are in sRGB space, and the global page is copied into them as is.
    if (layer != 1) image->flagsD |= kQvImageD_SRGB;
    std::vector<std::uint8_t> bytes;
    // The layout has to be attached before the image is serialised, since the returned bytes are
    // what carries it into the archive.
    image->extra = qv_Mem_Alloc(layout.size(), 0);
    if (image->extra) {
        std::memcpy(image->extra, layout.data(), layout.size());
        image->extraSize = static_cast<std::int32_t>(layout.size());
        bytes = qv_Img_SerialiseImage(image);
    }
    qv_Image_Release(image);
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> qv_Datagen_SampleVtLayout() {
    QV::VtLayoutMetadata layout;
    layout.firstSize = kQvSampleVtSize;
    layout.secondSize = kQvSampleVtSize;
    // This is the highest level's number, 2, not how many there are: the loops over levels run up
    // to and including it.
    layout.levelCount = kQvSampleVtLevels;
    layout.tileSize = kQvSampleVtPage;
    layout.furtherValue = kQvSampleVtBorder;
    // The table names the textures the level's materials draw with (its road, its verges and ground, its
    // barriers), so that the prefetch data place them in the level's cells and the frame's page use finds
    // them: the road down the left half, the verge and the barrier one above the other on the right.
    struct Placed {
        const char* name;
        std::int32_t left, top, right, bottom;
    };
    // Edges are in texels of the whole texture, borders not counted. The three rectangles fill the
    // 112 x 112 square without overlapping.
    const Placed placed[] = {{"sample_road", 0, 0, 56, 112}, {"sample_verge", 56, 0, 112, 56}, {"sample_barrier", 56, 56, 112, 112}};
    std::uint32_t index = 0;
    for (const Placed& texture : placed) {
        QV::VtRegion region;
        region.name = region.alias = texture.name;
        region.left = texture.left;
        region.top = texture.top;
        region.right = texture.right;
        region.bottom = texture.bottom;
        layout.AddRegion(region, {index++, 0});
    }
    for (std::uint32_t level = 0; level <= kQvSampleVtLevels; ++level) {
        // 4, 2 and 1 pages a side for levels 0 to 2, so the map gets 16 + 4 + 1 = 21 entries.
        // Their values must be the keys that the page files are named by.
        const std::uint32_t pages = (kQvSampleVtSize / kQvSampleVtPage) >> level;
        for (std::uint32_t y = 0; y < pages; ++y)
            for (std::uint32_t x = 0; x < pages; ++x) layout.GetTileMap()[QV::qv_Vt_PageId(x, y, level)] = PageKey(level);
    }
    return layout.Write();
}

std::vector<std::uint8_t> qv_Datagen_SampleVtEnvironments() {
    const std::vector<std::uint8_t> layout = qv_Datagen_SampleVtLayout();
    std::vector<qvZadEntry> entries;
    for (std::uint32_t layer = 0; layer < 3; ++layer) {
        std::vector<std::uint8_t> page = GlobalPage(layer, layout);
        // One missing layer empties the whole result, so an archive with only some of the layers
        // is never returned.
        if (page.empty()) return {};
        entries.push_back({std::string("Environments/sample/") + kLayerNames[layer] + kLayerSuffixes[layer] + ".img", std::move(page)});
    }
    return qv_Datagen_WriteZad(entries);
}

std::vector<std::uint8_t> qv_Datagen_SampleVtPages() {
    std::vector<qvZadEntry> entries;
    for (std::uint32_t layer = 0; layer < 3; ++layer) {
        for (std::uint32_t level = 0; level <= kQvSampleVtLevels; ++level) {
            char name[32];
            // The name uses the same key as the layout's page map, so a change to PageKey reaches
            // both. It takes 14 characters and the terminator, well within the buffer.
            std::snprintf(name, sizeof(name), "%08x%s.TDX", PageKey(level), kLayerSuffixes[layer]);
            entries.push_back({name, PageFile(layer, level)});
        }
    }
    return qv_Datagen_WriteZad(entries);
}

bool qv_Datagen_WriteSampleVirtualTexture(const std::string& sampleFolder) {
    const std::filesystem::path folder = std::filesystem::path(sampleFolder) / kQvSampleVtFolder;
    const std::vector<std::uint8_t> environments = qv_Datagen_SampleVtEnvironments();
    const std::vector<std::uint8_t> pages = qv_Datagen_SampleVtPages();
    // Both archives are built and checked before either is written, so a failed build leaves the
    // folder's files as they were.
    if (environments.empty() || pages.empty()) return false;
    return qv_Datagen_WriteFile(folder / "Environments.ZAD", environments) && qv_Datagen_WriteFile(folder / "Pages_0.ZAD", pages);
}
