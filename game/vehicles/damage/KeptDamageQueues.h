// KeptDamageQueues: the collisions and damage requests a step leaves queued for the next step's damage
// frame, kept beside each record a network race makes of the vehicle on this machine. A step's contacts
// are reported after its damage frame ran, so they wait for the next step's: a rewind to a step must give
// the re-run step the queue that step left, not the one the newest step left (the re-run then crumpled the
// car with a collision of a step the rewind took back, and again with the same collision one step later).
//
// The vehicle's local state carries only the serial of its kept copy; the copies live here in a ring a
// little longer than the recorder keeps its records, so a serial older than the ring finds none.
//
// Ownership: a value in the vehicle's damage object. Threads: the simulation thread, between steps.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/damage/VehicleDamage.h"

// More than the recorder's 60 records: one vehicle may be recorded more than once for a time.
inline constexpr std::size_t kKeptDamageQueueSlots = 256;

struct KeptDamageQueues {
    struct Slot {
        std::uint32_t serial = 0;  // 0: empty
        std::vector<VehicleCollisionRecord> collisions;
        std::vector<DeferredDamageRequest> requests;
    };
    std::array<Slot, kKeptDamageQueueSlots> slots;
    std::uint32_t lastSerial = 0;
};

// Keeps a copy of the queues; its serial (never 0).
std::uint32_t KeptDamageQueues_Keep(KeptDamageQueues* kept, const std::vector<VehicleCollisionRecord>& collisions,
                                    const std::vector<DeferredDamageRequest>& requests);
// Puts the copy of the serial back into the queues; a serial no slot holds any more empties them (what a
// step that old left queued is gone, and the newest step's queue is no part of it). False then.
bool KeptDamageQueues_Restore(const KeptDamageQueues* kept, std::uint32_t serial,
                              std::vector<VehicleCollisionRecord>* collisions, std::vector<DeferredDamageRequest>* requests);
