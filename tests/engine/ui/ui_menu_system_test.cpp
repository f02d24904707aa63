// The menu system object and its wrapper: property change reports in passes, the extra container, and the
// wrapper's passes that wait for the first menu; the shared task groups' life.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <functional>
#include <vector>

#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/ui/qv_Zorv.h"

namespace {

// Hashing starts from 0 each time, so the same name gives the same index at every lookup in these
// tests.
CZorvPropertyIndex MenuKey(const char* name) { return qv_CrcKey_Continue(name, 0); }

// Records the keys it is told of; can write properties when told of a key.
class RecordingListener : public IPropertyChangeListener {
public:
    void OnPropertyChanged(CZorvProperty* property) override {
        // The key is stored before the callback runs, because a callback may remove the property
        // it is handed.
        heard.push_back(property->getIndex());
        if (onChange) onChange(*property);
    }
    std::vector<CZorvPropertyIndex> heard;
    std::function<void(CZorvProperty&)> onChange;
};

// Traced: the first pass reports ai_cars, whose callback writes two properties. The second pass
// reports number_ai_cars alone, and then nothing is left to report.
TEST(MenuSystem, ListenersHearEachChangeOnceAndTheirOwnWritesInALaterPass) {
    CZorv zorv;
    RecordingListener listener;
    zorv.AddPropertyChangeListener(&listener);
    zorv.AddPropertyChangeListener(&listener);  // a second add changes nothing
    listener.onChange = [&](CZorvProperty& property) {
        // Only the ai_cars report writes. The report of number_ai_cars returns here and so adds no
        // further change.
        if (property.getIndex() != MenuKey("ai_cars")) return;
        zorv.GetProperty(MenuKey("number_ai_cars"))->setS32(5);  // another property: reported next pass
        property.setBool(false);                              // itself, while reported: not again
    };
    zorv.GetProperty(MenuKey("ai_cars"))->setBool(true);
    zorv.PostUpdate();
    // The exact list checks count and order together: a listener held twice would double the
    // entries, and a second report of ai_cars would add a third.
    EXPECT_EQ(listener.heard, (std::vector<CZorvPropertyIndex>{MenuKey("ai_cars"), MenuKey("number_ai_cars")}));
    EXPECT_FALSE(zorv.GetProperties()->anyChanged());
    EXPECT_FALSE(zorv.GetProperties()->anyNotifying());

    // Nothing changed: nothing reported.
    listener.heard.clear();
    zorv.PostUpdate();
    EXPECT_TRUE(listener.heard.empty());

    // With notification off the changes are consumed unheard; a removed listener hears nothing either.
    zorv.EnablePropertyNotification(false);
    // This change must be used up while notification is off; left pending, it would surface as
    // soon as notification is turned on again.
    zorv.GetProperty(MenuKey("level"))->setString("docks");
    zorv.PostUpdate();
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_FALSE(zorv.GetProperties()->anyChanged());
    zorv.EnablePropertyNotification(true);
    zorv.RemovePropertyChangeListener(&listener);
    // The value differs from "docks", so this is a real change with notification on, and the
    // silence can only come from the removal.
    zorv.GetProperty(MenuKey("level"))->setString("mines");
    zorv.PostUpdate();
    EXPECT_TRUE(listener.heard.empty());
}

TEST(MenuSystem, TheExtraContainerGetsOnePassAndListenersAreNotTold) {
    CZorv zorv;
    RecordingListener listener;
    zorv.AddPropertyChangeListener(&listener);
    CZorvProperties extra;
    zorv.SetExtraProperties(&extra);
    extra.getProperty(MenuKey("host_ready"))->setBool(true);
    zorv.PostUpdate();
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_FALSE(extra.anyChanged());
    // The container is declared after the menu system and so is destroyed first; detaching it
    // leaves no pointer to a dead object.
    zorv.SetExtraProperties(nullptr);
}

TEST(MenuSystem, InitialiseMakesTheReadOnlyTooltipContainer) {
    CZorv zorv;
    zorv.Initialise();
    // The lookup uses findProperty because GetProperty makes a missing property, which would hide
    // an Initialise that never made it.
    CZorvProperty* tooltip = zorv.GetProperties()->findProperty(MenuKey("tooltip"));
    ASSERT_NE(tooltip, nullptr);
    ASSERT_EQ(tooltip->getType(), kQvPropertyType_Container);
    CZorvProperties* tips = tooltip->getContainer();
    ASSERT_NE(tips, nullptr);
    EXPECT_TRUE(tips->IsReadOnly());
    EXPECT_FALSE(tips->findProperty(MenuKey("active"))->getBool());
    EXPECT_STREQ(tips->findProperty(MenuKey("tag"))->getText(), "No tip");
}

TEST(MenuSystem, ADispatchThatNeverSettlesStopsAfterItsPassLimit) {
    CZorv zorv;
    RecordingListener listener;
    zorv.AddPropertyChangeListener(&listener);
    // Each report changes the other property: without a limit the passes would never end.
    listener.onChange = [&](CZorvProperty& property) {
        const bool ping = property.getIndex() == MenuKey("ping");
        CZorvProperty* other = zorv.GetProperty(MenuKey(ping ? "pong" : "ping"));
        // Adding 1 makes each write a new value, so it counts as a change each time.
        other->setS32(other->getS32() + 1);
    };
    zorv.GetProperty(MenuKey("ping"))->setS32(0);
    zorv.DispatchPropertyChanges();
    // Each pass reports one key: ping, then pong, then ping again. The number of keys heard
    // therefore equals the number of passes run.
    EXPECT_EQ(listener.heard.size(), static_cast<std::size_t>(CZorv::kMaxDispatchPasses));
    EXPECT_TRUE(zorv.GetProperties()->anyChanged()) << "the rest waits for the next frame";
    // Without the callback, the one change left over is reported and raises no other, so this
    // dispatch settles.
    listener.onChange = nullptr;
    zorv.DispatchPropertyChanges();
    EXPECT_FALSE(zorv.GetProperties()->anyChanged());
}

TEST(MenuSystem, APropertyRemovedDuringItsReportStaysValidUntilThePassEnds) {
    CZorv zorv;
    RecordingListener first, second;
    zorv.AddPropertyChangeListener(&first);
    zorv.AddPropertyChangeListener(&second);
    first.onChange = [&](CZorvProperty& property) {
        zorv.RemoveProperty(property.getIndex());
        // This empties the container during the first key's report, while the other key of the
        // same pass is still to be reported. Both listeners must still be able to read that
        // property.
        zorv.GetProperties()->deleteAll();
    };
    second.onChange = [&](CZorvProperty& property) { EXPECT_EQ(property.getS32(), 3); };
    zorv.GetProperty(MenuKey("a"))->setS32(3);
    zorv.GetProperty(MenuKey("b"))->setS32(3);
    zorv.DispatchPropertyChanges();  // ASan: no use after free
    // One report for each of a and b: deleting them midway must not cut the pass short.
    EXPECT_EQ(second.heard.size(), 2u);
    EXPECT_EQ(zorv.GetProperties()->count(), 0u);
}

TEST(MenuSystem, ContainersThatReferToThemselvesCountAsUnchanged) {
    CZorvProperties a, b;
    a.getProperty(MenuKey("b"))->setContainer(&b);
    b.getProperty(MenuKey("a"))->setContainer(&a);
    // Latching and clearing once settles whatever the two links raised, so the checks below start
    // from a quiet state. Both calls must also end although a leads to b and back to a.
    a.latchChanged();
    a.clearNotified();
    EXPECT_FALSE(a.anyChanged());
    EXPECT_FALSE(a.hasChanged(MenuKey("*")));
    b.getProperty(MenuKey("score"))->setS32(1);
    EXPECT_TRUE(a.anyChanged()) << "a change below the cycle is still seen";
    // Latching through a reaches the score inside b, and clearing through a must leave b without a
    // pending change as well.
    a.latchChanged();
    EXPECT_TRUE(a.anyNotifying());
    a.clearNotified();
    EXPECT_FALSE(b.anyChanged());
    // Both links are dropped while both containers still exist; b is destroyed first, and a would
    // otherwise still point to it.
    a.deleteAll();
    b.deleteAll();
}

TEST(MenuSystem, ThreadsReadAndWriteWhileThePassesRun) {
    CZorv zorv;
    RecordingListener listener;
    zorv.AddPropertyChangeListener(&listener);
    constexpr int kThreads = 8;
    constexpr int kOperations = 20000;
    constexpr int kKeys = 64;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kOperations; ++i) {
                // This works because kKeys is a multiple of kThreads, so k % 8 is always t: thread
                // 3 writes keys 3, 11, 19 and so on up to 59. With shared keys, the read-back
                // below could see another thread's value.
                const int k = (i * kThreads + t) % kKeys;  // each key has one writing thread
                CZorvProperty* property = zorv.GetProperty(static_cast<CZorvPropertyIndex>(1000 + k));
                property->setS32(i);
                EXPECT_EQ(property->getS32(), i);
                // This marks a change without a new value. As 7 and 8 share no factor, each key
                // gets its turn.
                if (i % 7 == 0) property->markChanged();
            }
            // Counting down comes last in the thread, so the main thread keeps dispatching until
            // the writes are over.
            running.fetch_sub(1);
        });
    while (running.load() > 0) zorv.DispatchPropertyChanges();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(zorv.GetProperties()->count(), static_cast<std::size_t>(kKeys));
    for (int k = 0; k < kKeys; ++k) {
        // The last i that wrote key k: the greatest i < kOperations with (i * kThreads + t) % kKeys == k.
        int last = -1;
        for (int t = 0; t < kThreads; ++t)
            for (int i = kOperations - 1; i >= 0; --i)
                if ((i * kThreads + t) % kKeys == k) {
                    // Just one t matches a given key. For key 59 that is t = 3 with i = 19999; for
                    // key 0 it is t = 0 with i = 19992.
                    last = std::max(last, i);
                    // This leaves only the loop over i; counting down, the first match is the
                    // greatest.
                    break;
                }
        EXPECT_EQ(zorv.GetProperties()->findProperty(static_cast<CZorvPropertyIndex>(1000 + k))->getS32(), last);
    }
}

TEST(MenuSystemWrapper, PassesDoNothingUntilTheFirstMenuIsPushed) {
    QV::CMenuSystemWrapper wrapper;
    auto* zorv = new CZorv;
    ASSERT_TRUE(wrapper.Attach(zorv));
    RecordingListener listener;
    wrapper.AddPropertyChangeListener(&listener);
    wrapper.GetProperty(MenuKey("music"))->setBool(true);
    // Update returns false both before and after the start here, so the listener's record is what
    // tells the two states apart.
    EXPECT_FALSE(wrapper.Update());
    wrapper.PostUpdate();
    wrapper.Draw();
    EXPECT_TRUE(listener.heard.empty());

    // This opens the passes without a real menu. The music change made earlier must have stayed
    // pending to be heard now.
    wrapper.MarkStarted();
    EXPECT_FALSE(wrapper.Update());
    wrapper.PostUpdate();
    wrapper.Draw();
    // Only presence is checked, so other keys reported in the same pass do not matter.
    EXPECT_NE(std::find(listener.heard.begin(), listener.heard.end(), MenuKey("music")), listener.heard.end());
    wrapper.RemovePropertyChangeListener(&listener);
}

TEST(MenuSystemWrapper, TheLastWrapperTakesTheSharedTaskGroupsWithIt) {
    // The groups are shared by the whole process, so this holds only if no wrapper from another
    // test is still alive.
    EXPECT_EQ(QV::CMenuSystemWrapper::GetUpdateTaskGroup(), nullptr);
    {
        QV::CMenuSystemWrapper first;
        first.Attach(new CZorv);
        QV::TaskGroup* update = QV::CMenuSystemWrapper::GetUpdateTaskGroup();
        ASSERT_NE(update, nullptr);
        ASSERT_NE(QV::CMenuSystemWrapper::GetDrawTaskGroup(), nullptr);
        {
            QV::CMenuSystemWrapper second;
            second.Attach(new CZorv);
            EXPECT_EQ(QV::CMenuSystemWrapper::GetUpdateTaskGroup(), update) << "shared, not made again";
        }
        // The second wrapper is gone but the first still lives, so the same group must remain.
        EXPECT_EQ(QV::CMenuSystemWrapper::GetUpdateTaskGroup(), update);
    }
    EXPECT_EQ(QV::CMenuSystemWrapper::GetUpdateTaskGroup(), nullptr);
    EXPECT_EQ(QV::CMenuSystemWrapper::GetDrawTaskGroup(), nullptr);
    // After the teardown a new wrapper must be able to make the groups afresh.
    QV::CMenuSystemWrapper again;
    again.Attach(new CZorv);
    EXPECT_NE(QV::CMenuSystemWrapper::GetUpdateTaskGroup(), nullptr);
}

}  // namespace
