/*
 * Creates and frees counted cells, keeping the registry's live set in step under its lock, so an
 * address can be tested without being read.
 */
#include "game/tuning/ParameterCell.h"

#include "game/tuning/PropertyClassRegistry.h"

ParameterCell* ParameterCell::Create(CParameterObject* object) {
    auto* cell = new ParameterCell(object);
    PropertyClassRegistry::Cells& cells = PropertyClassRegistry_Record().cells;
    qvLockGuard<qvMutex> guard(cells.lock);
    cells.live.insert(cell);
    return cell;
}

bool ParameterCell::IsLive(const void* address) {
    PropertyClassRegistry::Cells& cells = PropertyClassRegistry_Record().cells;
    qvLockGuard<qvMutex> guard(cells.lock);
    return cells.live.count(static_cast<const ParameterCell*>(address)) != 0;
}

void ParameterCell::Release() {
    // fetch_sub returns the count before the drop: from 2 a holder remains, from 1 this call frees
    // the cell.
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    {
        PropertyClassRegistry::Cells& cells = PropertyClassRegistry_Record().cells;
        qvLockGuard<qvMutex> guard(cells.lock);
        // Erasing before the delete keeps a new cell that reuses this address from losing its
        // entry.
        cells.live.erase(this);
    }
    delete this;
}
