// The headless Direct3D 11 device: format table and pitches, texture creation and the arguments it
// refuses, views, map and copies, format-support control, object lifetimes and shaders.
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_FormatInfo.h"
#include "tests/support/shader_bytecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace qvd3d11_device_test {

// Owns one reference to the device and one to its immediate context for the length of a test, and
// gives both back in the destructor. Helpers take it by reference, so the pair is released once.
struct Device {
    explicit Device(std::uint32_t level = QVD3D_FEATURE_LEVEL_11_0) {
        // EXPECT rather than ASSERT: a gtest ASSERT returns from the enclosing function, which
        // does not compile in a constructor.
        EXPECT_EQ(qvD3D11_CreateDevice(level, &device, nullptr, &context), QV_S_OK);
    }
    ~Device() {
        // Runs when the test body ends, after its last use of the device, so live-object counts
        // taken in the body still have a device to ask.
        context->Release();
        device->Release();
    }
    qvD3D11Device* device = nullptr;
    qvD3D11DeviceContext* context = nullptr;
};

// Builds a texture description from the fields a test cares about; the defaults give one level,
// one slice, default usage and a shader binding, always with one sample. The parameter order is
// not the struct's order: mips follows format here, and array comes after cpu, so arguments have
// to be counted against this signature.
qvD3D11Texture2DDesc Desc(std::uint32_t w, std::uint32_t h, std::uint32_t format, std::uint32_t mips = 1,
                          std::uint32_t usage = QVD3D11_USAGE_DEFAULT, std::uint32_t bind = QVD3D11_BIND_SHADER_RESOURCE,
                          std::uint32_t cpu = 0, std::uint32_t array = 1, std::uint32_t misc = 0) {
    return {w, h, mips, array, format, {1, 0}, usage, bind, cpu, misc};
}

// Checks the format table by itself, with no device: bits per pixel, typeless families, and the
// row and slice sizes that uploads and mappings rest on.
TEST(QvDXGIFormat, BitsFamiliesAndPitches) {
    EXPECT_EQ(qvDXGI_BitsPerPixel(QVDXGI_FORMAT_R8G8B8A8_UNORM), 32u);
    // A BC7 block is 16 bytes for 4 x 4 texels, so 128 bits over 16 texels gives 8.
    EXPECT_EQ(qvDXGI_BitsPerPixel(QVDXGI_FORMAT_BC7_UNORM_SRGB), 8u);
    EXPECT_EQ(qvDXGI_BitsPerPixel(QVDXGI_FORMAT_B5G6R5_UNORM), 16u);
    // A family is named by its typeless member; the sRGB variant falls into the same family as the
    // plain one, which is what lets views and copies mix them.
    EXPECT_EQ(qvDXGI_Family(QVDXGI_FORMAT_B8G8R8A8_UNORM_SRGB), QVDXGI_FORMAT_B8G8R8A8_TYPELESS);
    EXPECT_EQ(qvDXGI_Family(QVDXGI_FORMAT_BC3_UNORM), QVDXGI_FORMAT_BC3_TYPELESS);
    // The same number serves as the unknown format in the creation test below.
    EXPECT_FALSE(qvDXGI_IsKnown(105));
    EXPECT_TRUE(qvDXGI_IsBlockCompressed(QVDXGI_FORMAT_BC1_TYPELESS));

    // Row is the byte size of one row of texels or blocks, slice that of the whole surface. BC1 at
    // 1024 x 1024 is 256 blocks of 8 bytes per row, 2048, times 256 block rows, 524288. BC3 at 6 x
    // 6 rounds up to 2 x 2 blocks of 16 bytes: 32 and 64. The paired format rounds 3 texels up to
    // two 4-byte pairs, and the one-bit format rounds 9 bits up to 2 bytes.
    struct Case {
        std::uint32_t format, w, h, row, slice;
    } cases[] = {
        {QVDXGI_FORMAT_R8G8B8A8_UNORM, 10, 3, 40, 120},
        {QVDXGI_FORMAT_BC1_UNORM, 1024, 1024, 2048, 524288},
        {QVDXGI_FORMAT_BC1_UNORM, 2, 1, 8, 8},  // one block at least
        {QVDXGI_FORMAT_BC3_UNORM, 6, 6, 32, 64},
        {QVDXGI_FORMAT_R8G8_B8G8_UNORM, 3, 2, 8, 16},
        {QVDXGI_FORMAT_R1_UNORM, 9, 2, 2, 4},
        {QVDXGI_FORMAT_A8_UNORM, 7, 5, 7, 35},
    };
    for (const Case& c : cases) {
        std::uint32_t row = 0, slice = 0;
        // Stops at the first failure, since the two comparisons after it would only be looking at
        // the initial zeros.
        ASSERT_TRUE(qvDXGI_ComputePitch(c.format, c.w, c.h, &row, &slice)) << c.format;
        EXPECT_EQ(row, c.row) << c.format;
        EXPECT_EQ(slice, c.slice) << c.format;
    }
    std::uint32_t row = 0;
    // One row is 16777215 x 16 = 268435440 bytes and still fits 32 bits, but 65535 such rows do
    // not. The call has to report this even though the caller passes null for the slice size.
    EXPECT_FALSE(qvDXGI_ComputePitch(QVDXGI_FORMAT_R32G32B32A32_FLOAT, 0xFFFFFF, 0xFFFF, &row, nullptr));
}

// Walks a table of descriptions the device must turn down. It runs at feature level 9_3 because
// two rows, the 8192 width and the mips on a 12 x 8 texture, are tied to the limits of that level.
TEST(QvD3D11Device, CreationRefusesWhatTheDeviceRejects) {
    Device d(QVD3D_FEATURE_LEVEL_9_3);
    const std::vector<std::uint8_t> pixels(64 * 64 * 4);
    const qvD3D11SubresourceData data{pixels.data(), 64 * 4, 0};
    // Each row is meant to break the rule its text names while the other fields stay plausible.
    // For example, a 4 x 4 texture has three levels (4, 2, 1), so asking for 4 is one too many;
    // the bound staging row does ask for CPU access, so that its binding is what remains to object
    // to.
    struct Case {
        const char* what;
        qvD3D11Texture2DDesc desc;
        bool withData;
    } refused[] = {
        {"zero width", Desc(0, 4, QVDXGI_FORMAT_R8G8B8A8_UNORM), false},
        {"larger than 9_3 allows", Desc(8192, 4, QVDXGI_FORMAT_R8G8B8A8_UNORM), false},
        {"unknown format", Desc(4, 4, 105), false},
        {"more levels than the chain", Desc(4, 4, QVDXGI_FORMAT_R8G8B8A8_UNORM, 4), false},
        {"block format not a multiple of 4", Desc(6, 8, QVDXGI_FORMAT_BC1_UNORM), false},
        {"mips on non-power-of-two below 10_0", Desc(12, 8, QVDXGI_FORMAT_R8G8B8A8_UNORM, 2), false},
        {"immutable without data", Desc(4, 4, QVDXGI_FORMAT_R8G8B8A8_UNORM, 1, QVD3D11_USAGE_IMMUTABLE), false},
        {"staging bound", Desc(4, 4, QVDXGI_FORMAT_R8G8B8A8_UNORM, 1, QVD3D11_USAGE_STAGING, QVD3D11_BIND_SHADER_RESOURCE, QVD3D11_CPU_ACCESS_READ), false},
        {"staging without CPU access", Desc(4, 4, QVDXGI_FORMAT_R8G8B8A8_UNORM, 1, QVD3D11_USAGE_STAGING, 0, 0), false},
        {"default with CPU access", Desc(4, 4, QVDXGI_FORMAT_R8G8B8A8_UNORM, 1, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_SHADER_RESOURCE, QVD3D11_CPU_ACCESS_READ), false},
        {"cube not square", Desc(8, 4, QVDXGI_FORMAT_R8G8B8A8_UNORM, 1, 0, QVD3D11_BIND_SHADER_RESOURCE, 0, 6, QVD3D11_RESOURCE_MISC_TEXTURECUBE), false},
        {"render target of a block format", Desc(8, 8, QVDXGI_FORMAT_BC1_UNORM, 1, 0, QVD3D11_BIND_RENDER_TARGET), false},
    };
    for (const Case& c : refused) {
        // Starts as null for every row, so the check after the call shows that a refused creation
        // hands nothing out.
        qvD3D11Texture2D* texture = nullptr;
        EXPECT_EQ(d.device->CreateTexture2D(&c.desc, c.withData ? &data : nullptr, &texture), QV_E_INVALIDARG) << c.what;
        EXPECT_EQ(texture, nullptr) << c.what;
    }
    // A refusal must not leave a half-made texture behind; nothing here is released, so any
    // leftover would show in the count.
    EXPECT_EQ(d.device->GetLiveObjectCount(), 0);
}

// Follows bytes from initial data through a copy into a staging texture and out through Map, then
// tries the mappings and the copy that must be refused.
TEST(QvD3D11Device, InitialDataIsCopiedAndTheRestZeroFilled) {
    Device d;
    // Two levels: the first from padded rows (pitch 12 for 2 pixels), the second zero-filled.
    const std::uint8_t top[] = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE,
                                9, 10, 11, 12, 13, 14, 15, 16, 0xEE, 0xEE, 0xEE, 0xEE};
    const std::uint8_t small[4] = {0, 0, 0, 0};
    // One entry per mip level in subresource order, each with its own row pitch; the description
    // below asks for two levels, so two entries are needed.
    const qvD3D11SubresourceData levels[] = {{top, 12, 0}, {small, 4, 0}};
    auto desc = Desc(2, 2, QVDXGI_FORMAT_R8G8B8A8_UNORM, 2);
    qvD3D11Texture2D* texture = nullptr;
    ASSERT_EQ(d.device->CreateTexture2D(&desc, levels, &texture), QV_S_OK);
    // The test reads through a staging texture because the default-usage one cannot be mapped, as
    // checked further down. It is typeless on purpose: a whole-resource copy needs the same
    // family, not the same format.
    auto stagingDesc = Desc(2, 2, QVDXGI_FORMAT_R8G8B8A8_TYPELESS, 2, QVD3D11_USAGE_STAGING, 0, QVD3D11_CPU_ACCESS_READ);
    qvD3D11Texture2D* staging = nullptr;
    ASSERT_EQ(d.device->CreateTexture2D(&stagingDesc, nullptr, &staging), QV_S_OK);
    d.context->CopyResource(staging, texture);
    EXPECT_EQ(d.context->GetCopyCount(), 1u);
    qvD3D11MappedSubresource mapped{};
    ASSERT_EQ(d.context->Map(staging, 0, QVD3D11_MAP_READ, 0, &mapped), QV_S_OK);
    // Two texels of 4 bytes each: the padding of the source rows (pitch 12) is not carried into
    // the texture.
    EXPECT_EQ(mapped.RowPitch, 8u);
    const std::uint8_t expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Comparing both rows in one call works only because the pitch of 8 leaves no gap between
    // them.
    EXPECT_EQ(std::memcmp(mapped.pData, expected, sizeof expected), 0);
    EXPECT_EQ(d.context->Map(staging, 0, QVD3D11_MAP_READ, 0, &mapped), QV_E_INVALIDARG) << "already mapped";
    // Has to come before the write attempt below, which would otherwise be refused for being
    // mapped already and prove nothing about CPU access.
    d.context->Unmap(staging, 0);
    EXPECT_EQ(d.context->Map(staging, 0, QVD3D11_MAP_WRITE, 0, &mapped), QV_E_INVALIDARG) << "no CPU write access";
    EXPECT_EQ(d.context->Map(texture, 0, QVD3D11_MAP_READ, 0, &mapped), QV_E_INVALIDARG) << "default usage";

    // A copy between different sizes changes nothing and is counted as refused.
    auto otherDesc = Desc(4, 4, QVDXGI_FORMAT_R8G8B8A8_UNORM, 1, QVD3D11_USAGE_STAGING, 0, QVD3D11_CPU_ACCESS_READ);
    qvD3D11Texture2D* other = nullptr;
    ASSERT_EQ(d.device->CreateTexture2D(&otherDesc, nullptr, &other), QV_S_OK);
    d.context->CopyResource(other, texture);
    EXPECT_EQ(d.context->GetRefusedCopyCount(), 1u);
    other->Release();
    staging->Release();
    texture->Release();
    // All three textures are released by now, so a count above zero would mean that the copies or
    // mappings kept a reference.
    EXPECT_EQ(d.device->GetLiveObjectCount(), 0);
}

// Checks which view descriptions a texture accepts, and that views hold references to it.
TEST(QvD3D11Device, ViewsFollowBindFlagsFamiliesAndSupport) {
    Device d;
    // Four levels are the full chain of 8 x 8 (8, 4, 2, 1). The typeless format leaves the choice
    // of a concrete one to each view.
    auto desc = Desc(8, 8, QVDXGI_FORMAT_R8G8B8A8_TYPELESS, 4, QVD3D11_USAGE_DEFAULT,
                     QVD3D11_BIND_SHADER_RESOURCE | QVD3D11_BIND_RENDER_TARGET);
    qvD3D11Texture2D* texture = nullptr;
    ASSERT_EQ(d.device->CreateTexture2D(&desc, nullptr, &texture), QV_S_OK);
    qvD3D11ShaderResourceView* view = nullptr;
    // Without a description the view takes the texture's own format, which is typeless here and so
    // cannot be read through.
    EXPECT_EQ(d.device->CreateShaderResourceView(texture, nullptr, &view), QV_E_INVALIDARG) << "typeless view";
    // Starts at level 1 and asks for all the levels from there on, which Direct3D 11 spells as a
    // level count of 0xFFFFFFFF.
    qvD3D11ViewDesc typed{QVDXGI_FORMAT_R8G8B8A8_UNORM_SRGB, QVD3D11_SRV_DIMENSION_TEXTURE2D, 1, 0xFFFFFFFFu, 0, 1};
    ASSERT_EQ(d.device->CreateShaderResourceView(texture, &typed, &view), QV_S_OK);
    qvD3D11ViewDesc made{};
    view->GetDesc(&made);
    // The description comes back as it was given; the count is not replaced by the 3 levels (1 to
    // 3) it covers.
    EXPECT_EQ(made.MipLevels, 0xFFFFFFFFu);
    // Copies the accepted description and changes the format alone, so the refusal can only come
    // from the family.
    qvD3D11ViewDesc otherFamily = typed;
    otherFamily.Format = QVDXGI_FORMAT_B8G8R8A8_UNORM;
    qvD3D11ShaderResourceView* wrong = nullptr;
    EXPECT_EQ(d.device->CreateShaderResourceView(texture, &otherFamily, &wrong), QV_E_INVALIDARG);
    // Level 3 is the last of the four and is accepted; the same description with level 4 is the
    // first one past the chain.
    qvD3D11ViewDesc rt{QVDXGI_FORMAT_R8G8B8A8_UNORM, QVD3D11_RTV_DIMENSION_TEXTURE2D, 3, 1, 0, 1};
    qvD3D11RenderTargetView* target = nullptr;
    EXPECT_EQ(d.device->CreateRenderTargetView(texture, &rt, &target), QV_S_OK);
    rt.MostDetailedMip = 4;
    qvD3D11RenderTargetView* beyond = nullptr;
    EXPECT_EQ(d.device->CreateRenderTargetView(texture, &rt, &beyond), QV_E_INVALIDARG);
    // A view keeps its texture alive.
    texture->Release();
    // The two views and the texture. The test has dropped its own reference to the texture, so it
    // is the views that keep it counted.
    EXPECT_EQ(d.device->GetLiveObjectCount(), 3);
    view->Release();
    target->Release();
    EXPECT_EQ(d.device->GetLiveObjectCount(), 0);
}

// Buffer views are typed windows of elements that must lie inside a shader-readable buffer; staging
// buffers bind nowhere and map for the CPU access they were made with.
TEST(QvD3D11Device, BufferViewsAndStagingBuffers) {
    Device d;
    // 64 bytes, which is 4 elements of 16 bytes or 16 elements of 4; the ranges in the table are
    // chosen around these two limits.
    const qvD3D11BufferDesc readable{64, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_SHADER_RESOURCE, 0, 0, 16};
    const qvD3D11BufferDesc vertices{64, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    qvD3D11Buffer* buffer = nullptr;
    qvD3D11Buffer* other = nullptr;
    ASSERT_EQ(d.device->CreateBuffer(&readable, nullptr, &buffer), QV_S_OK);
    ASSERT_EQ(d.device->CreateBuffer(&vertices, nullptr, &other), QV_S_OK);
    // For a buffer view, first and count are in elements of the view's format, not in bytes. With
    // 4-byte elements, 4 + 12 = 16 ends exactly at the end of the buffer, while 4 + 13 = 17 would
    // need 68 of its 64 bytes.
    struct Case {
        qvD3D11Buffer* buffer;
        std::uint32_t format, dimension, first, count;
        qvHRESULT result;
    };
    const Case cases[] = {
        {buffer, QVDXGI_FORMAT_R32G32B32A32_FLOAT, QVD3D11_SRV_DIMENSION_BUFFER, 0, 4, QV_S_OK},
        {buffer, QVDXGI_FORMAT_R32_UINT, QVD3D11_SRV_DIMENSION_BUFFER, 4, 12, QV_S_OK},
        {buffer, QVDXGI_FORMAT_R32_UINT, QVD3D11_SRV_DIMENSION_BUFFER, 4, 13, QV_E_INVALIDARG},  // past the end
        {buffer, QVDXGI_FORMAT_R32_UINT, QVD3D11_SRV_DIMENSION_BUFFER, 0, 0, QV_E_INVALIDARG},
        {buffer, QVDXGI_FORMAT_UNKNOWN, QVD3D11_SRV_DIMENSION_BUFFER, 0, 1, QV_E_INVALIDARG},
        {buffer, QVDXGI_FORMAT_R32_UINT, QVD3D11_SRV_DIMENSION_TEXTURE2D, 0, 1, QV_E_INVALIDARG},
        {other, QVDXGI_FORMAT_R32_UINT, QVD3D11_SRV_DIMENSION_BUFFER, 0, 1, QV_E_INVALIDARG},  // not readable
    };
    for (const Case& c : cases) {
        // The two fields that hold the first level and the level count for a texture hold the
        // first element and the element count here.
        const qvD3D11ViewDesc desc{c.format, c.dimension, c.first, c.count, 0, 0};
        qvD3D11ShaderResourceView* view = nullptr;
        EXPECT_EQ(d.device->CreateShaderResourceView(c.buffer, &desc, &view), c.result) << c.format << " " << c.count;
        // Refused rows leave the pointer null and have nothing more to check or release.
        if (!view) continue;
        EXPECT_EQ(view->GetResource(), c.buffer);
        // A view reports its buffer through GetResource only; code that asks any view for its
        // texture has to expect null.
        EXPECT_EQ(view->GetTexture(), nullptr);
        view->Release();
    }
    other->Release();
    // A view keeps its buffer alive.
    const qvD3D11ViewDesc whole{QVDXGI_FORMAT_R32_UINT, QVD3D11_SRV_DIMENSION_BUFFER, 0, 16, 0, 0};
    qvD3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(d.device->CreateShaderResourceView(buffer, &whole, &view), QV_S_OK);
    buffer->Release();
    // The view and the buffer it holds. The vertex buffer was released before this point, so it
    // does not blur the count.
    EXPECT_EQ(d.device->GetLiveObjectCount(), 2);
    view->Release();
    EXPECT_EQ(d.device->GetLiveObjectCount(), 0);

    const qvD3D11BufferDesc staging{16, QVD3D11_USAGE_STAGING, 0, QVD3D11_CPU_ACCESS_READ, 0, 0};
    // Each variant copies the valid staging description and changes one field, so every refusal
    // has a single cause.
    qvD3D11BufferDesc bound = staging;
    bound.BindFlags = QVD3D11_BIND_SHADER_RESOURCE;
    qvD3D11BufferDesc noAccess = staging;
    noAccess.CPUAccessFlags = 0;
    qvD3D11Buffer* refused = nullptr;
    EXPECT_EQ(d.device->CreateBuffer(&bound, nullptr, &refused), QV_E_INVALIDARG);
    EXPECT_EQ(d.device->CreateBuffer(&noAccess, nullptr, &refused), QV_E_INVALIDARG);
    qvD3D11Buffer* read = nullptr;
    ASSERT_EQ(d.device->CreateBuffer(&staging, nullptr, &read), QV_S_OK);
    qvD3D11MappedSubresource mapped{};
    EXPECT_EQ(d.context->Map(read, 0, QVD3D11_MAP_WRITE, 0, &mapped), QV_E_INVALIDARG) << "no write access";
    // Succeeds after the refused write mapping because a refused Map does not leave the buffer
    // mapped.
    EXPECT_EQ(d.context->Map(read, 0, QVD3D11_MAP_READ, 0, &mapped), QV_S_OK);
    d.context->Unmap(read, 0);
    read->Release();
    // Indirect arguments live in default-usage buffers only.
    const qvD3D11BufferDesc indirect{16, QVD3D11_USAGE_DYNAMIC, QVD3D11_BIND_VERTEX_BUFFER, QVD3D11_CPU_ACCESS_WRITE,
                                     QVD3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, 0};
    EXPECT_EQ(d.device->CreateBuffer(&indirect, nullptr, &refused), QV_E_INVALIDARG);
}

// Runs a table of depth views against one depth-bound texture and one without that binding, then
// checks that switching a format off stops a view that was accepted before.
TEST(QvD3D11Device, DepthStencilViewsNeedADepthBoundTextureAndADepthFormatOfItsFamily) {
    Device d;
    // The typeless format allows the same texture to be written as depth and read by a shader,
    // each through a view with its own format.
    auto desc = Desc(64, 32, QVDXGI_FORMAT_R24G8_TYPELESS, 1, QVD3D11_USAGE_DEFAULT,
                     QVD3D11_BIND_DEPTH_STENCIL | QVD3D11_BIND_SHADER_RESOURCE);
    qvD3D11Texture2D* depth = nullptr;
    ASSERT_EQ(d.device->CreateTexture2D(&desc, nullptr, &depth), QV_S_OK);
    auto plain = Desc(64, 32, QVDXGI_FORMAT_R8G8B8A8_UNORM);
    qvD3D11Texture2D* colour = nullptr;
    ASSERT_EQ(d.device->CreateTexture2D(&plain, nullptr, &colour), QV_S_OK);

    // The description lists format, dimension, flags and mip level, in that order. The flags value
    // 3 sets both read-only bits, depth and stencil; 4 is the next bit up and has no meaning, so
    // it is refused rather than ignored.
    struct Case {
        const char* what;
        qvD3D11Texture2D* texture;
        qvD3D11DepthStencilViewDesc desc;
        qvHRESULT result;
    };
    const Case cases[] = {
        {"depth format of the family", depth, {QVDXGI_FORMAT_D24_UNORM_S8_UINT, QVD3D11_DSV_DIMENSION_TEXTURE2D, 0, 0}, QV_S_OK},
        {"read-only flags", depth, {QVDXGI_FORMAT_D24_UNORM_S8_UINT, QVD3D11_DSV_DIMENSION_TEXTURE2D, 3, 0}, QV_S_OK},
        {"unknown flag", depth, {QVDXGI_FORMAT_D24_UNORM_S8_UINT, QVD3D11_DSV_DIMENSION_TEXTURE2D, 4, 0}, QV_E_INVALIDARG},
        {"typeless format", depth, {QVDXGI_FORMAT_R24G8_TYPELESS, QVD3D11_DSV_DIMENSION_TEXTURE2D, 0, 0}, QV_E_INVALIDARG},
        {"shader format, not depth", depth, {QVDXGI_FORMAT_R24_UNORM_X8_TYPELESS, QVD3D11_DSV_DIMENSION_TEXTURE2D, 0, 0}, QV_E_INVALIDARG},
        {"depth format of another family", depth, {QVDXGI_FORMAT_D32_FLOAT, QVD3D11_DSV_DIMENSION_TEXTURE2D, 0, 0}, QV_E_INVALIDARG},
        {"level beyond the chain", depth, {QVDXGI_FORMAT_D24_UNORM_S8_UINT, QVD3D11_DSV_DIMENSION_TEXTURE2D, 0, 1}, QV_E_INVALIDARG},
        {"multisampled view of a plain texture", depth, {QVDXGI_FORMAT_D24_UNORM_S8_UINT, QVD3D11_DSV_DIMENSION_TEXTURE2DMS, 0, 0}, QV_E_INVALIDARG},
        {"texture without the depth binding", colour, {QVDXGI_FORMAT_D24_UNORM_S8_UINT, QVD3D11_DSV_DIMENSION_TEXTURE2D, 0, 0}, QV_E_INVALIDARG},
    };
    for (const Case& c : cases) {
        qvD3D11DepthStencilView* view = nullptr;
        EXPECT_EQ(d.device->CreateDepthStencilView(c.texture, &c.desc, &view), c.result) << c.what;
        // Ties the pointer to the result in both directions: success must give a view and failure
        // must not.
        EXPECT_EQ(view != nullptr, c.result == QV_S_OK) << c.what;
        if (view) {
            // Compares with the depth texture directly, because both rows that succeed use it.
            EXPECT_EQ(view->GetTexture(), depth);
            EXPECT_EQ(view->GetFlags(), c.desc.Flags);
            view->Release();
        }
    }
    // A depth format the device has switched off is refused; the shader view of the family still works.
    d.device->SetFormatSupport(QVDXGI_FORMAT_D24_UNORM_S8_UINT, 0);
    qvD3D11DepthStencilView* off = nullptr;
    // Reuses the first row, which succeeded above, so the missing format support is the only thing
    // that differs.
    EXPECT_EQ(d.device->CreateDepthStencilView(depth, &cases[0].desc, &off), QV_E_INVALIDARG);
    d.device->ResetFormatSupport();
    // This format was refused as a depth view in the table and is accepted here: it names the
    // depth bits of the family as a shader reads them.
    qvD3D11ViewDesc shader{QVDXGI_FORMAT_R24_UNORM_X8_TYPELESS, QVD3D11_SRV_DIMENSION_TEXTURE2D, 0, 1, 0, 1};
    qvD3D11ShaderResourceView* read = nullptr;
    EXPECT_EQ(d.device->CreateShaderResourceView(depth, &shader, &read), QV_S_OK);
    // EXPECT does not stop the test, so the pointer may still be null here.
    if (read) read->Release();
    depth->Release();
    colour->Release();
    EXPECT_EQ(d.device->GetLiveObjectCount(), 0);
}

// Shows how a test can imitate hardware that lacks a format: support set to 0 reaches both the
// query and texture creation, until it is reset.
TEST(QvD3D11Device, FormatSupportCanBeChangedByTests) {
    Device d;
    std::uint32_t support = 0;
    EXPECT_EQ(d.device->CheckFormatSupport(QVDXGI_FORMAT_B5G6R5_UNORM, &support), QV_S_OK);
    EXPECT_TRUE(support & QVD3D11_FORMAT_SUPPORT_TEXTURE2D);
    // Asks the built-in table directly, without a device. It agrees with the creation test, where
    // a block format bound as a render target is refused.
    EXPECT_FALSE(qvDXGI_DefaultSupport(QVDXGI_FORMAT_BC1_UNORM) & QVD3D11_FORMAT_SUPPORT_RENDER_TARGET);
    d.device->SetFormatSupport(QVDXGI_FORMAT_B5G6R5_UNORM, 0);
    // A format with no support at all makes the query itself fail, instead of succeeding with an
    // empty mask.
    EXPECT_EQ(d.device->CheckFormatSupport(QVDXGI_FORMAT_B5G6R5_UNORM, &support), QV_E_FAIL);
    auto desc = Desc(4, 4, QVDXGI_FORMAT_B5G6R5_UNORM);
    qvD3D11Texture2D* texture = nullptr;
    EXPECT_EQ(d.device->CreateTexture2D(&desc, nullptr, &texture), QV_E_INVALIDARG);
    d.device->ResetFormatSupport();
    // The very description refused a moment ago now passes, so the earlier refusal came from the
    // support table and not from the description.
    ASSERT_EQ(d.device->CreateTexture2D(&desc, nullptr, &texture), QV_S_OK);
    texture->Release();
    // The level is checked even when the caller wants no results and passes null for all of them.
    EXPECT_EQ(qvD3D11_CreateDevice(0x1234, nullptr, nullptr, nullptr), QV_E_INVALIDARG);
}

// Writes a small box into a zeroed texture, reads the whole texture back, then tries a box that
// reaches outside.
TEST(QvD3D11Device, RegionCopiesAndUpdatesMoveOnlyTheirBox) {
    Device d;
    auto desc = Desc(4, 4, QVDXGI_FORMAT_R8_UNORM, 1, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_SHADER_RESOURCE);
    qvD3D11Texture2D* texture = nullptr;
    ASSERT_EQ(d.device->CreateTexture2D(&desc, nullptr, &texture), QV_S_OK);
    const std::uint8_t rows[] = {1, 2, 3, 4};
    // Left, top, front, then right, bottom, back, with the second three exclusive: this covers
    // columns 1 and 2 of rows 1 and 2.
    const qvD3D11Box box{1, 1, 0, 3, 3, 1};
    // The source pointer stands for the first texel of the box, not of the texture, and the pitch
    // of 2 is that of the packed 2 x 2 source.
    d.context->UpdateSubresource(texture, 0, &box, rows, 2, 0);
    auto readDesc = Desc(4, 4, QVDXGI_FORMAT_R8_UNORM, 1, QVD3D11_USAGE_STAGING, 0, QVD3D11_CPU_ACCESS_READ);
    qvD3D11Texture2D* read = nullptr;
    ASSERT_EQ(d.device->CreateTexture2D(&readDesc, nullptr, &read), QV_S_OK);
    // A null box copies the whole source level.
    d.context->CopySubresourceRegion(read, 0, 0, 0, 0, texture, 0, nullptr);
    qvD3D11MappedSubresource mapped{};
    ASSERT_EQ(d.context->Map(read, 0, QVD3D11_MAP_READ, 0, &mapped), QV_S_OK);
    // In rows of four: 0 0 0 0, 0 1 2 0, 0 3 4 0, 0 0 0 0. The zeros around the box show that the
    // update touched nothing else.
    const std::uint8_t expected[16] = {0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(mapped.pData, expected, 16), 0);
    d.context->Unmap(read, 0);
    // Starts inside the 4 x 4 texture but ends at 6. Such a copy is refused and counted, not
    // clipped to the part that would fit.
    const qvD3D11Box outside{2, 2, 0, 6, 6, 1};
    d.context->CopySubresourceRegion(read, 0, 0, 0, 0, texture, 0, &outside);
    EXPECT_EQ(d.context->GetRefusedCopyCount(), 1u);
    read->Release();
    texture->Release();
}

// The bytes of one subresource (rows packed), through a staging copy of its size.
std::vector<std::uint8_t> ReadBack(Device& d, qvD3D11Texture2D* texture, std::uint32_t subresource, std::uint32_t w,
                                   std::uint32_t h, std::uint32_t format, std::uint32_t texelBytes) {
    // Always a single level, so w and h must be the size of the subresource itself: level 1 of a 4
    // x 2 texture is read with 2 and 1.
    auto readDesc = Desc(w, h, format, 1, QVD3D11_USAGE_STAGING, 0, QVD3D11_CPU_ACCESS_READ);
    qvD3D11Texture2D* read = nullptr;
    EXPECT_EQ(d.device->CreateTexture2D(&readDesc, nullptr, &read), QV_S_OK);
    std::vector<std::uint8_t> out;
    // The caller gets an empty vector when there is nothing to read, which fails its comparison or
    // size check.
    if (!read) return out;
    d.context->CopySubresourceRegion(read, 0, 0, 0, 0, texture, subresource, nullptr);
    qvD3D11MappedSubresource mapped{};
    if (d.context->Map(read, 0, QVD3D11_MAP_READ, 0, &mapped) == QV_S_OK) {
        for (std::uint32_t row = 0; row < h; ++row) {
            // Steps by the mapped pitch but takes only w * texelBytes from each row, so any
            // padding is dropped. The offset is computed in size_t so that it cannot wrap at 32
            // bits.
            const auto* at = static_cast<const std::uint8_t*>(mapped.pData) + std::size_t{row} * mapped.RowPitch;
            out.insert(out.end(), at, at + std::size_t{w} * texelBytes);
        }
        d.context->Unmap(read, 0);
    }
    read->Release();
    return out;
}

// Fills the top level, generates the rest and reads each level back: an odd size with one channel
// first, then two four-channel formats, then a case whose lower level must stay as it was.
TEST(QvD3D11Device, GeneratedMipsAreTheTwoByTwoMeanOfTheLevelAbove) {
    Device d;
    // 3 x 3 over one channel: level 1 takes the top-left block.
    {
        // In Direct3D 11 the generate-mips flag is valid only together with both the shader and
        // the render-target binding.
        auto desc = Desc(3, 3, QVDXGI_FORMAT_R8_UNORM, 2, QVD3D11_USAGE_DEFAULT,
                         QVD3D11_BIND_SHADER_RESOURCE | QVD3D11_BIND_RENDER_TARGET, 0, 1, QVD3D11_RESOURCE_MISC_GENERATE_MIPS);
        qvD3D11Texture2D* texture = nullptr;
        ASSERT_EQ(d.device->CreateTexture2D(&desc, nullptr, &texture), QV_S_OK);
        // As rows: 0 10 20, 30 41 50, 60 70 80. The block 0, 10, 30, 41 sums to 81, so its mean is
        // 20.25 and the expected 20 also depends on the rounding; the last column and row do not
        // contribute.
        const std::uint8_t top[9] = {0, 10, 20, 30, 41, 50, 60, 70, 80};
        d.context->UpdateSubresource(texture, 0, nullptr, top, 3, 0);
        qvD3D11ShaderResourceView* view = nullptr;
        // No description is needed because the texture's own format is typed, unlike in the view
        // test above.
        ASSERT_EQ(d.device->CreateShaderResourceView(texture, nullptr, &view), QV_S_OK);
        d.context->GenerateMips(view);
        // Level 1 of a 3 x 3 texture is 1 x 1: the rounded mean of 0, 10, 30 and 41.
        EXPECT_EQ(ReadBack(d, texture, 1, 1, 1, QVDXGI_FORMAT_R8_UNORM, 1), (std::vector<std::uint8_t>{20}));
        EXPECT_EQ(d.context->GetCallCount("GenerateMips"), 1u);
        view->Release();
        texture->Release();
    }
    // 4 x 2 RGBA, then half floats: every channel its own mean; a second level of 1 x 1 follows from it.
    struct Case {
        const char* what;
        std::uint32_t format, texelBytes;
    } cases[] = {{"8-bit", QVDXGI_FORMAT_R8G8B8A8_UNORM, 4}, {"half float", QVDXGI_FORMAT_R16G16B16A16_FLOAT, 8}};
    for (const Case& c : cases) {
        auto desc = Desc(4, 2, c.format, 3, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_SHADER_RESOURCE | QVD3D11_BIND_RENDER_TARGET,
                         0, 1, QVD3D11_RESOURCE_MISC_GENERATE_MIPS);
        qvD3D11Texture2D* texture = nullptr;
        ASSERT_EQ(d.device->CreateTexture2D(&desc, nullptr, &texture), QV_S_OK) << c.what;
        // Eight texels: 32 bytes for the 8-bit format, 64 for half floats.
        std::vector<std::uint8_t> top(4 * 2 * c.texelBytes);
        // Channel k of texel i holds (i + 1) * 10 + k, as bytes or as halves of that value.
        for (std::uint32_t i = 0; i < 8; ++i)
            for (std::uint32_t k = 0; k < 4; ++k) {
                // Texel 1, channel 2 holds 22; the largest value is 83, so a byte is enough.
                // Different values per channel would expose channels that get mixed up.
                const std::uint32_t value = (i + 1) * 10 + k;
                if (c.texelBytes == 4) {
                    top[i * 4 + k] = static_cast<std::uint8_t>(value);
                } else {
                    // Small integers are exact in half precision: exponent and mantissa by hand.
                    std::uint32_t e = 0;
                    while ((value >> e) > 1) ++e;
                    // After the loop, e is the position of the highest set bit. For 10 that is 3:
                    // the exponent field is 3 + 15 = 18, the mantissa is (10 << 10 >> 3) & 0x3FF =
                    // 0x100, and the half is 0x4900. Masking removes the leading one, which the
                    // format implies.
                    const std::uint16_t half = static_cast<std::uint16_t>(((e + 15) << 10) | (((value << 10) >> e) & 0x3FF));
                    // Copies the bytes instead of writing through a uint16_t pointer, since the
                    // vector holds bytes.
                    std::memcpy(&top[i * 8 + k * 2], &half, 2);
                }
            }
        d.context->UpdateSubresource(texture, 0, nullptr, top.data(), 4 * c.texelBytes, 0);
        qvD3D11ShaderResourceView* view = nullptr;
        ASSERT_EQ(d.device->CreateShaderResourceView(texture, nullptr, &view), QV_S_OK);
        d.context->GenerateMips(view);
        // The chain of 4 x 2 is 2 x 1 and then 1 x 1; these are the sizes the two reads have to
        // name.
        const std::vector<std::uint8_t> level1 = ReadBack(d, texture, 1, 2, 1, c.format, c.texelBytes);
        const std::vector<std::uint8_t> level2 = ReadBack(d, texture, 2, 1, 1, c.format, c.texelBytes);
        // Texel 0 of level 1 averages texels 0, 1, 4, 5: (10 + 20 + 50 + 60) / 4 = 35 (+ k); texel 1 averages
        // 2, 3, 6, 7: 55; level 2 (1 x 1) averages those two with themselves again: 45.
        const auto channel = [&](const std::vector<std::uint8_t>& level, std::uint32_t texel, std::uint32_t k) -> float {
            if (c.texelBytes == 4) return level[texel * 4 + k];
            std::uint16_t half;
            std::memcpy(&half, &level[texel * 8 + k * 2], 2);
            // Undoes the encoding above: 0x4900 gives exponent 18 - 15 = 3 and 1 + 256 / 1024 =
            // 1.25, and 1.25 x 8 is 10. It covers normal values only, which is enough for means
            // between 35 and 58.
            const int e = ((half >> 10) & 0x1F) - 15;
            return std::ldexp(1.0f + float(half & 0x3FF) / 1024.0f, e);
        };
        for (std::uint32_t k = 0; k < 4; ++k) {
            // Exact comparison is fine: the inputs and their means are small integers, which half
            // and float both hold without rounding.
            EXPECT_EQ(channel(level1, 0, k), 35.0f + k) << c.what << " channel " << k;
            EXPECT_EQ(channel(level1, 1, k), 55.0f + k) << c.what << " channel " << k;
            EXPECT_EQ(channel(level2, 0, k), 45.0f + k) << c.what << " channel " << k;
        }
        view->Release();
        texture->Release();
    }
    // A format the filter does not handle keeps its levels.
    auto desc = Desc(2, 2, QVDXGI_FORMAT_R32_FLOAT, 2, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_SHADER_RESOURCE);
    qvD3D11Texture2D* texture = nullptr;
    ASSERT_EQ(d.device->CreateTexture2D(&desc, nullptr, &texture), QV_S_OK);
    const float ones[4] = {1, 1, 1, 1};
    // The pitch is two 4-byte floats.
    d.context->UpdateSubresource(texture, 0, nullptr, ones, 8, 0);
    qvD3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(d.device->CreateShaderResourceView(texture, nullptr, &view), QV_S_OK);
    d.context->GenerateMips(view);
    // A mean of the four ones would read back as 1.0f, the bytes 00 00 80 3F. Four zero bytes show
    // that level 1 still holds what it was created with.
    EXPECT_EQ(ReadBack(d, texture, 1, 1, 1, QVDXGI_FORMAT_R32_FLOAT, 4), (std::vector<std::uint8_t>(4, 0)));
    view->Release();
    texture->Release();
}

// Resolves a cleared multisampled texture into a plain one and checks every texel, then tries
// three resolves that must be refused.
TEST(QvD3D11Device, ResolveCopiesSampleZeroAndRefusesMismatches) {
    Device d;
    auto msDesc = Desc(4, 4, QVDXGI_FORMAT_R8G8B8A8_UNORM, 1, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_RENDER_TARGET);
    // The helper always sets one sample, so the count of 4 has to be put in afterwards.
    msDesc.SampleDesc = {4, 0};
    qvD3D11Texture2D* multisampled = nullptr;
    ASSERT_EQ(d.device->CreateTexture2D(&msDesc, nullptr, &multisampled), QV_S_OK);
    qvD3D11RenderTargetView* target = nullptr;
    ASSERT_EQ(d.device->CreateRenderTargetView(multisampled, nullptr, &target), QV_S_OK);
    const float colour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // The clear is what gives the multisampled texture its known contents: opaque red, which reads
    // back as 255, 0, 0, 255 in the 8-bit format.
    d.context->ClearRenderTargetView(target, colour);
    auto plainDesc = Desc(4, 4, QVDXGI_FORMAT_R8G8B8A8_UNORM);
    qvD3D11Texture2D* plain = nullptr;
    ASSERT_EQ(d.device->CreateTexture2D(&plainDesc, nullptr, &plain), QV_S_OK);
    d.context->ResolveSubresource(plain, 0, multisampled, 0, QVDXGI_FORMAT_R8G8B8A8_UNORM);
    // Resolves share the refused counter with copies; zero here means that the count of 3 below
    // belongs entirely to the three bad calls.
    EXPECT_EQ(d.context->GetRefusedCopyCount(), 0u);
    const std::vector<std::uint8_t> pixels = ReadBack(d, plain, 0, 4, 4, QVDXGI_FORMAT_R8G8B8A8_UNORM, 4);
    // 4 x 4 texels of 4 bytes. Without this check, an empty read-back would skip the loop and the
    // test would pass without comparing anything.
    ASSERT_EQ(pixels.size(), 64u);
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        EXPECT_EQ((std::vector<std::uint8_t>(pixels.begin() + i, pixels.begin() + i + 4)), (std::vector<std::uint8_t>{255, 0, 0, 255}));

    auto smallDesc = Desc(2, 2, QVDXGI_FORMAT_R8G8B8A8_UNORM);
    qvD3D11Texture2D* small = nullptr;
    ASSERT_EQ(d.device->CreateTexture2D(&smallDesc, nullptr, &small), QV_S_OK);
    d.context->ResolveSubresource(small, 0, multisampled, 0, QVDXGI_FORMAT_R8G8B8A8_UNORM);  // another size
    d.context->ResolveSubresource(multisampled, 0, plain, 0, QVDXGI_FORMAT_R8G8B8A8_UNORM);  // single-sampled source
    d.context->ResolveSubresource(plain, 0, multisampled, 0, QVDXGI_FORMAT_R16G16_FLOAT);    // another family
    EXPECT_EQ(d.context->GetRefusedCopyCount(), 3u);
    small->Release();
    plain->Release();
    target->Release();
    multisampled->Release();
}

}  // namespace qvd3d11_device_test

namespace qvd3d11_shader_test {

using qvd3d11_device_test::Device;

// Stores the word in little-endian order, lowest byte first, as the container keeps its fields.
// All four bytes must already exist: nothing here grows the vector.
void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Starts from one accepted pixel program and damages it one field at a time.
TEST(D3D11Shaders, BytecodeCheckRefusesWhatIsNotOneProgramOfTheKind) {
    const std::vector<std::uint8_t> pixel = qv_test::ShaderBytecode(kQvD3D11ProgramPixel);
    EXPECT_TRUE(qvD3D11_CheckShaderBytecode(pixel.data(), pixel.size(), kQvD3D11ProgramPixel));
    // The bytes are intact, but the kind asked for has to match the kind of program inside.
    EXPECT_FALSE(qvD3D11_CheckShaderBytecode(pixel.data(), pixel.size(), kQvD3D11ProgramGeometry));
    EXPECT_FALSE(qvD3D11_CheckShaderBytecode(nullptr, pixel.size(), kQvD3D11ProgramPixel));
    // The bytes are the same but the length given is one short, so it no longer agrees with the
    // size stored in the header.
    EXPECT_FALSE(qvD3D11_CheckShaderBytecode(pixel.data(), pixel.size() - 1, kQvD3D11ProgramPixel));
    // The offsets follow the container's layout: magic at 0, version at 20, total size at 24,
    // chunk count at 28 and the first chunk offset at 32. The chunk itself begins at 36 with its
    // tag, followed by its size at 40.
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t word;
    } cases[] = {
        {"magic", 0, 0x43425844u + 1},    // not "DXBC"
        {"version", 20, 2},
        {"size field", 24, 1000},
        {"chunk count past the end", 28, 1000},
        {"chunk offset inside the header", 32, 8},
        {"chunk offset past the end", 32, 1000},
        {"chunk size past the end", 40, 1000},
        {"no program chunk", 36, 0x54414453u},  // "SDAT"
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = pixel;
        PutWord(bytes, c.at, c.word);
        // Recomputes the checksum after the change. Otherwise every row would be refused for its
        // checksum, and the check it is meant for would never be reached.
        qv_test::SealShaderBytecode(bytes);
        EXPECT_FALSE(qvD3D11_CheckShaderBytecode(bytes.data(), bytes.size(), kQvD3D11ProgramPixel)) << c.what;
    }
    std::vector<std::uint8_t> altered = pixel;
    // Flips one bit and leaves the checksum as it was, the opposite of the rows above, so this
    // time the checksum is what fails.
    altered.back() ^= 1;
    EXPECT_FALSE(qvD3D11_CheckShaderBytecode(altered.data(), altered.size(), kQvD3D11ProgramPixel)) << "checksum";
}

// Covers shader creation through the device: the bytes kept, the live count, and the refusal of a
// program of another kind.
TEST(D3D11Shaders, CreatedShadersKeepTheirBytecodeAndCountAsLiveObjects) {
    Device d;
    const std::int32_t before = d.device->GetLiveObjectCount();
    const std::vector<std::uint8_t> pixel = qv_test::ShaderBytecode(kQvD3D11ProgramPixel);
    const std::vector<std::uint8_t> geometry = qv_test::ShaderBytecode(kQvD3D11ProgramGeometry);
    qvD3D11PixelShader* ps = nullptr;
    qvD3D11GeometryShader* gs = nullptr;
    ASSERT_EQ(d.device->CreatePixelShader(pixel.data(), pixel.size(), &ps), QV_S_OK);
    ASSERT_EQ(d.device->CreateGeometryShader(geometry.data(), geometry.size(), &gs), QV_S_OK);
    EXPECT_EQ(ps->GetBytecode(), pixel);
    EXPECT_EQ(d.device->GetLiveObjectCount(), before + 2);
    qvD3D11PixelShader* wrongKind = nullptr;
    // The geometry bytes were accepted by the matching call just above, so only the kind can be
    // the reason here.
    EXPECT_EQ(d.device->CreatePixelShader(geometry.data(), geometry.size(), &wrongKind), QV_E_INVALIDARG);
    EXPECT_EQ(wrongKind, nullptr);
    qvD3D11GeometryShader* refused = nullptr;
    EXPECT_EQ(d.device->CreateGeometryShader(pixel.data(), pixel.size(), &refused), QV_E_INVALIDARG);
    ps->Release();
    gs->Release();
    // Back at the starting count, which also shows that the two refused creations left nothing
    // alive.
    EXPECT_EQ(d.device->GetLiveObjectCount(), before);
}

// Writes a container, reads it back field by field, creates a shader from it, and then feeds the
// reader every shorter length of the same bytes.
TEST(D3D11Shaders, ContainerRoundTripsItsSignatureAndResourcesAndRefusesEveryTruncation) {
    qvShaderContainer c;
    c.programKind = kQvD3D11ProgramVertex;
    c.profile = "vs_4_1";
    c.entry = "shadermain";
    c.sourceName = "sky.hlsl";
    // Two inputs with different semantics and indices, so that the check on the second one also
    // shows that the reader steps past the first record correctly.
    c.inputs = {{"POSITION", 0, 3, 3}, {"TEXCOORD", 1, 3, 2}};
    // The constant buffer appears both here, with its bind point, and in the list below, with its
    // size and variables, under the same name.
    c.resources = {{"DiffuseMap", QVD3D_SIT_TEXTURE, 3, 1}, {"ViewportValues", QVD3D_SIT_CBUFFER, 1, 1}};
    c.constantBuffers = {{"ViewportValues", 32, {{"a", QVD3D_SVC_SCALAR, QVD3D_SVT_FLOAT, 1, 1, 0, 4}}}};
    const std::vector<std::uint8_t> bytes = qvD3D11_WriteShaderContainer(c);
    qvShaderContainer read;
    ASSERT_TRUE(qvD3D11_ReadShaderContainer(bytes.data(), bytes.size(), &read));
    EXPECT_EQ(read.profile, "vs_4_1");
    EXPECT_EQ(read.sourceName, "sky.hlsl");
    // The sizes are asserted before the elements are used, as indexing a shorter vector would be
    // undefined.
    ASSERT_EQ(read.inputs.size(), 2u);
    EXPECT_EQ(read.inputs[1].semantic, "TEXCOORD");
    EXPECT_EQ(read.inputs[1].index, 1u);
    ASSERT_EQ(read.resources.size(), 2u);
    EXPECT_EQ(read.resources[0].bindPoint, 3u);
    ASSERT_EQ(read.constantBuffers.size(), 1u);
    EXPECT_EQ(read.constantBuffers[0].variables[0].name, "a");
    Device d;
    qvD3D11VertexShader* shader = nullptr;
    ASSERT_EQ(d.device->CreateVertexShader(bytes.data(), bytes.size(), &shader), QV_S_OK);
    EXPECT_EQ(shader->GetDebugName(), "sky.hlsl") << "the shader is named after its source";
    shader->Release();
    // Every shorter prefix, resealed with its own size, is refused: no count or string reads past the end.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        // The size field takes bytes 24 to 27, so only a prefix of at least 28 bytes holds all of
        // it. Rewriting it keeps the longer prefixes from being refused merely because the stored
        // size disagrees with the length.
        if (n >= 28) PutWord(cut, 24, static_cast<std::uint32_t>(n));
        qv_test::SealShaderBytecode(cut);
        // Null for the result asks for the verdict alone. The length is printed on failure, and
        // the loop stops at the first prefix that is accepted.
        ASSERT_FALSE(qvD3D11_ReadShaderContainer(cut.data(), cut.size(), nullptr)) << n;
    }
}

// A vertex program whose input signature reads the semantics given (index 0 each, four floats).
std::vector<std::uint8_t> VertexBytecodeReading(std::initializer_list<const char*> semantics) {
    qvShaderContainer c;
    c.programKind = kQvD3D11ProgramVertex;
    // The inputs keep the order of the list; the last number is the component count.
    for (const char* s : semantics) c.inputs.push_back({s, 0, 3, 4});
    return qvD3D11_WriteShaderContainer(c);
}

// Matches three sets of vertex elements against one program that reads a position, a texture
// coordinate and the vertex index.
TEST(D3D11Shaders, InputLayoutMustSupplyEveryInputTheProgramReads) {
    Device d;
    // SV_VertexID is generated by the pipeline and does not come from a vertex buffer. No case
    // supplies an element for it, and the first one must still succeed.
    const std::vector<std::uint8_t> vs = VertexBytecodeReading({"POSITION", "TEXCOORD", "SV_VertexID"});
    const qvD3D11InputElementDesc position{"POSITION", 0, 6, 0, 0, 0, 0};
    // Written in lower case on purpose: semantic names match without regard to case. The byte
    // offsets 0, 12 and 20 place the elements one after another within a vertex.
    const qvD3D11InputElementDesc texcoord{"texcoord", 0, 16, 0, 12, 0, 0};
    // Differs from the element above in its index, and the program reads index 0, so a match on
    // the name alone would wrongly accept it.
    const qvD3D11InputElementDesc texcoord1{"TEXCOORD", 1, 16, 0, 12, 0, 0};
    const qvD3D11InputElementDesc colour{"COLOR", 0, 28, 0, 20, 0, 0};
    struct Case {
        const char* what;
        std::vector<qvD3D11InputElementDesc> elements;
        qvHRESULT result;
    } cases[] = {
        {"all supplied (semantic in any case), extra elements allowed", {position, texcoord, colour}, QV_S_OK},
        {"an input without its element", {position, colour}, QV_E_INVALIDARG},
        {"the right semantic at another index", {position, texcoord1}, QV_E_INVALIDARG},
    };
    for (const Case& c : cases) {
        qvD3D11InputLayout* layout = nullptr;
        EXPECT_EQ(d.device->CreateInputLayout(c.elements.data(), static_cast<std::uint32_t>(c.elements.size()),
                                              vs.data(), vs.size(), &layout),
                  c.result)
            << c.what;
        // A refused layout must leave the pointer null, and an accepted one must set it.
        EXPECT_EQ(layout != nullptr, c.result == QV_S_OK) << c.what;
        if (layout) layout->Release();
    }
}

}  // namespace qvd3d11_shader_test
