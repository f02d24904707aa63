// The render device's creation calls: the device and swap chain over the driver list, blend and
// depth-stencil states reaching the device field by field, tracked buffers and textures, constant buffers
// and the bad requests they refuse, deferred contexts, the depth-bounds switch and what destruction leaves.
#include "engine/graphics/device/qv_BlendStateDesc.h"
#include "engine/graphics/device/qv_DepthStencilStateDesc.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "platform/d3d11/qvAmdDxExt.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_SwapChain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QV::Graphics::RenderDevice;

// Fixture for tests that depend on the machine profile or the log of creation attempts. Both are
// process-wide, so SetUp starts from a cleared device state and an empty log, and TearDown puts
// the default profile back for whatever test runs next.
class RenderDeviceCreation : public ::testing::Test {
protected:
    void SetUp() override {
        qv_GraphicsDevice_ResetState();
        qvD3D11_ClearCreateAttempts();
    }
    void TearDown() override {
        // Tests install their own profile, and it would stay in force after them. Restoring the
        // default here also covers a test that stopped early at a failed ASSERT.
        qvDXGI_SetProfile(qvDXGI_DefaultProfile());
        qv_GraphicsDevice_ResetState();
    }
    // Starts from the default profile each time, so faults replace those of an earlier call
    // instead of adding to them.
    static void SetFaults(std::uint32_t faults) {
        qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();
        profile.driverFaults = faults;
        qvDXGI_SetProfile(profile);
    }
};

// A render device together with the swap chain and context its creation hands out. It owns the two
// references, so a test case can end at any point without releasing them by hand.
struct Opened {
    RenderDevice device;
    qvDXGISwapChain* chain = nullptr;
    qvD3D11DeviceContext* context = nullptr;
    // Returns the creation call's own result, 0 for success. Both out pointers start as null, so
    // after a failure they show whether the call left them alone. An adapter of -1 names none and
    // lets the driver type decide.
    int Open(std::int32_t adapter, std::uint32_t reference = 0) {
        QV::Graphics::DisplayDesc desc;
        desc.referenceDevice = reference;
        const qvDXGIModeDesc mode = {640, 480, 60, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
        return device.CreateDeviceAndSwapChain(desc, adapter, mode, &chain, &context);
    }
    // The destructor body runs before the members are destroyed, so chain and context are given
    // back while the device is still there. After a failed Open both are null and there is nothing
    // to release.
    ~Opened() {
        if (chain) chain->Release();
        if (context) context->Release();
    }
};

// Reduces the attempt log to its driver types, in the order they were tried. The log keeps growing
// until it is cleared, so clear it before the creation that is to be looked at.
std::vector<std::uint32_t> DriversTried() {
    std::vector<std::uint32_t> drivers;
    for (const qvD3D11CreateAttempt& attempt : qvD3D11_GetCreateAttempts()) drivers.push_back(attempt.driverType);
    return drivers;
}

TEST_F(RenderDeviceCreation, DriversAreTriedHardwareWarpReference) {
    struct Case {
        const char* name;
        std::uint32_t faults;
        std::int32_t adapter;
        std::uint32_t reference;
        int result;
        // Driver types in the order of the attempts. With failing hardware it is {1, 5}: hardware
        // is refused, WARP succeeds and the reference driver is not reached. Without 11_1 it is
        // {1, 1}, because the same driver is asked again with a shorter list of levels.
        std::vector<std::uint32_t> tried;
        // The driver type the device reports in the end, which need not be the one passed to the
        // runtime: with an adapter given, type 0 is tried but hardware, 1, is reported. Rows that
        // fail leave this and the level at 0, and neither is compared.
        std::uint32_t driver;
        std::uint32_t level;
    } cases[] = {
        {"hardware", 0, -1, 0, 0, {1}, 1, QVD3D_FEATURE_LEVEL_11_1},
        {"hardware fails", kQvDriverHardwareFails, -1, 0, 0, {1, 5}, 5, QVD3D_FEATURE_LEVEL_11_1},
        {"every driver fails", kQvDriverAllFail, -1, 0, 69, {1, 5, 2}, 0, 0},
        {"reference only", 0, -1, 1, 0, {2}, 2, QVD3D_FEATURE_LEVEL_11_1},
        {"adapter given", 0, 0, 0, 0, {0}, 1, QVD3D_FEATURE_LEVEL_11_1},
        // Type 0 is the adapter's own driver on every attempt, so its failure is every attempt's.
        {"adapter whose driver fails", kQvDriverHardwareFails, 0, 0, 69, {0, 0, 0}, 0, 0},
        {"no 11_1", kQvDriverNo11_1, -1, 0, 0, {1, 1}, 1, QVD3D_FEATURE_LEVEL_11_0},
    };
    for (const Case& c : cases) {
        SetFaults(c.faults);
        // The log is emptied for each row, otherwise the attempts of earlier rows would show up in
        // this one. It also means that after the loop the log holds the last row alone.
        qvD3D11_ClearCreateAttempts();
        Opened opened;
        EXPECT_EQ(opened.Open(c.adapter, c.reference), c.result) << c.name;
        EXPECT_EQ(DriversTried(), c.tried) << c.name;
        // Success is all or nothing: device, swap chain and context are either all there or all
        // absent. A failure must not leave a half-made set behind.
        EXPECT_EQ(opened.device.HasDevice(), c.result == 0) << c.name;
        EXPECT_EQ(opened.chain != nullptr, c.result == 0) << c.name;
        EXPECT_EQ(opened.context != nullptr, c.result == 0) << c.name;
        // A failed row has no device whose driver, level or context could be asked for.
        if (c.result != 0) continue;
        EXPECT_EQ(opened.device.GetDriverType(), c.driver) << c.name;
        EXPECT_EQ(opened.device.GetFeatureLevel(), c.level) << c.name;
        // The context handed out is the device's own immediate context and not a second one, so
        // both pointers must match.
        EXPECT_EQ(opened.context, opened.device.GetImmediateContext()) << c.name;
        EXPECT_NE(opened.device.GetDepthBoundsExt(), nullptr);
    }
    // The refused first call of the runtime without 11_1 named that level; the second did not.
    const auto attempts = qvD3D11_GetCreateAttempts();
    // These checks read what the last row left in the log, so the row without 11_1 has to stay
    // last in the table. A row added after it would replace the two attempts looked at here.
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].result, QV_E_INVALIDARG);
    // The first call lists four levels with 11_1 among them. The second list is the same without
    // it, going down from 0xb000 to 0xa000.
    EXPECT_EQ(attempts[0].levels.size(), 4u);
    EXPECT_EQ(attempts[1].levels, (std::vector<std::uint32_t>{0xb000, 0xa100, 0xa000}));
}

TEST_F(RenderDeviceCreation, ASecondCreationIsRefusedAndTheFirstDeviceStays) {
    Opened opened;
    ASSERT_EQ(opened.Open(-1), 0);
    qvD3D11Device* first = opened.device.GetDevice();
    qvDXGISwapChain* chain = nullptr;
    const qvDXGIModeDesc mode = {320, 200, 60, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
    // The context pointer may be null when the caller has no use for it. The refusal comes back as
    // the same 69 that a run of failed drivers gives.
    EXPECT_EQ(opened.device.CreateDeviceAndSwapChain({}, -1, mode, &chain, nullptr), 69);
    EXPECT_EQ(chain, nullptr);
    // The refused call must not replace or drop the device, since the chain and context in opened
    // still belong to it.
    EXPECT_EQ(opened.device.GetDevice(), first);
}

TEST_F(RenderDeviceCreation, DestructionLeavesNoDeviceObjectAlive) {
    qvD3D11Device* device = nullptr;
    {
        RenderDevice render;
        ASSERT_EQ(render.CreateDevice(QVD3D_FEATURE_LEVEL_11_0), 0);
        device = render.GetDevice();
        // The test takes a reference of its own, so the device can still be asked for its live
        // objects after the render device is gone.
        device->AddRef();
        QV::Graphics::SamplerDesc sampler;
        qvD3D11SamplerState* state = render.CreateSamplerState(sampler);
        ASSERT_NE(state, nullptr);
        state->Release();  // the table keeps its own
        const QV::Graphics::ConstantBuffer made = render.CreateConstantBuffer(64);
        EXPECT_TRUE(made.IsValid());
        // Release changes the handle and made is const, so a copy is used. Both name the same
        // buffer, so releasing through the copy gives up the buffer and made must not be used
        // afterwards.
        QV::Graphics::ConstantBuffer copy = made;
        copy.Release();
        // The sampler state is still alive although the test has let go of it, because the render
        // device's table holds a reference. The destructor has to drop that one.
        EXPECT_GT(device->GetLiveObjectCount(), 0);
    }
    // The count leaves out the device itself, so it reaches 0 although the test still holds its
    // reference.
    EXPECT_EQ(device->GetLiveObjectCount(), 0);
    device->Release();
}

TEST(RenderDeviceLevels, EachLevelHasItsNameAndLargestTextureSide) {
    struct Case {
        std::uint32_t level;
        const char* name;
        std::uint32_t side;
    } cases[] = {
        {0xb000, "D3D_FEATURE_LEVEL_11_0", 16384}, {0xb100, "D3D_FEATURE_LEVEL_11_1", 16384},
        {0xa100, "D3D_FEATURE_LEVEL_10_1", 8192},  {0xa000, "D3D_FEATURE_LEVEL_10_0", 8192},
        {0x9300, "D3D_FEATURE_LEVEL_9_3", 4096},   {0x9100, "D3D_FEATURE_LEVEL_9_1", 2048},
        {0x1234, "UNKNOWN", 2048},
    };
    // A level that is not known, such as 0x1234, gets the name UNKNOWN and the smallest side,
    // 2048. The fallback thus never promises a texture larger than the lowest level allows.
    for (const Case& c : cases) {
        EXPECT_STREQ(QV::Graphics::qv_FeatureLevel_GetName(c.level), c.name);
        EXPECT_EQ(qv_MaxTextureDimensionForLevel(c.level), c.side) << c.name;
    }
}

TEST(RenderDeviceStates, BlendAndDepthStencilReachTheDeviceFieldByField) {
    qv_GraphicsDevice_ResetState();
    RenderDevice render;
    ASSERT_EQ(render.CreateDevice(QVD3D_FEATURE_LEVEL_11_0), 0);
    QV::Graphics::BlendStateDesc blend;
    blend.blendEnable[0] = 1;
    blend.targets[0] = {5, 6, 1, 5, 6, 1};  // source alpha, inverse source alpha, add
    // The two masks differ, so a copy that repeated target 0 for the other targets would give
    // target 1 a mask of 0xF instead of 0x3.
    blend.writeMasks[0] = 0xF;
    blend.writeMasks[1] = 0x3;
    qvD3D11BlendState* state = render.CreateBlendState(blend);
    ASSERT_NE(state, nullptr);
    qvD3D11BlendDesc seen{};
    state->GetDesc(&seen);
    EXPECT_TRUE(seen.RenderTarget[0].BlendEnable);
    EXPECT_EQ(seen.RenderTarget[0].SrcBlend, 5u);
    EXPECT_EQ(seen.RenderTarget[0].DestBlend, 6u);
    EXPECT_EQ(seen.RenderTarget[0].BlendOp, 1u);
    EXPECT_EQ(seen.RenderTarget[0].DestBlendAlpha, 6u);
    EXPECT_EQ(seen.RenderTarget[0].RenderTargetWriteMask, 0xF);
    EXPECT_EQ(seen.RenderTarget[1].RenderTargetWriteMask, 0x3);
    EXPECT_FALSE(seen.RenderTarget[1].BlendEnable);
    EXPECT_FALSE(seen.IndependentBlendEnable);
    state->Release();
    // Blend operations run from 1 to 5 in Direct3D 11, so 9 makes the whole description invalid
    // and no state object comes back.
    blend.targets[0].blendOp = 9;
    EXPECT_EQ(render.CreateBlendState(blend), nullptr);

    QV::Graphics::DepthStencilStateDesc depth;
    // The device field is 8 bits wide. Of 0x1FF the low byte, 0xFF, is kept and the ninth bit is
    // lost, without the request being refused.
    depth.stencilReadMask = 0x1FF;
    qvD3D11DepthStencilState* made = render.CreateDepthStencilState(depth);
    ASSERT_NE(made, nullptr);
    qvD3D11DepthStencilDesc device{};
    made->GetDesc(&device);
    EXPECT_EQ(device.StencilReadMask, 0xFF);
    made->Release();
    // Comparison functions start at 1, so a depth function of 0 is refused.
    depth.depthFunc = 0;
    EXPECT_EQ(render.CreateDepthStencilState(depth), nullptr);
    // Both accepted states were released and the two refused requests must have left no object
    // behind.
    EXPECT_EQ(render.GetDevice()->GetLiveObjectCount(), 0);
}

TEST(RenderDeviceTracking, BuffersAndTexturesPerNameOnlyWhileOn) {
    qv_GraphicsDevice_ResetState();
    RenderDevice render;
    ASSERT_EQ(render.CreateDevice(QVD3D_FEATURE_LEVEL_11_0), 0);
    const qvD3D11BufferDesc desc = {256, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    qvD3D11Buffer* untracked = nullptr;
    ASSERT_EQ(render.CreateBuffer(desc, nullptr, &untracked, nullptr), QV_S_OK);
    EXPECT_TRUE(render.GetTrackedBuffers().empty()) << "nothing is recorded with tracking off";
    render.ReleaseBuffer(untracked, nullptr, 256);

    // Recording starts with this call. The buffer made and released before it has left no entry
    // that could disturb the counts below.
    render.EnableResourceTracking();
    qvD3D11Buffer* unnamed = nullptr;
    ASSERT_EQ(render.CreateBuffer(desc, nullptr, &unnamed, nullptr), QV_S_OK);
    // A null name is filed under a fixed placeholder, so unnamed buffers share one list of sizes.
    EXPECT_EQ(render.GetTrackedBufferSizes("***UNNAMED***"), (std::vector<std::uint64_t>{256}));
    const QV::Graphics::ConstantBuffer constants = render.CreateConstantBuffer(608);
    // Constant buffers take no name from the caller and go under one common name. The size of 608
    // is 38 times 16 and so passes the rule on multiples of 16.
    EXPECT_EQ(render.GetTrackedBufferSizes("ConstantBuffer"), (std::vector<std::uint64_t>{608}));
    // A release under a size that was never recorded keeps the entry.
    render.ReleaseBuffer(unnamed, nullptr, 128);
    // Entries are found by name and size. With 128 there is no match, so the 256 stays in the
    // record even though the buffer itself has been released.
    EXPECT_EQ(render.GetTrackedBufferSizes("***UNNAMED***").size(), 1u);
    QV::Graphics::ConstantBuffer copy = constants;
    copy.Release();

    const qvD3D11Texture2DDesc texture = {64, 64, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0, QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
    qvD3D11Texture2D* a = nullptr;
    ASSERT_EQ(render.CreateTexture2D(texture, nullptr, &a, "T"), QV_S_OK);
    qvD3D11Texture2DDesc other = texture;
    // Half the width gives 32 * 64 * 4 = 8192 bytes against 64 * 64 * 4 = 16384 for the first
    // texture. The different sizes let the checks below tell which entry remains.
    other.Width = 32;
    qvD3D11Texture2D* b = nullptr;
    ASSERT_EQ(render.CreateTexture2D(other, nullptr, &b, "T"), QV_S_OK);
    // The device knows each object by the name it was made under.
    const std::vector<std::string> live = render.GetDevice()->DescribeLiveObjects();
    // Indexing the list needs two entries, so a wrong count has to end the test here.
    ASSERT_EQ(live.size(), 2u);  // the buffers are gone: a and b
    EXPECT_NE(live[0].find("Texture2D 'T' refs=1"), std::string::npos) << live[0];
    EXPECT_NE(live[1].find("Texture2D 'T' refs=1"), std::string::npos) << live[1];
    // Releasing b under a name whose sizes do not include its own leaves the other entry alone.
    render.ReleaseTexture(b, "U");
    EXPECT_EQ(render.GetTrackedTextureSizes("T"), (std::vector<std::uint64_t>{16384, 8192}));
    // The count comes from the records and not from the living objects: b has been released, but
    // its entry under T was not found under U and is still counted.
    EXPECT_EQ(render.GetTextureCount(), 2u);
    render.ReleaseTexture(a, "T");
    // Releasing a under its right name removes the 16384 entry, which leaves the 8192 of b.
    EXPECT_EQ(render.GetTrackedTextures().size(), 1u);
}

TEST(RenderDeviceTracking, TextureBytesSumEveryLevelInWholeBlocks) {
    using QV::Graphics::qv_RenderDevice_TextureBytes;
    // Block-compressed sizes are counted in blocks of 4x4 texels, rounded up. A BC1 texture of
    // 256x256 has 64 * 64 blocks of 8 bytes, 32768 in all, and one of 2x2 still takes a whole
    // block of 8 bytes.
    struct Case {
        std::uint32_t format, width, height, mips;
        std::uint64_t bytes;
    } cases[] = {
        {QVDXGI_FORMAT_BC1_UNORM, 256, 256, 1, 32768},
        {QVDXGI_FORMAT_R8G8B8A8_UNORM, 4, 2, 3, (8 + 2 + 1) * 4},      // 4x2, 2x1, 1x1
        {QVDXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 2, (16 + 4) * 4},         // only the texture's two levels
        {QVDXGI_FORMAT_BC3_UNORM, 8, 8, 4, 64 + 16 + 16 + 16},         // 2x2 and 1x1 still take a block
        {QVDXGI_FORMAT_BC1_UNORM, 2, 2, 1, 8},
        {QVDXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 0, 16 * 16 * 4},        // no level count: one level
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv_RenderDevice_TextureBytes(c.format, c.width, c.height, c.mips), c.bytes)
            << c.format << " " << c.width << "x" << c.height << " " << c.mips;
}

TEST(RenderDeviceRequests, BadRequestsAreRefusedCleanly) {
    qv_GraphicsDevice_ResetState();
    {
        // A render device on which no device was created. Each request has to come back with a
        // failure code, an invalid handle or null, without reaching for the missing device.
        RenderDevice none;
        qvD3D11Buffer* buffer = nullptr;
        const qvD3D11BufferDesc desc = {16, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        EXPECT_EQ(none.CreateBuffer(desc, nullptr, &buffer, "b"), QV_E_FAIL);
        EXPECT_FALSE(none.CreateConstantBuffer(16).IsValid());
        EXPECT_EQ(none.CreateBlendState({}), nullptr);
        EXPECT_EQ(none.CreateDeferredContext(), nullptr);
        EXPECT_EQ(none.CreateRenderTargetView(nullptr, nullptr), nullptr);
    }
    RenderDevice render;
    ASSERT_EQ(render.CreateDevice(QVD3D_FEATURE_LEVEL_11_0), 0);
    // Direct3D 11 wants constant buffer sizes in multiples of 16, and an empty buffer is no use
    // either. So 0 and 20 are both refused, 20 because it lies between 16 and 32.
    for (const std::uint32_t size : {0u, 20u}) {
        const QV::Graphics::ConstantBuffer handle = render.CreateConstantBuffer(size);
        EXPECT_FALSE(handle.IsValid()) << size;
        // The refused handle still carries the size asked for, so a size alone does not tell that
        // there is a buffer. Callers have to ask IsValid.
        EXPECT_EQ(handle.size, size);
    }
    // One failure for each of the two sizes. The requests made on the render device without a
    // device are not part of this count.
    EXPECT_EQ(render.GetFailedBufferCount(), 2u);
    const qvD3D11Texture2DDesc zero = {0, 4, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0, QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
    qvD3D11Texture2D* texture = nullptr;
    EXPECT_EQ(render.CreateTexture2D(zero, nullptr, &texture, "zero"), QV_E_INVALIDARG);
    qvD3D11Texture2DDesc plain = zero;
    // With a width of 4 the same description is accepted, which shows that the zero width was the
    // reason for the refusal before.
    plain.Width = 4;
    ASSERT_EQ(render.CreateTexture2D(plain, nullptr, &texture, "plain"), QV_S_OK);
    // The texture was made with the shader-resource binding alone, and a render-target view needs
    // the render-target binding on its texture.
    EXPECT_EQ(render.CreateRenderTargetView(texture, nullptr), nullptr) << "no render-target binding";
    render.ReleaseTexture(texture, "plain");
    qvD3D11DeviceContext* deferred = render.CreateDeferredContext();
    ASSERT_NE(deferred, nullptr);
    // A deferred context records commands for later, so it has to be an object of its own and not
    // the immediate context under another reference.
    EXPECT_NE(deferred, render.GetImmediateContext());
    deferred->Release();
    // Headless there is no vendor extension: the switch answers false and drawing carries on.
    ASSERT_NE(render.GetDepthBoundsExt(), nullptr);
    EXPECT_FALSE(render.GetDepthBoundsExt()->SetDepthBounds(true, 0.0f, 1.0f));
    // The refused requests left nothing behind, and the texture and the deferred context were
    // given back.
    EXPECT_EQ(render.GetDevice()->GetLiveObjectCount(), 0);
}

// The switch is chosen from the machine: the AMD library decides when it is loaded (its switch, or none
// without the interface), otherwise the NVIDIA switch answers on that vendor's enabled hardware only.
TEST_F(RenderDeviceCreation, TheDepthBoundsSwitchFollowsTheMachineProfile) {
    // None means that there is no switch object at all. That differs from a switch which exists
    // but answers false, as the NVIDIA one does on other hardware.
    enum class Kind { None, Nvidia, Amd };
    struct Case {
        const char* name;
        std::uint32_t vendor;
        bool nvidiaTest, amdLibrary, amdInterface;
        Kind kind;
        bool answers;
    } cases[] = {
        {"no vendor", 0x8086, false, false, false, Kind::Nvidia, false},
        {"nvidia", kQvVendorNvidia, true, false, false, Kind::Nvidia, true},
        {"amd with interface 11", 0x1002, false, true, true, Kind::Amd, true},
        {"amd without it", 0x1002, false, true, false, Kind::None, false},
    };
    for (const Case& c : cases) {
        qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();
        // The vendor goes into adapter 0, the one in use when Open is given no adapter. The
        // remaining fields say which vendor interfaces the machine offers.
        profile.adapters[0].vendorId = c.vendor;
        profile.depthBoundsEnabled = c.nvidiaTest;
        profile.amdExtensionLibrary = c.amdLibrary;
        profile.amdDepthBoundsInterface = c.amdInterface;
        // The profile has to be in place before the device is opened, because the switch examined
        // below comes with that device.
        qvDXGI_SetProfile(profile);
        Opened opened;  // on the profile's first adapter, whose vendor the driver calls see
        ASSERT_EQ(opened.Open(-1), 0) << c.name;
        QV::Graphic::DepthBoundsExt* bounds = opened.device.GetDepthBoundsExt();
        switch (c.kind) {
            case Kind::None: EXPECT_EQ(bounds, nullptr) << c.name; break;
            // The cast gives null both for a missing switch and for one of another class, so this
            // one check covers both mistakes.
            case Kind::Nvidia: EXPECT_NE(dynamic_cast<QV::Graphic::NVAPI_DepthBoundsExt*>(bounds), nullptr) << c.name; break;
            case Kind::Amd: EXPECT_NE(dynamic_cast<QV::Graphic::ATI_DepthBoundsExt*>(bounds), nullptr) << c.name; break;
        }
        // A missing switch is a valid outcome, and callers need the same check before they use it.
        if (bounds) {
            EXPECT_EQ(bounds->SetDepthBounds(true, 0.25f, 0.75f), c.answers) << c.name;
            // Turning the test off answers just like turning it on. The result says whether the
            // switch works on this machine, not whether the depth-bounds test is now active.
            EXPECT_EQ(bounds->SetDepthBounds(false, 0.25f, 0.75f), c.answers) << c.name;
        }
    }
}

TEST_F(RenderDeviceCreation, TheAmdSwitchPassesTheBoundsThroughUnchanged) {
    qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();
    // Both fields are needed: with the library but without the interface there is no depth-bounds
    // interface to fetch.
    profile.amdExtensionLibrary = true;
    profile.amdDepthBoundsInterface = true;
    qvDXGI_SetProfile(profile);
    RenderDevice render;
    ASSERT_EQ(render.CreateDevice(QVD3D_FEATURE_LEVEL_11_0), 0);
    qvAmdDxExt* extension = nullptr;
    ASSERT_EQ(qvAmdDxExtCreate11(render.GetDevice(), &extension), QV_S_OK);
    qvAmdDxExtDepthBounds* interface = extension->GetDepthBoundsInterface();
    ASSERT_NE(interface, nullptr);
    // The switch is built by hand around the interface, so the test can read on the other side
    // what the switch passed on.
    QV::Graphic::ATI_DepthBoundsExt bounds(interface);
    // The bounds are handed over even when the test is being turned off. Both numbers are exact in
    // binary, so they can be compared for equality.
    EXPECT_TRUE(bounds.SetDepthBounds(false, 0.125f, 0.5f));
    const qvAmdDxExtDepthBounds::Call& call = interface->GetLastCall();
    EXPECT_FALSE(call.enable);
    EXPECT_EQ(call.minDepth, 0.125f);
    EXPECT_EQ(call.maxDepth, 0.5f);
    // One call on the switch makes exactly one call on the interface.
    EXPECT_EQ(call.count, 1);
    extension->Release();
    // Without a device there is nothing to extend, and the call reports a bad argument.
    EXPECT_EQ(qvAmdDxExtCreate11(nullptr, &extension), QV_E_INVALIDARG);
}

}  // namespace
