// The audio system's DSP map: the effect units (dsp/qv_AudioDSPUnits.h) made by type name and kept under
// the no-case hash of their instance name, which the game's scripts and the underwater sound look them up
// by; a device recovery lists their layer proxies to make them again.
//
// Threads: the game and engine update thread, like the audio system's other maps.
#pragma once

#include <vector>

namespace QV {
class qvAudioBaseDSP;
}
class qvFMODProxy_DSP;

// "underwater", "volume_tweaker" or "turbo" (no case) made on the audio system's layer and entered in its
// DSP map under the instance name; null (nothing registered) for any other type or without audio.
QV::qvAudioBaseDSP* qv_Audio_CreateDSP(const char* type, const char* instanceName);
QV::qvAudioBaseDSP* qv_Audio_FindDSP(const char* instanceName);
// Every map entry of the unit erased, then its layer release queued (which deletes it).
void qv_Audio_RemoveDSP(QV::qvAudioBaseDSP* unit);
void qv_Audio_ListDSPProxies(std::vector<qvFMODProxy_DSP*>& list);
