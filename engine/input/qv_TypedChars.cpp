#include "engine/input/qv_TypedChars.h"

#include "engine/input/qv_InputState.h"
#include "engine/system/time/qv_Time.h"

namespace qv_typedchars_detail {

std::int32_t Next(std::int32_t position) { return (position + 1) % kQvTypedCharSlots; }

qvTypedCharQueue& Queue() { return qv_Input_State().typed; }

bool IsEmpty(const qvTypedCharQueue& queue) { return queue.read == queue.write; }

// The entry at the read position, or null when there is none; taking it moves the read position on.
const qvTypedChar* Front(bool take) {
    qvTypedCharQueue& queue = Queue();
    if (IsEmpty(queue)) return nullptr;
    const qvTypedChar* entry = &queue.entries[queue.read];
    if (take) queue.read = Next(queue.read);
    return entry;
}

}  // namespace qv_typedchars_detail

using namespace qv_typedchars_detail;

void qv_Input_PushTypedChar(std::int32_t code, std::uint8_t character, std::int32_t time, std::uint16_t wide) {
    qvTypedCharQueue& queue = Queue();
    // A full ring gives up its oldest unread entry rather than wrap onto the read position, where every
    // unread entry would vanish at once.
    if (Next(queue.write) == queue.read) queue.read = Next(queue.read);
    queue.entries[queue.write] = {time, code, character, wide};
    queue.write = Next(queue.write);
}

std::int32_t qv_Input_PeekTypedCode() {
    const qvTypedChar* entry = Front(false);
    return entry ? entry->code : 0;
}
std::uint8_t qv_Input_PeekTypedChar() {
    const qvTypedChar* entry = Front(false);
    return entry ? entry->character : 0;
}
std::uint16_t qv_Input_PeekTypedWideChar() {
    const qvTypedChar* entry = Front(false);
    return entry ? entry->wide : 0;
}
std::int32_t qv_Input_PopTypedCode() {
    const qvTypedChar* entry = Front(true);
    return entry ? entry->code : 0;
}
std::uint8_t qv_Input_PopTypedChar() {
    const qvTypedChar* entry = Front(true);
    return entry ? entry->character : 0;
}
std::uint16_t qv_Input_PopTypedWideChar() {
    const qvTypedChar* entry = Front(true);
    return entry ? entry->wide : 0;
}

int qv_Input_CountTypedChars() {
    const qvTypedCharQueue& queue = Queue();
    return (queue.write - queue.read + kQvTypedCharSlots) % kQvTypedCharSlots;
}

void qv_Input_ExpireTypedChars(std::int32_t now) {
    qvTypedCharQueue& queue = Queue();
    while (!IsEmpty(queue) && now - queue.entries[queue.read].time > kQvTypedCharLifetimeMs) {
        queue.entries[queue.read] = {now, 0, 0, 0};
        queue.read = Next(queue.read);
    }
}

void qv_Input_FlushTypedChars() {
    qvTypedCharQueue& queue = Queue();
    // The real clock reads 0 while the timers are not running.
    const std::int32_t now = qv_Time_GetRealTimeMs();
    while (!IsEmpty(queue)) {
        queue.entries[queue.read] = {now, 0, 0, 0};
        queue.read = Next(queue.read);
    }
}
