/*
 * Stores copies of timed events in a multimap keyed by time and hands out plain pointers to them,
 * which the buffer goes on owning.
 */
#include "engine/dynamics/events/qv_TimedEventBuffer.h"

qvTimedEvent* qvTimedEventBuffer::Add(std::int32_t time, int type, const std::uint8_t* data, int size,
                                      QV::IDynEventPlayer* player, bool confirmed) {
    auto event = std::make_unique<qvTimedEvent>();
    event->time = time;
    event->type = type;
    event->confirmed = confirmed;
    event->marked = false;
    event->player = player;
    // A positive size with null data gives a zeroed block of that size, which the caller can fill
    // through the returned event.
    if (size > 0 && data) event->data.assign(data, data + size);
    else event->data.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0);
    // Taken before the move below empties the unique_ptr.
    qvTimedEvent* stored = event.get();
    // A multimap inserts at the end of the equal range: same-time events keep their filing order.
    m_events.emplace(time, std::move(event));
    return stored;
}

std::vector<qvTimedEvent*> qvTimedEventBuffer::EventsAt(std::int32_t time) const {
    std::vector<qvTimedEvent*> events;
    const auto range = m_events.equal_range(time);
    for (auto it = range.first; it != range.second; ++it) events.push_back(it->second.get());
    return events;
}
