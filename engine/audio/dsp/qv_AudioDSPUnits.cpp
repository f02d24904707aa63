#include "engine/audio/dsp/qv_AudioDSPUnits.h"

#include "engine/audio/proxies/qv_FMODProxy.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

void Describe(qvFMOD::DspParameterDesc& d, const char* name, const char* label, float min, float max, float def) {
    d = qvFMOD::DspParameterDesc{};
    std::strncpy(d.name, name, sizeof d.name - 1);
    std::strncpy(d.label, label, sizeof d.label - 1);
    d.min = min;
    d.max = max;
    d.defaultval = def;
    d.description = nullptr;
}

constexpr float kDefaultAmount = 0.2f;
// Below this the smoothing state starts again from silence (a negative output resets it too).
constexpr float kUnderwaterFloor = 0.000001f;
constexpr int kTurboMaxBlocks = 255;

// Copies the input of channels [firstChannel, min(in, out)) for frames [fromFrame, toFrame) to the output.
void CopyThrough(const float* in, float* out, unsigned int fromFrame, unsigned int toFrame, int firstChannel,
                 int inChannels, int outChannels) {
    const int channels = std::min(inChannels, outChannels);
    for (unsigned int f = fromFrame; f < toFrame; ++f)
        for (int c = std::max(firstChannel, 0); c < channels; ++c)
            out[std::size_t(f) * std::size_t(outChannels) + std::size_t(c)] =
                in[std::size_t(f) * std::size_t(inChannels) + std::size_t(c)];
}

struct DspType {
    const char* name;
    QV::qvAudioBaseDSP* (*make)(qvFMODProxy_System* system);
};

template <class Unit>
QV::qvAudioBaseDSP* Make(qvFMODProxy_System* system) {
    auto* unit = new Unit();
    unit->CreateOnSystem(system);
    return unit;
}

constexpr DspType kTypes[] = {
    {"underwater", Make<QV::qvAudioDSPUnderwater>},
    {"volume_tweaker", Make<QV::qvAudioDSPVolumeTweaker>},
    {"turbo", qv_Audio_CreateTurboDSP},
};

}  // namespace

namespace QV {

qvAudioDSPVolumeTweaker::qvAudioDSPVolumeTweaker() : qvAudioBaseDSP("DSP: Volume Tweaker", 1) {}

void qvAudioDSPVolumeTweaker::DescribeParameter(int index, qvFMOD::DspParameterDesc& d) {
    if (index == 0) Describe(d, "volume", "", 0.0f, 1.0f, kDefaultAmount);
}

int qvAudioDSPVolumeTweaker::Read(float* in, float* out, unsigned int length, int inChannels, int) {
    const float volume = GetCachedParameter(0);
    const std::size_t samples = std::size_t(length) * std::size_t(std::max(inChannels, 0));
    for (std::size_t i = 0; i < samples; ++i) out[i] = in[i] * volume;
    return 0;
}

qvAudioDSPUnderwater::qvAudioDSPUnderwater() : qvAudioBaseDSP("DSP: Underwater", 1) {}

void qvAudioDSPUnderwater::DescribeParameter(int index, qvFMOD::DspParameterDesc& d) {
    if (index == 0) Describe(d, "wave_shrink", "%", 0.0f, 1.0f, kDefaultAmount);
}

int qvAudioDSPUnderwater::Read(float* in, float* out, unsigned int length, int inChannels, int outChannels) {
    const float k = GetCachedParameter(0);
    const int channels = std::min({inChannels, outChannels, kChannels});
    for (int c = 0; c < channels; ++c) {
        float s = m_state[c];
        for (unsigned int f = 0; f < length; ++f) {
            const float y = s + k * (in[std::size_t(f) * std::size_t(inChannels) + std::size_t(c)] - s);
            out[std::size_t(f) * std::size_t(outChannels) + std::size_t(c)] = y;
            s = y < kUnderwaterFloor ? 0.0f : y;
        }
        m_state[c] = s;
    }
    // Channels past the filtered ones would otherwise hold whatever the mixer left there.
    CopyThrough(in, out, 0, length, channels, inChannels, outChannels);
    return 0;
}

qvAudioDSPTurbo::qvAudioDSPTurbo() : qvAudioBaseDSP("DSP: Turbo", 2) {
    std::vector<std::vector<float>> ring = MakeRing(1);
    qvLockGuard<qvMutex> lock(m_ringLock);
    InstallRing(ring);
}

void qvAudioDSPTurbo::DescribeParameter(int index, qvFMOD::DspParameterDesc& d) {
    if (index == 0) Describe(d, "echo volume", "%", 0.0f, 1.0f, kDefaultAmount);
    if (index == 1) Describe(d, "buffers", "count", 0.0f, float(kTurboMaxBlocks), 1.0f);
}

std::vector<std::vector<float>> qvAudioDSPTurbo::MakeRing(int blocks) {
    blocks = std::clamp(blocks, 0, kTurboMaxBlocks);
    return std::vector<std::vector<float>>(std::size_t(blocks) + 1, std::vector<float>(kSlotSamples, 0.0f));
}

// Under m_ringLock.
void qvAudioDSPTurbo::InstallRing(std::vector<std::vector<float>>& ring) {
    m_ring.swap(ring);
    m_read = 0;
    m_write = int(m_ring.size()) - 1;
}

int qvAudioDSPTurbo::SetParameter(int index, float value) {
    if (index == 1) {
        // The new ring is built outside the lock, so the mixer's read is kept waiting for a swap only;
        // the old one is freed after the lock is let go.
        std::vector<std::vector<float>> ring = MakeRing(int(value));
        qvLockGuard<qvMutex> lock(m_ringLock);
        InstallRing(ring);
    }
    return 0;
}

int qvAudioDSPTurbo::Read(float* in, float* out, unsigned int length, int inChannels, int outChannels) {
    const float echo = GetCachedParameter(0);
    // While the audio thread swaps the ring the block passes unchanged rather than wait on the mixer.
    if (!m_ringLock.TryLock()) {
        CopyThrough(in, out, 0, length, 0, inChannels, outChannels);
        return 0;
    }
    const int slots = int(m_ring.size());
    const int n = std::max(0, std::min({inChannels, outChannels, slots}));
    // A slot holds kSlotSamples: with n channels interleaved it holds kSlotSamples / n frames.
    const unsigned int frames = n > 0 ? std::min({length, kMaxFrames, unsigned(kSlotSamples / n)}) : 0u;
    const float* stored = m_ring[std::size_t(m_read)].data();
    for (unsigned int f = 0; f < frames; ++f) {
        const float* from = stored + std::size_t(f) * std::size_t(n);
        const float* source = in + std::size_t(f) * std::size_t(inChannels);
        float* to = out + std::size_t(f) * std::size_t(outChannels);
        for (int c = 0; c < n; ++c) to[c] = from[c] * echo + source[c];
    }
    // The channels and frames past the echoed ones pass unchanged.
    CopyThrough(in, out, 0, frames, n, inChannels, outChannels);
    CopyThrough(in, out, frames, length, 0, inChannels, outChannels);
    // The block comes back when the read index reaches this slot, slots - 1 blocks later.
    std::vector<float>& slot = m_ring[std::size_t(m_write)];
    const std::size_t samples =
        std::min<std::size_t>(std::size_t(length) * std::size_t(std::max(inChannels, 0)), slot.size());
    std::copy(in, in + samples, slot.begin());
    std::fill(slot.begin() + std::ptrdiff_t(samples), slot.end(), 0.0f);
    m_read = (m_read + 1) % slots;
    m_write = (m_write + 1) % slots;
    m_ringLock.Unlock();
    return 0;
}

}  // namespace QV

QV::qvAudioBaseDSP* qv_Audio_CreateTurboDSP(qvFMODProxy_System* system) { return Make<QV::qvAudioDSPTurbo>(system); }

QV::qvAudioBaseDSP* qv_Audio_MakeDSP(const char* type, qvFMODProxy_System* system) {
    if (!type) return nullptr;
    for (const DspType& entry : kTypes)
        if (strcasecmp(entry.name, type) == 0) return entry.make(system);
    return nullptr;
}
