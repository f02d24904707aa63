// The job timeline: every job the job system runs, timed per thread, and the last frame's jobs laid
// out as coloured bars with a legend of the slowest time per job kind (part of the frame-rate monitor
// overlay).
//
// Records (start and duration in microseconds of the engine timer, colour, name) go to the running
// thread's own array in the current one of two buffers; a thread's arrays are made on its first record,
// in both buffers at once. Once per frame the draw swaps the buffers and lays out the one just filled.
// A job that took a second or more is not recorded.
//
// A job kind's colour comes from the CRC-32 of its name, bytes b0 (lowest), b1, b2:
//     0xFF000000 + b0 * 0x10000 + (b1 + 0xFF) * 0x100 + b2   (mod 2^32; sums, not ORs)
//
// Layout of one frame (x from the caller's origin, y from the top):
//     ticks   one per millisecond at x = origin + 2 + i * spacing while i * spacing < 1000, from y = 8 to
//             17 * rows + 10; red every 10th, else yellow. spacing = 1,000,000 / span pixels, 15..60
//     bars    row r (threads in ascending id order) at y = 8 + 17 r, height 15, from the frame's
//             earliest start
//     legend  from y = 6 + 17 * rows, 17 apart: a 12 x 12 square at x = 10, "%s(%2.2fms)" at x = 24
// The 2D drawing layer draws the lines, rectangles and texts through qvJobTimelineDrawHooks, which it installs
// when graphics starts (this library sits below it); without them the layout is only computed.
//
// Threads: records are appended by whichever thread ran the job (with the timeline off that costs one
// flag test); the draw runs on the main thread between frames. Each thread's arrays carry a small spin
// lock so the draw never reads an array while its thread appends to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a job's timing starts from: the start time (when the timeline is on) and the name.
struct qvJobTimer {
    std::uint32_t start;
    const char* name;
};

// The drawing primitives of one frame of the timeline.
struct qvJobTimelineLine {
    float x0, y0, x1, y1;
    std::uint32_t colour;
};
struct qvJobTimelineRect {
    float x, y, width, height;
    std::uint32_t colour;
};
struct qvJobTimelineText {
    float x, y;
    std::uint32_t colour;
    std::string text;
};
struct qvJobTimelineDrawing {
    float spacing = 0.0f;       // pixels per millisecond
    int rows = 0;               // thread rows
    std::uint64_t span = 0;     // microseconds from the earliest start to the latest end (at least 1)
    std::vector<qvJobTimelineLine> ticks;
    std::vector<qvJobTimelineRect> bars;
    std::vector<qvJobTimelineRect> legend_squares;
    std::vector<qvJobTimelineText> legend_texts;
};

// The 2D calls the timeline draws with. Any slot may be null (those primitives are not drawn). Texts
// go with the default font and colour index colour through the caller's draw context.
struct qvJobTimelineDrawHooks {
    void (*line)(float x0, float y0, float x1, float y1, std::uint32_t colour);
    void (*rect)(float x, float y, float width, float height, std::uint32_t colour);
    void (*text)(void* draw_context, float x, float y, std::uint32_t colour, const char* text);
};

inline constexpr std::uint32_t kQvJobTimelineLimitUs = 1000000;
inline constexpr const char* kQvJobTimelineFenceWait = "wait_graphics_fence";

// Stores the name and, when the timeline is on, the current time as the start.
void qv_JobTimeline_Begin(qvJobTimer* timer, const char* name);
// Records a job that started at `start` and ends now on the calling thread; returns its duration in
// microseconds. Nothing (0) with the timeline off or a null name; a duration of 1,000,000 or more is
// returned without being recorded.
std::uint32_t qv_JobTimeline_Record(std::uint32_t start, const char* name);
// The current time in microseconds as the timeline counts it (0 with the timeline off).
std::uint32_t qv_JobTimeline_Now();
// The timeline switch (off at start).
void qv_JobTimeline_SetEnabled(bool enabled);
bool qv_JobTimeline_IsEnabled();
// The timeline as before start-up: off, filling the first buffer, every thread's records empty and no
// legend.
void qv_JobTimeline_ResetState();
// Installs (null: removes) the drawing calls; the installer keeps the table alive while installed. A
// reset of the timeline's records leaves them installed: they belong to the 2D layer's start and stop.
void qv_JobTimeline_SetDrawHooks(const qvJobTimelineDrawHooks* hooks);
// The colour of a job kind.
std::uint32_t qv_JobTimeline_Colour(const char* name);
// Lays out the frame just finished (see above) for the draw context and clears its records; with the
// timeline off also forgets the legend's longest durations. Hands the layout out when asked.
void qv_JobTimeline_Draw(void* draw_context, float x_origin, qvJobTimelineDrawing* out = nullptr);
