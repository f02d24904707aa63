// Images made through the texture kit: the two built-in 4 x 4 placeholders that stand in for specular
// and normal maps when fast loading skips them, and cube-map images from DDS data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/graphics/data/image/qv_TextureRole.h"

class qvImage;
namespace qvTex {
class ScratchImage;
}


// Makes the image a 4 x 4, one-level, keep-uncompressed 8888 texture (R8G8B8A8_UNORM) of 16 equal
// pixels: bytes 55 55 55 FF for the specular role, 80 80 FF 00 for the normal role. The image, or null
// for another role or when the texture cannot be made.
qvImage* qv_Image_CreatePlaceholderTexture(qvImage* image, int role);
// Reads DDS data into a scratch image and builds an image named name from it; null when the data cannot
// be read.
qvImage* qv_Image_CreateFromDDSMemory(const char* name, const void* data, std::size_t size);
// A new image in the scratch image's format. Only cube maps are uploaded (six faces of every level); any
// other picture gives a 2D image without texture, which is logged once.
qvImage* qv_Image_CreateFromScratchImage(const char* name, const qvTex::ScratchImage& scratch);
