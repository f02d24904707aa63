/*
 * Builds the table of script methods for the handling parameters at compile time and carries out a
 * call to any of them. Expand turns each parameter into several rows, one per form, and each row
 * keeps the kind, value type and form that HandlingMethod_Invoke needs. Invoke sends lists to
 * InvokeList, which works on the host's arrays, and numbers and flags to InvokeValue, which uses
 * the host's parameter functions and its current change recorder. The static assertions pin the
 * number, order and uniqueness of the methods.
 */
#include "game/tuning/HandlingMethod.h"

#include <algorithm>
#include <cmath>

#include "engine/scripting/stack/qv_IStack.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/tuning/IHandlingParameterHost.h"

namespace {

using enum HandlingValue;

// The parameters in the order of the vehicle's method table, with the kind numbers of its parameter
// table. Four names differ from that table's row names: CMPosY, CMPosZ, FrontDownforce and TorqueCurve.
constexpr std::array<HandlingParameter, kQvHandlingParameterCount> kParameters = {{
    {"PowerMultiplier", 95, kNumber},
    {"TractionFactor", 26, kNumber},
    {"FinalDrive", 111, kNumber},
    {"RearGrip", 25, kNumber},
    {"FrontGrip", 24, kNumber},
    {"CMPosY", 36, kNumber},
    {"CMPosZ", 35, kNumber},
    {"FrontDownforce", 1, kNumber},
    {"RearDownforce", 2, kNumber},
    {"FrontRoll", 30, kNumber},
    {"RearRoll", 31, kNumber},
    {"FrontCriticalAngle", 37, kNumber},
    {"RearCriticalAngle", 38, kNumber},
    {"FrontSuspGive", 52, kNumber},
    {"RearSuspGive", 53, kNumber},
    {"SuspDamping", 54, kNumber},
    {"MomentOfInertiaMultiplier", 4, kNumber},
    {"SteerSpeed1", 5, kNumber},
    {"SteerSpeed2", 6, kNumber},
    {"SteerSpeedVel", 7, kNumber},
    {"SteerCentreMultiplier", 11, kNumber},
    {"MaxSteeringAngle", 19, kNumber},
    {"BrakeBalance", 21, kNumber},
    {"BrakeForce", 22, kNumber},
    {"HandBrakeStrength", 27, kNumber},
    {"TorqueSplit", 41, kNumber},
    {"LSDThresholdF", 42, kNumber},
    {"LSDThresholdR", 43, kNumber},
    {"LSDThresholdM", 44, kNumber},
    {"ReversePowerMulitplier", 57, kNumber},
    {"WheelMass", 0, kNumber},
    {"DragCoefficient", 3, kNumber},
    {"SteerLimit1", 8, kNumber},
    {"SteerLimit2", 9, kNumber},
    {"SteerLimitSpeed", 10, kNumber},
    {"CastorSpeed1", 12, kNumber},
    {"CastorSpeed2", 13, kNumber},
    {"CastorSpeedVel", 14, kNumber},
    {"SteerGyroscope", 20, kNumber},
    {"BrakeAttack", 23, kNumber},
    {"HandBrakeAttack", 28, kNumber},
    {"SlideSpinRecovery", 34, kNumber},
    {"SuspensionRollFactor", 63, kNumber},
    {"SuspensionPitchFactor", 64, kNumber},
    {"RollingResistance", 45, kNumber},
    {"DriveMI", 92, kNumber},
    {"EngineMI", 93, kNumber},
    {"RedLine", 96, kNumber},
    {"MaxRevs", 97, kNumber},
    {"ConstantEngineFriction", 99, kNumber},
    {"LinearEngineFriction", 100, kNumber},
    {"QuadraticEngineFriction", 101, kNumber},
    {"ConstantDriveFriction", 102, kNumber},
    {"LinearDriveFriction", 103, kNumber},
    {"QuadraticDriveFriction", 104, kNumber},
    {"EngineBrakeDelay", 105, kNumber},
    {"EngineBrakeAttack", 106, kNumber},
    {"ClutchDelay", 109, kNumber},
    {"NumGears", 112, kNumber},
    {"StabilityGripChange", 55, kNumber},
    {"StabilityThreshold", 56, kNumber},
    {"LimitRevs", 98, kFlag},
    {"Mass", 113, kNumber},
    {"SpecialDefenceFactor", 117, kNumber},
    {"SpecialOffenceFactor", 118, kNumber},
    {"Invulnerable", 114, kFlag},
    {"Immortal", 115, kFlag},
    {"ForceHandBrake", 116, kFlag},
    {"RecoverDelay", 119, kNumber},
    {"Aftertouch", 122, kFlag},
    {"WallClimber", 123, kFlag},
    {"TorqueCurve", 94, kList},
    {"GearRatios", 110, kList},
}};

// Writes no terminator and checks no bound. The caller's buffer must start zeroed, and because the
// rows are built in a constant expression, a name too long for the buffer fails to compile instead
// of overrunning it.
constexpr void Append(char* out, int& at, const char* text) {
    while (*text) out[at++] = *text++;
}

// Joins a prefix, the parameter's name and, for kGetDefault, a suffix: CMPosY in that form becomes
// GetCMPosYDefault.
constexpr HandlingMethodRow MakeRow(const HandlingParameter& parameter, HandlingForm form) {
    HandlingMethodRow row{};
    int at = 0;
    switch (form) {
        case HandlingForm::kGet:
        case HandlingForm::kGetDefault: Append(row.name, at, "Get"); break;
        case HandlingForm::kSet: Append(row.name, at, "Set"); break;
        case HandlingForm::kUnset: Append(row.name, at, "Unset"); break;
        case HandlingForm::kScale: Append(row.name, at, "Scale"); break;
        case HandlingForm::kUnscale: Append(row.name, at, "Unscale"); break;
    }
    Append(row.name, at, parameter.name);
    if (form == HandlingForm::kGetDefault) Append(row.name, at, "Default");
    // The row carries the kind because its position does not give it: PowerMultiplier fills the
    // first rows but has kind 95.
    row.kind = parameter.kind;
    row.value = parameter.value;
    row.form = form;
    return row;
}

constexpr std::array<HandlingMethodRow, kQvHandlingMethodCount> Expand() {
    using enum HandlingForm;
    constexpr HandlingForm kNumberForms[] = {kGet, kGetDefault, kSet, kUnset, kScale, kUnscale};
    // Flags have no scale forms, and InvokeValue asserts that none arrives.
    constexpr HandlingForm kFlagForms[] = {kGet, kGetDefault, kSet, kUnset};
    // Lists put Set before GetDefault, unlike numbers and flags; the assertions on rows 414 to 419
    // hold this order.
    constexpr HandlingForm kListForms[] = {kGet, kSet, kGetDefault};
    std::array<HandlingMethodRow, kQvHandlingMethodCount> rows{};
    int at = 0;
    // Rows follow the parameter order, so inserting a parameter moves the index of every row after
    // it.
    for (const HandlingParameter& parameter : kParameters) {
        if (parameter.value == kNumber) {
            for (HandlingForm form : kNumberForms) rows[at++] = MakeRow(parameter, form);
        } else if (parameter.value == kFlag) {
            for (HandlingForm form : kFlagForms) rows[at++] = MakeRow(parameter, form);
        } else {
            for (HandlingForm form : kListForms) rows[at++] = MakeRow(parameter, form);
        }
    }
    return rows;
}

// Evaluated by the compiler, which is what lets the assertions below inspect single rows.
constexpr std::array<HandlingMethodRow, kQvHandlingMethodCount> kRows = Expand();

// Counts independently of Expand, so the 6, 4 and 3 must match the lengths of its form arrays.
// With 65 numbers, 6 flags and 2 lists the sum is 390 + 24 + 6 = 420. A lower sum than the table's
// size would mean empty rows at its end.
constexpr int CountMethods() {
    int count = 0;
    for (const HandlingParameter& parameter : kParameters) {
        count += parameter.value == kNumber ? 6 : parameter.value == kFlag ? 4 : 3;
    }
    return count;
}
// Sorted, so that a repeated name sits next to its twin: comparing every pair costs more steps than
// clang allows a constant expression.
constexpr bool NamesAreUnique() {
    std::array<std::string_view, kQvHandlingMethodCount> names{};
    for (int i = 0; i < kQvHandlingMethodCount; ++i) names[i] = kRows[i].Name();
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) == names.end();
}
static_assert(CountMethods() == kQvHandlingMethodCount, "the parameters no longer expand to the method table");
static_assert(kRows[0].Name() == "GetPowerMultiplier" && kRows[5].Name() == "UnscalePowerMultiplier");
// The 61 numbers before LimitRevs fill 61 * 6 = 366 rows. Its four forms lead to 370, and the
// three numbers from Mass on take 18 more, up to 388.
static_assert(kRows[366].Name() == "GetLimitRevs" && kRows[370].Name() == "GetMass" &&
              kRows[388].Name() == "GetInvulnerable");
// From 388, three flags take 12 rows, RecoverDelay 6 and two more flags 8, which gives 414.
static_assert(kRows[414].Name() == "GetTorqueCurve" && kRows[415].Name() == "SetTorqueCurve" &&
              kRows[416].Name() == "GetTorqueCurveDefault");
static_assert(kRows[417].Name() == "GetGearRatios" && kRows[418].Name() == "SetGearRatios" &&
              kRows[419].Name() == "GetGearRatiosDefault");
static_assert(NamesAreUnique(), "two handling methods share a name");

// Unset and Unscale: the current recorder gives up its change of the kind; any arguments are discarded.
int EndRecorderChange(IHandlingParameterHost& host, IStack& stack, int kind, int operation) {
    // Without a current recorder there is no change to give up, and the call only empties the
    // stack.
    if (IParameterChangeRecorder* recorder = host.GetCurrentParameterRecorder()) {
        // The recorder and the host are both told, with the same kind and operation. Unset names
        // the override and Unscale the scale, so each asks to end only its own sort of change.
        recorder->ForgetChange(kind, operation, &host);
        host.EndChange(kind, operation, recorder);
    }
    stack.clear();
    return 0;
}

int InvokeValue(IHandlingParameterHost& host, IStack& stack, int kind, HandlingValue value, HandlingForm form) {
    const bool flag = value == kFlag;
    switch (form) {
        case HandlingForm::kGet:
            return flag ? host.ScriptGetFlagParameter(stack, kind) : host.ScriptGetParameter(stack, kind);
        case HandlingForm::kGetDefault:
            if (flag) {
                // A flag's base value is held as a float, and anything other than 0 reads as true.
                stack.push_qvBool(host.GetBaseValue(kind) != 0.0f);
                return 1;
            }
            // Until the base values have been captured, the parameter's present value is returned
            // in place of the default.
            if (!host.BaseValuesCaptured()) return host.ScriptGetParameter(stack, kind);
            stack.push_qvScalar(host.GetBaseValue(kind));
            return 1;
        case HandlingForm::kSet:
            return flag ? host.ScriptSetFlagParameter(stack, kind) : host.ScriptSetParameter(stack, kind);
        case HandlingForm::kUnset:
            return EndRecorderChange(host, stack, kind, kQvParameterChangeOverride);
        case HandlingForm::kScale: {
            QV_ASSERT(!flag);
            float factor = 0.0f;
            // Read before the recorder is looked up, so the argument is taken even when no
            // recorder is there to own the scale and the factor is dropped.
            stack.get_qvScalar(factor);
            if (IParameterChangeRecorder* recorder = host.GetCurrentParameterRecorder()) {
                host.ScaleParameter(kind, recorder, factor);
            }
            return 0;
        }
        case HandlingForm::kUnscale:
            QV_ASSERT(!flag);
            return EndRecorderChange(host, stack, kind, kQvParameterChangeScale);
    }
    return 0;
}

int GetTorqueCurve(IHandlingParameterHost& host, IStack& stack) {
    const float* entries = host.TorqueCurve();
    if (!entries) return 0;
    // The count goes first, followed by the entries, which is the layout SetTorqueCurve takes, so
    // a script can pass the results straight back.
    stack.push_qvScalar(static_cast<float>(kQvTorqueCurveEntries));
    for (int i = 0; i < kQvTorqueCurveEntries; ++i) stack.push_qvScalar(entries[i]);
    return 1 + kQvTorqueCurveEntries;
}

// (count, t1, t2, ...): fewer values than the count are tolerated (missing ones are 0); entries after the
// last one written are zeroed, so a count of 0 or below zeroes the whole curve.
int SetTorqueCurve(IHandlingParameterHost& host, IStack& stack) {
    float* entries = host.TorqueCurve();
    if (!entries) return stack.size();
    qvS32 count = 0;
    stack.get_qvS32(count);
    // Filled and checked apart from the host's curve, so an error at a later point leaves the old
    // curve whole.
    float values[kQvTorqueCurveEntries] = {};
    // Keeps the loop inside the array: a negative count becomes 0, and one above the curve's size
    // is cut to that size.
    const int written = std::clamp(count, 0, kQvTorqueCurveEntries);
    for (int i = 0; i < written; ++i) {
        if (stack.size() > 0) stack.get_qvScalar(values[i]);
        // A point that is not a number would reach the engine's force through the curve.
        if (!std::isfinite(values[i])) stack.error("SetTorqueCurve: point %d is not a number", i + 1);
    }
    stack.clear();
    // Copies the full length, zeros included, so nothing of a longer earlier curve remains behind
    // a shorter new one.
    std::copy(values, values + kQvTorqueCurveEntries, entries);
    return 0;
}

int GetGearRatios(IHandlingParameterHost& host, IStack& stack) {
    const float* entries = host.InverseGearRatios();
    if (!entries) return 0;
    stack.push_qvScalar(static_cast<float>(kQvForwardGears));
    // The host keeps inverses, so a stored 0.25 is reported as a ratio of 4.
    for (int i = 0; i < kQvForwardGears; ++i) stack.push_qvScalar(1.0f / entries[i]);
    return 1 + kQvForwardGears;
}

// (count, r1, r2, ...): min(count, 10) ratios, stored as inverse ratios; the reverse gear mirrors the
// first (also for a count of 0 or below, which stores no ratio). Ratios beyond the tenth are ignored. All
// ratios are read and checked before any is stored, so a missing, zero or non-finite one (a Lua error)
// changes nothing: an infinite gear would poison the drivetrain.
int SetGearRatios(IHandlingParameterHost& host, IStack& stack) {
    float* entries = host.InverseGearRatios();
    if (!entries) return stack.size();
    qvS32 count = 0;
    stack.get_qvS32(count);
    const int given = std::clamp(count, 0, kQvForwardGears);
    float ratios[kQvForwardGears] = {};
    for (int i = 0; i < given; ++i) {
        // Not guarded by the stack's size as the torque curve is: here a missing ratio has to
        // fail, not count as 0.
        stack.get_qvScalar(ratios[i]);
        // Stored as 1 / ratio: a zero ratio would make an infinite gear that poisons the drivetrain.
        if (ratios[i] == 0.0f || !std::isfinite(ratios[i])) {
            stack.error("SetGearRatios: gear %d has no usable ratio", i + 1);
        }
    }
    stack.clear();
    // Only the given gears change. (2, 4.0, 2.0) stores 0.25 and 0.5 and leaves the third gear and
    // those above it as they were.
    for (int i = 0; i < given; ++i) entries[i] = 1.0f / ratios[i];
    // Must follow the loop, since it mirrors the first gear just stored: 0.25 there gives -0.25
    // for reverse.
    host.SetReverseInverseGearRatio(-entries[0]);
    return 0;
}

// The torque curve's kind; the other list is the gear ratios.
constexpr int kQvTorqueCurveKind = 94;

// Any kind other than the torque curve's is handled as the gear ratios, so a further list
// parameter would need a branch of its own here. GetDefault hands back no results for either list.
int InvokeList(IHandlingParameterHost& host, IStack& stack, int kind, HandlingForm form) {
    const bool torque = kind == kQvTorqueCurveKind;
    switch (form) {
        case HandlingForm::kGet: return torque ? GetTorqueCurve(host, stack) : GetGearRatios(host, stack);
        case HandlingForm::kSet: return torque ? SetTorqueCurve(host, stack) : SetGearRatios(host, stack);
        case HandlingForm::kGetDefault: return 0;
        case HandlingForm::kUnset:
        case HandlingForm::kScale:
        case HandlingForm::kUnscale: break;
    }
    // Expand makes no such rows for lists, so only a caller that pairs a list with a form of its
    // own choosing gets here.
    QV_ASSERT_MSG(false, "a list parameter has only Get, Set and GetDefault");
    return 0;
}

}  // namespace

// Copies of the compile-time tables. Their initialisers are constant expressions, so they are
// filled before any dynamic initialisation runs and can be read during it.
const std::array<HandlingParameter, kQvHandlingParameterCount> kQvHandlingParameters = kParameters;
const std::array<HandlingMethodRow, kQvHandlingMethodCount> kQvHandlingMethods = kRows;

// The kind, value and form should come from the same row: the value picks the branch, and nothing
// here checks that it fits the kind. For the Get forms the return value is the number of results
// pushed.
int HandlingMethod_Invoke(IHandlingParameterHost& host, IStack& stack, int kind, HandlingValue value,
                          HandlingForm form) {
    if (value == kList) return InvokeList(host, stack, kind, form);
    return InvokeValue(host, stack, kind, value, form);
}
