// The display: open and the screen metrics it publishes, the resize path of a second open, full screen at
// the end of a frame, the frame-latency limiter, back-buffer resizes from the window, outputs and adapter
// details, the task contexts of the graphics system, and the bad requests the display refuses.
#include "engine/graphics/device/qv_DisplayEnumeration.h"
#include "engine/graphics/device/qv_DisplayOpen.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_PresentDestination.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/platform/qv_PCSystem.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Timer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_Formats.h"
#include "platform/d3d11/qvDXGI_SwapChain.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// The engine clock for these tests: sleeps are counted and move virtual time on; a test may ask every
// sleep to move the GPU on by one query as well.
struct TestClock {
    // The clock source is a table of plain functions without a context argument, so its state has
    // to be static. The counters are atomic because a worker thread may sleep while the test
    // thread reads them.
    static inline std::atomic<std::uint32_t> ms{0};
    static inline std::atomic<std::uint32_t> sleeps{0};
    static inline qvD3D11Device* gpu = nullptr;
    static std::uint32_t Milliseconds() { return ms.load(); }
    // Counter and Frequency both report failure, so this clock offers no high-resolution counter
    // and time moves only through Milliseconds.
    static bool Counter(std::int64_t*) { return false; }
    static bool Frequency(std::int64_t*) { return false; }
    // Returns at once: the requested time is added to the virtual clock, so a wait of a second
    // costs no real time. When a test has set gpu, each call also completes one more query, which
    // lets a polling loop come to its end.
    static void Sleep(std::uint32_t n) {
        sleeps.fetch_add(1);
        ms.fetch_add(n);
        if (gpu) gpu->AdvanceGpu(1);
    }
    // The table is a function-local static, so the address given to the timer stays valid after
    // SetUp returns.
    static const qvClockSource& Source() {
        static const qvClockSource source = {Milliseconds, Counter, Frequency, Sleep};
        return source;
    }
};

// The hooks are plain function pointers too, hence the static counters, which SetUp clears before
// each test.
struct Spies {
    static inline int touches = 0;
    static inline int screens = 0;
    // Pairs of texture and width in the order reported. A null texture marks the release of the
    // old back buffer.
    static inline std::vector<std::pair<qvD3D11Texture2D*, std::uint32_t>> backBuffers;
    static void Touch() { ++touches; }
    static void Screen() { ++screens; }
    static void BackBuffer(qvD3D11Texture2D* texture, qvD3D11RenderTargetView*, std::uint32_t width, std::uint32_t) {
        backBuffers.emplace_back(texture, width);
    }
};

class Display : public ::testing::Test {
protected:
    // The stored state is reset before the hooks and the clock are installed, so nothing left over
    // from the last test is counted as part of this one.
    void SetUp() override {
        qvDXGI_SetProfile(qvDXGI_DefaultProfile());
        qv_GraphicsDevice_ResetState();
        qv_Window_ResetState();
        // Set after the window reset so that the reset cannot undo it. With graphics disabled a
        // present does nothing, as the last present test shows.
        qv_Window_SetGraphicsEnabled(true);
        TestClock::ms = 0;
        TestClock::sleeps = 0;
        TestClock::gpu = nullptr;
        Spies::touches = Spies::screens = 0;
        Spies::backBuffers.clear();
        qv_DisplayOpen_SetHooks({Spies::Touch, Spies::Screen, nullptr});
        qv_DisplayTarget_SetBackBufferHook(Spies::BackBuffer);
        qv_Timer_SetClockSource(&TestClock::Source());
    }
    void TearDown() override {
        // The graphics system goes first, while the window its swap chain presents to still
        // exists; the window is destroyed a few lines below.
        QV::GraphicSystem::Destroy();
        qv_GraphicSystem_RemoveWindowHooks();
        qv_DisplayOpen_SetHooks({nullptr, nullptr, nullptr});
        qv_DisplayTarget_SetBackBufferHook(nullptr);
        // A test that opened no display may have no window, so the handle is checked first.
        if (qv_Window_GetHandle()) qvWin_DestroyWindow(qv_Window_GetHandle());
        qv_Window_ResetState();
        qvWinMSG msg;
        // Messages still queued for this thread are thrown away; left there, they would be picked
        // up by the next test's window handling.
        while (qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE)) {
        }
        // Null takes the virtual clock out again, so later tests do not run on it.
        qv_Timer_SetClockSource(nullptr);
        qv_GraphicsDevice_ResetState();
        qvDXGI_SetProfile(qvDXGI_DefaultProfile());
    }
    // Needs an existing graphics system, so it may be called after Open or GraphicSystem::Get but
    // not at the start of a test.
    static QV::Graphics::DisplayTarget& Target() { return QV::GraphicSystem::Instance()->GetDisplayTarget(); }
    // The refresh rate is fixed at 60/1. A window side of 0 means the mode's side: mode 640x480
    // with window 320x0 gives a window of 320x480.
    static int Open(std::uint32_t modeW, std::uint32_t modeH, std::uint32_t flags = 0, std::uint32_t windowW = 0,
                    std::uint32_t windowH = 0) {
        qvDisplayRequest request;
        request.modeWidth = modeW;
        request.modeHeight = modeH;
        request.windowWidth = windowW;
        request.windowHeight = windowH;
        request.flags = flags;
        request.refreshNumerator = 60;
        request.refreshDenominator = 1;
        return qv_Display_Open(request);
    }
};

TEST_F(Display, OpenPublishesTheScreenMetrics) {
    // The columns are the mode and window asked for, then the back buffer and window expected. A
    // request of all zeros still opens, with 1 x 1, as a swap chain needs a size.
    struct Case {
        std::uint32_t modeW, modeH, windowW, windowH;
        std::uint32_t backW, backH, expectWindowW, expectWindowH;
    } cases[] = {
        {0, 0, 0, 0, 1, 1, 1, 1},
        {800, 600, 0, 0, 800, 600, 800, 600},
        {640, 480, 320, 0, 640, 480, 320, 480},
    };
    for (const Case& c : cases) {
        // Each row needs a first open. Without a full tear-down the second row would take the
        // resize path, and the hook counts of 1 below would not hold.
        TearDown();
        SetUp();
        ASSERT_EQ(Open(c.modeW, c.modeH, 0, c.windowW, c.windowH), 0) << c.modeW;
        const qvScreenMetrics metrics = qv_Display_GetScreenMetrics();
        EXPECT_TRUE(metrics.ready);
        EXPECT_TRUE(metrics.windowed);
        EXPECT_EQ(metrics.backBufferWidth, c.backW);
        EXPECT_EQ(metrics.backBufferHeight, c.backH);
        EXPECT_EQ(metrics.windowWidth, c.expectWindowW);
        EXPECT_EQ(metrics.windowHeight, c.expectWindowH);
        // Integer division: 800 gives 400, and the 1 x 1 back buffer gives a centre of 0.
        EXPECT_EQ(metrics.centreX, c.backW / 2);
        EXPECT_FLOAT_EQ(metrics.aspectRatio, static_cast<float>(c.backW) / static_cast<float>(c.backH));
        EXPECT_EQ(metrics.aspectScale, 1.0f) << "the open asks for the back buffer's own shape";
        EXPECT_EQ(metrics.refreshNumerator, 60u);
        qvWinRect client{};
        ASSERT_TRUE(qvWin_GetClientRect(qv_Window_GetHandle(), &client));
        // The client area, not the outer window with its frame, must have the requested size.
        EXPECT_EQ(static_cast<std::uint32_t>(client.right - client.left), c.expectWindowW);
        // One open calls each hook once and reports one back buffer; more would mean that the
        // buffers were built twice.
        EXPECT_EQ(Spies::touches, 1);
        EXPECT_EQ(Spies::screens, 1);
        ASSERT_EQ(Spies::backBuffers.size(), 1u);
        EXPECT_EQ(Spies::backBuffers[0].first, Target().GetBackBuffer());
        // The back buffer is the immediate context's only target.
        qvD3D11DeviceContext* context = QV::GraphicSystem::Instance()->GetRenderDevice()->GetImmediateContext();
        EXPECT_EQ(context->GetBoundRenderTarget(0), Target().GetBackBufferView());
        EXPECT_FALSE(Target().IsSwitchPending());
    }
}

TEST(DisplayAspect, TheRequestedRatioGivesTheFactorAgainstTheBackBuffersShape) {
    // The factor is the requested ratio divided by the back buffer's own. On 1920x1080, (4/3) /
    // (16/9) = 0.75; on 1024x768, (16/9) / (4/3) = 4/3. A height of 0 or a ratio of 0 gives 1.
    struct Case {
        std::uint32_t backW, backH;
        float ratio, factor;
    } cases[] = {
        {1920, 1080, 16.0f / 9.0f, 1.0f},         // the display's own shape
        {1920, 1080, 4.0f / 3.0f, 0.75f},         // a 4:3 picture on a 16:9 display
        {1024, 768, 16.0f / 9.0f, 4.0f / 3.0f},   // a 16:9 picture on a 4:3 display
        {0, 0, 16.0f / 9.0f, 1.0f},               // no back buffer yet: square pixels, not infinity
        {1920, 1080, 0.0f, 1.0f},                 // a ratio of nothing stretches nothing
    };
    for (const Case& c : cases) {
        qv_Display_SetBackBufferSize(c.backW, c.backH);
        // An unlikely factor is planted first, so the rows that expect 1 show that it was written
        // and not just left over.
        qv_SetAspectFactor(5.0f);
        EXPECT_EQ(qv_Display_SetAspectRatio(c.ratio), 0);
        const qvScreenMetrics metrics = qv_Display_GetScreenMetrics();
        EXPECT_FLOAT_EQ(metrics.aspectRatio, c.ratio) << c.backW << " " << c.ratio;
        EXPECT_FLOAT_EQ(qv_AspectFactor(), c.factor) << c.backW << " " << c.ratio;
    }
    // This test runs without the fixture, so it clears the display state itself.
    qv_DisplayState_Reset();
    EXPECT_EQ(qv_AspectFactor(), 1.0f);
}

TEST_F(Display, ASecondOpenTakesTheResizePathOnTheSameDevice) {
    // Installed before the first open, since it is through these hooks that the window's size
    // message reaches the swap chain.
    qv_GraphicSystem_InstallWindowHooks();
    ASSERT_EQ(Open(800, 600), 0);
    qvD3D11Device* device = QV::GraphicSystem::Instance()->GetRenderDevice()->GetDevice();
    qvDXGISwapChain* chain = Target().GetSwapChain();
    ASSERT_EQ(Open(1024, 768), 0);
    EXPECT_EQ(QV::GraphicSystem::Instance()->GetRenderDevice()->GetDevice(), device);
    EXPECT_EQ(Target().GetSwapChain(), chain);
    // The count is 1 after two opens: creating the chain does not go through ResizeTarget, the
    // second open does.
    EXPECT_EQ(chain->GetResizeTargetCount(), 1u);
    EXPECT_EQ(chain->GetLastTargetMode().width, 1024u);
    EXPECT_EQ(qv_Display_GetModeWidth(), 1024u);
    EXPECT_EQ(qv_Display_GetScreenMetrics().backBufferWidth, 1024u);
    // The window took the new size, and its WM_SIZE gave the swap chain buffers of that size.
    EXPECT_EQ(chain->GetResizeBuffersCount(), 1u);
    EXPECT_EQ(Target().GetBackBufferWidth(), 1024u);
    EXPECT_EQ(Target().GetBackBufferHeight(), 768u);
}

// A post-process system of the tests: counts the sizes it is told.
struct SizedPostProcess final : QV::Graphics::PostProcessSystemBase {
    // Static because the graphics system makes and owns the object through Make, a plain function;
    // the test has no pointer to ask.
    static inline std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    static inline int made = 0;
    void DisplayResized(QV::Graphics::RendererBase*, std::uint32_t width, std::uint32_t height) override {
        sizes.emplace_back(width, height);
    }
    QV::IPPContext* CreateContext(const char*) override { return nullptr; }
    void DestroyContext(QV::IPPContext*) override {}
    static std::shared_ptr<QV::Graphics::PostProcessSystemBase> Make() {
        ++made;
        return std::make_shared<SizedPostProcess>();
    }
};

TEST_F(Display, EveryOpenTellsThePostProcessSystemMadeByTheFirstWhenNoneWasGiven) {
    // The fixture does not know these statics, so the test clears them itself.
    SizedPostProcess::sizes.clear();
    SizedPostProcess::made = 0;
    qv_GraphicSystem_SetPostProcessMaker(SizedPostProcess::Make);
    ASSERT_EQ(Open(800, 600), 0);
    ASSERT_EQ(Open(1024, 768), 0);
    // TearDown does not take the maker back, so it is removed here as soon as both opens are done.
    qv_GraphicSystem_SetPostProcessMaker(nullptr);
    EXPECT_EQ(SizedPostProcess::made, 1) << "the system made at the first open is kept";
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{800, 600}, {1024, 768}};
    EXPECT_EQ(SizedPostProcess::sizes, expected);
    // The argument calls Make once more and raises the count to 2, which is why made is checked
    // before this line.
    EXPECT_FALSE(QV::GraphicSystem::Instance()->SetPostProcessSystem(SizedPostProcess::Make())) << "later offers are dropped";
}

TEST_F(Display, FullScreenSwitchesAtTheEndOfAFrameAndRetriesAfterAFailure) {
    ASSERT_EQ(Open(1280, 720, kQvDisplayFullScreen), 0);
    qvDXGISwapChain* chain = Target().GetSwapChain();
    EXPECT_FALSE(qv_Display_GetScreenMetrics().windowed);
    EXPECT_FALSE(chain->IsFullscreen()) << "windowed until the first end of frame";
    EXPECT_TRUE(Target().IsSwitchPending());
    EXPECT_EQ(qvDXGI_GetWindowAssociation(reinterpret_cast<std::uintptr_t>(qv_Window_GetHandle())),
              QVDXGI_MWA_NO_ALT_ENTER);

    // The end-of-frame service reaches the display through its frame hook, and is told of the failure so
    // that it waits before the next frame's try.
    qv_GraphicSystem_InstallWindowHooks();
    // Makes exactly the next switch fail, so the first call below sees the failure and the second
    // the success.
    chain->FailFullscreenSwitches(1);
    ASSERT_NE(qv_System_GetFrameHooks().applyPendingDisplayChange, nullptr);
    // The hook returns true when the switch failed and has to be tried again, not when it worked.
    // The request stays pending, and the next call, which succeeds, returns false.
    EXPECT_TRUE(qv_System_GetFrameHooks().applyPendingDisplayChange());
    EXPECT_FALSE(chain->IsFullscreen());
    EXPECT_TRUE(Target().IsSwitchPending());

    EXPECT_FALSE(qv_System_GetFrameHooks().applyPendingDisplayChange());
    EXPECT_TRUE(chain->IsFullscreen());
    EXPECT_FALSE(Target().IsSwitchPending());
    // The switch is spread over two ends of frame: the first goes full screen and leaves a resize
    // pending, the next resizes the target and clears it.
    EXPECT_TRUE(Target().IsResizePending());
    const std::uint32_t resizes = chain->GetResizeTargetCount();
    EXPECT_FALSE(Target().ApplyPendingSwitch());
    EXPECT_EQ(chain->GetResizeTargetCount(), resizes + 1);
    EXPECT_EQ(chain->GetLastTargetMode().width, 1280u);
    // The second resize passes a refresh rate of 0/0 although the open asked for 60/1. With DXGI
    // this leaves the choice of rate to the system once the chain is full screen.
    EXPECT_EQ(chain->GetLastTargetMode().refreshNumerator, 0u);
    EXPECT_EQ(chain->GetLastTargetMode().refreshDenominator, 0u);
    EXPECT_FALSE(Target().IsResizePending());
}

TEST_F(Display, TheLatencyLimiterKeepsTheCpuTwoFramesAhead) {
    ASSERT_EQ(Open(320, 200), 0);
    qvD3D11Device* device = QV::GraphicSystem::Instance()->GetRenderDevice()->GetDevice();
    qvD3D11DeviceContext* context = QV::GraphicSystem::Instance()->GetRenderDevice()->GetImmediateContext();
    // From here no query completes by itself, so any wait in Present would show up as polls and
    // sleeps.
    device->HoldGpu();
    Target().Present(1);
    Target().Present(1);
    EXPECT_EQ(context->GetQueryPollCount(), 0u) << "the first two presents return at once";
    EXPECT_EQ(TestClock::sleeps.load(), 0u);
    // Each 1 ms sleep lets the GPU pass one more query: the first frame's comes after one sleep.
    TestClock::gpu = device;
    // The third present has to wait for the first frame's query. The first poll answers not ready,
    // one sleep of 1 ms advances the GPU by one query, and the second poll succeeds: two polls and
    // one sleep.
    Target().Present(1);
    EXPECT_EQ(Target().GetSwapChain()->GetPresentCount(), 3u);
    EXPECT_EQ(TestClock::sleeps.load(), 1u);
    EXPECT_EQ(context->GetQueryPollCount(), 2u) << "one S_FALSE per sleep, then the answer";
    // The clock must let go of the device pointer before the device goes away with the graphics
    // system; then the GPU is released to run on by itself.
    TestClock::gpu = nullptr;
    device->FollowGpu();
}

TEST_F(Display, WindowSizeMessagesResizeTheBackBuffers) {
    qv_GraphicSystem_InstallWindowHooks();
    ASSERT_EQ(Open(640, 480), 0);
    qvDXGISwapChain* chain = Target().GetSwapChain();
    // WM_SIZE carries the width in the low word and the height in the high word. This message says
    // 0 x 600, the next one 800 x 600.
    qvWin_SendMessage(qv_Window_GetHandle(), QVWIN_WM_SIZE, 0, static_cast<qvWinLPARAM>(600u << 16));
    EXPECT_EQ(chain->GetResizeBuffersCount(), 0u) << "a side of 0 changes nothing";
    qvWin_SendMessage(qv_Window_GetHandle(), QVWIN_WM_SIZE, 0, static_cast<qvWinLPARAM>((600u << 16) | 800u));
    // The device refuses a resize while a back-buffer reference is out: one that happened shows that
    // view, texture and binding were all let go first.
    ASSERT_EQ(chain->GetResizeBuffersCount(), 1u);
    EXPECT_EQ(Target().GetBackBufferWidth(), 800u);
    // Fatal, as the entries are indexed below. The null entry in the middle tells users of the old
    // buffer to drop it before the new one is announced.
    ASSERT_EQ(Spies::backBuffers.size(), 3u);  // the first, its release, the new one
    EXPECT_EQ(Spies::backBuffers[1].first, nullptr);
    EXPECT_EQ(Spies::backBuffers[2].first, Target().GetBackBuffer());
    EXPECT_EQ(Spies::backBuffers[2].second, 800u);
}

TEST_F(Display, OutputsAndTheAdapterInUse) {
    qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();
    // The second output is a copy of the first with a rotation that no DXGI value has, so the
    // rotation is the one field that differs.
    profile.outputs.push_back(profile.outputs[0]);
    profile.outputs[1].rotation = 9;
    qvDXGI_SetDescription(&profile.adapters[0], "Test Adapter");
    profile.adapters[0].subSysId = 0x12345678;
    profile.adapters[0].dedicatedVideoMemory = 3ull << 30;
    qvDXGI_SetProfile(profile);
    // The system toolbox's video memory is the open display's adapter's, as start-up installs it.
    qvPC_System_SetVideoMemorySource(qv_Display_ReadVideoMemory);
    // The source is installed, but there is no display to take an adapter from, so the answer is 0
    // and not an error.
    EXPECT_EQ(qv_System_GetVideoMemory(), 0u) << "no display open: no adapter to ask";
    std::vector<qvDisplayOutput> outputs;
    EXPECT_EQ(qv_Display_EnumerateOutputs(0, &outputs), 0);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_TRUE(outputs[0].primary);
    EXPECT_FALSE(outputs[1].primary);
    EXPECT_EQ(outputs[1].rotation, 1u) << "an unknown rotation reads as identity";
    // The profile has no adapter 3; that gives 69, while a missing list gives 79.
    EXPECT_EQ(qv_Display_EnumerateOutputs(3, &outputs), 69);
    EXPECT_EQ(qv_Display_EnumerateModes(nullptr), 79);

    qvVideoAdapterDetails details;
    EXPECT_EQ(qv_Display_GetVideoAdapterDetails(&details), 69) << "no display open";
    ASSERT_EQ(Open(320, 200), 0);
    ASSERT_EQ(qv_Display_GetVideoAdapterDetails(&details), 0);
    EXPECT_EQ(details.description, u"Test Adapter");
    // The 32-bit id 0x12345678 is split into two halves of 16 bits, the low 0x5678 and the high
    // 0x1234.
    EXPECT_EQ(details.subSysLow, 0x5678u);
    EXPECT_EQ(details.subSysHigh, 0x1234u);
    // 3 << 30 is 3221225472, more than a signed 32-bit integer holds, so a narrowed size would not
    // compare equal.
    EXPECT_EQ(qv_System_GetVideoMemory(), 3ull << 30);
    // The source outlives the test, so it is taken out again; without one the size reads 0.
    qvPC_System_SetVideoMemorySource(nullptr);
    EXPECT_EQ(qv_System_GetVideoMemory(), 0u);
    EXPECT_EQ(qv_Display_GetCurrentRefreshRate(0), 60);
}

TEST_F(Display, BadRequestsKeepThePreviousDisplay) {
    ASSERT_EQ(Open(640, 480), 0);
    qvDXGISwapChain* chain = Target().GetSwapChain();
    QV::Graphics::DisplayDesc desc;
    desc.modeWidth = 800;
    desc.modeHeight = 600;
    // Neither adapter 4 nor, below, output 2 exists in the default profile. The adapter goes back
    // to 0 before the output is spoiled, so each refusal has one cause.
    desc.adapterIndex = 4;
    EXPECT_EQ(QV::GraphicSystem::Instance()->OpenDisplay(desc), 69);
    desc.adapterIndex = 0;
    desc.outputIndex = 2;
    EXPECT_EQ(QV::GraphicSystem::Instance()->OpenDisplay(desc), 69);
    // Both requests are turned down before anything is changed: same chain, same indices and not a
    // single ResizeTarget, though the description asked for 800x600.
    EXPECT_EQ(Target().GetSwapChain(), chain);
    EXPECT_EQ(Target().GetAdapterIndex(), 0);
    EXPECT_EQ(Target().GetOutputIndex(), 0);
    EXPECT_EQ(chain->GetResizeTargetCount(), 0u);

    // A target of its own, outside the graphics system and not opened, so nothing has given it a
    // command processor.
    QV::Graphics::DisplayTarget unopened;
    EXPECT_EQ(unopened.Resize(desc), 29) << "no immediate command processor yet";
}

TEST_F(Display, ABackBufferThatCannotBeHadGivesTen) {
    qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();
    // The driver fault lets the device come up and withholds the back buffer, so the open fails at
    // a late step.
    profile.driverFaults = kQvDriverNoBackBuffer;
    qvDXGI_SetProfile(profile);
    QV::Graphics::DisplayDesc desc;
    desc.modeWidth = 320;
    desc.modeHeight = 200;
    // Asked directly, the graphics system tells the exact cause, 10. qv_Display_Open in the next
    // line turns the same failure into 69, so its callers cannot tell the causes apart.
    EXPECT_EQ(QV::GraphicSystem::Get()->OpenDisplay(desc), 10);
    EXPECT_EQ(Open(320, 200), 69) << "display open reports the failure as unsupported";
    EXPECT_FALSE(qv_Display_GetScreenMetrics().ready);
}

TEST_F(Display, EveryDeviceDriverFailingLeavesNothingAndReportsSixtyNine) {
    qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();
    profile.driverFaults = kQvDriverAllFail;
    qvDXGI_SetProfile(profile);
    EXPECT_EQ(Open(320, 200), 69);
    // The system object survives the failed open and can be asked; what is missing is its device
    // and its swap chain.
    EXPECT_FALSE(QV::GraphicSystem::Instance()->IsDeviceReady());
    EXPECT_FALSE(Target().HasSwapChain());
    EXPECT_FALSE(qv_Display_GetScreenMetrics().ready);
}

// Adds nothing to the fixture; the type gives these tests a suite name of their own.
class TaskContexts : public Display {};

TEST_F(TaskContexts, SixtyFourAreHandedOutAndAWorkerWaitsForTheNextFreeOne) {
    ASSERT_EQ(Open(320, 200), 0);
    QV::GraphicSystem* system = QV::GraphicSystem::Instance();
    std::vector<QV::RenderContext*> taken;
    std::set<QV::RenderContext*> distinct;
    for (int i = 0; i < 64; ++i) {
        QV::RenderContext* context = system->AcquireTaskContext();
        ASSERT_NE(context, nullptr);
        // A task context arrives ready for use, already tied to the open display's command
        // processor.
        EXPECT_EQ(context->GetCommandProcessor(), Target().GetCommandProcessor());
        taken.push_back(context);
        distinct.insert(context);
    }
    // A set drops repeats, so 64 entries prove that no context was handed out twice.
    EXPECT_EQ(distinct.size(), 64u);

    QV::RenderContext* waited = nullptr;
    // The worker is not the frame-flip thread, so it waits for as long as it takes. It writes
    // waited, which is read after the join and not before; the join orders the two accesses.
    std::thread worker([&] { waited = system->AcquireTaskContext(); });
    // A pointer that is none of the 64 changes nothing: the worker keeps waiting.
    QV::RenderContext foreign;
    system->ReleaseTaskContext(&foreign);
    QV::RenderContext* freed = taken[17];
    // The context is dirtied while still held, in a list, a split count and both fences, so the
    // checks after the hand-over show that it was cleaned on the way.
    freed->Add(3, QV::Graphics::BucketItem{});
    freed->SetSplitCount(4, 2);
    freed->GetCaptureFence().Signal();
    freed->GetSecondFence().Signal();
    system->ReleaseTaskContext(freed);
    worker.join();
    // The other 63 are still taken, so the freed one is the only context the worker can have been
    // given.
    EXPECT_EQ(waited, freed);
    for (int list = 0; list < QV::RenderContext::kListCount; ++list) {
        EXPECT_TRUE(freed->GetList(list).empty());
        EXPECT_GE(freed->GetList(list).capacity(), QV::RenderContext::kReservedRecords);
        EXPECT_EQ(freed->GetSplitCount(list), 0u);
    }
    EXPECT_FALSE(freed->GetCaptureFence().IsSignalled());
    EXPECT_FALSE(freed->GetSecondFence().IsSignalled());
    EXPECT_EQ(freed->GetView(), nullptr);
    // The list still includes number 17, which the worker now holds, so this returns all 64.
    for (QV::RenderContext* context : taken) system->ReleaseTaskContext(context);
}

TEST_F(TaskContexts, TheFrameFlipThreadGivesUpAfterABoundedWait) {
    QV::GraphicSystem* system = QV::GraphicSystem::Get();
    // Names this thread as the frame-flip thread, which is what bounds the wait below; the worker
    // in the test above had no such limit.
    system->SetFrameFlipThread(std::this_thread::get_id());
    std::vector<QV::RenderContext*> taken;
    for (int i = 0; i < 64; ++i) taken.push_back(system->AcquireTaskContext());
    qv_test::LogCapture log;
    EXPECT_EQ(system->AcquireTaskContext(), nullptr);
    // The sleeps are virtual, so 1000 of them take no real second. Reaching the limit gives null,
    // which the caller has to handle, and is counted and logged once.
    EXPECT_EQ(TestClock::sleeps.load(), 1000u) << "one second of 1 ms sleeps";
    EXPECT_EQ(system->GetStarvedTaskContextCount(), 1u);
    EXPECT_EQ(qv_test::LogCapture::Count("no free render task context"), 1);
    for (QV::RenderContext* context : taken) system->ReleaseTaskContext(context);
}

}  // namespace

namespace {

// The texels of a destination's buffer that the copy reached (the back buffer is filled with 0xFF).
std::uint32_t CopiedTexels(qvD3D11Device* device, qvD3D11DeviceContext* context, qvD3D11Texture2D* texture) {
    // The staging copy takes over the source's size and format, which CopyResource requires to
    // match. Staging textures may have no bind flags, hence the 0, and need read access to be
    // mapped.
    qvD3D11Texture2DDesc desc{};
    texture->GetDesc(&desc);
    desc.Usage = QVD3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = QVD3D11_CPU_ACCESS_READ;
    qvD3D11Texture2D* staging = nullptr;
    // A failure also gives 0, the same number as a buffer that no copy reached.
    if (device->CreateTexture2D(&desc, nullptr, &staging) != QV_S_OK) return 0;
    context->CopyResource(staging, texture);
    qvD3D11MappedSubresource mapped{};
    std::uint32_t count = 0;
    if (context->Map(staging, 0, QVD3D11_MAP_READ, 0, &mapped) == QV_S_OK) {
        for (std::uint32_t row = 0; row < desc.Height; ++row) {
            // Rows are stepped by the driver's pitch, which may be wider than the texture;
            // dividing by 4 turns bytes into texels of 32 bits.
            const auto* texels = static_cast<const std::uint32_t*>(mapped.pData) + row * (mapped.RowPitch / 4);
            for (std::uint32_t x = 0; x < desc.Width; ++x) count += texels[x] == 0xFFFFFFFFu ? 1 : 0;
        }
        context->Unmap(staging, 0);
    }
    staging->Release();
    return count;
}

class PresentDestinations : public Display {
protected:
    void SetUp() override {
        // The base has to run first: it resets the state and installs the clock and hooks that the
        // Open below depends on.
        Display::SetUp();
        ASSERT_EQ(Open(640, 480), 0);
        device = QV::GraphicSystem::Instance()->GetRenderDevice()->GetDevice();
        context = QV::GraphicSystem::Instance()->GetRenderDevice()->GetImmediateContext();
        // Four bytes of 0xFF per texel make the back buffer solid white, so each copied texel can
        // be recognised in a destination.
        std::vector<std::uint8_t> white(640 * 480 * 4, 0xFF);
        context->UpdateSubresource(Target().GetBackBuffer(), 0, nullptr, white.data(), 640 * 4, 0);
    }
    static std::shared_ptr<QV::PresentDestination> Make(std::uint32_t w, std::uint32_t h) {
        QV::Graphics::DisplayDesc desc;
        desc.modeWidth = w;
        desc.modeHeight = h;
        return qv_Graphics_CreatePresentDestination(desc);
    }
    static qvDXGISwapChain* ChainOf(const std::shared_ptr<QV::PresentDestination>& d) {
        // An unchecked cast: it holds because these destinations come from
        // qv_Graphics_CreatePresentDestination on this device. The pointer must not be null.
        return static_cast<QV::DX11_PresentDestination*>(d.get())->GetSwapChain();
    }
    static qvD3D11Texture2D* TextureOf(const std::shared_ptr<QV::PresentDestination>& d) {
        return static_cast<QV::DX11_PresentDestination*>(d.get())->GetTexture();
    }
    qvD3D11Device* device = nullptr;
    qvD3D11DeviceContext* context = nullptr;
};

TEST_F(PresentDestinations, ABoxOfTheBackBufferIsCopiedClippedAndPresented) {
    auto destination = Make(800, 600);
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(destination->GetWidth(), 800u);
    // The source gives the origin by its left and top; its right and bottom stay 0 in all rows.
    // The size comes from the second rectangle. From (600, 400) the 640 x 480 back buffer has 40 x
    // 80 texels left, and from x = 700 none.
    struct Case {
        qvPresentRect source;
        qvPresentRect rect;
        std::uint32_t texels;  // of the 800 x 600 buffer
    } cases[] = {
        {{0, 0, 0, 0}, {0, 0, 4000, 4000}, 640 * 480},    // clipped to the destination, then the back buffer
        {{600, 400, 0, 0}, {0, 0, 4000, 4000}, 40 * 80},  // what the back buffer holds from the origin
        {{0, 0, 0, 0}, {0, 0, 100, 50}, 100 * 50},
        {{700, 0, 0, 0}, {0, 0, 100, 50}, 0},             // an origin outside the back buffer copies nothing
    };
    for (const Case& c : cases) {
        // A fresh, empty destination buffer for each case.
        ASSERT_TRUE(destination->Resize(800, 600));
        // Both counters are read just before the present, so the checks compare differences and do
        // not depend on earlier rows.
        const std::uint32_t copies = context->GetCopyCount();
        const std::uint32_t presents = ChainOf(destination)->GetPresentCount();
        EXPECT_EQ(qv_Graphics_Present(&c.source, &c.rect, destination.get()), 0);
        EXPECT_EQ(CopiedTexels(device, context, TextureOf(destination)), c.texels) << c.source.left;
        const bool copied = c.texels != 0;
        // CopiedTexels makes a copy of its own, so one copy is counted even when the present made
        // none.
        EXPECT_EQ(context->GetCopyCount(), copies + (copied ? 2u : 1u)) << "the copy and the read-back";
        EXPECT_EQ(ChainOf(destination)->GetPresentCount(), presents + (copied ? 1u : 0u));
        if (copied) {
            EXPECT_EQ(ChainOf(destination)->GetLastSyncInterval(), 1u);
        }
    }
    // After a resize to 320 x 200 at most that much is copied.
    ASSERT_TRUE(destination->Resize(320, 200));
    // A null source means the origin. The copy is 640 x 480 cut to the smaller destination, 320 x
    // 200.
    const qvPresentRect everything = {0, 0, 4000, 4000};
    EXPECT_EQ(qv_Graphics_Present(nullptr, &everything, destination.get()), 0);
    EXPECT_EQ(CopiedTexels(device, context, TextureOf(destination)), 320u * 200u);
}

TEST_F(PresentDestinations, InvertedRectanglesAndMissingChainsPresentNothing) {
    auto destination = Make(200, 100);
    ASSERT_NE(destination, nullptr);
    // The right edge, 5, lies left of the left edge, 10. This is refused with 30, unlike an origin
    // outside the back buffer, which counts as success with nothing copied.
    const qvPresentRect inverted = {10, 0, 5, 50};
    EXPECT_EQ(qv_Graphics_Present(nullptr, &inverted, destination.get()), 30);
    EXPECT_EQ(qv_Graphics_LockDepth(), 0) << "the lock is released";
    EXPECT_EQ(ChainOf(destination)->GetPresentCount(), 0u);
    // A destination whose resize failed has no swap chain: present copies and presents nothing.
    EXPECT_FALSE(destination->Resize(0, 100000)) << "a side beyond the device's limit";
    EXPECT_EQ(ChainOf(destination), nullptr);
    const std::uint32_t copies = context->GetCopyCount();
    // Presenting nothing still ends the frame for the dynamic vertices; the refused rectangle does not.
    struct CountingPools : IDynamicVertexPools {
        qvDynamicVertexRange* Place(const qvDynamicVertexDesc&, const void*, std::uint32_t, std::uint32_t) override {
            return nullptr;
        }
        void EndFrame() override { ++frames; }
        int frames = 0;
    } pools;
    // The pools object lives on this function's stack, so it has to be taken out again before the
    // test returns.
    qv_DynamicVertices_SetPools(&pools);
    EXPECT_EQ(qv_Graphics_Present(nullptr, nullptr, destination.get()), 0);
    EXPECT_EQ(qv_Graphics_Present(nullptr, &inverted, destination.get()), 30);
    qv_DynamicVertices_RemovePools(&pools);
    EXPECT_EQ(context->GetCopyCount(), copies);
    // Two presents but one ended frame: the one with null rectangles went through, the inverted
    // one was turned back before that step.
    EXPECT_EQ(pools.frames, 1);
}

TEST_F(PresentDestinations, TheMainDisplayPresentsAtTheEndOfTheFrameWithItsSyncInterval) {
    qv_GraphicSystem_InstallWindowHooks();
    qvDXGISwapChain* chain = Target().GetSwapChain();
    // The postponed work runs right after the present, once per frame.
    static qvDXGISwapChain* presented = nullptr;
    static std::uint32_t presentsSeen = 0;
    presented = chain;
    presentsSeen = 0;
    qv_GraphicsDevice_State().postponedWork.store([] { presentsSeen = presented->GetPresentCount(); });
    qv_Jobs_SetImmediateMode(true);  // no job system here: the frame's queue runs on this thread
    // Queuing does not present yet; the task runs in RunImmediate on the next line, with the work
    // stored above called after the present.
    qv_System_GetFrameHooks().queueFrameEndTask();
    qv_Jobs_RunImmediate();
    qv_Jobs_SetImmediateMode(false);
    // Removed before the further presents, so that this test's function is not called again.
    qv_GraphicsDevice_State().postponedWork.store(nullptr);
    EXPECT_EQ(presentsSeen, 1u) << "the postponed work saw the frame presented";
    EXPECT_EQ(chain->GetPresentCount(), 1u);
    EXPECT_EQ(chain->GetLastSyncInterval(), 1u);
    // Without vertical sync the present waits for none.
    ASSERT_EQ(Open(640, 480, kQvDisplayNoVSync), 0);
    EXPECT_EQ(qv_Graphics_Present(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(chain->GetPresentCount(), 2u);
    EXPECT_EQ(chain->GetLastSyncInterval(), 0u);
    // Disabled graphics present nothing.
    qv_Window_SetGraphicsEnabled(false);
    // Returns 0 like a real present, so the unchanged count is the one sign that nothing was
    // shown.
    EXPECT_EQ(qv_Graphics_Present(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(chain->GetPresentCount(), 2u);
}

}  // namespace

// The search returns an index into the given list. 800x600 is listed with 4 and with 8 bytes per
// texel, so the depth decides: 32 / 8 = 4 finds entry 1 and 64 / 8 = 8 finds entry 2. 39 / 8 is
// cut to 4 and still matches entry 0.
TEST(DisplayModes, FindModeMatchesSizeAndBytesPerPixelAndRefusesWindowedMode) {
    const std::vector<qvDisplayMode> modes = {
        {640, 480, 60, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, 0},
        {800, 600, 60, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, 0},
        {800, 600, 60, 1, QVDXGI_FORMAT_R16G16B16A16_FLOAT, 0},
    };
    qv_DisplayState_Reset();
    // Windowed is switched off first, because in windowed mode the search is refused.
    qv_Display_SetModeFlags(false, 0, 0);
    qv_Error_Reset();
    EXPECT_EQ(qv_Display_FindMode(modes, 800, 600, 32), 1);
    EXPECT_EQ(qv_Display_FindMode(modes, 800, 600, 64), 2);
    EXPECT_EQ(qv_Display_FindMode(modes, 640, 480, 39), 0) << "bits per pixel / 8, integer division";
    // The three finds above recorded no error; the check has to come before the misses, which do.
    EXPECT_EQ(qv_LastError(), 0);
    EXPECT_EQ(qv_Display_FindMode(modes, 1024, 768, 32), -1);
    EXPECT_EQ(qv_LastError(), 9) << "Unsupported Video mode";
    qv_Display_SetModeFlags(true, 0, 0);
    EXPECT_EQ(qv_Display_FindMode(modes, 800, 600, 32), -1) << "no search in windowed mode";
    // No reset is needed between the two failures: a later non-zero code replaces the earlier 9.
    EXPECT_EQ(qv_LastError(), 28) << "Cannot be used for windowed mode";
    // Error and display state outlive the test, and this one has no fixture to clear them.
    qv_Error_Reset();
    qv_DisplayState_Reset();
}
