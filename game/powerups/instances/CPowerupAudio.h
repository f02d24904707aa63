// CPowerupAudio: the sound emitter of a held powerup (one per CPowerupTypeInstance), playing its type's
// ActivateSound, SustainSound and DeactivateSound on the lump it follows.
//
// Start attaches the emitter to the lump and clears the sustain channel; unless the audio system is shut
// down, an ActivateSound plays in voice slot 0 and a SustainSound is queued in the same slot after it (no
// channel is kept); a SustainSound on its own plays in any free slot and
// its channel is kept (one reference) as the sustain channel. Stop clears the voices, stops and releases
// the sustain channel and plays the DeactivateSound; after shut-down it does nothing. Destruction stops a
// kept channel (unless it finished) and destroys the emitter.
//
// What each call decided is kept as a plan (GetLastPlan), the record the emitter works from.
//
// Threads: the race's game update.
#pragma once

#include "engine/audio/system/qv_AudioEmitter.h"

#include <string>

class CPowerupType;
namespace QV {
class Lump;
}

struct PowerupAudioPlan {
    bool attached = false;            // Start: the emitter follows the lump
    std::string slotZero;             // Start: played in voice slot 0
    std::string slotZeroNext;         // Start: handed to voice slot 0 after it
    std::string ownChannel;           // Start: played in a free slot, its channel kept
    bool clearedVoices = false;       // Stop
    bool releasedChannel = false;     // Stop: the kept sustain channel stopped and released
    std::string deactivate;           // Stop: played on the emitter
};

class CPowerupAudio {
public:
    static constexpr const char* kDebugName = "CPowerupAudio";
    static constexpr std::size_t kDebugNameMax = 63;

    explicit CPowerupAudio(const CPowerupType* type);
    CPowerupAudio(const CPowerupAudio&) = delete;
    CPowerupAudio& operator=(const CPowerupAudio&) = delete;
    ~CPowerupAudio();

    void Start(QV::Lump* lump);
    void Stop();

    // The decisions, with the audio system's shut-down state given.
    static PowerupAudioPlan PlanStart(const CPowerupType* type, bool shutDown);
    static PowerupAudioPlan PlanStop(const CPowerupType* type, bool holdsChannel, bool shutDown);
    // The sound a one-shot powerup plays on pick-up: its ActivateSound, or its SustainSound when that is
    // empty (nothing when both are).
    static const std::string& OneShotSound(const CPowerupType* type);

    bool HoldsSustainChannel() const { return m_holdsChannel; }
    QV::Lump* GetFollowed() const { return m_followed; }
    const char* GetDebugName() const { return m_debugName; }
    const PowerupAudioPlan& GetLastPlan() const { return m_plan; }
    const qvAudioEmitter& GetEmitter() const { return m_emitter; }
    qvSoundChannel* GetSustainChannel() const { return m_sustain; }

private:
    void ReleaseSustainChannel();

    const CPowerupType* m_type;
    char m_debugName[kDebugNameMax + 1] = {};
    QV::Lump* m_followed = nullptr;
    bool m_holdsChannel = false;
    qvSoundChannel* m_sustain = nullptr;  // one reference while held
    qvAudioEmitter m_emitter;             // registered by address: the object never moves
    PowerupAudioPlan m_plan;
};
