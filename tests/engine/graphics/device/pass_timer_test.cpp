// The frame's pass timer over the device's timestamp queries: brackets pair up, frames come back a
// couple of frames late with their passes in the order they ran, and a timer left off records nothing.
#include "engine/graphics/device/qv_PassTimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvGL_Backend.h"

namespace pass_timer_test {

using QV::Graphics::PassTimer;
using QV::Graphics::RenderPass;

class PassTimerGL : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!qvGL_IsAvailable(&why)) GTEST_SKIP() << "no OpenGL here: " << why;
        ASSERT_TRUE(qvD3D11_RequestBackend("gl"));
        ASSERT_EQ(qvD3D11_CreateDevice(QVD3D_FEATURE_LEVEL_11_0, &device, nullptr, &context), QV_S_OK);
        qvD3D11_RequestBackend("record");
        ASSERT_EQ(device->GetBackend(), qvD3D11Backend::GL);
        const qvD3D11Texture2DDesc colour{256, 256, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                          QVD3D11_BIND_RENDER_TARGET | QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
        ASSERT_EQ(device->CreateTexture2D(&colour, nullptr, &target), QV_S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, &targetView), QV_S_OK);
        context->OMSetRenderTargets(1, &targetView, nullptr);
    }
    void TearDown() override {
        timer.Disable();
        if (targetView) targetView->Release();
        if (target) target->Release();
        if (context) context->Release();
        if (device) device->Release();
    }
    // Some GPU work inside a bracket.
    void Work() {
        const float clear[4] = {0.5f, 0.25f, 0.125f, 1.0f};
        context->ClearRenderTargetView(targetView, clear);
    }
    // finished: each pass was finished before its stamps, so every frame's results are there in time; with
    // plain stamps a loaded machine's driver may not have them two frames later, and such a frame is dropped.
    void ExpectFramesInOrder(bool finished);
    // One frame: three passes, the middle one bracketed twice (as a pass run for two views is).
    void Frame() {
        for (RenderPass pass : {RenderPass::Shadows, RenderPass::GBuffer, RenderPass::GBuffer, RenderPass::Lighting}) {
            timer.Begin(pass);
            Work();
            timer.End(pass);
        }
        timer.EndFrame();
    }

    qvD3D11Device* device = nullptr;
    qvD3D11DeviceContext* context = nullptr;
    qvD3D11Texture2D* target = nullptr;
    qvD3D11RenderTargetView* targetView = nullptr;
    PassTimer timer;
};

TEST_F(PassTimerGL, FramesComeBackLateWithTheirPassesInOrder) {
    timer.Enable(device, context);
    ExpectFramesInOrder(false);
}

// Each pass finished before its stamps: the same brackets, the same order.
TEST_F(PassTimerGL, FinishingEachPassKeepsTheBrackets) {
    timer.Enable(device, context, true);
    ExpectFramesInOrder(true);
}

void PassTimerGL::ExpectFramesInOrder(bool finished) {
    // The first frames are still in flight when they are closed: nothing is read yet.
    for (std::uint32_t i = 0; i + 1 < PassTimer::kFramesInFlight; ++i) Frame();
    EXPECT_EQ(timer.GetFramesRead(), 0u);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(timer.GetFramesRead() + timer.GetFramesDropped(), 3u) << "every closed frame is read or dropped";
    if (finished) {
        EXPECT_EQ(timer.GetFramesRead(), 3u);
        EXPECT_EQ(timer.GetFramesDropped(), 0u);
    } else if (timer.GetFramesRead() == 0) {
        return;  // none of the plain stamps came back in time
    }

    const std::vector<PassTimer::Sample> last = timer.GetLastFrame();
    ASSERT_EQ(last.size(), 4u);
    const RenderPass order[] = {RenderPass::Shadows, RenderPass::GBuffer, RenderPass::GBuffer, RenderPass::Lighting};
    for (std::size_t i = 0; i < last.size(); ++i) {
        EXPECT_EQ(last[i].pass, order[i]) << i;
        EXPECT_GT(last[i].begin, 0u) << i;
        EXPECT_GE(last[i].end, last[i].begin) << i;  // each bracket's pair, in the order it was put
        if (i > 0) {
            EXPECT_GE(last[i].begin, last[i - 1].end) << i;
        }
    }
    const auto totals = timer.GetTotalMilliseconds();
    for (int pass = 0; pass < QV::Graphics::kRenderPassCount; ++pass) EXPECT_GE(totals[static_cast<std::size_t>(pass)], 0.0);
    // Only the bracketed passes have time; passes never bracketed have none.
    EXPECT_EQ(totals[static_cast<std::size_t>(RenderPass::Present)], 0.0);
}

TEST_F(PassTimerGL, UnpairedBracketsAreLeftOut) {
    // Each pass finished, so that every frame's results are back in time however loaded the machine.
    timer.Enable(device, context, true);
    for (std::uint32_t i = 0; i < PassTimer::kFramesInFlight; ++i) {
        timer.End(RenderPass::Sky);  // an End without its Begin
        timer.Begin(RenderPass::Post);
        Work();
        timer.End(RenderPass::Post);
        timer.Begin(RenderPass::TwoD);  // a Begin whose End never came (the timer switched mid-frame)
        timer.EndFrame();
    }
    ASSERT_EQ(timer.GetFramesRead(), 1u);
    const std::vector<PassTimer::Sample> last = timer.GetLastFrame();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].pass, RenderPass::Post);
}

TEST_F(PassTimerGL, NothingIsRecordedWhileOff) {
    // Never turned on: brackets and frame ends make no queries and read nothing.
    for (std::uint32_t i = 0; i < 2 * PassTimer::kFramesInFlight; ++i) Frame();
    EXPECT_FALSE(timer.IsEnabled());
    EXPECT_EQ(timer.GetFramesRead(), 0u);
    EXPECT_TRUE(timer.GetLastFrame().empty());
    // Turned off after some frames: the frames in flight are dropped, and the later frames leave no trace
    // (each pass finished, so that the frame read is sure to be back in time).
    timer.Enable(device, context, true);
    for (std::uint32_t i = 0; i < PassTimer::kFramesInFlight; ++i) Frame();
    const std::uint64_t read = timer.GetFramesRead();
    EXPECT_EQ(read, 1u);
    timer.Disable();
    for (std::uint32_t i = 0; i < 2 * PassTimer::kFramesInFlight; ++i) Frame();
    EXPECT_EQ(timer.GetFramesRead(), read);
}

// The device's timestamp queries themselves: the recording back end stamps the CPU's steady clock, and
// a disjoint query gives a nanosecond frequency.
TEST(TimestampQuery, RecordingBackEndStampsInOrder) {
    qvD3D11Device* device = nullptr;
    qvD3D11DeviceContext* context = nullptr;
    ASSERT_TRUE(qvD3D11_RequestBackend("record"));
    ASSERT_EQ(qvD3D11_CreateDevice(QVD3D_FEATURE_LEVEL_11_0, &device, nullptr, &context), QV_S_OK);
    const qvD3D11QueryDesc stampDesc{QVD3D11_QUERY_TIMESTAMP, 0};
    const qvD3D11QueryDesc spanDesc{QVD3D11_QUERY_TIMESTAMP_DISJOINT, 0};
    qvD3D11Query* first = nullptr;
    qvD3D11Query* second = nullptr;
    qvD3D11Query* span = nullptr;
    ASSERT_EQ(device->CreateQuery(&stampDesc, &first), QV_S_OK);
    ASSERT_EQ(device->CreateQuery(&stampDesc, &second), QV_S_OK);
    ASSERT_EQ(device->CreateQuery(&spanDesc, &span), QV_S_OK);
    const qvD3D11QueryDesc unknown{QVD3D11_QUERY_TIMESTAMP + 1, 0};
    qvD3D11Query* none = nullptr;
    EXPECT_EQ(device->CreateQuery(&unknown, &none), QV_E_INVALIDARG);
    context->End(span);
    context->End(first);
    context->End(second);
    std::uint64_t a = 0, b = 0;
    ASSERT_EQ(context->GetData(first, &a, sizeof a, 0), QV_S_OK);
    ASSERT_EQ(context->GetData(second, &b, sizeof b, 0), QV_S_OK);
    EXPECT_GT(a, 0u);
    EXPECT_GE(b, a);
    std::uint32_t tooSmall = 0;
    EXPECT_EQ(context->GetData(first, &tooSmall, sizeof tooSmall, 0), QV_E_INVALIDARG);
    qvD3D11QueryDataTimestampDisjoint disjoint{};
    ASSERT_EQ(context->GetData(span, &disjoint, sizeof disjoint, 0), QV_S_OK);
    EXPECT_EQ(disjoint.Frequency, 1000000000u);
    EXPECT_EQ(disjoint.Disjoint, 0);
    for (qvD3D11Query* q : {first, second, span}) q->Release();
    context->Release();
    device->Release();
}

}  // namespace pass_timer_test
