/*
 * Opens a movie from a named file or from caller memory, paces its frames against a millisecond
 * clock and decodes the current frame's planes into buffers the caller registered. Both opens
 * build a handle, put the bytes in place and meet in OpenBytes, which reads the container and
 * copies its numbers to the handle. Playback then runs on the private state: BinkWait sets the
 * pacing base, DueTime turns a frame number into a clock time, and BinkNextFrame and BinkPause
 * move that base. The I/O table and the sound request are shared by the process and copied into a
 * handle as it opens.
 */
#include "platform/bink/qvBink_Movie.h"

#include "platform/bink/qvBink_Container.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

struct qvBinkState {
    qvBinkContainer container;
    // The container points into these bytes, so they must stay unchanged for as long as the handle
    // lives.
    std::vector<std::uint8_t> ownedBytes;  // a file read whole; empty for a memory open
    qvBinkIO io{};
    // Borrowed from the caller and not freed here; null until buffers are registered, and
    // BinkDoFrame refuses to run while it is.
    qvBinkFrameBuffers* buffers = nullptr;
    // The set decoded into last; -1 makes the next decode start at set 0.
    std::int32_t lastSet = -1;
    // Pacing: frame n is due at baseMs + (n - baseFrame) frame lengths, once the base is set.
    bool baseSet = false;
    std::uint32_t baseMs = 0;
    std::uint32_t baseFrame = 1;
    std::uint32_t pauseStartMs = 0;
};

// Both are defined here because the handle's unique_ptr needs the complete qvBinkState to delete
// it.
qvBink::qvBink() = default;
qvBink::~qvBink() = default;

namespace {

// ---- The library's own I/O: the C library's files and the monotonic clock -------------------------------

void* StdOpen(const char* name) { return std::fopen(name, "rb"); }

// Measures by seeking to the end and then restores the position, so that the read which follows
// starts where the file stood. A failed seek or tell gives 0, which BinkOpen refuses just like an
// empty file.
std::uint64_t StdSize(void* file) {
    auto* f = static_cast<std::FILE*>(file);
    const long here = std::ftell(f);
    if (std::fseek(f, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

std::size_t StdRead(void* file, void* buffer, std::size_t bytes) {
    // With an element size of 1 the result counts bytes, so BinkOpen can tell a short read by
    // comparing it with the size.
    return std::fread(buffer, 1, bytes, static_cast<std::FILE*>(file));
}

void StdClose(void* file) { std::fclose(static_cast<std::FILE*>(file)); }

std::uint32_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before the multiplication and the sum is then cut to 32 bits, so the
    // value wraps; Reached compares times with that in mind.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

constexpr qvBinkIO kStandardIO = {&StdOpen, &StdSize, &StdRead, &StdClose, &MonotonicMs};

// ---- Process-wide state -------------------------------------------------------------------------------

struct LibraryState {
    // Guards the three fields below; the error text is a separate atomic and needs no lock.
    std::mutex lock;
    const qvBinkIO* io = &kStandardIO;
    std::uint32_t pendingTrackCount = 0;
    std::uint32_t pendingTrack = 0;
};

LibraryState& Library() {
    static LibraryState state;
    return state;
}

// Every error text is a literal, so the pointer stays valid whoever reads it.
std::atomic<const char*> g_lastError{""};

HBINK Fail(const char* reason) {
    // Relaxed order is enough, since a literal's characters exist before the pointer to it is
    // stored.
    g_lastError.store(reason, std::memory_order_relaxed);
    return nullptr;
}

// A movie whose bytes are in place: the container is read and the handle filled from it.
HBINK OpenBytes(std::unique_ptr<qvBink> bink) {
    qvBinkState& state = *bink->state;
    // Source and size are copied out first, because the container that holds them for a memory
    // open is also the reader's output. Owned bytes are never empty for a file, as BinkOpen turns
    // away size 0.
    const std::uint8_t* data = state.ownedBytes.empty() ? state.container.data : state.ownedBytes.data();
    const std::size_t size = state.ownedBytes.empty() ? state.container.size : state.ownedBytes.size();
    if (const char* reason = qvBink_ReadContainer(data, size, &state.container)) return Fail(reason);
    const qvBinkContainerHeader& header = state.container.header;
    bink->width = header.width;
    bink->height = header.height;
    bink->frames = static_cast<std::uint32_t>(state.container.frames.size());
    bink->frameNum = 1;
    bink->frameRate = header.frameRate;
    bink->frameRateDiv = header.frameRateDivisor;
    LibraryState& library = Library();
    std::lock_guard<std::mutex> guard(library.lock);
    // The handle takes its own copy of the table, so a later BinkSetIO does not change the clock
    // of an open movie.
    state.io = *library.io;
    // The request is read but not cleared, so later opens receive it too until BinkSetSoundTrack
    // replaces it.
    bink->soundTrackCount = library.pendingTrackCount;
    bink->soundTrack = library.pendingTrack;
    return bink.release();
}

std::unique_ptr<qvBink> NewHandle() {
    auto bink = std::make_unique<qvBink>();
    bink->state = std::make_unique<qvBinkState>();
    return bink;
}

std::uint32_t Now(const qvBink* bink) { return bink->state->io.milliseconds(); }

// The time frame n falls due, from the pacing base.
std::uint32_t DueTime(const qvBink* bink, std::uint32_t frame) {
    const qvBinkState& state = *bink->state;
    const std::int64_t frames = static_cast<std::int64_t>(frame) - static_cast<std::int64_t>(state.baseFrame);
    // Counting from the base keeps rounding from adding up frame by frame: at 30 frames per 1
    // second, base frame 1 and base 5000, frame 4 is due at 5000 + 3 * 1000 / 30 = 5100. The
    // division relies on the reader having refused a zero frame rate.
    const std::int64_t offset = frames * 1000 * bink->frameRateDiv / bink->frameRate;
    return state.baseMs + static_cast<std::uint32_t>(offset);
}

// The signed difference survives the clock's wrap: now 5 against due 0xFFFFFFF0 gives 21, so the
// time is reached. It holds while the two lie less than 2^31 ms apart.
bool Reached(std::uint32_t now, std::uint32_t due) { return static_cast<std::int32_t>(now - due) >= 0; }

qvBinkPlane& PlaneOf(qvBinkFrameSet& set, int plane) {
    switch (plane) {
        case kQvBinkPlane_Y: return set.yPlane;
        case kQvBinkPlane_CR: return set.crPlane;
        case kQvBinkPlane_CB: return set.cbPlane;
        default: return set.aPlane;
    }
}

}  // namespace

void BinkSetIO(const qvBinkIO* io) {
    LibraryState& library = Library();
    std::lock_guard<std::mutex> guard(library.lock);
    library.io = io ? io : &kStandardIO;
}

HBINK BinkOpen(const char* name, std::uint32_t flags) {
    if (flags & QVBINK_FROM_MEMORY) return Fail("a memory open needs the movie's size");
    if (!name || !*name) return Fail("no movie name");
    std::unique_ptr<qvBink> bink = NewHandle();
    // Copied under the lock and used outside it, so slow file work does not hold up other threads.
    qvBinkIO io;
    {
        LibraryState& library = Library();
        std::lock_guard<std::mutex> guard(library.lock);
        io = *library.io;
    }
    void* file = io.open(name);
    if (!file) return Fail("cannot open movie file");
    const std::uint64_t size = io.size(file);
    // A test movie is small; anything past the container's largest sensible size is not one.
    constexpr std::uint64_t kLargestFile = std::uint64_t{1} << 31;
    if (size == 0 || size > kLargestFile) {
        io.close(file);
        return Fail(size == 0 ? "unsupported movie format" : "movie file too large");
    }
    std::vector<std::uint8_t>& bytes = bink->state->ownedBytes;
    bytes.resize(static_cast<std::size_t>(size));
    const std::size_t read = io.read(file, bytes.data(), bytes.size());
    io.close(file);
    if (read != bytes.size()) return Fail("cannot read movie file");
    return OpenBytes(std::move(bink));
}

HBINK BinkOpen(const void* bytes, std::size_t size, std::uint32_t flags) {
    if (!(flags & QVBINK_FROM_MEMORY)) return Fail("a movie in memory needs the from-memory flag");
    if (!bytes) return Fail("no movie bytes");
    std::unique_ptr<qvBink> bink = NewHandle();
    bink->state->container.data = static_cast<const std::uint8_t*>(bytes);
    bink->state->container.size = size;
    return OpenBytes(std::move(bink));
}

// The unique_ptr deletes the handle with its state as it goes out of scope; null does nothing.
void BinkClose(HBINK bink) { std::unique_ptr<qvBink> closed(bink); }

const char* BinkGetError() { return g_lastError.load(std::memory_order_relaxed); }

void* BinkOpenXAudio2(std::uintptr_t) { return nullptr; }
void* BinkOpenWaveOut(std::uintptr_t) { return nullptr; }

std::int32_t BinkSetSoundSystem(qvBinkSoundOpen open, std::uintptr_t parameter) {
    return open && open(parameter) ? 1 : 0;
}

void BinkSetSoundTrack(std::uint32_t count, const std::uint32_t* tracks) {
    LibraryState& library = Library();
    std::lock_guard<std::mutex> guard(library.lock);
    library.pendingTrackCount = tracks ? count : 0;
    library.pendingTrack = tracks && count ? tracks[0] : 0;
}

void BinkSetSpeakerVolumes(HBINK bink, std::uint32_t, const std::uint32_t* speakers, const std::int32_t* volumes,
                           std::uint32_t count) {
    if (!bink || !volumes) return;
    for (std::uint32_t i = 0; i < count && i < QVBINK_SPEAKERS; ++i) {
        // Without a speaker list the volumes go to speakers 0, 1, 2 in order; an entry naming a
        // speaker out of range is skipped and the rest still apply.
        const std::uint32_t speaker = speakers ? speakers[i] : i;
        if (speaker < QVBINK_SPEAKERS) bink->speakerVolumes[speaker] = volumes[i];
    }
}

void BinkSetVolume(HBINK bink, std::uint32_t, std::int32_t volume) {
    if (bink) bink->volume = volume;
}

void BinkGetFrameBuffersInfo(HBINK bink, qvBinkFrameBuffers* buffers) {
    if (!bink || !buffers) return;
    *buffers = qvBinkFrameBuffers{};
    const qvBinkContainer& container = bink->state->container;
    buffers->totalFrames = QVBINK_FRAME_SETS;
    qvBink_PlaneSize(container.header, kQvBinkPlane_Y, &buffers->yaWidth, &buffers->yaHeight);
    qvBink_PlaneSize(container.header, kQvBinkPlane_CR, &buffers->crcbWidth, &buffers->crcbHeight);
    for (qvBinkFrameSet& set : buffers->frames) {
        // Without alpha the A plane keeps allocate at 0, which tells the caller to give it no
        // memory.
        for (int plane = 0; plane < container.PlaneCount(); ++plane) PlaneOf(set, plane).allocate = 1;
    }
}

void BinkRegisterFrameBuffers(HBINK bink, qvBinkFrameBuffers* buffers) {
    if (!bink) return;
    bink->state->buffers = buffers;
    // New buffers hold no decoded frame, so the rotation starts again at set 0.
    bink->state->lastSet = -1;
}

std::int32_t BinkWait(HBINK bink) {
    if (!bink || bink->paused) return 1;
    qvBinkState& state = *bink->state;
    const std::uint32_t now = Now(bink);
    // The first wait after an open or a jump starts the clock: the current frame is due at once
    // and later ones are timed from it.
    if (!state.baseSet) {
        state.baseSet = true;
        state.baseMs = now;
        state.baseFrame = bink->frameNum;
        return 0;
    }
    return Reached(now, DueTime(bink, bink->frameNum)) ? 0 : 1;
}

std::int32_t BinkDoFrame(HBINK bink) {
    if (!bink || !bink->state->buffers) return -1;
    qvBinkState& state = *bink->state;
    qvBinkFrameBuffers& buffers = *state.buffers;
    // The caller owns the description and can change the count, so it is held to the sets that
    // exist; this also keeps the modulo from dividing by zero.
    const std::int32_t sets = std::clamp(buffers.totalFrames, 1, QVBINK_FRAME_SETS);
    const std::int32_t set = (state.lastSet + 1) % sets;
    const int frame = static_cast<int>(bink->frameNum) - 1;
    for (int plane = 0; plane < state.container.PlaneCount(); ++plane) {
        qvBinkPlane& target = PlaneOf(buffers.frames[set], plane);
        // Planes the caller gave no memory for are left out, and the others still decode.
        if (!target.allocate || !target.buffer) continue;
        qvBink_DecodePlane(state.container, frame, plane, static_cast<std::uint8_t*>(target.buffer), target.bufferPitch);
    }
    state.lastSet = set;
    buffers.frameNum = static_cast<std::uint32_t>(set);
    return 0;
}

std::int32_t BinkShouldSkip(HBINK bink) {
    if (!bink || bink->paused || !bink->state->baseSet || bink->frameNum >= bink->frames) return 0;
    return Reached(Now(bink), DueTime(bink, bink->frameNum + 1)) ? 1 : 0;
}

void BinkNextFrame(HBINK bink) {
    if (!bink) return;
    qvBinkState& state = *bink->state;
    if (bink->frameNum < bink->frames) {
        ++bink->frameNum;
        return;
    }
    // After the last frame the first follows, one frame length later.
    if (state.baseSet) {
        // The base moves before the number resets: with 3 frames at 10 per second and base 1000,
        // frame 4 would be due at 1300, which becomes the time of frame 1.
        state.baseMs = DueTime(bink, bink->frames + 1);
        state.baseFrame = 1;
    }
    bink->frameNum = 1;
}

std::int32_t BinkPause(HBINK bink, std::int32_t pause) {
    if (!bink) return 0;
    qvBinkState& state = *bink->state;
    if (pause && !bink->paused) {
        bink->paused = 1;
        state.pauseStartMs = Now(bink);
    } else if (!pause && bink->paused) {
        bink->paused = 0;
        // Moving the base by the paused time leaves the movie where it stopped: paused at 2000 and
        // resumed at 2500, each due time shifts by 500. After a jump there is no base to move, and
        // the next wait sets one.
        if (state.baseSet) state.baseMs += Now(bink) - state.pauseStartMs;
    }
    return bink->paused;
}

std::int32_t BinkGoto(HBINK bink, std::uint32_t frame, std::int32_t) {
    if (!bink) return -1;
    // The upper bound is at least 1, because the reader accepts no movie without a whole frame.
    bink->frameNum = std::clamp<std::uint32_t>(frame, 1, bink->frames);
    bink->state->baseSet = false;
    return 0;
}

std::int32_t BinkDoFrameAsyncWait(HBINK, std::int32_t) { return 1; }
