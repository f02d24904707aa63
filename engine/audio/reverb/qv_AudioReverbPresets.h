// The reverb presets that levels name their reverb zones after and that set the system's ambient reverb:
// fifteen fixed property records, found by name without regard to case. A name not in the table is
// preset 0, "Off".
//
// Threads: the table is constant; the setters queue their layer calls and run on the game update thread.
#pragma once

#include "platform/fmod/qvFmod.h"

class qvFMODProxy_Reverb;

namespace QV {

inline constexpr int kQvAudioReverbPresetCount = 15;

struct qvAudioReverbPreset {
    const char* name;
    qvFMOD::ReverbProperties properties;
};

// The preset of that id, or null outside 0 .. 14.
const qvAudioReverbPreset* qv_AudioReverb_GetPreset(int id);
// The id of the preset of that name (no case); 0 for a null name or one not in the table.
int qv_AudioReverb_PresetIdByName(const char* name);
// Queues the preset onto the reverb; nothing for an id outside the table or a null reverb.
void qv_AudioReverb_SetPreset(qvFMODProxy_Reverb* reverb, int id);
// Queues the preset as the running audio system's ambient reverb; nothing outside the table or
// without audio.
void qv_AudioReverb_SetAmbient(int id);

}  // namespace QV
