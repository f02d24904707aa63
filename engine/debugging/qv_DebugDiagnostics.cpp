// Diagnostic line rings: cheap in-memory text lines, saved to files on demand.
//
// Each source owns one ring of kQvDiagnosticRingLines slots of 512 bytes (511 characters and a NUL); tests
// may make the rings smaller.
// The ring is reserved as one anonymous mapping at the source's first write: the kernel hands out
// zeroed pages only as lines land in them, so a source that writes a few lines costs a few pages, not
// the full 500 MiB. Writers claim a slot with one atomic increment and write only their own slot.
//
// A dump reads the slots without a lock. A slot being rewritten at that moment may come out torn, but
// never unterminated: its last byte is never written, so reading stops inside the slot.
#include "engine/debugging/qv_DebugDiagnostics.h"

#include "engine/system/diag/qv_Assert.h"

#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locale/qv_DateFormat.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/time/qv_DateTime.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
constexpr std::size_t kSlotBytes = kQvDiagnosticLineChars + 1;
constexpr int kMaxIndent = 32;
constexpr std::size_t kPrefixChars = 256;
constexpr const char* kResimulationMark = "R: ";

// The diagnostics' process-wide state: each source's ring (made on first use) and line counter.
struct DiagnosticsState {
    std::atomic<char*> rings[kQvDiagnosticSources] = {};
    // Lines per ring; changed only by tests, while no ring exists.
    std::atomic<std::uint32_t> ringLines{kQvDiagnosticRingLines};
    std::atomic<std::uint32_t> counters[kQvDiagnosticSources] = {};
    // Answers whether the dynamics world is re-simulating a network rewind (installed by start-up, since
    // the dynamics sit above this library); none reads as not re-simulating.
    std::atomic<qvDiagnosticsResimulationQuery> resimulating{nullptr};
    // Serialises the creation and release of rings, so two first writes to a source never race.
    qvMutex ringLock;
};
DiagnosticsState g_diagnostics;

struct ThreadState {
    int depth = 0;
    char prefix[kMaxIndent + 1][kPrefixChars] = {{' ', ' ', ' ', '\0'}};
    std::int64_t openLine[kQvDiagnosticWritableSources] = {-1, -1, -1, -1};
};
thread_local ThreadState t_state;

std::uint32_t RingLines() { return g_diagnostics.ringLines.load(std::memory_order_relaxed); }
std::size_t RingBytes() { return static_cast<std::size_t>(RingLines()) * kSlotBytes; }
char* SlotOf(char* ring, std::uint64_t index) { return ring + (index % RingLines()) * kSlotBytes; }

// The ring of a writable source, created on first use; null when its memory cannot be had (the line
// is then dropped).
char* RingFor(int source) {
    QV_ASSERT_MSG(source >= 0 && source < kQvDiagnosticWritableSources, "a source with a line ring");
    char* ring = g_diagnostics.rings[source].load(std::memory_order_acquire);
    if (ring) return ring;
    qvLockGuard guard(g_diagnostics.ringLock);
    ring = g_diagnostics.rings[source].load(std::memory_order_acquire);
    if (ring) return ring;
    void* mem = mmap(nullptr, RingBytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mem == MAP_FAILED) return nullptr;
    ring = static_cast<char*>(mem);
    g_diagnostics.rings[source].store(ring, std::memory_order_release);
    return ring;
}

// Copies at most `room` characters of text to dst and terminates it; returns the count copied.
std::size_t CopyCut(char* dst, const char* text, std::size_t room) {
    QV_ASSERT_MSG(dst && text, "a text and room to copy it into");
    std::size_t n = 0;
    while (n < room && text[n] != '\0') {
        dst[n] = text[n];
        ++n;
    }
    dst[n] = '\0';
    return n;
}

// Lines written while the dynamics world re-simulates (a network rewind) are marked with "R: ".
bool Resimulating() {
    const qvDiagnosticsResimulationQuery query = g_diagnostics.resimulating.load(std::memory_order_acquire);
    return query && query();
}

int WriteV(int source, bool keep_open, const char* format, va_list args) {
    if (source < 0 || source >= kQvDiagnosticWritableSources || !format) return 0;
    char text[kSlotBytes];
    const int formatted = std::vsnprintf(text, sizeof text, format, args);
    if (formatted < 0) text[0] = '\0';

    char* ring = RingFor(source);
    if (!ring) return formatted;
    ThreadState& state = t_state;
    std::int64_t& open = state.openLine[source];

    if (open >= 0) {
        char* slot = SlotOf(ring, static_cast<std::uint64_t>(open));
        const std::size_t used = strnlen(slot, kQvDiagnosticLineChars);
        CopyCut(slot + used, text, kQvDiagnosticLineChars - used);
        if (!keep_open) open = -1;
        return formatted;
    }

    const std::uint32_t count = g_diagnostics.counters[source].fetch_add(1, std::memory_order_relaxed);
    char* slot = SlotOf(ring, count);
    const char* lead = Resimulating() ? kResimulationMark : state.prefix[state.depth];
    const std::size_t lead_len = CopyCut(slot, lead, kQvDiagnosticLineChars);
    CopyCut(slot + lead_len, text, kQvDiagnosticLineChars - lead_len);
    if (keep_open) open = count % RingLines();
    return formatted;
}

// Releases every ring.
void ResetLocked() QV_REQUIRES(g_diagnostics.ringLock) {
    for (int source = 0; source < kQvDiagnosticSources; ++source) {
        if (char* ring = g_diagnostics.rings[source].exchange(nullptr, std::memory_order_acq_rel)) munmap(ring, RingBytes());
        g_diagnostics.counters[source].store(0, std::memory_order_relaxed);
    }
    // Lines this thread held open pointed into the released rings.
    for (std::int64_t& open : t_state.openLine) open = -1;
}
}  // namespace

int qv_Diagnostics_WriteLine(int source, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = WriteV(source, false, format, args);
    va_end(args);
    return n;
}

int qv_Diagnostics_OpenLine(int source, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = WriteV(source, true, format, args);
    va_end(args);
    return n;
}

std::uint32_t qv_Diagnostics_LineCount(int source) {
    if (source < 0 || source >= kQvDiagnosticSources) return 0;
    return g_diagnostics.counters[source].load(std::memory_order_relaxed);
}

void qv_Diagnostics_WriteFile(int source, const char* file_name) {
    if (source < 0 || source >= kQvDiagnosticSources || !file_name) return;
    char* ring = g_diagnostics.rings[source].load(std::memory_order_acquire);
    if (!ring) return;
    char name[1024];
    CopyCut(name, file_name, sizeof name - 1);
    // The diagnostics share the log's file operations: the engine's file layer once it has started,
    // plain stdio before that.
    const qvLogFileIO& io = qv_Log_GetFileIO();
    void* file = io.open(name, "wb");
    if (!file) return;

    const std::uint32_t count = g_diagnostics.counters[source].load(std::memory_order_relaxed);
    const std::uint32_t lines = RingLines();
    const std::uint32_t kept = count < lines ? count : lines;
    const std::uint64_t oldest = count < lines ? 0 : count % lines;
    for (std::uint32_t i = 0; i < kept; ++i) {
        const char* slot = SlotOf(ring, oldest + i);
        io.write(slot, strnlen(slot, kQvDiagnosticLineChars), file);
        io.write("\r\n", 2, file);
    }
    io.close(file);
}

void qv_Diagnostics_Dump() {
    for (int source = 0; source < kQvDiagnosticSources; ++source) {
        if (!g_diagnostics.rings[source].load(std::memory_order_acquire)) continue;
        // Day-month-year with a two-digit year, then hours and minutes.
        QV::DateTime now;
        now.SetToNow();
        const std::string date = qv_DateTime_FormatDate(&now, 3, false);
        const std::string clock = qv_DateTime_FormatFileNameTime(&now);
        char name[512];
        std::snprintf(name, sizeof name, "Diagnostic_Dump_%s_%s_%d", date.c_str(), clock.c_str(), source);
        qv_Diagnostics_WriteFile(source, name);
    }
}

void qv_Diagnostics_Reset() {
    qvLockGuard guard(g_diagnostics.ringLock);
    ResetLocked();
}

void qv_Diagnostics_ResetState() {
    qv_Diagnostics_Reset();
    qv_ProcessState_Reset(g_diagnostics);
}

void qv_Diagnostics_SetResimulationQuery(qvDiagnosticsResimulationQuery query) {
    g_diagnostics.resimulating.store(query, std::memory_order_release);
}

void qv_Diagnostics_SetRingLinesForTesting(std::uint32_t lines) {
    qvLockGuard guard(g_diagnostics.ringLock);
    ResetLocked();
    g_diagnostics.ringLines.store(lines > 0 ? lines : 1, std::memory_order_relaxed);
}

// ---- Indentation --------------------------------------------------------------------------------

void qv_Debug_Indent() {
    if (t_state.depth < kMaxIndent) ++t_state.depth;
}

void qv_Debug_Outdent() {
    if (t_state.depth > 0) --t_state.depth;
}

int qv_Debug_GetIndent() { return t_state.depth; }

void qv_Debug_SetIndentBlank() {
    QV_ASSERT_MSG(t_state.depth >= 0 && t_state.depth <= kMaxIndent, "an indent depth with a prefix");
    std::strcpy(t_state.prefix[t_state.depth], "   ");
}

void qv_Debug_SetIndentNumber(int number) {
    QV_ASSERT_MSG(t_state.depth >= 0 && t_state.depth <= kMaxIndent, "an indent depth with a prefix");
    std::snprintf(t_state.prefix[t_state.depth], kPrefixChars, "%d> ", number);
}
