// qv_HandlingConsole: developer console commands that tune a car's handling live.
//
// "CarHandling" lists the current vehicle's set-up and with "save <file>" writes it as a ".cfg" text
// the console (or qv_Handling_ApplySection) reads back; one command per set-up parameter prints or sets
// it (qv_HandlingRows.h); "DriveType", "VehicleMass", "VehicleThrust", "Gravity", "WhatMaterialAmIOn"
// and "SetMaterial" cover the drive layout, the mass, a push, the world's gravity and the surface under
// the wheels.
//
// The current vehicle: the dynamics vehicle whose lump is the console's current lump; else what the
// installed lookup gives; else the first vehicle of the list. The current lump is set by whoever loads
// the local player's car, under the handling lock (qv_HandlingState.h).
//
// Registration: qv_DynVehicle_RegisterConsoleCommands registers "CarHandling", "WhatMaterialAmIOn",
// "SetMaterial" and "Gravity" once per run (the flag is in the dynamics state record, reset with it)
// and runs "CarHandling" once, which registers the rest. Console entries are never removed, so a second
// call registers nothing.
#pragma once

#include <cstddef>

#include "engine/dynamics/vehicle/qv_HandlingState.h"

struct qvScript;

// The start-up registration (see above).
void qv_DynVehicle_RegisterConsoleCommands();

void qv_Handling_SetCurrentLump(QV::Lump* lump);
QV::Lump* qv_Handling_GetCurrentLump();
// The first vehicle of the global list whose lump is the current lump; null when there is none.
qvDynVehicle* qv_DynVehicle_FindForCurrentLump();
// The vehicle the commands act on (see above), or null when there is none.
qvDynVehicle* qv_Handling_GetCurrentVehicle();
void qv_Handling_SetVehicleLookup(qvHandlingVehicleLookup lookup);

// Applies a text section to the lump's vehicle: from the script's position, each line "<row name>
// <arguments>" runs that row's handler (unknown names are passed over); an empty line, a line starting
// with "[" or "{", or the end ends the section; a line too long for the reader (1022 characters) ends
// it with the script error 14. The current lump is the given one meanwhile and is put back after.
void qv_Handling_ApplySection(QV::Lump* lump, qvScript* script);
// Writes the current vehicle's rows that differ from their defaults (Engine and OldWheelModel aside),
// then its gear ratios and torque curve, into buffer (always terminated, cut at size - 1 characters).
// Returns the characters written; 0 without a vehicle or a buffer.
std::size_t qv_Handling_WriteChanged(char* buffer, std::size_t size);

// The command handlers, for the console.
int qv_Handling_CarHandlingCommand(int argc, char** argv);
int qv_Handling_DriveTypeCommand(int argc, char** argv);
int qv_Handling_VehicleMassCommand(int argc, char** argv);
int qv_Handling_VehicleThrustCommand(int argc, char** argv);
int qv_Handling_GravityCommand(int argc, char** argv);
int qv_Handling_WhatMaterialCommand(int argc, char** argv);
int qv_Handling_SetMaterialCommand(int argc, char** argv);
// A parameter row's command; context is the row number.
int qv_Handling_RowCommand(int argc, char** argv, void* context);

// Lets go of the last material shown and forgets the current lump, the lookup and the registration (the
// dynamics shut-down, with the console's own).
void qv_Handling_Shutdown();
