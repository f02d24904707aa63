/*
 * Connects the sound layer's plain DSP callbacks to the virtual methods of an engine effect unit.
 * The constructor fills a description with the callbacks and the unit's own address, and
 * CreateOnSystem hands it to the layer. Each callback then finds the unit through the layer
 * instance's user data. Later changes go through the proxy, and its release leads back to
 * OnRelease, which ends the unit.
 */
#include "engine/audio/dsp/qv_AudioBaseDSP.h"

#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"

#include <algorithm>
#include <cstring>

namespace {

// Null when there is no state, instance or user data; the callbacks then do nothing and still
// report success.
QV::qvAudioBaseDSP* UnitOf(qvFMOD::DspState* state) {
    void* unit = nullptr;
    if (state && state->instance) state->instance->getUserData(&unit);
    return static_cast<QV::qvAudioBaseDSP*>(unit);
}

qvFMOD::Result OnCreate(qvFMOD::DspState* state) {
    if (QV::qvAudioBaseDSP* unit = UnitOf(state)) unit->Create();
    return qvFMOD::kResultOk;
}
qvFMOD::Result OnRelease(qvFMOD::DspState* state) {
    // A device recovery releases the layer unit only to make it again: the engine's unit stays.
    if (qvFMODProxy_EventSystem* events = qvFMODProxy_EventSystem::Get())
        if (events->IsRecovering()) return qvFMOD::kResultOk;
    // The base Release deletes the unit and, through its destructor, the proxy, so nothing may
    // touch either afterwards.
    if (QV::qvAudioBaseDSP* unit = UnitOf(state)) unit->Release();
    return qvFMOD::kResultOk;
}
qvFMOD::Result OnReset(qvFMOD::DspState* state) {
    if (QV::qvAudioBaseDSP* unit = UnitOf(state)) unit->Reset();
    return qvFMOD::kResultOk;
}
qvFMOD::Result OnRead(qvFMOD::DspState* state, float* in, float* out, unsigned int length, int inChannels,
                      int outChannels) {
    if (QV::qvAudioBaseDSP* unit = UnitOf(state)) unit->Read(in, out, length, inChannels, outChannels);
    return qvFMOD::kResultOk;
}
qvFMOD::Result OnSetPosition(qvFMOD::DspState* state, unsigned int position) {
    if (QV::qvAudioBaseDSP* unit = UnitOf(state)) unit->SetPosition(position);
    return qvFMOD::kResultOk;
}
qvFMOD::Result OnSetParameter(qvFMOD::DspState* state, int index, float value) {
    if (QV::qvAudioBaseDSP* unit = UnitOf(state)) unit->SetParameter(index, value);
    return qvFMOD::kResultOk;
}

constexpr unsigned int kDescriptionVersion = 1;

}  // namespace

namespace QV {

// A negative count becomes 0. m_values takes its size from m_parameterDescs, so that member must
// stay declared first.
qvAudioBaseDSP::qvAudioBaseDSP(const char* displayName, int parameterCount)
    : m_parameterDescs(std::size_t(std::max(parameterCount, 0))), m_values(m_parameterDescs.size(), 0.0f),
      m_parameterCount(std::max(parameterCount, 0)) {
    const std::size_t length = displayName ? std::min(std::strlen(displayName), sizeof m_description.name - 1) : 0;
    if (length) std::memcpy(m_description.name, displayName, length);
    m_description.version = kDescriptionVersion;
    m_description.channels = 0;
    m_description.create = OnCreate;
    m_description.release = OnRelease;
    m_description.reset = OnReset;
    m_description.read = OnRead;
    m_description.setposition = OnSetPosition;
    m_description.numparameters = m_parameterCount;
    // The description points into the vector, which must not be resized from here on.
    m_description.paramdesc = m_parameterDescs.empty() ? nullptr : m_parameterDescs.data();
    m_description.setparameter = OnSetParameter;
    m_description.userdata = this;
    s_live.fetch_add(1, std::memory_order_relaxed);
}

qvAudioBaseDSP::~qvAudioBaseDSP() {
    delete m_proxy.exchange(nullptr);
    s_live.fetch_sub(1, std::memory_order_relaxed);
}

int qvAudioBaseDSP::Release() {
    delete this;
    return 0;
}

int qvAudioBaseDSP::Read(float*, float*, unsigned int, int, int) { return 0; }

// Parameters are described here and not in the constructor, where a virtual call would not reach
// the derived class's DescribeParameter. Values set earlier are overwritten by the defaults. With
// a null system the defaults are still filled in, but no proxy is made.
void qvAudioBaseDSP::CreateOnSystem(qvFMODProxy_System* system) {
    for (int i = 0; i < m_parameterCount; ++i) {
        DescribeParameter(i, m_parameterDescs[std::size_t(i)]);
        m_values[std::size_t(i)] = m_parameterDescs[std::size_t(i)].defaultval;
    }
    if (system) m_proxy.store(system->CreateDSP(&m_description));
}

// Without a proxy only the local copy changes. An index outside the range is ignored: with 3
// parameters, 0 to 2 are accepted.
void qvAudioBaseDSP::SetParameterValue(int index, float value) {
    if (index < 0 || index >= m_parameterCount) return;
    if (qvFMODProxy_DSP* proxy = m_proxy.load()) proxy->SetParameter(index, value);
    m_values[std::size_t(index)] = value;
}

void qvAudioBaseDSP::SetBypass(bool bypass) {
    if (qvFMODProxy_DSP* proxy = m_proxy.load()) proxy->SetBypass(bypass);
}

void qvAudioBaseDSP::RemoveFromMixer() {
    if (qvFMODProxy_DSP* proxy = m_proxy.load()) proxy->Remove();
}

// Does nothing without a proxy. Otherwise the unit may be deleted on the audio thread at any
// moment after this, so the caller must stop using it.
void qvAudioBaseDSP::ReleaseUnit() {
    if (qvFMODProxy_DSP* proxy = m_proxy.load()) proxy->Release();
}

float qvAudioBaseDSP::GetParameterValue(int index) const {
    return index >= 0 && index < m_parameterCount ? m_values[std::size_t(index)] : 0.0f;
}

// Can differ for a while from GetParameterValue, which returns the caller's copy at once, while
// the proxy's value changes only when its queued write runs.
float qvAudioBaseDSP::GetCachedParameter(int index) const {
    if (index < 0 || index >= m_parameterCount) return 0.0f;
    if (qvFMODProxy_DSP* proxy = m_proxy.load()) return proxy->GetCachedParameter(index);
    return m_parameterDescs[std::size_t(index)].defaultval;
}

}  // namespace QV
