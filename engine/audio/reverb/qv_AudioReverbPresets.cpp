/*
 * Holds a constant table of reverb property records and applies them to one reverb or to the audio
 * system's ambient reverb. A name is first turned into an id, which is the record's index in the
 * table, and both setters fetch the record through the same range-checked lookup. An unknown name
 * and a bad id end differently: the name falls back to record 0, while the id changes nothing.
 */
#include "engine/audio/reverb/qv_AudioReverbPresets.h"

#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_AudioSystem.h"

#include <strings.h>

namespace QV {
namespace {

// Every preset shares these fields; the table gives the rest.
qvAudioReverbPreset Preset(const char* name, int environment, float envDiffusion, int room, int roomHF,
                           float decayTime, float decayHFRatio, int reflections, float reflectionsDelay, int reverb,
                           float reverbDelay, float diffusion, float density, std::uint32_t flags) {
    qvFMOD::ReverbProperties p;
    p.instance = 0;
    p.environment = environment;
    p.environmentDiffusion = envDiffusion;
    p.room = room;
    p.roomHF = roomHF;
    p.roomLF = 0;
    p.decayTime = decayTime;
    p.decayHFRatio = decayHFRatio;
    p.decayLFRatio = 1.0f;
    p.reflections = reflections;
    p.reflectionsDelay = reflectionsDelay;
    p.reverb = reverb;
    p.reverbDelay = reverbDelay;
    p.modulationTime = 0.25f;
    p.modulationDepth = 0.0f;
    p.hfReference = 5000.0f;
    p.lfReference = 250.0f;
    p.diffusion = diffusion;
    p.density = density;
    p.flags = flags;
    return qvAudioReverbPreset{name, p};
}

// The position in this list is the id, so reordering changes what a stored id means; the
// environment number is separate (Cave is id 3 with environment 8). "Off" must stay first, as
// failed name lookups return 0. Raising the count without adding a row would leave an entry with a
// null name, which the name search would hand to strcasecmp.
const qvAudioReverbPreset kPresets[kQvAudioReverbPresetCount] = {
    Preset("Off", -1, 1.0f, -10000, -10000, 1.0f, 1.0f, -2602, 0.007f, 200, 0.011f, 0.0f, 0.0f, 0x33F),
    Preset("Generic", 0, 1.0f, -1000, -100, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 0x3F),
    Preset("Room", 2, 1.0f, -1000, -454, 0.4f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 0x3F),
    Preset("Cave", 8, 1.0f, -1000, 0, 2.91f, 1.3f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 0x1F),
    Preset("Arena", 9, 1.0f, -1000, -698, 7.24f, 0.33f, -1166, 0.02f, 16, 0.03f, 100.0f, 100.0f, 0x3F),
    Preset("Hangar", 10, 1.0f, -1000, -1000, 10.05f, 0.23f, -602, 0.02f, 198, 0.03f, 100.0f, 100.0f, 0x3F),
    Preset("Alley", 14, 0.3f, -1000, -270, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 0x3F),
    Preset("Forest", 15, 0.3f, -1000, -3300, 1.49f, 0.54f, -2560, 0.162f, -229, 0.088f, 79.0f, 100.0f, 0x3F),
    Preset("City", 16, 0.5f, -1000, -800, 1.49f, 0.67f, -2273, 0.007f, -1691, 0.011f, 50.0f, 100.0f, 0x3F),
    Preset("Mountains", 17, 0.27f, -1000, -2500, 1.49f, 0.21f, -2780, 0.3f, -1434, 0.1f, 27.0f, 100.0f, 0x1F),
    Preset("Quarry", 18, 1.0f, -1000, -1000, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 0x3F),
    Preset("Plain", 19, 0.21f, -1000, -2000, 1.49f, 0.5f, -2466, 0.179f, -1926, 0.1f, 21.0f, 100.0f, 0x3F),
    Preset("ParkingLot", 20, 1.0f, -1000, 0, 1.65f, 1.5f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 0x1F),
    Preset("Tunnel", 22, 1.0f, -1000, -237, 2.7f, 0.79f, -1214, 0.03f, 395, 0.02f, 100.0f, 100.0f, 0x3F),
    Preset("Canyon", 23, 0.3f, -1000, -1000, 1.49f, 0.5f, -1363, 0.08f, 0, 0.012f, 100.0f, 100.0f, 0x3F),
};

}  // namespace

const qvAudioReverbPreset* qv_AudioReverb_GetPreset(int id) {
    // Both ends are checked, so -1 and 15 give null, and callers must test the result.
    return id >= 0 && id < kQvAudioReverbPresetCount ? &kPresets[id] : nullptr;
}

int qv_AudioReverb_PresetIdByName(const char* name) {
    if (!name) return 0;
    for (int id = 0; id < kQvAudioReverbPresetCount; ++id)
        if (strcasecmp(kPresets[id].name, name) == 0) return id;
    return 0;
}

void qv_AudioReverb_SetPreset(qvFMODProxy_Reverb* reverb, int id) {
    const qvAudioReverbPreset* preset = qv_AudioReverb_GetPreset(id);
    // A bad id leaves the reverb with the properties it had; it does not switch to "Off".
    if (reverb && preset) reverb->SetProperties(preset->properties);
}

void qv_AudioReverb_SetAmbient(int id) {
    const qvAudioReverbPreset* preset = qv_AudioReverb_GetPreset(id);
    qvAudioSystem* audio = qv_Audio_Get();
    // The audio system is looked up on each call, so nothing here outlives a shutdown of it.
    if (preset && audio && audio->system) audio->system->SetAmbientReverb(preset->properties);
}

}  // namespace QV
