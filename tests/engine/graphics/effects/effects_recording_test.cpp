// The effects' replay records: automatic lumps (recorded only while recording, replayed both ways), effect
// changes, and the per-thread particle buffers committed as one item per 2048 records.
#include <gtest/gtest.h>

#include <thread>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/effects/qv_VFXGlobals.h"
#include "engine/graphics/effects/qv_VfxRecording.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/replay/replay_TestSupport.h"

namespace {

// Runs the effects' replay records through the real recorder: a test records between live frames,
// starts playback and checks the state after running backwards and then forwards. The fixture sets
// the recorder up again with larger buffers and registers the session types with it. The types
// belong to the recorder while the effects code keeps pointers to them, so set-up and tear-down
// must forget those pointers at the right moments. Particles take another path, through a buffer
// per thread that is committed as an item when it is full, when the kind changes or when the
// thread ends.
class VfxRecordingTest : public qv_replay_test::ReplayTest {
protected:
    void SetUp() override {
        ReplayTest::SetUp();
        // Staging buffers and a ring of the engine's sizes: a full particle item is larger than the
        // replay tests' own.
        qv_AR_PrintMemoryDiagnostics();
        qv_AR_Construct();
        ASSERT_EQ(qv_AR_Initialise(0x100000, 2000000), 0);
        qv_AR_RecordSwitchOn();
        // Registering does nothing while types are already held, so pointers left from an earlier
        // recorder have to be dropped first.
        qv_VfxRec_ForgetSessionTypes();
        qv_VfxRec_RegisterSessionTypes();
    }
    void TearDown() override {
        // Ending the thread commits what its buffer still holds, which needs the recorder and its
        // types, so it comes before the base class tears them down.
        qv_VfxRec_EndThread();
        if (qv_AR_IsPlayingBack()) qv_AR_StopPlayback();
        ReplayTest::TearDown();  // the recorder frees the types
        // Only now are the held pointers stale; forgetting them lets the next set-up register
        // afresh.
        qv_VfxRec_ForgetSessionTypes();
    }
    static void RunUntilHalted() {
        // The limit of 1000 updates turns a playback that never halts into a failed check instead
        // of a hang.
        for (int i = 0; i < 1000 && !qv_AR_IsHalted(); ++i) qv_AR_UpdatePlayback();
    }
};

TEST_F(VfxRecordingTest, TheTypesAreRegisteredOnceUndoneByBlending) {
    qvARSessionType* autoLump = qv_VfxRec_GetAutoLumpType();
    ASSERT_TRUE(autoLump);
    qv_VfxRec_RegisterSessionTypes();
    EXPECT_EQ(qv_VfxRec_GetAutoLumpType(), autoLump) << "a second registration does nothing";
    for (qvARSessionType* type : {autoLump, qv_VfxRec_GetEffectType(), qv_VfxRec_GetParticleType()}) {
        EXPECT_EQ(type->reverse_mode, 5) << type->name;
        EXPECT_EQ(type->search_window_ms, 500000) << type->name;
    }
    EXPECT_STREQ(autoLump->name, "VFX-AutoLump");
    EXPECT_STREQ(qv_VfxRec_GetEffectType()->name, "VFX-Effect");
    EXPECT_STREQ(qv_VfxRec_GetParticleType()->name, "VFX-Particle");
}

TEST_F(VfxRecordingTest, ADetachedAutomaticLumpIsRecordedOnlyWhileRecordingAndReplayedBothWays) {
    QV::Lump parent("effect");
    auto* spark = new QV::Lump("spark");
    parent.AppendChild(spark);
    qvM34 there;
    qv_M34_SetIdentity(&there);
    there.m[3][1] = 2.5f;
    spark->SetMatrix(there);

    qv_AR_RecordSwitchOff();
    qv_AR_RecordLumpMatrix(spark, spark->localMatrix);
    EXPECT_EQ(qv_VfxRec_GetAutoLumpType()->items_recorded, 0u) << "nothing is recorded while not recording";
    qv_AR_RecordSwitchOn();

    LiveFrame();
    // Recorded while the lump still has its parent, because running backwards must bring back both
    // this parent and this matrix.
    qv_AR_RecordLumpMatrix(spark, spark->localMatrix);
    spark->Detach();
    qvM34 moved = there;
    moved.m[3][1] = 9.0f;
    // Changing the matrix after the detach makes the restore visible: backwards must give 2.5
    // again, not 9.
    spark->SetMatrix(moved);
    LiveFrame();
    LiveFrame();
    EXPECT_EQ(qv_VfxRec_GetAutoLumpType()->items_recorded, 1u);

    // Backwards over the detach: the lump is back under its parent with its matrix.
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // The first resume after starting playback runs backwards until it halts; the resume after
    // that runs forwards.
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(spark->parent, &parent);
    EXPECT_FLOAT_EQ(spark->localMatrix.m[3][1], 2.5f);
    // Forwards again: detached.
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(spark->parent, nullptr);
    qv_AR_StopPlayback();
    delete spark;
}

TEST_F(VfxRecordingTest, AnEffectChangeIsRecordedOnlyForAnotherEffectAndReplayedIntoTheSlot) {
    int effect_a = 0, effect_b = 0;
    // The two ints only lend distinct addresses. Playback writes through the address of the slot,
    // so the variable has to outlive it.
    void* slot = &effect_a;
    LiveFrame();
    qv_VfxRec_RecordEffectChange(&slot, &effect_a, &effect_a);
    qv_VfxRec_RecordEffectChange(&slot, nullptr, &effect_a);
    EXPECT_EQ(qv_VfxRec_GetEffectType()->items_recorded, 0u) << "the same effect, or none before";
    qv_VfxRec_RecordEffectChange(&slot, &effect_a, &effect_b);
    slot = &effect_b;
    LiveFrame();
    LiveFrame();
    EXPECT_EQ(qv_VfxRec_GetEffectType()->items_recorded, 1u);
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(slot, &effect_a) << "backwards: the previous effect";
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(slot, &effect_b);
}

TEST_F(VfxRecordingTest, The2049thParticleOfAThreadFirstCommitsOneItemOf2048Records) {
    int arrays = 0, emitter_type = 0;
    qvARSessionType* type = qv_VfxRec_GetParticleType();
    LiveFrame();
    qv_VfxRec_BeginEffect(&emitter_type, nullptr);
    qvVfxParticleRecord record{};
    record.arrays = &arrays;
    for (int i = 0; i < 2048; ++i) {
        record.id = static_cast<std::uint32_t>(i + 1);
        ASSERT_TRUE(qv_VfxRec_AppendParticle(kQvVfxParticlesEmitted, record));
    }
    // Exactly 2048 records fill the buffer without committing it; only the next append finds no
    // room and writes the item.
    EXPECT_EQ(type->items_recorded, 0u);
    EXPECT_EQ(qv_VfxRec_BufferedParticles(), 2048);
    ASSERT_TRUE(qv_VfxRec_AppendParticle(kQvVfxParticlesEmitted, record));
    EXPECT_EQ(type->items_recorded, 1u);
    // With pointers of 8 bytes, 8 + 8 + 4 = 20 bytes precede the records.
    const std::uint32_t item = 8 + sizeof(void*) + 4 + 2048 * sizeof(qvVfxParticleRecord);
    EXPECT_EQ(type->gross_bytes, item) << "one block of one item of 2048 records";
    EXPECT_EQ(qv_VfxRec_BufferedParticles(), 1);

    // A removal is another kind: what the buffer holds goes first.
    ASSERT_TRUE(qv_VfxRec_AppendParticle(kQvVfxParticlesRemoved, record));
    // The second item holds the single emitted record left over from 2049 - 2048 = 1, and the
    // removal is now the only one buffered.
    EXPECT_EQ(type->items_recorded, 2u);
    // Another thread records into its own buffer.
    std::thread other([&] {
        qv_VfxRec_BeginEffect(&emitter_type, nullptr);
        qv_VfxRec_AppendParticle(kQvVfxParticlesEmitted, record);
        EXPECT_EQ(qv_VfxRec_BufferedParticles(), 1);
        // Commits the other thread's one record as the third item, while this thread's removal
        // stays buffered until its own end makes the fourth.
        qv_VfxRec_EndThread();
    });
    other.join();
    EXPECT_EQ(type->items_recorded, 3u);
    EXPECT_EQ(qv_VfxRec_BufferedParticles(), 1);
    qv_VfxRec_EndThread();
    EXPECT_EQ(type->items_recorded, 4u);
    EXPECT_EQ(qv_VfxRec_GetMode(), kQvVfxRecordNone);

    // Not recording: no mode, nothing buffered.
    qv_AR_SetStateSuspended();
    EXPECT_FALSE(qv_VfxRec_SetMode(kQvVfxRecordParticle, kQvVfxParticlesEmitted));
    EXPECT_FALSE(qv_VfxRec_AppendParticle(kQvVfxParticlesEmitted, record));
    qv_AR_SetStateRecording();
}

}  // namespace
