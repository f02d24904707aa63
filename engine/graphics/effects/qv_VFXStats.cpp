// The effects' profiling counters.
#include "engine/graphics/effects/qv_VFXStats.h"

#include "engine/graphics/effects/qv_VFXGlobals.h"
#include "engine/system/time/qv_Timer.h"

namespace {

constexpr float kStatsScale = 1.2f;

struct ThreadTiming {
    std::uint32_t start = 0;
    std::uint32_t last = 0;
    std::uint32_t elapsed = 0;  // 0 while running
};
// One copy per thread, so these fields need no atomics; a time must be begun, ended and read on
// the same thread.
thread_local ThreadTiming t_timing;

// Keeping the low 32 bits makes the stamp wrap about every 71 minutes. Unsigned subtraction still
// gives the right span across a wrap: from 0xFFFFFFF0 to 0x10 is 32 microseconds.
std::uint32_t Now() { return static_cast<std::uint32_t>(qv_Timer_GetMicroseconds()); }

void RaiseTo(std::atomic<std::uint32_t>& largest, std::uint32_t value) {
    std::uint32_t seen = largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once another thread has stored something as
    // large. With value 80 and seen 50, a rival's 90 makes the exchange fail, and 90 stays.
    while (seen < value && !largest.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// Gives 1 rather than the masked value; otherwise bit 0x100 would add 256 vertices.
std::uint32_t Bit(std::uint32_t flags, std::uint32_t bit) { return (flags & bit) ? 1u : 0u; }

}  // namespace

qvVfxStats& qv_VfxStats_Get() { return qv_VFX_Globals().stats; }

// Flags 0x8A0 with extra 3 and a zero second word give 2 + 3 + 1 = 6.
std::uint32_t qv_VfxStats_EmitterVertices(std::uint32_t flags, std::uint32_t flags2, std::uint32_t extra) {
    std::uint32_t n = (flags & kQvVfxEmitterTwoVertices) ? 2u : 1u;
    if (flags & kQvVfxEmitterExtraVertices) n += extra;
    return n + Bit(flags, kQvVfxEmitterVertex100) + Bit(flags, kQvVfxEmitterVertex80) + Bit(flags, kQvVfxEmitterVertex40) +
           Bit(flags2, kQvVfxEmitterSecondVertex1);
}

// In mode 1, two elements with key counts of 4, the first with flags 0x820 and extra 3, give 4 + 9
// + 5 = 18.
std::uint32_t qv_VfxStats_DrawVertices(const qvVfxDraw& draw) {
    // A negative count becomes 0 here, because the cast alone would turn it into a huge one.
    const std::uint32_t count = draw.elementCount > 0 ? static_cast<std::uint32_t>(draw.elementCount) : 0u;
    std::uint32_t n = draw.drawMode == 1 ? count * 2u : count;
    for (std::uint32_t i = 0; i < count && draw.elements; ++i) {
        const qvVfxDrawElement& e = draw.elements[i];
        if (e.behaviourFlags & kQvVfxEmitterExtraVertices) n += e.extraVertices;
        n += Bit(e.behaviourFlags, kQvVfxEmitterTwoVertices) + Bit(e.behaviourFlags, kQvVfxEmitterVertex100) +
             Bit(e.behaviourFlags, kQvVfxEmitterVertex80) + Bit(e.behaviourFlags, kQvVfxEmitterVertex40) +
             Bit(e.behaviourFlags2, kQvVfxEmitterSecondVertex1) + e.keyCount + 1u;
    }
    return n;
}

void qv_VfxStats_BeginThreadTiming() {
    t_timing.start = t_timing.last = Now();
    t_timing.elapsed = 0;
}

void qv_VfxStats_EndThreadTiming() {
    // A nonzero time has already been added to the total, so a repeated End must not add it again
    // until Begin clears it.
    if (t_timing.elapsed != 0) return;
    t_timing.last = Now();
    t_timing.elapsed = t_timing.last - t_timing.start;
    qv_VfxStats_Get().totalTime.fetch_add(t_timing.elapsed, std::memory_order_relaxed);
}

std::uint32_t qv_VfxStats_ThreadElapsed() { return t_timing.elapsed; }

// Feeds the same total as qv_VfxStats_EndThreadTiming, so a span reported through both counts
// twice.
void qv_VfxStats_AddTime(std::uint32_t microseconds) {
    qvVfxStats& s = qv_VfxStats_Get();
    RaiseTo(s.largestUpdate, microseconds);
    s.totalTime.fetch_add(microseconds, std::memory_order_relaxed);
}

void qv_VfxStats_AddSecondTime(std::uint32_t microseconds) {
    qv_VfxStats_Get().secondTime.fetch_add(microseconds, std::memory_order_relaxed);
}

void qv_VfxStats_AddEmitterUpdate(const qvVfxEmitterUpdate& update) {
    qvVfxStats& s = qv_VfxStats_Get();
    // Reads the calling thread's finished time: before its End that is 0, which leaves the maximum
    // as it was.
    RaiseTo(s.largestThreadTime, t_timing.elapsed);
    s.emitters.fetch_add(update.emitters, std::memory_order_relaxed);
    s.frameParticles.fetch_add(update.particleTotal, std::memory_order_relaxed);
    // Null groups add nothing here, though the emitter and particle totals above are already
    // counted.
    for (int g = 0; g < update.groupCount && update.groups; ++g) {
        const std::uint32_t particles = update.groups[g].particles;
        s.processed.fetch_add(particles, std::memory_order_relaxed);
        s.vertices.fetch_add(particles * update.verticesPerParticle, std::memory_order_relaxed);
    }
}

void qv_VfxStats_AddDraw(const qvVfxDraw& draw, std::uint32_t count) {
    qvVfxStats& s = qv_VfxStats_Get();
    s.drawn.fetch_add(count, std::memory_order_relaxed);
    s.vertices.fetch_add(count * qv_VfxStats_DrawVertices(draw), std::memory_order_relaxed);
}

void qv_VfxStats_Bind() { qv_VfxStats_Get().scale.store(kStatsScale, std::memory_order_relaxed); }

void qvVfxStopwatch::Start() { stamp = Now(); }

// The span replaces the start stamp, so each Lap needs its own Start. Started at 1000 and read at
// 1250, stamp becomes 250.
std::uint32_t qvVfxStopwatch::Lap() {
    stamp = Now() - stamp;
    return stamp;
}
