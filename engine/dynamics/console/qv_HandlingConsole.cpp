// The handling console: its commands, the current vehicle, saving and applying handling texts.
#include "engine/dynamics/console/qv_HandlingConsole.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/dynamics/console/qv_HandlingRows.h"
#include "engine/dynamics/vehicle/qv_HandlingState.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_SurfaceBumps.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/diag/qv_Debug.h"

namespace {

// Runs the console side of live handling edits: it registers the commands, picks the vehicle they
// act on, and turns a set-up into text and back. Start-up registration runs the car handling
// command, which in turn registers one command per parameter row. Those row commands and the text
// reader both end in qv_Handling_RunRow, so a typed line and a loaded line follow the same checks.
// The current lump, the registration flags and the last material shown live in the shared handling
// state under a recursive lock. The vehicle lookup there is atomic and is read without that lock.
constexpr const char* kConsoleIncorrect = "Incorrect parameters\n";
constexpr std::size_t kMaxSaveName = 200;
constexpr float kThrustSpeed = 40.0f;            // metres per second added along the body's forward axis
constexpr float kDefaultGravity = 9.80665f;
constexpr int kMaterialStations = 3;             // front left, front right, rear left: the first on the ground
constexpr std::size_t kApplyLineChars = 1024;
constexpr float kConsoleRpmStep = 1000.0f;

struct CommandRow {
    const char* name;
    const char* help;
    qvConsoleHandler handler;
};

// Available from start-up on, before the parameter rows exist. The car handling entry is the one
// that brings in the rest.
const CommandRow kStartupCommands[] = {
    {"CarHandling",
     "CarHandling\nAllows the user to edit the handling of the car.\nTo save car handling to a text .cfg file, "
     "type\ncarhandling save <filename>",
     qv_Handling_CarHandlingCommand},
    {"WhatMaterialAmIOn", "WhatMaterialAmIOn\nReturns the name of the material the car is on\n",
     qv_Handling_WhatMaterialCommand},
    {"SetMaterial",
     "SetMaterial slip/friction/bmagnitude/bwavelength/rollingresistance value\nSets the material parameters for "
     "the last material displayed by WhatMaterialAmIOn\n",
     qv_Handling_SetMaterialCommand},
    {"Gravity", "Gravity\nSet the gravity in m/s^2\n", qv_Handling_GravityCommand},
};

// Registered by the first run of the car handling command, even when that run is then refused for
// its arguments.
const CommandRow kFirstRunCommands[] = {
    {"DriveType", "DriveType f/r/4\nMake car front, rear, or 4 wheel drive", qv_Handling_DriveTypeCommand},
    {"VehicleMass", "Set the mass of the vehicle in Kg\n", qv_Handling_VehicleMassCommand},
};

const CommandRow kThrustCommand = {"VehicleThrust", "Thrust vehicle forward", qv_Handling_VehicleThrustCommand};

qvHandlingState& HandlingState() { return qv_Dynamics_HandlingState(); }

void ConsoleIncorrect() { qv_Console_Printf("%s", kConsoleIncorrect); }

bool ConsoleIsWord(const char* text, const char* word) { return strcasecmp(text, word) == 0; }

void AddCommands(const CommandRow* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) qv_Console_AddCommand(rows[i].name, rows[i].help, kQvConsoleListed, rows[i].handler);
}

void RegisterRows() {
    for (int row = 0; row < kQvHandlingRows; ++row) {
        // Stops adding rows once the console's table is full; the rows left out can still be set
        // through qv_Handling_ApplySection, which finds rows by name and not by command.
        if (qv_Console_GetCommandCount() >= kQvConsoleMaxCommands) break;
        const std::string help = qv_Handling_GetRowHelp(row);
        // One handler serves the rows: the row number travels in the context pointer as an integer
        // and qv_Handling_RowCommand casts it back. It is not an address and must not be
        // dereferenced.
        qv_Console_AddCommandWithContext(qv_Handling_GetRowName(row), help.c_str(), qv_Handling_RowCommand,
                                         reinterpret_cast<void*>(static_cast<std::intptr_t>(row)));
    }
    AddCommands(&kThrustCommand, 1);
}

// ---- Text builders shared by the save and the changed-rows writer ---------------------------------------

void AppendText(std::string& out, const char* format, ...) QV_PRINTF_FORMAT(2, 3);
void AppendText(std::string& out, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // A piece longer than 255 characters is cut here, so callers append one short line at a time.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out += text;
}

// The engine record holds the inverse of the ratio people type: a stored 0.25 is shown as 4. A
// stored 0 gives 0 and avoids the division.
double ConsoleRatio(float stored) { return stored != 0.0f ? 1.0 / static_cast<double>(stored) : 0.0; }

// The gear ratios and the torque curve as lines the handlers read back, with the number format given.
void AppendEngine(std::string& out, const qvDynVehicleEngine& e, bool short_numbers) {
    // The long form suits the saved file and the short one a caller's limited buffer: a ratio of
    // 3.5 comes out as 3.500000 or as 3.5.
    const char* gear = short_numbers ? "GearRatios %d %g\n" : "GearRatios %d %f\n";
    const char* reverse = short_numbers ? "GearRatios R %g\n\n" : "GearRatios R %f\n\n";
    const char* torque = short_numbers ? "Torque %d %g\n" : "Torque %d %f\n";
    // Both limits matter: numGears is a value of the record, while kQvMaxGears bounds the loop
    // whatever that value is.
    for (int g = 1; g <= e.numGears && g <= kQvMaxGears; ++g) AppendText(out, gear, g, ConsoleRatio(e.Ratio(g)));
    AppendText(out, reverse, ConsoleRatio(e.Ratio(-1)));
    // Up to the largest revs, never past the curve's last point.
    for (int k = 0; k < kQvTorqueCurvePoints && static_cast<float>(k) * kConsoleRpmStep <= e.maxRevs; ++k) {
        // The rpm is written in full because the Torque row takes whole thousands: with maxRevs at
        // 6500 the lines run from 0 to 6000.
        AppendText(out, torque, k * 1000, static_cast<double>(e.torque[k]));
    }
    out += "\n";
}

// Builds the file's contents. The caller holds the handling lock so the rows and the engine come
// from one moment; qv_Handling_FormatValue takes the same lock again, which works because it is
// recursive.
std::string SaveText(const qvDynVehicle* v) {
    // The "carhandling on" line comes first so that a console running this text has registered the
    // row commands before the row lines reach it.
    std::string out = "// Car handling data \n\ncarhandling on\n";
    for (int row = 0; row < kQvHandlingRows; ++row) {
        // These two rows have no single value and would format as a bare name; AppendEngine writes
        // them point by point and gear by gear.
        if (row == kQvVpTorque || row == kQvVpGearRatios) continue;
        out += qv_Handling_GetRowName(row);
        out += qv_Handling_FormatValue(v, row);
    }
    AppendEngine(out, *v->engine, false);
    return out;
}

// The save's file: the argument's folder and base name with ".cfg"; empty when there is no base name.
std::string SavePath(const char* argument) {
    const qvPathParts parts = qv_Path_Split(argument);
    if (parts.name.empty()) return "";
    // Folder and name are joined without a separator, so the folder part has to end in its own.
    return parts.folder + parts.name + ".cfg";
}

void Save(const qvDynVehicle* v, const char* name) {
    // A name of more than 200 characters gets an empty path and so the same refusal as one without
    // a base name.
    const std::string path = std::strlen(name) <= kMaxSaveName ? SavePath(name) : std::string();
    if (path.empty()) {
        ConsoleIncorrect();
        return;
    }
    std::string text;
    {
        // The lock covers building the text and is dropped before the file is opened, so slow disk
        // work does not hold up other users of the handling state.
        qvLockGuard<qvRecursiveMutex> hold(HandlingState().lock);
        text = SaveText(v);
    }
    qvFileHandle* file = qv_FOpen(path.c_str(), "wb");
    if (!file) {
        qv_Console_Printf("Error Writting File\n");
        return;
    }
    const std::size_t written = qv_FWrite(file, text.data(), text.size());
    qv_FClose(file);
    // A short write is reported after the file is closed, so the handle is given back on this path
    // too; the partial file stays.
    if (written != text.size()) qv_Console_Printf("Error Writting File\n");
}

// Without a vehicle this prints just the two line breaks. The rows from kQvHandlingListedRows on
// are left out of the listing.
void PrintListedRows(const qvDynVehicle* v) {
    qv_Console_Printf("\n");
    if (v) {
        for (int row = 0; row < kQvHandlingListedRows; ++row) {
            qv_Console_Printf("%s%s", qv_Handling_GetRowName(row), qv_Handling_FormatValue(v, row).c_str());
        }
    }
    qv_Console_Printf("\n");
}

// Exact comparison is enough because qv_Handling_DriveTypeCommand stores exactly 0, 50 or 100. A
// split set through its own row, such as 60, reads as '4'.
char DriveLetter(const qvDynVehicleSetup& s) {
    const float split = s.Get(kQvVpTorqueSplit);
    return split == 100.0f ? 'r' : split == 0.0f ? 'f' : '4';
}

// The surface record a material's surface entry reads (the default when it has none).
qvSubstanceSurface SurfaceOf(const QV::Material* material) { return *qv_SurfaceBumps_Get(material->mSubstance); }

// Prefers the label registered for the slot's id and falls back to the substance's name when there
// is none.
std::string SurfaceLabel(std::int32_t slot) {
    if (const char* label = qv_Substance_LabelOfId(qv_Substance_GetId(slot))) return label;
    return qv_Substance_NameOf(slot);
}

// Splits a line at blanks and tabs into at most kQvConsoleMaxArgs words (in place).
int SplitWords(char* line, char** words) {
    // The words point into the line itself, so the line must stay alive and unchanged while they
    // are used. Runs of blanks count as one: "Torque  3000 250" gives three words. Words past the
    // maximum are dropped.
    int count = 0;
    char* cursor = line;
    while (*cursor && count < kQvConsoleMaxArgs) {
        while (*cursor == ' ' || *cursor == '\t') ++cursor;
        if (!*cursor) break;
        words[count++] = cursor;
        while (*cursor && *cursor != ' ' && *cursor != '\t') ++cursor;
        // Ends the word by overwriting the blank after it; the last word on the line already has
        // the line's own terminator.
        if (*cursor) *cursor++ = '\0';
    }
    return count;
}

}  // namespace

// ---- Current vehicle ---------------------------------------------------------------------------------------

void qv_Handling_SetCurrentLump(QV::Lump* lump) {
    qvHandlingState& s = HandlingState();
    qvLockGuard<qvRecursiveMutex> hold(s.lock);
    // Just the pointer is stored and no reference is taken here, so whoever sets the lump must
    // replace it before the lump goes away.
    s.currentLump = lump;
}

QV::Lump* qv_Handling_GetCurrentLump() {
    qvHandlingState& s = HandlingState();
    qvLockGuard<qvRecursiveMutex> hold(s.lock);
    return s.currentLump;
}

qvDynVehicle* qv_DynVehicle_FindForCurrentLump() {
    // The lump is read under the handling lock, the list under the vehicles lock: never both at once.
    return qv_DynVehicle_FindByLump(qv_Handling_GetCurrentLump());
}

// Tries three sources in order: the vehicle owning the current lump, the installed lookup, then
// the head of the list. The result is null when the list is empty and the lookup gives nothing, so
// callers test it.
qvDynVehicle* qv_Handling_GetCurrentVehicle() {
    if (qvDynVehicle* v = qv_DynVehicle_FindForCurrentLump()) return v;
    QV::Lump* lump = qv_Handling_GetCurrentLump();
    qvDynVehicle* first = qv_DynVehicle_FirstInList();
    // The acquire load pairs with the release store in qv_Handling_SetVehicleLookup. The lookup is
    // called without the handling lock being taken here.
    if (qvHandlingVehicleLookup lookup = HandlingState().lookup.load(std::memory_order_acquire)) {
        if (qvDynVehicle* v = lookup(lump, first)) return v;
    }
    return first;
}

void qv_Handling_SetVehicleLookup(qvHandlingVehicleLookup lookup) { HandlingState().lookup.store(lookup, std::memory_order_release); }

void qv_Handling_PrintValue(int row) {
    if (const qvDynVehicle* v = qv_Handling_GetCurrentVehicle()) {
        qv_Console_Printf("%s%s", qv_Handling_GetRowName(row), qv_Handling_FormatValue(v, row).c_str());
    }
}

// ---- Registration ------------------------------------------------------------------------------------------

void qv_DynVehicle_RegisterConsoleCommands() {
    {
        qvHandlingState& s = HandlingState();
        qvLockGuard<qvRecursiveMutex> hold(s.lock);
        if (s.startupDone) return;
        // Set before the commands are added, so a second caller arriving meanwhile returns at once
        // and does not add them twice.
        s.startupDone = true;
    }
    AddCommands(kStartupCommands, std::size(kStartupCommands));
    // Zero arguments count as the plain form, which is what lets the rows be registered; the null
    // argument list is not read in that case.
    qv_Handling_CarHandlingCommand(0, nullptr);
}

// ---- Commands ----------------------------------------------------------------------------------------------

int qv_Handling_CarHandlingCommand(int argc, char** argv) {
    // Plain means no argument or "on". It is the form that may register the rows, and it keeps a
    // later call from ending in the error message.
    const bool plain = argc == 0 || (argc == 1 && ConsoleIsWord(argv[0], "on"));
    {
        qvHandlingState& s = HandlingState();
        qvLockGuard<qvRecursiveMutex> hold(s.lock);
        if (!s.firstRun) {
            AddCommands(kFirstRunCommands, std::size(kFirstRunCommands));
            s.firstRun = true;
        }
        if (!s.rowsRegistered) {
            // Until the rows are registered other forms are refused, so "carhandling save x" as
            // the very first command prints the error and saves nothing. The same line works after
            // a plain call.
            if (!plain) {
                ConsoleIncorrect();
                return 0;
            }
            RegisterRows();
            s.rowsRegistered = true;
        }
    }
    const qvDynVehicle* v = qv_Handling_GetCurrentVehicle();
    // The listing is printed for a save and for wrong arguments as well, before either is dealt
    // with.
    PrintListedRows(v);
    if (argc == 2 && ConsoleIsWord(argv[0], "save")) {
        if (v) Save(v, argv[1]);
        return 0;
    }
    if (!plain) ConsoleIncorrect();
    return 0;
}

int qv_Handling_RowCommand(int argc, char** argv, void* context) {
    // Undoes the cast made in RegisterRows.
    const int row = static_cast<int>(reinterpret_cast<std::intptr_t>(context));
    qvDynVehicle* v = qv_Handling_GetCurrentVehicle();
    if (!v) {
        qv_Console_Printf("%s", row == kQvVpGearRatios ? "No physics car" : "No vehicle\n");
        return 0;
    }
    qv_Handling_RunRow(v, row, argc, argv);
    return 0;
}

int qv_Handling_DriveTypeCommand(int argc, char** argv) {
    qvDynVehicle* v = qv_Handling_GetCurrentVehicle();
    if (!v) {
        qv_Console_Printf("No vehicle\n");
        return 0;
    }
    qvDynVehicleSetup& s = *v->setup;
    qvLockGuard<qvRecursiveMutex> hold(HandlingState().lock);
    // Takes exactly one character. Without an argument, or with a longer word, the command falls
    // through to printing the present layout.
    if (argc == 1 && argv[0][0] && !argv[0][1]) {
        struct Layout {
            char letter;
            float split, front, rear, middle;
        };
        // Each layout sets the torque split and three thresholds together, so changing the drive
        // type overwrites values typed for those rows earlier. For example, 'r' gives a split of
        // 100 and a rear threshold of 10, with -1 for the other two.
        static constexpr Layout kLayouts[] = {{'4', 50.0f, 10.0f, 10.0f, 10.0f},
                                              {'f', 0.0f, 10.0f, -1.0f, -1.0f},
                                              {'r', 100.0f, -1.0f, 10.0f, -1.0f}};
        s.MarkChanged();
        // Setting bit 0x20 turns 'F' into 'f' and leaves '4' (0x34) as it is, since that bit is
        // already set there.
        const char letter = static_cast<char>(argv[0][0] | 0x20);
        for (const Layout& layout : kLayouts) {
            if (layout.letter != letter) continue;
            s.Set(kQvVpTorqueSplit, layout.split);
            s.Set(kQvVpLSDThresholdF, layout.front);
            s.Set(kQvVpLSDThresholdR, layout.rear);
            s.Set(kQvVpLSDThresholdM, layout.middle);
            return 0;
        }
    }
    qv_Console_Printf("%s %c\n", "DriveType", DriveLetter(s));
    return 0;
}

int qv_Handling_VehicleMassCommand(int argc, char** argv) {
    qvDynVehicle* v = qv_Handling_GetCurrentVehicle();
    if (!v) {
        qv_Console_Printf("No Vehicle\n");
        return 0;
    }
    if (argc == 0) {
        qv_Console_Printf("Mass = %f\n", static_cast<double>(qv_DynVehicle_Mass(v)));
        return 0;
    }
    float mass = 0.0f;
    // The finite test is needed because sscanf accepts "nan", and a comparison with nan is false,
    // so the lower limit alone would let it through. Text after the number is ignored: "1200kg"
    // reads as 1200.
    if (argc != 1 || std::sscanf(argv[0], "%f", &mass) != 1 || !std::isfinite(mass) || mass < 1.0f) {
        ConsoleIncorrect();
        return 0;
    }
    qvLockGuard<qvRecursiveMutex> hold(HandlingState().lock);
    qv_DynVehicle_SetMass(v, mass);
    return 0;
}

// With one argument it pushes the vehicle whose lump has that uid. With no argument, or more than
// one, it takes the first vehicle of the list, which need not be the console's current one.
int qv_Handling_VehicleThrustCommand(int argc, char** argv) {
    qvDynVehicle* target = nullptr;
    if (argc == 1) {
        // Only an existing vehicle is pushed: a uid that names none does nothing.
        const std::uint32_t uid = static_cast<std::uint32_t>(std::strtoul(argv[0], nullptr, 10));
        // The vehicles lock keeps the list's links steady during the walk.
        qv_DynVehicle_LockVehicles();
        for (qvDynVehicle* v = qv_DynVehicle_FirstInList(); v; v = v->next) {
            if (v->lump && v->lump->uid == uid) {
                target = v;
                break;
            }
        }
        qv_DynVehicle_UnlockVehicles();
    } else {
        target = qv_DynVehicle_FirstInList();
    }
    qvPhysicsObject* body = target ? target->body : nullptr;
    if (!body) return 0;
    // Row 2 of the world matrix is the body's forward axis. The push is added to the present
    // velocity, so two commands in a row add 80 metres per second along an unchanged axis.
    const float* forward = body->worldMatrix.m[2];
    body->velocity.x += kThrustSpeed * forward[0];
    body->velocity.y += kThrustSpeed * forward[1];
    body->velocity.z += kThrustSpeed * forward[2];
    // Comes after the velocity change and passes the mechanics clock converted to milliseconds,
    // not the clock's own seconds.
    if (body->recordedObject) body->recordedObject->Forward(qv_AR_SecondsToMs(qv_Physics_GetMechanicsSeconds()));
    return 0;
}

int qv_Handling_GravityCommand(int argc, char** argv) {
    qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    if (argc == 0) {
        // The world stores gravity as a y component that is negative for downwards, so the sign is
        // turned for display: -9.8 prints as 9.8. Without a world the default is shown.
        qv_Console_Printf("Gravity %2.1f", static_cast<double>(world ? -world->gravity.y : kDefaultGravity));
        return 0;
    }
    float g = 0.0f;
    if (argc != 1 || std::sscanf(argv[0], "%f", &g) != 1 || !std::isfinite(g)) {
        ConsoleIncorrect();
        return 0;
    }
    // The sign is turned back for the world, while the vehicles below get the number as typed. A
    // negative value is accepted and pulls upwards. The vehicles are updated even when there is no
    // world.
    if (world) world->gravity = {0.0f, -g, 0.0f};
    qv_DynVehicle_SetGravity(g);
    qv_DynVehicle_MarkAllChanged();
    return 0;
}

int qv_Handling_WhatMaterialCommand(int, char**) {
    const qvDynVehicle* v = qv_Handling_GetCurrentVehicle();
    if (!v) {
        qv_Console_Printf("No physics car");
        return 0;
    }
    for (int i = 0; i < kMaterialStations; ++i) {
        const qvDynWheelContact& contact = v->wheels[i].contact;
        // The first station in contact decides the answer; the ones after it are not looked at,
        // even when its face has no material.
        if (!contact.flags) continue;
        QV::Material* material = contact.faceMaterial;
        if (!material) {
            qv_Console_Printf("Face has no material");
            return 0;
        }
        const qvSubstanceSurface surface = SurfaceOf(material);
        qv_Console_Printf("%s, %s", material->GetName().c_str(), SurfaceLabel(material->mSubstance).c_str());
        qv_Console_Printf("\nSlip\t                %1.2f\n", static_cast<double>(surface.Slip()));
        qv_Console_Printf("Friction Multiplier   %1.2f\n", static_cast<double>(surface.Friction()));
        qv_Console_Printf("bumpiness magnitude   %1.2f\n", static_cast<double>(surface.BumpMagnitude()));
        qv_Console_Printf("bumpiness wavelength  %1.2f\n", static_cast<double>(surface.BumpWavelength()));
        qv_Console_Printf("rolling resistance  %1.2f\n", static_cast<double>(surface.RollingResistance()));
        qv_Console_Printf("App flags  0x%x\n", material->mSurfaceFlags);
        qvHandlingState& s = HandlingState();
        qvLockGuard<qvRecursiveMutex> hold(s.lock);
        // The new reference is taken before the old one is released. When both are the same
        // material, the reverse order could free it in between. The state then owns this one
        // reference until the next material or the shut-down.
        QV::Material* kept = qv_Material_AddRef(material);
        if (s.lastMaterial) qv_Material_Release(s.lastMaterial);
        s.lastMaterial = kept;
        return 0;
    }
    qv_Console_Printf("Wheels not on ground");
    return 0;
}

int qv_Handling_SetMaterialCommand(int argc, char** argv) {
    if (argc != 2) {
        ConsoleIncorrect();
        return 0;
    }
    qvHandlingState& s = HandlingState();
    qvLockGuard<qvRecursiveMutex> hold(s.lock);
    QV::Material* material = s.lastMaterial;
    if (!material) return 0;
    // This is a copy, so the edits below reach the surface table through
    // qv_SurfaceBumps_SetRecord. It is read before the material may move to another slot, so a new
    // entry starts from the default values.
    qvSubstanceSurface surface = SurfaceOf(material);
    float value = 0.0f;
    if (std::sscanf(argv[1], "%f", &value) == 1 && std::isfinite(value)) {
        const std::size_t n = std::strlen(argv[0]);
        // Names may be shortened and the first match in order wins: "b" means bmagnitude, "bw"
        // means bwavelength. An empty word is refused because a comparison of zero characters
        // would match the first name.
        auto prefix_of = [&](const char* word) { return n > 0 && strncasecmp(argv[0], word, n) == 0; };
        if (prefix_of("slip")) surface.values[kQvSurfaceSlip] = value;
        else if (prefix_of("friction")) surface.values[kQvSurfaceFriction] = value;
        else if (prefix_of("bmagnitude")) surface.values[kQvSurfaceBumpMagnitude] = value;
        else if (prefix_of("bwavelength")) surface.values[kQvSurfaceBumpWavelength] = value;
        else if (prefix_of("rollingresistance")) surface.values[kQvSurfaceRollingResistance] = value;
    }
    if (material->mSubstance == 0) {
        // Surface entry 0 is every plain material's: this one gets an entry of its own first, copied from
        // the default, so the edit reaches it alone.
        qvSubstanceDesc description{};
        qv_Substance_GetDescription(&description, 0);
        description.name = material->GetName().c_str();
        const int slot = qv_Substance_Add(description);
        if (slot == 0) return 0;  // the table is full: nothing is written over the default entry
        material->mSubstance = slot;
    }
    // The record belongs to the slot and not to the material, so other materials using the same
    // nonzero slot change with it.
    qv_SurfaceBumps_SetRecord(material->mSubstance, surface);
    return 0;
}

// ---- Texts -----------------------------------------------------------------------------------------------------

void qv_Handling_ApplySection(QV::Lump* lump, qvScript* script) {
    if (!script) return;
    QV::Lump* previous = qv_Handling_GetCurrentLump();
    // The row handlers work on the current vehicle, so the target is chosen by switching the
    // current lump. The exits from the loop below all lead to the line that restores it.
    qv_Handling_SetCurrentLump(lump);
    for (;;) {
        const char* read = qv_Scripting_ReadLine(script);  // null at the end, or error 14 for a long line
        if (!read) break;
        // The empty line or the "{" has been consumed by now, so the next reader starts after it.
        if (!read[0] || read[0] == '{') break;
        if (read[0] == '[') {
            qv_Scripting_UnreadLine(script);  // the next section's header stays for its reader
            break;
        }
        char line[kApplyLineChars];
        // The text is copied because SplitWords writes terminators into it, and the reader hands
        // out constant text.
        std::snprintf(line, sizeof line, "%s", read);
        char* words[kQvConsoleMaxArgs] = {};
        const int count = SplitWords(line, words);
        // A line of blanks alone is passed over, whereas a truly empty line has ended the section
        // above.
        if (count == 0) continue;
        const int row = qv_Handling_FindRow(words[0]);
        if (row < 0) continue;
        // The name is left out of the arguments: "TorqueSplit 50" runs its row with one argument,
        // "50". A name on its own passes none and so prints the value.
        if (qvDynVehicle* v = qv_Handling_GetCurrentVehicle()) qv_Handling_RunRow(v, row, count - 1, words + 1);
    }
    qv_Handling_SetCurrentLump(previous);
}

std::size_t qv_Handling_WriteChanged(char* buffer, std::size_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    const qvDynVehicle* v = qv_Handling_GetCurrentVehicle();
    if (!v) return 0;
    std::string out;
    {
        qvLockGuard<qvRecursiveMutex> hold(HandlingState().lock);
        for (int row = 0; row < kQvHandlingRows; ++row) {
            if (row == kQvVpEngine || row == kQvVpOldWheelModel || row == kQvVpTorque || row == kQvVpGearRatios) continue;
            // Compares raw bits because some slots hold text and not a number. The stored form
            // therefore has to be identical to the default to be left out.
            if (v->setup->slots[row].bits == qv_DynVehicleSetup_Default(row).bits) continue;
            out += qv_Handling_GetRowName(row);
            out += qv_Handling_FormatValue(v, row);
        }
        out += "\n";
        if (v->engine) AppendEngine(out, *v->engine, true);
    }
    // The text is cut to the caller's buffer, never written past it.
    const std::size_t length = std::min(out.size(), size - 1);
    std::memcpy(buffer, out.data(), length);
    buffer[length] = '\0';
    return length;
}

void qv_Handling_Shutdown() {
    qvHandlingState& s = HandlingState();
    qvLockGuard<qvRecursiveMutex> hold(s.lock);
    if (s.lastMaterial) qv_Material_Release(s.lastMaterial);
    s.lastMaterial = nullptr;
    s.currentLump = nullptr;
    // Clearing the flags lets the start-up registration run in full again.
    s.startupDone = false;
    s.firstRun = false;
    s.rowsRegistered = false;
    s.lookup.store(nullptr, std::memory_order_release);
}
