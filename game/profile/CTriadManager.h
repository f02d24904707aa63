// CTriadManager: the one owner of all TRIAD data (armour, power and offensive upgrades of the vehicles).
// The application makes it at start-up, "Game:Load." calls Initialise, and the rest of the game calls it
// through ITriadManagerUserInterface (the application hands it out).
//
// Definitions come from Lua modules run in the menus' Lua state: each module hands its table to
// "triad_car_definition" or "triad_item_definition", and the assignments it makes afterwards reach the
// manager through the metatable those functions attach (TriadDefinitions.cpp). Definitions only grow; a
// later file for the same vehicle adds levels and overwrites values of the same name. Every look-up falls
// back to the default vehicle ("default_triad_vehicle", "default_triad_item_definition").
//
// Scripts see the manager as "TriadManager" and its records through five value classes
// (CTriadInterface.h). Views of the manager's records can outlive it in Lua: the destructor withdraws the
// globals and ends the generation that every view and definition handler checks, so a late access raises
// "Invalid object reference passed to C++" instead of touching freed records.
//
// Threads: the main thread; the Lua work under the menus' Lua lock, the properties under their own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "game/profile/TriadRecords.h"

class CTriadInterface;
class IStack;
namespace QV {
class CLua;
}

class CTriadManager : public ITriadManagerUserInterface {
public:
    static constexpr const char* kDefaultVehicle = "default_triad_vehicle";
    static constexpr const char* kDefaultItems = "default_triad_item_definition";

    CTriadManager();
    CTriadManager(const CTriadManager&) = delete;
    CTriadManager& operator=(const CTriadManager&) = delete;
    ~CTriadManager() override;

    bool Initialise() override;
    // Initialise's script half on the given host (the menus' in the game): the script side registered and
    // the default definitions required.
    void InitialiseScripts(QV::CLua* lua);
    void GetLevelValues(const TriadLevelMap& category, std::int32_t level, TriadValueMap* out) override;
    CZorvProperty& GetValue(CZorvProperty& out, const std::string& car, const std::string& category, std::int32_t level,
                            const std::string& name) override;
    void GetCarTriadData(const std::string& car, CTriadCarData* out) override;
    void GetItemDefinitions(const std::string& car, CTriadItemSet* out) override;
    void ComputeParameterImpact(const TriadValueMap& values, const CTriadItemSet& items, TriadParameterMap* impact) override;
    void LoadCar(const std::string& car) override;
    IParameterChangeRecorder* GetArmourRecorder() override { return m_armourRecorder.get(); }
    IParameterChangeRecorder* GetPowerRecorder() override { return m_powerRecorder.get(); }
    IParameterChangeRecorder* GetOffensiveRecorder() override { return m_offensiveRecorder.get(); }
    void ShowDebugValues(const TriadParameterMap& impact, std::int32_t armour, std::int32_t power,
                         std::int32_t offensive) override;
    std::int32_t GetMaxNumberOfLevels() const override { return m_maxNumberOfLevels; }
    void SetMaxNumberOfLevels(std::int32_t count) override { m_maxNumberOfLevels = count; }
    std::int32_t GetNumberOfLevels() const override { return m_numberOfLevels; }
    void SetNumberOfLevels(std::int32_t count) override { m_numberOfLevels = count; }
    std::uint32_t GetUnlockedArmourSlot() const override { return AtLeastOne(m_unlockedArmourSlot); }
    std::uint32_t GetUnlockedPowerSlot() const override { return AtLeastOne(m_unlockedPowerSlot); }
    std::uint32_t GetUnlockedOffensiveSlot() const override { return AtLeastOne(m_unlockedOffensiveSlot); }
    void CalculateUnlockedSlots() override;

    // The definition functions' handlers (TriadDefinitions.cpp): the module table's metatable bound to the
    // vehicle's definition or item list filed under the module's car key.
    int OnCarDefinition(IStack& stack);
    int OnItemDefinition(IStack& stack);

    // The filed records (null when absent).
    CLuaTriad* FindCarDefinition(const std::string& key) const;
    CLuaTriadItemListDefinition* FindItemList(const std::string& key) const;
    // The menus' Lua host the manager was initialised on (null before).
    QV::CLua* GetLua() const { return m_lua; }

    // The generation of the live manager's records: a view of one of them holds the generation it was
    // made in and is refused once the manager has gone.
    static std::uint32_t Generation();

private:
    static std::uint32_t AtLeastOne(std::uint32_t slots) { return slots == 0 ? 1 : slots; }
    // Requires the module when the vehicles' content has its file.
    void LoadModule(const std::string& lowered, const char* file, const char* module);
    // The definition searched for the value (false when it lacks the level or the value).
    static bool FindValue(const CLuaTriad& definition, const std::string& category, std::int32_t level,
                          const std::string& name, CZorvProperty& out);

    std::int32_t m_maxNumberOfLevels = 0;
    std::int32_t m_numberOfLevels = 0;
    std::map<std::string, std::unique_ptr<CLuaTriad>> m_carDefinitions;
    std::map<std::string, std::unique_ptr<CLuaTriadItemListDefinition>> m_itemListDefinitions;
    std::unique_ptr<CTriadInterface> m_scriptInterface;
    std::unique_ptr<CTriadArmorRecorder> m_armourRecorder;
    std::unique_ptr<CTriadPowerRecorder> m_powerRecorder;
    std::unique_ptr<CTriadOffensiveRecorder> m_offensiveRecorder;
    std::uint32_t m_unlockedArmourSlot = 0;
    std::uint32_t m_unlockedPowerSlot = 0;
    std::uint32_t m_unlockedOffensiveSlot = 0;
    QV::CLua* m_lua = nullptr;
};

// The car key of a definition module's name: what lies between its first and second ".", everything
// after a single ".", or the whole name.
std::string Triad_CarKey(const std::string& module);
// Whether a car name may name definition files: not empty, without path characters (\ / : .).
bool Triad_IsSafeCarName(const std::string& name);
// The tuning-parameter identifier of an item definition's name (125 for an unknown name).
std::int32_t Triad_ParameterId(const std::string& name);
// The name shown for an identifier in the debug display ("" for one without a name).
std::string Triad_ParameterDisplayName(std::int32_t id);
// The text form of a vehicle definition ("\tArmor = \r" and the value lines of each category).
std::string Triad_DefinitionText(const CLuaTriad& definition);
// The text form of an item list: each item's name, then one line per parameter.
std::string Triad_ItemListText(const CLuaTriadItemListDefinition& list);
