// The ped events: things that happened near the pedestrians (a ped killed, a horn, a crash) that the
// brains look at for a while to decide whether to flee. Each event type keeps its own list in the order
// the events came; ids run from 0 to 65535 and wrap.
//
// Events live until they expire (PedEvents_Expire, from the manager's step), until they are removed by
// id, or until the store goes with its manager. An expired list stays, empty.
//
// Threads: the race-update thread; no lock.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>
#include <list>
#include <map>

struct PedEvent {
    float time = 0.0f;         // mechanics seconds at which it expires
    qvV3 position{};
    std::int32_t id = 0;       // 0 to 65535
    std::uintptr_t extra = 0;  // the caller's: the vehicle behind a vehicle event, 0 otherwise
};

struct PedEvents {
    static constexpr std::int32_t kIdCount = 65536;
    std::map<std::int32_t, std::list<PedEvent>> byType;  // ascending types
    std::int32_t nextId = 0;
};

// Appends an event of the type at the position, expiring at now + lifetime (mechanics seconds: the steps'
// clock, which the brains read them by); returns its id.
// In a network race the event is filed as an undo record too, so that a rollback takes it back.
std::int32_t PedEvents_Add(PedEvents& events, std::int32_t type, const qvV3& position, std::uintptr_t extra,
                           float lifetime, float now);
// The first event of the type with the id goes; nothing when there is none.
void PedEvents_Remove(PedEvents& events, std::int32_t type, std::int32_t id);
// The first event with the id in the first list, by ascending type, that holds one goes.
void PedEvents_RemoveById(PedEvents& events, std::int32_t id);
// Every event whose time is at or before now goes; the lists stay.
void PedEvents_Expire(PedEvents& events, float now);
