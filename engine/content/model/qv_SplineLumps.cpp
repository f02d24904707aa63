/*
 * Reads a lump's object as a spline and builds the lump that displays a spline. A new display goes
 * through fixed steps: the old one is dropped or deleted, a poly-line lump is made and recorded on
 * the spline, and the samples are written last. The three display fields are set together.
 */
#include "engine/content/model/qv_SplineLumps.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/curves/qv_PolyLine.h"
#include "engine/maths/curves/qv_Spline.h"
#include "engine/maths/lump/qv_LumpObject.h"

namespace {

constexpr const char* kQvSplineDisplayName = "qv_CreatePolyLineFromSpline";

void QvDeleteDisplayLump(QV::Lump* lump) { delete lump; }

}  // namespace

QV::Spline* qv_Lump_GetSpline(QV::Lump* lump) {
    return lump && lump->object ? lump->object->AsSpline() : nullptr;
}

QV::PolyLine* qv_CreatePolyLineFromSpline(QV::Spline* spline, int samples, const qvV3& offset, bool keep_previous) {
    if (!spline) return nullptr;
    if (keep_previous) {
        spline->display_lump = nullptr;
        spline->delete_display_lump = nullptr;
        spline->display_line = nullptr;
    } else {
        qv_Spline_DeleteDisplay(spline);
    }
    QV::PolyLine* line = nullptr;
    QV::Lump* lump = QV::Lump::CreatePolyLine(kQvSplineDisplayName, kQvPolyLineWhite, &line);
    // Drawn as one joined line in the lump's colour.
    line->flags &= ~(kQvPolyLineVertexColours | kQvPolyLineList);
    spline->display_lump = lump;
    // The deleter travels with the pointer, so whoever frees the display needs no definition of
    // Lump.
    spline->delete_display_lump = QvDeleteDisplayLump;
    spline->display_line = line;
    qv_Spline_SampleInto(spline, line, samples, offset);
    return line;
}
