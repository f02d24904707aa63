// The 2D command queue: list order, pool growth, concurrent submission and the per-thread transform.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "engine/content/lump/qv_Viewport.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"

namespace {

using qv_2d_test::DrainLists;
using qv_2d_test::SeenList;

class TwoDQueue : public qv_2d_test::Open2D {};

// A command that names itself through its primitive count.
int SubmitTagged(QV::Viewport* viewport, std::uint32_t tag, std::uint32_t thread = 0) {
    // The tag and the thread number ride in primitiveCount and blend, which come back unchanged
    // when the lists are drained, so a test can tell which submission it is looking at. The submit
    // result is passed on because a full pool refuses commands.
    qv2DCommand command;
    qv_2D_InitCommand(&command);
    command.kind = kQv2DKind_Lines;
    command.primitiveCount = tag;
    command.blend = thread;
    return qv_2D_Submit(viewport, &command);
}

// Counts all slots, taken or free; the pool's own used counter tells how many are taken. The
// number changes at the end of a frame, not during submission.
std::size_t PoolSize() { return qv_2D_GetPool()->slots.size(); }

TEST_F(TwoDQueue, ListsFollowTheOrderOfFirstUse) {
    QV::Viewport a, b;
    struct Case {
        const char* name;
        std::vector<QV::Viewport*> submissions;
        // The position of a submission is its tag, so {&a, {0, 2}} means that the first and third
        // submissions ended up in a's list.
        std::vector<std::pair<QV::Viewport*, std::vector<std::uint32_t>>> lists;  // viewport, tags in order
    };
    // A viewport's command goes back to that viewport's list wherever it stands, but a screen
    // command (null viewport) joins a screen list only if that list is the last one. In the first
    // case tag 2 finds a's list at the end and opens a third list; in the second case tag 3 finds
    // the screen list still last and joins it.
    const Case cases[] = {
        {"screen, viewport, screen: three lists", {nullptr, &a, nullptr}, {{nullptr, {0}}, {&a, {1}}, {nullptr, {2}}}},
        {"a viewport's commands join its first list", {&a, nullptr, &a, nullptr}, {{&a, {0, 2}}, {nullptr, {1, 3}}}},
        {"consecutive screen commands share a list", {nullptr, nullptr, &b, &a, &b}, {{nullptr, {0, 1}}, {&b, {2, 4}}, {&a, {3}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t i = 0; i < c.submissions.size(); ++i) EXPECT_EQ(SubmitTagged(c.submissions[i], i), kQv2DSubmit_Stored);
        // Draining also clears the lists, so the next case begins with none and its order of first
        // use starts afresh.
        const std::vector<SeenList> seen = DrainLists();
        ASSERT_EQ(seen.size(), c.lists.size());
        for (std::size_t l = 0; l < seen.size(); ++l) {
            EXPECT_EQ(seen[l].viewport, c.lists[l].first);
            std::vector<std::uint32_t> tags;
            for (const qv2DCommand& command : seen[l].commands) tags.push_back(command.primitiveCount);
            EXPECT_EQ(tags, c.lists[l].second);
        }
    }
}

TEST_F(TwoDQueue, NothingIsQueuedWhileTwoDIsUnavailable) {
    qv_2d_test::TestImage image(8, 8);
    // The count before any command takes a reference; both passes must come back to it.
    const std::int32_t before = image.get()->GetRefCount();
    for (const bool suppressed : {false, true}) {
        qv_Display_SetOpen(suppressed);  // closed display, or an open one with 2D suppressed
        if (suppressed) qv_Graphics_Suppress2D();
        qv2DCommand command;
        qv_2D_InitCommand(&command);
        command.kind = kQv2DKind_Quad;
        // The command carries its own reference, and submitting hands it over whether or not the
        // command is kept. The caller must not release it afterwards.
        command.textureImage = qv_Image_TryAddRef(image.get());
        // A command dropped because 2D is unavailable still reports Stored, so the caller cannot
        // tell from the result; the unchanged used counter is what shows the drop.
        EXPECT_EQ(qv_2D_Submit(nullptr, &command), kQv2DSubmit_Stored);
        EXPECT_EQ(image.get()->GetRefCount(), before) << "a dropped command gives its reference back";
        EXPECT_EQ(qv_2D_GetPool()->used.load(), 0u);
        qv_Graphics_Unsuppress2D();
    }
    // With the display open again the queue is still empty: dropped commands are gone and not held
    // back for later.
    qv_Display_SetOpen(true);
    EXPECT_TRUE(DrainLists().empty());
}

TEST_F(TwoDQueue, FullPoolDropsCommandsAndGrowsAtTheFrameEnd) {
    ASSERT_EQ(PoolSize(), 1024u);
    qv_2d_test::TestImage image(4, 4);
    int full = 0;
    // Submissions 0 to 1023 fill the pool and 1024 to 1099 are refused, which gives the 76 counted
    // in full.
    for (std::uint32_t i = 0; i < 1100; ++i) {
        qv2DCommand command;
        qv_2D_InitCommand(&command);
        // Adds one reference per attempt. A refused command gives its reference back at once, so
        // 1024 remain on top of the image's own.
        command.textureImage = qv_Image_TryAddRef(image.get());
        const int result = qv_2D_Submit(nullptr, &command);
        if (i < 1024) EXPECT_EQ(result, kQv2DSubmit_Stored);
        else full += result == kQv2DSubmit_PoolFull;
    }
    EXPECT_EQ(full, 76);
    EXPECT_EQ(image.get()->GetRefCount(), 1 + 1024) << "only stored commands keep their references";
    // The drain also ends the frame: it gives back the references of the stored commands, grows
    // the pool and clears the overflow flag, as the checks after it show.
    const std::vector<SeenList> seen = DrainLists();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].commands.size(), 1024u);
    EXPECT_EQ(image.get()->GetRefCount(), 1);
    EXPECT_EQ(PoolSize(), 2124u) << "1024 + the 1100 attempted";
    EXPECT_FALSE(qv_2D_GetPool()->overflow.load());

    // A fresh pool: 1030 attempts grow it to 2054; 2200 attempts then would reach 4096, so it stays.
    qv_2D_Reset();
    for (int i = 0; i < 1030; ++i) SubmitTagged(nullptr, 0);
    qv_2D_EndFrame();
    EXPECT_EQ(PoolSize(), 2054u);
    // The pool takes 2054 of these and refuses 146, which sets the overflow flag. Growth would add
    // all attempts, stored or not: 2054 + 2200 = 4254, past the 4096 limit.
    for (int i = 0; i < 2200; ++i) SubmitTagged(nullptr, 0);
    EXPECT_TRUE(qv_2D_GetPool()->overflow.load());
    // The frame end clears the flag and the used counter even when the pool keeps its size, so the
    // next frame can use every slot again.
    qv_2D_EndFrame();
    EXPECT_EQ(PoolSize(), 2054u);
    EXPECT_FALSE(qv_2D_GetPool()->overflow.load());
    EXPECT_EQ(qv_2D_GetPool()->used.load(), 0u);
}

TEST_F(TwoDQueue, ConcurrentSubmissionsAppearOnceInThreadOrder) {
    constexpr std::uint32_t kThreads = 8;
    constexpr std::uint32_t kPerThread = 10000;
    QV::Viewport viewports[3];
    // Each worker writes only to its own inner vector. One shared vector<bool> would not do, since
    // it packs several flags into a byte and threads writing neighbouring flags would race.
    std::vector<std::vector<bool>> stored(kThreads, std::vector<bool>(kPerThread, false));
    // Touched only by the main thread, which does all the draining, so it needs no lock.
    std::vector<std::vector<int>> seenCount(kThreads, std::vector<int>(kPerThread, 0));
    std::atomic<std::uint32_t> finished{0};
    bool orderKept = true;

    const auto record = [&](const std::vector<SeenList>& lists) {
        for (const SeenList& list : lists) {
            // Starts again for each list, because order is promised for one thread's commands
            // within one list and not across viewports. The -1 lets tag 0 pass as the first
            // command.
            std::vector<std::int64_t> last(kThreads, -1);
            for (const qv2DCommand& c : list.commands) {
                ++seenCount[c.blend][c.primitiveCount];
                // Tags must strictly rise, so a command repeated within a list fails here as well
                // as in the count.
                if (static_cast<std::int64_t>(c.primitiveCount) <= last[c.blend]) orderKept = false;
                last[c.blend] = c.primitiveCount;
            }
        }
    };

    // One place for each worker and one for the main thread, so that submitting and draining begin
    // together and overlap.
    std::latch start(kThreads + 1);
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (std::uint32_t i = 0; i < kPerThread; ++i) {
                // Moves each thread round the three viewports and keeps neighbouring threads on
                // different ones: command 4 goes to viewport 1 from thread 0 and to viewport 2
                // from thread 1.
                stored[t][i] = SubmitTagged(&viewports[(i + t) % 3], i, t) == kQv2DSubmit_Stored;
            }
            // Counted after the thread's last submission, so the draining loop goes on while any
            // worker may still submit.
            finished.fetch_add(1);
        });
    }
    start.arrive_and_wait();
    while (finished.load() < kThreads) record(DrainLists());
    for (std::thread& thread : threads) thread.join();
    // Picks up commands queued after the loop's last drain had passed; once the threads are joined
    // nothing more can arrive.
    record(DrainLists());

    EXPECT_TRUE(orderKept);
    std::uint32_t storedTotal = 0;
    for (std::uint32_t t = 0; t < kThreads; ++t) {
        for (std::uint32_t i = 0; i < kPerThread; ++i) {
            storedTotal += stored[t][i];
            // A stored command must turn up exactly once over all drains and a refused one not at
            // all.
            ASSERT_EQ(seenCount[t][i], stored[t][i] ? 1 : 0) << "thread " << t << " command " << i;
        }
    }
    // How many commands are refused depends on timing, so only an empty result, which would make
    // the loop above prove nothing, is ruled out.
    EXPECT_GT(storedTotal, 0u);
}

TEST_F(TwoDQueue, PointTransformAboutTheCentre) {
    struct Case {
        const char* name;
        float sine, cosine, rotation;
        float in[2], out[2];
    };
    // The points are scaled by 2 and turned about (640, 360). The corner lies 640 left and 360
    // above, doubled to 1280 and 720, which gives (-640, -360). In the last case 50 to the right
    // becomes 100, and the quarter turn swings it downwards to (640, 460).
    const Case cases[] = {
        {"the centre stays", 0.0f, 1.0f, 0.0f, {640.0f, 360.0f}, {640.0f, 360.0f}},
        {"the corner doubles away", 0.0f, 1.0f, 0.0f, {0.0f, 0.0f}, {-640.0f, -360.0f}},
        {"a quarter turn", 1.0f, 0.0f, 90.0f, {690.0f, 360.0f}, {640.0f, 460.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv2DThreadState& state = qv_2D_GetThreadState();
        state.rotation = c.rotation;
        state.forwardSin = c.sine;
        state.forwardCos = c.cosine;
        // The inverse of a rotation has the same cosine and the opposite sine. Both pairs are
        // written by hand here, so they must agree or the way back would miss the starting point.
        state.inverseSin = -c.sine;
        state.inverseCos = c.cosine;
        qv_2D_SetScale(2.0f, 2.0f);
        float p[2] = {c.in[0], c.in[1]};
        qv_2D_TransformPoint(p);
        EXPECT_FLOAT_EQ(p[0], c.out[0]);
        EXPECT_FLOAT_EQ(p[1], c.out[1]);
        // Points are changed in place, so p now holds the transformed point and this call must
        // lead back to the input. The tolerance is wider because two rounded steps add up.
        qv_2D_InverseTransformPoint(p);
        EXPECT_NEAR(p[0], c.in[0], 1e-3f);
        EXPECT_NEAR(p[1], c.in[1], 1e-3f);
    }
    // A viewport's own size gives the centre instead of the back buffer's.
    QV::Viewport viewport;
    // The centre of 200 x 100 is (100, 50). The scale of 2 is still set from the loop, so the
    // origin lands at 100 - 2 x 100 = -100 and 50 - 2 x 50 = -50. The quarter turn of the last
    // case has to be reset first.
    viewport.Setup({0, 0, 200, 100, nullptr});
    qv_2D_ResetRotation();
    EXPECT_EQ(qv_2D_SetTarget(&viewport), nullptr);
    float p[2] = {0.0f, 0.0f};
    qv_2D_TransformPoint(p);
    EXPECT_FLOAT_EQ(p[0], -100.0f);
    EXPECT_FLOAT_EQ(p[1], -50.0f);
    // The thread state keeps the target, and this viewport is a local variable, so it is taken out
    // before it goes out of scope.
    qv_2D_SetTarget(nullptr);
}

TEST_F(TwoDQueue, StateAccessorsReturnWhatTheyReplace) {
    // The setters give back the previous value, which lets a caller change a setting and restore
    // it later.
    EXPECT_EQ(qv_2D_SetFilterMode(1), 0);
    EXPECT_EQ(qv_2D_SetFilterMode(0), 1);
    const qv2DScale old = qv_2D_ExchangeScale({1.5f, 3.0f});
    EXPECT_FLOAT_EQ(old.x, 1.0f);
    int value = 7;
    qv_2D_ScaleX(&value);
    EXPECT_EQ(value, 10) << "7 x 1.5 truncated";
    qv_2D_SetShader(9);
    qv_2D_SetAddressModeU(3);
    qv2DCommand command;
    // Initialising a command copies the calling thread's current settings into it. The V address
    // mode was not set, so it shows its initial 1.
    qv_2D_InitCommand(&command);
    EXPECT_EQ(command.shaderOverride, 9);
    EXPECT_EQ(command.addressModeU, 3);
    EXPECT_EQ(command.addressModeV, 1);
    // Another thread starts from the initial values.
    std::thread([] {
        // The shader 9 and the scale of 1.5 set above belong to the first thread's state and must
        // not be seen here.
        EXPECT_EQ(qv_2D_GetShader(), 0);
        EXPECT_FLOAT_EQ(qv_2D_GetThreadState().scaleX, 1.0f);
    }).join();
    // Resetting the rotation brings in the text layer's requested angle.
    qv_2D_GetThreadState().textRequestedAngle = 90.0f;
    // The requested text angle takes effect only at this call, together with its sine, while the
    // layer's own rotation goes to 0.
    qv_2D_ResetRotation();
    EXPECT_FLOAT_EQ(qv_2D_GetRotation(), 0.0f);
    EXPECT_FLOAT_EQ(qv_2D_GetThreadState().textAngle, 90.0f);
    EXPECT_NEAR(qv_2D_GetThreadState().textSin, 1.0f, 1e-6f);
}

}  // namespace
