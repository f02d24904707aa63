// The developer texture cache: with the cache switched on, every IMG picture the loader decodes into a
// texture is turned into TDX data once ("tdxify") and written into the cache folder, so that later runs
// load the ready-made file. The conversion writes the image's final texture as the GPU holds it after
// finalisation (block-compressed or not), under the cache folder at the image's place below the data
// root plus ".TDX", and rebuilds the image's texture from that very data, so the running game sees the
// texture exactly as a later run will load it.
//
// The cache path never leaves the cache folder: a name holding a ".." folder is not converted (the
// caller then finalises the image as usual).
//
// Threads: the loading thread. The capture and the rebuild take the graphics-device lock; the file is
// written without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/graphics/data/texture/qv_Tdx.h"

class qvImage;
namespace QV {
class ImageContext;
}  // namespace QV
namespace qvTex {
class ScratchImage;
}  // namespace qvTex

// The part of a resolved name the TDX cache keeps it under: an absolute name (with a drive, or from the
// file system's root) must lie below the content root and loses that prefix; false when it does not. A
// relative name is kept whole.
bool qv_Image_CacheRelativeName(const std::string& resolvedName, std::string* relative);
// The TDX format code of an image's engine format: 21 (A8R8G8B8) for a keep-uncompressed colour image,
// else "DXT1" (888, X8R8G8B8, or 8888 with one-bit alpha) or "DXT5" (8888); 28 (A8) for ALPHA and A8;
// "ATI2" for NORMALMAP; 0 for any other.
std::uint32_t qv_Image_GetTdxFormatCode(const qvImage* image);
// The header of a converted image: version 512, its sides, 1 level without mips or the full chain, the
// flag bits the image carries and the format code.
void qv_Image_FillTdxHeader(const qvImage* image, qvTextureHeader* header);
// The bytes the image's extra block takes in a file (its length + 4) when the header says one follows.
std::size_t qv_TdxHeader_ExtraSize(const qvImage* image, const qvTextureHeader& header);
// The TDX file of the captured texels on the engine heap (header, extra block, every level of every face
// from the largest down); null when the capture does not hold what the header announces. Drops the hold
// on the capture.
std::uint8_t* qv_Image_BuildTdxFile(std::shared_ptr<qvTex::ScratchImage>& capture, const qvImage* image,
                                    std::size_t* outSize);
// The cache file of a resolved name: the cache folder + the name below the data root + ".TDX". False when
// the name is absolute outside the data root or would leave the cache folder.
bool qv_Image_TdxCachePath(const std::string& resolvedName, std::string* cachePath);
// Converts a loaded image (resolvedName: its content path without extension). False, nothing done, when
// the name lies outside the data root or would leave the cache folder; true otherwise: converted, or the
// conversion failed and was reported.
bool qv_Image_Tdxify(qvImage* image, const char* resolvedName, const QV::ImageContext* context);
