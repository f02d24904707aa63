// Shared by the levels' tests: a recording audio system behind the accessories' collision audio, the frame
// clock set by hand, and the application as the track sees it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/time_FakeClock.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupData.h"
#include "game/levels/accessories/AccessoryAudioSystem.h"

namespace levels_test {

class RecordingAudio;

class RecordingSound : public IAccessorySound {
public:
    float GetVolume() const override { return volume; }
    int GetVariationCount() const override { return variations; }
    int PickVariation() override { return variations > 0 ? 0 : -1; }
    float GetMaxDistance(int) const override { return maxDistance; }

    std::string name;
    float volume = 1.0f;
    int variations = 1;
    float maxDistance = 50.0f;
};

class RecordingChannel : public IAccessoryChannel {
public:
    void AttachTo(QV::Lump* to) override { lump = to; }
    void SetPosition(const qvV3& p, const qvV3&) override { position = p; }
    float GetVolume() const override { return volume; }
    void SetVolume(float v) override { volume = v; }
    void SetPitch(float p) override { pitch = p; }
    void Start() override { ++starts; }
    void Stop() override { ++stops; }
    bool IsVirtual() const override { return isVirtual; }
    void AddRef() override { ++references; }
    void Release() override { --references; }

    std::string sound;
    QV::Lump* lump = nullptr;
    qvV3 position{};
    float volume = 1.0f;
    float pitch = 1.0f;
    int starts = 0;
    int stops = 0;
    int references = 1;
    bool isVirtual = false;
};

// Every channel stays alive until the system goes, so a test can look at released ones.
class RecordingAudio : public IAccessoryAudioSystem {
public:
    RecordingAudio() { AccessoryAudio_SetSystem(this); }
    ~RecordingAudio() override { AccessoryAudio_SetSystem(nullptr); }

    RecordingSound& AddSound(const std::string& name, float volume = 1.0f) {
        auto& sound = sounds[qv_HashNameNoCase(name.c_str())];
        sound = std::make_unique<RecordingSound>();
        sound->name = name;
        sound->volume = volume;
        return *sound;
    }
    IAccessorySound* FindSound(std::uint32_t hash) override {
        const auto found = sounds.find(hash);
        return found == sounds.end() ? nullptr : found->second.get();
    }
    IAccessoryChannel* CreateChannel(IAccessorySound* sound, int variation) override {
        auto* recording = static_cast<RecordingSound*>(sound);
        channels.push_back(std::make_unique<RecordingChannel>());
        channels.back()->sound = recording ? recording->name : "";
        variations.push_back(variation);
        return channels.back().get();
    }
    IAccessoryChannel* StartSoundSet(const char* name, QV::Lump* lump, float* definitionVolume) override {
        auto* sound = static_cast<RecordingSound*>(FindSound(qv_HashNameNoCase(name)));
        if (!sound) return nullptr;
        auto* channel = static_cast<RecordingChannel*>(CreateChannel(sound, -1));
        channel->lump = lump;
        channel->Start();
        *definitionVolume = sound->volume;
        return channel;
    }
    void PlayEvent(const char* name, const qvV3& position, float volume) override {
        events.push_back({name, position, volume});
    }
    bool GetListenerPosition(qvV3* out) override {
        *out = listener;
        return true;
    }
    // The channels made of a sound, in order.
    std::vector<RecordingChannel*> ChannelsOf(const std::string& sound) const {
        std::vector<RecordingChannel*> out;
        for (const auto& channel : channels) {
            if (channel->sound == sound) out.push_back(channel.get());
        }
        return out;
    }

    struct Event {
        std::string name;
        qvV3 position;
        float volume;
    };
    std::map<std::uint32_t, std::unique_ptr<RecordingSound>> sounds;
    std::vector<std::unique_ptr<RecordingChannel>> channels;
    std::vector<int> variations;
    std::vector<Event> events;
    qvV3 listener{};
};

// The frame clock at a chosen time: a replay clock that plays one frame record back.
class FrameClock {
public:
    FrameClock() { qv_Time_SetReplayClock(&m_replay); }
    ~FrameClock() { qv_Time_SetReplayClock(nullptr); }
    void Set(std::int32_t ms) { m_replay.values[QV::IReplayClock::kFrameTime] = static_cast<float>(ms) * 0.001f; }

private:
    qv_clocks_test::FakeReplay m_replay;
};

// The application: game setup data of its own, and a configuration and content when a test gives them.
class LevelsApplication : public IGameApplication {
public:
    LevelsApplication() { IGameApplication::SetInstance(this); }
    ~LevelsApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char* text, bool, bool) override { lines.emplace_back(text); }
    CConfig* GetConfig() override { return config; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}
    GameSetupData* GetGameSetup() override { return &setup; }
    CContent* GetContent() override { return content; }

    std::vector<std::string> lines;
    GameSetupData setup;
    CConfig* config = nullptr;
    CContent* content = nullptr;
};

}  // namespace levels_test
