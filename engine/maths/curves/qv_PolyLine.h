// qv_PolyLine: a chain of 3D points used to show and to follow paths.
//
// The points are small records on the engine heap, linked in order from first to last; the poly-line
// owns them and frees them all when it is destroyed. Flags say how the line is drawn (a strip or a list
// of separate pairs, closed, per-point colours, markers) and whether the queries treat it as closed.
//
// Queries measure two ways: Length and NearestPoint work on straight segment lengths, while
// PointAtPercent spreads the percentage over the SQUARED segment lengths (so a segment twice as long
// takes four times the share). NearestPoint's distance along the line reads the stored per-point
// distances, which only UpdateDistances, Write with distances and Read fill in.
//
// A poly-line is a lump object (thread-safe count, one reference at creation, class word 1) that hangs
// on a scene lump as a drawable object; its object-file chunk is the bare tag "LINE" (points are not
// saved). Its draw slot (the draw-list entry and the draw) forwards to the renderer's poly-line display,
// which the renderer installs (qv_PolyLine_SetDrawSlot); without one a poly-line draws nothing. The points
// are drawn where they stand (world positions).
//
// Used from one thread at a time; nothing here locks.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/lump/qv_LumpObject.h"

// Flags of a poly-line.
inline constexpr std::uint32_t kQvPolyLineList = 0x1;           // pairs of points form separate lines
inline constexpr std::uint32_t kQvPolyLineClosed = 0x2;         // the last point joins the first
inline constexpr std::uint32_t kQvPolyLineVertexColours = 0x4;  // draw with the per-point colours
inline constexpr std::uint32_t kQvPolyLineMarkers = 0x8;        // a diamond marker at every point
inline constexpr std::uint32_t kQvPolyLineArrows = 0x10;        // an arrow marker on every segment
inline constexpr std::uint32_t kQvPolyLineColourMarkers = 0x20; // the first point's markers blue, the selected one's red

inline constexpr std::uint32_t kQvPolyLineWhite = 0xFFFFFFFFu;

// Codes of qv_PolyLine_PointAtPercent.
inline constexpr int kQvPolyLineErrNoLine = 21;        // the poly-line is null
inline constexpr int kQvPolyLineErrTooFewPoints = 30;  // fewer than two points

// One point, allocated zero-filled from the engine heap.
struct qvPolyLinePoint {
    qvPolyLinePoint* next;  // null for the last point
    std::uint32_t colour;   // ARGB; 0xFFFFFFFF for a new point
    float distance;         // to the next point (the last point: back to the first); see above
    qvV3 position;
    std::uint32_t user_value;  // carried through the text form; nothing else reads it
};

namespace QV {
class Material;

class PolyLine : public LumpObject {
public:
    PolyLine() : LumpObject(1) {}
    // Frees every point.
    ~PolyLine() override;

    // Writes the tag "LINE" only.
    void Serialise(Lump* lump, LumpWriter& out) override;
    // Always possibly seen.
    int TestVisibility(const qvPlane* /*planes*/, Lump* /*lump*/, std::uint32_t /*spare*/) override { return 2; }
    PolyLine* AsPolyLine() override { return this; }
    // The draw slot: through the installed display (nothing without one).
    int CollectDrawItems(Lump* lump, std::uint32_t passMask, Graphics::DrawList* list) override;
    void Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;

    // Invariants: count is the number of linked points; last->next is null; first and last are both
    // null or both set.
    int count = 0;
    float marker_scale = 1.0f;
    qvPolyLinePoint* first = nullptr;
    qvPolyLinePoint* last = nullptr;
    std::uint32_t flags = 0;
    Material* material = nullptr;  // borrowed; none: the engine's default material
};

}  // namespace QV

// The renderer's poly-line display, which the draw slot forwards to: the draw-list entry of a pass, and the
// draw of that entry with the pass's context.
struct qvPolyLineDrawSlot {
    int (*collect)(QV::PolyLine* line, QV::Lump* lump, std::uint32_t passMask, QV::Graphics::DrawList* list);
    void (*draw)(QV::PolyLine* line, QV::Graphics::RenderContext* context);
};
// Installs the display (null: none); the slot is kept by the caller for as long as it is installed.
void qv_PolyLine_SetDrawSlot(const qvPolyLineDrawSlot* slot);

// ---- Creation -------------------------------------------------------------------------------------

// A new empty poly-line holding one reference (marker scale 1, flags 0).
QV::PolyLine* qv_PolyLine_Create();
// A new poly-line with the source's flags and a copy of each point's position and colour (distances
// and user values zero, marker scale 0). It comes back holding ONE reference, like qv_PolyLine_Create:
// the caller releases it once.
QV::PolyLine* qv_PolyLine_Clone(const QV::PolyLine* source);

// ---- Adding and removing points --------------------------------------------------------------------
// New points are appended at the end, start zero-filled with colour 0xFFFFFFFF and raise the count. A
// point that cannot be allocated is not added (the memory manager records its error).

void qv_PolyLine_AddPoint(QV::PolyLine* line, float x, float y, float z);
void qv_PolyLine_AddColouredPoint(QV::PolyLine* line, std::uint32_t colour, float x, float y, float z);
void qv_PolyLine_AddPointV(QV::PolyLine* line, const qvV3& position, std::uint32_t colour);
// Appends a zero point (white) and returns it for the caller to fill; null when it cannot be allocated.
qvPolyLinePoint* qv_PolyLine_AppendEmptyPoint(QV::PolyLine* line);
// Inserts a new point at a link of the chain (&line->first or some point's &next): the new point takes
// over what the link pointed at, and becomes the last point when the link was empty. Returns it.
qvPolyLinePoint* qv_PolyLine_InsertPoint(QV::PolyLine* line, qvPolyLinePoint** link, const qvV3& position);
// Moves the first point to the end with a new position (a trail of fixed length). Nothing on an empty
// line.
void qv_PolyLine_CyclePoint(QV::PolyLine* line, float x, float y, float z);
// Removes and frees the point at a zero-based index; an index outside the line changes nothing.
void qv_PolyLine_RemovePoint(QV::PolyLine* line, int index);
// Keeps the first n points (frees the rest) when n is below the count.
void qv_PolyLine_Truncate(QV::PolyLine* line, int n);
// Frees every point.
void qv_PolyLine_Clear(QV::PolyLine* line);
// Reverses the chain in place: the old first point becomes the last.
void qv_PolyLine_Reverse(QV::PolyLine* line);

// ---- Reading the line --------------------------------------------------------------------------------

// Counts the points by walking the chain.
int qv_PolyLine_CountPoints(const QV::PolyLine* line);
// Copies the position of the point at the index into out; writes nothing for an index outside the line
// or a null out.
void qv_PolyLine_GetPoint(const QV::PolyLine* line, int index, qvV3* out);
// Sum of the straight distances between consecutive points; a closed line's closing segment is not
// counted.
float qv_PolyLine_Length(const QV::PolyLine* line);
// Stores in each point the distance to its successor, and in the last point the distance to the first.
void qv_PolyLine_UpdateDistances(QV::PolyLine* line);
// The point of the line nearest to query (segments in order, a closed line's closing segment last; on
// equal distances the earlier segment wins). Returns the nearest segment's start point; nearest
// receives the point, along_squared the square of the distance along the line from the first point
// (from the stored distances). With fewer than two points returns the first point (or null) and
// writes nothing.
qvPolyLinePoint* qv_PolyLine_NearestPoint(const QV::PolyLine* line, const qvV3& query, qvV3* nearest,
                                          float* along_squared);
// The point at a percentage of the line measured on squared segment lengths (percentages above 100
// wrap round by 100), with the direction of its segment and, when record is given, the segment's
// start point. Returns 0, or records and returns 21 (null line) or 30 (fewer than two points).
int qv_PolyLine_PointAtPercent(const QV::PolyLine* line, float percent, qvV3* point, qvV3* direction,
                               qvPolyLinePoint** record);
