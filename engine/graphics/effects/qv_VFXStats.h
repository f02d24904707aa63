// qv_VFXStats: the effects' profiling counters for the frame: the time each worker spends updating
// emitters (the largest per-thread time, the total and the largest single update), the emitters
// updated, the particles processed and drawn, and a vertex count weighted by how many vertices each
// particle of an emitter or a draw makes.
//
// Threads: emitter updates run on the job workers, so every counter is atomic and the maxima are kept
// with compare-and-swap loops; each worker's own start stamp and elapsed time are thread-local. The
// counters are part of the effects' state record (qv_VFXGlobals.h) and start from zero with it.
#pragma once

#include <atomic>
#include <cstdint>

struct qvVfxStats {
    std::atomic<std::uint32_t> largestThreadTime{0};  // microseconds, this frame's slowest worker
    std::atomic<std::uint32_t> secondTime{0};         // a second accumulated time
    std::atomic<std::uint32_t> totalTime{0};          // microseconds of update, all threads
    std::atomic<std::uint32_t> largestUpdate{0};      // the largest single update time
    std::atomic<std::uint32_t> emitters{0};
    std::atomic<std::uint32_t> frameParticles{0};     // the updates' particle totals
    std::atomic<std::uint32_t> processed{0};
    std::atomic<std::uint32_t> drawn{0};
    std::atomic<std::uint32_t> vertices{0};           // particles times their vertices per particle
    std::atomic<float> scale{0.0f};                    // set by qv_VfxStats_Bind
};

// Emitter flag-word bits that add vertices to each particle.
inline constexpr std::uint32_t kQvVfxEmitterTwoVertices = 0x20;    // two vertices instead of one
inline constexpr std::uint32_t kQvVfxEmitterExtraVertices = 0x800; // plus the emitter's extra count
inline constexpr std::uint32_t kQvVfxEmitterVertex40 = 0x40;
inline constexpr std::uint32_t kQvVfxEmitterVertex80 = 0x80;
inline constexpr std::uint32_t kQvVfxEmitterVertex100 = 0x100;
inline constexpr std::uint32_t kQvVfxEmitterSecondVertex1 = 0x1;   // of the second flag word

// One particle group of an emitter update: its particle count.
struct qvVfxParticleGroup {
    std::uint32_t particles;
};

// What an emitter update reports: its emitters, its particle total, its groups and the vertices each of
// its particles makes.
struct qvVfxEmitterUpdate {
    std::uint32_t emitters;
    std::uint32_t particleTotal;
    const qvVfxParticleGroup* groups;
    int groupCount;
    std::uint32_t verticesPerParticle;
};

// One element of a draw: its behaviour's flag words and extra count, and the count its key entry holds.
struct qvVfxDrawElement {
    std::uint32_t behaviourFlags;
    std::uint32_t behaviourFlags2;
    std::uint32_t extraVertices;
    std::uint32_t keyCount;
};

struct qvVfxDraw {
    int drawMode;  // 1 doubles the element count
    const qvVfxDrawElement* elements;
    int elementCount;
};

// Vertices per particle of an emitter: 2 with 0x20 else 1; plus extra with 0x800; plus one for each of
// 0x100, 0x80, 0x40 and bit 0 of the second flag word.
std::uint32_t qv_VfxStats_EmitterVertices(std::uint32_t flags, std::uint32_t flags2, std::uint32_t extra);
// Vertices per particle of a draw: its element count (doubled in draw mode 1), plus per element its
// behaviour's extra count with 0x800, one for each of 0x20, 0x100, 0x80, 0x40 and second-word bit 0, its
// key entry's count, and one.
std::uint32_t qv_VfxStats_DrawVertices(const qvVfxDraw& draw);

// This thread's timing: Begin stamps now; End (once, while nothing has been measured) adds the time
// since Begin to the total.
void qv_VfxStats_BeginThreadTiming();
void qv_VfxStats_EndThreadTiming();
// This thread's measured time (0 until End).
std::uint32_t qv_VfxStats_ThreadElapsed();
void qv_VfxStats_AddTime(std::uint32_t microseconds);
void qv_VfxStats_AddSecondTime(std::uint32_t microseconds);
void qv_VfxStats_AddEmitterUpdate(const qvVfxEmitterUpdate& update);
void qv_VfxStats_AddDraw(const qvVfxDraw& draw, std::uint32_t count);
// The statistics' scale factor (1.2). (The statistics display reads the current effect manager's server
// when it draws: qv_VFX_DrawStatistics.)
void qv_VfxStats_Bind();
qvVfxStats& qv_VfxStats_Get();

// A 32-bit microsecond stopwatch: Start stores now; Lap returns the time since and keeps it.
struct qvVfxStopwatch {
    std::uint32_t stamp = 0;
    void Start();
    std::uint32_t Lap();
};
