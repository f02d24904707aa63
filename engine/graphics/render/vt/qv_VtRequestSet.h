// QV::VtRequestSet: the pages a virtual texture is loading and the pages it gave up on.
//
// Pending ids are the pages with a load under way, sorted ascending and each once, so the agent pass
// never starts a second load of a page; the loads in flight are the page load requests themselves, in the
// order started, owned here. A page one of whose files could not be read is failed: selection skips it
// until the level's reset, so a missing file is not asked for again and again.
//
// Threads: the agent pass and the rendering side's apply step, both under the manager's lock (which
// serialises every use, so the set keeps no lock of its own).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/render/vt/qv_VtPageStore.h"

namespace QV {

class VtRequestSet {
public:
    using Loads = std::vector<std::unique_ptr<VtPageLoadRequest>>;

    bool IsPending(std::uint32_t page) const;
    // Makes the page pending: false when it already was.
    bool AddPending(std::uint32_t page);
    void ErasePending(std::uint32_t page);
    bool IsFailed(std::uint32_t page) const;
    // The page leaves the pending ids and is skipped until Reset.
    void MarkFailed(std::uint32_t page);
    // Empties the pending ids, the loads in flight and the failed pages. The page store's own loads in
    // flight go with CVtPageStore::ReleaseHandlers.
    void Reset();

    Loads& GetLoads() { return m_loads; }
    const Loads& GetLoads() const { return m_loads; }
    const std::vector<std::uint32_t>& GetPendingIds() const { return m_pendingIds; }
    const std::vector<std::uint32_t>& GetFailedIds() const { return m_failedIds; }

private:
    std::vector<std::uint32_t> m_pendingIds;  // sorted
    Loads m_loads;
    std::vector<std::uint32_t> m_failedIds;  // sorted
};

}  // namespace QV
