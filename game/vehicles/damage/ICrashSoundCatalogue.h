// The crash-sound definitions as the vehicle's crash sounds reach them. The definitions (categories,
// sub-categories, levels, samples), their file format and the sounds themselves belong to the game's
// audio, which sits above the vehicles: it implements these faces and installs its catalogue
// (CrashSounds_SetCatalogue) for its life. While no catalogue is installed, no definition loads and every
// request is dropped as one with no definition.
//
// Threads: FindLevel and HasSound are called under the crash-sound lock from any thread that does damage
// work; everything else from the game-update thread. The audio locks its own state.
#pragma once

#include <cstddef>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}

// The sound parameters a level lookup gathers from the definition, the category and the sub-category, and
// hands back when the level plays. Its meaning is the audio's; the event only carries it.
struct CrashSoundParameterBlock {
    alignas(8) unsigned char bytes[96];
};

// A playing sound channel, reference counted. The audio keeps its own reference while the sound plays.
class ICrashSound {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // Played out or stopped (the channel's state 2).
    virtual bool IsFinished() const = 0;
    virtual void Stop() = 0;
    // Both file their audio replay record (volume, pitch) when the sound's replay marks ask for it.
    virtual void SetVolume(float volume) = 0;
    virtual void SetPitch(float pitch) = 0;

protected:
    ~ICrashSound() = default;
};

// One intensity level of a sub-category: its samples and its two marks.
class ICrashSoundsLevel {
public:
    virtual bool HasSamples() const = 0;
    // Kept alive while it is requested every frame (else a one-shot).
    virtual bool IsContinuous() const = 0;
    // Its placing at a lump is filed for the audio replay.
    virtual bool IsReplayAttached() const = 0;
    virtual float GetThreshold() const = 0;

protected:
    ~ICrashSoundsLevel() = default;
};

// A crash sounds definition (one per file), reference counted.
class ICrashSoundsDefinition {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // The level for the category, sub-type and intensity (falling back as the definition does), with the
    // parameters it gathers; null for none.
    virtual ICrashSoundsLevel* FindLevel(int category, int sub_type, float intensity,
                                         CrashSoundParameterBlock* parameters) = 0;
    // Whether FindLevel would find a level (with samples or none).
    virtual bool HasSound(int category, int sub_type, float intensity) = 0;
    // Takes the definition as the one to fall back on.
    virtual void SetFallback(ICrashSoundsDefinition* fallback) = 0;

protected:
    ~ICrashSoundsDefinition() = default;
};

class ICrashSoundCatalogue {
public:
    virtual ~ICrashSoundCatalogue() = default;
    // An empty definition for the folder, with one reference for the caller.
    virtual ICrashSoundsDefinition* CreateDefinition(const std::string& folder) = 0;
    // Parses a crash sounds file's text into the definition: 0 on success.
    virtual int Parse(ICrashSoundsDefinition* definition, const std::string& path, const char* text,
                      std::size_t size) = 0;
    // Plays the level at the lump, or, without one, at the world point; null when the level refuses (too
    // soon after its last sound). The sound is the audio's: the caller takes a reference to keep it.
    virtual ICrashSound* Play(ICrashSoundsLevel* level, QV::Lump* lump, const qvV3& world_point, float volume,
                              const CrashSoundParameterBlock& parameters) = 0;
    // Files the audio replay record that attaches the sound to the lump (when the audio replay records).
    virtual void RecordAttach(ICrashSound* sound, QV::Lump* lump) = 0;
    // The crash-sound diagnostics switch (off at start); switching it tells the local player.
    virtual void SetDiagnostics(bool on) { (void)on; }
    virtual bool AreDiagnosticsOn() const { return false; }
};
