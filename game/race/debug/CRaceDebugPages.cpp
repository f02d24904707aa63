/*
 * Prints the current read-out page as numbered text lines through a replaceable sink. Update
 * counts calls, and on the tenth with a page open it picks the sink, prints the page and stores
 * how many lines it took; NextPage and PreviousPage change the page and re-arm the logging of its
 * first print. The pool report assembles each row in a Line and passes it to a Report, which
 * advances the caller's line number instead of keeping its own.
 */
#include "game/race/debug/CRaceDebugPages.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/graphics/render/shadows/qv_ShadowMapPool.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/time/qv_Time.h"

namespace {

constexpr int kQvPagesEvery = 10;
constexpr int kQvPageBaseLine = 12;
constexpr int kQvSoundsLine = 31;
constexpr int kQvPoolFirstLine = 14;

// The text goes in as an argument, not as the format, because rows contain percent signs.
void TraceSink(int /*line*/, const char* text, void* /*user*/) { qv_TracePrintf("%s", text); }

// One report line: built cell by cell in 256 characters, each cell right-aligned to its width.
class Line {
public:
    explicit Line(const char* start) { Append(start); }
    void Append(const char* text) {
        // The buffer starts zeroed and snprintf stops at its end, so used is at most 255 and an
        // overlong row is cut but still terminated.
        const std::size_t used = std::char_traits<char>::length(m_text);
        std::snprintf(m_text + used, sizeof m_text - used, "%s", text);
    }
    void Cell(const char* text, int width) {
        char cell[256];
        char format[16];
        // Width 12 makes the format %12s, which puts three spaces before "512 x 512"; a text wider
        // than its cell is not cut to it and pushes later cells right.
        std::snprintf(format, sizeof format, "%%%ds", width);
        std::snprintf(cell, sizeof cell, format, text);
        Append(cell);
    }
    void Number(std::uint32_t value, int width) {
        char text[32];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
        Cell(text, width);
    }
    void Percent(double value, int width) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f %%", value);
        Cell(text, width);
    }
    void Size(std::uint32_t width, std::int32_t height, int cellWidth) {
        char text[48];
        std::snprintf(text, sizeof text, "%d x %d", static_cast<int>(width), static_cast<int>(height));
        Cell(text, cellWidth);
    }
    const char* Text() const { return m_text; }

private:
    char m_text[256] = {};
};

// An empty whole gives 0 instead of a division by zero; 3 of 4 gives 75.
double Share(std::uint32_t part, std::uint32_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole) * 100.0;
}

class Report {
public:
    Report(int* line, qvDebugPageSink sink, void* user) : m_line(line), m_sink(sink ? sink : &TraceSink), m_user(user) {}
    void Print(const Line& text) { m_sink((*m_line)++, text.Text(), m_user); }
    // The sink is not called for blank lines, so it must place text by the line number, not by
    // counting calls.
    void Blank(int count = 1) { *m_line += count; }
    void Header(const char* start, const char* const* titles, int count) {
        Line header(start);
        // A column is two wider than its title, and the rows spell out matching widths: COUNT
        // gives 7, EXACT MATCH 13. A changed title needs the same change in the rows and the
        // totals.
        for (int i = 0; i < count; ++i) header.Cell(titles[i], static_cast<int>(std::char_traits<char>::length(titles[i])) + 2);
        Print(header);
    }

private:
    int* m_line;
    qvDebugPageSink m_sink;
    void* m_user;
};

}  // namespace

void qv_DebugPage_PoolReport(const QV::Graphics::ShadowMapPool* pool, int* line, qvDebugPageSink sink, void* user,
                             bool visualised) {
    if (!pool || !line) return;
    using Pool = QV::Graphics::ShadowMapPool;
    Report report(line, sink, user);
    // The heights of the pool's widths (the statistics keep widths only).
    std::map<std::uint32_t, std::int32_t> heights;
    for (const auto& [width, node] : pool->GetSizes()) heights[width] = node.height;
    const auto heightOf = [&](std::uint32_t width) {
        const auto found = heights.find(width);
        // A width that the statistics have but the pool's sizes lack is shown as a square: 1024
        // becomes 1024 x 1024.
        return found == heights.end() ? static_cast<std::int32_t>(width) : found->second;
    };
    const Pool::Stats& stats = pool->GetStats();

    // The tables are placed from this start, not from where the policy line left off: with 14, the
    // policy is on 14 and the tables begin on 18, or 19 when visualised.
    const int start = *line;
    Line policy("ALLOCATION POLICY : ");
    policy.Append(pool->GetAllowSmaller() ? "Best available" : "Exact match only");
    report.Print(policy);
    *line = start + (visualised ? 5 : 4);

    if (!stats.sizeStats.empty()) {
        static const char* const kPoolTitles[] = {"RESOLUTION", "COUNT", "EXACT MATCH", "NEXT BEST MATCH", "UTILISATION"};
        report.Header("POOL :  ", kPoolTitles, 5);
        std::uint32_t entries = 0, exact = 0, fallback = 0;
        for (auto it = stats.sizeStats.begin(); it != stats.sizeStats.end(); ++it) {
            const Pool::SizeStats& size = it->second;
            Line row("        ");
            row.Size(it->first, heightOf(it->first), 12);
            row.Number(size.entries, 7);
            row.Number(size.exactUses, 13);
            row.Number(size.fallbackUses, 17);
            row.Percent(Share(size.exactUses + size.fallbackUses, size.entries), 13);
            report.Print(row);
            entries += size.entries;
            exact += size.exactUses;
            fallback += size.fallbackUses;
        }
        report.Blank();
        Line overall("        ");
        overall.Cell("Overall", 12);
        overall.Number(entries, 7);
        overall.Number(exact, 13);
        overall.Number(fallback, 17);
        // Worked out from the sums, not averaged over the rows, so sizes with many entries weigh
        // more.
        overall.Percent(Share(exact + fallback, entries), 13);
        report.Print(overall);
    } else {
        report.Blank();
    }
    // With two sizes and the header on 18, the rows take 19 and 20, the totals 22, and the
    // requests header lands on 26.
    report.Blank(3);

    if (stats.requestStats.empty()) {
        report.Blank();
        return;
    }
    static const char* const kTitles[] = {"RESOLUTION",  "COUNT",   "ALLOCATED",   "EXACT",   "NEXT BEST",
                                          "FAILED",      "% ALLOCATED", "% EXACT", "% NEXT BEST", "% FAILED"};
    report.Header("REQUESTS :  ", kTitles, 10);
    std::uint32_t requests = 0, exact = 0, smaller = 0, misses = 0;
    for (auto it = stats.requestStats.begin(); it != stats.requestStats.end(); ++it) {
        const Pool::RequestStats& request = it->second;
        // 10 requests with 6 exact, 2 smaller and 2 missed make 8 allocated, shown as 80, 60, 20
        // and 20 %.
        const std::uint32_t allocated = request.exactHits + request.smallerHits;
        Line row("            ");
        row.Size(it->first, heightOf(it->first), 12);
        row.Number(request.requests, 7);
        row.Number(allocated, 11);
        row.Number(request.exactHits, 7);
        row.Number(request.smallerHits, 11);
        row.Number(request.misses, 8);
        row.Percent(Share(allocated, request.requests), 13);
        row.Percent(Share(request.exactHits, request.requests), 9);
        row.Percent(Share(request.smallerHits, request.requests), 13);
        row.Percent(Share(request.misses, request.requests), 10);
        report.Print(row);
        for (const auto& [requester, count] : request.byRequester) {
            Line who("            ");
            who.Cell("", 12);
            char text[200];
            // The key is read as a C string, so a requester has to point at one or be null; the
            // cut at 160 leaves room for the count.
            std::snprintf(text, sizeof text, "%.160s : %d", requester ? static_cast<const char*>(requester) : "",
                          static_cast<int>(count));
            who.Append(text);
            report.Print(who);
        }
        report.Blank();
        requests += request.requests;
        exact += request.exactHits;
        smaller += request.smallerHits;
        misses += request.misses;
    }
    Line overall("            ");
    overall.Cell("Overall", 12);
    overall.Number(requests, 7);
    overall.Number(exact + smaller, 11);
    overall.Number(exact, 7);
    overall.Number(smaller, 11);
    overall.Number(misses, 8);
    overall.Percent(Share(exact + smaller, requests), 13);
    overall.Percent(Share(exact, requests), 9);
    overall.Percent(Share(smaller, requests), 13);
    overall.Percent(Share(misses, requests), 10);
    report.Print(overall);
}

namespace {

// The first print of a page after it was entered also goes to the log sink, line by line.
struct LoggingSink {
    qvDebugPageSink sink;
    void* user;
    qvDebugPageLogSink log;
    int page;
};

void LogAndPrint(int line, const char* text, void* user) {
    const auto* logging = static_cast<const LoggingSink*>(user);
    // The log needs no null test here, as Update chooses this function only when a log sink is
    // set.
    logging->log(logging->page, line, text);
    (logging->sink ? logging->sink : &TraceSink)(line, text, logging->user);
}

}  // namespace

void CRaceDebugPages::Update(const QV::Graphics::ShadowMapPool* pool, bool poolVisualised) {
    if (m_page == 0) return;
    // Changing the page does not reset the count: a page entered after 4 counted calls prints on
    // the 6th update from then.
    if (++m_calls < kQvPagesEvery) return;
    // Lives on this call's stack, so a sink must not keep the pointer after Update returns.
    const LoggingSink logging{m_sink, m_user, m_logSink, m_page};
    const bool logged = m_logSink && m_loggedPage != m_page;
    const qvDebugPageSink sink = logged ? &LogAndPrint : m_sink;
    void* user = logged ? const_cast<LoggingSink*>(&logging) : m_user;
    int end = kQvPageBaseLine;
    if (m_page == 1) {
        char text[64];
        // left out(audio): the sound system's listing of what plays: the audio's descriptions give the
        // sound system no such listing.
        std::snprintf(text, sizeof text, "SOUNDS:\t%s", "");
        (sink ? sink : &TraceSink)(kQvSoundsLine, text, user);
        end = kQvSoundsLine + 1;
    } else if (m_page == 2) {
        end = kQvPoolFirstLine;
        qv_DebugPage_PoolReport(pool, &end, sink, user, poolVisualised);
    }
    // Changing the page puts this back to 0, so coming back to a page logs it again.
    if (logged) m_loggedPage = m_page;
    m_calls = 0;
    // Page 1 ends at 32, giving 20; page 2 without a pool stays at 14, giving 2.
    m_extraLines = end - kQvPageBaseLine;
}

void CRaceDebugPages::RestartStopwatch() {
    m_stopwatchStart = static_cast<float>(qv_Time_GetRealTimeMs()) * 0.001f;
    m_stopwatchElapsed = 0.0f;
}

void CRaceDebugPages::NextPage() {
    // Tested before the page changes, so stepping from page 1 to 2 leaves the stopwatch running.
    if (m_page == 0) RestartStopwatch();
    m_page = (m_page + 1) % kPageCount;
    m_loggedPage = 0;
}

void CRaceDebugPages::PreviousPage() {
    m_loggedPage = 0;
    if (m_page > 0) {
        --m_page;
        return;
    }
    // Going back from page 0 wraps to page 2, which counts as entering the pages.
    m_page = kPageCount - 1;
    RestartStopwatch();
}
