// The tyre-graph display: its console command, the draw step and the value collector.
#include "engine/dynamics/console/qv_TyreGraph.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/dynamics/console/qv_TyreGraph.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_ImageOps.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsolePrint.h"

namespace {

constexpr const char* kGraphIncorrect = "Incorrect parameters\n";
constexpr int kImageFormat = QV_IMAGE_8888;
// Never block-compressed, and its pixels kept on the CPU side: each step writes one row through a lock,
// and a locked GPU image hands out a staging copy that does not keep the rows drawn before.
constexpr std::uint32_t kImageFlags = kQvImageCreate_KeepUncompressed | kQvImageCreate_CpuOnly;
// Fills the whole image once, when it is made. The draw step repaints one row at a time, so this
// colour remains just on rows the cursor has not yet reached.
constexpr std::uint32_t kBackground = 0xFFFF0000u;
constexpr std::uint32_t kRowShade = 0x80000000u;   // the row being drawn, under the traces
constexpr std::uint32_t kCursorMark = 0xFFFFFFFFu;  // the row drawn next
constexpr int kGraphLast = kQvTyreGraphSize - 1;
constexpr int kTypesPerHelpLine = 6;
constexpr float kScreenInset = 140.0f;

constexpr std::uint32_t kStartColours[kQvTyreGraphTraces] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF008080u,
                                                             0xFF800080u, 0xFF808000u, 0xFF555555u, 0xFF408040u};

// One value type as the console names it, with the range a trace takes when that type is chosen.
struct TypeRow {
    const char* name;
    float lower;
    float upper;
};

// The order is a contract: row n - 1 is value type n and entry n of the value array, so row 1
// (long_slip1) is type 2 and kEntryLongSlip. Reordering rows without the kEntry constants would
// label traces with the wrong data. The array size is fixed, so a missing row would leave a null
// name for strcasecmp in FindType to read.
constexpr TypeRow kTypes[kQvTyreGraphTypes] = {
    {"curvature", -0.5f, 0.5f},
    {"long_slip1", -1.2f, 1.2f},     {"long_slip2", -1.2f, 1.2f},     {"long_slip3", -1.2f, 1.2f},
    {"long_slip4", -1.2f, 1.2f},     {"lat_slip1", -1.2f, 1.2f},      {"lat_slip2", -1.2f, 1.2f},
    {"lat_slip3", -1.2f, 1.2f},      {"lat_slip4", -1.2f, 1.2f},      {"v_force1", 0.0f, 7000.0f},
    {"v_force2", 0.0f, 7000.0f},     {"v_force3", 0.0f, 7000.0f},     {"v_force4", 0.0f, 7000.0f},
    {"defl1", -0.2f, 0.2f},          {"defl2", -0.2f, 0.2f},          {"defl3", -0.2f, 0.2f},
    {"defl4", -0.2f, 0.2f},          {"drive_torque1", -5000.0f, 5000.0f}, {"drive_torque2", -5000.0f, 5000.0f},
    {"drive_torque3", -5000.0f, 5000.0f}, {"drive_torque4", -5000.0f, 5000.0f}, {"omegax", -2.0f, 2.0f},
    {"omegay", -2.0f, 2.0f},         {"omegaz", -2.0f, 2.0f},         {"accx", -20.0f, 20.0f},
    {"accy", -20.0f, 20.0f},         {"accz", -20.0f, 20.0f},         {"roll", -20.0f, 20.0f},
    {"speed", -50.0f, 50.0f},        {"slippageX_1", -1.0f, 1.0f},    {"slippageX_2", -1.0f, 1.0f},
    {"slippageX_3", -1.0f, 1.0f},    {"slippageX_4", -1.0f, 1.0f},    {"slippageY_1", -1.0f, 1.0f},
    {"slippageY_2", -1.0f, 1.0f},    {"slippageY_3", -1.0f, 1.0f},    {"slippageY_4", -1.0f, 1.0f},
};

// Value array entries the collector fills.
constexpr int kEntryCurvature = 1;
// First of four consecutive entries, one per wheel: wheel i is at kEntryLongSlip + i, so entries 2
// to 5. The lateral slip, load, deflection and drive torque blocks are laid out the same way, and
// omega and acceleration take three entries each for x, y and z.
constexpr int kEntryLongSlip = 2;
constexpr int kEntryLatSlip = 6;
constexpr int kEntryLoad = 10;
constexpr int kEntryDeflection = 14;
constexpr int kEntryDriveTorque = 18;
constexpr int kEntryOmega = 22;
constexpr int kEntryAcceleration = 25;
constexpr int kEntryRoll = 28;
constexpr int kEntrySpeed = 29;
constexpr int kEntryFirstUnfilled = 30;

qvTyreGraphState& GraphState() { return qv_Dynamics_TyreGraphState(); }

// Makes the image (once; it stays null without a graphics device) and the traces' start values.
void EnsureReady(qvTyreGraphState& s) QV_REQUIRES(s.lock) {
    // Tried again on each command while the image is null, so a command given once a graphics
    // device exists still brings the display up.
    if (!s.image) {
        s.image = qv_Image_Create(kQvTyreGraphSize, kQvTyreGraphSize, kImageFormat, kImageFlags, kQvTyreGraphName, nullptr);
        if (s.image) qv_Image_FillColour(s.image, kBackground);
    }
    if (!s.tracesReady) {
        // Type 0 leaves the trace off. Both bounds start at 0, an empty range that ColumnOf
        // refuses, until a type or the bounds are set.
        for (int i = 0; i < kQvTyreGraphTraces; ++i) s.traces[i] = qvTyreGraphTrace{kStartColours[i], 0, 0, 0.0f, 0.0f};
        s.tracesReady = true;
    }
}

// Returns the 1-based type number, ignoring case, so that 0 can mean an unknown name as it means
// "off" in a trace.
int FindType(const char* name) {
    for (int n = 0; n < kQvTyreGraphTypes; ++n) {
        if (strcasecmp(kTypes[n].name, name) == 0) return n + 1;
    }
    return 0;
}

void PrintUsage() {
    qv_Console_Printf("TyreGraph <graph_index> <command> <data>\n");
    qv_Console_Printf("<graph_index>  = 1-8\n");
    qv_Console_Printf("<command>  = type, colour, min, max, off \n");
    qv_Console_Printf("\ndata for type\n\n   ");
    for (int n = 0; n < kQvTyreGraphTypes; ++n) {
        qv_Console_Printf("%s ", kTypes[n].name);
        if ((n + 1) % kTypesPerHelpLine == 0) qv_Console_Printf("\n   ");
    }
    qv_Console_Printf("\ndata for colour r,g,b\n");
    qv_Console_Printf("\ndata for min/max = float\n\n");
}

void PrintTrace(qvTyreGraphState& s, const char* argument) QV_REQUIRES(s.lock) {
    const int index = std::atoi(argument);
    if (index < 1 || index > kQvTyreGraphTraces) {
        qv_Console_Printf("%s", kGraphIncorrect);
        return;
    }
    const qvTyreGraphTrace& t = s.traces[index - 1];
    // Type 0 has no row in the table, so the range check comes before the lookup and also supplies
    // the word "off".
    const char* type = t.type >= 1 && t.type <= kQvTyreGraphTypes ? kTypes[t.type - 1].name : "off";
    qv_Console_Printf("type = %s\ncolour = %i,%i,%i\nmin = %1.2f\nmax = %1.2f\n", type,
                      static_cast<int>(t.colour >> 16 & 0xFF), static_cast<int>(t.colour >> 8 & 0xFF),
                      static_cast<int>(t.colour & 0xFF), static_cast<double>(t.lower), static_cast<double>(t.upper));
}

// The trace index (0 .. 7) of a graph digit, or -1.
int TraceOfDigit(char c) { return c >= '1' && c <= '8' ? c - '1' : -1; }

void TurnOff(qvTyreGraphState& s, const char* digits, const char* word) QV_REQUIRES(s.lock) {
    if (strcasecmp(word, "off") != 0) {
        qv_Console_Printf("%s", kGraphIncorrect);
        return;
    }
    // Each character is one graph, so "135" turns off traces 1, 3 and 5. The loop stops at the
    // first character outside 1 to 8, and the digits before it have already taken effect.
    for (const char* c = digits; *c; ++c) {
        const int trace = TraceOfDigit(*c);
        if (trace < 0) {
            qv_Console_Printf("%s", kGraphIncorrect);
            return;
        }
        s.traces[trace].type = 0;
    }
}

bool GraphReadFloat(const char* text, float* out) { return std::sscanf(text, "%f", out) == 1; }

void Configure(qvTyreGraphState& s, const char* digits, const char* command, const char* data) QV_REQUIRES(s.lock) {
    // p is the position in the digit string, not the graph number, and it picks the type offset
    // below. "41 type long_slip1" gives graph 4 long_slip1 and graph 1 long_slip2.
    for (int p = 0; digits[p]; ++p) {
        const int trace = TraceOfDigit(digits[p]);
        if (trace < 0) {
            qv_Console_Printf("%s", kGraphIncorrect);
            return;
        }
        qvTyreGraphTrace& t = s.traces[trace];
        if (strcasecmp(command, "type") == 0) {
            const int n = FindType(data);
            // The digits take consecutive types, so "1234 type long_slip1" shows all four long slips; a
            // type past the last one is left as it was.
            if (n > 0 && n + p <= kQvTyreGraphTypes) {
                // For "1234 type long_slip1", n is 2 and the traces get types 2 to 5. The bounds
                // come from the named type for each digit, so traces set together share one scale
                // and can be compared.
                t.type = n + p;
                t.lower = kTypes[n - 1].lower;
                t.upper = kTypes[n - 1].upper;
            }
        } else if (strcasecmp(command, "min") == 0) {
            float v;
            // Text that is not a number leaves the bound unchanged. The two bounds are not
            // compared with each other, and a lower bound above the upper one simply mirrors the
            // trace.
            if (GraphReadFloat(data, &v)) t.lower = v;
        } else if (strcasecmp(command, "max") == 0) {
            float v;
            if (GraphReadFloat(data, &v)) t.upper = v;
        } else if (strcasecmp(command, "colour") == 0) {
            int r = 0, g = 0, b = 0;
            // %i also reads hexadecimal with 0x and octal with a leading 0. "255,128,0" gives
            // 0xFFFF8000, with the alpha byte set to opaque.
            if (std::sscanf(data, "%i,%i,%i", &r, &g, &b) == 3) {
                t.colour = 0xFF000000u + static_cast<std::uint32_t>(r) * 65536u + static_cast<std::uint32_t>(g) * 256u +
                           static_cast<std::uint32_t>(b);
            } else {
                qv_Console_Printf("%s", kGraphIncorrect);
            }
            return;  // a colour names one graph
        } else {
            qv_Console_Printf("%s", kGraphIncorrect);
            return;
        }
    }
}

// The column of a value; false when the trace has no range to draw in (equal bounds) or the value is not
// a number, so nothing is divided by zero.
bool ColumnOf(const qvTyreGraphTrace& t, float value, int* x) {
    // With bounds -50 and 50, a value of 25 scales to 0.75 x 255 = 191.25, cut to 191, and lands
    // in column 64.
    const float range = t.upper - t.lower;
    if (range == 0.0f || !std::isfinite(range) || !std::isfinite(value)) return false;
    const float scaled = (value - t.lower) / range * static_cast<float>(kGraphLast);
    // Far outside the range the column stays a few widths off the image, so the conversion never
    // overflows; the joining run is cut to the row anyway.
    constexpr float kFar = 4.0f * kQvTyreGraphSize;
    *x = kGraphLast - static_cast<int>(std::clamp(scaled, -kFar, kFar));
    return true;
}

float GraphClamped(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

const char* qv_TyreGraph_TypeName(int type) {
    return type >= 1 && type <= kQvTyreGraphTypes ? kTypes[type - 1].name : nullptr;
}

bool qv_TyreGraph_DefaultBounds(int type, float* lower, float* upper) {
    if (type < 1 || type > kQvTyreGraphTypes) return false;
    *lower = kTypes[type - 1].lower;
    *upper = kTypes[type - 1].upper;
    return true;
}

bool qv_TyreGraph_GetTrace(int index, qvTyreGraphTrace* out) {
    qvTyreGraphState& s = GraphState();
    qvLockGuard<qvMutex> hold(s.lock);
    // The lock is taken before tracesReady is read, because a command on another thread may be
    // filling the traces.
    if (index < 1 || index > kQvTyreGraphTraces || !s.tracesReady) return false;
    *out = s.traces[index - 1];
    return true;
}

int qv_TyreGraph_Command(int argc, char** argv) {
    qvTyreGraphState& s = GraphState();
    qvLockGuard<qvMutex> hold(s.lock);
    // Runs before the arguments are looked at, so any form of the command, even one with wrong
    // parameters, creates the image and starts the display.
    EnsureReady(s);
    // The cases index argv from 0 for the first word after the command name, so "1 type speed"
    // arrives as three arguments.
    switch (argc) {
    case 0:
        PrintUsage();
        break;
    case 1:
        // Accepted without output: the work of bringing the display up was done by EnsureReady,
        // and neither word alone changes a trace.
        if (strcasecmp(argv[0], "off") == 0 || strcasecmp(argv[0], "on") == 0) break;
        PrintTrace(s, argv[0]);
        break;
    case 2:
        TurnOff(s, argv[0], argv[1]);
        break;
    case 3:
        Configure(s, argv[0], argv[1], argv[2]);
        break;
    default:
        qv_Console_Printf("%s", kGraphIncorrect);
        break;
    }
    return 0;
}

int qv_TyreGraph_RegisterCommand() {
    if (qv_Console_FindCommand(kQvTyreGraphName)) return 0;
    if (const int code = qv_Console_AddCommand(kQvTyreGraphName, kQvTyreGraphHelp, kQvConsoleListed, qv_TyreGraph_Command)) {
        return code;
    }
    return qv_Console_SetMaxArgs(kQvTyreGraphName, 3);
}

void qv_TyreGraph_DrawStep(const float values[kQvTyreGraphValues]) {
    qvTyreGraphState& s = GraphState();
    qvLockGuard<qvMutex> hold(s.lock);
    if (!s.image) return;
    // Counted before the lock attempt, so a step whose image lock fails is still in the count that
    // the screen draw files, although the cursor does not move.
    ++s.drawSteps;
    if (qv_Image_LockWhole(s.image, kQvImageLockWrite) != 0) return;
    // Replaces the cursor mark left on this row by the previous step, and what was drawn there 256
    // rows ago. It has to come before the traces, which are painted over it in index order, so a
    // later trace covers an earlier one.
    qv_Image_FillSpan(s.image, 0, kQvTyreGraphSize, s.cursor, kRowShade);
    for (qvTyreGraphTrace& t : s.traces) {
        if (t.type < 1 || t.type > kQvTyreGraphTypes) continue;
        int x = 0;
        // A skipped trace keeps its lastX, so when it has a usable value again the run starts from
        // the column where it was last drawn.
        if (!ColumnOf(t, values[t.type], &x)) continue;
        // The run goes from beside the previous column up to the new one. From 100 to 110 it
        // covers 101 .. 110, from 100 to 90 it covers 90 .. 99, and with no change it is the
        // single pixel 100. The outer max and min cut it to the row; when both columns are off the
        // same side, first ends up above last and nothing is drawn.
        const int first = std::max(0, std::min(x, t.lastX + 1));
        const int last = std::min(kGraphLast, std::max(t.lastX - 1, x));
        if (first <= last) qv_Image_FillSpan(s.image, first, last + 1, s.cursor, t.colour);
        // Kept uncut, so a trace that left the image joins in from the correct edge when it
        // returns.
        t.lastX = x;
    }
    // Wraps from 255 to 0, so the newest row overwrites the oldest and the image itself is never
    // moved.
    s.cursor = (s.cursor + 1) % kQvTyreGraphSize;
    qv_Image_FillSpan(s.image, 0, kQvTyreGraphSize, s.cursor, kCursorMark);
    qv_Image_UnlockWhole(s.image);
}

void qv_TyreGraph_CollectValues(qvDynVehicle* v) {
    {
        qvTyreGraphState& s = GraphState();
        qvLockGuard<qvMutex> hold(s.lock);
        // An early exit that saves the gathering work. The lock is dropped again here because the
        // draw step takes it itself, and the draw step repeats the image check since the image may
        // be released in between.
        if (!s.image || !v) return;
    }
    // The zero start matters: without a physics object, entries 22 to 29 are not written and are
    // graphed as 0.
    float values[kQvTyreGraphValues] = {};
    for (qvDynVehicleWheel& w : v->wheels) {
        // A wheel that carries no load has no meaningful slip. The zeroes are written to the
        // vehicle's own wheels, not to a copy, so later readers of the vehicle see them too.
        if (w.load == 0.0f) {
            w.latSlip = 0.0f;
            w.longSlip = 0.0f;
        }
    }
    const float step = qv_DynVehicle_StepSeconds(v);
    values[0] += step;
    values[kEntryCurvature] = v->steeringAngle;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        const qvDynVehicleWheel& w = v->wheels[i];
        values[kEntryLongSlip + i] = w.longSlip;
        values[kEntryLatSlip + i] = w.latSlip;
        values[kEntryLoad + i] = w.load;
        values[kEntryDeflection + i] = w.top - w.give - w.previousLength;
        // Forces are summed first and then multiplied by the radius. With a total drive force of
        // 1200, a share of 0.25, a brake term of -50 and a radius of 0.3, the entry is (300 - 50)
        // x 0.3 = 75.
        float torque = ((v->driveForce + v->extraDriveForce) * w.share + w.brakeTorque) * v->radius;
        // The hand brake acts on wheels 2 and 3, half on each.
        if (i >= 2) torque += v->handBrake * v->radius * 0.5f;
        values[kEntryDriveTorque + i] = torque;
    }
    const qvPhysicsObject* body = v->body;
    if (body) {
        const qvM34& m = body->worldMatrix;
        values[kEntryOmega + 0] = body->omega.x;
        values[kEntryOmega + 1] = body->omega.y;
        values[kEntryOmega + 2] = body->omega.z;
        qvV3 keptVelocity;
        {
            qvTyreGraphState& s = GraphState();
            qvLockGuard<qvMutex> hold(s.lock);
            // Read and replaced under one lock, so each collection measures the change since the
            // one before. The kept value starts at zero, so the first acceleration is measured
            // from rest.
            keptVelocity = s.keptVelocity;
            s.keptVelocity = body->velocity;
        }
        const qvV3 change = {body->velocity.x - keptVelocity.x, body->velocity.y - keptVelocity.y,
                             body->velocity.z - keptVelocity.z};
        // A step length of zero gives zero acceleration instead of a division by zero.
        const qvV3 a = step > 0.0f ? qvV3{change.x / step, change.y / step, change.z / step} : qvV3{0.0f, 0.0f, 0.0f};
        for (int axis = 0; axis < 3; ++axis) {
            const float* row = m.m[axis];
            // The velocities are in world space; the dot product with each matrix row gives the
            // acceleration along that row's direction.
            values[kEntryAcceleration + axis] = a.x * row[0] + a.y * row[1] + a.z * row[2];
        }
        // Rounding can push a matrix element just past 1, where asin gives no number, hence the
        // clamp. An element of 0.1 gives about 5.7 degrees.
        values[kEntryRoll] = std::asin(GraphClamped(m.m[0][1], -1.0f, 1.0f)) * kQvRadToDeg;
        const qvV3& u = body->velocity;
        // A magnitude, never negative, so with the default bounds of -50 to 50 the trace stays in
        // the left half of the image.
        values[kEntrySpeed] = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    }
    static_assert(kEntryFirstUnfilled == 30, "the slippage entries stay zero");
    qv_TyreGraph_DrawStep(values);
}

void qv_TyreGraph_ScreenDraw() {
    qvTyreGraphState& s = GraphState();
    qvLockGuard<qvMutex> hold(s.lock);
    if (!s.image) return;
    // The ring holds the draw steps of the last 256 screen draws. The count is filed before it is
    // reset, so each slot covers one screen draw.
    s.stepRing[s.ringIndex] = s.drawSteps;
    s.ringIndex = (s.ringIndex + 1) % kQvTyreGraphSize;
    s.drawSteps = 0;
    // On a back buffer 1080 high the centre is at y = 940. The 256-pixel image then covers 812 to
    // 1068, and 12 to 268 across, leaving a margin of 12.
    const float y = static_cast<float>(qv_Display_GetBackBufferHeight()) - kScreenInset;
    qv_2D_DrawImageRotatedColour(0xFFFFFFFFu, 0, kScreenInset, y, 1.0f, 1.0f, 0.0f, s.image, nullptr, nullptr, 0);
}

int qv_TyreGraph_GetCursor() {
    qvTyreGraphState& s = GraphState();
    qvLockGuard<qvMutex> hold(s.lock);
    return s.cursor;
}

qvImage* qv_TyreGraph_GetImage() {
    qvTyreGraphState& s = GraphState();
    qvLockGuard<qvMutex> hold(s.lock);
    // The lock covers just the reading of the pointer. No reference is added, so the result must
    // not be used after qv_TyreGraph_Shutdown.
    return s.image;
}

void qv_TyreGraph_Shutdown() {
    qvTyreGraphState& s = GraphState();
    qvLockGuard<qvMutex> hold(s.lock);
    if (s.image) qv_Image_Release(s.image);
    // With a null image the draw step, the collector and the screen draw do nothing until a
    // command makes a new one. Clearing tracesReady makes that command restore the start colours
    // and switch the traces off.
    s.image = nullptr;
    s.tracesReady = false;
    s.cursor = 0;
    s.drawSteps = 0;
    s.ringIndex = 0;
    s.keptVelocity = {};
}
