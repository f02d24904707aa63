// QV::VFXEffect: an effect definition, the module "effects.<name>" that lists the component behaviours an
// effect plays, where each sits and what drives it.
//
// The script sets the flags and the "components" list; the derived arrays of component module names and
// keys follow that list whenever it is assigned (SetComponents), so that the frame and the instances look
// components up by key without touching text.
//
// Threads: written while its module runs (under the Lua context's lock), read afterwards by the frame and
// the render-data jobs; a definition is not changed while effects built from it run.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/graphics/effects/qv_VFXModifierChannels.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/stack/qv_LuaVariadicTable.h"

class IStack;

namespace QV {

// An attractor a component entry names, with its placement: a record (qv_LuaVariadicTable.h) whose slot 0
// "name" names an attractor module and slot 1 "position" places it (slots 2..8 are not used). Scripts hold
// references and their lists as objects: a component's "attractors" is its own list, and indexing it gives
// a record referring to that reference in place.
using VFXAttractorEntry = LuaNamedVector;
using VFXAttractorList = CLuaCollection<VFXAttractorEntry>;

// The name (empty when the record has none) and the position (zero when none) of a reference.
std::string qv_VFX_AttractorName(const VFXAttractorEntry& attractor);
qvV3 qv_VFX_AttractorPosition(const VFXAttractorEntry& attractor);
// A reference of a name and a position, without field names.
VFXAttractorEntry qv_VFX_MakeAttractor(const char* name, const qvV3& position);
// An empty list whose items, read from script tables, start from a record carrying the field names
// "name" (slot 0) and "position" (slot 1).
VFXAttractorList qv_VFX_MakeAttractorList();
// A list of the given references.
VFXAttractorList qv_VFX_MakeAttractorList(std::initializer_list<VFXAttractorEntry> attractors);

// One entry of an effect's "components": by position 0 "name", 1 "visibility", 2 "position", 3 "rotation"
// (degrees), 4 "attractors", 5 "modifier" (may be empty), 6 "modifier_bindings".
struct VFXComponentEntry {
    std::string name;
    bool visibility = true;
    qvV3 position{};
    qvV3 rotation{};
    VFXAttractorList attractors = qv_VFX_MakeAttractorList();
    std::string modifier;
    // "modifier_bindings": which channels of the modifier module drive which parameters.
    VFXModifierSubscriptions bindings;
    // The two unnamed numbers (positions 8 and 9), which scripts may set and nothing reads.
    std::optional<std::int32_t> unnamed[2];
};

class VFXEffect;

// The "components" value of an effect module. Scripts hold it (and its entries) by reference: an entry
// assigned or a field of one written from Lua reaches the effect, which reports the change.
struct VFXComponentList {
    std::vector<VFXComponentEntry> entries;
    // The entries a script listed under a name (components = { fire = { ... } }): name -> position.
    std::unordered_map<std::string, std::uint32_t> names;
    VFXEffect* owner = nullptr;     // the effect whose list this is (none for a list a script made)
    std::uint32_t replacements = 0;  // counts whole-list replacements: entry references made before go stale
};

class AccessorTable;

class VFXEffect {
public:
    // A definition of the module name given (its key is that name's CRC-32).
    explicit VFXEffect(const char* moduleName);
    VFXEffect(const VFXEffect&) = delete;
    VFXEffect& operator=(const VFXEffect&) = delete;

    const std::string& GetName() const { return m_name; }
    std::uint32_t GetKey() const { return m_key; }

    // Replaces the component list and re-derives the component module names and keys; every former
    // component counts as changed, and the revision moves on.
    // names, when given, maps the entries listed under a name to their positions (none otherwise).
    void SetComponents(std::vector<VFXComponentEntry> components,
                       std::unordered_map<std::string, std::uint32_t> names = {});
    const std::vector<VFXComponentEntry>& GetComponents() const { return m_list.entries; }
    std::uint32_t GetComponentCount() const { return static_cast<std::uint32_t>(m_componentKeys.size()); }
    // The name entry index gives its component (as written; its module name and key follow from it).
    const std::string& GetComponentModuleName(std::uint32_t index) const { return m_componentNames[index]; }
    // The key of component entry index (its module of kind component); 0 past the end.
    std::uint32_t GetComponentKey(std::uint32_t index) const {
        return index < m_componentKeys.size() ? m_componentKeys[index] : 0;
    }

    // Every current component counts as changed, with the key it has now (before a whole list replaces it).
    void MarkAllComponentsChanged();
    // After a whole list was read in: every component's module name and key derived anew, revision on.
    void OnComponentsChanged();
    // Entry index was assigned as a whole: reported alone with its former key, derived anew, revision on.
    void OnComponentReplaced(std::uint32_t index);
    // Field (counted from 0) of entry index was written: only the attractors (4) and the modifier (5)
    // change what plays, so only they are reported (the module is not derived again); others pass.
    void OnComponentFieldChanged(std::uint32_t field, std::uint32_t index);
    // The revision as the update jobs read it (after the changed lists it publishes).
    std::uint8_t GetRevision() const;

    // The module's script face: "components" and the four flags (qv_VFXScriptObjects.cpp).
    static AccessorTable& Accessors();
    // "components" from a script: a table replaces the list (as SetComponents); anything else raises the
    // call-parameter-mismatch error and keeps the list. A mistyped field raises its reader's error, also
    // with the list kept.
    void SetComponentsFromStack(IStack& stack);
    VFXComponentList& ComponentList() { return m_list; }
    bool GetIsPrime() const { return is_prime != 0; }
    void SetIsPrime(bool on) { is_prime = on ? 1 : 0; }
    bool GetIsLoopy() const { return is_loopy != 0; }
    void SetIsLoopy(bool on) { is_loopy = on ? 1 : 0; }
    bool GetRenderDebug() const { return render_debug != 0; }
    void SetRenderDebug(bool on) { render_debug = on ? 1 : 0; }
    bool GetGlobalLighting() const { return global_lighting != 0; }
    void SetGlobalLighting(bool on) { global_lighting = on ? 1 : 0; }

    std::uint8_t is_prime = 0;         // starts only under a replay root while the replay records
    std::uint8_t is_loopy = 0;         // read by the instance
    std::uint8_t global_lighting = 0;  // read by the instance
    std::uint8_t render_debug = 0;     // read by the instance's debug drawing
    // Counts the changes of the component list (wrapping); the changed components of the last change,
    // with the keys they had before it. The lists are filled before the revision moves on (a release
    // store), so an update that sees the new revision sees the lists of that change.
    std::uint8_t revision = 0;
    std::vector<std::uint32_t> changedIndices;
    std::vector<std::uint32_t> changedKeys;

private:
    std::string m_name;
    std::uint32_t m_key = 0;
    std::vector<std::string> m_componentNames;
    std::vector<std::uint32_t> m_componentKeys;
    VFXComponentList m_list;

    static void RegisterAccessors();
    // Derives the module name and key of entry index (the arrays grow to hold it).
    void ResolveComponent(std::uint32_t index);
    void PublishRevision();
};

}  // namespace QV
