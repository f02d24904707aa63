// The mixer: renders the output in blocks of at most 1024 frames on its own thread, when an update asks
// for the time up to the clock's present.
//
// One block, in three phases:
//   1. under the mutex: snapshot the group tree (gains, pause, DSP lists), render every audible voice's
//      dry signal into its own stereo buffer, advance positions and mark ends;
//   2. without the mutex (`rendering` raised, so releases of units, sounds and groups wait for it): run
//      the DSP units' read callbacks over each voice and then each group, children before parents, and sum
//      upwards to the master, scaling by each group's gain;
//   3. under the mutex: append the master block to the capture and count the frames rendered;
//   4. without the mutex: hand the block to the outputs that take it (the device, the capture file). An
//      update returns only once its blocks have been handed on.
#include "platform/fmod/qvFmod_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace qvFMOD {
namespace {

constexpr int kBlockFrames = 1024;

float SampleAt(const Sound::State* sound, std::uint32_t frame, int channel) {
    if (sound->format.silent || !sound->data.data) return 0.0f;
    const int channels = sound->format.channels;
    const int c = channel < channels ? channel : channels - 1;
    const std::size_t index = std::size_t(frame) * std::size_t(channels) + std::size_t(c);
    switch (sound->format.format) {
    case kFormatPcm8: return (float(sound->data.data[index]) - 128.0f) / 128.0f;
    case kFormatPcmFloat: {
        float value;
        std::memcpy(&value, sound->data.data + index * 4, 4);
        return value;
    }
    default: {
        const std::uint8_t* p = sound->data.data + index * 2;
        return float(std::int16_t(std::uint16_t(p[0] | p[1] << 8))) / 32768.0f;
    }
    }
}

// One frame of what the voice plays, as its first two channels (a mono sound's one on both). A streamed
// sound is read through the voice's own window, made as it is first read.
void ReadFrame(Channel::Voice* voice, std::uint32_t frame, float& left, float& right) {
    const Sound::State* sound = voice->sound;
    if (!sound->encoded.data) {
        left = SampleAt(sound, frame, 0);
        right = SampleAt(sound, frame, 1);
        return;
    }
    if (!voice->stream) voice->stream = std::make_unique<detail::Mp3Window>(sound->encoded, sound->format);
    const std::int16_t* samples = voice->stream->Frame(frame);
    left = samples ? float(samples[0]) / 32768.0f : 0.0f;
    right = samples ? float(samples[sound->format.channels > 1 ? 1 : 0]) / 32768.0f : 0.0f;
}

float Attenuation(const Channel::Voice* voice, const Vector& listener) {
    if (!(voice->mode & kMode3D)) return 1.0f;
    const float dx = voice->pos3D.x - listener.x, dy = voice->pos3D.y - listener.y, dz = voice->pos3D.z - listener.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float lo = voice->minDistance, hi = voice->maxDistance;
    if (d <= lo) return 1.0f;
    if (voice->mode & (kModeLinearRolloff | kModeLinearSquareRolloff)) {
        const float linear = d >= hi ? 0.0f : (hi - d) / (hi - lo);
        return (voice->mode & kModeLinearSquareRolloff) ? linear * linear : linear;
    }
    return lo / std::min(d, hi);
}

// Where a 3D voice sits across the listener, -1 (left) to 1 (right): the direction to it against the
// listener's right axis, up x forward in the layer's left-handed frame. A voice at the listener, or a
// listener without an orientation, is straight ahead.
float Pan3D(const Channel::Voice* voice, const System::Core::Listener& listener) {
    const Vector& f = listener.forward;
    const Vector& u = listener.up;
    const Vector right{u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x};
    const float rightLength = std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z);
    const float dx = voice->pos3D.x - listener.pos.x, dy = voice->pos3D.y - listener.pos.y,
                dz = voice->pos3D.z - listener.pos.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (rightLength < 1e-6f || distance < 1e-3f) return 0.0f;
    const float across = (dx * right.x + dy * right.y + dz * right.z) / (rightLength * distance);
    return std::clamp(across, -1.0f, 1.0f);
}

struct GroupNode {
    ChannelGroup::State* group;
    int parent;
    float gain;
    std::vector<DSP::State*> dsps;
};

struct VoiceJob {
    int buffer;
    int groupNode;
    std::vector<DSP::State*> dsps;
};

void RunDsps(const std::vector<DSP::State*>& dsps, std::vector<float>& signal, std::vector<float>& scratch,
             int frames) {
    for (auto it = dsps.rbegin(); it != dsps.rend(); ++it) {  // the unit added first runs first
        DSP::State* dsp = *it;
        if (!dsp->description.read) continue;
        scratch.assign(signal.size(), 0.0f);
        dsp->description.read(&dsp->dspState, signal.data(), scratch.data(), unsigned(frames),
                              System::Core::kOutChannels, System::Core::kOutChannels);
        signal.swap(scratch);
    }
}

}  // namespace

void System::Core::StartMixer() {
    mixerStop = false;
    mixer = std::thread([this] { MixerMain(); });
}

void System::Core::StopMixer() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!mixer.joinable()) return;
        mixerStop = true;
    }
    mixWake.notify_all();
    mixer.join();
}

void System::Core::MixerMain() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        mixWake.wait(lock, [this] { return mixerStop || renderTarget > rendered; });
        if (mixerStop) break;
        while (rendered < renderTarget && !mixerStop) {
            RenderBlock(lock, int(std::min<std::int64_t>(kBlockFrames, renderTarget - rendered)));
            DeliverOutput(lock);
        }
        mixDone.notify_all();
    }
    mixDone.notify_all();
}

void System::Core::RenderTo(std::unique_lock<std::mutex>& lock, std::int64_t target) {
    if (!mixer.joinable() || target <= renderTarget) {
        mixDone.wait(lock, [this] { return (rendered >= renderTarget && !delivering) || mixerStop; });
        return;
    }
    renderTarget = target;
    mixWake.notify_all();
    mixDone.wait(lock, [this] { return (rendered >= renderTarget && !delivering) || mixerStop; });
}

void System::Core::DeliverOutput(std::unique_lock<std::mutex>& lock) {
    if (pendingOutput.empty()) return;
    std::vector<float> block;
    block.swap(pendingOutput);
    const int rate = sampleRate;
    const int out = output;
    // The sinks run without the mutex (it is the innermost lock); the mixer thread alone delivers, so
    // blocks keep their order.
    lock.unlock();
    detail::FeedOutput(out, block.data(), int(block.size() / kOutChannels), kOutChannels, rate);
    lock.lock();
    delivering = false;
    mixDone.notify_all();
}

void System::Core::WaitForRenderIdle(std::unique_lock<std::mutex>& lock) {
    if (std::this_thread::get_id() == mixer.get_id()) return;
    mixDone.wait(lock, [this] { return !rendering; });
}

void System::Core::RenderBlock(std::unique_lock<std::mutex>& lock, int frames) {
    const std::size_t samples = std::size_t(frames) * kOutChannels;
    // Phase 1: the group tree, pre-order from the master.
    std::vector<GroupNode> nodes;
    std::vector<std::pair<ChannelGroup::State*, int>> stack{{master, -1}};
    while (!stack.empty()) {
        auto [group, parent] = stack.back();
        stack.pop_back();
        const int index = int(nodes.size());
        nodes.push_back({group, parent, group->mute ? 0.0f : group->volume, {}});
        for (DSP::State* dsp : group->dsps)
            if (!dsp->bypass) nodes.back().dsps.push_back(dsp);
        for (auto it = group->children.rbegin(); it != group->children.rend(); ++it) stack.push_back({*it, index});
    }
    auto nodeOf = [&nodes](const ChannelGroup::State* group) {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].group == group) return int(i);
        return 0;
    };
    std::vector<VoiceJob> jobs;
    const double rate = sampleRate;
    for (auto& owned : voices) {
        Channel::Voice* voice = owned.get();
        if (!voice->playing || voice->paused || GroupPaused(voice->group)) continue;
        const Sound::State* sound = voice->sound;
        const double length = double(sound->format.lengthFrames) * rate;
        const bool looping = (voice->mode & kModeLoopNormal) && !(voice->mode & kModeLoopOff);
        const double step = double(voice->frequency) * GroupPitch(voice->group);
        const float gain = voice->mute ? 0.0f : voice->volume * Attenuation(voice, listeners[0].pos);
        // A 2D voice takes its own pan; a 3D one the side of the listener it is on.
        const float pan = (voice->mode & kMode3D) ? Pan3D(voice, listeners[0]) : voice->pan;
        const float left = std::min(1.0f, 1.0f - pan);
        const float right = std::min(1.0f, 1.0f + pan);
        if (jobs.size() >= voiceBuffers.size()) voiceBuffers.emplace_back();
        std::vector<float>& out = voiceBuffers[jobs.size()];
        out.assign(samples, 0.0f);
        double position = voice->position;
        bool ended = false;
        auto outside = [&](double p) { return step >= 0.0 ? p >= length : p <= 0.0; };
        for (int i = 0; i < frames; ++i) {
            if (length <= 0.0) {
                ended = true;
                break;
            }
            if (outside(position) || position < 0.0 || position > length) {
                if (!looping) {
                    ended = true;
                    break;
                }
                position = std::fmod(position, length);
                if (position < 0.0) position += length;
                if (step < 0.0 && position == 0.0) position = length;
            }
            const double source = position / rate;
            const std::uint32_t k = std::uint32_t(source);
            const float frac = float(source - k);
            std::uint32_t k1 = k + 1;
            if (k1 >= sound->format.lengthFrames) k1 = looping ? 0 : sound->format.lengthFrames - 1;
            const std::uint32_t k0 = std::min(k, sound->format.lengthFrames - 1);
            float l0, r0, l1, r1;
            ReadFrame(voice, k0, l0, r0);
            ReadFrame(voice, k1, l1, r1);
            const float l = l0 * (1.0f - frac) + l1 * frac;
            const float r = r0 * (1.0f - frac) + r1 * frac;
            out[std::size_t(i) * 2] = l * gain * left;
            out[std::size_t(i) * 2 + 1] = r * gain * right;
            position += step;
        }
        if (!ended && !looping && outside(position)) ended = true;
        voice->position = ended ? (step >= 0.0 ? length : 0.0) : position;
        if (ended) {
            voice->playing = false;
            voice->endPending = true;
        }
        VoiceJob job{int(jobs.size()), nodeOf(voice->group), {}};
        for (DSP::State* dsp : voice->dsps)
            if (!dsp->bypass) job.dsps.push_back(dsp);
        jobs.push_back(std::move(job));
    }

    // Phase 2, outside the mutex.
    rendering = true;
    lock.unlock();
    if (groupBuffers.size() < nodes.size()) groupBuffers.resize(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) groupBuffers[i].assign(samples, 0.0f);
    for (VoiceJob& job : jobs) {
        std::vector<float>& signal = voiceBuffers[std::size_t(job.buffer)];
        RunDsps(job.dsps, signal, dspScratch, frames);
        std::vector<float>& target = groupBuffers[std::size_t(job.groupNode)];
        for (std::size_t s = 0; s < samples; ++s) target[s] += signal[s];
    }
    for (std::size_t i = nodes.size(); i-- > 0;) {
        std::vector<float>& signal = groupBuffers[i];
        RunDsps(nodes[i].dsps, signal, dspScratch, frames);
        for (float& s : signal) s *= nodes[i].gain;
        if (nodes[i].parent >= 0) {
            std::vector<float>& parent = groupBuffers[std::size_t(nodes[i].parent)];
            for (std::size_t s = 0; s < samples; ++s) parent[s] += signal[s];
        }
    }
    lock.lock();
    rendering = false;

    // Phase 3.
    if (capturing) capture.insert(capture.end(), groupBuffers[0].begin(), groupBuffers[0].begin() + long(samples));
    if (detail::OutputWanted(output)) {
        pendingOutput.insert(pendingOutput.end(), groupBuffers[0].begin(), groupBuffers[0].begin() + long(samples));
        delivering = true;
    }
    rendered += frames;
    mixDone.notify_all();
}

}  // namespace qvFMOD
