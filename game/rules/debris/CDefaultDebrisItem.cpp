/*
 * Treats the key as a lump pointer and moves the piece by changing the lump's parent: Release and
 * forward replay detach it, Restore and backward replay park it under the pool root.
 */
#include "game/rules/debris/CDefaultDebrisItem.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"

#include <utility>

namespace {

// Parks the lump as the first child of the dynamics' pool root, where loose pieces live.
void Park(QV::Lump* lump) {
    if (!lump) return;
    QV::Lump* root = qv_DynPool_GetRoot();
    // A lump that is the root itself cannot become its own child.
    if (!root || root == lump) return;
    lump->Detach();
    root->AttachChild(lump);
}

void TakeOut(QV::Lump* lump) {
    if (lump) lump->Detach();
}

}  // namespace

CDefaultDebrisItem::~CDefaultDebrisItem() {
    // Resetting one by one fixes the order, which the vector's own destruction does not promise.
    for (std::unique_ptr<CDebrisAdopted>& object : m_adopted) object.reset();
}

void CDefaultDebrisItem::Adopt(std::unique_ptr<CDebrisAdopted> object) {
    if (object) m_adopted.push_back(std::move(object));
}

void CDefaultDebrisItem::Release(DebrisKey key) { TakeOut(LumpOf(key)); }

void CDefaultDebrisItem::Restore(DebrisKey key) { Park(LumpOf(key)); }

const float* CDefaultDebrisItem::GetPosition(DebrisKey key) {
    // The result points into this member, so the next call overwrites it.
    m_world = qvM34{};
    if (const QV::Lump* lump = LumpOf(key)) lump->GetWorldMatrix(&m_world);
    return m_world.m[3];
}

bool CDefaultDebrisItem::Describe(DebrisKey /*key*/, std::uint32_t* size, const std::uint8_t** data) {
    if (size) *size = 0;
    if (data) *data = nullptr;
    // True with no data still lets the manager record the removal.
    return true;
}

void CDefaultDebrisItem::ReplayForwards(DebrisKey key, const std::uint8_t* /*data*/, std::uint32_t /*size*/) {
    TakeOut(LumpOf(key));
}

void CDefaultDebrisItem::ReplayBackwards(DebrisKey key) { Park(LumpOf(key)); }
