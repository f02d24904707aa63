// AccessoryAudio: the accessories' collision audio. Impacts against static geometry, scrapes while an
// accessory keeps rubbing, and the running sounds of four kinds driven by how the accessory's lump moves
// (a rolling or swinging object whose volume follows its speed, a crusher that rumbles while it comes down,
// a trap with one sound rising, one falling and one on stopping, and a loop heard only within its range).
// Types that say nothing get the default sounds "accessory_bang" and "default_scrape".
//
// A type states its audio in its description text (AccessoryAudioSettings::Create); every instance bound
// while settings exist gets an entry (up to kMaxEntries) that AccessoryAudio_Update drives once a race
// frame. Impacts of one lump within CollisionAudioMinTime play once; default bangs of one lump within
// kBangRepeatMs play once (a ring of kBangRing lumps); default scrapes fade out over ten frames unless an
// impact keeps them going (kScrapeSlots).
//
// Lifetime: the tables keep lumps, settings and channels. Accessories are reloaded, destroyed and disposed
// of while a race runs, so the tables hear of every lump destroyed (a lump life-cycle listener of their
// own) and drop, stopping and releasing its channels, whatever belongs to a dying lump; deleting settings
// drops the entries made with them. AccessoryAudio_Reset empties everything.
//
// Sounds reach the audio system through IAccessoryAudioSystem (AccessoryAudioSystem.h).
//
// Threads: the game-update thread (the dynamics step's collision reports and the race frame); nothing is
// locked.
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}
class IAccessorySound;
class IAccessoryChannel;

enum class AccessoryAudioKind : std::uint8_t { kNone, kVolumeFromSpeed, kCrusher, kContinuous, kTrap };

struct AccessoryAudioSettings {
    static constexpr std::size_t kMaxLumpName = 64;
    static constexpr std::size_t kMaxEventName = 256;
    static constexpr float kDefaultHeavyMagnitude = 2000.0f;

    // Settings when the text holds "AccessoryAudio" or one of the "CollisionAudioEvent" keys, else null.
    static AccessoryAudioSettings* Create(const std::string& description);
    // Drops every entry made with these settings (stopping and releasing their channels).
    ~AccessoryAudioSettings();

    IAccessorySound* soundA = nullptr;
    IAccessorySound* soundB = nullptr;
    IAccessorySound* soundC = nullptr;
    std::string lumpName;   // at most kMaxLumpName characters
    AccessoryAudioKind kind = AccessoryAudioKind::kNone;
    std::string impactEvent;       // at most kMaxEventName characters each
    std::string heavyImpactEvent;
    std::string scrapeEvent;
    std::int32_t minTime = 0;      // ms between two impact sounds of one entry
    float heavyMagnitude = kDefaultHeavyMagnitude;
};

struct AccessoryAudioEntry {
    AccessoryAudioSettings* settings = nullptr;
    IAccessoryChannel* channelA = nullptr;
    IAccessoryChannel* channelB = nullptr;
    IAccessoryChannel* scrape = nullptr;
    QV::Lump* lump = nullptr;
    qvV3 lastTranslation{};
    qvV3 lastChange{};  // the trap's change of an earlier frame
    bool armed = true;
    std::int32_t lastImpactMs = 0;
};

inline constexpr int kQvAccessoryAudioMaxEntries = 1024;
inline constexpr int kQvAccessoryAudioBangRing = 128;
inline constexpr int kQvAccessoryAudioScrapeSlots = 128;
inline constexpr std::int32_t kQvAccessoryAudioBangRepeatMs = 1000;

// An entry for the instance (its lump the descendant the settings name, else the instance itself);
// nothing with kQvAccessoryAudioMaxEntries entries or without settings.
void AccessoryAudio_AddEntry(AccessoryAudioSettings* settings, QV::Lump* instance);
int AccessoryAudio_GetEntryCount();
// The entry of a lump, or null.
AccessoryAudioEntry* AccessoryAudio_FindEntry(const QV::Lump* lump);
// True while the lump has a default scrape or its entry a scrape channel.
bool AccessoryAudio_IsBusy(const QV::Lump* lump);
void AccessoryAudio_PlayImpact(AccessoryAudioSettings* settings, float volume, float magnitude, QV::Lump* lump);
void AccessoryAudio_KeepScrape(QV::Lump* lump);
void AccessoryAudio_PlayBang(QV::Lump* lump, float volume);
void AccessoryAudio_KeepDefaultScrape(QV::Lump* lump, float mass);
// Once per race frame: scrapes fade, the kinds run, default scrapes fade.
void AccessoryAudio_Update();
// Starts the running sounds of every volume-from-speed entry once (again only after a reset).
void AccessoryAudio_StartRunning();
// Stops and releases every channel, clears every entry, the ring and the slots.
void AccessoryAudio_Reset();
