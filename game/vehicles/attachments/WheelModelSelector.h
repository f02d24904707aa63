// WheelModelSelector: the candidate model lumps of one wheel part (a tyre as it wears, punctures or comes
// off its rim), each shown from a threshold on. Exactly one of them hangs under the parent lump at a time:
// the one of highest threshold not above the current value.
//
// Ownership: the selector only points at its lumps and its parent; whoever fills it (CWheelLumpSet) owns
// them. Threads: the thread that sets the vehicle up and poses it.
#pragma once

#include <cstddef>
#include <vector>

namespace QV {
class Lump;
}  // namespace QV

class WheelModelSelector {
public:
    struct Entry {
        QV::Lump* lump = nullptr;
        float percentage = 0.0f;  // the threshold from which the entry is shown
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    void SetParent(QV::Lump* parent) { m_parent = parent; }
    QV::Lump* GetParent() const { return m_parent; }
    void AddEntry(QV::Lump* lump, float threshold) { m_entries.push_back({lump, threshold}); }
    // Forgets every entry and the parent (the lumps stay where they hang).
    void Clear();

    // Orders the entries by ascending threshold; none is current afterwards.
    void SortEntries();
    // Takes the current model off, then hangs the entry of highest threshold <= v (the first entry when
    // none is) first under the parent. Nothing without entries.
    void SelectByValue(float v);
    // For value of full_value remaining: SelectByValue(100 - value / full_value x 100 + 5), at most 100 and
    // at least 0. A full value of 0 changes nothing.
    void SelectByRemaining(float value, float full_value);
    // Makes entry i current and hangs it under the parent (the previous current model comes off first).
    // An index past the entries changes nothing.
    void SelectIndex(std::size_t i);
    // When the current model hangs nowhere (something took it off), hangs the first entry under the parent.
    void Reattach();

    const std::vector<Entry>& GetEntries() const { return m_entries; }
    std::vector<Entry>& GetEntries() { return m_entries; }
    const Entry* GetCurrent() const { return m_current < m_entries.size() ? &m_entries[m_current] : nullptr; }
    // Marks entry i current without hanging anything (a set whose first model was hung as it loaded).
    void SetCurrentIndex(std::size_t i) { m_current = i; }

private:
    void Hang(QV::Lump* lump);

    QV::Lump* m_parent = nullptr;
    std::size_t m_current = kNone;
    std::vector<Entry> m_entries;
};

// CWheelLumpList: lump hierarchies of a wheel whose objects are told to reset together, once, after the
// list changed. The reset is the object's hook reached through QV::Lump::NotifyObject.
//
// Ownership: the list only points at its roots; whoever fills it owns them and takes a root out before
// deleting it.
class CWheelLumpList {
public:
    // Adds a hierarchy (its root); a null root or one already listed changes nothing.
    void Add(QV::Lump* root);
    void Remove(QV::Lump* root);
    // Something below a listed root changed: the next ResetObjects resets them.
    void MarkChanged() { m_changed = true; }
    bool IsChanged() const { return m_changed; }
    // When changed: every lump of every listed hierarchy, root first and depth first, has its object reset;
    // the list is unchanged afterwards. Nothing otherwise.
    void ResetObjects();
    const std::vector<QV::Lump*>& GetRoots() const { return m_roots; }

private:
    std::vector<QV::Lump*> m_roots;
    bool m_changed = false;
};
