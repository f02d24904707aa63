// qvTimedEventBuffer: game events stamped with the mechanics time at which they happen, kept in time
// order (several per time, in filing order) so that a roll-back and re-simulation plays them again.
// Playing does not remove an event; it stays until dropped, merged away or cleared.
//
// The buffer owns a copy of each event's data. Nodes never move while they are in the buffer, so the
// copy handed back at filing stays valid until the event is removed.
//
// Threads: the game-update thread (the mechanics step and the network update).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace QV {

// Carries out one timed event.
class IDynEventPlayer {
public:
    virtual ~IDynEventPlayer() = default;
    virtual void PlayEvent(int type, const std::uint8_t* data, int size) = 0;
};

}  // namespace QV

// The wire fields of an event: the type in 4 bits, the size in 12.
inline constexpr int kQvTimedEventTypeLimit = 15;
inline constexpr int kQvTimedEventSizeLimit = 4095;

struct qvTimedEvent {
    std::int32_t time;
    int type;
    bool confirmed;
    bool marked;  // a merge's scratch mark
    QV::IDynEventPlayer* player;
    std::vector<std::uint8_t> data;
};

class qvTimedEventBuffer {
public:
    // Files a copy of the data; the stored event.
    qvTimedEvent* Add(std::int32_t time, int type, const std::uint8_t* data, int size, QV::IDynEventPlayer* player,
                      bool confirmed);
    // The events of a time, in filing order.
    std::vector<qvTimedEvent*> EventsAt(std::int32_t time) const;
    // Removes the events at the time for which drop answers true.
    template <class Drop>
    int RemoveAt(std::int32_t time, Drop drop) {
        return RemoveRange(time, time, drop);
    }
    // Removes the events stamped from first to last inclusive for which drop answers true.
    template <class Drop>
    int RemoveRange(std::int32_t first, std::int32_t last, Drop drop) {
        int removed = 0;
        for (auto it = m_events.lower_bound(first); it != m_events.end() && it->first <= last;) {
            if (drop(*it->second)) {
                it = m_events.erase(it);
                ++removed;
            } else {
                ++it;
            }
        }
        return removed;
    }
    void Clear() { m_events.clear(); }
    std::size_t Size() const { return m_events.size(); }

private:
    std::multimap<std::int32_t, std::unique_ptr<qvTimedEvent>> m_events;
};
