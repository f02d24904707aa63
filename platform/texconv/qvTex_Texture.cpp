// Capture of device textures into scratch images, and textures made from scratch images.
#include "platform/texconv/qvTex_Texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/d3d11/qvDXGI_FormatInfo.h"

namespace qvTex {

namespace {

// Copies the rows of one mapped subresource into an image of the same level (pitches may differ).
void CopyRows(const qvD3D11MappedSubresource& mapped, const Image& image) {
    // The row count depends on the format as well as the height, since block-compressed formats
    // store one row of blocks for every four rows of pixels.
    const std::uint32_t rows = qvDXGI_RowCount(image.format, static_cast<std::uint32_t>(image.height));
    // The smaller pitch keeps the copy inside both rows. With an image pitch of 400 and a mapped
    // pitch of 512, 400 bytes are copied per row while the source advances by 512.
    const std::size_t rowBytes = std::min<std::size_t>(image.rowPitch, mapped.RowPitch);
    const auto* from = static_cast<const std::uint8_t*>(mapped.pData);
    for (std::uint32_t row = 0; row < rows; ++row)
        std::memcpy(image.pixels + row * image.rowPitch, from + static_cast<std::size_t>(row) * mapped.RowPitch, rowBytes);
}

}  // namespace

qvHRESULT CaptureTexture(qvD3D11Device* device, qvD3D11DeviceContext* context, qvD3D11Texture2D* texture,
                         ScratchImage& result) {
    if (!device || !context || !texture) return QV_E_INVALIDARG;
    qvD3D11Texture2DDesc desc{};
    texture->GetDesc(&desc);
    if (desc.SampleDesc.Count > 1) return QV_E_INVALIDARG;

    TexMetadata metadata;
    metadata.width = desc.Width;
    metadata.height = desc.Height;
    metadata.arraySize = desc.ArraySize;
    metadata.mipLevels = desc.MipLevels;
    metadata.format = desc.Format;
    if (desc.MiscFlags & QVD3D11_RESOURCE_MISC_TEXTURECUBE) metadata.miscFlags |= TEX_MISC_TEXTURECUBE;
    // The capture is built in a local set and moved out at the end, so a failure leaves result as
    // the caller passed it.
    ScratchImage captured;
    if (const qvHRESULT hr = captured.Initialize(metadata); qvD3D_Failed(hr)) return hr;

    // The CPU reads only staging textures: anything else goes through a copy.
    qvD3D11Texture2D* readable = texture;
    bool temporary = false;
    // Both conditions matter: a staging texture created without CPU read access cannot be mapped
    // for reading and is copied too.
    if (desc.Usage != QVD3D11_USAGE_STAGING || !(desc.CPUAccessFlags & QVD3D11_CPU_ACCESS_READ)) {
        qvD3D11Texture2DDesc staging = desc;
        staging.Usage = QVD3D11_USAGE_STAGING;
        // Direct3D refuses staging textures that have bind flags. Misc flags that depend on
        // binding, such as mip generation, must go as well, so only the cube flag is kept below.
        staging.BindFlags = 0;
        staging.CPUAccessFlags = QVD3D11_CPU_ACCESS_READ;
        staging.MiscFlags &= QVD3D11_RESOURCE_MISC_TEXTURECUBE;
        readable = nullptr;
        if (const qvHRESULT hr = device->CreateTexture2D(&staging, nullptr, &readable); qvD3D_Failed(hr)) return hr;
        context->CopyResource(readable, texture);
        temporary = true;
    }
    qvHRESULT hr = QV_S_OK;
    // The break below leaves only the level loop; the test of hr here is what stops the remaining
    // items.
    for (std::uint32_t item = 0; item < desc.ArraySize && !qvD3D_Failed(hr); ++item) {
        for (std::uint32_t mip = 0; mip < desc.MipLevels; ++mip) {
            const std::uint32_t subresource = qvD3D11_CalcSubresource(mip, item, desc.MipLevels);
            qvD3D11MappedSubresource mapped{};
            // With no flags, a read map waits until the GPU has finished the copy queued above.
            hr = context->Map(readable, subresource, QVD3D11_MAP_READ, 0, &mapped);
            if (qvD3D_Failed(hr)) break;
            // The set was initialized with the same item and level counts, so GetImage finds an
            // image for each pair.
            CopyRows(mapped, *captured.GetImage(mip, item, 0));
            context->Unmap(readable, subresource);
        }
    }
    // Runs before the result is examined, so the temporary is released on success and failure
    // alike. The caller's own texture is not released.
    if (temporary) readable->Release();
    if (qvD3D_Failed(hr)) return hr;
    result = std::move(captured);
    return QV_S_OK;
}

qvHRESULT CreateTexture(qvD3D11Device* device, const Image* images, std::size_t count, const TexMetadata& metadata,
                        qvD3D11Texture2D** texture) {
    // Zero levels does not mean a full chain here, unlike in Initialize: each level needs an image
    // supplied by the caller.
    if (!device || !images || !texture || metadata.mipLevels == 0) return QV_E_INVALIDARG;
    // Direct3D reads one entry per subresource, so a cube with 3 levels needs 6 x 3 = 18 images,
    // ordered by item and then by level.
    if (count != metadata.arraySize * metadata.mipLevels) return QV_E_INVALIDARG;
    std::vector<qvD3D11SubresourceData> data(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (images[i].format != metadata.format) return QV_E_INVALIDARG;
        // Only the pointer is stored, so the caller's pixels must stay alive until CreateTexture2D
        // returns.
        data[i] = {images[i].pixels, static_cast<std::uint32_t>(images[i].rowPitch),
                   static_cast<std::uint32_t>(images[i].slicePitch)};
    }
    qvD3D11Texture2DDesc desc{};
    desc.Width = static_cast<std::uint32_t>(metadata.width);
    desc.Height = static_cast<std::uint32_t>(metadata.height);
    desc.MipLevels = static_cast<std::uint32_t>(metadata.mipLevels);
    desc.ArraySize = static_cast<std::uint32_t>(metadata.arraySize);
    desc.Format = metadata.format;
    desc.SampleDesc = {1, 0};
    desc.Usage = QVD3D11_USAGE_DEFAULT;
    desc.BindFlags = QVD3D11_BIND_SHADER_RESOURCE;
    desc.MiscFlags = metadata.IsCubemap() ? QVD3D11_RESOURCE_MISC_TEXTURECUBE : 0;
    return device->CreateTexture2D(&desc, data.data(), texture);
}

}  // namespace qvTex
