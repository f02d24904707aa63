// CGameTrackView: the look of the race's level: the environment lights hierarchy, the sky, the
// environment maps the renderer reflects, and two lighting override records (normal and alternate) that
// it writes into every render view's and every player cube-map face's environment record.
//
// The race owns it beside the track; the game view's scripts and the level set-up fill it while the race
// loads, and the race's clean-up unloads it. The renderer, the render views and the game audio are
// reached through ITrackViewServices (set by the game's graphics object); without it the view keeps its
// own state and binds nothing.
//
// References: every held environment map carries one reference of the view (taken by SetEnvironmentMap,
// dropped by ReleaseEnvironmentMaps). The two lumps are the view's: the lights hang under the track's
// root while they are loaded, and Unload deletes both.
//
// Threads: everything runs on the game thread except the completion of LoadEnvMapAsync, which arrives
// on a content I/O thread. The completion only posts (image, generation) into the view's inbox, a small
// locked queue that DrainLoadedMaps empties on the game thread each frame. The generation changes at
// every Unload, so an image whose race has gone is released instead of bound, and a completion that
// outlives the view finds the inbox gone (it holds the inbox weakly) and releases its image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/data/light/qv_SHProbes.h"
#include "engine/system/locks/qv_Mutex.h"
#include "game/levels/view/ITrackViewServices.h"

class CGameTrack;

// Bits of LightingOverrides::Mask: which items a record sets.
inline constexpr std::uint8_t kQvOverrideFlagOn = 1;
inline constexpr std::uint8_t kQvOverrideWorldValue = 2;
inline constexpr std::uint8_t kQvOverrideValues = 4;
inline constexpr std::uint8_t kQvOverrideScalarA = 8;
inline constexpr std::uint8_t kQvOverrideScalarB = 16;
// The fog alpha distances: kept and flagged for the scripts, never written into a view.
inline constexpr std::uint8_t kQvOverrideAlphaStart = 32;
inline constexpr std::uint8_t kQvOverrideAlphaEnd = 64;
// The first renderer environment slot the level's maps take (the lower two are the renderer's own).
inline constexpr int kQvFirstEnvironmentMapSlot = 2;
// The image request flag of an asynchronous environment map.
inline constexpr std::uint32_t kQvEnvMapAsyncFlags = 0x1000000;

struct LightingOverrides {
    std::uint8_t Mask = 0;
    bool FlagOn = false;
    std::uint32_t WorldValue = 0;
    float Values[4] = {};
    float ScalarA = 0.0f;
    float ScalarB = 0.0f;
    float AlphaStart = 0.0f;
    float AlphaEnd = 0.0f;
};

// The images whose asynchronous loads completed, waiting for the game thread.
class TrackViewMapInbox {
public:
    // Any thread: queues the image (with the completion's reference) for the generation.
    void Post(qvImage* image, std::uint32_t generation);
    struct Entry {
        qvImage* image;
        std::uint32_t generation;
    };
    // Game thread: everything posted so far, oldest first.
    std::vector<Entry> Take();

private:
    qvMutex m_lock;
    std::vector<Entry> m_entries QV_GUARDED_BY(m_lock);
};

class CGameTrackView {
public:
    CGameTrackView();
    ~CGameTrackView();
    CGameTrackView(const CGameTrackView&) = delete;
    CGameTrackView& operator=(const CGameTrackView&) = delete;

    // The renderer, views and audio the view writes into (null: none). Not owned.
    void SetServices(ITrackViewServices* services) { m_services = services; }
    ITrackViewServices* GetServices() const { return m_services; }
    // The track whose root the lights hang under (null: they hang nowhere). Not owned.
    void SetTrack(CGameTrack* track) { m_track = track; }

    // Loads "[ENVIRONMENT_LIGHTS]\name" as the lights, unless lights are loaded and force is clear. A
    // reload of the same name keeps the light's state and its flags 1 and 0x10.
    void LoadEnvironmentLights(const char* name, bool force);
    // Replaces the default world's light records with those of "[ENVIRONMENT_LIGHTS]\name" (".shp"),
    // in file order, and has the renderer rebuild its lights.
    void LoadEnvironmentLightList(const char* name);
    // Asks for the image of name (unchanged, no folder) with the "acc" texture quality; the first
    // DrainLoadedMaps after it completes binds it (a load that finds nothing binds nothing).
    void LoadEnvMapAsync(const char* name);
    // Loads "[ENVIRONMENT_MAPS]\name" and binds it, or the renderer's default texture when it is missing.
    void LoadEnvMap(const char* name);
    // Binds the image to the next environment slot (from 2) and keeps one reference on it. False (nothing
    // kept) for no image or when the renderer has no slot left.
    bool SetEnvironmentMap(qvImage* image);
    // Unbinds every slot the maps took and releases them.
    void ReleaseEnvironmentMaps();
    // Game thread, each frame: binds the asynchronously loaded maps of this race, releases the others.
    void DrainLoadedMaps();
    // Loads "[ENVIRONMENT_LIGHTS]\name" as the sky and hands it to the views and cube-map faces.
    void LoadSky(const char* name);

    void ApplyOverrides(const LightingOverrides& record);
    void ApplyCurrentOverrides() { ApplyOverrides(m_alternateOn ? m_alternateOverrides : m_normalOverrides); }
    // Switches the alternate lighting: the audio units follow only in the dynamics' normal phase; the
    // record in force is applied in every case.
    void SetAlternateLighting(bool on);
    void SetEnvironmentLightParameters(float value);
    void MarkFirstViewDirty();
    // Clears the views' lights and skies, deletes both lumps, takes the skies off the cube-map faces and
    // releases the maps; asynchronous maps still on their way are dropped.
    void Unload();

    QV::Lump* GetLightsLump() const { return m_lightsLump; }
    QV::Lump* GetSkyLump() const { return m_skyLump; }
    LightingOverrides& GetNormalOverrides() { return m_normalOverrides; }
    LightingOverrides& GetAlternateOverrides() { return m_alternateOverrides; }
    bool IsAlternateOn() const { return m_alternateOn; }
    // The name the loaded lights came from (empty while none are loaded).
    const std::string& GetLightsName() const { return m_lightsName; }
    const std::vector<qvImage*>& GetEnvironmentMaps() const { return m_environmentMaps; }
    // Where the completions of LoadEnvMapAsync post, and the generation they post for (the current race's).
    std::weak_ptr<TrackViewMapInbox> GetMapInbox() const { return m_inbox; }
    std::uint32_t GetGeneration() const { return m_generation; }
    // The light records the last LoadEnvironmentLightList read.
    const std::vector<qvSHProbe>& GetEnvironmentLightList() const { return m_lightList; }

private:
    QV::Lump* LoadEnvironmentHierarchy(const char* what, const char* name, const char* profile) const;
    void ApplyToRecord(const LightingOverrides& record, TrackEnvironmentRecord& target) const;

    LightingOverrides m_normalOverrides;
    LightingOverrides m_alternateOverrides;
    QV::Lump* m_skyLump = nullptr;
    QV::Lump* m_lightsLump = nullptr;
    std::string m_lightsName;
    bool m_alternateOn = false;
    std::vector<qvImage*> m_environmentMaps;  // one reference each
    std::vector<qvSHProbe> m_lightList;
    ITrackViewServices* m_services = nullptr;
    CGameTrack* m_track = nullptr;
    std::shared_ptr<TrackViewMapInbox> m_inbox;
    std::uint32_t m_generation = 0;
};
