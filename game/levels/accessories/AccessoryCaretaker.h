// game/levels/accessories: the accessories of a level: the track's catalogue of accessory types, the set
// that places the level's instances and joints them, the caretaker of their names, the standard accessory
// behaviour with its lump services and distance culling, and the accessories' collision audio.
//
// AccessoryCaretaker: the names of a level's accessory instances. Scripts and the race find accessories by
// the names the level gave them; several instances may share a name (the first registered is found). The
// caretaker hears of every lump destroyed anywhere in the engine while its set registers it, and forgets an
// instance the moment its lump dies, so a name never leads to a dead lump.
//
// Cost: register and forget are one ordered-set insert or erase and two hash-map updates; FindByName is one
// ordered-set search and one hash look-up; NameOf one hash look-up.
//
// Threads: the main thread (lumps are destroyed there, at the frame end's scene edits).
#pragma once

#include <set>
#include <string>
#include <unordered_map>

#include "engine/content/lump/qv_Lump.h"

class AccessoryCaretaker : public QV::LumpLifeCycleListener {
public:
    AccessoryCaretaker();
    ~AccessoryCaretaker() override = default;
    AccessoryCaretaker(const AccessoryCaretaker&) = delete;
    AccessoryCaretaker& operator=(const AccessoryCaretaker&) = delete;

    // Keeps the name for the lump (a name may be registered for several lumps; a lump registered again
    // keeps only its new name).
    void Register(QV::Lump* lump, const std::string& name);
    // The lump registered first under the name, null when none is.
    QV::Lump* FindByName(const std::string& name) const;
    // The lump's name, null for a lump it does not know (the look-up adds nothing).
    const std::string* NameOf(const QV::Lump* lump) const;
    void Clear();
    std::size_t GetCount() const { return m_names.size(); }

    void OnLumpCreated(QV::Lump* lump) override { (void)lump; }
    void OnLumpDestroyed(QV::Lump* lump) override;

private:
    using Names = std::multiset<std::string>;
    void Forget(const QV::Lump* lump);

    Names m_names;
    std::unordered_map<const QV::Lump*, Names::iterator> m_nameOfLump;
    // Keyed by the element's identity (its address in the set), so equal names stay apart.
    std::unordered_map<const std::string*, QV::Lump*> m_lumpOfName;
};
