// The engine's effect units: creation by type name on the sound layer, parameters through the proxy's
// cached values, and each unit's processing of a block. Each scenario starts the audio thread, so it runs
// in a child.
#include "tests/support/child_process.h"
#include "engine/audio/dsp/qv_AudioDSPUnits.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_AudioDSPMap.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "tests/engine/audio/audio_test_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

TEST(AudioDSP, UnitsAreMadeByTypeNameAndRegisteredUnderTheirInstanceName) {
    RunInChild([] {
        StartManualClock(1000);
        qvAudioSystem* audio = qv_Audio_Create(true, 4, 0);
        QV::qvAudioBaseDSP* turbo = qv_Audio_CreateDSP("TURBO", "engine echo");
        QV_CHILD_CHECK(turbo && dynamic_cast<QV::qvAudioDSPTurbo*>(turbo));
        QV_CHILD_CHECK(qv_Audio_CreateDSP("reverb", "x") == nullptr && qv_Audio_FindDSP("x") == nullptr);
        QV_CHILD_CHECK(qv_Audio_FindDSP("Engine Echo") == turbo);
        QV_CHILD_CHECK(std::string(turbo->GetDescription().name) == "DSP: Turbo" && turbo->GetParameterCount() == 2);
        QV_CHILD_CHECK(turbo->GetParameterValue(0) == 0.2f && turbo->GetParameterValue(1) == 1.0f);
        QV_CHILD_CHECK(std::string(turbo->GetDescription().paramdesc[1].label) == "count");
        QV_CHILD_CHECK(turbo->GetProxy() && turbo->GetProxy()->GetFMODDSP()) << "made on the layer before return";

        QV::qvAudioBaseDSP* tweaker = qv_Audio_CreateDSP("volume_tweaker", "quiet");
        qvSoundGroup* group = qv_Audio_CreateSoundGroup("fx", nullptr);
        qv_SoundGroup_AddDSP(group, tweaker->GetProxy());
        Barrier();
        qvFMODInspect inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
        bool attached = false;
        for (const auto& g : inspect.groups)
            if (g.name == "fx") attached = g.dsps == std::vector<std::string>{"DSP: Volume Tweaker"};
        QV_CHILD_CHECK(attached);

        std::vector<qvFMODProxy_DSP*> proxies;
        qv_Audio_ListDSPProxies(proxies);
        QV_CHILD_CHECK(proxies.size() == 2);
        const int live = QV::qvAudioBaseDSP::GetLiveCount();
        qv_Audio_RemoveDSP(tweaker);  // the layer's release deletes it
        Barrier();
        QV_CHILD_CHECK(QV::qvAudioBaseDSP::GetLiveCount() == live - 1) << "deleted on the audio thread";
        QV_CHILD_CHECK(qv_Audio_FindDSP("quiet") == nullptr && audio->dsps.size() == 1);
        inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
        for (const auto& g : inspect.groups) QV_CHILD_CHECK(g.dsps.empty());
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();  // the layer releases the turbo unit with itself
        QV_CHILD_CHECK(QV::qvAudioBaseDSP::GetLiveCount() == 0) << "every unit went with the layer";
    });
}

TEST(AudioDSP, EachUnitProcessesABlockWithItsCachedParameters) {
    RunInChild([] {
        StartManualClock(1000);
        qv_Audio_Create(true, 4, 0);

        // The volume tweaker at 0.5 halves every sample of a stereo block.
        QV::qvAudioBaseDSP* tweaker = qv_Audio_CreateDSP("volume_tweaker", "v");
        tweaker->SetParameterValue(0, 0.5f);
        Barrier();
        std::vector<float> in{1.0f, -0.5f, 0.25f, 0.75f}, out(4, 9.0f);
        tweaker->Read(in.data(), out.data(), 2, 2, 2);
        QV_CHILD_CHECK((out == std::vector<float>{0.5f, -0.25f, 0.125f, 0.375f}));

        // Underwater: y = s + k (x - s); a negative output starts the state again from 0.
        QV::qvAudioBaseDSP* underwater = qv_Audio_CreateDSP("underwater", "u");
        underwater->SetParameterValue(0, 0.5f);
        Barrier();
        in = {1.0f, -1.0f, 1.0f};
        out.assign(3, 9.0f);
        underwater->Read(in.data(), out.data(), 3, 1, 1);
        QV_CHILD_CHECK((out == std::vector<float>{0.5f, -0.25f, 0.5f})) << out[2];
        underwater->SetParameterValue(0, 1.0f);
        Barrier();
        in = {0.3f, 0.7f};
        underwater->Read(in.data(), out.data(), 2, 1, 1);
        QV_CHILD_CHECK(out[0] == 0.3f && out[1] == 0.7f) << "factor 1 passes the input through";

        // Turbo: each block comes back "buffers" blocks later at "echo volume" (one block later with 0).
        struct Case {
            float buffers;
            int delay;
        };
        for (const Case c : {Case{3.0f, 3}, Case{0.0f, 1}, Case{1.0f, 1}}) {
            QV::qvAudioBaseDSP* turbo = qv_Audio_CreateDSP("turbo", "t");
            turbo->SetParameterValue(0, 0.5f);
            turbo->SetParameterValue(1, c.buffers);  // the layer runs the ring's rebuild on the audio thread
            Barrier();
            for (int block = 0; block < 6; ++block) {
                std::vector<float> input(8, float(block + 1)), output(8, 0.0f);  // 4 stereo frames
                turbo->Read(input.data(), output.data(), 4, 2, 2);
                const float echo = block >= c.delay ? 0.5f * float(block + 1 - c.delay) : 0.0f;
                // The ring holds as many channels as it has slots: with one slot only the first is echoed, the
                // second passes unchanged.
                const int channels = std::min(2, int(c.buffers) + 1);
                for (int f = 0; f < 4; ++f)
                    for (int ch = 0; ch < 2; ++ch)
                        QV_CHILD_CHECK(output[std::size_t(f * 2 + ch)] == float(block + 1) + (ch < channels ? echo : 0.0f))
                            << "buffers " << c.buffers << " block " << block << " channel " << ch;
            }
            qv_Audio_RemoveDSP(turbo);
            Barrier();
        }
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

// Blocks wider than the units process: every sample the unit does not touch is the input's, and the
// turbo ring is never read past its slot. Made without the audio system: the units read their defaults.
TEST(AudioDSP, ChannelsAndFramesBeyondWhatAUnitProcessesPassUnchanged) {
    constexpr int kChannels = 9;
    constexpr unsigned kFrames = 1024;
    std::vector<float> in(std::size_t(kFrames) * kChannels), out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = float(i % 97) * 0.01f + 0.5f;

    QV::qvAudioDSPUnderwater underwater;
    underwater.CreateOnSystem(nullptr);  // describes the parameters; no layer unit
    std::fill(out.begin(), out.end(), -99.0f);
    underwater.Read(in.data(), out.data(), kFrames, kChannels, kChannels);
    for (unsigned f = 0; f < kFrames; ++f) EXPECT_EQ(out[f * kChannels + 8], in[f * kChannels + 8]) << f;
    EXPECT_NE(out[kChannels], in[kChannels]) << "the first eight channels are filtered";

    // Eight echoed channels fill a 4096-sample slot in 512 frames: the rest of the block passes.
    QV::qvAudioDSPTurbo turbo;
    turbo.CreateOnSystem(nullptr);
    turbo.SetParameter(1, 7.0f);
    for (int block = 0; block < 9; ++block) {
        std::fill(out.begin(), out.end(), -99.0f);
        turbo.Read(in.data(), out.data(), kFrames, kChannels, kChannels);
        const float echo = block >= 7 ? 0.2f : 0.0f;
        for (unsigned f = 0; f < kFrames; ++f)
            for (int c = 0; c < kChannels; ++c) {
                const std::size_t at = std::size_t(f) * kChannels + std::size_t(c);
                const bool echoed = f < 512 && c < 8;
                // The slot stored the block's first 4096 samples, read back with 8 as the stride.
                const float expected = echoed ? in[f * 8 + std::size_t(c)] * echo + in[at] : in[at];
                ASSERT_FLOAT_EQ(out[at], expected) << "block " << block << " frame " << f << " channel " << c;
            }
    }
}

}  // namespace
