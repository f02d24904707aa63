// The debris manager: filing, the timing and perception of removals, rewinds of a network race, the replay
// record of a removal, and the default item's lumps.
#include "game/rules/debris/CDebrisManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/replay_TestSupport.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

// A piece of litter per key, at a position per key; it lets its pieces go unless told not to, and logs
// what the manager and the replay ask of it.
class TestItem final : public IDebrisItem {
public:
    void Release(DebrisKey key) override { log.push_back("release " + std::to_string(key)); }
    // Counts the question before answering it, so refusals are counted too. A key never asked
    // about reads as 0, since the map creates missing counters at zero.
    bool MayRemove(DebrisKey key) override {
        ++asked[key];
        return !refusing;
    }
    void Restore(DebrisKey key) override { log.push_back("restore " + std::to_string(key)); }
    // A key without a set position gets the origin. The returned pointer stays valid while other
    // keys are added, because a std::map does not move its elements.
    const float* GetPosition(DebrisKey key) override { return positions[key].data(); }
    // On false the outputs are left untouched. On true the pointer leads into this item's own
    // buffer, so the description must not change while the caller reads it.
    bool Describe(DebrisKey, std::uint32_t* size, const std::uint8_t** data) override {
        if (!describes) return false;
        *size = static_cast<std::uint32_t>(description.size());
        *data = description.data();
        return true;
    }
    void ReplayForwards(DebrisKey key, const std::uint8_t* data, std::uint32_t size) override {
        log.push_back("forwards " + std::to_string(key) + " " + std::string(data, data + size));
    }
    void ReplayBackwards(DebrisKey key) override { log.push_back("backwards " + std::to_string(key)); }

    bool refusing = false;
    bool describes = false;
    std::vector<std::uint8_t> description;
    std::map<DebrisKey, std::array<float, 3>> positions;
    std::map<DebrisKey, int> asked;
    std::vector<std::string> log;
};

class TestObserver final : public IDebrisObserver {
public:
    // Row 3 of the matrix holds the translation, so the observer stands at (x, 0, 0) with
    // everything else zero.
    explicit TestObserver(float x) { matrix.m[3][0] = x; }
    qvM34 GetDebrisObserverMatrix() override { return matrix; }
    qvM34 matrix{};
};

class Debris : public qv_replay_test::ReplayTest {
protected:
    void SetUp() override {
        ReplayTest::SetUp();
        qv_Time_SetMechanicsMs(kStart);
    }
    void TearDown() override {
        qv_Time_ResetMechanicsState();
        ReplayTest::TearDown();
    }
    // Runs the manager's step at each millisecond time from `from` to `to` (both included).
    static void StepThrough(CDebrisManager& manager, std::int32_t from, std::int32_t to, std::int32_t step = 10) {
        // The end time is reached only if the span is a multiple of the step: 5000 to 24990 in
        // steps of 10 ends exactly on 24990. The clock is set before each update because the
        // manager reads its time from it.
        for (std::int32_t t = from; t <= to; t += step) {
            qv_Time_SetMechanicsMs(t);
            manager.Update();
        }
    }
    static constexpr std::int32_t kStart = 5000;
};

TEST_F(Debris, APairIsFiledOnceAndTheKeyMapFollowsTheNewestEntry) {
    // A window of 0 stands for a race without network history, where a removed piece is released
    // at once. The network tests pass kNetworkHistoryWindowMs instead.
    CDebrisManager manager(0);
    TestItem item;
    DebrisEntry* first = manager.Add(0.1f, &item, 7);
    ASSERT_NE(first, nullptr);
    // A piece of this strength lives 20 seconds before its first test: 5000 + 20000 = 25000.
    EXPECT_EQ(first->expiry, kStart + 20000);
    EXPECT_EQ(first->added, kStart);
    EXPECT_EQ(manager.Add(0.1f, &item, 7), nullptr) << "the same (item, key) is refused";
    EXPECT_EQ(manager.GetFiledCount(), 1u);

    // Another item's piece under the same key takes the key over.
    TestItem other;
    DebrisEntry* second = manager.Add(0.1f, &other, 7);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(manager.FindByKey(7), second);
    // No item given: the default item's.
    DebrisEntry* loose = manager.Add(3.0f, nullptr, 9);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->item, &manager.GetDefaultItem());

    // Removing the entry the key names takes the mapping with it, so a later RemoveByKey is harmless.
    manager.Remove(second);
    // The key does not fall back to the older entry, although that one is still filed under 7.
    // From here it can be reached only through its entry pointer.
    EXPECT_EQ(manager.FindByKey(7), nullptr);
    manager.RemoveByKey(7);
    EXPECT_TRUE(manager.IsFiled(first)) << "the older piece of the key is not touched";
    manager.RemoveByKey(9);
    // Of the three entries filed, the second and the loose one are gone; the first remains.
    EXPECT_EQ(manager.GetFiledCount(), 1u);
    manager.EraseKey(7);
    EXPECT_TRUE(item.log.empty()) << "removals by the caller never tell the item";
}

TEST_F(Debris, WithoutObserversAPieceGoesAtItsFirstTestAndARefusingOneIsAskedEachSecond) {
    CDebrisManager manager(0);
    TestItem willing, refusing;
    refusing.refusing = true;
    manager.Add(0.1f, &willing, 1);
    manager.Add(0.1f, &refusing, 2);
    // Ends at 24990, one step short of the expiry at 25000, so neither piece may have been asked
    // or released yet.
    StepThrough(manager, kStart, kStart + 19990);
    EXPECT_TRUE(willing.log.empty());
    EXPECT_EQ(refusing.asked[2], 0);

    StepThrough(manager, kStart + 20000, kStart + 20000);
    EXPECT_EQ(willing.log, std::vector<std::string>{"release 1"});
    EXPECT_EQ(refusing.asked[2], 1);
    // Runs from 25010 to 25990, all inside the first second after expiry. The next test falls on
    // 26000.
    StepThrough(manager, kStart + 20010, kStart + 20990);
    EXPECT_EQ(refusing.asked[2], 1) << "tests come on whole seconds after expiry only";
    StepThrough(manager, kStart + 21000, kStart + 21000);
    EXPECT_EQ(refusing.asked[2], 2);
    EXPECT_EQ(manager.GetFiledCount(), 1u);
    manager.Clear();
    EXPECT_EQ(manager.GetFiledCount(), 0u);
    EXPECT_TRUE(refusing.log.empty()) << "Clear frees filed entries without telling their items";
}

TEST_F(Debris, APieceIsKeptWhileAnObserverPerceivesIt) {
    struct Case {
        float strength;
        float distance;
        bool kept;
    };
    // The limit lies between 49 and 60 for strength 0.1 and between 270 and 280 for strength 3.
    // Thirty times the strength thus reaches only about five times as far.
    const Case cases[] = {
        {0.1f, 40.0f, true}, {0.1f, 60.0f, false}, {0.1f, 49.0f, true}, {3.0f, 270.0f, true}, {3.0f, 280.0f, false},
    };
    for (const Case& c : cases) {
        // The previous case left the clock at 25000. Without this the next piece would expire at
        // 45000 and never be tested.
        qv_Time_SetMechanicsMs(kStart);
        CDebrisManager manager(0);
        TestItem item;
        item.positions[1] = {c.distance, 0.0f, 0.0f};
        TestObserver far(10000.0f), near(0.0f);
        // The distant observer is added first, so a check that stopped at the first one would
        // wrongly let the near pieces go.
        manager.AddObserver(&far);
        manager.AddObserver(&near);
        manager.Add(c.strength, &item, 1);
        StepThrough(manager, kStart + 20000, kStart + 20000);
        EXPECT_EQ(manager.GetFiledCount() == 1, c.kept) << c.strength << " at " << c.distance;
        EXPECT_EQ(item.asked[1], c.kept ? 0 : 1) << "a perceived piece is not asked";
    }
}

TEST_F(Debris, ANetworkRewindBringsRemovalsBackAndTakesLaterAdditionsOut) {
    CDebrisManager manager(CDebrisManager::kNetworkHistoryWindowMs);
    TestItem item;
    manager.Add(0.1f, &item, 1);
    // The piece expires at 25000 and leaves the filed ones, but it stays pending so that a rewind
    // can still bring it back.
    StepThrough(manager, kStart + 20000, kStart + 20000);
    EXPECT_EQ(manager.GetFiledCount(), 0u);
    EXPECT_EQ(manager.GetPendingCount(), 1u);
    EXPECT_TRUE(item.log.empty()) << "the release waits for the history window";

    qv_Time_SetMechanicsMs(kStart + 20500);
    DebrisEntry* late = manager.Add(0.1f, &item, 2);
    ASSERT_NE(late, nullptr);
    DebrisEntry* removed = manager.Add(0.1f, &item, 3);
    qv_Time_SetMechanicsMs(kStart + 20600);
    manager.Remove(removed);

    // Goes back to 24990, before the removal at 25000. Piece 1 is filed again. Pieces 2 and 3 were
    // added at 25500 and vanish; the removal of 3 at 25600 must not bring it back.
    manager.Rewind(kStart + 19990);
    EXPECT_EQ(item.log, std::vector<std::string>{"restore 1"});
    EXPECT_EQ(manager.GetFiledCount(), 1u) << "only the first piece is filed again";
    EXPECT_NE(manager.FindByKey(1), nullptr);
    EXPECT_EQ(manager.FindByKey(2), nullptr) << "the later addition is taken out";
    EXPECT_EQ(manager.FindByKey(3), nullptr);
    EXPECT_EQ(manager.GetPendingCount(), 0u);
}

TEST_F(Debris, ANetworkRaceReleasesAfterTheWindowAndPrunesItsHistory) {
    CDebrisManager manager(CDebrisManager::kNetworkHistoryWindowMs);
    TestItem item;
    for (DebrisKey key = 1; key <= 3; ++key) manager.Add(0.1f, &item, key);
    manager.Remove(manager.FindByKey(3));
    // Three additions and the caller's removal of piece 3 make four records.
    EXPECT_EQ(manager.GetHistorySize(), 4u);
    StepThrough(manager, kStart + 20000, kStart + 20000);
    EXPECT_EQ(manager.GetHistorySize(), 0u) << "records older than the window are of no rewind's use";
    // Only pieces 1 and 2, removed by the manager itself, wait for a release. Piece 3 was removed
    // by the caller, which owes its item no message.
    EXPECT_EQ(manager.GetPendingCount(), 2u);
    // Three seconds after the removals at 25000, the steps at 28000 and 28010 must have released
    // both pieces, in the order they were filed.
    StepThrough(manager, kStart + 23000, kStart + 23010);
    EXPECT_EQ(item.log, (std::vector<std::string>{"release 1", "release 2"}));
    EXPECT_EQ(manager.GetPendingCount(), 0u);

    // RemoveAllRemovable takes every willing piece out at once, its release waiting as well.
    TestItem stubborn;
    stubborn.refusing = true;
    qv_Time_SetMechanicsMs(kStart + 30000);
    manager.Add(0.1f, &item, 5);
    manager.Add(0.1f, &stubborn, 6);
    // Piece 5 was filed a moment ago and has not expired, yet it goes: only the item's consent
    // counts here. The refusing item keeps piece 6 filed.
    manager.RemoveAllRemovable();
    EXPECT_EQ(manager.GetPendingCount(), 1u);
    EXPECT_EQ(manager.FindByKey(6)->item, &stubborn);
    manager.Clear();
    EXPECT_EQ(item.log.back(), "release 5") << "Clear releases what is pending";
}

TEST_F(Debris, AnItemThatGoesFirstLeavesNoEntryTheManagerCouldAskItAbout) {
    CDebrisManager manager(CDebrisManager::kNetworkHistoryWindowMs);
    // Held by pointer so that the test can destroy the item while the manager lives on.
    auto going = std::make_unique<TestItem>();
    TestItem staying;
    for (DebrisKey key = 1; key <= 3; ++key) manager.Add(0.1f, going.get(), key);
    manager.Add(0.1f, &staying, 4);
    manager.Remove(manager.FindByKey(3));  // in the history
    qv_Time_SetMechanicsMs(kStart + 20000);
    manager.RemoveAllRemovable();  // 1, 2 and 4 wait for their release
    manager.Add(0.1f, going.get(), 5);  // filed
    ASSERT_EQ(manager.GetPendingCount(), 3u);
    ASSERT_EQ(manager.GetFiledCount(), 1u);

    // Must come before the item is destroyed. It clears the item from all three places set up
    // above: the filed entries, the waiting releases and the history.
    manager.ForgetItem(going.get());
    going.reset();
    EXPECT_EQ(manager.GetFiledCount(), 0u);
    EXPECT_EQ(manager.GetPendingCount(), 1u);
    EXPECT_EQ(manager.FindByKey(5), nullptr);
    // Neither a rewind nor a clear reaches the gone item (ASan would see it); the other item is served.
    manager.Rewind(kStart - 1);
    manager.Clear();
    EXPECT_EQ(staying.log, (std::vector<std::string>{"restore 4"}));
}

TEST_F(Debris, AnItemThatGoesAndOwnsItsPiecesGetsItsWaitingOnesReleasedFirst) {
    CDebrisManager manager(CDebrisManager::kNetworkHistoryWindowMs);
    auto going = std::make_unique<TestItem>();
    TestItem staying;
    manager.Add(0.1f, going.get(), 1);
    manager.Add(0.1f, going.get(), 2);
    manager.Add(0.1f, &staying, 3);
    qv_Time_SetMechanicsMs(kStart + 20000);
    manager.RemoveAllRemovable();  // all three wait for their release
    manager.Add(0.1f, going.get(), 4);  // filed
    manager.Remove(manager.FindByKey(4));  // in the history

    // Unlike ForgetItem, this first releases what is waiting, so the item must still be alive.
    // Piece 4 gets no release because the caller removed it.
    manager.ReleaseAndForgetItem(going.get());
    EXPECT_EQ(going->log, (std::vector<std::string>{"release 1", "release 2"})) << "only its waiting pieces";
    going.reset();
    EXPECT_EQ(manager.GetPendingCount(), 1u);
    EXPECT_EQ(manager.GetFiledCount(), 0u);
    // A rewind takes back only the other item's piece; its release comes with the clear.
    manager.Rewind(kStart + 10000);
    EXPECT_EQ(manager.GetFiledCount(), 1u);
    manager.RemoveAllRemovable();
    manager.Clear();
    EXPECT_EQ(staying.log, (std::vector<std::string>{"restore 3", "release 3"}));
}

TEST_F(Debris, OutsideNetworkRacesARemovalIsRecordedWhenTheItemDescribesIt) {
    CDebrisManager manager(0);
    ASSERT_NE(CDebrisManager::GetReplayType(), nullptr);
    EXPECT_STREQ(CDebrisManager::GetReplayType()->name, "Debris");
    // The count is taken as a baseline and only its growth is checked, so earlier records do not
    // matter.
    const std::uint32_t before = CDebrisManager::GetReplayType()->items_recorded;
    TestItem silent, telling;
    telling.describes = true;
    telling.description = {'a', 'b', 'c'};
    LiveFrame();
    const std::int32_t now = qv_Time_GetMechanicsMs();
    manager.Add(0.1f, &silent, 1);
    manager.Add(0.1f, &telling, 2);
    // Exactly the expiry time of both pieces, so the single update below removes the two of them.
    qv_Time_SetMechanicsMs(now + 20000);
    manager.Update();
    EXPECT_EQ(CDebrisManager::GetReplayType()->items_recorded, before + 1);
    // The five header bytes and the three described ones make 8, which is already a whole number
    // of four-byte words.
    EXPECT_EQ(qv_AR_ItemSize(CDebrisManager::GetReplayType(), nullptr,
                             std::array<std::uint8_t, 5>{0, 0, 0, 0, 3}.data()),
              8u)
        << "header and three bytes, rounded up to whole words";
    LiveFrame();
    LiveFrame();

    // Played back, the recorded removal goes to its item both ways.
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // The first run goes backwards and the second forwards, which gives the order of the last two
    // log lines expected below.
    ASSERT_EQ(qv_AR_Resume(), 0);
    for (int i = 0; i < 1000 && !qv_AR_IsHalted(); ++i) qv_AR_UpdatePlayback();
    ASSERT_EQ(qv_AR_Resume(), 0);
    for (int i = 0; i < 1000 && !qv_AR_IsHalted(); ++i) qv_AR_UpdatePlayback();
    qv_AR_StopPlayback();
    const std::vector<std::string> expected = {"release 2", "backwards 2", "forwards 2 abc"};
    EXPECT_EQ(telling.log, expected);
    // An item that declines to describe its removal is released as usual but hears nothing from
    // the replay.
    EXPECT_EQ(silent.log, std::vector<std::string>{"release 1"});
}

TEST_F(Debris, TheDefaultItemTakesItsLumpOutAndReportsItsPosition) {
    auto parent = std::make_unique<QV::Lump>("parent");
    auto piece = std::make_unique<QV::Lump>("piece");
    ASSERT_EQ(parent->AppendChild(piece.get()), 0);
    piece->SetPosition({1.0f, 2.0f, 3.0f});
    CDefaultDebrisItem item;
    // The key is made from the lump's address, which is how the default item finds the lump again
    // without a table of its own.
    const DebrisKey key = CDefaultDebrisItem::KeyOf(piece.get());
    const float* position = item.GetPosition(key);
    EXPECT_FLOAT_EQ(position[1], 2.0f);
    EXPECT_TRUE(item.MayRemove(key));
    // Starts at 9 so that the 0 checked below proves Describe wrote it. True with size 0 means the
    // removal is recorded but carries no bytes.
    std::uint32_t size = 9;
    const std::uint8_t* data = nullptr;
    EXPECT_TRUE(item.Describe(key, &size, &data));
    EXPECT_EQ(size, 0u);
    // Only takes the lump out of its parent; the test's own pointer still owns it.
    item.Release(key);
    EXPECT_EQ(QV::Lump::GetChildCount(parent.get()), 0);
}

// What a piece's maker hands the default item lives until the race's debris manager goes, and then goes
// with it, in the order it was handed over.
TEST_F(Debris, TheDefaultItemKeepsWhatItAdoptsUntilTheManagerGoes) {
    struct Kept : CDebrisAdopted {
        Kept(std::vector<int>* log, int n) : log(log), n(n) {}
        // Logs its number on destruction, which makes both the moment and the order visible.
        ~Kept() override { log->push_back(n); }
        std::vector<int>* log;
        int n;
    };
    // Declared outside the manager's block because the adopted objects write to it while the
    // manager is being destroyed.
    std::vector<int> gone;
    {
        CDebrisManager manager(0);
        manager.GetDefaultItem().Adopt(std::make_unique<Kept>(&gone, 1));
        manager.GetDefaultItem().Adopt(nullptr);
        manager.GetDefaultItem().Adopt(std::make_unique<Kept>(&gone, 2));
        EXPECT_EQ(manager.GetDefaultItem().GetAdoptedCount(), 2u) << "nothing is kept for null";
        // An ordinary update must not let go of adopted objects; only the end of the manager does.
        manager.Update();
        EXPECT_TRUE(gone.empty());
    }
    EXPECT_EQ(gone, (std::vector<int>{1, 2}));
}

}  // namespace
