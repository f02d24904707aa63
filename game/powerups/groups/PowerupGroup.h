// PowerupGroup: a named, weighted set of powerup types of which one is drawn at random (a pick-up, a cheat
// or a script naming the group gives the vehicle one of its members). Its file lies in the powerups'
// "Groups" folder; each "POWERUP_INCLUSION" element's text configures an inclusion naming one type, each
// "CATEGORY_INCLUSION" element's text one naming a category (every type that lists it among its
// categories). Element names are compared without regard to case; a "version" on any element sets the
// group's version (GameXMLHandler's gate stops the file at one not above the reader's threshold).
//
// Reading keeps the inclusions pending; Resolve (once all types are loaded) turns them into entries:
//   categories first, in file order: every type of the manager's table in table order whose categories
//     hold the name, unless the type already has an entry;
//   then the type inclusions: an unknown type is logged and skipped, a type that already has an entry is
//     logged as a duplicate and skipped (the category entry stays);
//   no type inclusion resolved: "CREDITSL" with weight 100, when that type exists;
//   the entries sorted by type name, equal names putting the higher network id first.
// Two type inclusions of one name (upper-case comparison) keep the first; the pending lists are emptied.
// A type inclusion naming a type that the race's excluded categories replace names the substitute.
//
// The draw: one step of the manager's generator, r = value x (1 / 32767) x total; the first entry at which
// the running sum of weights reaches r is offered to the vehicle (CPowerupType::TryCollect). A draw of 0
// takes the first entry even at weight 0; negative weights are kept as they are read.
//
// Ownership: the manager's group table owns its groups; entries point at the manager's types. A group
// reaches the manager only through IPowerupGroupSource.
//
// Threads: loaded on the race's set-up thread, drawn on the game-update thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/GameXMLHandler.h"
#include "game/powerups/groups/IPowerupGroupSource.h"
#include "game/powerups/parameters/CPowerupGroupInclusion.h"

class CPowerupType;
class CVehicle;

struct PowerupGroupEntry {
    CPowerupType* type = nullptr;
    float weight = 0.0f;
};

class PowerupGroup {
public:
    // The type every group without a resolved type inclusion receives, and its weight.
    static constexpr const char* kFallbackType = "CREDITSL";
    static constexpr float kFallbackWeight = 100.0f;
    // The generator's 15-bit values scaled to [0, 1].
    static constexpr float kRandomScale = 3.0518509e-05f;

    explicit PowerupGroup(IPowerupGroupSource* manager);

    // Reads the file at `path` as the group `name` (upper case): true when the version it ends with is above
    // the threshold.
    bool Load(float versionThreshold, const std::string& name, const std::string& path);
    // Runs an inclusion element's text on a fresh inclusion (a text that fails keeps the defaults) and keeps
    // it pending.
    void AddTypeInclusion(const std::u16string& text);
    void AddCategoryInclusion(const std::u16string& text);
    // The entries from the pending inclusions (see the header comment).
    void Resolve();
    bool Contains(const CPowerupType* type) const;
    // Draws a type and offers it to the vehicle: the offer's result (0 refused, 1 queued), -1 when nothing
    // was drawn. *drawn is the type drawn, or null.
    int GiveRandom(CVehicle* vehicle, const QV::CDataObject& data, CPowerupType** drawn);
    // The entry a 15-bit value draws (null: none).
    const PowerupGroupEntry* EntryFor(std::int32_t value) const;

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::vector<PowerupGroupEntry>& GetEntries() const { return m_entries; }
    float GetTotalWeight() const { return m_totalWeight; }
    float GetVersion() const { return m_version; }
    void SetVersion(float version) { m_version = version; }
    const std::vector<CPowerupGroupInclusion>& GetPendingTypes() const { return m_pendingTypes; }
    const std::vector<CPowerupGroupInclusion>& GetPendingCategories() const { return m_pendingCategories; }

private:
    // The inclusion an element's text configures.
    static CPowerupGroupInclusion RunInclusion(const std::u16string& text);
    bool HasEntry(const CPowerupType* type) const { return Contains(type); }
    void Append(CPowerupType* type, float weight);

    std::string m_name;
    std::vector<PowerupGroupEntry> m_entries;
    std::vector<CPowerupGroupInclusion> m_pendingTypes;
    std::vector<CPowerupGroupInclusion> m_pendingCategories;
    float m_totalWeight = 0.0f;
    IPowerupGroupSource* m_manager;
    float m_version = 0.0f;
};

// The reader of one group file into one group.
class _PowerupGroupXMLHandler : public GameXMLHandler {
public:
    _PowerupGroupXMLHandler(float versionThreshold, PowerupGroup* group);

    void ElementText(const String& element, const String& text) override;
    float GetCurrentValue() override;
    void SetCurrentValue(float value) override;

private:
    PowerupGroup* m_group;
};
