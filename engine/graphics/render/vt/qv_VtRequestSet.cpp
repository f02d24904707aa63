// QV::VtRequestSet: pending, in-flight and failed pages of a virtual texture.
#include "engine/graphics/render/vt/qv_VtRequestSet.h"

#include <algorithm>

namespace QV {

namespace {

// Inserts id at its sorted place: false when it is there already.
bool InsertSorted(std::vector<std::uint32_t>* ids, std::uint32_t id) {
    auto at = std::lower_bound(ids->begin(), ids->end(), id);
    if (at != ids->end() && *at == id) return false;
    ids->insert(at, id);
    return true;
}

}  // namespace

bool VtRequestSet::IsPending(std::uint32_t page) const {
    return std::binary_search(m_pendingIds.begin(), m_pendingIds.end(), page);
}

bool VtRequestSet::AddPending(std::uint32_t page) { return InsertSorted(&m_pendingIds, page); }

void VtRequestSet::ErasePending(std::uint32_t page) {
    auto at = std::lower_bound(m_pendingIds.begin(), m_pendingIds.end(), page);
    if (at != m_pendingIds.end() && *at == page) m_pendingIds.erase(at);
}

bool VtRequestSet::IsFailed(std::uint32_t page) const {
    return std::binary_search(m_failedIds.begin(), m_failedIds.end(), page);
}

void VtRequestSet::MarkFailed(std::uint32_t page) {
    ErasePending(page);
    InsertSorted(&m_failedIds, page);
}

void VtRequestSet::Reset() {
    m_pendingIds.clear();
    m_loads.clear();
    m_failedIds.clear();
}

}  // namespace QV
