// Shared by the levels' tests: a recording audio system behind the accessories' collision audio, the frame
// clock set by hand, the application and the race as the level code sees them, and accessory folders and
// placements.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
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
#include "game/levels/data/CAccessoryPlacement.h"
#include "game/levels/accessories/AccessoryAudioSystem.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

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

// The race as the level code asks it, installed as the vehicles' race for its life: whether it runs over
// the network (and keeps the dynamics history) and in a network session.
class SessionRace : public IVehicleRace {
public:
    SessionRace(bool networked_, bool inSession_) : networked(networked_), inSession(inSession_) { Vehicles_SetRace(this); }
    ~SessionRace() override { Vehicles_SetRace(nullptr); }
    bool IsNetworked() const override { return networked; }
    bool IsInNetworkSession() const override { return inSession; }
    void QueueTrailer(CVehicle*, const char*, const char*) override {}
    int GetRaceState() const override { return 0; }
    bool IsRaceRunning() const override { return true; }
    ICrashSoundsDefinition* GetDefaultCrashSounds() const override { return nullptr; }
    int GetVehicleCount() const override { return 0; }
    CVehicle* GetVehicle(int) const override { return nullptr; }
    bool networked;
    bool inSession;
};

// Whether the lump's enabled bit is set (it is drawn and takes part).
inline bool LumpEnabled(const QV::Lump* lump) { return (lump->flags & QV::Lump::ACTIVE) != 0; }

// ---- Accessory folders written by a test (in its working folder) ----

// The "[APP_DATA]" block that names a custom accessory type, followed by the type's description text.
inline std::string Class(const char* name, const std::string& text = std::string()) {
    return std::string("[APP_DATA]\r\n<CustomAccessoryType>\r\n") + name + "\r\n" + text;
}

// The folder "[ACCESSORIES]/<name>": the object file of a root lump named as the type (with a child at
// `child`'s place when a child name is given) and the description.
inline void WriteType(const std::string& name, const std::string& description, const char* child = nullptr,
                      qvV3 childAt = {0.0f, 2.0f, 0.0f}) {
    const std::string folder = "[ACCESSORIES]/" + name;
    std::filesystem::create_directories(folder);
    QV::Lump root(name.c_str());
    if (child) {
        auto* lump = new QV::Lump(child);
        lump->SetPosition(childAt);
        root.AppendChild(lump);
    }
    ASSERT_EQ(root.SaveFile((folder + "/accessory").c_str(), 0, 0), 0);
    std::ofstream(folder + "/accessory.txt", std::ios::binary) << description;
}

// A placement of the type at (x, y, z), enabled, filed under its key (also its name).
inline std::shared_ptr<CAccessoryPlacement> Place(AccessoryPlacementMap& placements, const std::string& key,
                                                  const std::string& type, float x, float y, float z) {
    auto placement = std::make_shared<CAccessoryPlacement>();
    placement->Name = key;
    placement->TypeName = type;
    placement->Placement.m[3][0] = x;
    placement->Placement.m[3][1] = y;
    placement->Placement.m[3][2] = z;
    placement->Enabled = true;
    placements[key] = placement;
    return placement;
}

}  // namespace levels_test
