/*
 * Voices level accessories in two ways: sounds driven by a lump's movement, and bangs or scrapes
 * driven by collisions. Settings are parsed from text, and AddEntry ties them to a lump; Update
 * then runs every frame, fading scrapes and turning each entry's movement into sound. Collision
 * calls start a scrape or restore its volume, so it dies away once they stop. All state sits in
 * one set of tables that count the places naming each lump, and a life-cycle listener clears those
 * places when a lump is destroyed.
 */
#include "game/levels/accessories/AccessoryAudio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "engine/system/time/qv_Time.h"
#include "game/levels/accessories/AccessoryAudioSystem.h"

namespace {

constexpr const char* kQvDefaultBang = "accessory_bang";
constexpr const char* kQvDefaultScrape = "default_scrape";
// "AccessoryAudio" needs sounds A and B, the kind and the lump name; a fifth token names sound C.
constexpr std::size_t kQvAudioTokensNeeded = 4;
constexpr std::size_t kQvAudioTokensWithC = 5;
// Per frame: a kept scrape fades by this much; a default scrape by this share of its start volume.
constexpr float kQvScrapeFade = 0.033f;
constexpr float kQvDefaultScrapeFade = 0.1f;
// A default scrape needs this much mass; its start volume is ((mass - kMin) * kPerKg + kBase) x the
// definition's volume.
constexpr float kQvDefaultScrapeMinMass = 100.0f;
constexpr float kQvDefaultScrapePerKg = 0.00025f;
constexpr float kQvDefaultScrapeBase = 0.6f;
// Volume from speed: the volume per unit of movement a frame, the stillness and direction tolerances and
// the second sound's fade per frame.
constexpr float kQvSpeedVolume = 0.333333f;
constexpr float kQvStill = 0.004f;
constexpr float kQvSecondFade = 0.05f;
// Crusher and trap: the rise or fall per frame that counts as moving.
constexpr float kQvMoving = 0.01f;
// The trap's stop sound.
constexpr float kQvTrapStopPitch = 0.5f;
constexpr float kQvTrapStopVolume = 0.5f;

// Remembers which lump banged and when, to limit repeats. No channel is kept, because a bang is
// released as soon as it starts.
struct BangSlot {
    QV::Lump* lump = nullptr;
    std::int32_t timeMs = 0;
};

// A slot is free while its channel is null. The start volume is both the level that renewed
// contact restores and the base of the fade.
struct ScrapeSlot {
    QV::Lump* lump = nullptr;
    IAccessoryChannel* channel = nullptr;
    float startVolume = 0.0f;
};

class AudioLumpWatch : public QV::LumpLifeCycleListener {
public:
    void OnLumpCreated(QV::Lump*) override {}
    void OnLumpDestroyed(QV::Lump* lump) override;
};

// The tables of the collision audio; AccessoryAudio_Reset empties them.
struct AccessoryAudioTables {
    std::vector<AccessoryAudioEntry> entries;
    // Set by AccessoryAudio_StartRunning so that it acts once; Reset clears it.
    bool started = false;
    std::array<BangSlot, kQvAccessoryAudioBangRing> ring{};
    std::array<ScrapeSlot, kQvAccessoryAudioScrapeSlots> slots{};
    // How many table places name each lump, so a dying lump that is in no table costs one look-up.
    std::unordered_map<const QV::Lump*, int> tracked;
    AudioLumpWatch watch;
    bool watching = false;
};

AccessoryAudioTables& Tables() {
    static AccessoryAudioTables tables;
    return tables;
}

// Returns a reference to the pointer so that the setter and the readers share one variable. The
// system is not owned here and is never deleted.
IAccessoryAudioSystem*& InstalledSystem() {
    static IAccessoryAudioSystem* system = nullptr;
    return system;
}

// Called for each table place that takes a lump, and paired with an Untrack when that place is
// emptied. The listener is registered on the first call and stays until Reset.
void Track(const QV::Lump* lump) {
    AccessoryAudioTables& t = Tables();
    ++t.tracked[lump];
    if (!t.watching) {
        QV::Lump::AddLifeCycleListener(&t.watch);
        t.watching = true;
    }
}

void Untrack(const QV::Lump* lump) {
    AccessoryAudioTables& t = Tables();
    const auto found = t.tracked.find(lump);
    // The lump is forgotten only when its last place goes: one with an entry and a bang slot
    // counts 2 and needs two calls.
    if (found != t.tracked.end() && --found->second <= 0) t.tracked.erase(found);
}

// Stops a channel (unless the mixer is not voicing it) and drops the reference.
void StopAndRelease(IAccessoryChannel*& channel) {
    if (!channel) return;
    if (!channel->IsVirtual()) channel->Stop();
    channel->Release();
    channel = nullptr;
}

// Gives up the reference without a Stop, for sounds that are left to end by themselves.
void Release(IAccessoryChannel*& channel) {
    if (!channel) return;
    channel->Release();
    channel = nullptr;
}

void DropEntryChannels(AccessoryAudioEntry& entry) {
    StopAndRelease(entry.channelA);
    StopAndRelease(entry.channelB);
    StopAndRelease(entry.scrape);
}

// Removes the entries the predicate picks, keeping the others in order.
template <class Pick>
void DropEntries(const Pick& pick) {
    // Compacts in place: with four entries and the second picked, the third and fourth move down
    // one and the size becomes 3. The leftover tail holds only copies of channel pointers that
    // were moved or already released, so resize must not release them again.
    auto& entries = Tables().entries;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (pick(entries[i])) {
            DropEntryChannels(entries[i]);
            Untrack(entries[i].lump);
            continue;
        }
        if (kept != i) entries[kept] = entries[i];
        ++kept;
    }
    entries.resize(kept);
}

void AudioLumpWatch::OnLumpDestroyed(QV::Lump* lump) {
    AccessoryAudioTables& t = Tables();
    // Most lumps that die have no sound; this look-up spares them the scan of all the tables.
    if (t.tracked.find(lump) == t.tracked.end()) return;
    DropEntries([lump](const AccessoryAudioEntry& entry) { return entry.lump == lump; });
    for (BangSlot& slot : t.ring) {
        if (slot.lump != lump) continue;
        slot = {};
        Untrack(lump);
    }
    for (ScrapeSlot& slot : t.slots) {
        if (slot.lump != lump) continue;
        // The channel is attached to the dying lump, so it is stopped and released before the slot
        // forgets it.
        StopAndRelease(slot.channel);
        slot = {};
        Untrack(lump);
    }
}

IAccessorySound* FindSound(const char* name) {
    IAccessoryAudioSystem* system = InstalledSystem();
    // Gives null without an installed system or for a null or empty name, so callers can pass
    // optional names unchecked.
    return system && name && *name ? system->FindSound(qv_HashNameNoCase(name)) : nullptr;
}

AccessoryAudioKind KindOf(const std::string& name) {
    struct Row {
        const char* name;
        AccessoryAudioKind kind;
    };
    static constexpr Row kRows[] = {
        {"volume_from_speed", AccessoryAudioKind::kVolumeFromSpeed},
        {"crusher", AccessoryAudioKind::kCrusher},
        {"continuous", AccessoryAudioKind::kContinuous},
        {"trap", AccessoryAudioKind::kTrap},
    };
    for (const Row& row : kRows) {
        if (strcasecmp(row.name, name.c_str()) == 0) return row.kind;
    }
    // An unknown word gives a kind without movement sound; the collision events of the same
    // settings still work.
    return AccessoryAudioKind::kNone;
}

// The value of a key cut to the limit (a bounded copy); false without the key.
bool ReadBounded(const std::string& text, const char* key, std::size_t limit, std::string* out) {
    std::string value;
    // Without the key, out keeps its old value. Create relies on this when a later key may replace
    // an earlier lump name.
    if (!qv_Text_GetValue(&value, key, text)) return false;
    // The value runs to the line's end; trailing blanks and tabs are not part of a name.
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    *out = value.substr(0, limit);
    return true;
}

qvV3 Translation(const QV::Lump* lump) {
    // Row 3 of the local matrix is the position relative to the parent, so a parent's movement
    // does not count as the accessory's own.
    const float* t = lump->localMatrix.m[3];
    return {t[0], t[1], t[2]};
}

qvV3 WorldTranslation(const QV::Lump* lump) {
    qvM34 world;
    lump->GetWorldMatrix(&world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

qvV3 Minus(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(const qvV3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A channel of the sound on the lump, started; null when none can be made.
IAccessoryChannel* StartOnLump(IAccessorySound* sound, int variation, QV::Lump* lump) {
    // The caller receives the channel's reference and must release it. A missing system or sound
    // gives null.
    IAccessoryAudioSystem* system = InstalledSystem();
    IAccessoryChannel* channel = system && sound ? system->CreateChannel(sound, variation) : nullptr;
    if (!channel) return nullptr;
    channel->AttachTo(lump);
    channel->Start();
    return channel;
}

// The time the default bangs go by: the replay's while it plays back, else the frame clock (which reads
// the frozen stamp less the paused total while it is frozen).
std::int32_t BangClockMs() { return qv_AR_GetAnimationTimeMs(); }

// ---- The kinds -------------------------------------------------------------------------------------------

void RunVolumeFromSpeed(AccessoryAudioEntry& entry, const qvV3& change) {
    if (!entry.armed) return;
    const float s = Length(change);
    // Movement of 1.5 units in a frame gives volume 0.5; 3 units or more gives full volume.
    if (entry.channelA) entry.channelA->SetVolume(std::min(1.0f, s * kQvSpeedVolume));
    IAccessoryChannel* b = entry.channelB;
    if (!b) return;
    // Silences the second sound at rest, and also keeps the division by s below away from zero.
    if (s < kQvStill) {
        b->SetVolume(0.0f);
        return;
    }
    const qvV3 u{-change.x / s, -change.y / s, -change.z / s};
    const float* z = entry.lump->localMatrix.m[2];
    // Compares the reversed direction of movement with the lump's local z axis. Off that axis the
    // second sound is at full volume; along it the volume drops 0.05 a frame, so 1.0 takes about
    // twenty frames to fade out.
    if (Length(Minus(u, qvV3{z[0], z[1], z[2]})) > kQvStill) {
        b->SetVolume(1.0f);
    } else if (const float volume = b->GetVolume(); volume > 0.0f) {
        b->SetVolume(std::max(0.0f, volume - kQvSecondFade));
    }
}

void RunCrusher(AccessoryAudioEntry& entry, const qvV3& change) {
    // A rise arms the entry and lets go of the last sound; the first fall after it plays sound A
    // and disarms. A crusher is thus heard once per stroke, however many frames the fall takes.
    if (change.y > kQvMoving) {
        if (entry.channelA && !entry.armed) Release(entry.channelA);
        entry.armed = true;
    } else if (change.y < -kQvMoving && !entry.channelA && entry.settings->soundA && entry.armed) {
        entry.channelA = StartOnLump(entry.settings->soundA, -1, entry.lump);
        entry.armed = false;
    }
}

void RunTrap(AccessoryAudioEntry& entry, const qvV3& change) {
    const float dy = change.y;
    const AccessoryAudioSettings& s = *entry.settings;
    bool acted = false;  // a sound started or channel A forgotten this frame
    if (dy > kQvMoving) {
        // Channel A being empty and the entry armed limit this to one sound per rise, because
        // starting it disarms.
        if (!entry.channelA && entry.armed) {
            entry.channelA = StartOnLump(s.soundA, -1, entry.lump);
            entry.armed = false;
            acted = true;
        }
    } else if (dy < 0.0f) {
        // Sound C runs on channel B during a fall, and that channel being set is also how the
        // still branch below knows a fall has ended.
        if (!entry.channelB && s.soundC) {
            entry.channelB = StartOnLump(s.soundC, -1, entry.lump);
            acted = true;
        }
    } else if (dy == 0.0f) {
        if (entry.channelB) {
            // Stopped after falling: the landing sound, lower and softer, as the new channel A.
            Release(entry.channelA);
            IAccessoryAudioSystem* system = InstalledSystem();
            if (IAccessoryChannel* landing = system && s.soundB ? system->CreateChannel(s.soundB, -1) : nullptr) {
                landing->AttachTo(entry.lump);
                landing->SetPitch(kQvTrapStopPitch);
                landing->SetVolume(kQvTrapStopVolume);
                landing->Start();
                entry.channelA = landing;
            }
            entry.armed = false;
            // Ends the falling sound and empties channel B, so the landing is played once.
            StopAndRelease(entry.channelB);
            acted = true;
        }
        // The landing frame reaches this test too. If lastChange still holds the fall, the branch
        // below releases the new landing channel, which was already started, and arms the entry
        // for the next rise.
        if (entry.lastChange.y > kQvMoving) {
            // Stopped straight after rising: sound B at the top.
            Release(entry.channelA);
            entry.channelA = StartOnLump(s.soundB, -1, entry.lump);
            entry.armed = false;
            acted = true;
        } else if (entry.channelA && !entry.armed) {
            // After a stop at the top this runs one still frame later: the top sound set
            // lastChange to zero movement, so the test above no longer holds.
            Release(entry.channelA);
            entry.armed = true;
            acted = true;
        }
    }
    // A steady fast rise does not refresh lastChange. A slow one does: easing off at 0.005 a frame
    // replaces the fast value, and the stop that follows then plays no top sound.
    if (acted || (dy > 0.0f && dy <= kQvMoving)) entry.lastChange = change;
}

void RunContinuous(AccessoryAudioEntry& entry) {
    const AccessoryAudioSettings& s = *entry.settings;
    IAccessoryAudioSystem* system = InstalledSystem();
    if (!s.soundA || !system) return;
    const int variation = s.soundA->PickVariation();
    // A negative variation leaves running channels as they are for this frame.
    if (variation < 0) return;
    qvV3 listener{};
    // No listener position counts as out of range, which stops both sounds. They start afresh when
    // the listener comes back within the distance of sound A; sound B has no range of its own.
    const bool heard = system->GetListenerPosition(&listener) &&
                       Length(Minus(listener, WorldTranslation(entry.lump))) <= s.soundA->GetMaxDistance(variation);
    if (heard) {
        if (!entry.channelA) entry.channelA = StartOnLump(s.soundA, variation, entry.lump);
        if (s.soundB && !entry.channelB) entry.channelB = StartOnLump(s.soundB, -1, entry.lump);
    } else {
        StopAndRelease(entry.channelA);
        StopAndRelease(entry.channelB);
    }
}

void RunKind(AccessoryAudioEntry& entry) {
    if (!entry.settings || entry.settings->kind == AccessoryAudioKind::kNone) return;
    // Movement is measured per call and not scaled by time, so each entry must pass here once a
    // frame. The new position is stored before the kinds run, and they get only the difference.
    const qvV3 now = Translation(entry.lump);
    const qvV3 change = Minus(now, entry.lastTranslation);
    entry.lastTranslation = now;
    switch (entry.settings->kind) {
        case AccessoryAudioKind::kVolumeFromSpeed:
            RunVolumeFromSpeed(entry, change);
            break;
        case AccessoryAudioKind::kCrusher:
            if (entry.settings->soundA) RunCrusher(entry, change);
            break;
        case AccessoryAudioKind::kTrap:
            if (entry.settings->soundA) RunTrap(entry, change);
            break;
        case AccessoryAudioKind::kContinuous:
            RunContinuous(entry);
            break;
        case AccessoryAudioKind::kNone:
            break;
    }
}

}  // namespace

// Install the system before settings are created: sounds A, B and C are looked up once in Create
// and stay null without it. Scrape and bang sounds are looked up at each use.
void AccessoryAudio_SetSystem(IAccessoryAudioSystem* system) { InstalledSystem() = system; }
IAccessoryAudioSystem* AccessoryAudio_GetSystem() { return InstalledSystem(); }

// ---- Settings ----------------------------------------------------------------------------------------------

AccessoryAudioSettings* AccessoryAudioSettings::Create(const std::string& text) {
    static constexpr const char* kEventKeys[] = {"CollisionAudioEvent", "CollisionAudioEventHeavy",
                                                 "CollisionAudioEventScrape"};
    bool any = qv_Text_HasKey(text, "AccessoryAudio");
    for (const char* key : kEventKeys) any = any || qv_Text_HasKey(text, key);
    // Text with none of the four keys yields no object; otherwise the caller owns the result.
    if (!any) return nullptr;
    auto* settings = new AccessoryAudioSettings();
    std::string line;
    if (qv_Text_GetValue(&line, "AccessoryAudio", text)) {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string token; words >> token;) tokens.push_back(token);
        // "hum whine trap blade" gives sound A "hum", sound B "whine", kind trap and lump "blade".
        // With fewer than four tokens the whole line is ignored, and sound C is taken only when
        // there are exactly five.
        if (tokens.size() >= kQvAudioTokensNeeded) {
            settings->lumpName = tokens[3].substr(0, kMaxLumpName);
            settings->kind = KindOf(tokens[2]);
            settings->soundA = FindSound(tokens[0].c_str());
            settings->soundB = FindSound(tokens[1].c_str());
            if (tokens.size() == kQvAudioTokensWithC) settings->soundC = FindSound(tokens[4].c_str());
        }
    }
    ReadBounded(text, "CollisionAudioEvent", kMaxEventName, &settings->impactEvent);
    ReadBounded(text, "CollisionAudioEventHeavy", kMaxEventName, &settings->heavyImpactEvent);
    ReadBounded(text, "CollisionAudioEventScrape", kMaxEventName, &settings->scrapeEvent);
    float heavy = kDefaultHeavyMagnitude;
    if (qv_Text_GetFloat(text, "CollisionAudioHeavyImpactMagnitude", &heavy)) settings->heavyMagnitude = heavy;
    int minTime = 0;
    if (qv_Text_GetInt(text, "CollisionAudioMinTime", &minTime)) settings->minTime = minTime;
    // Read after the "AccessoryAudio" line so that this key, when present, overrides the lump
    // named there.
    ReadBounded(text, "CollisionAudioLump", kMaxLumpName, &settings->lumpName);
    return settings;
}

AccessoryAudioSettings::~AccessoryAudioSettings() {
    // Entries hold a plain pointer to their settings, so they must go before the object does.
    DropEntries([this](const AccessoryAudioEntry& entry) { return entry.settings == this; });
}

// ---- Entries -----------------------------------------------------------------------------------------------

void AccessoryAudio_AddEntry(AccessoryAudioSettings* settings, QV::Lump* instance) {
    AccessoryAudioTables& t = Tables();
    // A missing argument or a full table adds nothing, and the caller is not told.
    if (!settings || !instance || static_cast<int>(t.entries.size()) >= kQvAccessoryAudioMaxEntries) return;
    AccessoryAudioEntry entry;
    entry.settings = settings;
    QV::Lump* named = settings->lumpName.empty() ? nullptr : QV::Lump::FindByName(instance, settings->lumpName.c_str());
    // A name that is empty or not found falls back to the instance itself.
    entry.lump = named ? named : instance;
    IAccessoryAudioSystem* system = InstalledSystem();
    switch (settings->kind) {
        case AccessoryAudioKind::kVolumeFromSpeed:
            if (!settings->soundA) break;
            if (system) {
                // These channels are created and attached but left silent;
                // AccessoryAudio_StartRunning starts them.
                if ((entry.channelA = system->CreateChannel(settings->soundA, -1))) entry.channelA->AttachTo(entry.lump);
                if (settings->soundB && (entry.channelB = system->CreateChannel(settings->soundB, -1))) {
                    entry.channelB->AttachTo(entry.lump);
                }
            }
            // Starts the measurement at the present position, so the first frame sees only real
            // movement.
            entry.lastTranslation = Translation(entry.lump);
            break;
        case AccessoryAudioKind::kCrusher:
        case AccessoryAudioKind::kTrap:
            if (settings->soundA) entry.lastTranslation = Translation(entry.lump);
            break;
        case AccessoryAudioKind::kContinuous:
        case AccessoryAudioKind::kNone:
            break;
    }
    Track(entry.lump);
    t.entries.push_back(entry);
}

int AccessoryAudio_GetEntryCount() { return static_cast<int>(Tables().entries.size()); }

// An entry is filed under the lump it sounds from, which may be a named part and not the instance
// given to AddEntry. The pointer is valid only until entries are added or dropped.
AccessoryAudioEntry* AccessoryAudio_FindEntry(const QV::Lump* lump) {
    for (AccessoryAudioEntry& entry : Tables().entries) {
        if (entry.lump == lump) return &entry;
    }
    return nullptr;
}

bool AccessoryAudio_IsBusy(const QV::Lump* lump) {
    // Only scrapes count as busy, both the default ones in the slots and an entry's own; bangs and
    // movement sounds do not.
    for (const ScrapeSlot& slot : Tables().slots) {
        if (slot.lump == lump && slot.channel) return true;
    }
    const AccessoryAudioEntry* entry = AccessoryAudio_FindEntry(lump);
    return entry && entry->scrape;
}

// ---- Impacts and scrapes -----------------------------------------------------------------------------------

void AccessoryAudio_PlayImpact(AccessoryAudioSettings* settings, float volume, float magnitude, QV::Lump* lump) {
    (void)settings;
    // Re-simulated steps were heard the first time.
    if (qv_Physics_GetResimulationMode() != 0) return;
    AccessoryAudioEntry* entry = AccessoryAudio_FindEntry(lump);
    if (!entry || !entry->settings) return;
    // The settings come from the lump's entry, not from the argument.
    const AccessoryAudioSettings& s = *entry->settings;
    // The threshold itself counts as heavy. Without a heavy event a strong hit uses the ordinary
    // one.
    const std::string& event =
        magnitude >= s.heavyMagnitude && !s.heavyImpactEvent.empty() ? s.heavyImpactEvent : s.impactEvent;
    const std::int32_t now = qv_Time_GetFrameTimeMs();
    // With a minimum of 200 ms and the last impact at 1000, a hit at 1150 is dropped and one at
    // 1200 plays.
    if (event.empty() || now - entry->lastImpactMs < s.minTime) return;
    if (IAccessoryAudioSystem* system = InstalledSystem()) system->PlayEvent(event.c_str(), WorldTranslation(lump), volume);
    entry->lastImpactMs = now;
}

void AccessoryAudio_KeepScrape(QV::Lump* lump) {
    AccessoryAudioEntry* entry = AccessoryAudio_FindEntry(lump);
    if (!entry || !entry->settings) return;
    IAccessorySound* sound = FindSound(entry->settings->scrapeEvent.c_str());
    if (!sound) return;
    if (entry->scrape) {
        // Every further contact lifts the volume back to the sound's own level, against the fade
        // in AccessoryAudio_Update.
        entry->scrape->SetVolume(sound->GetVolume());
        return;
    }
    // Checked after the refresh: a re-simulated step may keep a running scrape alive but does not
    // start a new one.
    if (qv_Physics_GetResimulationMode() != 0) return;
    entry->scrape = StartOnLump(sound, -1, entry->lump);
}

void AccessoryAudio_PlayBang(QV::Lump* lump, float volume) {
    // Sounds are not started while the dynamics re-run past steps: they were heard the first time.
    if (qv_Physics_GetResimulationMode() != 0) return;
    AccessoryAudioTables& t = Tables();
    const std::int32_t now = BangClockMs();
    // One pass does both jobs: it refuses a repeat on the same lump and finds the oldest slot to
    // overwrite.
    BangSlot* chosen = &t.ring[0];
    for (BangSlot& slot : t.ring) {
        if (slot.lump == lump && now - slot.timeMs < kQvAccessoryAudioBangRepeatMs) return;
        if (slot.timeMs < chosen->timeMs) chosen = &slot;
    }
    IAccessoryAudioSystem* system = InstalledSystem();
    IAccessorySound* sound = FindSound(kQvDefaultBang);
    if (IAccessoryChannel* channel = system && sound ? system->CreateChannel(sound, -1) : nullptr) {
        if (!channel->IsVirtual()) {
            channel->SetVolume(volume);
            // The bang stays at the point of impact instead of following the lump.
            channel->AttachTo(nullptr);
            channel->SetPosition(WorldTranslation(lump), qvV3{0.0f, 0.0f, 0.0f});
        }
        channel->Start();
        channel->Release();  // a one-shot: the mixer keeps it while it plays
    }
    // The overwritten slot gives up its count before the new lump takes its own. The slot is
    // filled even when no channel was made, so the repeat limit still applies.
    if (chosen->lump) Untrack(chosen->lump);
    *chosen = {lump, now};
    Track(lump);
}

void AccessoryAudio_KeepDefaultScrape(QV::Lump* lump, float mass) {
    AccessoryAudioTables& t = Tables();
    ScrapeSlot* free = nullptr;
    for (ScrapeSlot& slot : t.slots) {
        if (slot.lump == lump && slot.channel) {
            slot.channel->SetVolume(slot.startVolume);
            return;
        }
        // The first free slot is noted but the scan goes on, because the lump's own scrape may sit
        // in a later one.
        if (!free && !slot.channel) free = &slot;
    }
    // Mass matters only when a scrape starts; one already running was refreshed above whatever
    // mass is passed.
    if (mass < kQvDefaultScrapeMinMass || !free || qv_Physics_GetResimulationMode() != 0) return;
    IAccessoryAudioSystem* system = InstalledSystem();
    float definitionVolume = 1.0f;
    IAccessoryChannel* channel = system ? system->StartSoundSet(kQvDefaultScrape, lump, &definitionVolume) : nullptr;
    if (!channel) return;
    // A mass of 1100 gives 1000 * 0.00025 + 0.6 = 0.85 times the definition's volume.
    const float start = ((mass - kQvDefaultScrapeMinMass) * kQvDefaultScrapePerKg + kQvDefaultScrapeBase) * definitionVolume;
    channel->SetVolume(start);
    *free = {lump, channel, start};
    Track(lump);
}

// ---- The frame -----------------------------------------------------------------------------------------------

void AccessoryAudio_Update() {
    AccessoryAudioTables& t = Tables();
    for (AccessoryAudioEntry& entry : t.entries) {
        if (entry.scrape) {
            // From full volume, without renewed contact, the scrape ends after about thirty-one
            // frames.
            const float volume = entry.scrape->GetVolume() - kQvScrapeFade;
            if (volume <= 0.0f) {
                StopAndRelease(entry.scrape);
            } else {
                entry.scrape->SetVolume(volume);
            }
        }
        RunKind(entry);
    }
    for (ScrapeSlot& slot : t.slots) {
        if (!slot.channel) continue;
        // The step is a share of the start volume, so loud and quiet scrapes both last about ten
        // frames: one started at 0.85 loses 0.085 each time.
        const float volume = slot.channel->GetVolume() - kQvDefaultScrapeFade * slot.startVolume;
        if (volume <= 0.0f) {
            StopAndRelease(slot.channel);
            // Needs the slot's lump, so it comes before the slot is cleared.
            Untrack(slot.lump);
            slot = {};
        } else {
            slot.channel->SetVolume(volume);
        }
    }
}

void AccessoryAudio_StartRunning() {
    AccessoryAudioTables& t = Tables();
    if (t.started) return;
    for (AccessoryAudioEntry& entry : t.entries) {
        // The other kinds start their channels themselves when movement or distance calls for it.
        if (!entry.settings || entry.settings->kind != AccessoryAudioKind::kVolumeFromSpeed) continue;
        if (entry.channelA) entry.channelA->Start();
        if (entry.channelB) entry.channelB->Start();
    }
    t.started = true;
}

void AccessoryAudio_Reset() {
    AccessoryAudioTables& t = Tables();
    for (AccessoryAudioEntry& entry : t.entries) DropEntryChannels(entry);
    t.entries.clear();
    t.ring = {};
    for (ScrapeSlot& slot : t.slots) StopAndRelease(slot.channel);
    t.slots = {};
    t.started = false;
    // Every table is empty by now, so the counts are cleared together instead of one Untrack per
    // place.
    t.tracked.clear();
    if (t.watching) {
        // The next Track registers the listener again. The installed system is kept, and the
        // settings objects stay with their owners.
        QV::Lump::RemoveLifeCycleListener(&t.watch);
        t.watching = false;
    }
}
