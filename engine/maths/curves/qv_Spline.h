// qv_Spline: the engine's 3D path, a ring of knots joined by cubic Hermite segments.
//
// Each knot has a position, an in tangent (the derivative with which the previous segment arrives) and
// an out tangent (with which its own segment leaves), and caches the cubic of its segment to the next
// knot, P(t) = A t³ + B t² + C t + D for t in [0, 1], with that segment's arc length. The knots form a
// circular doubly linked ring (one knot points to itself). Every knot has a segment, the last one's
// wrapping round to the first; on an open spline that wrap-round segment is kept up to date but is
// not part of the curve:
//
//     open:    K0 ──▶ K1 ──▶ K2   (K2 ··▶ K0 computed, not counted)   segments = knots − 1
//     closed:  K0 ──▶ K1 ──▶ K2 ──▶ K0                                 segments = knots
//
// Segments are named by a signed index from the first knot (−1 is the last knot, counting backwards
// round the ring); a global parameter u in [0, 1] covers the whole curve: x = segments · u, segment =
// trunc(x), t = x − segment.
//
// Arc lengths are measured by adaptive subdivision against the control polygon (to a tolerance in
// world units, at most 14 levels deep) and inverted by Newton steps. Degenerate segments (zero
// length, zero tangent) give non-finite results that callers avoid; a Newton step stops rather than
// divide by a vanishing derivative.
//
// Knot records come from one fixed-size pool of the memory manager (bunches of 2,048, made on the
// first allocation, guarded by the pool's lock; engine shut-down destroys it). When a knot cannot be
// had, error 101 is recorded and the operation leaves the spline unchanged.
//
// A spline is a lump object (thread-safe count, one reference at creation, class word 0) used from one
// thread at a time; its object-file chunk is the tag "SPLN" and the binary record below.
//
// Display: qv_CreatePolyLineFromSpline (qv_SplineLumps.h, with the lumps) samples the spline into a
// poly-line held by a display lump that the spline owns. Lumps live above this library, so the spline
// keeps, with its display lump, the function that deletes it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/curves/qv_PolyLine.h"
#include "engine/maths/lump/qv_LumpObject.h"

namespace QV {
class ITextSectionSource;
}

struct qvSplineKnot {
    qvV3 position;
    qvV3 in_tangent;
    qvV3 out_tangent;
    qvV3 a, b, c, d;  // the cubic of the segment from this knot to the next
    qvSplineKnot* next;
    qvSplineKnot* previous;
    float segment_length;
};

namespace QV {

class Spline : public LumpObject {
public:
    Spline() : LumpObject(0) {}
    // Returns every knot to the pool and deletes the display lump.
    ~Spline() override;

    // Writes the tag "SPLN" and the spline record.
    void Serialise(Lump* lump, LumpWriter& out) override;
    Spline* AsSpline() override { return this; }

    qvSplineKnot* first = nullptr;
    // Open: knots − 1 (0 for zero or one knot); closed: knots.
    int segment_count = 0;
    bool closed = false;
    // Sum of the lengths of the curve's segments; 0 without segments.
    float total_length = 0.0f;
    // Debug-drawing samples per unit of length.
    float debug_sample_density = 3.0f;
    std::uint32_t colour = 0xFFFFFFFFu;
    // The display lump (owned, deleted through delete_display_lump) and its poly-line (the lump's); all
    // three null until qv_CreatePolyLineFromSpline runs.
    Lump* display_lump = nullptr;
    void (*delete_display_lump)(Lump* lump) = nullptr;
    PolyLine* display_line = nullptr;
};

}  // namespace QV

// ---- The knot pool -------------------------------------------------------------------------------------

// A zero-filled knot from the pool (made on first use); null with error 101 recorded when the pool
// cannot grow.
qvSplineKnot* qv_SplineKnot_Alloc();
void qv_SplineKnot_Free(qvSplineKnot* knot);
// Destroys the pool (engine shut-down); the next allocation makes a new one.
void qv_SplineKnot_DestroyPool();

// ---- Knot segments ----------------------------------------------------------------------------------

// The Hermite cubic from the knot (out tangent) to the next knot (its in tangent).
void qv_SplineKnot_UpdateCoefficients(qvSplineKnot* knot);
// Coefficients, then the segment length as the arc length over [0, 1] to 0.01.
void qv_SplineKnot_Update(qvSplineKnot* knot);
void qv_SplineKnot_Position(qvV3* out, const qvSplineKnot* knot, float t);
void qv_SplineKnot_Tangent(qvV3* out, const qvSplineKnot* knot, float t);
// Arc length of the knot's segment from t0 to t1, to within tol.
float qv_SplineKnot_ArcLength(const qvSplineKnot* knot, float t0, float t1, float tol);
// The local t at arc length s from the knot (at most 10 Newton steps, t kept in [0, 1]).
float qv_SplineKnot_ParamAtDistance(const qvSplineKnot* knot, float s, float tol);
// Positions become p·M, tangents turn by the rotation rows only; nothing is recomputed.
void qv_SplineKnot_Transform(qvSplineKnot* knot, const qvM34& m);

// ---- Creation and editing ------------------------------------------------------------------------------

// An empty open spline holding one reference.
QV::Spline* qv_Spline_Create();
// A closed circle in the XZ plane about the origin: knot_count knots (0 means 8) of radius (0 means 1),
// with automatic tangents; a non-zero colour is stored. Null when the knots cannot be had.
QV::Spline* qv_Spline_CreateCircle(int knot_count, float radius, std::uint32_t colour);
// Appends a knot with zero tangents (AddKnotFirst: and makes it the first), then recomputes its and its
// predecessor's segments, the total length and the automatic tangents. Returns the knot, or null.
qvSplineKnot* qv_Spline_AddKnot(QV::Spline* spline, const qvV3& position);
qvSplineKnot* qv_Spline_AddKnotFirst(QV::Spline* spline, const qvV3& position);
// Links a new knot after the knot at index (−1: at the end); position zero when null; one tangent given
// serves as both, none gives zero tangents. Recomputes its and its predecessor's segments, not the total.
// An empty spline gets it as its single knot (segment count staying 0); otherwise the count rises.
qvSplineKnot* qv_Spline_InsertKnot(QV::Spline* spline, int index, const qvV3* position, const qvV3* in,
                                   const qvV3* out);
// InsertKnot at −1, then the total length.
qvSplineKnot* qv_Spline_AppendKnot(QV::Spline* spline, const qvV3& position, const qvV3& in, const qvV3& out);
// Replaces the given parts of the knot at index; recomputes its and its predecessor's segments and the
// total length.
void qv_Spline_SetKnot(QV::Spline* spline, int index, const qvV3* position, const qvV3* in, const qvV3* out);
// Unlinks and frees the knot at index, recomputes its predecessor's segment (tangents stay), lowers the
// segment count and recomputes the total length.
void qv_Spline_RemoveKnot(QV::Spline* spline, int index);
// Frees every knot; the closed flag is left as it is.
void qv_Spline_Clear(QV::Spline* spline);
// The knot at a signed index (null for an empty spline).
qvSplineKnot* qv_Spline_GetKnot(const QV::Spline* spline, int index);
// Close: the wrap-round segment joins the curve. Open: it leaves it.
void qv_Spline_Close(QV::Spline* spline);
void qv_Spline_Open(QV::Spline* spline);
// Runs the curve the other way: both tangents of every knot negated (in and out keep their roles), the
// links swapped, the old last knot first when open; everything recomputed.
void qv_Spline_Reverse(QV::Spline* spline);
// Makes the last knot the first.
void qv_Spline_RotateStart(QV::Spline* spline);
void qv_Spline_SetColour(QV::Spline* spline, std::uint32_t colour);
// Every knot transformed (qv_SplineKnot_Transform), then everything recomputed.
void qv_Spline_Transform(QV::Spline* spline, const qvM34& m);
// Tangents for the knots left with zero tangents (nothing below two segments): interior knots (every
// knot when closed) take (next − previous)/2 or their other tangent; the ends of an open spline take
// the tangent of the circular arc through them and their neighbour.
void qv_Spline_AutoTangents(QV::Spline* spline);
// Every knot's segment and the total length.
void qv_Spline_UpdateAll(QV::Spline* spline);
// The total length from the stored segment lengths (not stored).
float qv_Spline_ComputeLength(const QV::Spline* spline);

// ---- Evaluation ------------------------------------------------------------------------------------------
// Without segments a position is the first knot's (the origin without knots), a tangent zero and a
// length or parameter 0.

void qv_Spline_Position(qvV3* out, const QV::Spline* spline, float t, int index);
void qv_Spline_Tangent(qvV3* out, const QV::Spline* spline, float t, int index);
void qv_Spline_PositionAt(qvV3* out, const QV::Spline* spline, float u);
void qv_Spline_TangentAt(qvV3* out, const QV::Spline* spline, float u);
void qv_Spline_PositionAndTangentAt(qvV3* position, qvV3* tangent, const QV::Spline* spline, float u);
float qv_Spline_SegmentArcLength(const QV::Spline* spline, int index, float t0, float t1, float tol);
float qv_Spline_SegmentParamAtDistance(const QV::Spline* spline, int index, float s, float tol);
// The global u at arc length s from the first knot. Beyond the total an open spline gives 1 and a
// closed one wraps round.
float qv_Spline_ParamAtDistance(const QV::Spline* spline, float s, float tol);
void qv_Spline_PositionAtDistance(qvV3* out, const QV::Spline* spline, float s, float tol);
void qv_Spline_TangentAtDistance(qvV3* out, const QV::Spline* spline, float s, float tol);
// Both at arc length s (tolerance 0.05); returns u.
float qv_Spline_PositionAndTangentAtDistance(qvV3* position, qvV3* tangent, const QV::Spline* spline, float s);
void qv_Spline_PositionAtSegmentDistance(qvV3* out, const QV::Spline* spline, float s, int index, float tol);
void qv_Spline_TangentAtSegmentDistance(qvV3* out, const QV::Spline* spline, float s, int index, float tol);
// Arc length between two global parameters (u0 ≤ u1).
float qv_Spline_ArcLengthBetween(const QV::Spline* spline, float u0, float u1, float tol);

// ---- Sampling -----------------------------------------------------------------------------------------

// Appends every segment's samples to line: t = 0, 1/samples, ... while below 1 (t summed in float),
// then the segment's end point, each plus offset. samples below 1 count as 1.
void qv_Spline_SampleInto(const QV::Spline* spline, QV::PolyLine* line, int samples, const qvV3& offset);
// Deletes the display lump (with its poly-line) and forgets it; nothing without one.
void qv_Spline_DeleteDisplay(QV::Spline* spline);
// The line list the debug drawing draws: n = floor(density · total + 0.5) straight lines through the
// positions at u = 0, 1/n, ... (the step summed in float) up to (n − 1)/n, and at u = 1, as 2n vertices
// (each line's two ends; an inner point ends one line and starts the next). Returns n (0 for a null
// spline or nothing to draw: vertices left empty).
int qv_Spline_DebugLineList(const QV::Spline* spline, std::vector<qvV3>* vertices);

// ---- Binary record ---------------------------------------------------------------------------------------
//
//   offset      size   field
//   0           4      start tag "BLPS"
//   4           u32    knot count n (0 for an empty spline)
//   8           36·n   per knot from the first round the ring: position, in tangent, out tangent (9 floats)
//   8 + 36n     u32    closed: 1 or 0 (absent when n is 0)
//   ...         4      end tag "ELPS"
//
// Little-endian, field by field.

// Appends the record of spline to out.
void qv_Spline_WriteRecord(const QV::Spline* spline, std::vector<std::uint8_t>* out);
// Reads a record at *cursor (end: one past the last readable byte), builds a spline (knots appended
// with their stored tangents, then closed when the word says so) and moves the cursor past the record.
// A record with a wrong tag or a knot count that needs more bytes than remain, or whose knots cannot
// be had, gives null and leaves the cursor where it was (error 30 or 101 recorded).
QV::Spline* qv_Spline_Read(const std::uint8_t** cursor, const std::uint8_t* end);

// ---- Text form -------------------------------------------------------------------------------------------

// Builds an open spline from a section of "Knot" lines (see the .cpp for the line form); the line after
// the header is skipped. Null, creating nothing, when the named section is missing. Without a name,
// reading starts where the source stands.
QV::Spline* qv_Spline_Load(QV::ITextSectionSource* source, const char* section);
