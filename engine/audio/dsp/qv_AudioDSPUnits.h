// The three effect units and their creation by type name (the audio system's DSP map, system/qv_AudioDSPMap.h,
// names the units it makes).
//   "volume_tweaker"  every sample times "volume"
//   "underwater"      a one-pole smoothing per channel (up to 8), "wave_shrink" its factor
//   "turbo"           an echo: each block comes back "buffers" blocks later at "echo volume"
#pragma once

#include "engine/audio/dsp/qv_AudioBaseDSP.h"

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locks/qv_ThreadSafety.h"

#include <vector>

class qvFMODProxy_System;

namespace QV {

class qvAudioDSPVolumeTweaker final : public qvAudioBaseDSP {
public:
    qvAudioDSPVolumeTweaker();
    int Read(float* in, float* out, unsigned int length, int inChannels, int outChannels) override;
    void DescribeParameter(int index, qvFMOD::DspParameterDesc& description) override;
};

// Channels from the ninth on pass unchanged.
class qvAudioDSPUnderwater final : public qvAudioBaseDSP {
public:
    static constexpr int kChannels = 8;
    qvAudioDSPUnderwater();
    int Read(float* in, float* out, unsigned int length, int inChannels, int outChannels) override;
    void DescribeParameter(int index, qvFMOD::DspParameterDesc& description) override;

private:
    float m_state[kChannels] = {};
};

// Echoes the first n = min(channels, slots) channels of up to min(1024, 4096 / n) frames (a slot's
// worth); the other channels and frames pass unchanged.
class qvAudioDSPTurbo final : public qvAudioBaseDSP {
public:
    static constexpr int kSlotSamples = 4096;
    static constexpr unsigned int kMaxFrames = 1024;
    qvAudioDSPTurbo();
    int Read(float* in, float* out, unsigned int length, int inChannels, int outChannels) override;
    // Index 1 rebuilds the ring with the new block count.
    int SetParameter(int index, float value) override;
    void DescribeParameter(int index, qvFMOD::DspParameterDesc& description) override;


private:
    static std::vector<std::vector<float>> MakeRing(int blocks);
    // Swaps ring in (the old ring goes out through ring) and restarts the indices.
    void InstallRing(std::vector<std::vector<float>>& ring) QV_REQUIRES(m_ringLock);
    // The layer rebuilds the ring on the audio thread while its mixer may be reading it; the mixer only
    // tries the lock, and passes its block through when the rebuild holds it.
    qvMutex m_ringLock;
    std::vector<std::vector<float>> m_ring QV_GUARDED_BY(m_ringLock);
    int m_read QV_GUARDED_BY(m_ringLock) = 0;
    int m_write QV_GUARDED_BY(m_ringLock) = 0;
};

}  // namespace QV

// A turbo unit made on the system.
QV::qvAudioBaseDSP* qv_Audio_CreateTurboDSP(qvFMODProxy_System* system);
// "underwater", "volume_tweaker" or "turbo" (no case) made on the system; null for any other type.
QV::qvAudioBaseDSP* qv_Audio_MakeDSP(const char* type, qvFMODProxy_System* system);
