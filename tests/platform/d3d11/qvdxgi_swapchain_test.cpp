// Device-and-swap-chain creation over the virtual profile's drivers, the swap chain's back buffer and its
// resize rule, event queries over the virtual GPU, render-target bindings, outputs and mode matching, and
// the vendor depth-bounds call.
#include "platform/d3d11/qvDXGI_SwapChain.h"
#include "platform/win32/qvWin_Window.h"

#include <gtest/gtest.h>

namespace qvdxgi_swapchain_test {

// Runs from the highest level to the lowest. Made::Create passes the tail of this array, so
// shortening the request drops the top level first: a count of 3 starts the list at 11_0.
constexpr std::uint32_t kLevels[] = {QVD3D_FEATURE_LEVEL_11_1, QVD3D_FEATURE_LEVEL_11_0, QVD3D_FEATURE_LEVEL_10_1,
                                     QVD3D_FEATURE_LEVEL_10_0};

// The fields are filled by position, so their order must match the struct. The 1 before `true`
// lands in OutputWindow as a stand-alone non-zero handle; a test that needs a real window writes
// its own handle over it.
qvDXGISwapChainDesc ChainDesc(std::uint32_t w, std::uint32_t h) {
    return {{w, h, 60, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, 0, 0}, {1, 0}, QVDXGI_USAGE_RENDER_TARGET_OUTPUT, 2, 1, true,
            QVDXGI_SWAP_EFFECT_DISCARD, QVDXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH};
}

// The hardware profile and the list of creation attempts are shared by the whole process. Clearing
// the attempts before each test lets a test count its own calls, and putting the default profile
// back afterwards keeps one test's faults out of the next.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { qvD3D11_ClearCreateAttempts(); }
    void TearDown() override { qvDXGI_SetProfile(qvDXGI_DefaultProfile()); }
    // Starts from a fresh default profile on each call, so the faults of one table row do not pile
    // up on the next. Leaving out the vendor does not keep the default one: adapter 0 then gets
    // vendor id 0.
    static void SetFaults(std::uint32_t faults, std::uint32_t vendor = 0, bool depthBounds = false) {
        qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();
        profile.driverFaults = faults;
        profile.adapters[0].vendorId = vendor;
        profile.depthBoundsEnabled = depthBounds;
        qvDXGI_SetProfile(profile);
    }
};

// Owns one reference to each object that a creation call hands out. Use an instance for one
// successful creation, since a second would write over pointers that the destructor still has to
// release.
struct Made {
    qvDXGISwapChain* chain = nullptr;
    qvD3D11Device* device = nullptr;
    qvD3D11DeviceContext* context = nullptr;
    std::uint32_t level = 0;
    // The count must lie between 0 and 4, as it picks the start of the list from the end of
    // kLevels: 4 passes all from index 0, 3 passes the three from index 1. The result is returned
    // unchecked so that a test can expect a failure.
    qvHRESULT Create(std::int32_t adapter, std::uint32_t driver, std::uint32_t count = 4) {
        const qvDXGISwapChainDesc desc = ChainDesc(800, 600);
        return qvD3D11_CreateDeviceAndSwapChain(adapter, driver, 0, kLevels + (4 - count), count, QVD3D11_SDK_VERSION,
                                                &desc, &chain, &device, &level, &context);
    }
    // The pointers stay null when creation was refused, hence the checks. In the table tests this
    // runs at the end of each loop pass, before the next row changes the profile.
    ~Made() {
        if (chain) chain->Release();
        if (context) context->Release();
        if (device) device->Release();
    }
};

TEST_F(ProfileTest, DriversAnswerAsTheProfileSays) {
    // The adapter column is an index into the profile's adapters, or -1 for none. The levels
    // column is the count handed to Made::Create, not a level itself.
    struct Case {
        std::uint32_t faults;
        std::int32_t adapter;
        std::uint32_t driver;
        std::uint32_t levels;
        qvHRESULT expected;
    } cases[] = {
        {0, -1, QVD3D_DRIVER_TYPE_HARDWARE, 4, QV_S_OK},
        {kQvDriverHardwareFails, -1, QVD3D_DRIVER_TYPE_HARDWARE, 4, QV_E_FAIL},
        {kQvDriverHardwareFails, -1, QVD3D_DRIVER_TYPE_WARP, 4, QV_S_OK},
        {kQvDriverHardwareFails, 0, QVD3D_DRIVER_TYPE_UNKNOWN, 4, QV_E_FAIL},
        {kQvDriverAllFail, -1, QVD3D_DRIVER_TYPE_REFERENCE, 4, QV_E_FAIL},
        {kQvDriverNo11_1, -1, QVD3D_DRIVER_TYPE_HARDWARE, 4, QV_E_INVALIDARG},
        {kQvDriverNo11_1, -1, QVD3D_DRIVER_TYPE_HARDWARE, 3, QV_S_OK},
        {0, 0, QVD3D_DRIVER_TYPE_HARDWARE, 4, QV_E_INVALIDARG},  // an adapter wants driver type 0
        {0, -1, QVD3D_DRIVER_TYPE_UNKNOWN, 4, QV_E_INVALIDARG},  // and type 0 wants an adapter
        {0, 5, QVD3D_DRIVER_TYPE_UNKNOWN, 4, QV_E_INVALIDARG},   // past the profile's adapters
    };
    for (const Case& c : cases) {
        SetFaults(c.faults);
        Made made;
        EXPECT_EQ(made.Create(c.adapter, c.driver, c.levels), c.expected) << c.faults << " " << c.driver;
        // Made starts with null pointers, so these three checks also show that a refused call
        // hands out no object at all, not even one of the three.
        EXPECT_EQ(made.device != nullptr, c.expected == QV_S_OK);
        EXPECT_EQ(made.chain != nullptr, c.expected == QV_S_OK);
        EXPECT_EQ(made.context != nullptr, c.expected == QV_S_OK);
        if (c.expected == QV_S_OK) {
            // The level granted is the first one asked for: 11_1 with four levels, 11_0 with
            // three.
            EXPECT_EQ(made.level, kLevels[4 - c.levels]);
        }
    }
    // Refused calls are recorded too, even those refused for their arguments: ten rows make ten
    // attempts.
    EXPECT_EQ(qvD3D11_GetCreateAttempts().size(), std::size(cases));
}

TEST_F(ProfileTest, BackBufferResizeIsRefusedWhileAReferenceIsOut) {
    Made made;
    ASSERT_EQ(made.Create(-1, QVD3D_DRIVER_TYPE_HARDWARE), QV_S_OK);
    qvD3D11Texture2D* back = nullptr;
    ASSERT_EQ(made.chain->GetBuffer(0, &back), QV_S_OK);
    qvD3D11Texture2DDesc desc{};
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 800u);
    EXPECT_EQ(desc.BindFlags & QVD3D11_BIND_RENDER_TARGET, QVD3D11_BIND_RENDER_TARGET);
    // The chain was described with two buffers, yet index 1 is refused. The refused call must
    // leave `back` as it was, because the lines below go on using it and release it.
    EXPECT_EQ(made.chain->GetBuffer(1, &back), QVDXGI_ERROR_INVALID_CALL);

    qvD3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(made.device->CreateRenderTargetView(back, nullptr, &view), QV_S_OK);
    made.context->OMSetRenderTargets(1, &view, nullptr);
    // The getter adds no reference. If it did, the view would outlive ClearState below and the
    // second resize would be refused as well.
    EXPECT_EQ(made.context->GetBoundRenderTarget(0), view);
    // Both of the test's own references go first, so that the binding in the context is the one
    // thing left that can block the resize.
    back->Release();
    view->Release();
    // The context still binds the view, which holds the back buffer.
    EXPECT_EQ(made.chain->ResizeBuffers(0, 320, 200, 0, 2), QVDXGI_ERROR_INVALID_CALL);
    // Unbinding drops the last reference to the view, which in turn lets go of the back buffer.
    // The same resize that was just refused can then succeed.
    made.context->ClearState();
    EXPECT_EQ(made.context->GetBoundRenderTarget(0), nullptr);
    ASSERT_EQ(made.chain->ResizeBuffers(0, 320, 200, 0, 2), QV_S_OK);
    // The earlier pointer was released and the buffers were remade, so the back buffer has to be
    // fetched again before its size is read.
    ASSERT_EQ(made.chain->GetBuffer(0, &back), QV_S_OK);
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 320u);
    EXPECT_EQ(desc.Height, 200u);
    back->Release();
    // A chain, its device's own context and nothing else are left.
    EXPECT_EQ(made.device->GetLiveObjectCount(), 2);
}

TEST_F(ProfileTest, ChainCountsPresentsTargetsAndSwitches) {
    Made made;
    ASSERT_EQ(made.Create(-1, QVD3D_DRIVER_TYPE_HARDWARE), QV_S_OK);
    EXPECT_EQ(made.chain->Present(1, 0), QV_S_OK);
    EXPECT_EQ(made.chain->Present(0, 0), QV_S_OK);
    EXPECT_EQ(made.chain->GetPresentCount(), 2u);
    // Holds the interval of the latest call, not the largest or the sum: 1 and then 0 leaves 0.
    EXPECT_EQ(made.chain->GetLastSyncInterval(), 0u);
    const qvDXGIModeDesc mode = {1024, 768, 0, 0, 0, 0, 0};
    EXPECT_EQ(made.chain->ResizeTarget(&mode), QV_S_OK);
    EXPECT_EQ(made.chain->GetLastTargetMode().width, 1024u);
    // Arms one failure. The first switch uses it up and leaves the chain windowed; the same call
    // made again goes through.
    made.chain->FailFullscreenSwitches(1);
    EXPECT_EQ(made.chain->SetFullscreenState(true, -1), QVDXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
    EXPECT_FALSE(made.chain->IsFullscreen());
    EXPECT_EQ(made.chain->SetFullscreenState(true, -1), QV_S_OK);
    EXPECT_TRUE(made.chain->IsFullscreen());
}

// The window's size message resizes the chain's buffers, as the engine's window procedure does.
qvDXGISwapChain* g_sizedChain = nullptr;
// The size message packs the client width in the low 16 bits of lparam and the height in the next
// 16: 800 by 600 arrives as 0x02580320, where 0x0320 is 800 and 0x0258 is 600. Zero for the count
// and the format keeps what the chain has. Messages that arrive while g_sizedChain is null, such
// as those during window creation, just take the default handling.
qvWinLRESULT ResizingProc(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam) {
    if (message == QVWIN_WM_SIZE && g_sizedChain)
        g_sizedChain->ResizeBuffers(0, static_cast<std::uint32_t>(lparam & 0xFFFF),
                                    static_cast<std::uint32_t>((lparam >> 16) & 0xFFFF), 0, 0);
    return qvWin_DefWindowProc(window, message, wparam, lparam);
}

// A new mode reaches the back buffer: the target window takes the mode's client size and its size message
// resizes the buffers (without it the new mode drew into a corner of the old back buffer).
TEST_F(ProfileTest, ANewTargetModeResizesTheWindowAndSoTheBackBuffer) {
    // A static local is initialised once per process, so the class is not registered a second time
    // when the test is repeated in one run.
    static const bool registered = [] {
        qvWinWndClass wc = {"QvSwapChainTest", &ResizingProc, nullptr, QVWIN_BLACK_BRUSH, nullptr, nullptr};
        return qvWin_RegisterClass(&wc);
    }();
    ASSERT_TRUE(registered);
    const qvWinHWND window =
        qvWin_CreateWindow(0, "QvSwapChainTest", "Chain", QVWIN_WS_OVERLAPPED | QVWIN_WS_CAPTION | QVWIN_WS_THICKFRAME, 0, 0, 1280, 720, nullptr);
    ASSERT_NE(window, qvWinHWND{});
    qvDXGISwapChainDesc desc = ChainDesc(1280, 720);
    // The real handle must be in place before creation, as it ties the chain to the window that
    // ResizeTarget is to resize.
    desc.OutputWindow = reinterpret_cast<std::uintptr_t>(window);
    Made made;
    ASSERT_EQ(qvD3D11_CreateDeviceAndSwapChain(-1, QVD3D_DRIVER_TYPE_HARDWARE, 0, kLevels, 4, QVD3D11_SDK_VERSION,
                                               &desc, &made.chain, &made.device, &made.level, &made.context),
              QV_S_OK);
    // Set just around ResizeTarget, so the size message has to be handled inside that call; one
    // handled later would find null and leave the buffers at 1280 by 720. No back buffer reference
    // may be out here, or the resize in the window procedure would be refused, and that result is
    // not looked at.
    g_sizedChain = made.chain;
    const qvDXGIModeDesc mode = {800, 600, 60, 1, 0, 0, 0};
    EXPECT_EQ(made.chain->ResizeTarget(&mode), QV_S_OK);
    g_sizedChain = nullptr;
    qvWinRect client{};
    ASSERT_TRUE(qvWin_GetClientRect(window, &client));
    EXPECT_EQ(client.right - client.left, 800);
    EXPECT_EQ(client.bottom - client.top, 600);
    qvD3D11Texture2D* back = nullptr;
    ASSERT_EQ(made.chain->GetBuffer(0, &back), QV_S_OK);
    qvD3D11Texture2DDesc backDesc{};
    back->GetDesc(&backDesc);
    EXPECT_EQ(backDesc.Width, 800u);
    EXPECT_EQ(backDesc.Height, 600u);
    back->Release();
    qvWin_DestroyWindow(window);
}

TEST_F(ProfileTest, EventQueriesFollowTheVirtualGpu) {
    Made made;
    ASSERT_EQ(made.Create(-1, QVD3D_DRIVER_TYPE_HARDWARE), QV_S_OK);
    const qvD3D11QueryDesc desc = {QVD3D11_QUERY_EVENT, 0};
    qvD3D11Query* a = nullptr;
    qvD3D11Query* b = nullptr;
    ASSERT_EQ(made.device->CreateQuery(&desc, &a), QV_S_OK);
    ASSERT_EQ(made.device->CreateQuery(&desc, &b), QV_S_OK);
    // A kind the layer does not make (occlusion) is refused.
    const qvD3D11QueryDesc other = {QVD3D11_QUERY_TIMESTAMP + 1, 0};
    qvD3D11Query* refused = nullptr;
    EXPECT_EQ(made.device->CreateQuery(&other, &refused), QV_E_INVALIDARG);

    // The GPU is not held yet, so the event counts as reached by the time of the first poll.
    made.context->End(a);
    EXPECT_EQ(made.context->GetData(a, nullptr, 0, 0), QV_S_OK);  // free-running by default
    made.device->HoldGpu();
    // Ending `a` again puts it back to pending although it was already answered once. It is queued
    // ahead of `b`, which decides what AdvanceGpu(1) completes.
    made.context->End(a);
    made.context->End(b);
    // QV_S_FALSE means not ready yet and is not a failure code, so a plain success test could not
    // tell it from QV_S_OK.
    EXPECT_EQ(made.context->GetData(a, nullptr, 0, 0), QV_S_FALSE);
    made.device->AdvanceGpu(1);
    std::uint32_t done = 0;
    EXPECT_EQ(made.context->GetData(a, &done, 4, 0), QV_S_OK);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(made.context->GetData(b, nullptr, 0, 0), QV_S_FALSE);
    // Ends the hold and also completes what was still waiting, so `b` is ready without another
    // AdvanceGpu.
    made.device->FollowGpu();
    EXPECT_EQ(made.context->GetData(b, nullptr, 0, 0), QV_S_OK);
    // Polls are counted whether or not the answer was ready: three for `a` and two for `b`.
    EXPECT_EQ(made.context->GetQueryPollCount(), 5u);
    a->Release();
    b->Release();
}

TEST_F(ProfileTest, OutputsAndClosestModes) {
    qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();
    // The second output is a copy of the first, modes included, and differs in its device name
    // alone.
    profile.outputs.push_back(profile.outputs[0]);
    qvDXGI_SetDeviceName(&profile.outputs[1], "\\\\.\\DISPLAY2");
    qvDXGI_SetProfile(profile);
    qvDXGIOutputDesc output{};
    EXPECT_EQ(qvDXGI_EnumOutputs(0, 1, &output), QVDXGI_OK);
    // The name reads \\.\DISPLAY2 once the escapes are resolved. Four characters of prefix and
    // seven of DISPLAY put the digit at index 11.
    EXPECT_EQ(output.deviceName[11], u'2');
    EXPECT_EQ(qvDXGI_EnumOutputs(0, 2, &output), QVDXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(qvDXGI_EnumOutputs(1, 0, &output), QVDXGI_ERROR_NOT_FOUND);

    // An exact size comes back as it is, and 1300 by 730 goes to the near 1280 by 720. A request
    // of 0 by 0 is not taken as a tiny size: it gives 1920 by 1080, while 10 by 10 gives 800 by
    // 600.
    struct Case {
        std::uint32_t w, h, expectW, expectH;
    } cases[] = {{1280, 720, 1280, 720}, {1300, 730, 1280, 720}, {0, 0, 1920, 1080}, {10, 10, 800, 600}};
    for (const Case& c : cases) {
        const qvDXGIModeDesc request = {c.w, c.h, 60, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
        qvDXGIModeDesc closest{};
        ASSERT_EQ(qvDXGI_FindClosestMatchingMode(0, 0, &request, &closest), QVDXGI_OK);
        EXPECT_EQ(closest.width, c.expectW) << c.w;
        EXPECT_EQ(closest.height, c.expectH) << c.w;
    }
    const qvDXGIModeDesc request = {800, 600, 60, 1, 0, 0, 0};
    qvDXGIModeDesc closest{};
    EXPECT_EQ(qvDXGI_FindClosestMatchingMode(0, 2, &request, &closest), QVDXGI_ERROR_NOT_FOUND);
}

TEST_F(ProfileTest, DepthBoundsAnswerOnlyOnTheVendorsEnabledAdapter) {
    // The call needs the right vendor, the enabled flag and the hardware driver together. Each of
    // the last three rows breaks one of these and keeps the other two.
    struct Case {
        std::uint32_t vendor;
        bool enabled;
        std::uint32_t driver;
        bool expected;
    } cases[] = {{kQvVendorNvidia, true, QVD3D_DRIVER_TYPE_HARDWARE, true},
                 {kQvVendorNvidia, false, QVD3D_DRIVER_TYPE_HARDWARE, false},
                 {0x1002, true, QVD3D_DRIVER_TYPE_HARDWARE, false},
                 {kQvVendorNvidia, true, QVD3D_DRIVER_TYPE_WARP, false}};
    for (const Case& c : cases) {
        SetFaults(0, c.vendor, c.enabled);
        Made made;
        ASSERT_EQ(made.Create(-1, c.driver), QV_S_OK);
        // The vendor call reports success as 0, so the comparison turns its status into the
        // table's yes or no.
        EXPECT_EQ(qvNvAPI_D3D11_SetDepthBoundsTest(made.device, 1, 0.25f, 0.75f) == 0, c.expected) << c.vendor;
    }
    EXPECT_NE(qvNvAPI_D3D11_SetDepthBoundsTest(nullptr, 0, 0.0f, 1.0f), 0);
}

}  // namespace qvdxgi_swapchain_test

namespace qvdxgi_swapchain_test {

TEST_F(ProfileTest, TheInspectorListsLiveObjectsAndTheCommandLog) {
    Made made;
    // Object numbers follow creation, and the strings below spell them out. Anything that makes
    // one more object during device creation shifts #3, #4 and #5.
    ASSERT_EQ(made.Create(-1, QVD3D_DRIVER_TYPE_HARDWARE), QV_S_OK);
    qvD3D11Texture2D* back = nullptr;
    ASSERT_EQ(made.chain->GetBuffer(0, &back), QV_S_OK);
    back->SetDebugName("back buffer");
    qvD3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(made.device->CreateRenderTargetView(back, nullptr, &view), QV_S_OK);
    // In creation order: the chain, its back buffer (the chain's reference, ours and the view's), the view.
    EXPECT_EQ(made.device->DescribeLiveObjects(),
              (std::vector<std::string>{"#3 SwapChain '' refs=1", "#4 Texture2D 'back buffer' refs=3",
                                        "#5 RenderTargetView '' refs=1"}));

    EXPECT_TRUE(made.context->GetCommandLog().empty()) << "off by default";
    // Logging covers the calls made from here on, so the log starts with the binding below.
    made.context->SetCommandLogging(true);
    made.context->OMSetRenderTargets(1, &view, nullptr);
    made.context->ClearState();
    // The box holds left, top, front, right, bottom, back. The log prints left, top, right and
    // bottom, hence 0,0,8,4 without the depth pair.
    const qvD3D11Box box = {0, 0, 0, 8, 4, 1};
    // Source and destination are the same subresource, so the regions must not overlap: 8 by 4
    // texels from 0,0 go to 16,16.
    made.context->CopySubresourceRegion(back, 0, 16, 16, 0, back, 0, &box);
    EXPECT_EQ(made.context->GetCommandLog(),
              (std::vector<std::string>{"OMSetRenderTargets RT=[#5] DS=null", "ClearState",
                                        "CopySubresourceRegion #4 0 at 16,16 <- #4 0 box=0,0,8,4"}));
    made.context->ClearCommandLog();
    EXPECT_TRUE(made.context->GetCommandLog().empty());
    // ClearState already dropped the context's reference, so this release destroys the view and
    // its hold on the texture. With ours gone too, the count falls from 3 to the chain's 1.
    view->Release();
    back->Release();
    EXPECT_EQ(made.device->DescribeLiveObjects(),
              (std::vector<std::string>{"#3 SwapChain '' refs=1", "#4 Texture2D 'back buffer' refs=1"}));
}

}  // namespace qvdxgi_swapchain_test
