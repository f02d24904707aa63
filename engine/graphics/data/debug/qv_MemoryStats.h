// The GPU memory overlay: the render device's video memory, shared system memory and their total (in KiB)
// as text and as curves over the last 64 frames, and the number of resources per eviction priority with a
// graph of its own.
//
// The graph set (eight histories and two graph panels) exists only while the overlay is on: the debug
// tools create and destroy it. While it exists, the graphics frame samples the figures once a frame
// (qv_MemoryStats_Sample) and draws the overlay (DrawMemoryStats); without it both do nothing.
//
// The figures are the graphics memory counter record, refreshed from the render device's adapter under the
// graphics system's use (qv_Graphics_ReadMemoryCounters).
//
// Threads: the main thread (the graphics frame).
#pragma once

#include <cstdint>

#include "engine/debugging/qv_StatHistory.h"
#include "engine/graphics/data/debug/qv_StatGraph.h"

namespace QV {
class Renderer;
}

// The graphics memory counter record: 64-bit figures in KiB and the resource counts of the five eviction
// priorities (minimum, low, medium, high, maximum).
struct qvGraphicsMemoryCounters {
    std::uint64_t videoMemory = 0;
    std::uint64_t systemMemory = 0;
    std::uint64_t total = 0;
    std::uint64_t evictionPriority[5] = {};
};

// The record the graphics keep; refreshed by qv_Graphics_ReadMemoryCounters.
qvGraphicsMemoryCounters& qv_Graphics_GetMemoryCounters();
// Refreshes the record from the open display's adapter (figures left alone without one).
void qv_Graphics_ReadMemoryCounters();

namespace QV::Graphics {

// The overlay's histories and panels.
struct MemoryStatsSet {
    qv_DebugGraph_CountHistory video, system, total;
    qv_DebugGraph_CountHistory eviction[5];
    StatGraph memoryGraph;
    StatGraph evictionGraph;
};

// Creates the set (histories empty, the panels at their places and scales); a second call keeps the set.
void CreateMemoryStats();
void DestroyMemoryStats();
// The set while the overlay is on, else null.
MemoryStatsSet* GetMemoryStats();
// Refreshes the record and gives video memory, system memory and total (KiB); null outputs are skipped.
void GetMemoryFigures(std::uint64_t* video, std::uint64_t* system, std::uint64_t* total);
// Draws the overlay's lines, panels and curves into the screen's 2D list; nothing while the set does not
// exist.
void DrawMemoryStats(Renderer* renderer);

}  // namespace QV::Graphics

// The console's GPU monitor ("qv_GPUMon"): on creates the set, off destroys it (engine start-up installs
// it as the console's hook; shut-down switches it off).
void qv_MemoryStats_SetMonitor(bool on);

// Appends the current figures to the histories (the low 32 bits of each) and raises the panels' full-scale
// values to the largest figures seen (the eviction panel's peak with it). Nothing while the set does not
// exist.
void qv_MemoryStats_Sample();
