// IVehicleTriadManager: the face of the TRIAD manager (the upgrade tables of the players) that a vehicle's
// armour, power and offence levels are worked out through.
//
// The players sit above the vehicles. Their TRIAD manager installs itself in the vehicles' slot
// (Vehicles_SetTriadManager) for its life and clears the slot before it goes; while the slot is empty a
// vehicle's levels change nothing (there are no upgrade tables to take multipliers from).
//
// Each kind has a recorder of its own, so that the multipliers of one kind end without touching the
// others'. A multiplier set maps a parameter index to its factor.
//
// Threads: the game-update thread.
#pragma once

#include <map>
#include <string>

class IParameterChangeRecorder;

// The three TRIAD kinds, in the order the levels are kept and reported.
enum VehicleTriadKind : int {
    kVehicleTriad_Armour = 0,
    kVehicleTriad_Power = 1,
    kVehicleTriad_Offence = 2,
    kVehicleTriadKinds = 3,
};

class IVehicleTriadManager {
public:
    virtual ~IVehicleTriadManager() = default;
    // The multipliers of one level of the kind for the vehicle (its item definition found by name, else
    // the manager's "default_triad_item_definition") into *out. False, with *out empty, when the definition
    // has no level list for the kind.
    virtual bool BuildMultiplierSet(const std::string& vehicle_name, int kind, int level, std::map<int, float>* out) = 0;
    // The highest level of any kind.
    virtual int GetMaxLevel() const = 0;
    // The kind's recorder (the manager keeps all three for its life).
    virtual IParameterChangeRecorder* GetRecorder(int kind) = 0;
    // Fills the UI values "triad_values" and "triad_physics_impact" from the parameters' current values
    // and the three levels (armour, power, offence).
    virtual void Report(const std::map<int, float>& values, const int levels[kVehicleTriadKinds]) = 0;
};
