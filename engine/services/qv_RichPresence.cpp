/*
 * Keeps presence texts in one process-wide table shared by every service object, with each access
 * made under one lock. SetPresence widens its text and passes it to StorePresence, which takes the
 * lock.
 */
#include <array>
#include <string>

#include "engine/services/qv_PlatformService.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/text/qv_StringConvert.h"

namespace QV::PlatformDependentServices {

namespace {

struct PresenceEntry {
    int key = -1;
    std::u16string text;
};

qvMutex g_presenceLock;
std::array<PresenceEntry, RichPresenceService::kEntries> g_presence QV_GUARDED_BY(g_presenceLock);

}  // namespace

RichPresenceService::~RichPresenceService() {
    qvLockGuard hold(g_presenceLock);
    for (PresenceEntry& entry : g_presence) entry = PresenceEntry{};
}

void RichPresenceService::SetPresence(int key, const std::string& text) { StorePresence(key, qv_CStrToWString(text.c_str())); }

void RichPresenceService::StorePresence(int key, const std::u16string& text) {
    qvLockGuard hold(g_presenceLock);
    for (PresenceEntry& entry : g_presence) {
        // An empty text is the only mark of a free entry, so storing an empty text leaves the
        // entry free for the next store.
        if (!entry.text.empty()) continue;
        entry.key = key;
        entry.text = text;
        return;
    }
}

void RichPresenceService::GetPresence(std::u16string& out, int key) const {
    qvLockGuard hold(g_presenceLock);
    out.clear();
    for (const PresenceEntry& entry : g_presence) {
        if (entry.key == key) {
            out = entry.text;
            return;
        }
    }
}

}  // namespace QV::PlatformDependentServices
