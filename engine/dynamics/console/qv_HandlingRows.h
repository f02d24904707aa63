// qv_HandlingRows: the handling console's table of the 113 set-up parameters, one console command per
// row in parameter order (qvDynVehicleParameter): how each row prints, which values it accepts, and its
// handler.
//
// Row kinds: a float row stores a value read with "%f" when minimum <= v <= maximum (a value that is not
// a number never is); on/off rows store 1.0 or 0.0; GearBox stores "M" or "A"; Engine stores "on" or
// "off" as text; Torque and GearRatios edit the engine record instead of the block (the torque curve's
// 21 points at 0 .. 20000 rpm, and the gears' wheel turns per engine turn, shown as their inverse).
//
// Every write happens under the handling lock (qv_HandlingState.h) and, but for Torque and GearRatios,
// marks the block changed. Prints go through qv_Console_Printf.
#pragma once

#include <cstddef>
#include <string>

struct qvDynVehicle;

inline constexpr int kQvHandlingRows = 113;
// The rows "CarHandling" lists: WheelMass to Engine.
inline constexpr int kQvHandlingListedRows = 92;

enum class qvHandlingRowKind { Float, OnOff, GearBox, Engine, Torque, GearRatios };

const char* qv_Handling_GetRowName(int row);
// The row's print format (applied to its value after its name), or null for the rows printed as text.
const char* qv_Handling_GetRowFormat(int row);
qvHandlingRowKind qv_Handling_GetRowKind(int row);
// The accepted range of a float row (false for other rows).
bool qv_Handling_GetRowRange(int row, float* minimum, float* maximum);
// The row's help text as the console shows it.
std::string qv_Handling_GetRowHelp(int row);
// The row of a name (ignoring case), or -1.
int qv_Handling_FindRow(const char* name);

// The row's value as it prints after the name (" 1.50\n", " on\n", " M\n"); Torque and GearRatios give
// "\n". Nothing for a row outside the table.
std::string qv_Handling_FormatValue(const qvDynVehicle* vehicle, int row);
// Prints the row's name and value.
void qv_Handling_PrintValue(int row);
// Runs row's handler on a vehicle (the console's command, once it has found its vehicle): prints or
// stores as the row's kind says; "Incorrect parameters\n" for arguments it refuses, with nothing changed.
void qv_Handling_RunRow(qvDynVehicle* vehicle, int row, int argc, char** argv);
