// The TRIAD records: a vehicle's armour, power and offensive upgrade levels (each level a set of named
// values), the item definitions that say which tuning parameters a named value scales and by how much, the
// copies handed to callers, the three do-nothing parameter-change recorders, and the face through which
// the game reaches the manager (ITriadManagerUserInterface).
//
// Ordered maps throughout: their ascending order is the order of values in the script interface and the
// debug display. Text keys compare as byte strings.
//
// Threads: the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/tuning/IParameterChangeRecorder.h"

class ITriadManagerUserInterface;

// One level: its values by name (the level's "index" among them) and its number.
class CLuaTriadValues {
public:
    std::map<std::string, CZorvProperty> values;
    std::int32_t level = 0;
};

// A category's levels by number.
class CLuaTriadData {
public:
    std::map<std::int32_t, std::unique_ptr<CLuaTriadValues>> levels;
};

// One vehicle's definition: its three categories, its car id and (for its definition file's handlers)
// the key it is filed under and the manager that files it (null for one a script made).
class CLuaTriad {
public:
    CLuaTriadData armor;
    CLuaTriadData power;
    CLuaTriadData offensive;
    std::string car_id;
    std::string key;
    ITriadManagerUserInterface* manager = nullptr;

    // The category of the name ("armor", "power", "offensive", any letter case); null for another name.
    CLuaTriadData* Category(const std::string& name);
};

// One item: coefficients by tuning-parameter identifier.
class CLuaTriadItemDefinition {
public:
    std::map<std::int32_t, CZorvProperty> coefficients;
};

// One vehicle's items by name.
class CLuaTriadItemListDefinition {
public:
    std::map<std::string, std::unique_ptr<CLuaTriadItemDefinition>> items;
    std::string name;
};

// A category's resolved levels: copies owned by the caller.
using TriadLevelMap = std::map<std::int32_t, std::unique_ptr<CLuaTriadValues>>;
// Parameter identifier to coefficient or multiplier.
using TriadParameterMap = std::map<std::int32_t, CZorvProperty>;
// A level's values by name.
using TriadValueMap = std::map<std::string, CZorvProperty>;

// A vehicle's resolved levels (GetCarTriadData).
class CTriadCarData {
public:
    explicit CTriadCarData(std::string carName) : name(std::move(carName)) {}
    TriadLevelMap armor;
    TriadLevelMap power;
    TriadLevelMap offensive;
    std::string name;

    // The category map of the number (0 armour, 1 power, 2 offensive); null for another number.
    TriadLevelMap* Category(std::int32_t category);
};

// A vehicle's item definitions (GetItemDefinitions): item name to its coefficients.
class CTriadItemSet {
public:
    explicit CTriadItemSet(std::string setName) : name(std::move(setName)) {}
    std::map<std::string, std::unique_ptr<TriadParameterMap>> items;
    std::string name;
};

// The recorders under which the vehicle layer applies each category's multipliers. They keep nothing:
// a change made on their behalf is not recorded and cannot be undone through them.
class CTriadArmorRecorder : public IParameterChangeRecorder {
public:
    void RecordChange(int, int, float, IParameterChangeOwner*) override {}
    void ForgetChange(int, int, IParameterChangeOwner*) override {}
};
class CTriadPowerRecorder : public IParameterChangeRecorder {
public:
    void RecordChange(int, int, float, IParameterChangeOwner*) override {}
    void ForgetChange(int, int, IParameterChangeOwner*) override {}
};
class CTriadOffensiveRecorder : public IParameterChangeRecorder {
public:
    void RecordChange(int, int, float, IParameterChangeOwner*) override {}
    void ForgetChange(int, int, IParameterChangeOwner*) override {}
};

class ITriadManagerUserInterface {
public:
    virtual ~ITriadManagerUserInterface() = default;
    // Registers the script side and loads the default definitions (once, after the menus' Lua host is up).
    virtual bool Initialise() = 0;
    // *out becomes a copy of the level's values; unchanged when the map lacks the level.
    virtual void GetLevelValues(const TriadLevelMap& category, std::int32_t level, TriadValueMap* out) = 0;
    // One value of a vehicle (the name as given), else the default vehicle's, else the integer 1.
    virtual CZorvProperty& GetValue(CZorvProperty& out, const std::string& car, const std::string& category,
                                    std::int32_t level, const std::string& name) = 0;
    // Levels 1 to the number of levels of each category, the vehicle's own else the default vehicle's.
    virtual void GetCarTriadData(const std::string& car, CTriadCarData* out) = 0;
    // The vehicle's own item list, else the default list.
    virtual void GetItemDefinitions(const std::string& car, CTriadItemSet* out) = 0;
    // Multiplies each parameter the level's values name into the impact map (never clears it).
    virtual void ComputeParameterImpact(const TriadValueMap& values, const CTriadItemSet& items,
                                        TriadParameterMap* impact) = 0;
    // Loads the vehicle's definition files, once.
    virtual void LoadCar(const std::string& car) = 0;
    virtual IParameterChangeRecorder* GetArmourRecorder() = 0;
    virtual IParameterChangeRecorder* GetPowerRecorder() = 0;
    virtual IParameterChangeRecorder* GetOffensiveRecorder() = 0;
    // Writes "triad_values" and "triad_physics_impact".
    virtual void ShowDebugValues(const TriadParameterMap& impact, std::int32_t armour, std::int32_t power,
                                 std::int32_t offensive) = 0;
    virtual std::int32_t GetMaxNumberOfLevels() const = 0;
    virtual void SetMaxNumberOfLevels(std::int32_t count) = 0;
    virtual std::int32_t GetNumberOfLevels() const = 0;
    virtual void SetNumberOfLevels(std::int32_t count) = 0;
    // The unlocked upgrade slots of each category, at least 1.
    virtual std::uint32_t GetUnlockedArmourSlot() const = 0;
    virtual std::uint32_t GetUnlockedPowerSlot() const = 0;
    virtual std::uint32_t GetUnlockedOffensiveSlot() const = 0;
    // Asks the game scripts which slots the career has unlocked.
    virtual void CalculateUnlockedSlots() = 0;
};
