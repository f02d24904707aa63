/*
 * Plays a car's crash sounds in two stages. A request passes the switch, replay and race gates, is
 * resolved to a sound level and waits in a fixed-size queue filled under the shared lock.
 * CrashSounds_Update then sorts the queue, starts the strongest request of each category and
 * sub-type, and empties it. Continuous sounds live on in a separate playing list and have to be
 * requested again before each update, or that update ends them.
 */
#include "game/vehicles/damage/CrashSounds.h"

#include <algorithm>
#include <memory>

#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"
#include "game/core/race/RaceActivity.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

struct FileCloser {
    void operator()(qvFileHandle* handle) const { qv_FClose(handle); }
};
// The block comes from qv_File_ReadWhole and goes back through qv_Mem_Free, not through delete.
struct BlockFreer {
    void operator()(void* block) const { qv_Mem_Free(block); }
};

// Without a race the answer is no, so requests made outside one are dropped instead of waiting for
// it.
bool RaceTakesRequests() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race && race->GetRaceState() == kCrashSoundsRaceState && race->IsRaceRunning();
}

bool SwitchedOnAndLive() {
    return Vehicles_GetShared().crashSoundsOn.load(std::memory_order_relaxed) && !qv_AR_IsPlayingBack();
}

// A point of the car's frame carried into the world through the owner's main lump.
qvV3 ToWorld(const CCarStructure* owner, const qvV3& point) {
    // With no main lump there is no transform to apply, and the point passes through unchanged.
    if (!owner || !owner->modelRoot) return point;
    qvV3 world{};
    owner->modelRoot->TransformPointToWorld(&world, &point);
    return world;
}

// Clearing the pointer at the end makes a second call on the same entry do nothing. The level is
// read without a check, which holds because CrashSoundEvent_Init accepts no event without one.
void StopAndRelease(ICrashSoundCatalogue* catalogue, CrashSoundEvent& entry) {
    if (!entry.sound) return;
    // Recorded while the entry still holds its reference; after the release below the sound may no
    // longer exist.
    if (catalogue && entry.level->IsContinuous() && entry.level->IsReplayAttached()) {
        catalogue->RecordAttach(entry.sound, entry.lump);
    }
    if (!entry.sound->IsFinished()) entry.sound->Stop();
    entry.sound->Release();
    entry.sound = nullptr;
}

}  // namespace

// ---- The catalogue slot and the switch ----------------------------------------------------------------

void CrashSounds_SetCatalogue(ICrashSoundCatalogue* catalogue) { Vehicles_GetShared().crashSoundCatalogue = catalogue; }

ICrashSoundCatalogue* CrashSounds_GetCatalogue() { return Vehicles_GetShared().crashSoundCatalogue; }

void CrashSounds_SwitchOn() { Vehicles_GetShared().crashSoundsOn.store(true, std::memory_order_relaxed); }

// The switch goes off before the queues are emptied, so requests that start later are turned away
// at the gate. Continuous sounds are not stopped here: with nothing queued to refresh them, the
// next CrashSounds_Update finds them untouched and ends them. Without a race only the switch
// changes.
void CrashSounds_SwitchOffAll() {
    VehicleSharedState& shared = Vehicles_GetShared();
    shared.crashSoundsOn.store(false, std::memory_order_relaxed);
    const IVehicleRace* race = Vehicles_GetRace();
    if (!race) return;
    qvLockGuard<qvMutex> hold(shared.crashSoundLock);
    for (int i = 0; i < race->GetVehicleCount(); ++i) {
        if (CVehicle* vehicle = race->GetVehicle(i)) Vehicle_Car(vehicle)->GetStructure().crashSounds.pending = 0;
    }
}

// True does not promise that a request will be queued: CrashSounds_Record also refuses while steps
// are re-run, when no level with samples matches and when the queue is full.
bool CrashSounds_AreActive() { return SwitchedOnAndLive() && RaceTakesRequests(); }

// ---- Life and loading ---------------------------------------------------------------------------------

void CrashSounds_Init(CrashSounds* sounds, CCarStructure* owner) {
    QV_ASSERT_MSG(sounds, "CrashSounds_Init needs its sounds");
    // The old definition and playing entries are overwritten without being released, so this is
    // for new sounds or ones that went through CrashSounds_Destroy.
    sounds->definition = nullptr;
    sounds->owner = owner;
    sounds->pending = 0;
    // The queue gets its full size once and never grows. Only the first `pending` slots hold live
    // requests; the slots after them may hold old ones.
    sounds->events.assign(kCrashSoundsMaxEvents, CrashSoundEvent{});
    for (CrashSoundEvent& event : sounds->events) CrashSoundEvent_Construct(&event, sounds);
    sounds->playing.clear();
}

void CrashSounds_Destroy(CrashSounds* sounds) {
    QV_ASSERT_MSG(sounds, "CrashSounds_Destroy needs its sounds");
    ICrashSoundCatalogue* catalogue = CrashSounds_GetCatalogue();
    // Stopping an entry reads its level, which was found through a definition, so this comes
    // before the definition is released.
    for (CrashSoundEvent& entry : sounds->playing) StopAndRelease(catalogue, entry);
    sounds->playing.clear();
    if (sounds->definition) sounds->definition->Release();
    sounds->definition = nullptr;
    // With no slots left, the capacity test in CrashSounds_Record turns down every later request
    // until the next CrashSounds_Init.
    sounds->events.clear();
    sounds->pending = 0;
}

// The caller receives one reference to release, or null when there is no catalogue, the file is
// missing or empty, or reading or parsing fails.
ICrashSoundsDefinition* CrashSoundsDefinition_Load(const std::string& folder, const std::string& name) {
    ICrashSoundCatalogue* catalogue = CrashSounds_GetCatalogue();
    if (!catalogue) return nullptr;
    // A vehicle folder already ends in its separator; a second one would make an empty path component.
    const bool separated = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
    // A folder "a/" with the name "hit" gives "a/hit.xml", while "a" gives "a\hit.xml".
    const std::string path = folder + (separated ? "" : "\\") + name + ".xml";
    // A file that is not there fails quietly; one that vanishes between the two opens is reported.
    if (qvFileHandle* probe = qv_FOpen(path.c_str(), "rb")) {
        qv_FClose(probe);
    } else {
        return nullptr;
    }
    std::unique_ptr<qvFileHandle, FileCloser> file(qv_FOpen(path.c_str(), "rb"));
    if (!file) {
        qv_DebugPrintf("ERROR: XML2_Load: Couldn't open file '%s'", path.c_str());
        return nullptr;
    }
    if (qv_FSize(file.get()) == 0) return nullptr;
    std::size_t size = 0;
    std::unique_ptr<void, BlockFreer> block(qv_File_ReadWhole(file.get(), &size, false));
    // The text is wholly in memory by now, so the file need not stay open during parsing.
    file.reset();
    if (!block) return nullptr;  // a short read (the block was freed by the reader)
    ICrashSoundsDefinition* definition = catalogue->CreateDefinition(folder);
    if (!definition) return nullptr;
    // Zero means success. The text block is freed when this function returns, so it is valid only
    // during the parse.
    if (catalogue->Parse(definition, path, static_cast<const char*>(block.get()), size) != 0) {
        // Nothing else holds the half-built definition yet: this release destroys it.
        definition->Release();
        return nullptr;
    }
    return definition;
}

void CrashSounds_LoadForVehicle(CrashSounds* sounds, const std::string& folder) {
    QV_ASSERT_MSG(sounds, "CrashSounds_LoadForVehicle needs its sounds");
    if (sounds->definition) sounds->definition->Release();
    sounds->definition = CrashSoundsDefinition_Load(folder, kCrashSoundsVehicleFile);
    const IVehicleRace* race = Vehicles_GetRace();
    ICrashSoundsDefinition* fallback = race ? race->GetDefaultCrashSounds() : nullptr;
    if (sounds->definition) {
        if (fallback) sounds->definition->SetFallback(fallback);
    } else if (fallback) {
        // The race's default is shared between cars; the extra reference balances the release made
        // by CrashSounds_Destroy or by the next load.
        fallback->AddRef();
        sounds->definition = fallback;
    }
    // Requests still queued may point at levels of the definition released above, so they must not
    // reach the next update.
    sounds->pending = 0;
}

// ---- Requests -----------------------------------------------------------------------------------------

void CrashSounds_Play(CrashSounds* sounds, int category, int sub_type, CVehiclePart* part, float intensity,
                      float volume, float pitch) {
    QV_ASSERT_MSG(sounds, "CrashSounds_Play needs its sounds");
    if (!CrashSounds_AreActive()) return;
    ICrashSoundsDefinition* definition = sounds->definition;
    // The part's own definition wins only if it has a sound for this very category, sub-type and
    // intensity; otherwise the car's definition answers.
    if (part && part->crashSounds && part->crashSounds->HasSound(category, sub_type, intensity)) {
        definition = part->crashSounds;
    }
    if (!definition) return;
    // Without a part both lump and point are null. The event then stores a zero point, which
    // places the sound at the origin of the car's frame.
    CrashSounds_Record(sounds, sounds->owner, definition, category, sub_type, intensity, part ? part->lump : nullptr,
                       nullptr, volume, pitch);
}

// Intensity comes before category here, the other way round from CrashSounds_Play. Numbers convert
// silently between int and float, so swapped arguments would still compile.
void CrashSounds_PlayAtLump(CrashSounds* sounds, float intensity, int category, int sub_type, QV::Lump* lump,
                            float volume, float pitch) {
    if (!CrashSounds_AreActive() || !sounds->definition) return;
    CrashSounds_Record(sounds, sounds->owner, sounds->definition, category, sub_type, intensity, lump, nullptr, volume,
                       pitch);
}

// The point is in the car's frame and is carried into the world only when the sound starts, so it
// uses the car's position at the update and not at the request.
void CrashSounds_PlayAtPoint(CrashSounds* sounds, float intensity, int category, int sub_type, const qvV3& point,
                             float volume) {
    if (!CrashSounds_AreActive() || !sounds->definition) return;
    CrashSounds_Record(sounds, sounds->owner, sounds->definition, category, sub_type, intensity, nullptr, &point,
                       volume, 1.0f);
}

void CrashSounds_Record(CrashSounds* sounds, CCarStructure* owner, ICrashSoundsDefinition* definition, int category,
                        int sub_type, float intensity, QV::Lump* lump, const qvV3* point, float volume, float pitch) {
    if (!SwitchedOnAndLive() || !RaceTakesRequests() || !definition) return;
    // Sounds are only for live play: a request made while the world re-runs past steps or the damage
    // rewind runs would wait for the next live frame and sound then, a second time and late.
    if (!Damage_IsReplaySafe()) return;
    VehicleSharedState& shared = Vehicles_GetShared();
    qvLockGuard<qvMutex> hold(shared.crashSoundLock);
    // Built in a local first, so a request that finds no usable level takes up no slot.
    CrashSoundEvent event;
    CrashSoundEvent_Construct(&event, sounds);
    if (!CrashSoundEvent_Init(&event, owner, definition, category, sub_type, intensity, lump, point, volume, pitch)) {
        return;
    }
    // A full queue drops the newcomer however strong it is, since sorting happens only later in
    // the update.
    if (sounds->pending >= static_cast<std::int32_t>(sounds->events.size())) return;
    sounds->events[static_cast<std::size_t>(sounds->pending)] = event;
    ++sounds->pending;
}

// ---- The per-frame step -------------------------------------------------------------------------------

void CrashSounds_Update(CrashSounds* sounds) {
    QV_ASSERT_MSG(sounds, "CrashSounds_Update needs its sounds");
    // The order matters. Marks are cleared before CrashSounds_StartEvents sets them again, sorting
    // brings equal kinds together for its neighbour test, and CrashSounds_UpdatePlaying comes last
    // because it ends whatever stayed unmarked.
    CrashSounds_ClearTouched(sounds);
    CrashSounds_Sort(sounds);
    CrashSounds_StartEvents(sounds);
    CrashSounds_UpdatePlaying(sounds);
    sounds->pending = 0;
}

void CrashSounds_ClearTouched(CrashSounds* sounds) {
    QV_ASSERT_MSG(sounds, "CrashSounds_ClearTouched needs its sounds");
    for (CrashSoundEvent& entry : sounds->playing) entry.touched = 0;
}

void CrashSounds_Sort(CrashSounds* sounds) {
    QV_ASSERT_MSG(sounds, "CrashSounds_Sort needs its sounds");
    // Stable, with a strict order: which of two identical requests sounds is the same on every machine.
    std::stable_sort(sounds->events.begin(), sounds->events.begin() + sounds->pending, CrashSoundEvent_Before);
}

void CrashSounds_StartEvents(CrashSounds* sounds) {
    QV_ASSERT_MSG(sounds, "CrashSounds_StartEvents needs its sounds");
    ICrashSoundCatalogue* catalogue = CrashSounds_GetCatalogue();
    // No category from 0 upwards equals -1, so the first event is never taken for a repeat.
    std::int32_t last_category = -1;
    std::int32_t last_sub_type = -1;
    for (std::int32_t i = 0; i < sounds->pending; ++i) {
        CrashSoundEvent& event = sounds->events[static_cast<std::size_t>(i)];
        const bool continuous = event.level->IsContinuous();
        // Sorted requests of (category 2, sub-type 1) at intensities 0.9 and 0.4, then (2, 3) at
        // 0.5, start the first and third; the second is skipped. Continuous requests are exempt
        // because several lumps may sound at once.
        if (event.category == last_category && event.subType == last_sub_type && !continuous) continue;
        // Noted before the sound is tried, so if the catalogue refuses the strongest request, the
        // weaker non-continuous ones of its kind stay silent too.
        last_category = event.category;
        last_sub_type = event.subType;
        if (continuous && CrashSounds_RefreshPlaying(sounds, event)) continue;
        if (!catalogue) continue;
        // The point matters only without a lump; otherwise the lump is handed over with a zero
        // point.
        const qvV3 world = event.lump ? qvV3{} : ToWorld(event.owner, event.point);
        event.sound = catalogue->Play(event.level, event.lump, world, event.volume, event.parameters);
        if (!event.sound) continue;  // refused (too soon after the level's last sound)
        RaceActivity_Note(kRaceActivity_CrashSound);
        if (continuous) CrashSounds_KeepPlaying(sounds, &event);
        if (event.level->IsReplayAttached()) catalogue->RecordAttach(event.sound, event.lump);
    }
}

void CrashSounds_UpdatePlaying(CrashSounds* sounds) {
    QV_ASSERT_MSG(sounds, "CrashSounds_UpdatePlaying needs its sounds");
    ICrashSoundCatalogue* catalogue = CrashSounds_GetCatalogue();
    for (auto entry = sounds->playing.begin(); entry != sounds->playing.end();) {
        // An entry that was refreshed but has already finished is dropped here as well. Its
        // request started nothing new this time, so the sound can begin again from the next
        // update's requests.
        if (entry->touched && entry->sound && !entry->sound->IsFinished()) {
            entry->sound->SetVolume(entry->volume);
            entry->sound->SetPitch(entry->pitch);
            ++entry;
            continue;
        }
        StopAndRelease(catalogue, *entry);
        // Erasing invalidates the iterator, so the loop goes on from the one returned.
        entry = sounds->playing.erase(entry);
    }
}

void CrashSounds_KeepPlaying(CrashSounds* sounds, CrashSoundEvent* event) {
    QV_ASSERT_MSG(sounds && event, "CrashSounds_KeepPlaying needs its sounds and event");
    if (!Vehicles_GetShared().crashSoundsOn.load(std::memory_order_relaxed)) return;
    // Set before the copy is made; an unmarked copy would be stopped by CrashSounds_UpdatePlaying
    // in this same update.
    event->touched = 1;
    sounds->playing.push_back(*event);
    // The entry holds its own reference until it is stopped.
    event->sound->AddRef();
}

// True tells CrashSounds_StartEvents not to start a second sound. The new volume and pitch are
// only stored here; CrashSounds_UpdatePlaying passes them to the sound.
bool CrashSounds_RefreshPlaying(CrashSounds* sounds, const CrashSoundEvent& event) {
    QV_ASSERT_MSG(sounds, "CrashSounds_RefreshPlaying needs its sounds");
    for (CrashSoundEvent& entry : sounds->playing) {
        if (!CrashSoundEvent_SameSource(entry, event)) continue;
        entry.touched = 1;
        entry.volume = event.volume;
        entry.pitch = event.pitch;
        return true;
    }
    return false;
}

// ---- One event ----------------------------------------------------------------------------------------

void CrashSoundEvent_Construct(CrashSoundEvent* event, CrashSounds* sounds) {
    QV_ASSERT_MSG(event, "CrashSoundEvent_Construct needs its event");
    *event = CrashSoundEvent{};
    event->crashSounds = sounds;
}

// On false the event is only partly filled and has to be discarded. On true its level is set and
// has samples, which the later steps rely on without checking.
bool CrashSoundEvent_Init(CrashSoundEvent* event, CCarStructure* owner, ICrashSoundsDefinition* definition,
                          int category, int sub_type, float intensity, QV::Lump* lump, const qvV3* point,
                          float volume, float pitch) {
    QV_ASSERT_MSG(event && definition, "CrashSoundEvent_Init needs its event and definition");
    event->owner = owner;
    event->definition = definition;
    // The lookup also fills the parameters that are handed to the catalogue when the sound starts.
    event->level = definition->FindLevel(category, sub_type, intensity, &event->parameters);
    if (!event->level || !event->level->HasSamples()) return false;
    event->lump = lump;
    event->volume = volume;
    event->pitch = pitch;
    event->point = point ? *point : qvV3{};
    event->category = category;
    event->subType = sub_type;
    event->intensity = intensity;
    return true;
}

// Category and sub-type ascend, then intensity and volume descend, so each kind's strongest
// request leads its group: at equal category and sub-type, 0.9 comes before 0.4. Two requests
// equal in all four go neither before the other, as std::stable_sort requires.
bool CrashSoundEvent_Before(const CrashSoundEvent& a, const CrashSoundEvent& b) {
    if (a.category != b.category) return a.category < b.category;
    if (a.subType != b.subType) return a.subType < b.subType;
    if (a.intensity != b.intensity) return a.intensity > b.intensity;
    return a.volume > b.volume;
}

// Requests without a lump match on level alone, wherever their points lie. If a changed intensity
// selects another level, that counts as a new source: a new sound starts and the old one ends
// unless it too is requested.
bool CrashSoundEvent_SameSource(const CrashSoundEvent& a, const CrashSoundEvent& b) {
    return a.level == b.level && a.lump == b.lump;
}
