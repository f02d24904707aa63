// The device layer images stand on: sampler descriptions and their device form, the render device's
// textures and tracking, the graphics-system record and the texture limits.
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace sampler_device_test {

TEST(SamplerDesc, DefaultsAndTheirDeviceFilter) {
    QV::Graphics::SamplerDesc desc;
    EXPECT_EQ(desc.addressU, 1);
    EXPECT_EQ(desc.addressV, 1);
    EXPECT_EQ(desc.addressW, 1);
    EXPECT_EQ(desc.minFilter, 2);
    EXPECT_EQ(desc.magFilter, 2);
    EXPECT_EQ(desc.mipFilter, 2);
    EXPECT_EQ(desc.maxAnisotropy, 4);
    EXPECT_EQ(desc.comparison, 1);
    for (float channel : desc.borderColour) EXPECT_EQ(channel, 1.0f);
    // The widest range a float can hold, so by default the level of detail is not limited at
    // either end.
    EXPECT_EQ(desc.minLod, -3.402823466e38f);
    EXPECT_EQ(desc.maxLod, 3.402823466e38f);
    qvD3D11SamplerDesc device{};
    ASSERT_TRUE(qv_SamplerDesc_ToDevice(desc, &device));
    // Linear minification, magnification and mip filtering contribute 0x10, 0x04 and 0x01,
    // together 0x15. The default anisotropy of 4 does not change the filter, since no filter asks
    // for it.
    EXPECT_EQ(device.Filter, 0x15u);
    EXPECT_EQ(device.AddressU, 1u);
}

TEST(SamplerDesc, FilterTable) {
    // A 3 in any of the three filters makes the whole filter anisotropic, 0x55, whatever the other
    // two are. A comparison other than 1 adds 0x80, so 0x55 becomes 0xD5 and 0x15 becomes 0x95.
    // Mip filter 0 is accepted, while 0 for magnification is refused.
    struct Case {
        int minFilter, magFilter, mipFilter, comparison;
        bool valid;
        std::uint32_t filter;
    } cases[] = {
        {3, 1, 1, 1, true, 0x55}, {1, 3, 0, 1, true, 0x55}, {2, 2, 3, 1, true, 0x55},
        {3, 2, 2, 4, true, 0xD5},
        {1, 1, 1, 1, true, 0x00}, {2, 1, 1, 1, true, 0x10}, {1, 2, 1, 1, true, 0x04}, {1, 1, 2, 1, true, 0x01},
        {2, 2, 2, 2, true, 0x95},
        {1, 1, 0, 1, true, 0x00},  // no mip filtering samples as point
        {4, 2, 2, 1, false, 0}, {2, 0, 2, 1, false, 0}, {2, 2, 7, 1, false, 0},
    };
    for (const Case& c : cases) {
        QV::Graphics::SamplerDesc desc;
        desc.minFilter = c.minFilter;
        desc.magFilter = c.magFilter;
        desc.mipFilter = c.mipFilter;
        desc.comparison = c.comparison;
        // Starts with a value that is not in the table, so a call that reports success without
        // writing the filter fails the comparison.
        std::uint32_t filter = 0xDEAD;
        EXPECT_EQ(qv_SamplerDesc_GetDeviceFilter(desc, &filter), c.valid) << c.minFilter << c.magFilter << c.mipFilter;
        // The output is looked at only after success. What a refused call leaves in it is not laid
        // down here, so callers should not read it.
        if (c.valid) {
            EXPECT_EQ(filter, c.filter) << c.minFilter << c.magFilter << c.mipFilter;
        }
    }
    QV::Graphics::SamplerDesc clamp;
    clamp.maxAnisotropy = 40;
    // Without mip filtering the level range is pinned to 0..0 in place of the wide default, so
    // sampling stays on the largest level.
    clamp.mipFilter = 0;
    qvD3D11SamplerDesc device{};
    ASSERT_TRUE(qv_SamplerDesc_ToDevice(clamp, &device));
    // Anisotropy is brought into 1..16 instead of being refused: 40 becomes 16, and the 0 set
    // below becomes 1.
    EXPECT_EQ(device.MaxAnisotropy, 16u);
    EXPECT_EQ(device.MinLOD, 0.0f);
    EXPECT_EQ(device.MaxLOD, 0.0f);
    clamp.maxAnisotropy = 0;
    ASSERT_TRUE(qv_SamplerDesc_ToDevice(clamp, &device));
    EXPECT_EQ(device.MaxAnisotropy, 1u);
}

TEST(RenderDevice, WithoutDeviceNothingIsMade) {
    QV::Graphics::RenderDevice device;
    qvD3D11Texture2DDesc desc{4, 4, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0, QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
    qvD3D11Texture2D* texture = nullptr;
    EXPECT_EQ(device.CreateTexture2D(desc, nullptr, &texture, "x"), QV_E_FAIL);
    EXPECT_EQ(device.CheckFormatSupport(QVDXGI_FORMAT_R8G8B8A8_UNORM, 0), 0u);
    // The free functions ask the graphics system's device and not the local one above. They rely
    // on earlier tests having destroyed theirs, and without a device they answer false and 0.
    EXPECT_FALSE(qv_GraphicSystem_HasDevice());
    EXPECT_EQ(qv_Device_CheckFormatSupport(QVDXGI_FORMAT_R8G8B8A8_UNORM, 0x20), 0u);
}

TEST(RenderDevice, TracksTextureBytesPerName) {
    // The texture limit is process-wide and creating a device changes it, so the test resets it
    // both before it starts and at its end.
    qv_TextureLimits_Reset();
    QV::Graphics::RenderDevice device;
    ASSERT_EQ(device.CreateDevice(QVD3D_FEATURE_LEVEL_10_1), 0);
    EXPECT_EQ(device.GetFeatureLevel(), QVD3D_FEATURE_LEVEL_10_1);
    EXPECT_EQ(qv_GetMaxTextureDimension(), 8192u) << "the device sets the largest side";
    device.EnableResourceTracking();
    qvD3D11Texture2DDesc desc{256, 256, 1, 1, QVDXGI_FORMAT_BC1_UNORM, {1, 0}, 0, QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
    qvD3D11Texture2D* first = nullptr;
    qvD3D11Texture2D* second = nullptr;
    ASSERT_EQ(device.CreateTexture2D(desc, nullptr, &first, "A"), QV_S_OK);
    ASSERT_EQ(device.CreateTexture2D(desc, nullptr, &second, "A"), QV_S_OK);
    // A 256x256 BC1 texture has 64 * 64 blocks of 8 bytes, which is 32768. Two textures of one
    // name keep an entry each, even with equal sizes.
    EXPECT_EQ(device.GetTrackedTextureSizes("A"), (std::vector<std::uint64_t>{32768, 32768}));
    EXPECT_EQ(device.GetTextureBytes(), 65536u);
    device.ReleaseTexture(first, "A");
    // With two equal entries a release must take away just one, or the second texture would drop
    // out of the record while still alive.
    EXPECT_EQ(device.GetTrackedTextureSizes("A").size(), 1u);
    device.ReleaseTexture(second, "A");
    EXPECT_TRUE(device.GetTrackedTextureSizes("A").empty());
    EXPECT_EQ(device.GetTextureCount(), 0u);
    qvD3D11Texture2D* unnamed = nullptr;
    ASSERT_EQ(device.CreateTexture2D(desc, nullptr, &unnamed, nullptr), QV_S_OK);
    EXPECT_EQ(device.GetTrackedTextureSizes("***UNNAMED***").size(), 1u);
    // The release has to pass the same null name as the creation, so that both lead to the
    // placeholder entry.
    device.ReleaseTexture(unnamed, nullptr);
    // A chain sums its levels while both sides exceed 1.
    EXPECT_EQ(QV::Graphics::qv_RenderDevice_TextureBytes(QVDXGI_FORMAT_R8G8B8A8_UNORM, 4, 2, 3), 4u * 2 * 4);
    // The answer is the format itself when the use is supported and 0 when it is not. Here BC1 can
    // be a texture but not a render target.
    EXPECT_EQ(device.CheckFormatSupport(QVDXGI_FORMAT_BC1_UNORM, QVD3D11_FORMAT_SUPPORT_RENDER_TARGET), 0u);
    EXPECT_EQ(device.CheckFormatSupport(QVDXGI_FORMAT_BC1_UNORM, QVD3D11_FORMAT_SUPPORT_TEXTURE2D), QVDXGI_FORMAT_BC1_UNORM);
    qv_TextureLimits_Reset();
}

TEST(GraphicSystem, ServiceRecordWithItsDevice) {
    QV::GraphicSystem* system = QV::GraphicSystem::Get();
    EXPECT_FALSE(qv_GraphicSystem_HasDevice());
    // This device belongs to the graphics system, so the free functions find it, unlike the local
    // devices in the tests above.
    ASSERT_EQ(system->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_9_3), 0);
    EXPECT_TRUE(qv_GraphicSystem_HasDevice());
    EXPECT_EQ(qv_GetMaxTextureDimension(), 4096u);
    EXPECT_EQ(qv_Device_CheckFormatSupport(QVDXGI_FORMAT_R8G8B8A8_UNORM, QVD3D11_FORMAT_SUPPORT_TEXTURE2D),
              QVDXGI_FORMAT_R8G8B8A8_UNORM);
    // The queries above open a use of the system and must close it again. A count left above 0
    // would mean that one of them did not.
    EXPECT_EQ(QV::GraphicSystem::GetUseCount(), 0) << "every use was closed";
    // Destroying the system takes its device along, which HasDevice confirms below. The texture
    // limit is kept apart from the system and is reset on its own.
    QV::GraphicSystem::Destroy();
    qv_TextureLimits_Reset();
    EXPECT_FALSE(qv_GraphicSystem_HasDevice());

    EXPECT_EQ(qv_MaxTextureDimensionForLevel(QVD3D_FEATURE_LEVEL_11_1), 16384u);
    EXPECT_EQ(qv_MaxTextureDimensionForLevel(QVD3D_FEATURE_LEVEL_9_1), 2048u);
}

TEST(GpuResource, HoldsItsOwnReferenceOnTheView) {
    qvD3D11Device* device = nullptr;
    ASSERT_EQ(qvD3D11_CreateDevice(QVD3D_FEATURE_LEVEL_11_0, &device, nullptr, nullptr), QV_S_OK);
    qvD3D11Texture2DDesc desc{4, 4, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0, QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
    qvD3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), QV_S_OK);
    qvD3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), QV_S_OK);
    // The view holds a reference on its texture, so the texture lives on after the test gives up
    // its own.
    texture->Release();
    auto* resource = new QV::Graphics::GpuResource(view);
    // From here on the resource holds the only reference on the view. Had it merely kept the
    // pointer, the view and its texture would die on this line and the count below would be 0.
    view->Release();
    EXPECT_EQ(device->GetLiveObjectCount(), 2) << "the resource keeps view and texture";
    // The resource is counted as well: its last release ends it without a delete here, and the
    // view and then the texture go with it.
    resource->Release();
    EXPECT_EQ(device->GetLiveObjectCount(), 0);
    device->Release();
}

}  // namespace sampler_device_test
