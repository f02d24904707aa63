// Sounds, channels, channel groups, DSP units and reverbs: their calls, each checked against its record's
// life under the system's mutex.
#include "platform/fmod/qvFmod_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qvFMOD {
namespace {

// Copies at most length - 1 bytes and closes them with a zero, so a name too long for the buffer
// is cut: "engine" with length 4 arrives as "eng". With a null buffer or a length of zero or less
// nothing is written, and the getName calls still return kResultOk.
void CopyName(const std::string& from, char* to, int length) {
    if (!to || length <= 0) return;
    const std::size_t n = std::min(from.size(), std::size_t(length - 1));
    std::memcpy(to, from.data(), n);
    to[n] = 0;
}

// Kept in double so the fraction survives: 44100 Hz gives 44.1 frames, not 44. It uses the sound's
// own rate, not the channel's current frequency, so a position in milliseconds is a place in the
// sound and not the time spent playing it.
double FramesPerMs(const Sound::State* sound) { return sound->format.frequency / 1000.0; }

}  // namespace

// Opens a call on a record: a null state is refused before its core is touched, then the core's
// mutex is taken, and only under it is `live` read. The macro returns from the calling function.
// The lock it takes lasts to the end of the enclosing block and is the `lock` handed to
// WaitForRenderIdle.
#define QVFMOD_OBJECT(state)                          \
    if (!(state)) return kResultInvalidHandle;        \
    QVFMOD_LOCK((state)->core);                       \
    if (!(state)->live) return kResultInvalidHandle

// ---- Sound ---------------------------------------------------------------------------------------------

Result Sound::release() {
    // The voices are stopped first, then the render is waited for, and only then is memory freed.
    // The record itself stays, since a later call still reads `live` from it; a second release
    // therefore gets kResultInvalidHandle.
    QVFMOD_OBJECT(m_state);
    for (auto& voice : m_state->core->voices)
        if (voice->playing && voice->sound == m_state) {
            // endPending is raised only for voices still playing, so one that had already ended is
            // not marked a second time.
            voice->playing = false;
            voice->endPending = true;
        }
    // A render in flight may be reading the samples.
    m_state->core->WaitForRenderIdle(lock);
    // This pass also takes voices that had stopped earlier, as they can still hold a stream. The
    // streams go before the encoded bytes do: a window such as Mp3Window keeps a pointer into
    // those bytes, not a copy.
    for (auto& voice : m_state->core->voices)
        if (voice->sound == m_state) voice->stream.reset();
    m_state->live = false;
    m_state->data.Reset();
    m_state->encoded.Reset();
    m_state->locked.Reset();
    // clear() alone keeps the vector's capacity, which would stay with the record. Pointers that
    // getTag handed out end here.
    m_state->tags.clear();
    m_state->tags.shrink_to_fit();
    return kResultOk;
}
Result Sound::getSystemObject(System** system) {
    // In calls with an output they cannot do without, the pointer is tested before the macro, so a
    // null pointer on a released object gives kResultInvalidParam and not kResultInvalidHandle.
    if (!system) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    *system = m_state->core->self;
    return kResultOk;
}
Result Sound::getName(char* name, int namelen) {
    QVFMOD_OBJECT(m_state);
    CopyName(m_state->name, name, namelen);
    return kResultOk;
}
Result Sound::getLength(unsigned int* length, std::uint32_t lengthtype) {
    if (!length) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    // A length is given only once the sound is ready. getFormat has no such condition and returns
    // whatever the format holds at the time.
    if (m_state->openState != kOpenStateReady) return kResultNotReady;
    const std::uint32_t frames = m_state->format.lengthFrames;
    switch (lengthtype) {
    // The product is taken in double because frames * 1000 would overflow 32 bits after 4,294,967
    // frames, some 97 seconds at 44.1 kHz. The result is cut, not rounded: 1000 frames at 44100 Hz
    // are 22.67 ms and read as 22.
    case kTimeUnitMs: *length = unsigned(double(frames) * 1000.0 / m_state->format.frequency); break;
    case kTimeUnitPcm: *length = frames; break;
    case kTimeUnitPcmBytes: *length = frames * m_state->FrameBytes(); break;
    default: return kResultInvalidParam;
    }
    return kResultOk;
}
Result Sound::getFormat(int* format, int* channels, int* bits) {
    QVFMOD_OBJECT(m_state);
    // Each output is optional here; the caller passes null for what it does not want.
    if (format) *format = m_state->format.format;
    if (channels) *channels = m_state->format.channels;
    if (bits) *bits = m_state->format.bits;
    return kResultOk;
}
Result Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority) {
    QVFMOD_OBJECT(m_state);
    if (frequency) *frequency = m_state->defFrequency;
    if (volume) *volume = m_state->defVolume;
    if (pan) *pan = m_state->defPan;
    if (priority) *priority = m_state->defPriority;
    return kResultOk;
}
Result Sound::setDefaults(float frequency, float volume, float pan, int priority) {
    QVFMOD_OBJECT(m_state);
    // All the checks come before the first store, so a refused call leaves the four defaults as
    // they were. Priority runs from 0 to 256, both included.
    if (volume < 0.0f || pan < -1.0f || pan > 1.0f || priority < 0 || priority > 256) return kResultInvalidParam;
    m_state->defFrequency = frequency;
    m_state->defVolume = volume;
    m_state->defPan = pan;
    m_state->defPriority = priority;
    return kResultOk;
}
Result Sound::setVariations(float frequencyvar, float volumevar, float panvar) {
    QVFMOD_OBJECT(m_state);
    m_state->varFrequency = frequencyvar;
    m_state->varVolume = volumevar;
    m_state->varPan = panvar;
    return kResultOk;
}
Result Sound::getVariations(float* frequencyvar, float* volumevar, float* panvar) {
    QVFMOD_OBJECT(m_state);
    if (frequencyvar) *frequencyvar = m_state->varFrequency;
    if (volumevar) *volumevar = m_state->varVolume;
    if (panvar) *panvar = m_state->varPan;
    return kResultOk;
}
Result Sound::set3DMinMaxDistance(float min, float max) {
    QVFMOD_OBJECT(m_state);
    // The minimum must be above zero; a maximum equal to it is accepted.
    if (min <= 0.0f || max < min) return kResultInvalidParam;
    m_state->minDistance = min;
    m_state->maxDistance = max;
    return kResultOk;
}
Result Sound::get3DMinMaxDistance(float* min, float* max) {
    QVFMOD_OBJECT(m_state);
    if (min) *min = m_state->minDistance;
    if (max) *max = m_state->maxDistance;
    return kResultOk;
}
Result Sound::set3DConeSettings(float insideangle, float outsideangle, float outsidevolume) {
    QVFMOD_OBJECT(m_state);
    m_state->coneInside = insideangle;
    m_state->coneOutside = outsideangle;
    m_state->coneOutsideVolume = outsidevolume;
    return kResultOk;
}
Result Sound::get3DConeSettings(float* insideangle, float* outsideangle, float* outsidevolume) {
    QVFMOD_OBJECT(m_state);
    if (insideangle) *insideangle = m_state->coneInside;
    if (outsideangle) *outsideangle = m_state->coneOutside;
    if (outsidevolume) *outsidevolume = m_state->coneOutsideVolume;
    return kResultOk;
}
Result Sound::setMode(std::uint32_t mode) {
    QVFMOD_OBJECT(m_state);
    // Only the sound's own field changes. A channel has its own mode, written by Channel::setMode.
    m_state->mode = mode;
    return kResultOk;
}
Result Sound::getMode(std::uint32_t* mode) {
    if (!mode) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    *mode = m_state->mode;
    return kResultOk;
}
Result Sound::getOpenState(int* openstate, unsigned int* percentbuffered, bool* starving) {
    QVFMOD_OBJECT(m_state);
    if (openstate) *openstate = m_state->openState;
    // There is no value in between: 100 once the sound is ready, 0 in any other state.
    if (percentbuffered) *percentbuffered = m_state->openState == kOpenStateReady ? 100 : 0;
    if (starving) *starving = false;
    return kResultOk;
}
Result Sound::getNumTags(int* numtags, int* numtagsupdated) {
    QVFMOD_OBJECT(m_state);
    if (numtags) *numtags = int(m_state->tags.size());
    // No count of changed tags is kept, which agrees with getTag reporting `updated` as false.
    if (numtagsupdated) *numtagsupdated = 0;
    return kResultOk;
}
// The index counts only the records that match the name, or all of them when the name is null.
// With TIT2, TPE1, TIT2 stored, the name "TIT2" and index 1 give the third record. An index that
// is negative or too high matches nothing and ends in kResultInvalidParam.
Result Sound::getTag(const char* name, int index, Tag* tag) {
    if (!tag) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    int seen = 0;
    for (const detail::TagRecord& record : m_state->tags) {
        // The name test has to come before the count, or records of other names would use up index
        // places.
        if (name && record.name != name) continue;
        if (seen++ != index) continue;
        tag->type = 2;
        tag->datatype = record.datatype;
        // Name and data are lent, not copied: they point into the record and last until release
        // clears the tags. For text read from an MP3 tag, datalen includes the closing zero, one
        // byte for 8-bit text and two for UTF-16.
        tag->name = record.name.c_str();
        tag->data = record.data.data();
        tag->datalen = unsigned(record.data.size());
        tag->updated = false;
        return kResultOk;
    }
    return kResultInvalidParam;
}
// Offsets and lengths are in bytes of decoded PCM. For a sound held as samples the pointers lead
// straight into them, so writes change the sound; for a streamed one they lead to a decoded copy,
// and writes to it are lost at unlock.
Result Sound::lock(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                   unsigned int* len2) {
    if (!ptr1 || !len1) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    // Encoded bytes mark a streamed sound: when ReadMp3 fills them, it leaves the sample data
    // unfilled.
    const bool streamed = m_state->encoded.data != nullptr;
    // For a stream the size is worked out from the frame count, since the encoded buffer's own
    // size says nothing about the PCM range.
    const std::size_t size =
        streamed ? std::size_t(m_state->format.lengthFrames) * m_state->FrameBytes() : m_state->data.size;
    // The offset must lie inside the sound, but the length may be as much as the whole sound from
    // any offset, because the range wraps. A sound of size zero refuses every offset.
    if (m_state->openState != kOpenStateReady || (!streamed && !m_state->data.data) || offset >= size ||
        length > size)
        return kResultInvalidParam;
    // A range running past the end continues at the start, as the second part.
    const std::size_t first = std::min<std::size_t>(length, size - offset);
    // With a size of 1000, an offset of 800 and a length of 300, the first part is 200 bytes and
    // the second the 100 bytes from the start.
    const std::size_t second = length - first;
    std::uint8_t* from = m_state->data.data + offset;
    std::uint8_t* start = m_state->data.data;
    // There is one such buffer for each sound, so locking a stream again frees the range handed
    // out before, even without an unlock.
    if (streamed) {
        // A stream holds no samples to hand out: the range is decoded for the caller, held until unlock.
        m_state->locked.Reset();
        // One block of the full length holds both parts back to back, the wrapped one beginning
        // `first` bytes in.
        if (!m_state->locked.Allocate(length)) return kResultMemory;
        const Result result = detail::DecodeMp3Range(m_state->encoded, m_state->format, offset, first,
                                                     m_state->locked.data);
        // DecodeMp3Range handles one unbroken run, so the wrapped part needs a call of its own
        // from byte 0 of the decoded sound.
        if (result == kResultOk && second)
            detail::DecodeMp3Range(m_state->encoded, m_state->format, 0, second, m_state->locked.data + first);
        // On failure the buffer is given back and the caller's outputs are left untouched.
        if (result != kResultOk) {
            m_state->locked.Reset();
            return result;
        }
        from = m_state->locked.data;
        start = m_state->locked.data + first;
    }
    *ptr1 = from;
    *len1 = unsigned(first);
    // Without a wrap the second pointer is null and its length 0. A caller that passes null for
    // both can still tell that the range wrapped, as len1 is then shorter than the length asked
    // for.
    if (ptr2) *ptr2 = second ? start : nullptr;
    if (len2) *len2 = unsigned(second);
    return kResultOk;
}
// The arguments are not needed: samples held in memory were changed in place, and a stream's
// decoded copy is simply dropped.
Result Sound::unlock(void*, void*, unsigned int, unsigned int) {
    QVFMOD_OBJECT(m_state);
    m_state->locked.Reset();
    return kResultOk;
}
Result Sound::setUserData(void* userdata) {
    QVFMOD_OBJECT(m_state);
    m_state->userdata = userdata;
    return kResultOk;
}
Result Sound::getUserData(void** userdata) {
    if (!userdata) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    *userdata = m_state->userdata;
    return kResultOk;
}

// ---- Channel -------------------------------------------------------------------------------------------

#define QVFMOD_VOICE()                                \
    QVFMOD_LOCK(m_voice->core);                       \
    if (!m_voice->playing) return kResultInvalidHandle

Result Channel::stop() {
    // QVFMOD_VOICE refuses a voice that is no longer playing, so a second stop returns
    // kResultInvalidHandle and does not raise endPending again.
    QVFMOD_VOICE();
    m_voice->playing = false;
    m_voice->endPending = true;
    return kResultOk;
}
Result Channel::isPlaying(bool* isplaying) {
    if (!isplaying) return kResultInvalidParam;
    // The bare lock is used so that the answer is written for an ended channel too: the caller
    // gets false together with kResultInvalidHandle.
    QVFMOD_LOCK(m_voice->core);
    *isplaying = m_voice->playing;
    return m_voice->playing ? kResultOk : kResultInvalidHandle;
}
Result Channel::setPaused(bool paused) {
    QVFMOD_VOICE();
    m_voice->paused = paused;
    // This runs at each setPaused(false), also when the voice was not paused, and with the mutex
    // already held.
    if (!paused) m_voice->core->NoteStartLocked(m_voice);
    return kResultOk;
}
Result Channel::getPaused(bool* paused) {
    if (!paused) return kResultInvalidParam;
    QVFMOD_VOICE();
    *paused = m_voice->paused;
    return kResultOk;
}
Result Channel::setVolume(float volume) {
    QVFMOD_VOICE();
    // A volume out of range is pulled in and the call still succeeds: 1.5 is stored as 1. Pan is
    // treated the same way, while priority and Doppler level are refused when out of range.
    m_voice->volume = std::clamp(volume, 0.0f, 1.0f);
    return kResultOk;
}
Result Channel::getVolume(float* volume) {
    if (!volume) return kResultInvalidParam;
    QVFMOD_VOICE();
    *volume = m_voice->volume;
    return kResultOk;
}
Result Channel::setFrequency(float frequency) {
    QVFMOD_VOICE();
    // Only NaN and the infinities are refused. Zero and negative rates pass; Mp3Window::Fill
    // allows for a channel played backwards.
    if (!std::isfinite(frequency)) return kResultInvalidParam;
    m_voice->frequency = frequency;
    return kResultOk;
}
Result Channel::getFrequency(float* frequency) {
    if (!frequency) return kResultInvalidParam;
    QVFMOD_VOICE();
    *frequency = m_voice->frequency;
    return kResultOk;
}
Result Channel::setPan(float pan) {
    QVFMOD_VOICE();
    m_voice->pan = std::clamp(pan, -1.0f, 1.0f);
    return kResultOk;
}
Result Channel::getPan(float* pan) {
    if (!pan) return kResultInvalidParam;
    QVFMOD_VOICE();
    *pan = m_voice->pan;
    return kResultOk;
}
Result Channel::setMute(bool mute) {
    QVFMOD_VOICE();
    m_voice->mute = mute;
    return kResultOk;
}
Result Channel::getMute(bool* mute) {
    if (!mute) return kResultInvalidParam;
    QVFMOD_VOICE();
    *mute = m_voice->mute;
    return kResultOk;
}
Result Channel::setPriority(int priority) {
    QVFMOD_VOICE();
    if (priority < 0 || priority > 256) return kResultInvalidParam;
    m_voice->priority = priority;
    return kResultOk;
}
Result Channel::getPriority(int* priority) {
    if (!priority) return kResultInvalidParam;
    QVFMOD_VOICE();
    *priority = m_voice->priority;
    return kResultOk;
}
Result Channel::setMode(std::uint32_t mode) {
    QVFMOD_VOICE();
    m_voice->mode = mode;
    return kResultOk;
}
Result Channel::getMode(std::uint32_t* mode) {
    if (!mode) return kResultInvalidParam;
    QVFMOD_VOICE();
    *mode = m_voice->mode;
    return kResultOk;
}
Result Channel::setPosition(unsigned int position, std::uint32_t postype) {
    QVFMOD_VOICE();
    const Sound::State* sound = m_voice->sound;
    double frames = 0.0;
    switch (postype) {
    // The fraction of a frame is kept: 1 ms at 44100 Hz is frame 44.1.
    case kTimeUnitMs: frames = position * FramesPerMs(sound); break;
    case kTimeUnitPcm: frames = position; break;
    // The integer division drops bytes inside a frame, so the position lands on a frame's start:
    // byte 10 with 4-byte frames is frame 2.
    case kTimeUnitPcmBytes: frames = double(position / sound->FrameBytes()); break;
    default: return kResultInvalidParam;
    }
    // The place just past the last frame is accepted; anything beyond it is refused and the
    // position stays.
    if (frames > sound->format.lengthFrames) return kResultInvalidParam;
    // The stored position is in frames multiplied by the core's sample rate: at 48000, frame 100
    // is held as 4,800,000. getPosition divides by the same rate, so both must change together.
    m_voice->position = frames * m_voice->core->sampleRate;
    return kResultOk;
}
Result Channel::getPosition(unsigned int* position, std::uint32_t postype) {
    if (!position) return kResultInvalidParam;
    QVFMOD_VOICE();
    const Sound::State* sound = m_voice->sound;
    // A tiny allowance so that a position reached exactly is not read one unit short.
    const double frames = m_voice->position / m_voice->core->sampleRate + 1e-9;
    switch (postype) {
    // The division by frames per millisecond can fall just short of a whole number, hence a second
    // allowance: 441 frames at 44.1 a millisecond must read as 10, not 9.
    case kTimeUnitMs: *position = unsigned(frames / FramesPerMs(sound) + 1e-6); break;
    case kTimeUnitPcm: *position = unsigned(frames); break;
    // The cut to a whole frame comes before the multiplication, so the byte offset always falls on
    // a frame's start: frame 2.7 with 4-byte frames gives 8, not 10.
    case kTimeUnitPcmBytes: *position = unsigned(frames) * sound->FrameBytes(); break;
    default: return kResultInvalidParam;
    }
    return kResultOk;
}
Result Channel::set3DAttributes(const Vector* pos, const Vector* vel) {
    QVFMOD_VOICE();
    // A null vector leaves that half as it was, so position and velocity can be set separately.
    if (pos) m_voice->pos3D = *pos;
    if (vel) m_voice->vel3D = *vel;
    return kResultOk;
}
Result Channel::get3DAttributes(Vector* pos, Vector* vel) {
    QVFMOD_VOICE();
    if (pos) *pos = m_voice->pos3D;
    if (vel) *vel = m_voice->vel3D;
    return kResultOk;
}
Result Channel::set3DMinMaxDistance(float mindistance, float maxdistance) {
    QVFMOD_VOICE();
    if (mindistance <= 0.0f || maxdistance < mindistance) return kResultInvalidParam;
    m_voice->minDistance = mindistance;
    m_voice->maxDistance = maxdistance;
    return kResultOk;
}
Result Channel::get3DMinMaxDistance(float* mindistance, float* maxdistance) {
    QVFMOD_VOICE();
    if (mindistance) *mindistance = m_voice->minDistance;
    if (maxdistance) *maxdistance = m_voice->maxDistance;
    return kResultOk;
}
Result Channel::set3DDopplerLevel(float level) {
    QVFMOD_VOICE();
    if (level < 0.0f || level > 5.0f) return kResultInvalidParam;
    m_voice->doppler = level;
    return kResultOk;
}
Result Channel::get3DDopplerLevel(float* level) {
    if (!level) return kResultInvalidParam;
    QVFMOD_VOICE();
    *level = m_voice->doppler;
    return kResultOk;
}
Result Channel::setChannelGroup(ChannelGroup* channelgroup) {
    QVFMOD_VOICE();
    // Null sends the channel back to the master group.
    ChannelGroup::State* group = channelgroup ? channelgroup->state() : m_voice->core->master;
    // A group of another system is refused: its state is guarded by a different mutex from the one
    // held here.
    if (!group->live || group->core != m_voice->core) return kResultInvalidHandle;
    m_voice->group = group;
    return kResultOk;
}
Result Channel::getChannelGroup(ChannelGroup** channelgroup) {
    if (!channelgroup) return kResultInvalidParam;
    QVFMOD_VOICE();
    *channelgroup = &m_voice->group->handle;
    return kResultOk;
}
Result Channel::getCurrentSound(Sound** sound) {
    if (!sound) return kResultInvalidParam;
    QVFMOD_VOICE();
    *sound = &m_voice->sound->handle;
    return kResultOk;
}
Result Channel::getIndex(int* index) {
    if (!index) return kResultInvalidParam;
    // Needs no playing voice, so an ended channel still gives its index.
    QVFMOD_LOCK(m_voice->core);
    *index = m_voice->index;
    return kResultOk;
}
Result Channel::addDSP(DSP* dsp, DSPConnection** connection) {
    if (!dsp) return kResultInvalidParam;
    QVFMOD_VOICE();
    DSP::State* state = dsp->state();
    if (!state->live || state->core != m_voice->core) return kResultInvalidHandle;
    // A unit sits in one place at a time. Leaving its old channel or group first keeps a second
    // list from pointing at it, and adding it again to the same channel just moves it to the
    // front.
    m_voice->core->DetachDsp(state);
    state->onVoice = m_voice;
    m_voice->dsps.insert(m_voice->dsps.begin(), state);  // the newest unit sits first, nearest the output
    // A connection is made only when asked for. The core's list owns it and the caller gets a
    // plain pointer that it must not delete; the pointer is taken before the move empties `made`.
    if (connection) {
        auto made = std::make_unique<DSPConnection>();
        made->m_dsp = dsp;
        *connection = made.get();
        m_voice->core->connections.push_back(std::move(made));
    }
    return kResultOk;
}
Result Channel::setCallback(ChannelCallback callback) {
    QVFMOD_VOICE();
    m_voice->callback = callback;
    return kResultOk;
}
Result Channel::setUserData(void* userdata) {
    // User data is kept apart from playing: it can be set and read after the channel has ended.
    QVFMOD_LOCK(m_voice->core);
    m_voice->userdata = userdata;
    return kResultOk;
}
Result Channel::getUserData(void** userdata) {
    if (!userdata) return kResultInvalidParam;
    QVFMOD_LOCK(m_voice->core);
    *userdata = m_voice->userdata;
    return kResultOk;
}

// ---- Channel group -------------------------------------------------------------------------------------

void System::Core::DetachDsp(DSP::State* dsp) {
    // The caller holds the mutex. A unit attached nowhere passes through unchanged, so callers
    // need not ask first; the other units in the list keep their order.
    if (dsp->onVoice) {
        auto& list = dsp->onVoice->dsps;
        list.erase(std::remove(list.begin(), list.end(), dsp), list.end());
    }
    if (dsp->onGroup) {
        auto& list = dsp->onGroup->dsps;
        list.erase(std::remove(list.begin(), list.end(), dsp), list.end());
    }
    // With both links cleared, a repeated detach does nothing.
    dsp->onVoice = nullptr;
    dsp->onGroup = nullptr;
}

// Called with the mutex held, and never for the master: its parent would fall back to itself, and
// the loop over the children would append to the very list it walks.
void System::Core::ReleaseGroupLocked(ChannelGroup::State* group) {
    // Its channels and child groups move up to its parent, as if it had never been there.
    ChannelGroup::State* parent = group->parent ? group->parent : master;
    // Stopped voices are moved as well, so none is left pointing at the released group.
    for (auto& voice : voices)
        if (voice->group == group) voice->group = parent;
    // The children keep their order and go behind those the parent already has. Both directions
    // are updated, since the upward walks in stop and addGroup rely on `parent`.
    for (ChannelGroup::State* child : group->children) {
        child->parent = parent;
        parent->children.push_back(child);
    }
    group->children.clear();
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), group), siblings.end());
    // The loop runs over a copy because DetachDsp erases from group->dsps, which would invalidate
    // the iterators of a loop over the list itself.
    for (DSP::State* dsp : std::vector<DSP::State*>(group->dsps)) DetachDsp(dsp);
    group->parent = nullptr;
    group->live = false;
}

Result ChannelGroup::release() {
    QVFMOD_OBJECT(m_state);
    // The master must stay, being the group that channels and children fall back to when theirs is
    // released.
    if (m_state == m_state->core->master) return kResultInvalidParam;
    // The tree is rearranged only once no render is running, as in addGroup.
    m_state->core->WaitForRenderIdle(lock);
    m_state->core->ReleaseGroupLocked(m_state);
    return kResultOk;
}
Result ChannelGroup::getName(char* name, int namelen) {
    QVFMOD_OBJECT(m_state);
    CopyName(m_state->name, name, namelen);
    return kResultOk;
}
Result ChannelGroup::addGroup(ChannelGroup* group) {
    if (!group) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    ChannelGroup::State* child = group->state();
    // The master can contain groups but never be put inside one.
    if (!child->live || child->core != m_state->core || child == m_state->core->master) return kResultInvalidParam;
    // The walk starts at this group itself, so adding a group to itself is refused too. If A holds
    // B and B holds C, C.addGroup(A) climbs C, B, A and stops there. Without this, a loop in the
    // tree would keep every upward walk from ending.
    for (const ChannelGroup::State* up = m_state; up; up = up->parent)
        if (up == child) return kResultInvalidParam;  // it would loop
    m_state->core->WaitForRenderIdle(lock);
    // Taken out of its old parent first, a child is listed once only. Adding it again to the same
    // parent moves it to the end.
    if (child->parent) {
        auto& siblings = child->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
    }
    child->parent = m_state;
    m_state->children.push_back(child);
    return kResultOk;
}
// Direct children only; groups further down are not counted.
Result ChannelGroup::getNumGroups(int* numgroups) {
    if (!numgroups) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    *numgroups = int(m_state->children.size());
    return kResultOk;
}
Result ChannelGroup::getGroup(int index, ChannelGroup** group) {
    if (!group) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    if (index < 0 || index >= int(m_state->children.size())) return kResultInvalidParam;
    *group = &m_state->children[std::size_t(index)]->handle;
    return kResultOk;
}
// A group without a parent gives null with kResultOk: it is not an error.
Result ChannelGroup::getParentGroup(ChannelGroup** group) {
    if (!group) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    *group = m_state->parent ? &m_state->parent->handle : nullptr;
    return kResultOk;
}
Result ChannelGroup::setVolume(float volume) {
    QVFMOD_OBJECT(m_state);
    // Only the lower end is limited: a group may amplify, so 2.0 stays 2.0 where a channel would
    // be held to 1.
    m_state->volume = std::max(volume, 0.0f);
    return kResultOk;
}
Result ChannelGroup::getVolume(float* volume) {
    if (!volume) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    *volume = m_state->volume;
    return kResultOk;
}
Result ChannelGroup::setPitch(float pitch) {
    QVFMOD_OBJECT(m_state);
    // Written as a negation so that NaN, which fails every comparison, is refused along with
    // negative values; isfinite then refuses infinity. Zero is allowed.
    if (!(pitch >= 0.0f) || !std::isfinite(pitch)) return kResultInvalidParam;
    m_state->pitch = pitch;
    return kResultOk;
}
Result ChannelGroup::getPitch(float* pitch) {
    if (!pitch) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    *pitch = m_state->pitch;
    return kResultOk;
}
Result ChannelGroup::setPaused(bool paused) {
    QVFMOD_OBJECT(m_state);
    // Only the group's own flag changes. The flags of its channels stay, so Channel::getPaused
    // still reports what was set on the channel itself.
    m_state->paused = paused;
    return kResultOk;
}
Result ChannelGroup::getPaused(bool* paused) {
    if (!paused) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    *paused = m_state->paused;
    return kResultOk;
}
Result ChannelGroup::setMute(bool mute) {
    QVFMOD_OBJECT(m_state);
    m_state->mute = mute;
    return kResultOk;
}
Result ChannelGroup::getMute(bool* mute) {
    if (!mute) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    *mute = m_state->mute;
    return kResultOk;
}
Result ChannelGroup::stop() {
    QVFMOD_OBJECT(m_state);
    // Every channel in this group or below it.
    for (auto& voice : m_state->core->voices) {
        if (!voice->playing) continue;
        // Climbs from the voice's own group towards the root. For a voice in C, under B, under A,
        // stopping A is found at the third step; the break then leaves the climb and the next
        // voice is tried.
        for (const ChannelGroup::State* up = voice->group; up; up = up->parent)
            if (up == m_state) {
                voice->playing = false;
                voice->endPending = true;
                break;
            }
    }
    return kResultOk;
}
Result ChannelGroup::addDSP(DSP* dsp, DSPConnection** connection) {
    if (!dsp) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    DSP::State* state = dsp->state();
    if (!state->live || state->core != m_state->core) return kResultInvalidHandle;
    // The unit leaves its former channel or group first, as in Channel::addDSP, and here too the
    // newest goes to the front.
    m_state->core->DetachDsp(state);
    state->onGroup = m_state;
    m_state->dsps.insert(m_state->dsps.begin(), state);
    if (connection) {
        auto made = std::make_unique<DSPConnection>();
        made->m_dsp = dsp;
        *connection = made.get();
        m_state->core->connections.push_back(std::move(made));
    }
    return kResultOk;
}
Result ChannelGroup::getNumChannels(int* numchannels) {
    if (!numchannels) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    int count = 0;
    // Counts playing voices placed directly in this group; unlike stop, it does not look into the
    // groups below.
    for (auto& voice : m_state->core->voices) count += voice->playing && voice->group == m_state ? 1 : 0;
    *numchannels = count;
    return kResultOk;
}

// ---- DSP -----------------------------------------------------------------------------------------------

Result DSP::release() {
    // Copied out under the lock and called after it, because the callback may call back into the
    // unit: getUserData takes the same mutex.
    DspCallback releaseCallback = nullptr;
    {
        // The block exists to end the lock before the callback. If the unit was released already,
        // the macro returns from the whole function, so the callback runs once only.
        QVFMOD_OBJECT(m_state);
        m_state->core->DetachDsp(m_state);
        // The mixer may be inside this unit's read callback; the unit goes only once it has left.
        m_state->core->WaitForRenderIdle(lock);
        m_state->live = false;
        releaseCallback = m_state->description.release;
    }
    if (releaseCallback) releaseCallback(&m_state->dspState);
    return kResultOk;
}
Result DSP::remove() {
    QVFMOD_OBJECT(m_state);
    // The unit stays live and keeps its parameters, so it can be attached again.
    m_state->core->DetachDsp(m_state);
    return kResultOk;
}
Result DSP::setBypass(bool bypass) {
    QVFMOD_OBJECT(m_state);
    m_state->bypass = bypass;
    return kResultOk;
}
Result DSP::getBypass(bool* bypass) {
    if (!bypass) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    *bypass = m_state->bypass;
    return kResultOk;
}
Result DSP::setParameter(int index, float value) {
    DspSetParamCallback callback = nullptr;
    {
        QVFMOD_OBJECT(m_state);
        // The bound is the stored parameter list, and it also guards the description lookup below,
        // which uses the same index.
        if (index < 0 || index >= int(m_state->params.size())) return kResultInvalidParam;
        // Without parameter descriptions the value is taken as given. Otherwise the clamped value
        // is both stored and passed to the callback: with a range of 0 to 1, a 3 becomes 1 in both
        // places.
        if (const DspParameterDesc* desc = m_state->description.paramdesc)
            value = std::clamp(value, desc[index].min, desc[index].max);
        m_state->params[std::size_t(index)] = value;
        callback = m_state->description.setparameter;
    }
    // On the caller's thread, with no lock of ours held.
    if (callback) callback(&m_state->dspState, index, value);
    return kResultOk;
}
Result DSP::getParameter(int index, float* value) {
    if (!value) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    // The answer is the value setParameter stored, after clamping; the unit's own code is not
    // asked.
    if (index < 0 || index >= int(m_state->params.size())) return kResultInvalidParam;
    *value = m_state->params[std::size_t(index)];
    return kResultOk;
}
Result DSP::getNumParameters(int* numparams) {
    if (!numparams) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    *numparams = int(m_state->params.size());
    return kResultOk;
}
Result DSP::setUserData(void* userdata) {
    // Setting needs a live unit, while reading through getUserData does not.
    QVFMOD_OBJECT(m_state);
    m_state->userdata = userdata;
    return kResultOk;
}
Result DSP::getUserData(void** userdata) {
    if (!userdata) return kResultInvalidParam;
    // Read without the mutex check on life: the release callback asks for it after the unit is gone.
    QVFMOD_LOCK(m_state->core);
    *userdata = m_state->userdata;
    return kResultOk;
}

// ---- Reverb --------------------------------------------------------------------------------------------

Result Reverb::release() {
    QVFMOD_OBJECT(m_state);
    m_state->live = false;
    return kResultOk;
}
Result Reverb::setActive(bool active) {
    QVFMOD_OBJECT(m_state);
    m_state->active = active;
    return kResultOk;
}
Result Reverb::getActive(bool* active) {
    if (!active) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    *active = m_state->active;
    return kResultOk;
}
Result Reverb::setProperties(const ReverbProperties* properties) {
    if (!properties) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    // The whole struct is assigned, so the caller's need not outlive the call.
    m_state->properties = *properties;
    return kResultOk;
}
Result Reverb::getProperties(ReverbProperties* properties) {
    if (!properties) return kResultInvalidParam;
    QVFMOD_OBJECT(m_state);
    *properties = m_state->properties;
    return kResultOk;
}
Result Reverb::set3DAttributes(const Vector* position, float mindistance, float maxdistance) {
    QVFMOD_OBJECT(m_state);
    // A minimum of zero is allowed here, unlike the distances of sounds and channels, which must
    // be above it.
    if (mindistance < 0.0f || maxdistance < mindistance) return kResultInvalidParam;
    // A null position keeps the old place while the distances are still set.
    if (position) m_state->position = *position;
    m_state->minDistance = mindistance;
    m_state->maxDistance = maxdistance;
    return kResultOk;
}
Result Reverb::get3DAttributes(Vector* position, float* mindistance, float* maxdistance) {
    QVFMOD_OBJECT(m_state);
    if (position) *position = m_state->position;
    if (mindistance) *mindistance = m_state->minDistance;
    if (maxdistance) *maxdistance = m_state->maxDistance;
    return kResultOk;
}

}  // namespace qvFMOD
