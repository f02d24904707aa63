// QV::qvAudioBaseDSP: the engine's own effect units in the sound layer's mixer. A unit carries a layer
// DSP description whose callbacks lead back into its virtual operations; the layer runs Read on its
// mixer thread, SetParameter on the audio thread (inside the queued parameter call), and Release when
// the layer unit is released, which deletes the unit there.
//
// Read takes its parameters from the DSP proxy's cached values (atomic, written in order with the
// queued layer calls); the unit's own value array is written by the caller's thread only.
//
// Threads: creation blocks the calling thread until the audio thread has made the layer unit.
#pragma once

#include "platform/fmod/qvFmod.h"

#include <atomic>
#include <vector>

class qvFMODProxy_DSP;
class qvFMODProxy_System;

namespace QV {

class qvAudioBaseDSP {
public:
    qvAudioBaseDSP(const char* displayName, int parameterCount);
    virtual ~qvAudioBaseDSP();
    qvAudioBaseDSP(const qvAudioBaseDSP&) = delete;
    qvAudioBaseDSP& operator=(const qvAudioBaseDSP&) = delete;

    virtual int Create() { return 0; }
    // Deletes the unit (the layer has let go of it).
    virtual int Release();
    virtual int Reset() { return 0; }
    // The base touches no buffer.
    virtual int Read(float* in, float* out, unsigned int length, int inChannels, int outChannels);
    virtual int SetPosition(unsigned int) { return 0; }
    virtual int SetParameter(int, float) { return 0; }
    // Fills one parameter's description; the base fills nothing.
    virtual void DescribeParameter(int, qvFMOD::DspParameterDesc&) {}

    // Describes every parameter, takes the defaults as values and makes the layer unit (waiting for it).
    void CreateOnSystem(qvFMODProxy_System* system);
    // Queues the layer's parameter call and the cached value's write; keeps the value here too.
    void SetParameterValue(int index, float value);
    void SetBypass(bool bypass);
    void RemoveFromMixer();
    // Queues the layer release; the layer's release callback then deletes the unit.
    void ReleaseUnit();

    // Units alive in the process (a diagnostic: the layer's release deletes them on the audio thread).
    static int GetLiveCount() { return s_live.load(std::memory_order_relaxed); }

    float GetParameterValue(int index) const;
    // What Read uses: the proxy's cached value (the default before the proxy exists).
    float GetCachedParameter(int index) const;
    qvFMODProxy_DSP* GetProxy() const { return m_proxy.load(); }
    int GetParameterCount() const { return m_parameterCount; }
    const qvFMOD::DspDescription& GetDescription() const { return m_description; }

private:
    qvFMOD::DspDescription m_description;
    std::vector<qvFMOD::DspParameterDesc> m_parameterDescs;
    std::vector<float> m_values;
    std::atomic<qvFMODProxy_DSP*> m_proxy{nullptr};
    int m_parameterCount;
    static inline std::atomic<int> s_live{0};
};

}  // namespace QV
