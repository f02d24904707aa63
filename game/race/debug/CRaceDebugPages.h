// CRaceDebugPages: the race's developer read-outs, one page at a time: page 1 the sound listing, page 2
// the shadow-map pool (its sizes with their use, the requests of the frame and how they were served).
// Every tenth race update the page's lines go to the engine's trace print, line by line from a fixed
// first line; page 0 shows nothing.
//
// The "DIAGNOSTICS_NEXT" / "DIAGNOSTICS_PREV" commands move through the pages (0, 1, 2, round again);
// entering the pages from page 0 restarts the page stopwatch. The first print of a page after it was
// entered also goes to the log sink when one is set (the race sets the session log's).
//
// Threads: the race's update (main thread or the game-update job, never both at once).
#pragma once

#include <cstdint>

namespace QV::Graphics {
class ShadowMapPool;
}

// Where the report lines go: the trace print in the game (which prints nothing here); tests read them.
using qvDebugPageSink = void (*)(int line, const char* text, void* user);
// Where the first print of each page after it was entered goes as well (the race's session log), so that
// a run nobody watches keeps what its pages showed.
using qvDebugPageLogSink = void (*)(int page, int line, const char* text);

// The shadow-map pool listing from line *line on, one call of the sink per printed line; blank lines only
// move the number on. *line ends one past the last line used. Nothing without a pool. With the pool's
// visualisation on, the tables start one line further down.
void qv_DebugPage_PoolReport(const QV::Graphics::ShadowMapPool* pool, int* line, qvDebugPageSink sink = nullptr,
                             void* user = nullptr, bool visualised = false);

class CRaceDebugPages {
public:
    static constexpr int kPageCount = 3;

    // Every tenth call prints the page (page 0 prints nothing) and keeps how many lines it used; the pool
    // page is laid out for the pool's visualisation switch.
    void Update(const QV::Graphics::ShadowMapPool* pool, bool poolVisualised = false);
    void NextPage();
    void PreviousPage();
    int GetPage() const { return m_page; }
    // The lines the last printed page used beyond line 12.
    int GetExtraLines() const { return m_extraLines; }
    float GetStopwatchStart() const { return m_stopwatchStart; }
    // Where the lines go (null: the trace print).
    void SetSink(qvDebugPageSink sink, void* user) {
        m_sink = sink;
        m_user = user;
    }
    // The log of each page's first print after it was entered (null: none).
    void SetLogSink(qvDebugPageLogSink log) { m_logSink = log; }

private:
    void RestartStopwatch();

    int m_page = 0;
    int m_extraLines = 0;
    int m_calls = 0;
    float m_stopwatchStart = 0.0f;
    float m_stopwatchElapsed = 0.0f;
    qvDebugPageSink m_sink = nullptr;
    void* m_user = nullptr;
    qvDebugPageLogSink m_logSink = nullptr;
    int m_loggedPage = 0;  // the page whose first print was logged (0: none since the pages were left)
};
