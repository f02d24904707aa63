// The spline's binary record and text section, and its sampling into lines.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/maths/curves/qv_PolyLineText.h"
#include "engine/maths/curves/qv_Spline.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/platform/qv_ByteWriter.h"

namespace {

// Moves a spline between its in-memory knot ring and two outside forms, and turns the curve into
// points for drawing. Both readers build through qv_Spline_Create and qv_Spline_AppendKnot, so
// only positions and tangents travel, and the cubics and lengths are worked out again as knots
// arrive. A reader that cannot get a knot releases the half-built spline and returns null. The
// samplers go the other way, reading the ring and its cached values without changing them.
constexpr std::uint8_t kQvSplineStartTag[4] = {'B', 'L', 'P', 'S'};
constexpr std::uint8_t kQvSplineEndTag[4] = {'E', 'L', 'P', 'S'};
// Three vectors of three 4-byte floats; the reader's offsets 0, 12 and 24 within a knot rest on
// this layout.
constexpr std::size_t kQvSplineKnotBytes = 36;

// "Knot <n>: x z y In: x z y Out: x z y": the file is Z-up, so each triple is read as x, z, y.
constexpr const char* kQvSplineKnotLine = "Knot %*d: %f %f %f In: %f %f %f Out: %f %f %f";

using QV::PutU32;
using QV::LittleEndian::ReadU32;

void qv_SplineRecord_PutV3(std::vector<std::uint8_t>* out, const qvV3& v) {
    PutU32(*out, std::bit_cast<std::uint32_t>(v.x));
    PutU32(*out, std::bit_cast<std::uint32_t>(v.y));
    PutU32(*out, std::bit_cast<std::uint32_t>(v.z));
}

qvV3 qv_SplineRecord_GetV3(const std::uint8_t* p) {
    return {std::bit_cast<float>(ReadU32(p)), std::bit_cast<float>(ReadU32(p + 4)), std::bit_cast<float>(ReadU32(p + 8))};
}

QV::Spline* qv_SplineRecord_Refuse(const char* why) {
    qv_Log("Spline record refused: %s", why);
    qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    return nullptr;
}

// Walks the ring until it comes back to the first knot, because segment_count is one short of the
// knot count on an open spline. A single knot points to itself and gives 1.
int qv_SplineRecord_KnotCount(const QV::Spline* spline) {
    int n = 0;
    if (const qvSplineKnot* first = spline->first) {
        const qvSplineKnot* knot = first;
        do {
            ++n;
            knot = knot->next;
        } while (knot != first);
    }
    return n;
}

}  // namespace

// ---- Binary record ---------------------------------------------------------------------------------------

void qv_Spline_WriteRecord(const QV::Spline* spline, std::vector<std::uint8_t>* out) {
    QV_ASSERT_MSG(out, "qv_Spline_WriteRecord needs its list");
    out->insert(out->end(), kQvSplineStartTag, kQvSplineStartTag + 4);
    const int n = qv_SplineRecord_KnotCount(spline);
    PutU32(*out, static_cast<std::uint32_t>(n));
    if (n > 0) {
        const qvSplineKnot* knot = spline->first;
        for (int i = 0; i < n; ++i, knot = knot->next) {
            qv_SplineRecord_PutV3(out, knot->position);
            qv_SplineRecord_PutV3(out, knot->in_tangent);
            qv_SplineRecord_PutV3(out, knot->out_tangent);
        }
        // Written only when there are knots, so an empty spline takes 12 bytes and one of two
        // knots 8 + 72 + 4 + 4 = 88.
        PutU32(*out, spline->closed ? 1u : 0u);
    }
    out->insert(out->end(), kQvSplineEndTag, kQvSplineEndTag + 4);
}

QV::Spline* qv_Spline_Read(const std::uint8_t** cursor, const std::uint8_t* end) {
    const std::uint8_t* p = *cursor;
    if (!p || !end || end < p) return qv_SplineRecord_Refuse("no data");
    const std::uint64_t available = static_cast<std::uint64_t>(end - p);
    if (available < 8) return qv_SplineRecord_Refuse("shorter than its header");
    if (std::memcmp(p, kQvSplineStartTag, 4) != 0) return qv_SplineRecord_Refuse("no \"BLPS\" start tag");
    const std::uint32_t n = ReadU32(p + 4);
    // Every size is checked against what remains before anything is built.
    const std::uint64_t body = static_cast<std::uint64_t>(n) * kQvSplineKnotBytes + (n > 0 ? 4u : 0u);
    // The sizes are 64-bit because a large count times 36 would wrap in 32 bits and could then
    // pass the check below.
    const std::uint64_t size = 8 + body + 4;
    if (size > available) return qv_SplineRecord_Refuse("knot count runs past the end of the data");
    if (std::memcmp(p + size - 4, kQvSplineEndTag, 4) != 0) return qv_SplineRecord_Refuse("no \"ELPS\" end tag");

    QV::Spline* spline = qv_Spline_Create();
    const std::uint8_t* knot = p + 8;
    for (std::uint32_t i = 0; i < n; ++i, knot += kQvSplineKnotBytes) {
        if (!qv_Spline_AppendKnot(spline, qv_SplineRecord_GetV3(knot), qv_SplineRecord_GetV3(knot + 12),
                                  qv_SplineRecord_GetV3(knot + 24))) {
            // Dropping the only reference destroys the spline, and its destructor returns the
            // knots appended so far to the pool.
            spline->Release();
            qv_Error_Set(QV_ERR_MEM_BUNCH_FAILED);
            return nullptr;
        }
    }
    // The loop has left knot just past the last knot, on the closed word. In an empty record the
    // end tag stands there instead, so n is tested first.
    if (n > 0 && ReadU32(knot) != 0) qv_Spline_Close(spline);
    *cursor = p + size;
    return spline;
}

// ---- Text form -------------------------------------------------------------------------------------------

QV::Spline* qv_Spline_Load(QV::ITextSectionSource* source, const char* section) {
    if (section && !source->FindSection(section)) return nullptr;
    QV::Spline* spline = qv_Spline_Create();
    source->ReadLine();  // the line after the header is not a knot
    while (const char* line = source->ReadLine()) {
        // The next section's header ends this one; by then the source has already handed that line
        // out.
        if (line[0] == '[') break;
        float v[9];
        // The knot number is matched but not stored, so a full line converts nine values. A line
        // that does not fit ends the reading and keeps the knots already appended.
        if (std::sscanf(line, kQvSplineKnotLine, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]) != 9) {
            break;
        }
        const qvV3 position = {v[0], v[2], v[1]};
        const qvV3 in_handle = {v[3], v[5], v[4]};
        const qvV3 out_handle = {v[6], v[8], v[7]};
        // The handles are the Bezier control points around the knot: a third of the tangent away.
        const qvV3 in = {3.0f * (position.x - in_handle.x), 3.0f * (position.y - in_handle.y),
                         3.0f * (position.z - in_handle.z)};
        // A cubic Bezier leaves its end point with three times the vector to the control point: a
        // knot at x = 3 with its out handle at x = 4 gets an out tangent of 3 in x.
        const qvV3 out = {3.0f * (out_handle.x - position.x), 3.0f * (out_handle.y - position.y),
                          3.0f * (out_handle.z - position.z)};
        if (!qv_Spline_AppendKnot(spline, position, in, out)) {
            spline->Release();
            return nullptr;
        }
    }
    return spline;
}

// ---- Sampling -----------------------------------------------------------------------------------------

void qv_Spline_SampleInto(const QV::Spline* spline, QV::PolyLine* line, int samples, const qvV3& offset) {
    QV_ASSERT_MSG(spline, "qv_Spline_SampleInto needs its spline");
    const float step = 1.0f / static_cast<float>(samples < 1 ? 1 : samples);
    const qvSplineKnot* knot = spline->first;
    // An empty spline has no segments, so its null first knot is not followed. On a closed spline
    // the last pass takes the wrap-round segment.
    for (int segment = 0; segment < spline->segment_count; ++segment, knot = knot->next) {
        qvV3 point;
        float t = 0.0f;
        do {
            qv_SplineKnot_Position(&point, knot, t);
            qv_PolyLine_AddPoint(line, point.x + offset.x, point.y + offset.y, point.z + offset.z);
            t += step;
        } while (t < 1.0f);
        // The end is evaluated at exactly 1, since the summed t may miss it. The next segment
        // starts at the same place, so inner knots appear twice: 2 segments at 4 samples give 10
        // points.
        qv_SplineKnot_Position(&point, knot, 1.0f);
        qv_PolyLine_AddPoint(line, point.x + offset.x, point.y + offset.y, point.z + offset.z);
    }
}

void qv_Spline_DeleteDisplay(QV::Spline* spline) {
    if (spline->display_lump && spline->delete_display_lump) spline->delete_display_lump(spline->display_lump);
    // Clearing all three makes a second call do nothing; the poly-line went with its lump and is
    // only forgotten here.
    spline->display_lump = nullptr;
    spline->delete_display_lump = nullptr;
    spline->display_line = nullptr;
}

int qv_Spline_DebugLineList(const QV::Spline* spline, std::vector<qvV3>* vertices) {
    QV_ASSERT_MSG(vertices, "qv_Spline_DebugLineList needs its vertices");
    vertices->clear();
    if (!spline) return 0;
    const float lines = std::floor(spline->debug_sample_density * spline->total_length + 0.5f);
    // Written as a negated range so that a NaN length is turned away too; the upper bound keeps
    // the cast to int defined.
    if (!(lines >= 1.0f && lines < 2147483648.0f)) return 0;
    const int n = static_cast<int>(lines);
    vertices->reserve(2 * static_cast<std::size_t>(n));
    const float step = 1.0f / static_cast<float>(n);
    float u = 0.0f;
    for (int i = 0; i <= n; ++i, u += step) {
        qvV3 p;
        qv_Spline_PositionAt(&p, spline, i == n ? 1.0f : u);
        // With n = 3 the points p0 to p3 go out as p0 p1, p1 p2, p2 p3, which is 6 vertices.
        if (i > 0) vertices->push_back(p);  // the end of the line before
        if (i < n) vertices->push_back(p);  // the start of the next
    }
    return n;
}
