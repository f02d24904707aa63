// The handling console's parameter rows: formats, ranges, help texts and the row handlers.
#include "engine/dynamics/console/qv_HandlingRows.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/dynamics/vehicle/qv_HandlingState.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/system/console/qv_ConsolePrint.h"

namespace {

// Describes each handling parameter by its row number and runs its command: no arguments print the
// value, valid ones store it. The row's kind picks the handler, and the format and range tables
// hold the exceptions to a common default. Plain values and switches live in the vehicle's set-up
// slots, while the torque curve and gear ratios live in its engine record. Checks come before the
// handling lock is taken, so most refused input leaves the record untouched.
constexpr const char* kRowsIncorrect = "Incorrect parameters\n";
constexpr float kRowsFloatMax = 3.4028235e38f;
constexpr float kRowsRpmStep = 1000.0f;
constexpr int kChartStep = 20;         // newton metres per chart row
constexpr int kChartHalfStep = 10;

// The row number doubles as the index into the set-up slots and the parameter names, so the counts
// must agree.
static_assert(kQvHandlingRows == kQvDynVehicleParameterCount, "one row per set-up parameter");

struct FormatRun {
    const char* format;
    qvDynVehicleParameter rows[9];
    // Entries past count are zero-filled and would look like row 0, so a search must stop at
    // count. It has to be raised by hand when a row is added to the list.
    int count;
};

// The rows whose print format is not " %2.2f\n".
const FormatRun kFormats[] = {
    {" %4.1f\n", {kQvVpFrontDownForce, kQvVpRearDownForce, kQvVpDragCoefficient}, 3},
    {" %3.2f\n",
     {kQvVpSteerSpeedVel, kQvVpCastorSpeedVel, kQvVpCastorSlipRatioLimit, kQvVpAnalogStabilise,
      kQvVpAnalogMaxTurnRate, kQvVpAnalogQuadratic, kQvVpMaxSteeringAngle},
     7},
    {" %1.2f\n",
     {kQvVpSteerLimit1, kQvVpSteerLimit2, kQvVpSteerGyroscope, kQvVpBrakeAttack, kQvVpFrontRoll, kQvVpRearRoll,
      kQvVpCMposZ, kQvVpSteerDownSlope, kQvVpFinalDrive},
     9},
    {" %3.1f\n", {kQvVpSteerLimitSpeed, kQvVpBrakeBalance, kQvVpBrakeForce}, 3},
    {" %6.0f\n", {kQvVpHandBrakeStrength, kQvVpParkingBrakeStrength}, 2},
    {" %1.1f\n", {kQvVpHandBrakeAttack}, 1},
    {" %1.6f\n", {kQvVpFrontCriticalAngle, kQvVpRearCriticalAngle}, 2},
    {" %3.1f%%\n", {kQvVpTorqueSplit}, 1},
    {" %2.1f\n", {kQvVpLSDThresholdF, kQvVpLSDThresholdR, kQvVpLSDThresholdM}, 3},
    {" %4.3f\n", {kQvVpRollingResistance}, 1},
    {" %1.5f\n", {kQvVpDriveMI, kQvVpEngineMI, kQvVpQuadraticEngineFriction, kQvVpQuadraticDriveFriction}, 4},
    {" %2.4f\n", {kQvVpPowerMultiplier}, 1},
    {" %5.0f\n", {kQvVpRedLine, kQvVpMaxRevs}, 2},
    {" %1.4f\n", {kQvVpLinearEngineFriction, kQvVpLinearDriveFriction}, 2},
    {" %1.3f\n",
     {kQvVpEngineBrakeDelay, kQvVpEngineBrakeAttack, kQvVpTractionControlTime, kQvVpTractionControlFade,
      kQvVpClutchDelay},
     5},
    {" %1.0f\n", {kQvVpNumGears}, 1},
    {"\n", {kQvVpTorque, kQvVpGearRatios}, 2},
};
constexpr const char* kDefaultFormat = " %2.2f\n";

// Inclusive limits shared by a group of rows. As in FormatRun, count marks how many entries are in
// use.
struct RangeRun {
    float minimum;
    float maximum;
    qvDynVehicleParameter rows[10];
    int count;
};

// The float rows whose range is not 0 .. 3.4028235e38.
const RangeRun kRanges[] = {
    {-kRowsFloatMax, kRowsFloatMax,
     {kQvVpFrontDownForce, kQvVpRearDownForce, kQvVpLSDThresholdF, kQvVpLSDThresholdR, kQvVpLSDThresholdM,
      kQvVpStabilityGripChange, kQvVpStabilityThreshold, kQvVpSuspensionRollFactor, kQvVpSuspensionPitchFactor,
      kQvVpFakeThrottleSteer},
     10},
    {0.0f, 1.0f,
     {kQvVpSteerCentreMultiplier, kQvVpCastorSpeed1, kQvVpCastorSpeed2, kQvVpSteerGyroscope, kQvVpParkingBrakeStrength,
      kQvVpFrontRoll, kQvVpRearRoll, kQvVpSTSteeringSpeedFactor},
     8},
    {0.0f, 100.0f, {kQvVpBrakeBalance, kQvVpTorqueSplit}, 2},
    {0.0f, 80.0f, {kQvVpMaxSteeringAngle}, 1},
    {0.0f, 2.0f, {kQvVpAnalogQuadratic}, 1},
    {0.0f, 10.0f, {kQvVpNumGears}, 1},
    {-0.999f, 0.999f, {kQvVpCMposZ}, 1},
};

bool InRun(const qvDynVehicleParameter* rows, int count, int row) {
    for (int i = 0; i < count; ++i) {
        if (rows[i] == row) return true;
    }
    return false;
}

bool ValidRow(int row) { return row >= 0 && row < kQvHandlingRows; }

qvRecursiveMutex& RowsHandlingLock() { return qv_Dynamics_HandlingState().lock; }

std::string RowsFormatted(const char* format, double value) {
    char text[128];
    // 128 characters are ample: the largest float printed with two decimals has 39 digits before
    // the point. The "\n" format of the two engine tables ignores the value passed.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A text slot's four bytes as a terminated string.
std::string SlotText(const qvDynVehicleSlot& slot) {
    // The fifth byte stays zero, since a text that fills all four bytes of the slot has no
    // terminator of its own.
    char text[5] = {};
    std::memcpy(text, slot.text, 4);
    return text;
}

bool RowsIsWord(const char* text, const char* word) { return strcasecmp(text, word) == 0; }

void RowsIncorrect() { qv_Console_Printf("%s", kRowsIncorrect); }

// Reads a leading number and ignores what follows it. "inf" and "nan" also count as numbers here,
// so callers test the range or finiteness themselves.
bool RowsReadFloat(const char* text, float* out) { return std::sscanf(text, "%f", out) == 1; }

void PrintRow(const qvDynVehicle* vehicle, int row) {
    qv_Console_Printf("%s%s", qv_Handling_GetRowName(row), qv_Handling_FormatValue(vehicle, row).c_str());
}

// ---- Row kinds ------------------------------------------------------------------------------------------

void RunFloat(qvDynVehicle* v, int row, int argc, char** argv) {
    if (argc == 0) {
        PrintRow(v, row);
        return;
    }
    float minimum = 0.0f, maximum = kRowsFloatMax, value = 0.0f;
    qv_Handling_GetRowRange(row, &minimum, &maximum);
    // Written as a negated "inside" test so that nan, for which both comparisons are false, is
    // refused. Infinity fails against the largest float. For TorqueSplit, 100 passes and 100.5
    // does not.
    if (argc != 1 || !RowsReadFloat(argv[0], &value) || !(value >= minimum && value <= maximum)) {
        RowsIncorrect();
        return;
    }
    qvLockGuard<qvRecursiveMutex> hold(RowsHandlingLock());
    v->setup->Set(row, value);
}

void RunOnOff(qvDynVehicle* v, int row, int argc, char** argv) {
    if (argc == 0) {
        PrintRow(v, row);
        return;
    }
    if (argc != 1 || !(RowsIsWord(argv[0], "on") || RowsIsWord(argv[0], "off"))) {
        RowsIncorrect();
        return;
    }
    qvLockGuard<qvRecursiveMutex> hold(RowsHandlingLock());
    // Stored as a number, 1 or 0, which qv_Handling_FormatValue turns back into "on" or "off".
    v->setup->Set(row, RowsIsWord(argv[0], "on") ? 1.0f : 0.0f);
}

void RunGearBox(qvDynVehicle* v, int row, int argc, char** argv) {
    if (argc == 0) {
        PrintRow(v, row);
        return;
    }
    const char* a = argv[0];
    const bool one_letter = argc == 1 && a[0] && !a[1];
    // Clearing bit 0x20 makes the letter upper case, 'm' (0x6D) becoming 'M' (0x4D). Words of
    // another length give the null letter and are refused below.
    const char letter = one_letter ? static_cast<char>(a[0] & ~0x20) : '\0';
    if (letter != 'M' && letter != 'A') {
        RowsIncorrect();
        return;
    }
    const char text[2] = {letter, '\0'};
    qvLockGuard<qvRecursiveMutex> hold(RowsHandlingLock());
    v->setup->SetText(row, text);
}

void RunEngine(qvDynVehicle* v, int row, int argc, char** argv) {
    if (argc == 0) {
        qv_Console_Printf("\n");
        // The rows from Engine to the last one are printed; this relies on the engine parameters
        // being the tail of the parameter order.
        for (int k = kQvVpEngine; k < kQvHandlingRows; ++k) PrintRow(v, k);
        qv_Console_Printf("\n");
        return;
    }
    if (argc != 1) {
        RowsIncorrect();
        return;
    }
    qvLockGuard<qvRecursiveMutex> hold(RowsHandlingLock());
    v->setup->MarkChanged();
    // Unlike the on/off rows, this one keeps the word itself as text in the slot, so code reading
    // it must not expect 1 or 0.
    if (RowsIsWord(argv[0], "on")) v->setup->SetText(row, "on");
    else if (RowsIsWord(argv[0], "off")) v->setup->SetText(row, "off");
}

// The torque curve's point of an rpm: its index, or -1 when the rpm is not a whole thousand within the
// curve (the curve is never read or written outside its 21 values).
int TorquePoint(int rpm) {
    // For example, 3000 gives point 3, 2500 gives -1 for not being a whole thousand, and 21000
    // gives -1 because point 21 lies past the last one.
    if (rpm < 0 || rpm % 1000 != 0) return -1;
    const int k = rpm / 1000;
    return k < kQvTorqueCurvePoints ? k : -1;
}

void PrintTorqueChart(const qvDynVehicleEngine& e) {
    qv_Console_Printf("\nTorque Nm\n");
    float m = 0.0f;
    // Finds the chart's peak among the points below the red line. It starts at 0, so negative
    // torques do not lower the chart.
    for (int k = 0; k < kQvTorqueCurvePoints && static_cast<float>(k) * kRowsRpmStep < e.redLine; ++k) {
        if (e.torque[k] > m) m = e.torque[k];
    }
    // Gives the first multiple of 20 above the peak: 130 gives (1 + 6) * 20 = 140, and an exact
    // 140 gives 160. A peak of 0 still yields a top row of 20.
    const int top = (1 - static_cast<int>(std::trunc(-m / static_cast<float>(kChartStep)))) * kChartStep;
    // Rounds the red line up to whole thousands: 6500 gives 7 columns after the one for 0 rpm. The
    // cap keeps the index inside the curve.
    const int columns = std::min(static_cast<int>((e.redLine + 999.0f) / kRowsRpmStep), kQvTorqueCurvePoints - 1);
    for (int level = top; level >= 0; level -= kChartStep) {
        qv_Console_Printf("\n@M%3.0f", static_cast<double>(level));
        for (int k = 0; k <= columns; ++k) {
            const float t = e.torque[k];
            // The band is open below and closed above, so neighbouring rows do not both mark a
            // point: 130 belongs to the row for 120, which covers 110 to 130, and not to the one
            // for 140.
            const bool here = static_cast<float>(level - kChartHalfStep) < t && t <= static_cast<float>(level + kChartHalfStep);
            qv_Console_Printf("%s", here ? "@M  +" : "@M   ");
        }
    }
    qv_Console_Printf("\n\n@M     0  1  2  3  4  5  6  7  8  9 10   x1000 rpm\n");
    qv_Console_Printf("\n1.36Nm = 1lbft\n\n");
}

void RunTorque(qvDynVehicle* v, int argc, char** argv) {
    qvDynVehicleEngine& e = *v->engine;
    if (argc == 0) {
        PrintTorqueChart(e);
        return;
    }
    int rpm = 0;
    if (argc > 2 || std::sscanf(argv[0], "%d", &rpm) != 1) {
        RowsIncorrect();
        return;
    }
    const int k = TorquePoint(rpm);
    if (argc == 1) {
        // The index test has to come first, because the printing branch reads the curve with it.
        if (k < 0 || static_cast<float>(rpm) > e.maxRevs) RowsIncorrect();
        else qv_Console_Printf("Torque at %drpm = %3.1f ", rpm, static_cast<double>(e.torque[k]));
        return;
    }
    float torque = 0.0f;
    // When setting a point, a maxRevs of 0 means no upper limit beyond the curve's own length.
    // Otherwise the rpm may equal maxRevs but not pass it.
    if (k < 0 || !(e.maxRevs == 0.0f || e.maxRevs >= static_cast<float>(rpm)) || !RowsReadFloat(argv[1], &torque) ||
        !std::isfinite(torque)) {
        RowsIncorrect();
        return;
    }
    qvLockGuard<qvRecursiveMutex> hold(RowsHandlingLock());
    e.torque[k] = torque;
}

// The displayed ratio of a stored wheel-turns-per-engine-turn value (0 for a gear without one).
double RowsRatio(float stored) { return stored != 0.0f ? 1.0 / static_cast<double>(stored) : 0.0; }

void RunGearRatios(qvDynVehicle* v, int argc, char** argv) {
    qvDynVehicleEngine& e = *v->engine;
    if (argc == 0) {
        qv_Console_Printf("Gear Ratios\n\n");
        // Shows the typed form, the inverse of what is stored, and stops at the smaller of
        // numGears and kQvMaxGears.
        for (int g = 1; g <= e.numGears && g <= kQvMaxGears; ++g) qv_Console_Printf("%d: %2.3f\n", g, RowsRatio(e.Ratio(g)));
        qv_Console_Printf("Reverse %f\n\n", RowsRatio(e.Ratio(-1)));
        return;
    }
    if (argc != 2) {
        RowsIncorrect();
        return;
    }
    const char* gear_text = argv[0];
    if (!gear_text[0] || gear_text[1]) return;  // a longer first argument is not a gear: nothing happens
    const char c = gear_text[0];
    const bool reverse = c == 'R' || c == 'r';
    if (!reverse && !(c >= '1' && c <= '9')) {
        RowsIncorrect();
        return;
    }
    // A digit maps to its gear number and reverse to -1, the same numbering e.Ratio takes.
    const int gear = reverse ? -1 : c - '0';
    float ratio = 0.0f;
    // A ratio of 0 would be divided by; a forward gear turns the wheels forwards. Reverse keeps the sign
    // the engine record gives it (its saved ratio is negative).
    if (!RowsReadFloat(argv[1], &ratio) || !std::isfinite(ratio) || ratio == 0.0f || (!reverse && ratio < 0.0f)) {
        RowsIncorrect();
        return;
    }
    qvLockGuard<qvRecursiveMutex> hold(RowsHandlingLock());
    // The inverse is stored: a typed 4 becomes 0.25. The array is shifted by one so that reverse,
    // -1, lands at index 0 and first gear at index 2.
    e.ratios[gear + 1] = 1.0f / ratio;
}

}  // namespace

const char* qv_Handling_GetRowName(int row) { return ValidRow(row) ? qv_DynVehicle_ParameterNames[row] : ""; }

// Null means the value is not printed through a number format; qv_Handling_FormatValue relies on
// that to choose between on, off and text. It is also the answer for a row out of range.
const char* qv_Handling_GetRowFormat(int row) {
    if (!ValidRow(row)) return nullptr;
    const qvHandlingRowKind kind = qv_Handling_GetRowKind(row);
    if (kind == qvHandlingRowKind::OnOff || kind == qvHandlingRowKind::GearBox || kind == qvHandlingRowKind::Engine) {
        return nullptr;
    }
    for (const FormatRun& run : kFormats) {
        if (InRun(run.rows, run.count, row)) return run.format;
    }
    return kDefaultFormat;
}

// Rows not named here count as Float, and so do numbers out of range, which is why callers check
// the row first.
qvHandlingRowKind qv_Handling_GetRowKind(int row) {
    switch (row) {
    case kQvVpBumpSteer:
    case kQvVpOldWheelModel:
    case kQvVpLimitRevs:
        return qvHandlingRowKind::OnOff;
    case kQvVpGearBox:
        return qvHandlingRowKind::GearBox;
    case kQvVpEngine:
        return qvHandlingRowKind::Engine;
    case kQvVpTorque:
        return qvHandlingRowKind::Torque;
    case kQvVpGearRatios:
        return qvHandlingRowKind::GearRatios;
    default:
        return qvHandlingRowKind::Float;
    }
}

bool qv_Handling_GetRowRange(int row, float* minimum, float* maximum) {
    // On false the two outputs are left as they were, so a caller sets its own starting values.
    if (!ValidRow(row) || qv_Handling_GetRowKind(row) != qvHandlingRowKind::Float) return false;
    *minimum = 0.0f;
    *maximum = kRowsFloatMax;
    // The search goes on after a match, so a row listed in two runs would take the range of the
    // later one.
    for (const RangeRun& run : kRanges) {
        if (InRun(run.rows, run.count, row)) {
            *minimum = run.minimum;
            *maximum = run.maximum;
        }
    }
    return true;
}

std::string qv_Handling_GetRowHelp(int row) {
    if (!ValidRow(row)) return "";
    const std::string name = qv_Handling_GetRowName(row);
    switch (row) {
    case kQvVpTorque:
        return "Torque\nTo view a torque curve, type 'torque.\nTo query a value at x times 1000rpm type 'torque x000'\n"
               "To set a value, type 'torque x000 t', where t is the engine torque in Nm";
    case kQvVpGearRatios:
        return "GearRatios\nTo view the gear ratios, type 'GearRatios.\nTo set a value, type 'GearRatios G R', where g "
               "is the gear (R, N, 0, 1, 2, 3, 4 etc), and R is the\nratio (engine revs/wheel revs)";
    case kQvVpGearBox:
        return "GearBox\nM = manual, A = automatic";
    case kQvVpEngine:
        return "Engine\nThis will display a list of engine paramaters.  Can also activate or deactivate the engine "
               "simulation\ncode.  Can be on or off.  When off a very simple engine simulation is used.";
    default:
        break;
    }
    if (qv_Handling_GetRowKind(row) == qvHandlingRowKind::OnOff) return name + "\nSwitches this handling option on or off.";
    float minimum = 0.0f, maximum = 0.0f;
    qv_Handling_GetRowRange(row, &minimum, &maximum);
    // Equality is exact because the limits are copied from the same constant. What remains has two
    // real bounds, such as "(0 to 80)" for MaxSteeringAngle.
    if (minimum == -kRowsFloatMax) return name + "\nShows or sets this handling value (any number).";
    if (maximum == kRowsFloatMax) return name + "\nShows or sets this handling value (0 or more).";
    char text[160];
    std::snprintf(text, sizeof text, "%s\nShows or sets this handling value (%g to %g).", name.c_str(),
                  static_cast<double>(minimum), static_cast<double>(maximum));
    return text;
}

// A null name counts as unknown and gives -1, the value qv_Handling_ApplySection tests for when it
// passes over a line.
int qv_Handling_FindRow(const char* name) { return name ? qv_DynVehicle_FindParameter(name) : -1; }

std::string qv_Handling_FormatValue(const qvDynVehicle* v, int row) {
    if (!ValidRow(row) || !v) return "";
    // Callers such as SaveText already hold this lock, so it has to stay recursive.
    qvLockGuard<qvRecursiveMutex> hold(RowsHandlingLock());
    const qvDynVehicleSlot& slot = v->setup->slots[row];
    if (const char* format = qv_Handling_GetRowFormat(row)) return RowsFormatted(format, static_cast<double>(slot.value));
    // The slot's four bytes are tried as a number first: exactly 1 prints "on" and 0 prints "off".
    // Other contents are taken as text, such as a gear box letter.
    if (slot.bits != 0 && slot.value == 1.0f) return " on\n";
    if (slot.value == 0.0f) return " off\n";
    return " " + SlotText(slot) + "\n";
}

// The arguments exclude the row's name. An invalid row or a null vehicle is ignored without a
// message, so the callers report a missing vehicle if they want to.
void qv_Handling_RunRow(qvDynVehicle* v, int row, int argc, char** argv) {
    if (!ValidRow(row) || !v) return;
    switch (qv_Handling_GetRowKind(row)) {
    case qvHandlingRowKind::Float:
        RunFloat(v, row, argc, argv);
        break;
    case qvHandlingRowKind::OnOff:
        RunOnOff(v, row, argc, argv);
        break;
    case qvHandlingRowKind::GearBox:
        RunGearBox(v, row, argc, argv);
        break;
    case qvHandlingRowKind::Engine:
        RunEngine(v, row, argc, argv);
        break;
    case qvHandlingRowKind::Torque:
        // The last two kinds take no row number because they work on the vehicle's engine record
        // and not on a set-up slot.
        RunTorque(v, argc, argv);
        break;
    case qvHandlingRowKind::GearRatios:
        RunGearRatios(v, argc, argv);
        break;
    }
}
