// The native side of a behaviour script's description: what a custom-behaviour accessory does when it
// breaks or while it is armed. A script assigns Lua tables to its module's keys after it has called
// "explosion_data_definition"; the assignments arrive here and are kept in four nested classes that the
// custom-behaviour manager walks on every dynamics step:
//
//   CLuaCustomBehaviourAccessory                  trigger code -> action list ("explosion" is 0)
//     CLuaCustomBehaviourAccessoryAction          the actions, in the order the script's tables give them
//       CLuaCustomBehaviourAccessoryActionComponent   part code -> part, the subspace, 15 weapon slots
//         CLuaCustomBehaviourAccessoryActionComponentPart   code -> number, code -> text
//
// Every table key becomes a code through the manager's keyword table; a name the table does not hold
// reads as code 0. Each class binds the same three operations into a proxy table as closures that own a
// thunktor of the object: "__newindex" (the set), "__index" (a light userdata handle of an entry, which
// nothing in the game reads) and "__tostring" (a listing). Only the behaviour definition's proxy is ever
// installed by the game (the module table's metatable).
//
// The readers (ReadFromStack) take a table or nil. A value of one of the classes' own Lua types, which a
// reader would copy, is never made: a script sees a description only as its proxy (a plain table of
// closures) and as "__index" handles (light userdata, which carry no type of their own); "__tostring"
// gives text, "explosion_data_definition" returns nothing, no constructor or table conversion of these
// classes is bound, no metatable is registered under their type names, and the host's scripts cannot
// make a userdata of their own (no "newproxy", and the debug library keeps only its traceback).
//
// The description is built once, while the behaviour script loads under the manager's Lua lock, and
// read-only afterwards. Every object owns what it holds.
//
// Threads: the game-update thread, inside the manager's Lua host.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/powerups/parameters/CConeParameters.h"
#include "game/powerups/parameters/CSphereParameters.h"
#include "game/powerups/parameters/CSubspaceParameters.h"
#include "game/powerups/targets/CSubspaceShape.h"
#include "game/powerups/weapons/CWeaponAttachment.h"

class IStack;
namespace QV {
class CLuaStack;
class CLuaTable;
class CLuaTableIterator;
}  // namespace QV
class CCustomBehaviourAccessoryManager;

// Codes of the keyword table that the bindings act on.
inline constexpr std::uint32_t kQvCustomPartSubspace = 0;
inline constexpr std::uint32_t kQvCustomPartEffect = 1;
inline constexpr std::uint32_t kQvCustomNearRadius = 3;
inline constexpr std::uint32_t kQvCustomFarRadius = 4;
inline constexpr std::uint32_t kQvCustomNearEffect = 5;
inline constexpr std::uint32_t kQvCustomFarEffect = 6;
inline constexpr std::uint32_t kQvCustomType = 7;
// Weapon slot codes: 2..6 on a hit (vehicle, ped, accessory, ped prop, ped part), 7..11 the same on end,
// 12..16 every step.
inline constexpr std::uint32_t kQvCustomFirstWeaponCode = 2;
inline constexpr std::uint32_t kQvCustomLastWeaponCode = 16;
inline constexpr std::size_t kQvCustomWeaponSlots = kQvCustomLastWeaponCode - kQvCustomFirstWeaponCode + 1;

// The subspace of an action: the three parameter blocks the shape reads, owned beside the shape.
struct CustomBehaviourSubspace {
    CustomBehaviourSubspace() : shape(&subspace, &sphere, &cone) {}
    CustomBehaviourSubspace(const CustomBehaviourSubspace&) = delete;
    CustomBehaviourSubspace& operator=(const CustomBehaviourSubspace&) = delete;

    CSubspaceParameters subspace;
    CSphereParameters sphere;
    CConeParameters cone;
    CSubspaceShape shape;
};

// A weapon slot of an action: the weapon it names and the attachment made from it (its weapon found in the
// race's weapons when the slot was read; none when there is no such weapon).
struct CustomBehaviourWeaponSlot {
    std::string weaponName;
    std::unique_ptr<CWeaponAttachment> attachment;
};

class CLuaCustomBehaviourAccessoryActionComponentPart {
public:
    static constexpr const char* kTypeName = "__CLuaCustomBehaviourAccessoryActionComponentPart";

    explicit CLuaCustomBehaviourAccessoryActionComponentPart(const CCustomBehaviourAccessoryManager& keywords)
        : m_keywords(&keywords) {}

    // Every entry of the table with a text key: a number (or a text that reads as one) into the numbers,
    // another text into the texts, each replacing an earlier value; other values ignored.
    void SetFields(QV::CLuaTable& table);
    // The Lua face; each leaves its results and returns how many.
    int SetField(IStack& stack);
    int GetField(IStack& stack);
    int ToString(IStack& stack);
    void InstallMetatable(QV::CLuaTable& proxy);
    // A table argument fills the part (the stack is cleared); nil is dropped.
    static void ReadFromStack(QV::CLuaStack& stack, CLuaCustomBehaviourAccessoryActionComponentPart& object);

    // The text under code 7 ("type"); false when there is none.
    bool GetType(std::string* out) const;
    // The number of the code; 0 when there is none.
    float GetNumber(std::uint32_t code) const;
    const std::map<std::uint32_t, float>& GetNumbers() const { return m_numbers; }
    const std::map<std::uint32_t, std::string>& GetTexts() const { return m_texts; }
    std::string Listing() const;

private:
    void SetEntry(const char* key, const QV::CLuaTableIterator& value);

    const CCustomBehaviourAccessoryManager* m_keywords;
    std::map<std::uint32_t, float> m_numbers;
    std::map<std::uint32_t, std::string> m_texts;
};

class CLuaCustomBehaviourAccessoryActionComponent {
public:
    static constexpr const char* kTypeName = "__CLuaCustomBehaviourAccessoryAction";
    using Part = CLuaCustomBehaviourAccessoryActionComponentPart;

    explicit CLuaCustomBehaviourAccessoryActionComponent(const CCustomBehaviourAccessoryManager& keywords)
        : m_keywords(&keywords) {}

    // Every entry of the action table with a text key: a table becomes the part of its code (the first one
    // wins; code 0 also builds the subspace), anything else is read as a text and, under a weapon code,
    // names the slot's weapon.
    void SetFields(QV::CLuaTable& table);
    int SetField(IStack& stack);
    int GetField(IStack& stack);
    int ToString(IStack& stack);
    void InstallMetatable(QV::CLuaTable& proxy);
    static void ReadFromStack(QV::CLuaStack& stack, CLuaCustomBehaviourAccessoryActionComponent& object);

    // A new subspace with its defaults; "SPHERE" makes it a sphere shaped by the part's four numbers
    // (missing ones read 0), "SELF" and every other text (compared with case) leave no shape; without a
    // "type" text the defaults stay.
    void BuildSubspace(const Part& part);

    CustomBehaviourSubspace* GetSubspace() const { return m_subspace.get(); }
    // The slot of a weapon code (2..16), or null for another code.
    const CustomBehaviourWeaponSlot* GetWeaponSlot(std::uint32_t code) const;
    const Part* GetPart(std::uint32_t code) const;
    std::string Listing() const;

private:
    void SetEntry(const char* key, const QV::CLuaTableIterator& value);

    const CCustomBehaviourAccessoryManager* m_keywords;
    std::map<std::uint32_t, std::unique_ptr<Part>> m_parts;
    std::unique_ptr<CustomBehaviourSubspace> m_subspace;
    std::array<std::unique_ptr<CustomBehaviourWeaponSlot>, kQvCustomWeaponSlots> m_weapons{};
};

class CLuaCustomBehaviourAccessoryAction {
public:
    static constexpr const char* kTypeName = "__CLuaCustomBehaviourAccessoryData";
    using Component = CLuaCustomBehaviourAccessoryActionComponent;

    explicit CLuaCustomBehaviourAccessoryAction(const CCustomBehaviourAccessoryManager& keywords)
        : m_keywords(&keywords) {}

    // The outer table holds groups, each group holds action tables: every action table of every group
    // becomes an action, in traversal order. A group that is not a table raises a Lua error.
    void SetFields(QV::CLuaStack& stack, QV::CLuaTable& outer);
    // (value): the value must be a table.
    int SetField(IStack& stack);
    // (index, 0-based): a handle of the action, nothing outside the list.
    int GetField(IStack& stack);
    int ToString(IStack& stack);
    void InstallMetatable(QV::CLuaTable& proxy);
    static void ReadFromStack(QV::CLuaStack& stack, CLuaCustomBehaviourAccessoryAction& object);

    const std::vector<std::unique_ptr<Component>>& GetActions() const { return m_actions; }
    std::string Listing() const;

private:
    const CCustomBehaviourAccessoryManager* m_keywords;
    std::vector<std::unique_ptr<Component>> m_actions;
};

class CLuaCustomBehaviourAccessory {
public:
    static constexpr const char* kTypeName = "__CLuaCustomBehaviourAccessoryData";
    using Action = CLuaCustomBehaviourAccessoryAction;

    explicit CLuaCustomBehaviourAccessory(const CCustomBehaviourAccessoryManager& keywords) : m_keywords(&keywords) {}

    // (key, value): the first list of a trigger code wins; later assignments of the code are ignored.
    int SetField(IStack& stack);
    int GetField(IStack& stack);
    int ToString(IStack& stack);
    void InstallMetatable(QV::CLuaTable& proxy);
    static void ReadFromStack(QV::CLuaStack& stack, CLuaCustomBehaviourAccessory& object);

    // The action lists in ascending trigger code.
    const std::map<std::uint32_t, std::unique_ptr<Action>>& GetLists() const { return m_lists; }
    std::string Listing() const;

private:
    void SetEntry(QV::CLuaStack& stack, const std::string& key);

    const CCustomBehaviourAccessoryManager* m_keywords;
    std::map<std::uint32_t, std::unique_ptr<Action>> m_lists;
};
