// The interned short names.
#include "engine/system/text/qv_ShortNameTable.h"

#include <atomic>
#include <cctype>
#include <cstring>

#include "engine/system/locks/qv_Mutex.h"

namespace {

struct ShortNameEntry {
    char name[kQvShortNameLength + 1] = {};
    std::atomic<bool> ready{false};  // set once, after name is written
};

struct ShortNameTable {
    qvMutex lock;
    ShortNameEntry entries[kQvShortNameCount];
};

// Built on the first call. C++ runs this initialisation once even when several threads arrive
// together, so a lookup may come during static initialisation.
ShortNameTable& Table() {
    static ShortNameTable table;
    return table;
}

bool SameShortName(const char* stored, const char* name) {
    // A shorter name ends at its zero: "Hip" against "Hips" differs at index 3, where one side is
    // 0.
    for (int i = 0; i < kQvShortNameLength; ++i) {
        const int a = std::tolower(static_cast<unsigned char>(stored[i]));
        const int b = std::tolower(static_cast<unsigned char>(name[i]));
        if (a != b) return false;
        if (a == 0) return true;
    }
    return true;
}

}  // namespace

int qv_ShortName_Find(const char* name) {
    if (!name) return -1;
    ShortNameTable& table = Table();
    qvLockGuard<qvMutex> guard(table.lock);
    int free = -1;
    for (int i = 0; i < kQvShortNameCount; ++i) {
        ShortNameEntry& entry = table.entries[i];
        // Relaxed is enough here, because the flag changes only under the lock this thread holds.
        if (!entry.ready.load(std::memory_order_relaxed)) {
            if (free < 0) free = i;
            continue;
        }
        if (SameShortName(entry.name, name)) return i;
    }
    if (free < 0) return -1;
    ShortNameEntry& entry = table.entries[free];
    // A name of 32 characters or more is copied without a terminator, so the next line writes one.
    std::strncpy(entry.name, name, kQvShortNameLength);
    entry.name[kQvShortNameLength] = '\0';
    entry.ready.store(true, std::memory_order_release);
    return free;
}

const char* qv_ShortName_Get(int index) {
    if (index < 0 || index >= kQvShortNameCount) return nullptr;
    const ShortNameEntry& entry = Table().entries[index];
    // A ready entry is never rewritten, so the caller may keep the pointer and read it without the
    // lock.
    return entry.ready.load(std::memory_order_acquire) ? entry.name : nullptr;
}
