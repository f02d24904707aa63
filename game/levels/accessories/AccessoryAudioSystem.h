// IAccessoryAudioSystem: the audio services the accessories' collision sounds use: sound definitions found
// by the case-insensitive name hash (qv_HashNameNoCase), channels made from them (with a chosen variation),
// one-shot events played at a point, sound sets started on a lump and the listener's position.
//
// The audio library sits above the levels, so it installs its implementation here at its start-up
// (AccessoryAudio_SetSystem). While none is installed no sound is found and nothing plays; the tables
// still keep their entries.
//
// A channel is counted: whoever creates it holds one reference, Release drops it and the last one deletes
// the channel. A volume change is the audio system's to record for the action replay.
//
// Threads: the game-update thread.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}

class IAccessorySound {
public:
    virtual ~IAccessorySound() = default;
    // The definition's volume (1 when it states none).
    virtual float GetVolume() const = 0;
    virtual int GetVariationCount() const = 0;
    // The variation to play: the only one, one of two at random, or among more one not used since all
    // were; -1 without variations.
    virtual int PickVariation() = 0;
    // How far from the listener the variation is heard.
    virtual float GetMaxDistance(int variation) const = 0;
};

class IAccessoryChannel {
public:
    virtual ~IAccessoryChannel() = default;
    // Follows the lump (null: stays where it is put).
    virtual void AttachTo(QV::Lump* lump) = 0;
    virtual void SetPosition(const qvV3& position, const qvV3& velocity) = 0;
    virtual float GetVolume() const = 0;
    virtual void SetVolume(float volume) = 0;
    virtual void SetPitch(float pitch) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // A channel the mixer is not voicing (it is neither heard nor stopped by hand).
    virtual bool IsVirtual() const = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
};

class IAccessoryAudioSystem {
public:
    virtual ~IAccessoryAudioSystem() = default;
    // The definition of the name hash, null when there is none.
    virtual IAccessorySound* FindSound(std::uint32_t nameHash) = 0;
    // A new channel of the definition (variation -1: its own pick), not started; null when none can be made.
    virtual IAccessoryChannel* CreateChannel(IAccessorySound* sound, int variation) = 0;
    // Starts the lump's sound set of the name (or the default one of that name) on the lump: the started
    // channel (one reference for the caller) and its definition's volume; null when there is none.
    virtual IAccessoryChannel* StartSoundSet(const char* name, QV::Lump* lump, float* definitionVolume) = 0;
    // Plays the named one-shot event at the point.
    virtual void PlayEvent(const char* name, const qvV3& position, float volume) = 0;
    // The listener's position; false when there is no listener.
    virtual bool GetListenerPosition(qvV3* out) = 0;
};

// Installs the audio system (null removes it); it must stay valid while installed.
void AccessoryAudio_SetSystem(IAccessoryAudioSystem* system);
IAccessoryAudioSystem* AccessoryAudio_GetSystem();
