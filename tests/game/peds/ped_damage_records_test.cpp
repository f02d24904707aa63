// The replay records of a body's damage look: what raising the kind, changing the target and arriving at
// an end record, what playing the items forwards and backwards writes back, the clamping of the pairs, and
// the items whose record has gone.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/ped/PedDamageRecords.h"

namespace ped_damage_records_test {

// Runs each test against a freshly set up recorder. Items reads back what a record's own methods
// recorded, while Play hands a payload straight to a type's apply function, so recording and
// applying can be checked apart.
class PedDamageRecords : public ::testing::Test {
protected:
    void SetUp() override {
        qv_AR_Construct();
        ASSERT_EQ(qv_AR_Initialise(0x4000, 200000), 0);
        qv_AR_RecordSwitchOn();
        // The types belong to the recorder's current set-up, so they are registered anew for each
        // test, after the recorder has been initialised.
        PedReplay_RegisterDamageTypes();
        ASSERT_TRUE(qv_AR_IsRecording());
    }
    void TearDown() override {
        // Items leaves the replay playing, so a test that used it has to be taken out of playback
        // here.
        if (qv_AR_IsPlayingBack()) qv_AR_StopPlayback();
        // This call also drops the registered types, which is why the next SetUp can register them
        // again.
        qv_AR_PrintMemoryDiagnostics();
        qv_AR_RecordSwitchOff();
    }
    // The payloads of one type for the record, newest first.
    static std::vector<std::vector<std::uint8_t>> Items(PedDamageRecordType which, PedAppData* record) {
        struct Walk {
            std::vector<std::vector<std::uint8_t>> items;
        } walk;
        // The first call in a test switches from recording to playback and leaves it running;
        // later calls walk the same replay. Anything a test wants to find must therefore be
        // recorded before its first call.
        if (!qv_AR_IsPlayingBack()) {
            EXPECT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
        }
        qv_AR_Walk(PedReplay_GetDamageType(which), record, kQvARWalkBackwards,
                   [](qvARSessionType* type, void* object, const void* payload, std::int32_t, void* user) {
                       const auto* bytes = static_cast<const std::uint8_t*>(payload);
                       static_cast<Walk*>(user)->items.emplace_back(bytes,
                                                                    bytes + qv_AR_ItemSize(type, object, payload));
                       // Returning false lets the walk go on to the next older item, so every item
                       // of the record is collected.
                       return false;
                   },
                   0, nullptr, &walk, 0, nullptr, nullptr);
        return walk.items;
    }
    static void Play(PedDamageRecordType which, const void* payload, PedAppData* record, float direction) {
        qvARSessionType* type = PedReplay_GetDamageType(which);
        ASSERT_NE(type, nullptr);
        // Calls the type's function directly, without the player moving through the replay. The
        // sign of the direction selects forwards or backwards.
        type->apply(type, payload, nullptr, record, direction);
    }
    template <class T, std::size_t N>
    static std::vector<T> Values(const std::vector<std::uint8_t>& item) {
        std::vector<T> values(N);
        EXPECT_EQ(item.size(), N * sizeof(T));
        // A size mismatch is reported above but doesn't end the test, so the copy is bounded by
        // the smaller size and values that were not supplied stay zero.
        std::memcpy(values.data(), item.data(), std::min(item.size(), N * sizeof(T)));
        return values;
    }
};

TEST_F(PedDamageRecords, TheTypesAreRegisteredOncePerRecorderSetUp) {
    const int count = qv_AR_GetSessionTypeCount();
    PedReplay_RegisterDamageTypes();
    EXPECT_EQ(qv_AR_GetSessionTypeCount(), count);
    // The sizes match the payloads used below: 8 bytes hold two 32-bit values, 16 hold four.
    const struct {
        PedDamageRecordType which;
        const char* name;
        std::uint32_t bytes;
    } types[] = {{kPedRecordDamage, "sDamageAR", 8},
                 {kPedRecordTextureSwap, "sTextureSwapAR", 16},
                 {kPedRecordDamageAmount, "sDamageAmountAR", 16},
                 {kPedRecordDamageInterpolation, "sDamageAmInterpolOverAR", 8}};
    for (const auto& t : types) {
        const qvARSessionType* type = PedReplay_GetDamageType(t.which);
        ASSERT_NE(type, nullptr) << t.name;
        EXPECT_STREQ(type->name, t.name);
        EXPECT_EQ(type->item_size, t.bytes);
    }
    qv_AR_PrintMemoryDiagnostics();
    EXPECT_EQ(PedReplay_GetDamageType(kPedRecordDamage), nullptr) << "gone with the recorder's types";
}

TEST_F(PedDamageRecords, ARaisedKindIsRecordedAndPlaysBothWays) {
    PedAppData record;
    record.RaiseType(PedAppData::kTypeElectrocuted);
    record.RaiseType(PedAppData::kTypeBleeding);  // lower: neither taken nor recorded
    const auto items = Items(kPedRecordDamage, &record);
    ASSERT_EQ(items.size(), 1u);
    // The payload is the old kind, then the new one: 0 of a fresh record, then 2.
    EXPECT_EQ((Values<std::int32_t, 2>(items[0])), (std::vector<std::int32_t>{0, 2}));

    const std::int32_t item[2] = {3, 5};
    Play(kPedRecordDamage, item, &record, 1.0f);
    EXPECT_EQ(record.appDataType, 5);
    Play(kPedRecordDamage, item, &record, -1.0f);
    EXPECT_EQ(record.appDataType, 3) << "backwards the old kind comes back, although it is lower";
}

TEST_F(PedDamageRecords, ATargetChangeIsRecordedAndTheNewPairPlaysOnlyForwards) {
    PedAppData record;
    record.SetDamage(0.25f);
    record.SetDamage(1.7f);
    const auto items = Items(kPedRecordDamageAmount, &record);
    ASSERT_EQ(items.size(), 2u);
    // The order is old target, old previous, new target, new previous. The 1.7 is recorded already
    // clamped to 1, and the old target 0.25 becomes the new previous value.
    EXPECT_EQ((Values<float, 4>(items[0])), (std::vector<float>{0.25f, 0.0f, 1.0f, 0.25f}));
    EXPECT_EQ((Values<float, 4>(items[1])), (std::vector<float>{0.0f, 0.0f, 0.25f, 0.0f}));

    ASSERT_TRUE(qv_AR_IsPlayingBack());
    // The walk in Items left the replay playing. Rewinding, setting a speed and resuming give it a
    // positive playback speed, under which the forward Play below takes the new pair.
    qv_AR_RewindToOldest();
    qv_AR_SetSpeed(1.0f);
    qv_AR_Resume();
    ASSERT_GT(qv_AR_GetPlaybackSpeed(), 0.0f);
    // The new previous value, 0.9, deliberately exceeds the new target 0.6, so playing forwards
    // must cut it to 0.6.
    const float item[4] = {0.2f, 0.1f, 0.6f, 0.9f};
    Play(kPedRecordDamageAmount, item, &record, 1.0f);
    EXPECT_EQ(record.targetDamage, 0.6f);
    EXPECT_EQ(record.previousDamage, 0.6f) << "the previous value stays within the target";
    Play(kPedRecordDamageAmount, item, &record, -1.0f);
    EXPECT_EQ(record.targetDamage, 0.2f);
    EXPECT_EQ(record.previousDamage, 0.1f);
    qv_AR_StopPlayback();
    // The direction is forwards as before, but with playback stopped the target stays at 0.2 and
    // the item's 0.6 is not taken.
    Play(kPedRecordDamageAmount, item, &record, 1.0f);
    EXPECT_EQ(record.targetDamage, 0.2f) << "no replay running: the old pair";
}

TEST_F(PedDamageRecords, ArrivalsPutTheirPairBackClamped) {
    // The target is clamped to 0..1 first and the previous value then to that target. So {1.5,
    // 2.0} gives 1 and 1, and {-1, 0.5} gives 0 and 0, although 0.5 alone would be in range.
    const struct {
        float target, previous, wantTarget, wantPrevious;
    } cases[] = {{1.5f, 2.0f, 1.0f, 1.0f}, {0.4f, 0.7f, 0.4f, 0.4f}, {-1.0f, 0.5f, 0.0f, 0.0f}, {0.5f, 0.2f, 0.5f, 0.2f}};
    PedAppData record;
    for (const auto& c : cases) {
        const float item[2] = {c.target, c.previous};
        Play(kPedRecordDamageInterpolation, item, &record, 1.0f);
        EXPECT_EQ(record.targetDamage, c.wantTarget) << c.target << ", " << c.previous;
        EXPECT_EQ(record.previousDamage, c.wantPrevious) << c.target << ", " << c.previous;
    }
}

TEST_F(PedDamageRecords, AnItemOfARecordThatWentIsSkipped) {
    auto record = std::make_unique<PedAppData>();
    // Only the address is kept. The liveness check has to decide from it alone, since the object
    // behind it no longer exists after the reset.
    PedAppData* gone = record.get();
    EXPECT_TRUE(PedAppData_IsLive(gone));
    record.reset();
    EXPECT_FALSE(PedAppData_IsLive(gone));
    const std::int32_t kinds[2] = {0, 3};
    const float pair[2] = {0.5f, 0.5f};
    // Reaching the freed record would be a use after free (the sanitizer build sees it).
    Play(kPedRecordDamage, kinds, gone, 1.0f);
    Play(kPedRecordDamageInterpolation, pair, gone, 1.0f);
}

}  // namespace ped_damage_records_test
