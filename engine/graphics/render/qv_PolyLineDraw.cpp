// Poly-line vertices, their commit and the two line draw callbacks.
#include "engine/graphics/render/qv_PolyLineDraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/render/qv_MaterialDraw.h"
#include "engine/maths/curves/qv_PolyLine.h"

namespace {

// The one block of the poly-line draw: the transient handle and the start word its allocation fills.
struct PolyLineVertexBlock {
    // Clearing resets just the range in here; the vertex pointer and start keep their old values,
    // so the range alone tells whether there is something to draw.
    qvDynamicVertexSpace handle;
    std::uint32_t start = 0;
};

// Allocation, commit, draw and clear all reach the same record through this. A second allocation
// overwrites the first, so chunks cannot be nested or prepared ahead.
PolyLineVertexBlock& Block() {
    static PolyLineVertexBlock block;
    return block;
}

void DrawRange(QV::RenderContext* context, const qvPolyLineDrawItem* item, std::uint32_t topology) {
    const PolyLineVertexBlock& block = Block();
    QV::Graphics::CommandProcessor* processor = context ? context->GetCommandProcessor() : nullptr;
    if (!processor || !item || !block.handle.range) return;
    processor->DrawPrimitives(block.handle.range, topology, item->primitiveCount, block.start);
}

// Writes one vertex: the position, then the colour when the format carries one.
std::uint8_t* WriteVertex(std::uint8_t* out, const qvPolyLinePoint& point, bool colours) {
    // A vertex takes 12 bytes, or 16 with colour, packed without gaps; the returned pointer is
    // where the next one starts.
    std::memcpy(out, &point.position, 12);
    out += 12;
    if (colours) {
        std::memcpy(out, &point.colour, 4);
        out += 4;
    }
    return out;
}

}  // namespace

void* qv_PolyLine_AllocVertices(std::uint32_t format, std::uint32_t count) {
    PolyLineVertexBlock& block = Block();
    // Starts from a fresh handle, so a range left by an earlier chunk cannot be drawn if this
    // allocation fails.
    block.handle = qvDynamicVertexSpace{};
    qv_DynamicVertices_Allocate(&block.handle, format, count, &block.start);
    return block.handle.vertices;
}

bool qv_PolyLine_CommitVertices(QV::RenderContext* /*context*/) {
    return qv_DynamicVertices_Commit(&Block().handle) != nullptr;
}

void qv_PolyLine_DrawLineList(QV::RenderContext* context, const qvPolyLineDrawItem* item) {
    DrawRange(context, item, QV::Graphics::kQvTopologyLineList);
}

void qv_PolyLine_DrawLineStrip(QV::RenderContext* context, const qvPolyLineDrawItem* item) {
    DrawRange(context, item, QV::Graphics::kQvTopologyLineStrip);
}

void qv_PolyLine_ClearVertices() { Block().handle.range = nullptr; }

const qvDynamicVertexRange* qv_PolyLine_GetCommittedRange() { return Block().handle.range; }

// Splits the points into chunks and takes each through allocate, write, commit, routine and clear
// before the next reuses the block. A strip of 4500 points gives chunks of 2000, 2000 and 502
// points, which draw 1999 + 1999 + 501 = 4499 lines.
int qv_PolyLine_DrawChunks(QV::RenderContext* context, const QV::PolyLine& line, qvPolyLineDrawRoutine routine,
                           void* user) {
    if (line.count < 2 || !routine) return 0;
    const bool list = (line.flags & kQvPolyLineList) != 0;
    // The list flag wins: separate pairs have no end to join to the start.
    const bool closed = !list && (line.flags & kQvPolyLineClosed) != 0;
    const bool colours = (line.flags & kQvPolyLineVertexColours) != 0;
    const std::uint32_t format = colours ? kQvPolyLineColourVertexFormat : kQvPolyLineVertexFormat;

    // The linked points are gathered for access by index. From here on the number of nodes found
    // sets the limits, and the line's count merely sizes the reservation.
    std::vector<const qvPolyLinePoint*> points;
    points.reserve(static_cast<std::size_t>(line.count));
    for (const qvPolyLinePoint* p = line.first; p; p = p->next) points.push_back(p);
    // A list draws whole pairs only: an odd last point has no partner.
    const std::size_t usable = list ? points.size() & ~std::size_t{1} : points.size();

    int drawn = 0;
    std::size_t from = 0;
    // At least two points must remain, since one alone makes no line.
    while (from + 1 < usable) {
        // The chunk size has to stay even, or a list's pair would be split between two chunks.
        const std::size_t to = std::min(usable, from + kQvPolyLineChunkPoints);
        const bool last = to == usable;
        // The closing vertex comes on top of the chunk's points, so a final chunk of 2000 points
        // can need 2001 vertices. A closed line of 3 points takes 4 vertices and draws 3 lines.
        const auto vertices = static_cast<std::uint32_t>(to - from + (closed && last ? 1 : 0));
        auto* out = static_cast<std::uint8_t*>(qv_PolyLine_AllocVertices(format, vertices));
        // Without memory the rest of the line is dropped, and the result counts the chunks drawn
        // so far.
        if (!out) break;
        for (std::size_t i = from; i < to; ++i) out = WriteVertex(out, *points[i], colours);
        if (closed && last) WriteVertex(out, *points.front(), colours);
        if (qv_PolyLine_CommitVertices(context)) {
            // The item lives on the stack and the range is cleared below, so the routine must
            // finish with both before it returns. Six vertices make 3 primitives as a list and 5
            // as a strip.
            const qvPolyLineDrawItem item{list ? vertices / 2 : vertices - 1};
            routine(context, list ? qv_PolyLine_DrawLineList : qv_PolyLine_DrawLineStrip, &item, user);
            ++drawn;
        }
        // Runs after a failed commit too; that chunk is skipped and not counted, and the loop goes
        // on to the next.
        qv_PolyLine_ClearVertices();
        if (last) break;
        // A strip goes on from the chunk's last point; a list from the next pair.
        from = list ? to : to - 1;
    }
    return drawn;
}

namespace {

// The result can still be null when there is no default material, so both callers test it.
QV::Material* MaterialOf(const QV::PolyLine& line) { return line.material ? line.material : qv_Material_GetDefault(); }

// A chunk's draw through the material: its callback run after each pass is applied.
struct MaterialChunk {
    // Borrowed pointers: the record sits on the stack of qv_PolyLine_Draw and lasts for its chunk
    // loop.
    const QV::Graphics::RenderContext* pass;
    QV::Material* material;
    std::uint32_t format;
};
struct ChunkCall {
    QV::RenderContext* context;
    qvPolyLineDrawCallback callback;
    const qvPolyLineDrawItem* item;
};

// Fits the chunk loop's routine signature to the material draw. The lambda captures nothing, so
// the callback, context and item travel through the data pointer to a local record.
void DrawChunkWithMaterial(QV::RenderContext* context, qvPolyLineDrawCallback callback, const qvPolyLineDrawItem* item,
                           void* user) {
    const auto* chunk = static_cast<const MaterialChunk*>(user);
    ChunkCall call{context, callback, item};
    qv_Renderer_DrawWithMaterial(
        *chunk->pass, *chunk->material,
        [](QV::Graphics::CommandProcessor&, void* data) -> std::uint8_t {
            const auto* c = static_cast<const ChunkCall*>(data);
            c->callback(c->context, c->item);
            return 1;
        },
        &call, chunk->format);
}

int CollectLine(QV::PolyLine* line, QV::Lump* lump, std::uint32_t, QV::Graphics::DrawList* list) {
    // Applies the same two-point minimum as the chunk loop, so a line that would draw nothing is
    // not queued.
    if (!line || !lump || !list || list->passKind != 0 || line->count < 2) return 0;
    QV::Material* material = MaterialOf(*line);
    if (!material) return 0;
    // The entry goes straight into the list, and the function returns 0 whether or not it queued
    // one.
    list->Append(kQvBucketNoSortAlpha, QV::Graphics::RenderBucketEntry{lump, nullptr, material, 0.0f, 0});
    return 0;
}

void DrawLine(QV::PolyLine* line, QV::Graphics::RenderContext* pass) {
    if (line && pass) qv_PolyLine_Draw(*pass, *line);
}

// Has static storage, so the pointer handed over at installation stays valid for the whole run.
constexpr qvPolyLineDrawSlot kDisplay = {CollectLine, DrawLine};

}  // namespace

int qv_PolyLine_Draw(const QV::Graphics::RenderContext& pass, const QV::PolyLine& line) {
    QV::Material* material = MaterialOf(line);
    if (!pass.processor || !material) return 0;
    // Two context types meet here: the pass is what the material draw takes, while this local one
    // just carries the pass's processor to the line callbacks.
    QV::RenderContext context;
    context.SetCommandProcessor(pass.processor);
    // The format is chosen by the same flag as in qv_PolyLine_DrawChunks; the two choices must
    // agree, or the material would be set up for a different vertex layout than the one written.
    MaterialChunk chunk{&pass, material,
                              (line.flags & kQvPolyLineVertexColours) ? kQvPolyLineColourVertexFormat : kQvPolyLineVertexFormat};
    return qv_PolyLine_DrawChunks(&context, line, DrawChunkWithMaterial, &chunk);
}

void qv_PolyLine_InstallDisplay() { qv_PolyLine_SetDrawSlot(&kDisplay); }
void qv_PolyLine_RemoveDisplay() { qv_PolyLine_SetDrawSlot(nullptr); }
