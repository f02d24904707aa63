// The active-data service's shared script state: made with the service and left unlocked, its lock the
// brackets' lock, destroyed with the service.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/system/services/qv_ServiceActiveData.h"

namespace active_data_test {

// A stand-in script state: a recursive lock and counters.
struct FakeScript {
    // Recursive, so the thread that holds it may lock it again; each lock then needs its own
    // unlock before another thread gets in.
    std::recursive_mutex lock;
    // Static, so the counts outlive the state they describe and can be checked after its deletion.
    static inline int made = 0;
    static inline int destroyed = 0;
};

// The service sees the state only as a void pointer, so each hook casts it back to FakeScript.
const qvActiveDataScriptHooks kHooks = {
    [] () -> void* {
        ++FakeScript::made;
        return new FakeScript();
    },
    [](void* state) {
        ++FakeScript::destroyed;
        delete static_cast<FakeScript*>(state);
    },
    [](void* state) { static_cast<FakeScript*>(state)->lock.lock(); },
    [](void* state) { static_cast<FakeScript*>(state)->lock.unlock(); },
};

// Whether another thread can take the script's lock at once.
bool FreeForOthers(FakeScript* script) {
    // The attempt needs a thread of its own: on the owning thread a recursive try_lock would
    // succeed and hide the hold. Joining before the return makes the plain bool readable here.
    bool free = false;
    std::thread([&] {
        free = script->lock.try_lock();
        if (free) script->lock.unlock();
    }).join();
    return free;
}

class ActiveDataScript : public ::testing::Test {
protected:
    // The hooks go in before a test creates the service, because creation is what calls the first
    // of them.
    void SetUp() override {
        FakeScript::made = FakeScript::destroyed = 0;
        qv_ActiveData_SetScriptHooks(&kHooks);
    }
    // Removes the service a test leaves behind, such as the second one made in
    // DestroyedOnceWithTheService.
    void TearDown() override {
        qv_Service_DeleteActiveData();
        qv_ActiveData_ResetState();
    }
};

TEST_F(ActiveDataScript, MadeWithTheServiceAndLeftUnlocked) {
    QV::ActiveDataService* service = qv_Service_CreateActiveData();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(QV::ActiveDataService::Get(), service);
    EXPECT_EQ(FakeScript::made, 1);
    auto* script = static_cast<FakeScript*>(service->GetScriptState());
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(FreeForOthers(script));
    EXPECT_EQ(QV::ActiveDataService::GetUseFlag(), QV::ActiveDataService::kUseFlagLive);
}

TEST_F(ActiveDataScript, BracketsTakeTheScriptsLockOnce) {
    QV::ActiveDataService* service = qv_Service_CreateActiveData();
    auto* script = static_cast<FakeScript*>(service->GetScriptState());
    {
        qvServiceUseGuard<QV::ActiveDataService> outer(QV::ActiveDataService::Instance());
        EXPECT_EQ(QV::ActiveDataService::GetUseFlag(), QV::ActiveDataService::kUseFlagInUse);
        EXPECT_EQ(QV::ActiveDataService::GetUseCount(), 1);
        EXPECT_FALSE(FreeForOthers(script));
        // A nested pair on the same thread: its Unlock must not give up the hold that outer took.
        service->Lock();
        service->Unlock();
        EXPECT_FALSE(FreeForOthers(script)) << "the outer use still holds it";
    }
    EXPECT_EQ(QV::ActiveDataService::GetUseCount(), 0);
    EXPECT_TRUE(FreeForOthers(script));
}

TEST_F(ActiveDataScript, AnotherThreadsBracketWaitsForTheOuterEnd) {
    qv_Service_CreateActiveData();
    std::mutex events;
    std::condition_variable changed;
    bool second_in = false;
    // Declared outside the block because it can be joined only after outer ends; a join inside
    // would wait for a thread that is itself waiting for outer.
    std::thread second;
    {
        qvServiceUseGuard<QV::ActiveDataService> outer(QV::ActiveDataService::Instance());
        second = std::thread([&] {
            // Taken before events, so this thread does not hold events while it waits for the
            // service.
            qvServiceUseGuard<QV::ActiveDataService> use(QV::ActiveDataService::Instance());
            std::lock_guard<std::mutex> guard(events);
            second_in = true;
            changed.notify_all();
        });
        {
            std::lock_guard<std::mutex> guard(events);
            // Holds whether the second thread is already waiting or has not started yet, since the
            // flag is set only after its guard is built.
            EXPECT_FALSE(second_in);
        }
    }
    std::unique_lock<std::mutex> wait(events);
    // The predicate is tested before sleeping, so a notification sent before this wait began is
    // not missed.
    EXPECT_TRUE(changed.wait_for(wait, std::chrono::seconds(30), [&] { return second_in; }));
    // The wait returns with events locked; the second thread may still need it to finish, so it is
    // released before the join.
    wait.unlock();
    second.join();
}

TEST_F(ActiveDataScript, DestroyedOnceWithTheService) {
    QV::ActiveDataService* service = qv_Service_CreateActiveData();
    EXPECT_TRUE(service->DestroyScriptState());
    // A repeat with no state left still reports success and leaves the count at 1.
    EXPECT_TRUE(service->DestroyScriptState());
    EXPECT_EQ(FakeScript::destroyed, 1);
    EXPECT_EQ(service->GetScriptState(), nullptr);
    qv_Service_DeleteActiveData();
    EXPECT_EQ(FakeScript::destroyed, 1);
    EXPECT_EQ(QV::ActiveDataService::Instance(), nullptr);
    {
        // With no service the guard is built on null and tests false.
        qvServiceUseGuard<QV::ActiveDataService> none(QV::ActiveDataService::Instance());
        EXPECT_FALSE(none);
    }
    // Made again: a new script state.
    qv_Service_CreateActiveData();
    // Counted since SetUp: one state for each of the two creations.
    EXPECT_EQ(FakeScript::made, 2);
}

}  // namespace active_data_test
