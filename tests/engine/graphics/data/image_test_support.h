// Helpers of the image tests: a graphics system on the headless device, read-back of texture bytes
// through staging copies, image references that release themselves, and TDX files written field by
// field.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace qv_image_test {

// A graphics system with a headless device at a feature level for the life of the object; the image
// library is open meanwhile. Tests that set limits or format support undo them here.
class HeadlessGraphics {
public:
    explicit HeadlessGraphics(std::uint32_t featureLevel = QVD3D_FEATURE_LEVEL_11_0) {
        qv_ImageMaps_Open();
        qv_TextureLimits_Reset();
        QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(featureLevel);
    }
    ~HeadlessGraphics() {
        QV::GraphicSystem::Destroy();
        qv_TextureLimits_Reset();
    }
    HeadlessGraphics(const HeadlessGraphics&) = delete;
    HeadlessGraphics& operator=(const HeadlessGraphics&) = delete;

    qvD3D11Device* Device() const { return QV::GraphicSystem::Instance()->GetRenderDevice()->GetDevice(); }
    qvD3D11DeviceContext* Context() const {
        return QV::GraphicSystem::Instance()->GetRenderDevice()->GetImmediateContext();
    }
};

// One 8888 IMAGEMAP file of w x h pixels, every byte fill.
inline std::string ImgFile(int w, int h, std::uint8_t fill = 7) {
    std::vector<std::uint8_t> out(kQvImgShortHeaderSize, 0);
    std::memcpy(out.data(), "IMAGEMAP", 8);
    QV::LittleEndian::WriteU16(out.data() + 8, kQvImgVersionShort);
    out[12] = kQvImgEncoding8888;
    QV::LittleEndian::WriteU32(out.data() + 16, static_cast<std::uint32_t>(w * h * 4));
    QV::LittleEndian::WriteU16(out.data() + 20, static_cast<std::uint16_t>(w));
    QV::LittleEndian::WriteU16(out.data() + 22, static_cast<std::uint16_t>(h));
    out.insert(out.end(), static_cast<std::size_t>(w) * h * 4, fill);
    return std::string(out.begin(), out.end());
}

// The bytes of one subresource of a texture, read back through a staging copy (rows packed at the
// level's row pitch).
inline std::vector<std::uint8_t> ReadBack(qvD3D11Texture2D* texture, std::uint32_t subresource = 0) {
    std::vector<std::uint8_t> bytes;
    QV::GraphicSystem* system = QV::GraphicSystem::Instance();
    if (!texture || !system) return bytes;
    qvD3D11Texture2DDesc desc{};
    texture->GetDesc(&desc);
    desc.Usage = QVD3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = QVD3D11_CPU_ACCESS_READ;
    desc.MiscFlags &= QVD3D11_RESOURCE_MISC_TEXTURECUBE;
    qvD3D11Texture2D* staging = nullptr;
    qvGraphicsLockScope lock;
    if (qvD3D_Failed(system->GetRenderDevice()->GetDevice()->CreateTexture2D(&desc, nullptr, &staging))) return bytes;
    qvD3D11DeviceContext* context = system->GetRenderDevice()->GetImmediateContext();
    context->CopyResource(staging, texture);
    qvD3D11MappedSubresource mapped{};
    if (!qvD3D_Failed(context->Map(staging, subresource, QVD3D11_MAP_READ, 0, &mapped))) {
        const auto* data = static_cast<const std::uint8_t*>(mapped.pData);
        bytes.assign(data, data + mapped.DepthPitch);
        context->Unmap(staging, subresource);
    }
    staging->Release();
    return bytes;
}

inline qvD3D11Texture2DDesc DescOf(qvD3D11Texture2D* texture) {
    qvD3D11Texture2DDesc desc{};
    if (texture) texture->GetDesc(&desc);
    return desc;
}

// Holds one reference of an image and releases it when it goes.
class ImageRef {
public:
    ImageRef() = default;
    explicit ImageRef(qvImage* image) : m_image(image) {}
    ~ImageRef() { Reset(); }
    ImageRef(const ImageRef&) = delete;
    ImageRef& operator=(const ImageRef&) = delete;
    void Reset(qvImage* image = nullptr) {
        if (m_image) qv_Image_Release(m_image);
        m_image = image;
    }
    qvImage* Get() const { return m_image; }
    qvImage* operator->() const { return m_image; }
    explicit operator bool() const { return m_image != nullptr; }

private:
    qvImage* m_image = nullptr;
};

// TDX files written field by field: a header, an optional extra block, then the level bytes (each
// level filled with its level index plus one, unless given) or any payload.
struct TdxBuilder {
    std::uint16_t version = kQvTdxVersion;
    std::uint16_t width = 4, height = 4, levels = 1;
    std::uint8_t flags1 = 0, flags2 = 0;
    std::uint32_t formatCode = 21;
    std::vector<std::uint8_t> extra;  // written when flags2 has 0x02
    std::vector<std::uint8_t> payload;  // written after the header; empty: generated levels
    int faces = 1;

    // Level bytes of a format code: w x h x bytes per pixel, or 4 x 4 blocks.
    static std::size_t LevelBytes(std::uint32_t code, std::uint32_t w, std::uint32_t h);

    std::vector<std::uint8_t> Build() const {
        std::vector<std::uint8_t> out(kQvTdxHeaderSize);
        qvTextureHeader header{version, width, height, levels, flags1, flags2, 0, formatCode};
        qv_Tdx_WriteHeader(header, out.data());
        if (flags2 & kQvTdxFlags2_ExtraBlock) {
            const auto length = static_cast<std::uint32_t>(extra.size());
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
            out.insert(out.end(), extra.begin(), extra.end());
        }
        if (!payload.empty()) {
            out.insert(out.end(), payload.begin(), payload.end());
            return out;
        }
        for (int face = 0; face < faces; ++face) {
            for (std::uint32_t level = 0; level < levels; ++level) {
                const std::uint32_t w = std::max(1u, static_cast<std::uint32_t>(width) >> level);
                const std::uint32_t h = std::max(1u, static_cast<std::uint32_t>(height) >> level);
                out.insert(out.end(), LevelBytes(formatCode, w, h), static_cast<std::uint8_t>(face * 16 + level + 1));
            }
        }
        return out;
    }
};

inline std::size_t TdxBuilder::LevelBytes(std::uint32_t code, std::uint32_t w, std::uint32_t h) {
    const std::size_t blocks = std::max(1u, (w + 3) / 4) * static_cast<std::size_t>(std::max(1u, (h + 3) / 4));
    switch (code) {
        case 21: case 22: return static_cast<std::size_t>(w) * h * 4;
        case 23: case 26: case 51: return static_cast<std::size_t>(w) * h * 2;
        case 28: return static_cast<std::size_t>(w) * h;
        case 0x31545844: case 0x55345844: return blocks * 8;  // DXT1, DX4U
        default: return blocks * 16;
    }
}

}  // namespace qv_image_test
