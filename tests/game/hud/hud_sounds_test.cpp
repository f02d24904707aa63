// The HUD's sounds on the game audio's interface emitter: the count-downs say their numbers 1 to 5 from
// "ann_count" (cutting off whatever the interface still says), and an announcement plays its own sound
// only while the interface is quiet; nothing while the mechanics re-run past steps. Scenarios run in a
// child (the audio thread starts once per process).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/audio/CGameAudio.h"
#include "game/core/core_test_support.h"
#include "game/hud/CAnnouncements.h"
#include "game/hud/CPlayerAnnouncer.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace hud_sounds_test {
namespace {

using namespace qv_audio_test;

struct Sounds {
    qv_test::TempFolder folder;
    std::vector<std::string> paths;
    Sounds() {
        const std::string wav = SilentWav(22050, 22050);
        for (int i = 0; i < 6; ++i) {
            paths.push_back(folder.Path() + "/say" + std::to_string(i) + ".wav");
            qv_test::WriteBytes(paths.back(), std::vector<std::uint8_t>(wav.begin(), wav.end()));
        }
    }
};

// Five numbers in "ann_count" and one sound "credits_earned"; the buffers in that order.
std::vector<qvSoundBuffer*> Load(const Sounds& sounds) {
    std::vector<qvSoundBuffer*> buffers;
    for (const std::string& path : sounds.paths) {
        buffers.push_back(qv_Audio_GetSoundBuffer(path.c_str(), false, false, false, true, false));
        QV_CHILD_CHECK(buffers.back());
    }
    qvSoundDefinition* count = qv_Audio_FindOrCreateSoundDefinition("ann_count");
    for (int i = 0; i < 5; ++i) qv_SoundDefinition_AddVariation(count, buffers[static_cast<std::size_t>(i)]);
    qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition("credits_earned"), buffers[5]);
    return buffers;
}

const qvSoundBuffer* Playing(CGameAudio& game) {
    const qvSoundChannel* channel = qv_AudioEmitter_GetSlotChannel(game.GetInterfaceEmitter(), 0);
    return channel ? channel->buffer : nullptr;
}

TEST(HudSounds, CountDownsSayTheirNumbersOnTheInterface) {
    Sounds sounds;
    qv_test::RunInChild([&sounds] {
        CZorvProperties settings;
        core_test::TestApplication application;
        application.settings = &settings;
        StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        std::vector<qvSoundBuffer*> buffers = Load(sounds);
        {
            CGameAudio game;
            CPlayerAnnouncer announcer(1);
            // Something still said is cut off by each number.
            game.PlaySoundSet("credits_earned");
            for (const std::int32_t n : {5, 4, 3}) {
                announcer.SetCountDown(n, kQvHudKindRaceCountDown);
                QV_CHILD_CHECK(Playing(game) == buffers[static_cast<std::size_t>(n - 1)]) << n;
                QV_CHILD_CHECK(!game.GetInterfaceEmitter()->slots[0].queue[0].buffer) << n;
            }
            // The gifting count-down counts too; the recovery timer, numbers above 5 and re-runs stay quiet.
            announcer.SetCountDown(2, kQvHudKindGifting);
            QV_CHILD_CHECK(Playing(game) == buffers[1]);
            game.ClearInterface();
            announcer.SetCountDown(1, kQvHudKindRecoveryTimer);
            announcer.SetCountDown(7, kQvHudKindRaceCountDown);
            const int mode = qv_Physics_SetResimulationMode(1);
            announcer.SetCountDown(1, kQvHudKindRaceCountDown);
            qv_Physics_SetResimulationMode(mode);
            QV_CHILD_CHECK(!game.IsInterfaceBusy());
            announcer.SetCountDown(2, kQvHudKindRaceCountDown);
            QV_CHILD_CHECK(Playing(game) == buffers[1]);
            game.ClearInterface();

            // An announcement's own sound: only while the interface is quiet, never without a name.
            CAnnouncementLUABasic none(u"A", 2, nullptr, "credits_announcement", 0, "", nullptr);
            none.PlaySound();
            QV_CHILD_CHECK(!game.IsInterfaceBusy());
            CAnnouncementLUABasic credits(u"A", 2, nullptr, "credits_announcement", 0, "", "credits_earned");
            credits.PlaySound();
            QV_CHILD_CHECK(Playing(game) == buffers[5]);
            credits.PlaySound();
            QV_CHILD_CHECK(!game.GetInterfaceEmitter()->slots[0].queue[0].buffer) << "busy: not queued behind";
        }
        for (qvSoundBuffer* b : buffers) qv_SoundBuffer_Release(b);
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

}  // namespace
}  // namespace hud_sounds_test
