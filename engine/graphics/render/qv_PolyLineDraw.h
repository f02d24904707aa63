// Drawing poly-line lump objects: a poly-line's points become transient line vertices, committed at once
// to the renderer's dynamic vertex memory and drawn as a line list (separate pairs) or a line strip.
//
// The vertices go through one process-wide block: allocate, write, commit, draw, clear. Its handle's
// range is what the two draw callbacks draw from; after clearing, a callback draws nothing until the next
// commit, so a draw routine that calls back late cannot draw a stale range.
//
// Chunks: at most 2000 points are placed at once. A strip's next chunk starts again at the last point of
// the previous one, so the line has no gap; a list's chunks hold whole pairs. A closed strip ends with the
// first point once more.
//
// Threads: the block is one record, used by one chunk at a time on the thread that draws the 3D scene.
#pragma once

#include <cstdint>

#include "engine/graphics/device/qv_DynamicVertices.h"

namespace QV {
class PolyLine;
class RenderContext;
namespace Graphics {
struct RenderContext;
}
}  // namespace QV

// Vertex formats of the poly-line draw: position only, and position with an ARGB colour (the poly-line
// carries per-point colours).
inline constexpr std::uint32_t kQvPolyLineVertexFormat = 0x4;
inline constexpr std::uint32_t kQvPolyLineColourVertexFormat = 0x804;
// Points placed at once.
inline constexpr int kQvPolyLineChunkPoints = 2000;

// What a draw callback is handed with the render context: the primitives to draw.
struct qvPolyLineDrawItem {
    std::uint32_t primitiveCount = 0;
};

// Transient vertices of the format for count vertices in the block; their data, or null when none could
// be had (count 0 or no scratch memory).
void* qv_PolyLine_AllocVertices(std::uint32_t format, std::uint32_t count);
// The block's vertices placed in GPU memory; false when no memory could be had (nothing will draw).
bool qv_PolyLine_CommitVertices(QV::RenderContext* context);
// The draw callbacks: the committed range drawn with the context's command processor as a line list or
// a line strip of the item's primitives, from the block's start. Nothing without a committed range, a
// processor or primitives.
void qv_PolyLine_DrawLineList(QV::RenderContext* context, const qvPolyLineDrawItem* item);
void qv_PolyLine_DrawLineStrip(QV::RenderContext* context, const qvPolyLineDrawItem* item);
// Forgets the committed range (after the draw).
void qv_PolyLine_ClearVertices();
// The committed range the callbacks would draw (null after clearing).
const qvDynamicVertexRange* qv_PolyLine_GetCommittedRange();

// The draw routine a chunk goes through: it prepares the draw's passes and calls the callback with the
// item before it returns.
using qvPolyLineDrawCallback = void (*)(QV::RenderContext*, const qvPolyLineDrawItem*);
using qvPolyLineDrawRoutine = void (*)(QV::RenderContext* context, qvPolyLineDrawCallback callback,
                                       const qvPolyLineDrawItem* item, void* user);

// Draws the poly-line chunk by chunk through the routine (format 0x804 with per-point colours, else 4;
// a list's primitives are vertices / 2, a strip's vertices - 1). Returns the chunks drawn; 0 for fewer
// than two points or when no vertex memory could be had.
int qv_PolyLine_DrawChunks(QV::RenderContext* context, const QV::PolyLine& line, qvPolyLineDrawRoutine routine,
                           void* user);

// The poly-line display, the poly-lines' draw slot: a pass's draw list (the main pass only) takes the
// line's lump with its material (the engine's default material without one) into the unsorted alpha
// bucket; the pass then draws the line chunk by chunk through every pass of that material's technique for
// the line's vertex format. Returns the chunks drawn; 0 without a processor, a material or two points.
// left out(graphics/render): the diamond and arrow markers of flags 0x8, 0x10 and 0x20 (model lumps placed
// and drawn at each point inside the pass: the renderer draws models only from the queued items of their
// own lumps).
int qv_PolyLine_Draw(const QV::Graphics::RenderContext& pass, const QV::PolyLine& line);
// Installs the display as the poly-lines' draw slot (engine start-up); RemoveDisplay takes it out.
void qv_PolyLine_InstallDisplay();
void qv_PolyLine_RemoveDisplay();
