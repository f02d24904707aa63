// The vehicle rig's small sound attachments, made by class name when a rig is built: the horn ("Horn",
// the "GAME_HORN" control), the reversing sound ("ReverseLightSound", a negative "GEAR") and a sound that
// swells with the throttle ("ContinuousSound", "ENGINE_THROTTLE"). Each reads its definition name from its
// parameter text ("event"; "sound" and "lump" for the continuous one) and looks it up once: a name not in
// the definition map leaves the attachment silent.
//
// Each holds one reference on its current channel while it has one; a reset or the destructor stops it.
//
// Threads: the rigs' non-peer pass (the main thread).
#pragma once

#include "engine/dynamics/rig/qv_DynRig.h"

#include <cstdint>
#include <string>

struct qvSoundChannel;
struct qvSoundDefinition;

namespace QV {

class Lump;

// Shared by the three: the definition, the current channel and its release.
class qvAudioAttachmentBase : public qvDynRigAttachment {
public:
    ~qvAudioAttachmentBase() override;
    void Prerender() override {}
    void Reset() override;

    qvSoundChannel* GetChannel() const { return m_channel; }
    qvSoundDefinition* GetDefinition() const { return m_definition; }

protected:
    // The definition named by the key of the creation text (null when absent or unknown).
    void LookUpDefinition(void* parameters, const char* key);
    // Stops the channel unless it finished, drops the reference, forgets it.
    void ReleaseChannel();
    // A channel of the definition following the rig's body lump, started, one reference kept.
    bool StartOnBody();
    QV::Lump* BodyLump() const;

    qvSoundDefinition* m_definition = nullptr;
    qvSoundChannel* m_channel = nullptr;
};

// While "GAME_HORN" is held the horn sounds, again each time it ends; let go, the last one plays out.
class qvAudioAttachmentHorn final : public qvAudioAttachmentBase {
public:
    int Initialise(void* parameters) override;
    void PrerenderNonPeer() override;
};

// The reversing sound while "GEAR" is below 0, from the sixth step after creation or a reset; stopped
// when the gear leaves reverse. Nothing while the action replay plays back.
class qvAudioAttachmentReverseLight final : public qvAudioAttachmentBase {
public:
    static constexpr std::int32_t kStartSteps = 5;
    int Initialise(void* parameters) override;
    void PrerenderNonPeer() override;
    void Reset() override;

private:
    std::int32_t m_countdown = kStartSteps;
};

// Plays on the named lump of the rig's tree once found (searched each step until then), silent at first;
// each step the level climbs 0.03 while "ENGINE_THROTTLE" is above 0 and falls 0.03 otherwise, within
// 0 .. 1, the volume being the sound's own volume (1 without one) times the level. It plays on at level 0.
class qvAudioContinuousSoundAttachment final : public qvAudioAttachmentBase {
public:
    static constexpr float kLevelStep = 0.03f;
    int Initialise(void* parameters) override;
    void PrerenderNonPeer() override;
    void Reset() override;
    ~qvAudioContinuousSoundAttachment() override;

    float GetLevel() const { return m_level; }
    QV::Lump* GetFoundLump() const { return m_lump; }

private:
    static void OnChannelEnd(qvSoundChannel* channel, void* user);

    std::string m_lumpName;
    QV::Lump* m_lump = nullptr;
    qvDynRigControl* m_throttle = nullptr;
    float m_level = 0.0f;
    float m_baseVolume = 1.0f;
};

}  // namespace QV
