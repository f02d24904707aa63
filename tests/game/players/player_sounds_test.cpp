// A player's own sounds on the game audio's interface emitter: only a local human's play, in the voice slot
// asked for; the lone form first clears whatever the emitter still plays; nothing while the replay steps.
// The rules' announcer lines go to the game audio's announcer, for a local human only. In a child: the
// audio thread starts once per process.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "game/core/settings/GameSetupData.h"
#include "game/players/CGamePlayer.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace player_sounds_test {
namespace {

// The set-up with an interface emitter of its own (the game's audio object sits above the players).
class InterfaceSetup : public qvGameAudioSetup {
public:
    InterfaceSetup() { qv_AudioEmitter_Init(&emitter); }
    ~InterfaceSetup() override { qv_AudioEmitter_Destroy(&emitter); }
    qvAudioEmitter* GetInterfaceEmitter() override { return &emitter; }
    qvAudioEmitter emitter;
};

std::unique_ptr<CGamePlayer> Player(int type) {
    GameSetupSlot slot;
    slot.type = type;
    slot.localOrder = type == kVehiclePlayer_LocalHuman ? 0 : -1;
    return std::make_unique<CGamePlayer>(slot);
}

TEST(PlayerSounds, OnlyALocalHumansSoundsPlayInTheirSlot) {
    qv_test::TempFolder folder;
    const std::string path = folder.Path() + "/beep.wav";
    const std::string wav = qv_audio_test::SilentWav(22050, 22050);
    qv_test::WriteBytes(path, std::vector<std::uint8_t>(wav.begin(), wav.end()));
    qv_test::RunInChild([&] {
        qv_audio_test::StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        qvSoundBuffer* beep = qv_Audio_GetSoundBuffer(path.c_str(), false, false, false, true, false);
        QV_CHILD_CHECK(beep);
        qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition("beep"), beep);
        {
            InterfaceSetup audio;
            std::unique_ptr<CGamePlayer> computer = Player(kVehiclePlayer_Computer);
            computer->PlaySound("beep", 2);
            QV_CHILD_CHECK(!qv_AudioEmitter_IsBusy(&audio.emitter)) << "a computer player's sound";
            std::unique_ptr<CGamePlayer> human = Player(kVehiclePlayer_LocalHuman);
            human->PlaySound("beep", 2);
            human->PlaySound("BEEP", 3);
            QV_CHILD_CHECK(qv_AudioEmitter_SlotHasChannel(&audio.emitter, 2) && qv_AudioEmitter_SlotHasChannel(&audio.emitter, 3));
            human->PlaySoundAlone("beep", 5);
            QV_CHILD_CHECK(!qv_AudioEmitter_SlotHasChannel(&audio.emitter, 2) && !qv_AudioEmitter_SlotHasChannel(&audio.emitter, 3))
                << "the lone sound clears the others first";
            QV_CHILD_CHECK(qv_AudioEmitter_SlotHasChannel(&audio.emitter, 5));
            human->PlaySound("nothing", 1);
            QV_CHILD_CHECK(!qv_AudioEmitter_SlotHasChannel(&audio.emitter, 1));
        }
        qv_SoundBuffer_Release(beep);
        qv_audio_test::SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

// What the announcer was asked to say, in order.
class AnnouncerSetup : public qvGameAudioSetup {
public:
    struct Line {
        std::string name;
        int mode;
        int variation;
    };
    void AnnouncerSay(const char* name, int mode, int variation) override { lines.push_back({name ? name : "", mode, variation}); }
    std::vector<Line> lines;
};

// The rules' announcer lines reach the game audio's announcer only for a local human: said queued behind
// what it says, forced over it (mode 0), the number handed on as the variation.
TEST(PlayerSounds, OnlyALocalHumansAnnouncerLinesAreSpoken) {
    AnnouncerSetup audio;
    std::unique_ptr<CGamePlayer> computer = Player(kVehiclePlayer_Computer);
    computer->AnnouncerSay("lead", -1);
    computer->AnnouncerForce("lead", -1);
    EXPECT_TRUE(audio.lines.empty());
    std::unique_ptr<CGamePlayer> human = Player(kVehiclePlayer_LocalHuman);
    human->AnnouncerSay("lead", -1);
    human->AnnouncerForce("lap_record", 2);
    human->AnnouncerSay(nullptr, 0);
    ASSERT_EQ(audio.lines.size(), 2u);
    EXPECT_EQ(audio.lines[0].name, "lead");
    EXPECT_EQ(audio.lines[0].mode, 1);
    EXPECT_EQ(audio.lines[0].variation, -1);
    EXPECT_EQ(audio.lines[1].name, "lap_record");
    EXPECT_EQ(audio.lines[1].mode, 0);
    EXPECT_EQ(audio.lines[1].variation, 2);
}

}  // namespace
}  // namespace player_sounds_test
