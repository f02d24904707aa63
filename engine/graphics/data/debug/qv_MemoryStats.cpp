/*
 * Keeps the graphics memory counters and, while the display is open, the histories and graphs made
 * from them. Opening creates the set; each sample refreshes the counters, adds a point to every
 * history and raises the graph tops when needed; drawing refreshes the counters again for its text
 * but adds no points. The counters are global and outlive the set. A null set means the display is
 * closed, and sampling and drawing then do nothing.
 */
#include "engine/graphics/data/debug/qv_MemoryStats.h"

#include <cstdio>
#include <memory>

#include "engine/graphics/device/qv_DisplayTarget.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/system/diag/qv_Log.h"

namespace {

constexpr std::uint32_t kYellow = 0xFFFFFF00u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kRed = 0xFFFF0000u;

// Panel places: the memory panel on the left, the eviction panel beside it at x = 600. The text lines
// sit above each panel (line i at y + 20 i - 60).
constexpr int kMemoryPanelX = 40;
// The memory panel ends at 40 + 500 = 540, which leaves 60 pixels between the two.
constexpr int kEvictionPanelX = 600;
constexpr int kPanelY = 100;
constexpr int kPanelWidth = 500;
constexpr int kPanelHeight = 200;

qvGraphicsMemoryCounters g_counters;
std::unique_ptr<QV::Graphics::MemoryStatsSet> g_set;
// The samples the open display took.
std::uint32_t g_samples = 0;

// The label colour is not set here, so the text lines above the panel use StatGraph's own default.
QV::StatGraph MakePanel(int x, float fullScale, float peak) {
    QV::StatGraph graph;
    graph.x = x;
    graph.y = kPanelY;
    graph.width = kPanelWidth;
    graph.height = kPanelHeight;
    graph.labelX = x;
    graph.divisions = 8;
    graph.maximum = fullScale;
    graph.peak = peak;
    graph.showLabels = false;
    graph.axisColour = 0xFFFFFFFFu;
    graph.abovePeakColour = 0xFF808080u;
    graph.captionColour = 0xFFFFFFFFu;
    return graph;
}

// With a panel at y = 100 the three lines are at 40, 60 and 80, the last one 20 pixels above the
// panel's top edge.
void DrawLines(const QV::StatGraph& panel, const char* const lines[3]) {
    for (int i = 0; i < 3; ++i) qv_StatGraph_DrawLabel(panel, lines[i], panel.labelColour, panel.x, panel.y + 20 * i - 60);
}

}  // namespace

// Hands out the live record, not a copy: a write through the reference shows up in the next sample
// and drawing.
qvGraphicsMemoryCounters& qv_Graphics_GetMemoryCounters() { return g_counters; }

// Reads the adapter's capacities, not current use, so the curves normally stay flat. If the
// graphic system or the description is unavailable, the previous figures stay.
void qv_Graphics_ReadMemoryCounters() {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    qvDXGIAdapterDesc desc{};
    if (!use || !use->GetDisplayTarget().GetAdapterDesc(&desc)) return;
    // Bytes to KB: 8 GB, 8589934592 bytes, becomes 8388608. The total is the sum of the shifted
    // figures, so it matches the two lines shown above it.
    g_counters.videoMemory = desc.dedicatedVideoMemory >> 10;
    g_counters.systemMemory = desc.sharedSystemMemory >> 10;
    g_counters.total = g_counters.videoMemory + g_counters.systemMemory;
    // left out(graphics/device): the resource counts per eviction priority: nothing describes which
    // resource gets which priority, so the device sets none and the five counts stay 0.
}

namespace QV::Graphics {

void CreateMemoryStats() {
    // Opening an open display keeps its histories, raised graph tops and sample count.
    if (g_set) return;
    g_set = std::make_unique<MemoryStatsSet>();
    // The graph top is in KB as the counters are, so it starts at 512 MB; sampling raises it once
    // the total is larger.
    g_set->memoryGraph = MakePanel(kMemoryPanelX, 524288.0f, 1048576.0f);
    g_set->evictionGraph = MakePanel(kEvictionPanelX, 67108864.0f, 4194304.0f);
    g_samples = 0;
}

void DestroyMemoryStats() {
    // What the display showed while it was open stays in the log once it closes.
    if (g_set)
        qv_Log("Memory display: closed after %u samples: GPU VRAM %llu KB, SRAM %llu KB, total %llu KB (graph top %.0f); "
               "eviction priorities %llu %llu %llu %llu %llu",
               g_samples, static_cast<unsigned long long>(g_counters.videoMemory),
               static_cast<unsigned long long>(g_counters.systemMemory), static_cast<unsigned long long>(g_counters.total),
               static_cast<double>(g_set->memoryGraph.maximum),
               static_cast<unsigned long long>(g_counters.evictionPriority[0]),
               static_cast<unsigned long long>(g_counters.evictionPriority[1]),
               static_cast<unsigned long long>(g_counters.evictionPriority[2]),
               static_cast<unsigned long long>(g_counters.evictionPriority[3]),
               static_cast<unsigned long long>(g_counters.evictionPriority[4]));
    // Must follow the log call, which reads the graph top from the set. Closing a closed display
    // logs nothing and changes nothing.
    g_set.reset();
}

MemoryStatsSet* GetMemoryStats() { return g_set.get(); }

// Refreshes the counters first, so it works with the display closed too. Any of the three pointers
// may be null; if the refresh fails, the last known figures are returned.
void GetMemoryFigures(std::uint64_t* video, std::uint64_t* system, std::uint64_t* total) {
    qv_Graphics_ReadMemoryCounters();
    if (video) *video = g_counters.videoMemory;
    if (system) *system = g_counters.systemMemory;
    if (total) *total = g_counters.total;
}

// Can be called any number of times between samples without moving the curves, since points are
// added by qv_MemoryStats_Sample alone.
void DrawMemoryStats(Renderer* /*renderer*/) {
    MemoryStatsSet* set = g_set.get();
    if (!set) return;
    // left out(graphics/data): the calling thread's text-style override cleared while the overlay draws and
    // put back after: the text layer keeps no per-thread style override, so the lines always draw plain.
    std::uint64_t video = 0, system = 0, total = 0;
    GetMemoryFigures(&video, &system, &total);
    char memory[3][64];
    // The cast matches %d; a figure in KB fits an int up to about 2 TB.
    std::snprintf(memory[0], sizeof memory[0], "GPU VRAM  : %d", static_cast<int>(video));
    std::snprintf(memory[1], sizeof memory[1], "GPU SRAM  : %d", static_cast<int>(system));
    std::snprintf(memory[2], sizeof memory[2], "GPU TOTAL : %d", static_cast<int>(total));
    const char* const memoryLines[3] = {memory[0], memory[1], memory[2]};
    const StatGraph& memoryPanel = set->memoryGraph;
    DrawLines(memoryPanel, memoryLines);
    qv_StatGraph_DrawGrid(memoryPanel);
    // Each curve's colour must match its legend label below, as nothing else links the two.
    qv_DebugGraph_DrawCountHistory(set->video, memoryPanel, kYellow);
    qv_DebugGraph_DrawCountHistory(set->system, memoryPanel, kBlue);
    qv_DebugGraph_DrawCountHistory(set->total, memoryPanel, kGreen);
    // The legend sits on the panel's bottom edge, at y = 100 + 200 = 300, with labels at x = 40,
    // 220 and 420.
    const int legendY = memoryPanel.y + memoryPanel.height;
    qv_StatGraph_DrawLabel(memoryPanel, "VRAM", kYellow, memoryPanel.x, legendY);
    qv_StatGraph_DrawLabel(memoryPanel, "SYSTEM RAM", kBlue, memoryPanel.x + 180, legendY);
    qv_StatGraph_DrawLabel(memoryPanel, "TOTAL RAM", kGreen, memoryPanel.x + 380, legendY);

    char eviction[3][64];
    // The eviction counts come straight from the global record, because GetMemoryFigures returns
    // just the memory figures. The text covers priorities 2 to 4, while the graph below draws all
    // five.
    std::snprintf(eviction[0], sizeof eviction[0], "MED EVICT : %d", static_cast<int>(g_counters.evictionPriority[2]));
    std::snprintf(eviction[1], sizeof eviction[1], "HIGH EVICT : %d", static_cast<int>(g_counters.evictionPriority[3]));
    std::snprintf(eviction[2], sizeof eviction[2], "MAX  EVICT : %d", static_cast<int>(g_counters.evictionPriority[4]));
    const char* const evictionLines[3] = {eviction[0], eviction[1], eviction[2]};
    const StatGraph& evictionPanel = set->evictionGraph;
    DrawLines(evictionPanel, evictionLines);
    qv_StatGraph_DrawGrid(evictionPanel);
    static constexpr std::uint32_t kEvictionColours[5] = {kGreen, kGreen, kGreen, kYellow, kRed};
    // Priorities 0 to 2 share green, so their curves can't be told apart by colour.
    for (int i = 0; i < 5; ++i) qv_DebugGraph_DrawCountHistory(set->eviction[i], evictionPanel, kEvictionColours[i]);
    qv_StatGraph_DrawLabel(evictionPanel, "EVICTION PRIORITY", evictionPanel.captionColour, evictionPanel.x,
                           evictionPanel.y + evictionPanel.height);
}

}  // namespace QV::Graphics

void qv_MemoryStats_SetMonitor(bool on) {
    if (on)
        QV::Graphics::CreateMemoryStats();
    else
        QV::Graphics::DestroyMemoryStats();
}

// Adds one point to each of the eight histories per call, which keeps them aligned in time. The
// caller's rate therefore sets the graphs' time scale.
void qv_MemoryStats_Sample() {
    QV::Graphics::MemoryStatsSet* set = g_set.get();
    if (!set) return;
    qv_Graphics_ReadMemoryCounters();
    ++g_samples;
    // Histories hold 32-bit counts, enough for figures in KB below 4 TB.
    qv_DebugGraph_PushCount(&set->video, static_cast<std::uint32_t>(g_counters.videoMemory));
    qv_DebugGraph_PushCount(&set->system, static_cast<std::uint32_t>(g_counters.systemMemory));
    qv_DebugGraph_PushCount(&set->total, static_cast<std::uint32_t>(g_counters.total));
    // The top only rises while the display is open, so the scale doesn't jump back. With 8 GB of
    // video and 16 GB of shared memory the total is 25165824 KB, and the first sample lifts the
    // top from 524288 to that. The peak mark stays as created.
    if (static_cast<float>(g_counters.total) > set->memoryGraph.maximum) set->memoryGraph.maximum = static_cast<float>(g_counters.total);
    for (int i = 0; i < 5; ++i) {
        const std::uint64_t count = g_counters.evictionPriority[i];
        qv_DebugGraph_PushCount(&set->eviction[i], static_cast<std::uint32_t>(count));
        // Here the peak moves with the top. Until a count exceeds the initial top, the peak keeps
        // its lower starting value; a count of 70000000 sets both to 70000000.
        if (static_cast<float>(count) > set->evictionGraph.maximum) {
            set->evictionGraph.maximum = static_cast<float>(count);
            set->evictionGraph.peak = static_cast<float>(count);
        }
    }
}
