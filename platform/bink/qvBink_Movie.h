// Our own movie library: the calls the engine's movie decoder makes, over the test movie container
// (qvBink_Container.h). Any other file, the closed format's included, fails to open with
// "unsupported movie format".
//
// A movie is opened by name (read whole through the I/O module set with BinkSetIO) or from bytes in
// memory (flag QVBINK_FROM_MEMORY; the bytes must outlive the handle). The caller asks which planes a
// frame has (BinkGetFrameBuffersInfo), gives the library memory for them (BinkRegisterFrameBuffers) and
// then, once per shown frame: BinkWait says whether the current frame is due, BinkDoFrame decodes it into
// the next of the two frame-buffer sets (the description's current-set index then names it),
// BinkShouldSkip says whether the movie has fallen a whole frame behind, and BinkNextFrame moves on (after
// the last frame back to the first). Frames are paced by the I/O module's clock from the first wait after
// an open or a jump (BinkGoto); a pause stops the clock of the movie.
//
// Sound: there is no audio device behind this library. Both sound-system openers report none, so
// BinkSetSoundSystem fails and movies open silent; the volumes and sound tracks asked for are kept on
// the handle for whoever inspects them.
//
// Threads: a handle is used by one thread at a time. The error text, the I/O module and the sound-track
// request are process-wide and guarded by one lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Open flags this library reads; the rest of the library flags are accepted and ignored.
inline constexpr std::uint32_t QVBINK_FROM_MEMORY = 0x4000000;

inline constexpr int QVBINK_FRAME_SETS = 2;
inline constexpr int QVBINK_SPEAKERS = 8;

// One plane of a frame-buffer set: whether the library wants it, the memory it decodes into and the
// distance between two rows of that memory.
struct qvBinkPlane {
    std::int32_t allocate = 0;
    void* buffer = nullptr;
    std::uint32_t bufferPitch = 0;
};

struct qvBinkFrameSet {
    qvBinkPlane yPlane, crPlane, cbPlane, aPlane;
};

// The frame-buffer description.
struct qvBinkFrameBuffers {
    std::int32_t totalFrames = 0;  // frame-buffer sets in use
    std::uint32_t yaWidth = 0, yaHeight = 0;
    std::uint32_t crcbWidth = 0, crcbHeight = 0;
    std::uint32_t frameNum = 0;    // the set holding the most recently decoded frame
    qvBinkFrameSet frames[QVBINK_FRAME_SETS];
};

struct qvBinkState;

// An open movie. The numbers are read by the caller; the library keeps them current.
struct qvBink {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frames = 0;     // frame count
    std::uint32_t frameNum = 1;   // the current frame, 1 .. frames
    std::uint32_t frameRate = 0;  // frames per frameRateDiv seconds
    std::uint32_t frameRateDiv = 1;
    std::int32_t paused = 0;
    // What the sound calls asked for.
    std::uint32_t soundTrackCount = 0;
    std::uint32_t soundTrack = 0;
    std::int32_t speakerVolumes[QVBINK_SPEAKERS] = {};
    std::int32_t volume = 0;

    std::unique_ptr<qvBinkState> state;
    qvBink();
    ~qvBink();
};
using HBINK = qvBink*;

// The engine's services the library uses: reading a named file and the clock frames are paced by. Every
// entry must be set.
struct qvBinkIO {
    void* (*open)(const char* name);                                 // a file, or null
    std::uint64_t (*size)(void* file);
    std::size_t (*read)(void* file, void* buffer, std::size_t bytes);
    void (*close)(void* file);
    std::uint32_t (*milliseconds)();                                 // any base, wraps at 2^32
};

// Sets the I/O module for the opens that follow (it must stay valid while movies use it); null restores
// the library's own: the C library's files and the monotonic clock.
void BinkSetIO(const qvBinkIO* io);

// Opens a movie file by name; null on failure (BinkGetError says why).
HBINK BinkOpen(const char* name, std::uint32_t flags);
// Opens a movie from memory; flags must hold QVBINK_FROM_MEMORY.
HBINK BinkOpen(const void* bytes, std::size_t size, std::uint32_t flags);
void BinkClose(HBINK bink);
// The reason of the last failure on any thread.
const char* BinkGetError();

// A sound-system opener: a device, or null when there is none.
using qvBinkSoundOpen = void* (*)(std::uintptr_t parameter);
void* BinkOpenXAudio2(std::uintptr_t parameter);
void* BinkOpenWaveOut(std::uintptr_t parameter);
// 1 when the opener gave a device, else 0.
std::int32_t BinkSetSoundSystem(qvBinkSoundOpen open, std::uintptr_t parameter);
// The sound tracks the next open plays (count 0: none). Without a handle it is a request for the next
// open; the library kept the first track.
void BinkSetSoundTrack(std::uint32_t count, const std::uint32_t* tracks);
void BinkSetSpeakerVolumes(HBINK bink, std::uint32_t track, const std::uint32_t* speakers,
                           const std::int32_t* volumes, std::uint32_t count);
void BinkSetVolume(HBINK bink, std::uint32_t track, std::int32_t volume);

void BinkGetFrameBuffersInfo(HBINK bink, qvBinkFrameBuffers* buffers);
// Keeps the description (it must outlive the handle or the next registration) and decodes into it.
void BinkRegisterFrameBuffers(HBINK bink, qvBinkFrameBuffers* buffers);

// 0 when the current frame is due, 1 while it is early or the movie is paused.
std::int32_t BinkWait(HBINK bink);
// Decodes the current frame into the next frame-buffer set; 0 on success, -1 without registered buffers.
std::int32_t BinkDoFrame(HBINK bink);
// 1 when the next frame is already due too (the last frame is never skipped).
std::int32_t BinkShouldSkip(HBINK bink);
void BinkNextFrame(HBINK bink);
// Pauses (1) or resumes (0); returns the paused state.
std::int32_t BinkPause(HBINK bink, std::int32_t pause);
// Makes frame (clamped to 1 .. frames) the current one and restarts the pacing; 0, or -1 without handle.
std::int32_t BinkGoto(HBINK bink, std::uint32_t frame, std::int32_t flags);
// Decoding is synchronous here: there is never a decode to wait for. 1.
std::int32_t BinkDoFrameAsyncWait(HBINK bink, std::int32_t microseconds);
