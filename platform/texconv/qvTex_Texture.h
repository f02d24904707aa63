// The texture kit's bridges between scratch images and device textures: capturing a texture's texels
// into a scratch image, and making a default-usage texture from a scratch image.
//
// Threads: both use the device context; callers hold the engine's graphics-device lock around them.
#pragma once

#include "platform/d3d11/qvD3D_Device.h"
#include "platform/texconv/qvTex_ScratchImage.h"

namespace qvTex {

// Every subresource of a 2D texture (or cube) into result. A texture the CPU cannot read is first copied
// into a temporary staging texture. QV_E_INVALIDARG for null arguments or a multisampled texture;
// otherwise the failure of the step that failed.
qvHRESULT CaptureTexture(qvD3D11Device* device, qvD3D11DeviceContext* context, qvD3D11Texture2D* texture,
                         ScratchImage& result);

// A default-usage texture bound as shader resource, of the metadata's size, levels, items and format,
// holding images[0..count) as its subresources (count must be items x levels). The texture (one
// reference) goes to *texture.
qvHRESULT CreateTexture(qvD3D11Device* device, const Image* images, std::size_t count, const TexMetadata& metadata,
                        qvD3D11Texture2D** texture);

}  // namespace qvTex
