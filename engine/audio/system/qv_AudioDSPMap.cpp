/*
 * Makes DSP units and keeps them under a hash of their instance name, so that look-ups ignore
 * case. Without the audio system the functions return null or leave without doing anything.
 */
#include "engine/audio/system/qv_AudioDSPMap.h"

#include "engine/audio/dsp/qv_AudioBaseDSP.h"
#include "engine/audio/dsp/qv_AudioDSPUnits.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/system/hash/qv_Hash.h"

QV::qvAudioBaseDSP* qv_Audio_CreateDSP(const char* type, const char* instanceName) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio || !type) return nullptr;
    QV::qvAudioBaseDSP* unit = qv_Audio_MakeDSP(type, audio->system);
    // A failed unit is kept out of the map, because the listing below calls GetProxy on each entry
    // without a null test.
    if (unit) audio->dsps[qv_HashNameNoCase(instanceName ? instanceName : "")] = unit;
    return unit;
}

QV::qvAudioBaseDSP* qv_Audio_FindDSP(const char* instanceName) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio || !instanceName) return nullptr;
    const auto found = audio->dsps.find(qv_HashNameNoCase(instanceName));
    return found == audio->dsps.end() ? nullptr : found->second;
}

void qv_Audio_RemoveDSP(QV::qvAudioBaseDSP* unit) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio || !unit) return;
    // Erased before the release, so that no later look-up can return a unit that is about to be
    // deleted.
    std::erase_if(audio->dsps, [unit](const auto& entry) { return entry.second == unit; });
    unit->ReleaseUnit();
}

void qv_Audio_ListDSPProxies(std::vector<qvFMODProxy_DSP*>& list) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio) return;
    for (const auto& [hash, unit] : audio->dsps)
        if (qvFMODProxy_DSP* proxy = unit->GetProxy()) list.push_back(proxy);
}
