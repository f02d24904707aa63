/*
 * Keeps wheel models ordered by percentage and hangs the chosen one under a parent lump, taking
 * the previous one off first. Entries must be sorted before a value is looked up, since the search
 * relies on ascending order. A separate list of root lumps remembers whether it changed, so that
 * object notification walks the subtrees only when needed.
 */
#include "game/vehicles/attachments/WheelModelSelector.h"

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"

namespace {

constexpr float kQvSelectorFullValue = 100.0f;
// SelectByRemaining shows a model a little ahead of the wear, so that the first dent already shows.
constexpr float kQvSelectorLead = 5.0f;

void TakeOff(QV::Lump* lump) {
    if (lump && lump->parent) lump->Detach();
}

}  // namespace

void WheelModelSelector::Clear() {
    m_entries.clear();
    m_parent = nullptr;
    m_current = kNone;
}

// The sort moves entries, so an index chosen earlier may name another model and is dropped.
// Entries of equal percentage keep their order.
void WheelModelSelector::SortEntries() {
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& x, const Entry& y) { return x.percentage < y.percentage; });
    m_current = kNone;
}

void WheelModelSelector::Hang(QV::Lump* lump) {
    TakeOff(lump);
    if (m_parent && lump) m_parent->AttachChild(lump);
}

// Searches from the top for the highest percentage not above v: with entries at 0, 30 and 60, a v
// of 45 picks 30. When every entry lies above v, the first is used.
void WheelModelSelector::SelectByValue(float v) {
    if (m_entries.empty()) return;
    std::size_t chosen = 0;
    for (std::size_t i = m_entries.size(); i-- > 0;) {
        if (m_entries[i].percentage <= v) {
            chosen = i;
            break;
        }
    }
    SelectIndex(chosen);
}

void WheelModelSelector::SelectByRemaining(float value, float full_value) {
    if (full_value == 0.0f) return;
    // With 80 left of 100 this gives 100 - 80 + 5 = 25; with 3 left, 102 is capped to 100.
    float p = std::min(kQvSelectorFullValue - value / full_value * kQvSelectorFullValue + kQvSelectorLead,
                       kQvSelectorFullValue);
    // A NaN (non-finite wear) shows the unworn model rather than an arbitrary one.
    if (std::isnan(p)) p = kQvSelectorFullValue;
    SelectByValue(p < 0.0f ? 0.0f : p);
}

void WheelModelSelector::SelectIndex(std::size_t i) {
    if (i >= m_entries.size()) return;
    if (const Entry* current = GetCurrent()) TakeOff(current->lump);
    m_current = i;
    Hang(m_entries[i].lump);
}

void WheelModelSelector::Reattach() {
    const Entry* current = GetCurrent();
    if (!current || !current->lump || current->lump->parent || m_entries.empty()) return;
    Hang(m_entries.front().lump);
}

void CWheelLumpList::Add(QV::Lump* root) {
    if (!root || std::find(m_roots.begin(), m_roots.end(), root) != m_roots.end()) return;
    m_roots.push_back(root);
    m_changed = true;
}

void CWheelLumpList::Remove(QV::Lump* root) {
    const auto at = std::find(m_roots.begin(), m_roots.end(), root);
    if (at == m_roots.end()) return;
    m_roots.erase(at);
    m_changed = true;
}

// One change notifies the subtrees of every listed root again, not just the new one; a removed
// root is no longer reached.
void CWheelLumpList::ResetObjects() {
    if (!m_changed) return;
    for (QV::Lump* root : m_roots) {
        for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) QV::Lump::NotifyObject(at);
    }
    m_changed = false;
}
