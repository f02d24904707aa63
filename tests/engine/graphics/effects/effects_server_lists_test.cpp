// The VFX server's frame lists: the tendril and instance sweeps, the start and stop queues (also while
// the action replay plays back) and the attached-lump list.
#include "engine/graphics/effects/qv_VFXServerLists.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/memory/qv_Memory.h"

#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <source_location>
#include <thread>
#include <utility>
#include <vector>

namespace qv_effects_server_lists_test {

// Drives the server's frame lists with fakes that note calls instead of acting on them. The
// fixture points the server's services, deferred handler and tendril registry at one Recorder; a
// test then lists or queues objects, runs a sweep or an apply step and reads what reached the
// fakes. The lists hold raw pointers to objects owned by the tests. Scenarios that depend on the
// replay's state run in a child process, so they cannot disturb other tests. The closing tests
// cover a lump slot table and small record accessors by themselves.
struct FakeTendril : QV::VFXTendrilObject {
    int stops = 0;
    void Stop() override { ++stops; }
};

// Logs updates and stops. With finish_on_update set it clears alive inside Update, like an effect
// that ends during its own step.
struct FakeInstance : QV::VFXInstance {
    std::vector<float> updates;
    std::vector<int> stops;
    bool finish_on_update = false;
    void Update(float time_step) override {
        updates.push_back(time_step);
        if (finish_on_update) alive = 0;
    }
    void Stop(int mode) override { stops.push_back(mode); }
    // An attachment is a pair spread over two arrays, so the emitter and its key must go to the
    // same slot index.
    void Attach(std::int32_t slot, std::int32_t emitter, std::uint32_t key) {
        attachments[slot] = emitter;
        slot_keys[slot] = key;
    }
};

// One object serves as all three interfaces. started and arguments grow together, so entry i of
// both belongs to the same StartEmitter call.
struct Recorder : QV::VFXServerServices, QV::VFXDeferredHandler, QV::VFXTendrilRegistry {
    std::vector<std::pair<std::uint32_t, std::int32_t>> started;
    std::vector<int> arguments;
    std::vector<QV::VFXInstance*> taken;
    std::vector<QV::VFXTendrilObject*> dropped;
    void StartEmitter(std::uint32_t key, std::int32_t emitter, int argument) override {
        started.emplace_back(key, emitter);
        arguments.push_back(argument);
    }
    void TakeOver(QV::VFXInstance* instance) override { taken.push_back(instance); }
    void Drop(QV::VFXTendrilObject* tendril) override { dropped.push_back(tendril); }
};

class ServerLists : public ::testing::Test {
protected:
    void SetUp() override {
        server.services = &recorder;
        server.deferred_handler = &recorder;
        server.tendril_registry = &recorder;
    }
    QV::VFXServerLists server;
    Recorder recorder;
};

// Runs a scenario in a child process with the action replay playing back (the replay's state is
// process-wide). A failed check is reported at the calling test's line.
template <class Scenario>
void WhilePlayingBack(Scenario scenario, std::source_location where = std::source_location::current()) {
    qv_test::RunInChild(
        [&] {
            qv_AR_Construct();
            // The chain runs in order and stops at the first failure: set up, switch recording on,
            // record a frame boundary, then start playback. The scenario runs only once playback
            // is confirmed.
            QV_CHILD_CHECK(qv_AR_Initialise(0x4000, 100000) == 0 && qv_AR_RecordSwitchOn() == 0 &&
                           qv_AR_RecordFrameBoundary() == 0 &&
                           qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr) == 0 && qv_AR_IsPlayingBack())
                << "the replay could not be made to play back";
            // What the scenario changes in memory stays in the child, so it returns one bool and
            // the check carries the result out.
            QV_CHILD_CHECK(scenario());
        },
        where);
}

TEST_F(ServerLists, TheTendrilSweepStopsFinishedTendrilsAndUnlinksDeadOnes) {
    QV::VFXTendrilData running;
    QV::VFXTendrilData finished;
    finished.state = 0;
    FakeTendril live, done, dead, bare;
    live.data = &running;
    done.data = &finished;
    dead.data = &running;
    // Its data still says running, so alive alone decides here. Such a tendril is only unlinked,
    // with neither a Stop nor a Drop.
    dead.alive = 0;  // cleared elsewhere
    bare.data = nullptr;  // no tendril data: finished
    server.tendrils = {&live, &done, &dead, &bare};
    qv_VFXServer_SweepTendrils(server, 0.25f);
    EXPECT_EQ(server.tendrils, (std::list<QV::VFXTendrilObject*>{&live}));
    EXPECT_EQ(live.time_step, 0.25f);
    EXPECT_EQ(done.stops, 1);
    EXPECT_EQ(bare.stops, 1);
    EXPECT_EQ(dead.stops, 0);
    // Only tendrils that the sweep itself found finished are dropped from the registry, in list
    // order.
    EXPECT_EQ(recorder.dropped, (std::vector<QV::VFXTendrilObject*>{&done, &bare}));
}

TEST_F(ServerLists, WhileTheReplayPlaysBackOnlyDeadTendrilsLeave) {
    WhilePlayingBack([this] {
        QV::VFXTendrilData finished;
        finished.state = 0;
        FakeTendril done, dead;
        done.data = &finished;
        dead.alive = 0;
        server.tendrils = {&done, &dead};
        qv_VFXServer_SweepTendrils(server, 0.5f);
        // During playback the finished tendril stays listed and is not stopped or dropped, yet it
        // still receives the time step.
        return server.tendrils == std::list<QV::VFXTendrilObject*>{&done} && done.stops == 0 &&
               recorder.dropped.empty() && done.time_step == 0.5f;
    });
}

TEST_F(ServerLists, TheInstanceSweepUpdatesEachAndUnlinksTheFinished) {
    FakeInstance staying, finishing;
    finishing.finish_on_update = true;
    server.instances = {&staying, &finishing};
    qv_VFXServer_SweepInstances(server, 0.1f);
    // The instance clears alive during this very sweep and is gone after it, so the flag has to be
    // looked at after Update, not only before.
    EXPECT_EQ(server.instances, (std::list<QV::VFXInstance*>{&staying}));
    EXPECT_EQ(staying.updates, (std::vector<float>{0.1f}));
    EXPECT_EQ(finishing.updates, (std::vector<float>{0.1f}));
}

TEST_F(ServerLists, StartsStartEmittersInSlotOrderOrGoToTheDeferredHandler) {
    FakeInstance attached, waiting, plain;
    // Slot 5 is filled before slot 2, so the expected order of 2 and then 5 can only come from the
    // slot index.
    attached.Attach(5, 11, 0x55);
    attached.Attach(2, 7, 0x22);
    // Non-zero values make the reset visible; a start must bring both counters back to 0.
    attached.counters[0] = attached.counters[1] = 9;
    // State 2 sends the start to the deferred handler instead of the services, and the state then
    // becomes 0 although the argument is 1.
    waiting.state = 2;
    plain.counters[1] = 3;
    qv_VFXServer_QueueStart(server, &attached, 1);
    qv_VFXServer_QueueStart(server, &waiting, 1);
    qv_VFXServer_QueueStart(server, &plain, 0);
    qv_VFXServer_ApplyStarts(server);
    EXPECT_EQ(recorder.started, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{0x22, 7}, {0x55, 11}}));
    EXPECT_EQ(recorder.arguments, (std::vector<int>{1, 1}));
    EXPECT_EQ(attached.state, 1);
    EXPECT_EQ(attached.counters[0], 0);
    EXPECT_EQ(attached.counters[1], 0);
    EXPECT_EQ(recorder.taken, (std::vector<QV::VFXInstance*>{&waiting}));
    EXPECT_EQ(waiting.state, 0);
    EXPECT_EQ(plain.state, 0);
    EXPECT_EQ(plain.counters[1], 0);
    EXPECT_TRUE(server.pending_starts.empty());

    // An instance in state 1 re-arms its emitters with any other argument.
    qv_VFXServer_QueueStart(server, &attached, 3);
    qv_VFXServer_ApplyStarts(server);
    // The first start left the instance in state 1. The second passes its argument 3 to both
    // attached emitters again, adding two entries.
    EXPECT_EQ(recorder.arguments, (std::vector<int>{1, 1, 3, 3}));
}

TEST_F(ServerLists, WhileTheReplayPlaysBackAStartOnlyResetsCountersAndState) {
    WhilePlayingBack([this] {
        FakeInstance attached, waiting;
        attached.Attach(1, 4, 0x11);
        attached.counters[0] = 5;
        waiting.state = 2;
        qv_VFXServer_QueueStart(server, &attached, 1);
        qv_VFXServer_QueueStart(server, &waiting, 1);
        qv_VFXServer_ApplyStarts(server);
        // Nothing reaches the services or the handler during playback, but the states end up as
        // they would live: 1 for the attached instance, 0 for the one that waited.
        return recorder.started.empty() && recorder.taken.empty() && attached.state == 1 &&
               attached.counters[0] == 0 && waiting.state == 0;
    });
}

TEST_F(ServerLists, StopsOfDeferredStopEffectsWaitForTheirLumpsRemovalWhileRecording) {
    QV::Lump root("root");
    QV::Lump* child = new QV::Lump("child");
    ASSERT_EQ(root.AppendChild(child), 0);
    QV::VFXEffectDefinitionFlags deferred;
    deferred.deferred_stop = 1;
    FakeInstance no_lump, immediate, waits;
    immediate.lump = child;
    waits.lump = child;
    waits.definition = &deferred;
    // Not recording: both stop at once; an instance without a lump is left alone.
    qv_VFXServer_QueueStop(server, &no_lump, 1);
    qv_VFXServer_QueueStop(server, &immediate, 2);
    qv_VFXServer_QueueStop(server, &waits, 3);
    qv_VFXServer_ApplyStops(server);
    EXPECT_TRUE(no_lump.stops.empty());
    EXPECT_EQ(immediate.stops, (std::vector<int>{2}));
    // The deferred flag counts only while recording, so here this instance stops at once with the
    // mode it was queued with.
    EXPECT_EQ(waits.stops, (std::vector<int>{3}));

    // While recording, the first apply leaves the instance alone because neither its lump nor a
    // parent is in deferred_removal. Once root is in the set, the search upwards from child finds
    // it and the stop queued again goes through. The result is one stop, not two.
    QV_RUN_IN_CHILD({
        qv_AR_Construct();
        QV_CHILD_CHECK(qv_AR_Initialise(0x4000, 100000) == 0 && qv_AR_SetStateRecording() == 0 && qv_AR_GetState() == 4);
        FakeInstance later;
        later.lump = child;
        later.definition = &deferred;
        qv_VFXServer_QueueStop(server, &later, 1);
        qv_VFXServer_ApplyStops(server);
        EXPECT_TRUE(later.stops.empty());
        server.deferred_removal.insert(&root);  // an ancestor waits for removal
        qv_VFXServer_QueueStop(server, &later, 1);
        qv_VFXServer_ApplyStops(server);
        EXPECT_EQ(later.stops, std::vector<int>{1});
    });
}

TEST_F(ServerLists, TheAttachedLumpListKeepsOneEntryPerLumpAndGrowsByAQuarterAndFour) {
    QV::Lump a("a"), b("b"), c("c");
    qv_VFXServer_AddAttached(server, &a);
    qv_VFXServer_AddAttached(server, &a);
    EXPECT_EQ(server.attached_count, 1u);
    // The first growth starts from nothing: 0 + 0 + 4 = 4. Adding the same lump twice used one
    // entry.
    EXPECT_EQ(server.attached_capacity, 4u);
    qv_VFXServer_RemoveAttached(server, &b);  // not listed
    EXPECT_EQ(server.attached_count, 1u);
    std::vector<QV::Lump*> more;
    for (int i = 0; i < 8; ++i) more.push_back(new QV::Lump("x"));
    for (QV::Lump* lump : more) qv_VFXServer_AddAttached(server, lump);
    EXPECT_EQ(server.attached_count, 9u);
    // The fifth lump no longer fits and causes the growth; the nine entries then fill the new
    // capacity exactly.
    EXPECT_EQ(server.attached_capacity, 9u);  // 4 -> 4 + 1 + 4
    qv_VFXServer_AddAttached(server, &c);
    // The quarter is a whole-number division, 9 / 4 = 2.
    EXPECT_EQ(server.attached_capacity, 15u);  // 9 -> 9 + 2 + 4
    qv_VFXServer_RemoveAttached(server, more[0]);
    EXPECT_EQ(server.attached[0], &a);
    // The order of the remaining entries is kept; moving the last entry into the gap would fail
    // here.
    EXPECT_EQ(server.attached[1], more[1]);  // later entries moved down
    EXPECT_EQ(server.attached_count, 9u);
    qv_VFXServer_MarkAttachedDirty(server);
    // The list holds bare pointers, so it is emptied before the lumps are deleted, and the marking
    // comes first while there are still entries to mark.
    qv_VFXServer_ClearAttached(server);
    EXPECT_EQ(server.attached_count, 0u);
    for (QV::Lump* lump : more) delete lump;
}

TEST_F(ServerLists, InstancesOnOtherThreadsChangeTheAttachedListWhileTheServerEmptiesIt) {
    constexpr int kThreads = 4;
    std::vector<QV::Lump*> lumps;
    for (int i = 0; i < kThreads; ++i) lumps.push_back(new QV::Lump("attached"));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run; by reference,
        // two threads could pick the same lump.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                qv_VFXServer_AddAttached(server, lumps[static_cast<std::size_t>(t)]);
                // The clearing on the main thread may already have taken this lump out, so
                // removing an unlisted lump has to do nothing here as well.
                qv_VFXServer_RemoveAttached(server, lumps[static_cast<std::size_t>(t)]);
            }
            // Each thread leaves its lump listed, but a later clear can still take it, so the
            // final count is anything from 0 to 4.
            qv_VFXServer_AddAttached(server, lumps[static_cast<std::size_t>(t)]);
        });
    }
    for (int i = 0; i < 500; ++i) qv_VFXServer_ClearAttached(server);
    // The count and the entries are read directly below, which is only valid once no thread can
    // change them.
    for (std::thread& th : threads) th.join();
    EXPECT_LE(server.attached_count, static_cast<std::uint32_t>(kThreads));
    // Compares each pair once: the add must look for a duplicate and append as one step, or a lump
    // could be listed twice.
    for (std::uint32_t i = 0; i < server.attached_count; ++i)
        for (std::uint32_t j = i + 1; j < server.attached_count; ++j) EXPECT_NE(server.attached[i], server.attached[j]);
    qv_VFXServer_ClearAttached(server);
    for (QV::Lump* lump : lumps) delete lump;
}

}  // namespace qv_effects_server_lists_test

#include "engine/graphics/effects/qv_LumpSlots.h"
#include "engine/system/containers/qv_RecordAccessors.h"

#include <map>

namespace qv_effects_server_lists_test {

TEST(LumpSlots, FindGivesTheFirstSlotAndReleaseDetachesAndFrees) {
    qvLumpSlotTable table(6);
    // Gives the slots distinct ids, 100 to 105, so that 77 is the only one that occurs twice.
    for (std::int32_t slot = 0; slot < 6; ++slot) table.ids[static_cast<std::size_t>(slot)] = 100 + static_cast<std::uint32_t>(slot);
    table.ids[2] = table.ids[5] = 77;
    EXPECT_EQ(qv_LumpSlots_Find(table, 77), 2);
    EXPECT_EQ(qv_LumpSlots_Find(table, 999), -1);

    QV::Lump parent("parent");
    QV::Lump* child = new QV::Lump("child");
    ASSERT_EQ(parent.AppendChild(child), 0);
    table.lumps[2] = child;
    table.in_use[2] = 1;
    table.in_use[4] = 1;
    qv_LumpSlots_Release(table, 2);
    // Release detaches the lump but does not delete it: it is read here and deleted by the test at
    // the end.
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(table.in_use[2].load(), 0u);
    qv_LumpSlots_Release(table, -1);  // nothing
    // The limit is the count field, not the size of the arrays, which still hold six slots.
    table.count = 4;                  // slot 4 lies beyond the count: its flag stays
    qv_LumpSlots_Release(table, 4);
    EXPECT_EQ(table.in_use[4].load(), 1u);
    delete child;
}

TEST(RecordAccessors, MapLookUpArrayElementAndCursorReset) {
    int a = 1, b = 2;
    std::map<std::uint32_t, int*> map = {{3, &a}, {8, &b}};
    EXPECT_EQ(qv_Map_FindPointer(map, 8u), &b);
    // Key 4 lies between the stored 3 and 8, so a search that settled for the next higher key
    // would wrongly give b.
    EXPECT_EQ(qv_Map_FindPointer(map, 4u), nullptr);
    int values[4] = {10, 11, 12, 13};
    qvArrayRecord<int> array{values, 2};
    EXPECT_EQ(*qv_Array_CurrentElement(array), 12);
    // The cursor starts three elements in with counters 5 and 6; the reset takes the position back
    // to the first pointer and clears the counters.
    qvCursorRecord<int> cursor{values, values + 3, {5, 6}};
    qv_Cursor_Reset(cursor);
    EXPECT_EQ(cursor.position, values);
    EXPECT_EQ(cursor.counters[0] + cursor.counters[1], 0);
}

}  // namespace qv_effects_server_lists_test
