/*
 * Keeps a table of minimum and maximum pairs, built at compile time, and clamps parameter values
 * against it. Each entry starts at 0 to 100, then a short list of index runs overwrites the
 * exceptions; the public pointer and the clamp read the same finished table.
 */
#include "engine/dynamics/vehicle/qv_DynVehicleParameterRanges.h"

namespace {

constexpr qvDynParameterRange kQvRangeDefault{0.0f, 100.0f};

// Both ends are inclusive: {28, 33} covers six parameters.
struct qvRangeRun {
    int first;
    int last;
    qvDynParameterRange range;
};

// The parameters whose range is not 0 to 100.
constexpr qvRangeRun kQvRangeRuns[] = {
    {0, 0, {1.0f, 1000.0f}},
    {1, 2, {0.0f, 100000.0f}},
    {4, 4, {0.01f, 1000.0f}},
    {7, 7, {0.0f, 10000.0f}},
    {10, 10, {0.0f, 10000.0f}},
    {14, 14, {0.0f, 10000.0f}},
    {19, 19, {0.0f, 89.0f}},
    {22, 22, {0.0f, 100000.0f}},
    {23, 23, {0.0f, 1.0f}},
    {27, 27, {0.0f, 10000.0f}},
    {28, 33, {0.0f, 1.0f}},
    {35, 36, {-100.0f, 100.0f}},
    {37, 38, {0.0f, 89.0f}},
    {39, 40, {0.0f, 1.0f}},
    {42, 44, {-1.0f, 1000.0f}},
    {46, 47, {0.0f, 0.0f}},
    {48, 51, {0.0f, 1000.0f}},
    {52, 53, {0.0f, 10.0f}},
    {63, 64, {-2.0f, 2.0f}},
    {65, 65, {0.0f, 1.0f}},
    {95, 95, {0.0f, 1000.0f}},
    {96, 97, {0.0f, 100000.0f}},
    {98, 98, {0.0f, 1.0f}},
    {99, 99, {0.0f, 100000.0f}},
    {100, 112, {0.0f, 1000.0f}},
    {113, 113, {10.0f, 20.0f}},
};

struct qvRangeTable {
    qvDynParameterRange entries[kQvDynParameterRangeCount];
};

constexpr qvRangeTable qvBuildRanges() {
    qvRangeTable table{};
    for (qvDynParameterRange& entry : table.entries) entry = kQvRangeDefault;
    for (const qvRangeRun& run : kQvRangeRuns) {
        // A later run would win over an earlier one on the same index. A run past the end of the
        // table fails to compile, as this is evaluated as a constant.
        for (int k = run.first; k <= run.last; ++k) table.entries[k] = run.range;
    }
    return table;
}

constexpr qvRangeTable kQvRanges = qvBuildRanges();

}  // namespace

const qvDynParameterRange* const qv_DynVehicle_ParameterRanges = kQvRanges.entries;

float qv_DynVehicle_ClampParameter(int index, float value) {
    if (index < 0 || index >= kQvDynParameterRangeCount) return value;
    const qvDynParameterRange& range = qv_DynVehicle_ParameterRanges[index];
    // Parameter 19 set to 95 comes back as 89. A NaN fails both comparisons and is returned as it
    // is.
    if (value < range.minimum) value = range.minimum;
    if (value > range.maximum) value = range.maximum;
    return value;
}
