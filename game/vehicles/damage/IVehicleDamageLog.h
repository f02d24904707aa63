// IVehicleDamageLog: the face of a car's network damage log, as the damage recorders and the rewind pass
// reach it.
//
// In a networked race every visible damage change is appended to the car's log, which rolls the car's
// damage back step by step when the dynamics world rewinds for re-simulation. The log itself is
// VehicleDamageLog (VehicleDamageLog.h); tests stand in for it through this face.
//
// Ownership: the vehicle's damage object owns its log. Threads: Add may be called from damage jobs (the log
// serialises itself); Rewind is called by one rewind job per vehicle.
#pragma once

#include <cstdint>
#include <memory>

class CVehicle;

// Entry kinds written by the damage recorders.
inline constexpr int kDamageLogKind_Crumple = 0;
inline constexpr int kDamageLogKind_WheelAndTyre = 1;
inline constexpr int kDamageLogKind_Smash = 2;
inline constexpr int kDamageLogKind_Detach = 3;    // a part came off or went back (2 bytes)
inline constexpr int kDamageLogKind_Jointing = 4;  // the joint a part hangs on changed (16 bytes)
inline constexpr int kDamageLogKind_Repair = 5;
inline constexpr int kDamageLogKind_WeldState = 6;
inline constexpr int kDamageLogKind_BodyState = 7;       // the car structure's 80-byte state record
inline constexpr int kDamageLogKind_CollisionState = 8;  // begins with a counted shape
inline constexpr int kDamageLogKind_TrackSection = 9;
inline constexpr int kDamageLogKind_Split = 10;
inline constexpr int kDamageLogKind_PartSplitState = 11;
inline constexpr int kDamageLogKind_Meld = 12;

class IVehicleDamageLog {
public:
    virtual ~IVehicleDamageLog() = default;
    // Appends one entry: the item's bytes as given (copied), for the object it changes.
    virtual void Add(int kind, void* object, const void* item, std::uint32_t size) = 0;
    // The mechanics time of the newest entry; 0 when the log holds nothing to roll back.
    virtual std::int32_t GetTime() const = 0;
    // Undoes every entry newer than the time.
    virtual void Rewind(std::int32_t time_ms) = 0;
    // Moves on to the next step of the log (once per 40 ms of mechanics time). Not pure: a log without
    // steps has nothing to move.
    virtual void Advance() {}
    // One step of a re-simulation's roll-back: undoes the steps between the log's pending time and the
    // time, moves the log back to them and takes the vehicle's per-step state back one step. The number
    // of steps undone. Not pure: a log without steps has nothing to replay.
    virtual int Replay(std::int32_t time_ms) {
        (void)time_ms;
        return 0;
    }
};
