// Fuzzes the curve readers with arbitrary bytes: the spline's binary record ("BLPS" ... "ELPS", records
// read back to back as a saved scene holds them) and the sectioned text forms of poly-lines and splines.
// Each spline read is evaluated, sampled, edited and written back: writing a record that was read gives
// the same bytes (only the closed word is normalised to 0 or 1). Each poly-line read is written out and
// read again, which must succeed with the same number of points.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/maths/curves/qv_PolyLine.h"
#include "engine/maths/curves/qv_PolyLineText.h"
#include "engine/maths/curves/qv_Spline.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

constexpr int kQvFuzzSplineMaxRecords = 8;

[[noreturn]] void QvFuzzSplineFail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Evaluations, sampling and edits on a spline that was read.
void QvFuzzSplineExercise(QV::Spline* spline) {
    qvV3 position, tangent;
    const float total = qv_Spline_ComputeLength(spline);
    for (float u : {0.0f, 0.37f, 1.0f}) {
        qv_Spline_PositionAt(&position, spline, u);
        qv_Spline_TangentAt(&tangent, spline, u);
    }
    qv_Spline_Position(&position, spline, 0.5f, -1);
    qv_Spline_ParamAtDistance(spline, total * 0.4f, 0.05f);
    qv_Spline_PositionAndTangentAtDistance(&position, &tangent, spline, total * 0.7f);
    qv_Spline_PositionAtSegmentDistance(&position, spline, 0.5f, 0, 0.05f);
    qv_Spline_ArcLengthBetween(spline, 0.1f, 0.9f, 0.05f);
    qv_Spline_SegmentParamAtDistance(spline, -1, 1.0f, 0.05f);
    // The display's samples and the debug drawing's lines grow with the spline's length: only for
    // splines of a drawable length.
    if (spline->total_length < 1000.0f) {
        QV::PolyLine* line = qv_PolyLine_Create();
        qv_Spline_SampleInto(spline, line, 3, qvV3{1.0f, 2.0f, 3.0f});
        line->Release();
        std::vector<qvV3> points;
        qv_Spline_DebugLineList(spline, &points);
    }
    qv_Spline_Reverse(spline);
    qv_Spline_RotateStart(spline);
    if (spline->closed) qv_Spline_Open(spline); else qv_Spline_Close(spline);
    qv_Spline_AutoTangents(spline);
    qv_Spline_RemoveKnot(spline, 0);
    qv_Spline_UpdateAll(spline);
}

// Binary records back to back from the start of the input.
void QvFuzzSplineRecords(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* cursor = data;
    const std::uint8_t* const end = data + size;
    for (int i = 0; i < kQvFuzzSplineMaxRecords; ++i) {
        const std::uint8_t* const start = cursor;
        QV::Spline* spline = qv_Spline_Read(&cursor, end);
        if (!spline) {
            if (cursor != start) QvFuzzSplineFail("a refused record moved the cursor");
            break;
        }
        if (cursor <= start || cursor > end) QvFuzzSplineFail("the cursor left the record's bounds");

        std::vector<std::uint8_t> written;
        qv_Spline_WriteRecord(spline, &written);
        const std::size_t length = static_cast<std::size_t>(cursor - start);
        if (written.size() != length) QvFuzzSplineFail("a record read and written changed its length");
        // The closed word (after the knots, present with knots) is written as 0 or 1.
        std::uint32_t knots = 0;
        std::memcpy(&knots, start + 4, 4);  // little-endian host
        const std::size_t closed_at = knots ? 8 + 36 * static_cast<std::size_t>(knots) : length;
        for (std::size_t b = 0; b < length; ++b) {
            if (b >= closed_at && b < closed_at + 4) continue;
            if (written[b] != start[b]) QvFuzzSplineFail("a record read and written changed its bytes");
        }
        const std::uint8_t* again = written.data();
        QV::Spline* copy = qv_Spline_Read(&again, written.data() + written.size());
        if (!copy || again != written.data() + written.size()) QvFuzzSplineFail("a written record does not read back");
        std::vector<std::uint8_t> rewritten;
        qv_Spline_WriteRecord(copy, &rewritten);
        if (rewritten != written) QvFuzzSplineFail("a written record reads back differently");
        copy->Release();

        QvFuzzSplineExercise(spline);
        spline->Release();
    }
}

// Poly-line sections: read, written out whole and read again.
void QvFuzzSplinePolyLine(const char* text, std::size_t size, const char* section) {
    QV::TextBufferSource source(text, size);
    QV::PolyLine* line = qv_PolyLine_Create();
    if (qv_PolyLine_Read(line, &source, section) == 0) {
        std::string out;
        qv_PolyLine_Write(line, &out, "again", true, true, true);
        QV::PolyLine* copy = qv_PolyLine_Create();
        QV::TextBufferSource written(out);
        if (qv_PolyLine_Read(copy, &written, "again") != 0) QvFuzzSplineFail("a written poly-line does not read back");
        if (copy->count != line->count) QvFuzzSplineFail("a written poly-line reads back with another count");
        copy->Release();
    }
    line->Release();
}

void QvFuzzSplineText(const char* text, std::size_t size, const char* section) {
    QV::TextBufferSource source(text, size);
    if (QV::Spline* spline = qv_Spline_Load(&source, section)) {
        QvFuzzSplineExercise(spline);
        spline->Release();
    }
}

// ---- Seeds ---------------------------------------------------------------------------------------------

void QvFuzzPutFloat(std::string& out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    qv_fuzz::PutU32(out, bits);
}

std::string QvFuzzSplineRecord(const std::vector<std::vector<float>>& knots, bool closed) {
    std::string out = "BLPS";
    qv_fuzz::PutU32(out, static_cast<std::uint32_t>(knots.size()));
    for (const std::vector<float>& knot : knots)
        for (float value : knot) QvFuzzPutFloat(out, value);
    if (!knots.empty()) qv_fuzz::PutU32(out, closed ? 1 : 0);
    return out + "ELPS";
}

std::vector<std::string> QvFuzzSplineSeeds() {
    const std::vector<std::vector<float>> knots = {{0, 0, 0, 1, 0, 0, 1, 0, 0},
                                                   {10, 0, 5, 0, 0, 1, 0, 0, 1},
                                                   {20, 2, 0, 0, 0, 0, 0, 0, 0}};
    return {
        QvFuzzSplineRecord(knots, false) + QvFuzzSplineRecord(knots, true) + QvFuzzSplineRecord({}, false),
        "[line]\n1 1 1\n3\n0.000000,1.000000,2.000000,0xff00ff00,4.000000,0x7\n"
        "3.5,0,-2,0x1,2.25,0x0\n-1e3,2e3,0,0xffffffff,1,0x2\n",
        "[line]\n0,0,0\n2\n1,2,3\n4,5,6\n\n[other]\n0 1 0\n1\n1,1,1,9\n",
        "[spline]\ncolumns\nKnot 0: 0 0 0 In: -1 0 0 Out: 1 0 0\nKnot 1: 10 5 0 In: 9 5 0 Out: 11 5 0\n"
        "Knot 2: 20 0 2 In: 19 0 2 Out: 21 0 2\n[next]\n",
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzSplineSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QvFuzzSplineRecords(data, size);
    const char* text = reinterpret_cast<const char*>(data);
    QvFuzzSplinePolyLine(text, size, "line");
    QvFuzzSplinePolyLine(text, size, nullptr);
    QvFuzzSplineText(text, size, "spline");
    QvFuzzSplineText(text, size, nullptr);
    return 0;
}
