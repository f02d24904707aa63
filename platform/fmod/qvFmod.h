// qvFMOD: our own sound middleware, the layer the engine's audio proxies drive. It offers the objects
// and calls the engine makes (a system, sounds, channels, channel groups, DSP units, reverbs and the small
// event system the start-up needs) over a software mixer.
//
// Output. Output 0 ("detect") needs a device (qvFMOD_SetDeviceAvailable, which the desktop's audio back
// end turns on when it opened the machine's device), otherwise init answers kResultOutputInit; output 2
// ("no sound") always works. Either way the mixer produces real samples, which a test can capture
// (System::setCapture). The mix of a system on output 0 goes to the device sink (qvFMOD_SetDeviceSink);
// the mix of every system may also be written to a WAV file (qvFMOD_StartCaptureFile).
//
// Clock. The mixer is driven by a millisecond clock (qvFMOD_SetClock; the system's monotonic clock by
// default): every System::update renders the output from where it stopped up to the clock's present,
// on the mixer thread, and waits for that render to finish. Positions and ends therefore follow the
// clock exactly, and a test that steps a manual clock and calls update sees the same results every run.
// End-of-play callbacks (channel callback type 0) are delivered inside the update that found the end.
//
// Threads. Every object may be used from any thread. One mutex per system guards all of its state; it is
// the innermost lock of the process: no callback of the caller (file, channel, system, DSP) runs while it
// is held. DSP read callbacks run on the mixer thread only, set-parameter callbacks on the caller's thread.
//
// Objects and handles. Released objects are kept as empty shells until their system is released, so a
// stale pointer is refused (kResultInvalidHandle) instead of being dereferenced; channels are slots of the
// system's voice table and answer kResultInvalidHandle while nothing plays on them.
//
// Files. Every byte of a sound comes through the file callbacks (System::setFileSystem), or through the
// layer's own stdio callbacks when none are installed; parsers never read past what the callbacks return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvFMOD {

using Result = int;
inline constexpr Result kResultOk = 0;
inline constexpr Result kResultFileBad = 19;        // unreadable name (for example a wide one)
inline constexpr Result kResultFileCouldNotSeek = 20;
inline constexpr Result kResultFileEof = 22;        // a read ended early
inline constexpr Result kResultFileNotFound = 23;
inline constexpr Result kResultFormat = 25;          // not a sound this layer can read
inline constexpr Result kResultInvalidHandle = 36;   // a released object, or a channel that plays nothing
inline constexpr Result kResultInvalidParam = 37;
inline constexpr Result kResultMemory = 43;
inline constexpr Result kResultNotReady = 46;        // a non-blocking sound still opening
inline constexpr Result kResultOutputInit = 60;      // the chosen output could not start
inline constexpr Result kResultEventNotFound = 74;   // no event of that name in the group or project
inline constexpr Result kResultUninitialized = 80;
inline constexpr Result kResultAlreadyLoaded = 92;

// Sound and channel mode bits.
inline constexpr std::uint32_t kModeLoopOff = 0x1;
inline constexpr std::uint32_t kModeLoopNormal = 0x2;
inline constexpr std::uint32_t kMode2D = 0x8;
inline constexpr std::uint32_t kMode3D = 0x10;
inline constexpr std::uint32_t kModeSoftware = 0x40;
inline constexpr std::uint32_t kModeCreateStream = 0x80;
inline constexpr std::uint32_t kModeCreateSample = 0x100;
inline constexpr std::uint32_t kModeCreateCompressedSample = 0x200;
inline constexpr std::uint32_t kModeOpenUser = 0x400;
inline constexpr std::uint32_t kModeOpenMemory = 0x800;
inline constexpr std::uint32_t kModeAccurateTime = 0x4000;
inline constexpr std::uint32_t kModeNonBlocking = 0x10000;
inline constexpr std::uint32_t kModeLogRolloff = 0x100000;
inline constexpr std::uint32_t kModeLinearRolloff = 0x200000;
inline constexpr std::uint32_t kModeLinearSquareRolloff = 0x400000;

// Time units of positions and lengths.
inline constexpr std::uint32_t kTimeUnitMs = 1;
inline constexpr std::uint32_t kTimeUnitPcm = 2;       // sample frames
inline constexpr std::uint32_t kTimeUnitPcmBytes = 4;

// Sample formats of user sounds (CreateSoundExInfo::format).
inline constexpr int kFormatPcm8 = 1;
inline constexpr int kFormatPcm16 = 2;
inline constexpr int kFormatPcmFloat = 5;

// Open states.
inline constexpr int kOpenStateReady = 0;
inline constexpr int kOpenStateLoading = 1;
inline constexpr int kOpenStateError = 2;

// Outputs.
inline constexpr int kOutputAutoDetect = 0;
inline constexpr int kOutputNoSound = 2;

// Callback types.
inline constexpr int kChannelCallbackEnd = 0;
inline constexpr int kSystemCallbackDeviceListChanged = 0;

// Tag data types.
inline constexpr int kTagDataBinary = 0;
inline constexpr int kTagDataInt = 1;
inline constexpr int kTagDataFloat = 2;
inline constexpr int kTagDataString = 3;
inline constexpr int kTagDataStringUtf16 = 4;

struct Vector {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// What createSound needs besides a name: the size of an in-memory file or of a user sound, and a user
// sound's sample layout.
struct CreateSoundExInfo {
    int cbsize = sizeof(CreateSoundExInfo);
    std::uint32_t length = 0;      // bytes of the memory file, or of the user sound's samples
    std::uint32_t fileoffset = 0;
    int numchannels = 0;
    int defaultfrequency = 0;
    int format = 0;
    void* userdata = nullptr;
};

// A reverb's settings: twenty fields, copied whole.
struct ReverbProperties {
    int instance = 0;
    int environment = -1;
    float environmentSize = 7.5f;
    float environmentDiffusion = 1.0f;
    int room = -1000;
    int roomHF = -100;
    int roomLF = 0;
    float decayTime = 1.49f;
    float decayHFRatio = 0.83f;
    float decayLFRatio = 1.0f;
    int reflections = -2602;
    float reflectionsDelay = 0.007f;
    int reverb = 200;
    float reverbDelay = 0.011f;
    float modulationTime = 0.25f;
    float modulationDepth = 0.0f;
    float hfReference = 5000.0f;
    float lfReference = 250.0f;
    float diffusion = 100.0f;
    float density = 100.0f;
    std::uint32_t flags = 0;
};

class System;
class Sound;
class Channel;
class ChannelGroup;
class DSP;
class DSPConnection;
class Reverb;

// The state handed to a DSP unit's callbacks.
struct DspState {
    DSP* instance = nullptr;
    void* plugindata = nullptr;
};

struct DspParameterDesc {
    float min = 0.0f, max = 1.0f, defaultval = 0.0f;
    char name[16] = {};
    char label[16] = {};
    const char* description = nullptr;
};

using DspCallback = Result (*)(DspState* state);
using DspReadCallback = Result (*)(DspState* state, float* inbuffer, float* outbuffer, unsigned int length,
                                   int inchannels, int outchannels);
using DspSetPositionCallback = Result (*)(DspState* state, unsigned int position);
using DspSetParamCallback = Result (*)(DspState* state, int index, float value);
using DspGetParamCallback = Result (*)(DspState* state, int index, float* value, char* valuestr);

// A custom DSP unit. The read callback replaces the signal of what the unit sits on.
struct DspDescription {
    char name[32] = {};
    unsigned int version = 0;
    int channels = 0;
    DspCallback create = nullptr;
    DspCallback release = nullptr;
    DspCallback reset = nullptr;
    DspReadCallback read = nullptr;
    DspSetPositionCallback setposition = nullptr;
    int numparameters = 0;
    DspParameterDesc* paramdesc = nullptr;
    DspSetParamCallback setparameter = nullptr;
    DspGetParamCallback getparameter = nullptr;
    void* config = nullptr;
    int configwidth = 0, configheight = 0;
    void* userdata = nullptr;
};

struct Tag {
    int type = 0;            // 1 ID3v1, 2 ID3v2
    int datatype = 0;        // kTagData...
    const char* name = nullptr;
    const void* data = nullptr;
    unsigned int datalen = 0;
    bool updated = false;
};

using ChannelCallback = Result (*)(Channel* channel, int type, void* commanddata1, void* commanddata2);
using SystemCallback = Result (*)(System* system, int type, void* commanddata1, void* commanddata2);
using FileOpenCallback = Result (*)(const char* name, int unicode, unsigned int* filesize, void** handle,
                                    void** userdata);
using FileCloseCallback = Result (*)(void* handle, void* userdata);
using FileReadCallback = Result (*)(void* handle, void* buffer, unsigned int sizebytes, unsigned int* bytesread,
                                    void* userdata);
using FileSeekCallback = Result (*)(void* handle, unsigned int pos, void* userdata);

using MemoryAllocCallback = void* (*)(unsigned int size, unsigned int type);
using MemoryReallocCallback = void* (*)(void* ptr, unsigned int size, unsigned int type);
using MemoryFreeCallback = void (*)(void* ptr, unsigned int type);

// Sets the memory the layer takes its sample data and objects from: a pool block (the layer allocates
// inside it and answers kResultMemory when it is full), or three callbacks, or neither (the C heap).
// Only before any system exists (otherwise kResultInitialized-like refusal: kResultInvalidParam).
Result Memory_Initialize(void* pool, int poollen, MemoryAllocCallback alloc, MemoryReallocCallback realloc,
                         MemoryFreeCallback free, unsigned int typemask);
// Bytes the layer holds now, and the most it has held.
Result Memory_GetStats(int* currentalloced, int* maxalloced);

Result System_Create(System** system);

class System {
public:
    Result release();
    Result init(int maxchannels, unsigned int flags, void* extradriverdata);
    Result update();

    Result setOutput(int output);
    Result getOutput(int* output);
    Result getNumDrivers(int* numdrivers);
    Result setDriver(int driver);
    Result getDriver(int* driver);
    Result setHardwareChannels(int numhardwarechannels);
    Result setSoftwareChannels(int numsoftwarechannels);
    Result setSoftwareFormat(int samplerate);
    Result getSoftwareFormat(int* samplerate, int* numoutputchannels);
    Result setSpeakerMode(int speakermode);
    Result setCallback(SystemCallback callback);
    Result setFileSystem(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                         FileSeekCallback seek, int blockalign);
    Result getVersion(unsigned int* version);
    Result setUserData(void* userdata);
    Result getUserData(void** userdata);

    Result createSound(const char* name_or_data, std::uint32_t mode, CreateSoundExInfo* exinfo, Sound** sound);
    Result createStream(const char* name_or_data, std::uint32_t mode, CreateSoundExInfo* exinfo, Sound** sound);
    Result createChannelGroup(const char* name, ChannelGroup** channelgroup);
    Result createDSP(DspDescription* description, DSP** dsp);
    Result createReverb(Reverb** reverb);
    Result playSound(int channelid, Sound* sound, bool paused, Channel** channel);
    Result getChannel(int channelid, Channel** channel);
    Result getChannelsPlaying(int* channels);
    Result getMasterChannelGroup(ChannelGroup** channelgroup);

    Result set3DNumListeners(int numlisteners);
    Result get3DNumListeners(int* numlisteners);
    Result set3DListenerAttributes(int listener, const Vector* pos, const Vector* vel, const Vector* forward,
                                   const Vector* up);
    Result get3DListenerAttributes(int listener, Vector* pos, Vector* vel, Vector* forward, Vector* up);
    Result setReverbProperties(const ReverbProperties* prop);
    Result getReverbProperties(ReverbProperties* prop);
    Result setReverbAmbientProperties(const ReverbProperties* prop);
    Result getReverbAmbientProperties(ReverbProperties* prop);

    // Test and diagnostics side: captures the master mix (interleaved floats at the output rate) from now
    // on, or stops capturing; takes the captured frames.
    Result setCapture(bool on);
    std::vector<float> takeCapture();

    struct Core;
    Core* core() const { return m_core; }

private:
    friend Result System_Create(System**);
    System() = default;
    Core* m_core = nullptr;
};

class Sound {
public:
    Result release();
    Result getSystemObject(System** system);
    Result getName(char* name, int namelen);
    Result getLength(unsigned int* length, std::uint32_t lengthtype);
    Result getFormat(int* format, int* channels, int* bits);
    Result getDefaults(float* frequency, float* volume, float* pan, int* priority);
    Result setDefaults(float frequency, float volume, float pan, int priority);
    Result setVariations(float frequencyvar, float volumevar, float panvar);
    Result getVariations(float* frequencyvar, float* volumevar, float* panvar);
    Result set3DMinMaxDistance(float min, float max);
    Result get3DMinMaxDistance(float* min, float* max);
    Result set3DConeSettings(float insideangle, float outsideangle, float outsidevolume);
    Result get3DConeSettings(float* insideangle, float* outsideangle, float* outsidevolume);
    Result setMode(std::uint32_t mode);
    Result getMode(std::uint32_t* mode);
    Result getOpenState(int* openstate, unsigned int* percentbuffered, bool* starving);
    Result getNumTags(int* numtags, int* numtagsupdated);
    Result getTag(const char* name, int index, Tag* tag);
    Result lock(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                unsigned int* len2);
    Result unlock(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
    Result setUserData(void* userdata);
    Result getUserData(void** userdata);

    struct State;
    State* state() const { return m_state; }

private:
    friend struct System::Core;
    explicit Sound(State* state) : m_state(state) {}
    State* m_state;
};

class Channel {
public:
    Result stop();
    Result isPlaying(bool* isplaying);
    Result setPaused(bool paused);
    Result getPaused(bool* paused);
    Result setVolume(float volume);
    Result getVolume(float* volume);
    Result setFrequency(float frequency);
    Result getFrequency(float* frequency);
    Result setPan(float pan);
    Result getPan(float* pan);
    Result setMute(bool mute);
    Result getMute(bool* mute);
    Result setPriority(int priority);
    Result getPriority(int* priority);
    Result setMode(std::uint32_t mode);
    Result getMode(std::uint32_t* mode);
    Result setPosition(unsigned int position, std::uint32_t postype);
    Result getPosition(unsigned int* position, std::uint32_t postype);
    Result set3DAttributes(const Vector* pos, const Vector* vel);
    Result get3DAttributes(Vector* pos, Vector* vel);
    Result set3DMinMaxDistance(float mindistance, float maxdistance);
    Result get3DMinMaxDistance(float* mindistance, float* maxdistance);
    Result set3DDopplerLevel(float level);
    Result get3DDopplerLevel(float* level);
    Result setChannelGroup(ChannelGroup* channelgroup);
    Result getChannelGroup(ChannelGroup** channelgroup);
    Result getCurrentSound(Sound** sound);
    Result getIndex(int* index);
    Result addDSP(DSP* dsp, DSPConnection** connection);
    Result setCallback(ChannelCallback callback);
    Result setUserData(void* userdata);
    Result getUserData(void** userdata);

    struct Voice;

private:
    friend struct System::Core;
    explicit Channel(Voice* voice) : m_voice(voice) {}
    Voice* m_voice;
};

class ChannelGroup {
public:
    Result release();
    Result getName(char* name, int namelen);
    Result addGroup(ChannelGroup* group);
    Result getNumGroups(int* numgroups);
    Result getGroup(int index, ChannelGroup** group);
    Result getParentGroup(ChannelGroup** group);
    Result setVolume(float volume);
    Result getVolume(float* volume);
    Result setPitch(float pitch);
    Result getPitch(float* pitch);
    Result setPaused(bool paused);
    Result getPaused(bool* paused);
    Result setMute(bool mute);
    Result getMute(bool* mute);
    Result stop();
    Result addDSP(DSP* dsp, DSPConnection** connection);
    Result getNumChannels(int* numchannels);

    struct State;
    State* state() const { return m_state; }

private:
    friend struct System::Core;
    explicit ChannelGroup(State* state) : m_state(state) {}
    State* m_state;
};

class DSP {
public:
    Result release();
    Result remove();
    Result setBypass(bool bypass);
    Result getBypass(bool* bypass);
    Result setParameter(int index, float value);
    Result getParameter(int index, float* value);
    Result getNumParameters(int* numparams);
    Result setUserData(void* userdata);
    Result getUserData(void** userdata);

    struct State;
    State* state() const { return m_state; }

private:
    friend struct System::Core;
    explicit DSP(State* state) : m_state(state) {}
    State* m_state;
};

// The link a unit was added through (kept by the system until it is released).
class DSPConnection {
public:
    DSP* input() const { return m_dsp; }
    DSP* m_dsp = nullptr;
};

class Reverb {
public:
    Result release();
    Result setActive(bool active);
    Result getActive(bool* active);
    Result setProperties(const ReverbProperties* properties);
    Result getProperties(ReverbProperties* properties);
    Result set3DAttributes(const Vector* position, float mindistance, float maxdistance);
    Result get3DAttributes(Vector* position, float* mindistance, float* maxdistance);

    struct State;

private:
    friend struct System::Core;
    explicit Reverb(State* state) : m_state(state) {}
    State* m_state;
};

}  // namespace qvFMOD

// ---- Machine and test switches (process-wide) --------------------------------------------------------

// The millisecond clock the mixer follows (null: the system's monotonic clock). Set before systems exist.
void qvFMOD_SetClock(std::uint32_t (*milliseconds)());
// Whether an output device is present: output 0 starts only with one, and the driver count is 1 or 0.
void qvFMOD_SetDeviceAvailable(bool available);
// Tells every system that the device list changed: each delivers one system callback of type 0 in its next
// update.
void qvFMOD_NotifyDeviceListChanged();
// How many updates a non-blocking sound stays opening before it is read (1: it is read in the first update).
void qvFMOD_SetOpenHoldUpdates(int updates);
// Puts every switch back (clock, device, hold, report) and forgets the memory set-up; no system may exist.
void qvFMOD_ResetSwitches();
// Where the layer reports a sound file it cannot read, or reads only in part: one line naming the file,
// on the thread that opened the sound. Null (the default) writes the line to standard error.
void qvFMOD_SetReport(void (*report)(const char* line));

// ---- Where the mix goes ------------------------------------------------------------------------------------

// Receives each rendered block of the master mix: interleaved floats, frames x channels, at the mixer's
// rate. Called on the mixer thread, with no lock of the layer held, in the order the blocks were rendered.
using qvFMODOutputSink = void (*)(const float* samples, int frames, int channels, int rate, void* user);
// The machine's audio device: fed by systems on output 0 (null: nothing is fed). Set before systems exist.
void qvFMOD_SetDeviceSink(qvFMODOutputSink sink, void* user);
// Writes the mix of every system from now on to a WAV file (16-bit PCM at the mixer's rate), whose header
// is kept up to date after every block, so the file is whole even if the process ends abruptly. False,
// with the reason in why, when the file cannot be made; a capture already running is finished first.
bool qvFMOD_StartCaptureFile(const char* path, std::string* why);
// Finishes the capture file (nothing when none is open). The frames written so far, for the log.
std::int64_t qvFMOD_StopCaptureFile();

// One channel's start: the first moment it was unpaused after being played (at once for a sound played
// unpaused), with what it was set to then. Kept in order of starts, so a caller can tell what started after
// what.
struct qvFMODChannelStart {
    std::uint64_t sequence = 0;  // 0 for the system's first start
    int index = 0;               // the channel's index
    std::string sound, group;
    float volume = 0.0f, frequency = 0.0f;
    std::uint32_t mode = 0;
    qvFMOD::Vector position;
};
// The system's channel starts from the sequence number on, oldest first (only the latest few thousand are
// kept); the number of starts so far goes to `count` when given.
std::vector<qvFMODChannelStart> qvFMOD_ChannelStarts(qvFMOD::System* system, std::uint64_t from,
                                                     std::uint64_t* count = nullptr);

// A snapshot of one system's objects, for tests.
struct qvFMODInspect {
    struct Group {
        std::string name, parent;
        float volume, pitch;
        bool paused, mute;
        std::vector<std::string> dsps;  // the DSP names on it, in order
    };
    struct SoundInfo {
        std::string name;
        std::uint32_t mode;
        int openState;
        unsigned lengthMs, lengthBytes;
        // The decoded samples it holds at once: all of them, or for a streamed sound the windows of the
        // channels playing it and a locked range.
        std::size_t decodedBytes;
    };
    struct ChannelInfo {
        int index;
        std::string sound, group;
        bool paused, mute;
        float volume, frequency, pan;
        std::uint32_t mode;
        unsigned positionMs;
        qvFMOD::Vector position;
        std::vector<std::string> dsps;
    };
    struct ReverbInfo {
        bool active;
        qvFMOD::ReverbProperties properties;
        qvFMOD::Vector position;
        float minDistance, maxDistance;
    };
    int output = 0;
    std::vector<Group> groups;      // master first, then depth first
    std::vector<SoundInfo> sounds;  // live sounds in creation order
    std::vector<ChannelInfo> channels;  // playing channels by index
    std::vector<ReverbInfo> reverbs;
    int numListeners = 1;
    qvFMOD::ReverbProperties ambient;
};
qvFMODInspect qvFMOD_Inspect(qvFMOD::System* system);
