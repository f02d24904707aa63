// The platform's voice chat: publishing to the transport, the players' talk state and mute flags, and the
// playback rings (without an audio system, so no sound plays).
#include <gtest/gtest.h>

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/services/qv_GogTransport.h"
#include "engine/services/qv_GogVoiceChatService.h"

namespace {

using namespace QV::PlatformDependentServices;

// A session with one local host member and two players. Both players hang on that same member;
// "You" counts as remote only because it lacks the local player flag.
class VoiceChatTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_GogTransport_Reset();
        ASSERT_EQ(qv_DataDist_Init(), 0);
        // No operations are filled in, since these tests pass no packets through the layer.
        provider = qvSessionProvider{};
        ASSERT_EQ(qv_DataDist_AttachTransport(&provider), 0);
        ASSERT_EQ(qv_DataDist_Host(nullptr), 0);
        qvNetMemberDesc self;
        ASSERT_EQ(qv_DataDist_AddMember(&self, kQvNetMemberLocal | kQvNetMemberHost, 0, &local), 0);
        ASSERT_EQ(qv_DataDist_CreatePlayer(0, "Me", kQvPlayerLocal, local, &me), 0);
        ASSERT_EQ(qv_DataDist_CreatePlayer(1, "You", 0, local, &you), 0);
        ASSERT_EQ(qv_DataDist_GetState(), kQvNetStateInSession);
    }
    void TearDown() override {
        qv_DataDist_Shutdown();
        qv_GogTransport_Reset();
    }
    qvSessionProvider provider;
    qvNetMember* local = nullptr;
    QV::NetworkPlayer* me = nullptr;
    QV::NetworkPlayer* you = nullptr;
};

TEST_F(VoiceChatTest, StartingPublishesTheVoiceBuffersSoTheTransportBecomesReady) {
    // With the user already set, the voice values are all that is missing, so readiness follows
    // the service alone.
    qv_GogTransport_SetLocalUser(7);
    EXPECT_FALSE(IsTransportReady());
    {
        // The inner scope ends the service's life before the last check, which is what takes the
        // buffers back from the transport.
        CGogVoiceChatService voice(nullptr, QV::CDataObject{});
        EXPECT_EQ(voice.GetTypeIndex(), QV::PlatformDependentServices::VoiceChatService::TypeIndex());
        EXPECT_EQ(voice.Initialise(), 0);
        EXPECT_TRUE(IsTransportReady());
        EXPECT_EQ(voice.Slot(0).sound, nullptr) << "no audio system: no sounds";
    }
    EXPECT_FALSE(IsTransportReady()) << "a service that is gone no longer lends its buffers";
}

TEST_F(VoiceChatTest, JoiningAndLeavingSetTheVoiceFlagsAndMuteIsKeptPerPlayer) {
    CGogVoiceChatService voice(nullptr, QV::CDataObject{});
    voice.Initialise();
    voice.OnPlayerJoined(me);
    voice.OnPlayerJoined(you);
    EXPECT_EQ(me->captureBuffer.size(), QV::PlatformDependentServices::kVoiceShortCaptureBytes);
    EXPECT_TRUE(you->captureBuffer.empty()) << "only a local player captures";
    EXPECT_TRUE(me->voiceEnabled && you->voiceEnabled);
    // Turned on before anyone leaves, so the checks below can tell a remote player's leaving,
    // which changes nothing, from the local player's, which turns it off.
    voice.SetVoiceActive(true);
    voice.OnPlayerLeft(you);
    EXPECT_TRUE(voice.IsVoiceActive()) << "a remote player leaving keeps the voice on";
    voice.OnPlayerLeft(me);
    EXPECT_FALSE(voice.IsVoiceActive());
    EXPECT_FALSE(me->voiceEnabled);

    EXPECT_EQ(voice.SetPlayerMuted(you, true), you);
    EXPECT_TRUE(voice.IsPlayerMuted(you));
    EXPECT_FALSE(voice.IsPlayerMuted(me));
    // Null is allowed here and counts as not muted.
    EXPECT_FALSE(voice.IsPlayerMuted(nullptr));
    EXPECT_FALSE(voice.IsPlayerTalking(you));
    // The player was not talking before these two lines; being voice capable and having a talk
    // level makes the answer true.
    you->voiceCapable = true;
    you->talkLevel = 0.5f;
    EXPECT_TRUE(voice.IsPlayerTalking(you));
    voice.SetPushToTalk(2, 9);
    EXPECT_TRUE(voice.IsPushToTalkSet());
    voice.ClearPushToTalk();
    EXPECT_FALSE(voice.IsPushToTalkSet());
}

TEST_F(VoiceChatTest, ATalkTimerThatRunsOutMarksThePlayerOnce) {
    CGogVoiceChatService voice(nullptr, QV::CDataObject{});
    voice.Initialise();
    // The first tick of 60 leaves 40 ms, and the level drops with it from 0.1 to 0.04 without
    // marking the player. The second tick runs past zero and marks it. The third finds the timer
    // already run out and must not mark it again.
    you->talkTimerMs = 100;
    you->talkLevel = 0.1f;
    you->ClearPropertySet();
    voice.TickTimers(60);
    EXPECT_FALSE(you->HasPropertyBeenSet());
    EXPECT_FLOAT_EQ(you->talkLevel, 0.04f);
    voice.TickTimers(60);
    EXPECT_TRUE(you->HasPropertyBeenSet());
    you->ClearPropertySet();
    voice.TickTimers(60);
    EXPECT_FALSE(you->HasPropertyBeenSet()) << "marked exactly once";
}

TEST_F(VoiceChatTest, ReceivedVoicePlaysOnlyWhileTheVoiceIsActive) {
    CGogVoiceChatService voice(nullptr, QV::CDataObject{});
    voice.Initialise();
    const std::uint8_t samples[64] = {1, 2, 3};
    EXPECT_EQ(voice.QueueVoice(1, samples, sizeof samples), sizeof samples);
    // Slots run from 0 to 5, so 6 is out of range and none of the bytes are taken.
    EXPECT_EQ(voice.QueueVoice(6, samples, sizeof samples), 0u) << "six slots";
    voice.TickTimers(20);
    EXPECT_EQ(voice.Slot(1).ring.count, sizeof samples) << "voice off: only the talk timers run";
    EXPECT_EQ(you->talkTimerMs, 0);

    voice.SetVoiceActive(true);
    you->ClearPropertySet();
    voice.TickTimers(20);
    // The ring is drained even without a sound to play it, so received voice does not pile up.
    EXPECT_EQ(voice.Slot(1).ring.count, 0u);
    EXPECT_EQ(you->talkTimerMs, kVoiceTalkMs) << "the player of the slot is heard talking";
    EXPECT_TRUE(you->HasPropertyBeenSet());

    me->captureBuffer.assign(16, 0);
    // Only the 12 bytes captured are due to be sent, not the whole buffer of 16.
    me->capturedBytes = 12;
    voice.TickTimers(20);
    EXPECT_EQ(voice.GetPendingSendTotal(), 12u);
    voice.SetPlayerMuted(me, true);
    voice.TickTimers(20);
    EXPECT_EQ(voice.GetPendingSendTotal(), 0u) << "a muted local player sends nothing";
}

TEST(VoiceRing, TakesWhatFitsAndWrapsAround) {
    CGogVoiceChatService::Ring ring;
    // Leaves exactly 10 bytes of room, so the next Put of 20 has to be cut short.
    std::vector<std::uint8_t> big(QV::PlatformDependentServices::kVoiceRingBytes - 10, 7);
    EXPECT_EQ(ring.Put(big.data(), static_cast<std::uint32_t>(big.size())), big.size());
    const std::uint8_t more[20] = {9};
    EXPECT_EQ(ring.Put(more, sizeof more), 10u) << "only the room left";
    EXPECT_EQ(ring.count, QV::PlatformDependentServices::kVoiceRingBytes);
    // The write position has wrapped to the start, where it also stands in an empty ring; only the
    // count tells full from empty.
    EXPECT_EQ(ring.write, 0u);
}

}  // namespace
