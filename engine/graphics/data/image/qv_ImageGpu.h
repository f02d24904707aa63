// The GPU side of images: texture creation from a description, the views of an image's texture, the
// engine format that matches a hardware format, and the release of an image's device objects.
//
// Every device call here runs under the graphics-device lock (qv_Graphics_Lock) and inside a use of the
// graphics system.
#pragma once

#include <cstdint>

class qvImage;

// Creates the GPU side of a described image: 0, or 5 without a graphics device, 60 for a kind other
// than 2D or cube or no usable format, 10 when the device refuses.
int qv_Image_CreateGpuTexture(qvImage* image);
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
// frees the palette and releases the render-target views.
void qv_Image_ReleaseGpuResources(qvImage* image);
void qv_Image_ReleaseStagingTexture(qvImage* image);
