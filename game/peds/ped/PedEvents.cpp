#include "game/peds/ped/PedEvents.h"

#include "game/peds/ped/PedSync.h"

#include <algorithm>

std::int32_t PedEvents_Add(PedEvents& events, std::int32_t type, const qvV3& position, std::uintptr_t extra,
                           float lifetime, float now) {
    const std::int32_t id = events.nextId;
    events.nextId = (events.nextId + 1) % PedEvents::kIdCount;
    events.byType[type].push_back(PedEvent{now + lifetime, position, id, extra});
    PedSync_Raise<CPedSync::CPedEvent>(&events, type, id);
    return id;
}

namespace {

bool RemoveFirst(std::list<PedEvent>& list, std::int32_t id) {
    const auto it = std::find_if(list.begin(), list.end(), [id](const PedEvent& event) { return event.id == id; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

}  // namespace

void PedEvents_Remove(PedEvents& events, std::int32_t type, std::int32_t id) {
    const auto it = events.byType.find(type);
    if (it != events.byType.end()) RemoveFirst(it->second, id);
}

void PedEvents_RemoveById(PedEvents& events, std::int32_t id) {
    for (auto& [type, list] : events.byType) {
        if (RemoveFirst(list, id)) return;
    }
}

void PedEvents_Expire(PedEvents& events, float now) {
    for (auto& [type, list] : events.byType) {
        list.remove_if([now](const PedEvent& event) { return event.time <= now; });
    }
}
