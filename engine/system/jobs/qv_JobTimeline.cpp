// The job timeline: per-thread double-buffered records, the kind colours and the frame layout.
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_JobTimeline.h"

#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_RWSpinLock.h"
#include "engine/system/jobs/qv_Thread.h"
#include "engine/system/jobs/qv_JobsState.h"
#include "engine/system/time/qv_Timer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Two pixels more than the bar height, which leaves a gap between neighbouring rows.
constexpr float kRowPitch = 17.0f;
constexpr float kTop = 8.0f;
constexpr float kLeft = 2.0f;
constexpr float kBarHeight = 15.0f;
constexpr float kTickWidth = 1000.0f;
constexpr float kMinSpacing = 15.0f;
constexpr float kMaxSpacing = 60.0f;
constexpr std::uint32_t kTickRed = 0xFFFF0000;
constexpr std::uint32_t kTickYellow = 0xFFFFFF00;
constexpr float kLegendSquareX = 10.0f;
constexpr float kLegendSquareSize = 12.0f;
constexpr float kLegendTextX = 24.0f;

// Finds the calling thread's records, taking threadsLock only on the thread's first call and using
// the thread_local pointer afterwards. That pointer stays good because the records sit behind a
// unique_ptr and a reset empties them without erasing the map entry; erasing entries would leave
// it dangling.
qvJobTimelineThread& CallingThreadRecords() {
    qvJobTimelineState& timeline = qv_Jobs_State().timeline;
    thread_local qvJobTimelineThread* mine = nullptr;
    if (mine) return *mine;
    const std::uint32_t id = qv_Thread_GetCurrentId();
    qvLockGuard hold(timeline.threadsLock);
    auto& slot = timeline.threads[id];
    if (!slot) slot = std::make_unique<qvJobTimelineThread>(id);
    mine = slot.get();
    return *mine;
}

// Keeps the low 32 bits of the microsecond clock, which wrap after about 71 minutes.
std::uint32_t NowUs() { return static_cast<std::uint32_t>(qv_Timer_GetMicroseconds()); }

std::string FormatLegend(const char* name, std::uint32_t longest_us) {
    char text[1024];
    // A longest time of 2500 microseconds prints as "name(2.50ms)"; a text too long for the buffer
    // is cut, still terminated.
    std::snprintf(text, sizeof text, "%s(%2.2fms)", name ? name : "", static_cast<double>(longest_us) * 0.001);
    return text;
}

}  // namespace

void qv_JobTimeline_Begin(qvJobTimer* timer, const char* name) {
    QV_ASSERT_MSG(timer, "qv_JobTimeline_Begin needs its timer");
    timer->name = name;
    timer->start = qv_Jobs_State().timeline.enabled.load(std::memory_order_relaxed) ? NowUs() : 0;
}

std::uint32_t qv_JobTimeline_Now() {
    return qv_Jobs_State().timeline.enabled.load(std::memory_order_relaxed) ? NowUs() : 0;
}

std::uint32_t qv_JobTimeline_Record(std::uint32_t start, const char* name) {
    qvJobTimelineState& timeline = qv_Jobs_State().timeline;
    if (!timeline.enabled.load(std::memory_order_relaxed) || !name) return 0;
    // Unsigned subtraction stays right across a wrap of the clock: start 0xFFFFFF00 and now 0x100
    // give 0x200, 512 microseconds.
    const std::uint32_t duration = NowUs() - start;
    if (duration >= kQvJobTimelineLimitUs) return duration;
    qvJobTimelineThread& mine = CallingThreadRecords();
    const std::uint32_t colour = qv_JobTimeline_Colour(name);
    // The lookup above has let go of threadsLock by now. A reset nests the two locks as
    // threadsLock, then the record lock, so they must not be taken the other way round.
    qvSpinLockGuard hold(mine.lock);
    // The buffer index is read under the record lock. Once the draw has swapped the buffers and
    // held this lock, later records go to the other buffer, so the draw's two passes over the old
    // one see the same records.
    mine.buffers[timeline.buffer.load(std::memory_order_relaxed)].push_back({start, duration, colour, name});
    return duration;
}

void qv_JobTimeline_ResetState() {
    qvJobTimelineState& state = qv_Jobs_State().timeline;
    state.enabled.store(false, std::memory_order_relaxed);
    state.buffer.store(0, std::memory_order_relaxed);
    // The legend has no lock of its own here or in the draw, so the two must not run at once.
    state.legend.clear();
    qvLockGuard hold(state.threadsLock);
    for (auto& [id, records] : state.threads) {
        qvSpinLockGuard hold_records(records->lock);
        records->buffers[0].clear();
        records->buffers[1].clear();
    }
}

void qv_JobTimeline_SetDrawHooks(const qvJobTimelineDrawHooks* hooks) {
    // The release pairs with the draw's acquire load, so a draw that sees the table also sees its
    // contents.
    qv_Jobs_State().timeline.drawHooks.store(hooks, std::memory_order_release);
}

void qv_JobTimeline_SetEnabled(bool enabled) {
    qv_Jobs_State().timeline.enabled.store(enabled, std::memory_order_relaxed);
}
bool qv_JobTimeline_IsEnabled() { return qv_Jobs_State().timeline.enabled.load(std::memory_order_relaxed); }

std::uint32_t qv_JobTimeline_Colour(const char* name) {
    // The name must not be null; qv_JobTimeline_Record checks it before calling.
    const std::uint32_t crc = qv_CRC32(0, name, std::strlen(name));
    const std::uint32_t b0 = crc & 0xFF;
    const std::uint32_t b1 = (crc >> 8) & 0xFF;
    const std::uint32_t b2 = (crc >> 16) & 0xFF;
    // Bytes b0 = 0x12, b1 = 0x34, b2 = 0x56 give 0xFF133356: 0x34 + 0xFF is 0x133, whose carry
    // raises the 0x12 to 0x13.
    return 0xFF000000u + b0 * 0x10000u + (b1 + 0xFFu) * 0x100u + b2;
}

void qv_JobTimeline_Draw(void* draw_context, float x_origin, qvJobTimelineDrawing* out) {
    qvJobTimelineState& timeline = qv_Jobs_State().timeline;
    static_cast<void>(draw_context);  // the 2D text calls take it

    // 1. Swap: the old buffer holds the frame to lay out.
    const int old = timeline.buffer.fetch_xor(1, std::memory_order_relaxed);
    const std::int64_t now = static_cast<std::int64_t>(NowUs());

    std::vector<qvJobTimelineThread*> rows;
    {
        qvLockGuard hold(timeline.threadsLock);
        // The pointers are used after the lock is released, which relies on thread entries not
        // being erased.
        for (auto& [id, records] : timeline.threads) rows.push_back(records.get());  // ascending thread id
    }

    // 2. The frame's extent, and the legend's kinds and longest durations.
    std::int64_t earliest = now;
    std::int64_t latest = 0;
    for (qvJobTimelineThread* row : rows) {
        qvSpinLockGuard hold(row->lock);
        for (const qvJobTimelineRecord& r : row->buffers[old]) {
            earliest = std::min<std::int64_t>(earliest, r.start);
            latest = std::max<std::int64_t>(latest, static_cast<std::int64_t>(r.start) + r.duration);
            // Entries are keyed by colour and last across frames: the first name seen for a colour
            // stays, and later records only raise its longest time.
            qvJobTimelineLegendEntry& entry =
                timeline.legend.try_emplace(r.colour, qvJobTimelineLegendEntry{r.name, 0}).first->second;
            entry.longest = std::max(entry.longest, r.duration);
        }
    }
    // With no records, earliest is still now and latest 0, so the span becomes 1 and the division
    // below never meets zero. A span of 20,000 microseconds gives 50 pixels per millisecond;
    // 100,000 would give 10 and is raised to 15.
    const std::int64_t difference = latest - earliest;
    const std::int64_t span = difference <= 1 ? 1 : difference;

    // 3. Pixels per millisecond.
    const float spacing = std::clamp(1000.0f * 1000.0f / static_cast<float>(span), kMinSpacing, kMaxSpacing);

    qvJobTimelineDrawing drawing;
    drawing.spacing = spacing;
    drawing.rows = static_cast<int>(rows.size());
    drawing.span = static_cast<std::uint64_t>(span);

    // 4. Millisecond ticks.
    const float tick_bottom = kRowPitch * static_cast<float>(rows.size()) + 10.0f;
    // Spacing 60 gives 17 ticks, the last at 960; spacing 15 gives 67, the last at 990.
    for (int i = 0; static_cast<float>(i) * spacing < kTickWidth; ++i) {
        const float x = x_origin + kLeft + static_cast<float>(i) * spacing;
        drawing.ticks.push_back({x, kTop, x, tick_bottom, i % 10 == 0 ? kTickRed : kTickYellow});
    }

    // 5. One bar per job, one row per thread; 7. the drawn buffer is emptied for its next turn.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        qvSpinLockGuard hold(rows[r]->lock);
        std::vector<qvJobTimelineRecord>& records = rows[r]->buffers[old];
        for (const qvJobTimelineRecord& record : records) {
            // At spacing 50, a job starting 2000 microseconds after the earliest and lasting 500
            // is drawn 102 pixels from the origin and 25 wide.
            const float x = x_origin + kLeft + spacing * static_cast<float>(record.start - earliest) / 1000.0f;
            const float width = spacing * static_cast<float>(record.duration) / 1000.0f;
            drawing.bars.push_back({x, kTop + kRowPitch * static_cast<float>(r), width, kBarHeight, record.colour});
        }
        // Clearing keeps the vector's capacity, so later frames can append without allocating
        // again.
        records.clear();
    }

    // 6. The legend: one line per job kind.
    float y = 6.0f + kRowPitch * static_cast<float>(rows.size());
    for (const auto& [colour, entry] : timeline.legend) {
        drawing.legend_squares.push_back({kLegendSquareX, y, kLegendSquareSize, kLegendSquareSize, colour});
        drawing.legend_texts.push_back({kLegendTextX, y, 0, FormatLegend(entry.name, entry.longest)});
        y += kRowPitch;
    }

    // The ticks as lines, the bars and legend squares as solid rectangles, the legend texts through the
    // caller's draw context.
    if (const qvJobTimelineDrawHooks* hooks = timeline.drawHooks.load(std::memory_order_acquire)) {
        if (hooks->line) {
            for (const qvJobTimelineLine& l : drawing.ticks) hooks->line(l.x0, l.y0, l.x1, l.y1, l.colour);
        }
        if (hooks->rect) {
            for (const qvJobTimelineRect& r : drawing.bars) hooks->rect(r.x, r.y, r.width, r.height, r.colour);
            for (const qvJobTimelineRect& r : drawing.legend_squares) hooks->rect(r.x, r.y, r.width, r.height, r.colour);
        }
        if (hooks->text) {
            for (const qvJobTimelineText& t : drawing.legend_texts) hooks->text(draw_context, t.x, t.y, t.colour, t.text.c_str());
        }
    }

    // 7. With the timeline off, the legend's maxima start again from 0.
    if (!timeline.enabled.load(std::memory_order_relaxed)) {
        // The entries themselves stay, so their legend lines are still laid out, with 0.00ms from
        // the next draw until new records raise them.
        for (auto& [colour, entry] : timeline.legend) entry.longest = 0;
    }
    // Moved out last, because the hooks above read the layout.
    if (out) *out = std::move(drawing);
}
