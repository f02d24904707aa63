// The system: creation, output and devices, the file hooks, object creation, playing, listeners, the
// update and the process-wide switches.
#include "platform/fmod/qvFmod_Internal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

// Builds a system from a handle and a core that owns all its sounds, groups, voices, DSPs and
// reverbs, and drives it from creation through init and repeated updates to release. Calls take
// the core's lock and work on its shared state, but file reading and most user callbacks run
// outside that lock. A sound is recorded first and opened afterwards, either at once or by a later
// update, and it can be played once its state is ready. Output, sample rate and voice count must
// be chosen before init, which fixes them. The process-wide switches are atomics shared by every
// system, and the inspection functions at the end copy state out under the lock.
void qvFMOD_ResetMemory();

namespace {

// The millisecond count is cut to 32 bits and so wraps after about 49.7 days. Callers must compare
// two readings by unsigned subtraction, as FramesAt does, and not by which is larger.
std::uint32_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint32_t(std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u);
}

// Null selects the monotonic clock; tests or tools can install their own source of milliseconds.
std::atomic<std::uint32_t (*)()> g_clock{nullptr};
std::atomic<bool> g_deviceAvailable{false};
// A running count instead of a flag: each core remembers the value it last saw, so one
// notification reaches every system and none of them has to clear it.
std::atomic<unsigned> g_deviceChanges{0};
// The number of updates a non-blocking open waits. It is copied into each sound at creation, so a
// change affects sounds created later and not those already waiting.
std::atomic<int> g_openHold{1};
std::atomic<void (*)(const char*)> g_report{nullptr};

// The pointer is loaded once, so a concurrent qvFMOD_SetReport cannot turn it null between the
// test and the call. The text passed to the hook is valid just for the duration of that call.
void Report(const std::string& line) {
    if (auto report = g_report.load()) {
        report(line.c_str());
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

// The start time kept at init comes from this same function, so changing the clock under an
// initialised system makes its elapsed time jump.
std::uint32_t NowMs() {
    auto clock = g_clock.load(std::memory_order_relaxed);
    return clock ? clock() : MonotonicMs();
}

constexpr unsigned kVersion = 0x00044400;
constexpr int kMaxChannels = 4093;

}  // namespace

void qvFMOD_SetClock(std::uint32_t (*milliseconds)()) { g_clock.store(milliseconds); }
void qvFMOD_SetDeviceAvailable(bool available) { g_deviceAvailable.store(available); }
void qvFMOD_NotifyDeviceListChanged() { g_deviceChanges.fetch_add(1); }
// Values below 1 become 1, which means the open happens in the first update after creation.
void qvFMOD_SetOpenHoldUpdates(int updates) { g_openHold.store(updates < 1 ? 1 : updates); }
void qvFMOD_SetReport(void (*report)(const char* line)) { g_report.store(report); }
// The device change count is left alone: living cores hold earlier values of it, and setting it
// back would make their next difference negative.
void qvFMOD_ResetSwitches() {
    g_clock.store(nullptr);
    g_report.store(nullptr);
    g_deviceAvailable.store(false);
    g_openHold.store(1);
    qvFMOD_ResetMemory();
}

namespace qvFMOD {

System::Core::Core(System* owner) : self(owner) {
    // Starting from the current count keeps device changes older than this system from being
    // announced to it.
    deviceChangesSeen = g_deviceChanges.load();
    // The master group has no parent, which is what ends the walks in GroupPaused and GroupPitch.
    // The groups list owns it, while the member is a plain pointer that must be taken before the
    // unique_ptr is moved away.
    auto master = std::make_unique<ChannelGroup::State>();
    master->core = this;
    master->name = "FMOD master group";
    this->master = master.get();
    groups.push_back(std::move(master));
    detail::MemSetInUse(1);
}

System::Core::~Core() {
    // The mixer is stopped before the DSP release callbacks run and before the members are
    // destroyed, since both take away what a mix would use.
    StopMixer();
    for (auto& dsp : dsps)
        if (dsp->live && dsp->description.release) dsp->description.release(&dsp->dspState);
    detail::MemSetInUse(-1);
}

std::int64_t System::Core::FramesAt(std::uint32_t ms) const {
    // The subtraction is done in 32 bits so that it survives a wrap of the clock: from 0xFFFFFF00
    // to 0x00000100 is 512 ms, which is 24576 frames at 48000 Hz. Widening to 64 bits before the
    // multiplication keeps long runs from overflowing.
    return std::int64_t(std::uint32_t(ms - startMs)) * sampleRate / 1000;
}

bool System::Core::GroupPaused(const ChannelGroup::State* group) const {
    // A pause on any ancestor holds the whole subtree, whatever the inner groups say. A null group
    // counts as not paused.
    for (; group; group = group->parent)
        if (group->paused) return true;
    return false;
}

float System::Core::GroupPitch(const ChannelGroup::State* group) const {
    // Pitches multiply up to the master: a group at 0.5 under a parent at 2.0 plays at 1.0. A null
    // group gives 1.0.
    float pitch = 1.0f;
    for (; group; group = group->parent) pitch *= group->pitch;
    return pitch;
}

Result System_Create(System** system) {
    if (!system) return kResultInvalidParam;
    auto* created = new System();
    // The core keeps a pointer back to its handle, and the two live and die together: release
    // deletes both.
    created->m_core = new System::Core(created);
    *system = created;
    return kResultOk;
}

Result System::release() {
    // No lock is taken here because the core being locked is the one destroyed. The System pointer
    // and every handle obtained from it are invalid afterwards, so no other call may be in
    // progress.
    Core* core = m_core;
    m_core = nullptr;
    delete core;
    delete this;
    return kResultOk;
}

Result System::init(int maxchannels, unsigned int /*flags*/, void* /*extradriverdata*/) {
    Core* core = m_core;
    QVFMOD_LOCK(core);
    if (core->initialised) return kResultInvalidParam;
    if (maxchannels < 0 || maxchannels > kMaxChannels) return kResultInvalidParam;
    // This fails before anything has changed, so the caller can select kOutputNoSound and call
    // init again on the same system.
    if (core->output == kOutputAutoDetect && !g_deviceAvailable.load()) return kResultOutputInit;
    // A software channel count of 0 means no cap. For example, init(1024) with 64 software
    // channels makes 64 voices, and with 0 it makes 1024.
    const int voices = std::min(maxchannels, core->softwareChannels > 0 ? core->softwareChannels : maxchannels);
    for (int i = 0; i < voices; ++i) {
        // Each voice is allocated separately, so the Channel handles inside them keep their
        // address while the vector grows. The index equals the position in the vector, which
        // playSound and getChannel rely on for channel ids.
        auto voice = std::make_unique<Channel::Voice>();
        voice->core = core;
        voice->index = i;
        core->voices.push_back(std::move(voice));
    }
    // The time origin and the frame counters are set before the mixer starts, as the frames due
    // are measured from them.
    core->startMs = NowMs();
    core->rendered = core->renderTarget = 0;
    core->initialised = true;
    core->StartMixer();
    return kResultOk;
}

Result System::setOutput(int output) {
    QVFMOD_LOCK(m_core);
    if (m_core->initialised) return kResultInvalidParam;
    // The two outputs differ at init: auto-detect needs an available device, no-sound does not.
    if (output != kOutputAutoDetect && output != kOutputNoSound) return kResultInvalidParam;
    m_core->output = output;
    return kResultOk;
}
Result System::getOutput(int* output) {
    if (!output) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    *output = m_core->output;
    return kResultOk;
}
Result System::getNumDrivers(int* numdrivers) {
    if (!numdrivers) return kResultInvalidParam;
    *numdrivers = g_deviceAvailable.load() ? 1 : 0;
    return kResultOk;
}
Result System::setDriver(int driver) {
    int drivers = 0;
    getNumDrivers(&drivers);
    // Without a device the driver count is 0, so -1 is the one value accepted. Both -1 and 0 are
    // stored as driver 0.
    if (driver < -1 || driver >= drivers) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    m_core->driver = driver < 0 ? 0 : driver;
    return kResultOk;
}
Result System::getDriver(int* driver) {
    if (!driver) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    *driver = m_core->driver;
    return kResultOk;
}
Result System::setHardwareChannels(int numhardwarechannels) {
    // Everything mixes in software; the figure is accepted and not used.
    return numhardwarechannels < 0 ? kResultInvalidParam : kResultOk;
}
Result System::setSoftwareChannels(int numsoftwarechannels) {
    if (numsoftwarechannels < 0 || numsoftwarechannels > kMaxChannels) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    if (m_core->initialised) return kResultInvalidParam;
    m_core->softwareChannels = numsoftwarechannels;
    return kResultOk;
}
Result System::setSoftwareFormat(int samplerate) {
    if (samplerate < 8000 || samplerate > 192000) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    // The rate is frozen at init because FramesAt converts the whole time since the start with it;
    // a later change would move the frame target abruptly.
    if (m_core->initialised) return kResultInvalidParam;
    m_core->sampleRate = samplerate;
    return kResultOk;
}
Result System::getSoftwareFormat(int* samplerate, int* numoutputchannels) {
    QVFMOD_LOCK(m_core);
    // Either pointer may be null when the caller wants just one of the values.
    if (samplerate) *samplerate = m_core->sampleRate;
    if (numoutputchannels) *numoutputchannels = Core::kOutChannels;
    return kResultOk;
}
Result System::setSpeakerMode(int speakermode) {
    // The mix is stereo whatever the speaker mode; any mode the callers name is accepted.
    return speakermode < 0 ? kResultInvalidParam : kResultOk;
}
Result System::setCallback(SystemCallback callback) {
    QVFMOD_LOCK(m_core);
    m_core->callback = callback;
    return kResultOk;
}
Result System::setFileSystem(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                             FileSeekCallback seek, int /*blockalign*/) {
    // Open and read must be given together or both left out; close and seek may be null here.
    // Passing null for both open and read brings back the stdio callbacks.
    if ((open != nullptr) != (read != nullptr)) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    m_core->files = {open, close, read, seek};
    m_core->filesInstalled = open != nullptr;
    return kResultOk;
}
Result System::getVersion(unsigned int* version) {
    if (!version) return kResultInvalidParam;
    *version = kVersion;
    return kResultOk;
}
Result System::setUserData(void* userdata) {
    QVFMOD_LOCK(m_core);
    m_core->userdata = userdata;
    return kResultOk;
}
Result System::getUserData(void** userdata) {
    if (!userdata) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    *userdata = m_core->userdata;
    return kResultOk;
}

// ---- Sounds --------------------------------------------------------------------------------------------

Result System::Core::CreateSoundLocked(const char* name, std::uint32_t mode, CreateSoundExInfo* exinfo,
                                       Sound::State** out) {
    // The caller must hold the lock. The sound is merely recorded here; nothing is read until
    // OpenSound runs.
    auto sound = std::make_unique<Sound::State>();
    sound->core = this;
    sound->mode = mode;
    if (exinfo) {
        sound->exinfo = *exinfo;
        sound->hasExinfo = true;
    }
    // For a memory sound the name argument is the address of the data. The pointer is kept without
    // copying the bytes, so the buffer must stay valid until OpenSound has finished with it.
    if (mode & kModeOpenMemory)
        sound->memoryData = name;
    else if (name)
        sound->name = name;
    sound->holdUpdates = g_openHold.load();
    *out = sound.get();
    // The list takes ownership, so the raw pointer for the caller has to be fetched before this
    // move.
    sounds.push_back(std::move(sound));
    return kResultOk;
}

Result System::Core::OpenSound(Sound::State* sound) {
    // Works in three steps: copy the inputs under the lock, read and decode into locals without
    // it, then store the result under the lock again. The caller must not hold the lock, because
    // the file callbacks and decoding can take long.
    std::uint32_t mode;
    CreateSoundExInfo exinfo;

    const char* memory;
    std::string name;
    detail::FileCallbacks callbacks;
    {
        QVFMOD_LOCK(this);
        mode = sound->mode;
        exinfo = sound->exinfo;

        memory = sound->memoryData;
        name = sound->name;
        // The callbacks are copied, so a setFileSystem call during this open affects later opens
        // and not this one.
        callbacks = filesInstalled ? files : detail::StdioFileCallbacks();
    }
    detail::SoundFormat format;
    detail::SampleBytes data, encoded;
    std::vector<detail::TagRecord> tags;
    Result result = kResultOk;
    if (mode & kModeOpenUser) {
        // A user sound has no source to read: its format comes from the caller, with 16-bit PCM
        // when none is named, and its buffer starts zeroed.
        format.format = exinfo.format ? exinfo.format : kFormatPcm16;
        format.bits = format.format == kFormatPcm8 ? 8 : format.format == kFormatPcmFloat ? 32 : 16;
        format.channels = exinfo.numchannels;
        format.frequency = exinfo.defaultfrequency;
        const std::uint32_t frameBytes = std::uint32_t(format.channels * format.bits / 8);
        if (format.channels <= 0 || format.frequency <= 0 || frameBytes == 0) {
            result = kResultInvalidParam;
        } else {
            // The length is given in bytes and a partial frame at the end is dropped: 88202 bytes
            // of 16-bit stereo, at 4 bytes a frame, give 22050 frames.
            format.lengthFrames = exinfo.length / frameBytes;
            if (!data.Allocate(std::size_t(format.lengthFrames) * frameBytes))
                result = kResultMemory;
            else
                std::memset(data.data, 0, data.size);
        }
    } else {
        detail::ByteSource source;
        if (mode & kModeOpenMemory)
            source.OpenMemory(reinterpret_cast<const std::uint8_t*>(memory), exinfo.length);
        else
            result = source.OpenFile(callbacks, name.c_str());
        if (result == kResultOk) result = source.Seek(exinfo.fileoffset);
        if (result == kResultOk) {
            // The first bytes choose the reader: RIFF is a wave file, anything else is scanned as MPEG.
            std::uint8_t head[4] = {};
            std::uint32_t got = 0;
            result = source.Read(head, 4, &got);
            // Reaching the end within the first four bytes is not yet an error; the reader chosen
            // below decides. Seeking back matters because the reader expects to start at the
            // header just consumed.
            if (result == kResultOk || result == kResultFileEof) result = source.Seek(exinfo.fileoffset);
            if (result == kResultOk) {
                // The count is checked as well, so that a source shorter than four bytes is not
                // taken for a wave file.
                if (got == 4 && std::memcmp(head, "RIFF", 4) == 0)
                    result = detail::ReadWav(source, format, data);
                else
                    result = detail::ReadMp3(source, format, data, tags, (mode & kModeCreateStream) ? &encoded : nullptr);
                const std::string file = (mode & kModeOpenMemory) ? std::string("(sound in memory)") : name;
                // Just these two outcomes are reported as text; other failures, such as a file
                // that cannot be opened, reach the caller through the result code.
                if (result == kResultFormat)
                    Report(file + ": not a sound file that can be read (a RIFF WAVE file, or MPEG audio with "
                                  "whole frames)");
                else if (result == kResultOk && format.cutShort)
                    Report(file + ": the MPEG audio ends inside a frame (a cut-short file); the whole frames play");
            }
        }
    }
    // The sound may have been released while the lock was open, hence the live check before
    // storing anything. The record itself must still be allocated at this point. The memory
    // pointer is cleared on every outcome, as the caller's buffer may go away after the open.
    QVFMOD_LOCK(this);
    sound->memoryData = nullptr;
    if (!sound->live) return kResultInvalidHandle;
    if (result != kResultOk) {
        sound->openState = kOpenStateError;
        return result;
    }
    sound->format = format;
    // The decoded buffer changes owner without a copy: the old one is dropped, the pointer is
    // taken over, and the local is emptied so that two objects do not hold the same memory.
    sound->data.Reset();
    sound->data.data = data.data;
    sound->data.size = data.size;
    data.data = nullptr;
    data.size = 0;
    sound->encoded.Reset();
    sound->encoded.data = encoded.data;
    sound->encoded.size = encoded.size;
    encoded.data = nullptr;
    encoded.size = 0;
    sound->userSound = (mode & kModeOpenUser) != 0;
    sound->tags = std::move(tags);
    sound->defFrequency = float(format.frequency);
    // Set together with the data under one lock, so playSound cannot see a ready sound whose
    // format or samples are still missing.
    sound->openState = kOpenStateReady;
    return kResultOk;
}

Result System::createSound(const char* name_or_data, std::uint32_t mode, CreateSoundExInfo* exinfo, Sound** sound) {
    if (!sound) return kResultInvalidParam;
    *sound = nullptr;
    // User and memory sounds need the extra info because their length is found nowhere else. File
    // sounds need a non-empty name instead.
    const bool needsInfo = (mode & (kModeOpenUser | kModeOpenMemory)) != 0;
    if (needsInfo && !exinfo) return kResultInvalidParam;
    if (!needsInfo && (!name_or_data || !*name_or_data)) return kResultInvalidParam;
    Core* core = m_core;
    Sound::State* state = nullptr;
    {
        // The lock covers the recording alone and is let go before OpenSound, which takes it again
        // itself.
        QVFMOD_LOCK(core);
        core->CreateSoundLocked(name_or_data, mode, exinfo, &state);
    }
    // User and memory sounds are opened at once even when non-blocking is asked for; for memory
    // this means the caller's buffer is not needed after the call. Other non-blocking sounds
    // return still loading, and a later update opens them.
    if (!(mode & kModeNonBlocking) || (mode & (kModeOpenUser | kModeOpenMemory))) {
        const Result result = core->OpenSound(state);
        if (result != kResultOk) {
            // The failed sound is released here because the caller gets no handle to do it with;
            // the out pointer is still null from above.
            state->handle.release();
            return result;
        }
    }
    *sound = &state->handle;
    return kResultOk;
}

Result System::createStream(const char* name_or_data, std::uint32_t mode, CreateSoundExInfo* exinfo, Sound** sound) {
    return createSound(name_or_data, mode | kModeCreateStream, exinfo, sound);
}

// ---- Groups, DSPs, reverbs -----------------------------------------------------------------------------

Result System::createChannelGroup(const char* name, ChannelGroup** channelgroup) {
    if (!channelgroup) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    auto group = std::make_unique<ChannelGroup::State>();
    group->core = m_core;
    group->name = name ? name : "";
    // New groups start directly under the master. The parent holds a plain pointer to the child,
    // while the core's groups list owns it.
    group->parent = m_core->master;
    m_core->master->children.push_back(group.get());
    *channelgroup = &group->handle;
    m_core->groups.push_back(std::move(group));
    return kResultOk;
}

Result System::getMasterChannelGroup(ChannelGroup** channelgroup) {
    if (!channelgroup) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    *channelgroup = &m_core->master->handle;
    return kResultOk;
}

Result System::createDSP(DspDescription* description, DSP** dsp) {
    if (!description || !dsp || description->numparameters < 0) return kResultInvalidParam;
    DSP::State* state = nullptr;
    {
        QVFMOD_LOCK(m_core);
        auto created = std::make_unique<DSP::State>();
        created->core = m_core;
        created->description = *description;
        // The instance is filled in before the create callback below, so the callback can find its
        // own DSP handle.
        created->dspState.instance = &created->handle;
        created->userdata = description->userdata;
        for (int i = 0; i < description->numparameters; ++i)
            created->params.push_back(description->paramdesc ? description->paramdesc[i].defaultval : 0.0f);
        state = created.get();
        m_core->dsps.push_back(std::move(created));
    }
    // The callback runs after the lock is released, so it can call back into the system. Its
    // return value does not affect the result.
    if (state->description.create) state->description.create(&state->dspState);
    *dsp = &state->handle;
    return kResultOk;
}

Result System::createReverb(Reverb** reverb) {
    if (!reverb) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    auto created = std::make_unique<Reverb::State>();
    created->core = m_core;
    *reverb = &created->handle;
    m_core->reverbs.push_back(std::move(created));
    return kResultOk;
}

// ---- Playing -------------------------------------------------------------------------------------------

Result System::playSound(int channelid, Sound* sound, bool paused, Channel** channel) {
    if (!sound || !channel) return kResultInvalidParam;
    Core* core = m_core;
    QVFMOD_LOCK(core);
    Sound::State* state = sound->state();
    // A sound made by another system is refused too, since it is guarded by that system's lock and
    // not this one.
    if (!state->live || state->core != core) return kResultInvalidHandle;
    if (state->openState == kOpenStateLoading) return kResultNotReady;
    if (state->openState == kOpenStateError) return kResultFormat;
    if (!core->initialised) return kResultUninitialized;
    Channel::Voice* voice = nullptr;
    // An explicit id takes over that voice even while it is playing. A negative id takes the first
    // idle voice, and when there is none the call fails instead of cutting off a sound of lower
    // priority.
    if (channelid >= 0) {
        if (channelid >= int(core->voices.size())) return kResultInvalidParam;
        voice = core->voices[std::size_t(channelid)].get();
    } else {
        for (auto& candidate : core->voices)
            if (!candidate->playing && !candidate->endPending) {
                voice = candidate.get();
                break;
            }
    }
    // A voice whose end has not yet been announced cannot be reused, by id or by search: the reset
    // below would wipe the callback that update still has to call.
    if (!voice || voice->endPending) return kResultNotReady;
    voice->playing = true;
    voice->sound = state;
    // Everything a previous sound left on the voice is reset from here on, so group, callback,
    // user data and DSPs must be set again after each playSound.
    voice->group = core->master;
    voice->paused = paused;
    voice->mute = false;
    voice->volume = state->defVolume;
    voice->frequency = state->defFrequency;
    voice->pan = state->defPan;
    voice->priority = state->defPriority;
    voice->mode = state->mode;
    voice->position = 0.0;
    voice->pos3D = voice->vel3D = Vector{};
    voice->minDistance = state->minDistance;
    voice->maxDistance = state->maxDistance;
    voice->doppler = 1.0f;
    // The link is cut on both sides; clearing the list alone would leave the DSPs pointing at a
    // voice that no longer runs them.
    for (DSP::State* dsp : voice->dsps) dsp->onVoice = nullptr;
    voice->dsps.clear();
    voice->callback = nullptr;
    voice->userdata = nullptr;
    voice->started = false;
    voice->stream.reset();
    // A paused start is not logged here, and started stays false so that the entry can still be
    // made later.
    if (!paused) core->NoteStartLocked(voice);
    *channel = &voice->handle;
    return kResultOk;
}

Result System::getChannel(int channelid, Channel** channel) {
    if (!channel) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    if (channelid < 0 || channelid >= int(m_core->voices.size())) return kResultInvalidParam;
    *channel = &m_core->voices[std::size_t(channelid)]->handle;
    return kResultOk;
}

Result System::getChannelsPlaying(int* channels) {
    if (!channels) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    int count = 0;
    // Paused voices count as playing.
    for (auto& voice : m_core->voices) count += voice->playing ? 1 : 0;
    *channels = count;
    return kResultOk;
}

// ---- Listeners and reverb ------------------------------------------------------------------------------

Result System::set3DNumListeners(int numlisteners) {
    if (numlisteners < 1 || numlisteners > 4) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    m_core->numListeners = numlisteners;
    return kResultOk;
}
Result System::get3DNumListeners(int* numlisteners) {
    if (!numlisteners) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    *numlisteners = m_core->numListeners;
    return kResultOk;
}
Result System::set3DListenerAttributes(int listener, const Vector* pos, const Vector* vel, const Vector* forward,
                                       const Vector* up) {
    // All four listener slots can be written whatever the current number of listeners is, so a
    // slot can be prepared before it is counted in. Null arguments leave that part of the record
    // unchanged.
    if (listener < 0 || listener >= 4) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    Core::Listener& record = m_core->listeners[listener];
    if (pos) record.pos = *pos;
    if (vel) record.vel = *vel;
    if (forward) record.forward = *forward;
    if (up) record.up = *up;
    return kResultOk;
}
Result System::get3DListenerAttributes(int listener, Vector* pos, Vector* vel, Vector* forward, Vector* up) {
    if (listener < 0 || listener >= 4) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    const Core::Listener& record = m_core->listeners[listener];
    if (pos) *pos = record.pos;
    if (vel) *vel = record.vel;
    if (forward) *forward = record.forward;
    if (up) *up = record.up;
    return kResultOk;
}
Result System::setReverbProperties(const ReverbProperties* prop) {
    if (!prop) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    m_core->reverbProps = *prop;
    return kResultOk;
}
Result System::getReverbProperties(ReverbProperties* prop) {
    if (!prop) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    *prop = m_core->reverbProps;
    return kResultOk;
}
Result System::setReverbAmbientProperties(const ReverbProperties* prop) {
    if (!prop) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    m_core->ambientProps = *prop;
    return kResultOk;
}
Result System::getReverbAmbientProperties(ReverbProperties* prop) {
    if (!prop) return kResultInvalidParam;
    QVFMOD_LOCK(m_core);
    *prop = m_core->ambientProps;
    return kResultOk;
}

// ---- The update ----------------------------------------------------------------------------------------

Result System::update() {
    Core* core = m_core;
    // Non-blocking opens whose hold has run out are read first (outside the mutex: the file callbacks run).
    std::vector<Sound::State*> toOpen;
    {
        QVFMOD_LOCK(core);
        // The hold is counted down just for live sounds still loading. With a hold of 3, two
        // updates pass and the third opens the sound.
        for (auto& sound : core->sounds)
            if (sound->live && sound->openState == kOpenStateLoading && --sound->holdUpdates <= 0)
                toOpen.push_back(sound.get());
    }
    // The result is not needed here: OpenSound leaves success or failure in the sound's open
    // state.
    for (Sound::State* sound : toOpen) core->OpenSound(sound);

    // End calls are gathered under the lock and made after it is released, so a callback may use
    // the system freely. Copying the callback matters, as an earlier one in the same round may
    // call playSound and clear it on the voice.
    struct EndCall {
        Channel* channel;
        ChannelCallback callback;
    };
    std::vector<EndCall> ends;
    SystemCallback systemCallback = nullptr;
    int deviceEvents = 0;
    {
        QVFMOD_LOCK(core);
        // Rendering up to the present comes before the scan for ended voices, so an end marked
        // during this render is announced in the same update.
        if (core->initialised) core->RenderTo(lock, core->FramesAt(NowMs()));
        for (auto& voice : core->voices) {
            // A channel done with a streamed sound gives its decoded window back (the mix reads windows
            // only under the mutex).
            if (!voice->playing) voice->stream.reset();
            if (voice->endPending) {
                // Cleared even when no callback is set, as this is what makes the voice available
                // to playSound again.
                voice->endPending = false;
                if (voice->callback) ends.push_back({&voice->handle, voice->callback});
            }
        }
        const unsigned changes = g_deviceChanges.load();
        // The unsigned difference stays right when the counter wraps. Several changes between two
        // updates lead to a single callback: going from 4 to 7 gives 3 events and one call.
        deviceEvents = int(changes - core->deviceChangesSeen);
        core->deviceChangesSeen = changes;
        systemCallback = core->callback;
    }
    if (systemCallback && deviceEvents > 0) systemCallback(this, kSystemCallbackDeviceListChanged, nullptr, nullptr);
    for (const EndCall& end : ends) end.callback(end.channel, kChannelCallbackEnd, nullptr, nullptr);
    return kResultOk;
}

Result System::setCapture(bool on) {
    QVFMOD_LOCK(m_core);
    m_core->capturing = on;
    // Switching capture off throws away samples that were not yet taken, so call takeCapture first
    // to keep them.
    if (!on) m_core->capture.clear();
    return kResultOk;
}

std::vector<float> System::takeCapture() {
    QVFMOD_LOCK(m_core);
    std::vector<float> out;
    // Swapping hands over the whole buffer without copying and leaves an empty one behind;
    // capturing goes on if it was on.
    out.swap(m_core->capture);
    return out;
}

}  // namespace qvFMOD

// ---- Inspection ----------------------------------------------------------------------------------------

void qvFMOD::System::Core::NoteStartLocked(Channel::Voice* voice) {
    // The caller must hold the lock. The started flag gives one entry per playSound, however many
    // times this is called for the voice.
    if (voice->started) return;
    voice->started = true;
    starts.push_back({startCount++, voice->index, voice->sound ? voice->sound->name : std::string(),
                      voice->group ? voice->group->name : std::string(), voice->volume, voice->frequency,
                      voice->mode, voice->pos3D});
    // The oldest entries fall out once the log is full, but sequence numbers keep counting, so a
    // reader can spot the gap.
    if (starts.size() > kStartLogSize) starts.pop_front();
}

std::vector<qvFMODChannelStart> qvFMOD_ChannelStarts(qvFMOD::System* system, std::uint64_t from, std::uint64_t* count) {
    std::vector<qvFMODChannelStart> out;
    qvFMOD::System::Core* core = system ? system->core() : nullptr;
    if (count) *count = 0;
    if (!core) return out;
    QVFMOD_LOCK(core);
    for (const qvFMODChannelStart& start : core->starts)
        if (start.sequence >= from) out.push_back(start);
    // The count is one past the newest sequence number, so passing it as the next from returns
    // just the newer starts. If the first entry returned is numbered above from, the ones between
    // have been dropped from the log.
    if (count) *count = core->startCount;
    return out;
}

qvFMODInspect qvFMOD_Inspect(qvFMOD::System* system) {
    using namespace qvFMOD;
    // A null system, or one without a core, gives the default-built result. Everything is copied,
    // so the snapshot stays usable after the lock is released.
    qvFMODInspect out;
    System::Core* core = system ? system->core() : nullptr;
    if (!core) return out;
    QVFMOD_LOCK(core);
    out.output = core->output;
    out.numListeners = core->numListeners;
    out.ambient = core->ambientProps;
    auto dspNames = [](const std::vector<DSP::State*>& dsps) {
        std::vector<std::string> names;
        for (const DSP::State* dsp : dsps) names.emplace_back(dsp->description.name);
        return names;
    };
    // Walks the group tree depth first with its own stack, listing each parent before its
    // children. Children are pushed in reverse so that they come off in their original order.
    std::vector<const ChannelGroup::State*> stack{core->master};
    while (!stack.empty()) {
        const ChannelGroup::State* group = stack.back();
        stack.pop_back();
        out.groups.push_back({group->name, group->parent ? group->parent->name : std::string(), group->volume,
                              group->pitch, group->paused, group->mute, dspNames(group->dsps)});
        for (auto it = group->children.rbegin(); it != group->children.rend(); ++it) stack.push_back(*it);
    }
    for (auto& sound : core->sounds) {
        if (!sound->live) continue;
        const double frames = sound->format.lengthFrames;
        // Adds up the memory held for the sound: its own samples, the locked buffer, and the
        // decoded window of each voice streaming it.
        std::size_t decoded = sound->data.size + sound->locked.size;
        for (const auto& voice : core->voices)
            if (voice->sound == sound.get() && voice->stream) decoded += voice->stream->HeldBytes();
        out.sounds.push_back({sound->name, sound->mode, sound->openState,
                              unsigned(frames * 1000.0 / sound->format.frequency),
                              unsigned(frames) * sound->FrameBytes(), decoded});
    }
    for (auto& voice : core->voices) {
        if (!voice->playing) continue;
        // The position is kept in source frames multiplied by the output rate: 1058400000 at 48000
        // Hz is frame 22050, or 500 ms of a 44100 Hz sound. The tiny amount added below keeps a
        // rounding error from cutting 500 to 499.
        const double frames = voice->position / core->sampleRate;
        out.channels.push_back({voice->index, voice->sound->name, voice->group ? voice->group->name : std::string(),
                                voice->paused, voice->mute, voice->volume, voice->frequency, voice->pan, voice->mode,
                                unsigned(frames * 1000.0 / voice->sound->format.frequency + 1e-6), voice->pos3D,
                                dspNames(voice->dsps)});
    }
    for (auto& reverb : core->reverbs)
        if (reverb->live)
            out.reverbs.push_back({reverb->active, reverb->properties, reverb->position, reverb->minDistance,
                                   reverb->maxDistance});
    return out;
}
