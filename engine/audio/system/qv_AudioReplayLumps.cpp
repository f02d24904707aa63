#include "engine/audio/system/qv_AudioReplayLumps.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/system/locks/qv_Mutex.h"

#include <atomic>
#include <unordered_map>
#include <vector>

namespace {

// The lumps the follow items name: an id (index + 1) stays with its lump until the lump is destroyed,
// when its place empties; the ids start afresh when the record type closes. Lumps go on set-up jobs too,
// so the table has a lock; a table naming no lump lets destructions pass without it.
class LumpTable final : public QV::LumpLifeCycleListener {
public:
    void OnLumpCreated(QV::Lump*) override {}
    void OnLumpDestroyed(QV::Lump* lump) override {
        if (m_named.load(std::memory_order_acquire) == 0) return;
        qvLockGuard<qvMutex> hold(m_lock);
        const auto found = m_ids.find(lump);
        if (found == m_ids.end()) return;
        m_lumps[found->second - 1] = nullptr;
        m_ids.erase(found);
        m_named.store(m_ids.size(), std::memory_order_release);
    }
    std::uint32_t IdOf(QV::Lump* lump) {
        qvLockGuard<qvMutex> hold(m_lock);
        const auto found = m_ids.find(lump);
        if (found != m_ids.end()) return found->second;
        m_lumps.push_back(lump);
        const auto id = static_cast<std::uint32_t>(m_lumps.size());
        m_ids.emplace(lump, id);
        m_named.store(m_ids.size(), std::memory_order_release);
        return id;
    }
    QV::Lump* Find(std::uint32_t id) {
        qvLockGuard<qvMutex> hold(m_lock);
        return id > 0 && id <= m_lumps.size() ? m_lumps[id - 1] : nullptr;
    }
    std::size_t Count() {
        qvLockGuard<qvMutex> hold(m_lock);
        return m_ids.size();
    }
    void Clear() {
        qvLockGuard<qvMutex> hold(m_lock);
        m_lumps.clear();
        m_ids.clear();
        m_named.store(0, std::memory_order_release);
    }

private:
    qvMutex m_lock;
    std::vector<QV::Lump*> m_lumps;
    std::unordered_map<const QV::Lump*, std::uint32_t> m_ids;
    std::atomic<std::size_t> m_named{0};
};

// Never destroyed: a lump that goes during the process's exit may still ask it.
LumpTable& Lumps() {
    static LumpTable* const table = new LumpTable();
    return *table;
}
bool g_watchingLumps = false;

}  // namespace

void qv_AudioReplay_WatchLumps(bool on) {
    if (on == g_watchingLumps) return;
    g_watchingLumps = on;
    if (on) {
        QV::Lump::AddLifeCycleListener(&Lumps());
    } else {
        QV::Lump::RemoveLifeCycleListener(&Lumps());
        Lumps().Clear();
    }
}

QV::Lump* qv_AudioReplay_FindLump(std::uint32_t id) { return Lumps().Find(id); }
std::size_t qv_AudioReplay_GetLumpCount() { return Lumps().Count(); }

std::uint32_t qv_AudioReplay_LumpId(QV::Lump* lump) { return Lumps().IdOf(lump); }
void qv_AudioReplay_ForgetLumps() { Lumps().Clear(); }
