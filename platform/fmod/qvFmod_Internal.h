// The inside of qvFMOD: the records behind every public object, the system's core with its one mutex and
// its mixer thread, the layer's memory and its readers. Only the layer's own sources include this.
//
// Every field of a record is guarded by its system's mutex (System::Core::mutex) unless it says otherwise.
// Records are never freed before their system: a released record is a shell whose `live` is false, so a
// stale public pointer is answered with kResultInvalidHandle. A shell keeps no payload (sample data, tags
// and parameter arrays are freed at release).
#pragma once

#include "platform/fmod/qvFmod.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvFMOD::detail {

// ---- Memory: a pool block, the caller's callbacks, or the C heap ----------------------------------------
void* MemAlloc(std::size_t size);
void MemFree(void* block);
// True once any system exists (the memory set-up may no longer change).
void MemSetInUse(int delta);

// A block of sample bytes from the layer's memory, freed with its owner.
struct SampleBytes {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    SampleBytes() = default;
    SampleBytes(const SampleBytes&) = delete;
    SampleBytes& operator=(const SampleBytes&) = delete;
    ~SampleBytes() { Reset(); }
    // False (nothing allocated) when the layer's memory is exhausted.
    bool Allocate(std::size_t bytes);
    void Reset();
};

// ---- Reading a file through the callbacks -------------------------------------------------------------
struct FileCallbacks {
    FileOpenCallback open = nullptr;
    FileCloseCallback close = nullptr;
    FileReadCallback read = nullptr;
    FileSeekCallback seek = nullptr;
};
// The layer's own callbacks over stdio, used when a system has none installed.
FileCallbacks StdioFileCallbacks();

// One open source of bytes: a file through its callbacks, or a block of memory.
class ByteSource {
public:
    // Opens a named file; the result of the open callback (kResultFileBad for no name).
    Result OpenFile(const FileCallbacks& callbacks, const char* name);
    void OpenMemory(const std::uint8_t* data, std::uint32_t size);
    ~ByteSource();
    std::uint32_t Size() const { return m_size; }
    // Reads up to `size` bytes at the current position: kResultOk with all of them, kResultFileEof with
    // fewer (the count in *got), or another callback result.
    Result Read(void* buffer, std::uint32_t size, std::uint32_t* got);
    Result Seek(std::uint32_t pos);
    // Reads everything from the current position to the end into out (bounded by the reported size).
    Result ReadRest(std::vector<std::uint8_t>& out);

private:
    FileCallbacks m_callbacks;
    void* m_handle = nullptr;
    void* m_userdata = nullptr;
    bool m_open = false;
    const std::uint8_t* m_memory = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_pos = 0;
};

// ---- Decoded sound descriptions ------------------------------------------------------------------------
struct TagRecord {
    std::string name;
    int datatype = kTagDataBinary;
    std::vector<std::uint8_t> data;  // text tags end with a zero unit
};

struct SoundFormat {
    int format = kFormatPcm16;  // kFormat...
    int channels = 1;
    int bits = 16;
    int frequency = 44100;
    std::uint32_t lengthFrames = 0;
    bool silent = false;    // length only, no samples (an MPEG file scanned without decoding)
    bool cutShort = false;  // an MPEG file whose last frame ends past the end of the file
};

// Reads a RIFF WAVE file: the format and its PCM data (kResultFormat for anything malformed; a read error
// of the callbacks is passed on).
Result ReadWav(ByteSource& source, SoundFormat& format, SampleBytes& data);
// Reads an MPEG audio file: ID3v2 tags (kept as far as they read cleanly) and its frames decoded to
// 16-bit PCM (kResultFormat when no frame decodes). Streamed (`encoded` given), nothing is decoded: the
// file's bytes go to `encoded` and the length is what they decode to, for Mp3Window to decode as it plays.
Result ReadMp3(ByteSource& source, SoundFormat& format, SampleBytes& data, std::vector<TagRecord>& tags,
               SampleBytes* encoded = nullptr);

// Decodes `size` bytes of a streamed MPEG sound's samples from the byte offset on into `out`; what the file
// does not decode to is silence.
Result DecodeMp3Range(const SampleBytes& encoded, const SoundFormat& format, std::size_t offset, std::size_t size,
                      std::uint8_t* out);

// The decoded samples of a streamed MPEG sound around where one channel plays it: a window of a fixed
// number of frames, decoded again from the sound's encoded bytes (which outlive it) whenever the channel
// reads a frame outside it. Going on through the file decodes each frame once; a jump (a loop back to the
// start, a new position) seeks the decoder, to the sample. Guarded by its system's mutex.
class Mp3Window {
public:
    Mp3Window(const SampleBytes& encoded, const SoundFormat& format);
    ~Mp3Window();
    Mp3Window(const Mp3Window&) = delete;
    Mp3Window& operator=(const Mp3Window&) = delete;
    // The frame's 16-bit samples, channels interleaved; null past the sound's length, or when the decoder or
    // the window's memory could not be had (the channel is then silent).
    const std::int16_t* Frame(std::uint32_t frame);
    // The decoded bytes held: the window's, whatever the sound's length.
    std::size_t HeldBytes() const { return m_window.size; }

private:
    struct Stream;
    bool Holds(std::uint32_t frame) const { return frame >= m_start && frame - m_start < m_count; }
    // Moves the window over the frame; false when it cannot hold it.
    bool Fill(std::uint32_t frame);

    std::uint32_t m_channels;
    std::uint32_t m_length;
    std::unique_ptr<Stream> m_stream;
    SampleBytes m_window;
    std::uint32_t m_start = 0;  // the first frame held
    std::uint32_t m_count = 0;  // frames held; the decoder's next frame is m_start + m_count
    bool m_ready = false;
};
// Scans MPEG audio bytes for the ID3v2 tags, the format and the frames' length; decodes nothing.
Result ScanMp3Bytes(const std::uint8_t* bytes, std::size_t size, SoundFormat& format,
                    std::vector<TagRecord>& tags);
Result ReadWavBytes(const std::uint8_t* bytes, std::size_t size, SoundFormat& format, SampleBytes* data);

}  // namespace qvFMOD::detail

namespace qvFMOD {

struct Sound::State {
    Sound handle{this};
    System::Core* core = nullptr;
    bool live = true;
    std::string name;
    std::uint32_t mode = 0;
    int openState = kOpenStateLoading;
    int holdUpdates = 0;  // updates left before a non-blocking open is read
    detail::SoundFormat format;
    detail::SampleBytes data;
    // A streamed MPEG sound's file, kept encoded (`data` stays empty): each channel playing it decodes its
    // own window (Channel::Voice::stream).
    detail::SampleBytes encoded;
    detail::SampleBytes locked;  // a streamed sound's range decoded for Sound::lock, until Sound::unlock
    bool userSound = false;
    std::vector<detail::TagRecord> tags;
    CreateSoundExInfo exinfo;
    bool hasExinfo = false;
    const char* memoryData = nullptr;  // an in-memory file (kModeOpenMemory), the caller's until opened
    float defFrequency = 44100.0f, defVolume = 1.0f, defPan = 0.0f;
    int defPriority = 128;
    float varFrequency = 0.0f, varVolume = 0.0f, varPan = 0.0f;
    float minDistance = 1.0f, maxDistance = 10000.0f;
    float coneInside = 360.0f, coneOutside = 360.0f, coneOutsideVolume = 1.0f;
    void* userdata = nullptr;
    std::uint32_t FrameBytes() const { return std::uint32_t(format.channels * format.bits / 8); }
};

struct ChannelGroup::State {
    ChannelGroup handle{this};
    System::Core* core = nullptr;
    bool live = true;
    std::string name;
    State* parent = nullptr;
    std::vector<State*> children;
    float volume = 1.0f, pitch = 1.0f;
    bool paused = false, mute = false;
    std::vector<DSP::State*> dsps;
};

struct DSP::State {
    DSP handle{this};
    System::Core* core = nullptr;
    bool live = true;
    DspDescription description;
    DspState dspState;
    bool bypass = false;
    std::vector<float> params;
    void* userdata = nullptr;
    Channel::Voice* onVoice = nullptr;
    ChannelGroup::State* onGroup = nullptr;
};

struct Reverb::State {
    Reverb handle{this};
    System::Core* core = nullptr;
    bool live = true;
    bool active = true;
    ReverbProperties properties;
    Vector position;
    float minDistance = 1.0f, maxDistance = 10000.0f;
};

struct Channel::Voice {
    Channel handle{this};
    System::Core* core = nullptr;
    int index = 0;
    bool playing = false;
    bool endPending = false;  // ended (or stopped); the end callback goes out in the next update
    Sound::State* sound = nullptr;
    ChannelGroup::State* group = nullptr;
    bool paused = false, mute = false;
    float volume = 1.0f, frequency = 44100.0f, pan = 0.0f;
    int priority = 128;
    std::uint32_t mode = 0;
    // Play position in source frames times the output rate: stepping by the frequency per output frame
    // keeps whole-numbered frequencies exact, so positions follow the clock to the sample.
    double position = 0.0;
    Vector pos3D, vel3D;
    float minDistance = 1.0f, maxDistance = 10000.0f, doppler = 1.0f;
    std::vector<DSP::State*> dsps;
    ChannelCallback callback = nullptr;
    void* userdata = nullptr;
    bool started = false;  // noted in the start log since it was last played
    // The decoded window of the streamed sound it plays, made as the mix first reads it and given back once
    // the channel is done with the sound.
    std::unique_ptr<detail::Mp3Window> stream;
};

struct System::Core {
    explicit Core(System* owner);
    ~Core();

    System* self;
    std::mutex mutex;
    // The mixer thread waits on `mixWake` for a render request and reports on `mixDone`.
    std::condition_variable mixWake, mixDone;
    std::thread mixer;
    bool mixerStop = false;
    std::int64_t renderTarget = 0;  // output frames requested
    std::int64_t rendered = 0;      // output frames produced
    bool rendering = false;         // the mixer is running DSP callbacks outside the mutex

    bool initialised = false;
    int output = kOutputAutoDetect;
    int driver = 0;
    int softwareChannels = 64;
    int sampleRate = 48000;
    static constexpr int kOutChannels = 2;
    std::uint32_t startMs = 0;
    SystemCallback callback = nullptr;
    detail::FileCallbacks files;
    bool filesInstalled = false;
    void* userdata = nullptr;
    unsigned deviceChangesSeen = 0;

    std::vector<std::unique_ptr<Channel::Voice>> voices;
    std::vector<std::unique_ptr<Sound::State>> sounds;
    std::vector<std::unique_ptr<ChannelGroup::State>> groups;
    std::vector<std::unique_ptr<DSP::State>> dsps;
    std::vector<std::unique_ptr<Reverb::State>> reverbs;
    std::vector<std::unique_ptr<DSPConnection>> connections;
    ChannelGroup::State* master = nullptr;

    struct Listener {
        Vector pos, vel, forward{0, 0, 1}, up{0, 1, 0};
    } listeners[4];
    int numListeners = 1;
    ReverbProperties reverbProps, ambientProps;

    // The latest channel starts, oldest first, and how many there were in all.
    static constexpr std::size_t kStartLogSize = 4096;
    std::deque<qvFMODChannelStart> starts;
    std::uint64_t startCount = 0;
    // Notes the voice's start once (its first moment unpaused since it was played).
    void NoteStartLocked(Channel::Voice* voice);

    bool capturing = false;
    std::vector<float> capture;
    // Blocks rendered but not yet handed to the output sinks (mixer thread, under the mutex).
    std::vector<float> pendingOutput;
    bool delivering = false;  // pendingOutput holds a block not yet handed on

    // ---- Helpers, each called with the mutex held --------------------------------------------------------
    static Core* Of(System* system) { return system ? system->m_core : nullptr; }
    std::int64_t FramesAt(std::uint32_t ms) const;
    Result CreateSoundLocked(const char* name, std::uint32_t mode, CreateSoundExInfo* exinfo, Sound::State** out);
    void DetachDsp(DSP::State* dsp);
    void ReleaseGroupLocked(ChannelGroup::State* group);
    bool GroupPaused(const ChannelGroup::State* group) const;
    float GroupPitch(const ChannelGroup::State* group) const;
    void StartMixer();
    void StopMixer();
    void MixerMain();
    void RenderBlock(std::unique_lock<std::mutex>& lock, int frames);
    // Waits (releasing the mutex) until the mixer is outside its DSP phase.
    void WaitForRenderIdle(std::unique_lock<std::mutex>& lock);
    void RenderTo(std::unique_lock<std::mutex>& lock, std::int64_t target);
    // Hands the pending blocks to the device sink and the capture file, with the mutex released.
    void DeliverOutput(std::unique_lock<std::mutex>& lock);

    // Opens a sound's bytes (no mutex held: the file callbacks run here) and publishes the outcome.
    Result OpenSound(Sound::State* sound);

    // Mixer scratch, touched only by the mixer thread.
    std::vector<std::vector<float>> voiceBuffers, groupBuffers;
    std::vector<float> dspScratch;
};

namespace detail {
// Whether anything takes the mix of a system on this output (a sink or the capture file).
bool OutputWanted(int output);
// Feeds the sinks that take a system on this output.
void FeedOutput(int output, const float* samples, int frames, int channels, int rate);
}  // namespace detail

// Every entry point that takes the mutex starts with these.
#define QVFMOD_LOCK(core) std::unique_lock<std::mutex> lock((core)->mutex)

}  // namespace qvFMOD
