// The GPU side of images: texture creation from a description and pixels, finalisation into the texture
// shaders sample (block-compressed where the device allows), the views of an image's texture, the engine
// format that matches a hardware format, palettes, swaps and the release of an image's device objects.
//
// Every device call here runs under the graphics-device lock (qv_Graphics_Lock) and inside a use of the
// graphics system.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/texconv/qvTex_ScratchImage.h"

class qvImage;

// Creates the GPU side of a described image: 0, or 5 without a graphics device, 60 for a kind other
// than 2D or cube, no usable format or pixels too large to widen, 10 when the device refuses.
//
// Staging (CPU-read) images, loaded images and images made from pixels get a staging texture holding
// the pixels (QV_IMAGE_888 widened to four bytes; levels below the top and faces after the first
// zero-filled); the loader finalises them later. GPU-only images and render targets are finalised at
// once (10 when that makes no texture).
int qv_Image_CreateGpuTexture(qvImage* image);
// Makes the final texture and its views. A width or height that is not a multiple of 4 keeps the pixels
// uncompressed; a "_N" texture (sides multiples of 4) becomes a BC5 normal map; otherwise colour is
// block-compressed where the device allows. With a staging texture its pixels move into the final
// texture (compressed on the way when needed; the staging texture is then released) and the final
// texels come back as a scratch image; otherwise, or on failure (logged), the result is empty.
std::shared_ptr<qvTex::ScratchImage> qv_Image_FinaliseTexture(qvImage* image);
void qv_Image_Finalise(qvImage* image);
// Makes the empty staging texture a CPU write goes through (the image's size, levels, texture format
// and samples; six slices for a cube) unless the image has one: 0, or 10 when the device refuses or
// there is none.
int qv_Image_CreateStagingCopy(qvImage* image);
// Exchanges every GPU-side member with another image (textures, views, formats, palettes).
void qv_Image_SwapGpuResources(qvImage* image, qvImage* other);
// Fills the 256-entry palette (allocated on first use) from colours with alpha forced to 0xFF; entries
// from count on are 0xFFFFFFFF, and entry 0 is 0 for a one-bit-alpha image. Always 0.
int qv_Image_SetPalette(qvImage* image, const std::uint32_t* colours, int count);
// True for a 2D image whose staging texture (else its final texture) has staging usage and one of the
// formats the IMG writer reads back: R8G8B8A8_UNORM, A8_UNORM, B5G6R5, B5G5R5A1, B8G8R8A8, B8G8R8X8.
bool qv_Image_IsCpuReadableTexture(const qvImage* image);
// The step after a texture was made: qv_Image_UpdateFormatInfo.
void qv_Image_AfterTextureCreated(qvImage* image);
// From the image's hardware format: the matching engine format (hardwareEngineFormat), the
// block-compressed mark (A 0x10, set for DXGI 70 to 84 and 94 to 99, cleared otherwise) and the bytes
// per pixel (bits / 8). Returns the bytes per pixel.
std::uint32_t qv_Image_UpdateFormatInfo(qvImage* image);
// The engine format matching a DXGI format (QV_IMAGE_ILLEGAL when none).
std::uint8_t qv_HardwareFormat_ToImageFormat(std::uint32_t hardwareFormat);

// Makes the image's views: with D 0x08 the shader view of the whole texture (in the view format); for
// a render target one render-target view per slice and mip (slice outer); with both, a shader view per
// subresource. True when every view was made.
bool qv_Image_CreateViews(qvImage* image);

// Drops the image's shader view and every view under the graphics-device lock, then its remaining
// texture state (qv_Image_ReleaseGpuResources).
void qv_Image_ReleaseGpu(qvImage* image);
// Under the graphics-device lock: releases the final and staging textures through the render device,
// frees the palette and releases the render-target views. A GPU image locked at that point loses its
// mapping with the staging texture (its lock mark and pixel pointer are cleared).
void qv_Image_ReleaseGpuResources(qvImage* image);
void qv_Image_ReleaseStagingTexture(qvImage* image);
