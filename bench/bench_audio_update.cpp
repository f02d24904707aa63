// The audio system's per-frame update with a full channel table: 1,000 live channels on the no-sound
// output, 600 of them following lumps that move every frame (each sends its place to the layer through a
// pooled deferred call), the rest sitting at a point. No library does this work, so there is no peer: the
// number is kept against the budget of one 60 Hz frame (16.7 ms), and to catch a pass that grows
// quadratic in the channel count. The audio thread runs alongside, executing what the update queues.
// The eight emitters of a race scene join it once emitters exist.
#include "qv_BenchCheck.h"

#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kChannels = 1000;
constexpr int kFollowing = 600;

void Put32(std::string& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
}

// A looping one-second 16-bit mono wave in the temporary folder.
std::string WriteLoop() {
    const std::uint32_t frames = 22050;
    std::string b = "RIFF";
    Put32(b, 36 + frames * 2);
    b += "WAVEfmt ";
    Put32(b, 16);
    b += std::string("\x01\x00\x01\x00", 4);
    Put32(b, 22050);
    Put32(b, 44100);
    b += std::string("\x02\x00\x10\x00", 4);
    b += "data";
    Put32(b, frames * 2);
    b += std::string(frames * 2, '\0');
    const std::string path = "/tmp/qv_bench_audio_loop.wav";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    return path;
}

void BM_AudioUpdate_Engine(benchmark::State& state) {
    qv_Time_SetClocksRunning(true);
    qv_Timer_Init();
    qv_File_Init();
    qvAudioSystem* audio = qv_Audio_Create(true, kChannels, 0);
    const std::string path = WriteLoop();
    qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer(path.c_str(), true, true, false, true, false);
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    std::vector<qvSoundChannel*> channels;
    for (int i = 0; i < kChannels; ++i) {
        qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(buffer, nullptr);
        if (!channel) qv_bench::Mismatch(__FILE__, __LINE__, "no channel " + std::to_string(i));
        if (i < kFollowing) {
            lumps.push_back(std::make_unique<QV::Lump>("car"));
            qv_SoundChannel_FollowLump(channel, lumps.back().get());
        } else {
            qv_SoundChannel_SetPosition(channel, qvV3{float(i), 0.0f, 0.0f});
        }
        qv_SoundChannel_Play(channel);
        channels.push_back(channel);
    }
    float z = 0.0f;
    for (auto _ : state) {
        z += 0.1f;
        for (auto& lump : lumps) lump->SetPosition(qvV3{0.0f, 0.0f, z});
        qv_Audio_Update();
    }
    const std::size_t live = audio->channels.size();
    if (live != std::size_t(kChannels))
        qv_bench::Mismatch(__FILE__, __LINE__, "channels ended: " + std::to_string(live) + " live");
    for (qvSoundChannel* channel : channels) qv_SoundChannel_Stop(channel);
    qv_SoundBuffer_Release(buffer);
    qv_Audio_Delete();
    std::remove(path.c_str());
}
BENCHMARK(BM_AudioUpdate_Engine)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
