/*
 * Turns an image's finished texture into TDX bytes, stores them under the cache folder and
 * rebuilds the texture from those same bytes. qv_Image_Tdxify drives the work: it settles the
 * cache path, has the image finalised, then hands the capture to qv_Image_BuildTdxFile. That
 * function derives a header from the image's fields and flags and gives up when the captured
 * levels disagree with it. The image is the shared state: header, extra block and upload read its
 * flags, so a flag that belongs in the file has to be set before the file is built.
 */
#include "engine/graphics/data/texture/qv_TdxCache.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_ParsedPath.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/texture/qv_TdxFormat.h"
#include "engine/graphics/data/texture/qv_TdxSource.h"
#include "engine/graphics/data/texture/qv_TdxUpload.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "platform/texconv/qvTex_ScratchImage.h"

namespace {

bool IsBlockCode(std::uint32_t code) {
    return code == kQvTdxFormatDXT1 || code == kQvTdxFormatDXT2 || code == kQvTdxFormatDXT3 ||
           code == kQvTdxFormatDXT4 || code == kQvTdxFormatDXT5 || code == kQvTdxFormatATI2;
}

// Halves the longer side until it reaches 1: 256 x 64 takes 8 halvings and so has 9 levels. The
// upload refuses a header with more levels than this rule gives.
std::uint16_t FullChain(std::uint32_t width, std::uint32_t height) {
    std::uint32_t side = width > height ? width : height;
    std::uint16_t levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

bool HasExtraBlock(const qvImage* image) { return image->extra && image->extraSize > 0; }

// A folder with "/" turned into "\\" and no separator at its end.
std::string TrimmedFolder(const std::string& folder) {
    std::string key = folder;
    qv_Path_ToBackslashesString(key);
    while (!key.empty() && key.back() == '\\') key.pop_back();
    return key;
}

}  // namespace

bool qv_Image_CacheRelativeName(const std::string& resolvedName, std::string* relative) {
    std::string name = resolvedName;
    if (name.find(':') != std::string::npos || (!name.empty() && name[0] == '/')) {
        // An absolute name is cached under its place below the content root, and only there.
        const char* root = qv_Content_GetRootPath();
        // The separator goes back on after trimming so that a match ends at a folder boundary:
        // root "D:/data/" becomes "D:\data\", which accepts "D:\data\a" but not "D:\data2\a".
        const std::string prefix = TrimmedFolder(root ? root : "") + "\\";
        std::string normalised = name;
        qv_Path_ToBackslashesString(normalised);
        // An empty root leaves a prefix of one character and is refused, as is a name with nothing
        // behind the prefix. Case is ignored, so "d:\DATA\a" matches as well.
        if (prefix.size() < 2 || normalised.size() <= prefix.size() ||
            strncasecmp(normalised.c_str(), prefix.c_str(), prefix.size()) != 0) {
            return false;
        }
        name = normalised.substr(prefix.size());
    }
    if (relative) *relative = name;
    return true;
}

std::uint32_t qv_Image_GetTdxFormatCode(const qvImage* image) {
    if (!image) return 0;
    const bool uncompressed = (image->flagsA & kQvImageA_KeepUncompressed) != 0;
    switch (image->format) {
        case QV_IMAGE_888:
        case QV_IMAGE_X8R8G8B8:
            return uncompressed ? kQvTdxFormatA8R8G8B8 : kQvTdxFormatDXT1;
        case QV_IMAGE_8888:
            if (uncompressed) return kQvTdxFormatA8R8G8B8;
            // DXT1 blocks can mark a texel as fully transparent, which is enough for one-bit
            // alpha; graded alpha needs the separate alpha half of a DXT5 block, at twice the
            // size.
            return (image->flagsA & kQvImageA_OneBitAlpha) ? kQvTdxFormatDXT1 : kQvTdxFormatDXT5;
        case QV_IMAGE_ALPHA:
        case QV_IMAGE_A8:
            return kQvTdxFormatA8;
        case QV_IMAGE_NORMALMAP:
            return kQvTdxFormatATI2;
        default:
            // Code 0 has no row in the format table, so its level size is 0 and
            // qv_Image_BuildTdxFile returns null for such an image.
            return 0;
    }
}

void qv_Image_FillTdxHeader(const qvImage* image, qvTextureHeader* header) {
    if (!image || !header) return;
    *header = qvTextureHeader{};
    header->version = kQvTdxVersion;
    header->width = static_cast<std::uint16_t>(image->width.load());
    header->height = static_cast<std::uint16_t>(image->height.load());
    const bool noMips = (image->flagsB & kQvImageB_NoMips) != 0;
    header->levels = noMips ? 1 : FullChain(header->width, header->height);
    header->formatCode = qv_Image_GetTdxFormatCode(image);
    const std::uint8_t a = image->flagsA;
    // These four marks keep their flagsA bit positions in the header; other flagsA bits are masked
    // out.
    header->flags1 = static_cast<std::uint8_t>(
        a & (kQvImageA_OneBitAlpha | kQvImageA_HasAlpha | kQvImageA_KeepUncompressed | kQvImageA_Flag80));
    if (image->format == QV_IMAGE_ALPHA) header->flags1 |= kQvTdxFlags1_AlphaOnly;
    if (IsBlockCode(header->formatCode)) header->flags1 |= 0x20;
    if (image->flagsB & kQvImageB_NonPowerOfTwoOk) header->flags2 |= kQvTdxFlags2_NonPowerOfTwoOk;
    if (HasExtraBlock(image)) header->flags2 |= kQvTdxFlags2_ExtraBlock;
    if (noMips) header->flags2 |= kQvTdxFlags2_NoMips;
    if (qv_Image_IsCube(image)) header->flags2 |= kQvTdxFlags2_Cube;
    if (image->flagsD & kQvImageD_SRGB) header->flags2 |= kQvTdxFlags2_SRGB;
}

std::size_t qv_TdxHeader_ExtraSize(const qvImage* image, const qvTextureHeader& header) {
    // Both the header bit and the image's block must be present. The extra 4 bytes are the length
    // written ahead of the data, so a block of 100 bytes takes 104.
    if (!image || !(header.flags2 & kQvTdxFlags2_ExtraBlock) || !HasExtraBlock(image)) return 0;
    return static_cast<std::size_t>(image->extraSize) + 4;
}

std::uint8_t* qv_Image_BuildTdxFile(std::shared_ptr<qvTex::ScratchImage>& capture, const qvImage* image,
                                    std::size_t* outSize) {
    if (outSize) *outSize = 0;
    // The move comes before the checks, so the caller's pointer is emptied on the failing returns
    // too. The local hold keeps the captured pixels alive through both loops.
    std::shared_ptr<qvTex::ScratchImage> held = std::move(capture);
    if (!held || !image || !held->GetPixels()) return nullptr;
    qvTextureHeader header;
    qv_Image_FillTdxHeader(image, &header);
    // The levels the header announces must be what was captured, or a load would read other bytes.
    const qvTex::TexMetadata& metadata = held->GetMetadata();
    const std::size_t faces = qv_Image_IsCube(image) ? 6 : 1;
    if (metadata.width != header.width || metadata.height != header.height || metadata.mipLevels != header.levels ||
        metadata.arraySize != faces)
        return nullptr;
    std::size_t pixelBytes = 0;
    for (std::size_t face = 0; face < faces; ++face)
        for (std::size_t level = 0; level < header.levels; ++level) {
            // Sides stop at 1 as levels shrink: level 7 of a 256 x 64 DXT1 image is 2 x 1, which
            // still fills one block of 8 bytes.
            const std::uint64_t expected = qv_TdxFormat_LevelSize(header.formatCode, std::max<std::uint32_t>(1, header.width >> level),
                                                                  std::max<std::uint32_t>(1, header.height >> level));
            const qvTex::Image* captured = held->GetImage(level, face, 0);
            // Sizes are checked for every level before the allocation, so the copy loop below can
            // neither overrun the block nor leave part of it unfilled.
            if (!captured || expected == 0 || captured->slicePitch != expected) return nullptr;
            pixelBytes += captured->slicePitch;
        }
    const std::size_t extraBytes = qv_TdxHeader_ExtraSize(image, header);
    const std::size_t size = kQvTdxHeaderSize + extraBytes + pixelBytes;
    auto* file = static_cast<std::uint8_t*>(qv_Mem_Alloc(size, 0));
    if (!file) return nullptr;
    qv_Tdx_WriteHeader(header, file);
    std::uint8_t* at = file + kQvTdxHeaderSize;
    if (extraBytes) {
        QV::LittleEndian::WriteU32(at, static_cast<std::uint32_t>(image->extraSize));
        std::memcpy(at + 4, image->extra, static_cast<std::size_t>(image->extraSize));
        at += extraBytes;
    }
    // Faces outside, levels inside: the upload reads its levels in this same order, so the two
    // loops must change together.
    for (std::size_t face = 0; face < faces; ++face)
        for (std::size_t level = 0; level < header.levels; ++level) {
            const qvTex::Image* captured = held->GetImage(level, face, 0);
            std::memcpy(at, captured->pixels, captured->slicePitch);
            at += captured->slicePitch;
        }
    if (outSize) *outSize = size;
    return file;
}

bool qv_Image_TdxCachePath(const std::string& resolvedName, std::string* cachePath) {
    std::string relative;
    if (!qv_Image_CacheRelativeName(resolvedName + ".TDX", &relative)) return false;
    // The cache path stays inside the cache folder whatever the name holds.
    qv_Path_CollapseDots(relative);
    while (!relative.empty() && relative[0] == '\\') relative.erase(0, 1);
    // Tested after the dots are collapsed and leading separators removed. A name that still starts
    // by climbing upwards is refused, not rewritten.
    if (relative.empty() || relative == ".." || relative.compare(0, 3, "..\\") == 0) return false;
    const char* folder = qv_Content_GetTdxCacheFolder();
    // No separator is inserted here, so the folder string has to end with its own.
    if (cachePath) *cachePath = std::string(folder ? folder : "") + relative;
    return true;
}

bool qv_Image_Tdxify(qvImage* image, const char* resolvedName, const QV::ImageContext* context) {
    if (!image || !resolvedName) return false;
    const QV::ImageContext defaults;
    const QV::ImageContext& ctx = context ? *context : defaults;
    // Set ahead of the header, which records the mark, and ahead of the rebuild, where it stops
    // top levels from being dropped.
    if (ctx.GetImageFlags() & kQvTdxLoad_FullResolution) image->flagsB |= kQvImageB_NonPowerOfTwoOk;
    std::string cachePath;
    if (!qv_Image_TdxCachePath(resolvedName, &cachePath)) return false;

    std::shared_ptr<qvTex::ScratchImage> capture = qv_Image_FinaliseTexture(image);
    if (capture) {
        std::size_t size = 0;
        std::uint8_t* file = qv_Image_BuildTdxFile(capture, image, &size);
        if (file) {
            // Opening with "wb" creates a file but no folders, so these come first. If the open
            // fails, the rebuild below still runs from memory.
            QV::ParsedPath(cachePath).CreateFolders();
            if (qvFileHandle* out = qv_FOpen(cachePath.c_str(), "wb")) {
                qv_FWrite(out, file, size);
                qv_FClose(out);
            }
            // The texture again, from the very bytes a later run will load.
            qvTextureHeader header = qv_Tdx_ParseHeader(file);
            // The level reader expects its first byte to be the largest level, so both the header
            // and the extra block are stepped over.
            const std::size_t skip = kQvTdxHeaderSize + qv_TdxHeader_ExtraSize(image, header);
            qv_Image_ReleaseGpu(image);
            // Used by the rebuild to drop top levels, after the file was built with its whole
            // chain: with profile 1 and no tighter limit, a 256 x 256 mipped image starts at 128 x
            // 128 while the file keeps both.
            image->qualityProfile = static_cast<std::uint8_t>(ctx.GetQualityProfile());
            QV::TdxMemorySource pixels(file + skip, size - skip);
            if (qv_Image_BuildTexFromMemory(image, header, pixels)) {
                qv_Image_UpdateFormatInfo(image);
                image->format = image->hardwareEngineFormat;
            }
            // The source above points into this block without owning it, so the block is freed
            // only after the rebuild.
            qv_Mem_Free(file);
        } else {
            qv_DebugPrintf("%s failed to tdxify", image->name ? image->name : "");
        }
    } else {
        qv_DebugPrintf("%s failed to tdxify", image->name ? image->name : "");
    }
    // Reached after a failed capture or build as well, so the staging copy does not outlive the
    // call.
    qv_Image_ReleaseStagingTexture(image);
    return true;
}
