/*
 * Turns the tables a behaviour script assigns into C++ objects, nested four deep: a definition
 * holds one action list per trigger code, a list holds actions, an action holds parts and weapon
 * slots, and a part holds plain numbers and texts. InstallMetatable binds a level to a Lua proxy
 * table, so that an assignment in the script arrives in SetField, which unpacks the value and
 * passes its entries down to the next level. The levels share one pointer to the manager for
 * turning keys into codes, so they must not outlive it. The serving code later reads the weapons
 * through GetWeaponSlot and the subspace that BuildSubspace made.
 */
#include "game/powerups/custom/CLuaCustomBehaviourAccessory.h"

#include <cstdio>

#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/powerups/custom/CCustomBehaviourAccessoryManager.h"

namespace {

// The proxy's operations get the proxy (or the module table behind it) first; the objects' operations
// do not want it.
template <class T>
class CustomBehaviourTrampoline : public QV::CLuaThunktor<T> {
public:
    using QV::CLuaThunktor<T>::CLuaThunktor;
    // Lua calls __newindex with (table, key, value) and __index with (table, key). Dropping the
    // first argument leaves (key, value) or (key), which is the layout SetField and GetField read.
    // The manager's define function uses the plain thunktor instead, because there the first
    // argument is the module table it needs.
    int Call(QV::CLuaStack& stack) override {
        stack.popFront(1);
        return QV::CLuaThunktor<T>::Call(stack);
    }
};

// The closures keep the bare address of object and do not own it, so object has to stay alive and
// in place for as long as a script can reach the proxy.
template <class T>
void InstallOperations(T* object, QV::CLuaTable& proxy) {
    lua_State* L = proxy.GetState();
    proxy.Push(L);
    const auto bind = [L, object](const char* field, typename QV::CLuaThunktor<T>::Method method) {
        // With the closure on top the proxy sits at -2, and lua_setfield pops the closure again.
        // Each bind therefore leaves just the proxy on top, and the single lua_pop at the end
        // balances the Push.
        qv_LuaPushThunktorClosure(L, new CustomBehaviourTrampoline<T>(object, method));
        lua_setfield(L, -2, field);
    };
    bind("__newindex", &T::SetField);
    bind("__index", &T::GetField);
    bind("__tostring", &T::ToString);
    lua_pop(L, 1);
}

QV::CLuaStack& LuaOf(IStack& stack) { return static_cast<QV::CLuaStack&>(stack); }

// (key, value) on the stack becomes a one-entry table in out; the stack is left empty.
void TakeEntryAsTable(QV::CLuaStack& stack, QV::CLuaTable& out) {
    lua_State* L = stack.getState();
    // The stack goes from [key, value] to [key, value, table], then [table, key, value], then
    // [table] with the entry set. Fixing the height at two first makes sure the top two slots are
    // the key and its value. A nil value leaves the table empty, so assigning nil changes nothing
    // in a part or an action.
    lua_settop(L, 2);
    lua_newtable(L);
    lua_insert(L, 1);
    lua_settable(L, 1);
    stack.get_CLuaTable(out);
    stack.clear();
}

// A text key's code, or false for keys of other kinds (skipped by the readers).
bool TextKey(const QV::CLuaTableIterator& entry, const char** key) {
    if (entry.GetKeyKind() != QV::CLuaTableIterator::kString || !entry.GetKeyString()) return false;
    *key = entry.GetKeyString();
    return true;
}

// A handle is a bare address: it does not tell the script what it points at, Lua does not own it,
// and it is good only while the entry stays in its C++ container. The returned 1 is the number of
// results Lua takes from the stack.
int PushHandle(IStack& stack, const void* entry) {
    if (entry) stack.push_lightUserData(const_cast<void*>(entry));
    else stack.return_nil();
    return 1;
}

int PushText(IStack& stack, const std::string& text) {
    stack.push_qvString(text);
    return 1;
}

std::string Line(const std::string& body) { return "\t " + body + "\r"; }

std::string Number(float value) {
    char text[32];
    // Six significant digits are kept: 0.5 prints as 0.5, but 1234567 prints as 1.23457e+06. The
    // listing is for reading, not for restoring values.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

}  // namespace

// ---- Parts ---------------------------------------------------------------------------------------------------

void CLuaCustomBehaviourAccessoryActionComponentPart::SetEntry(const char* key, const QV::CLuaTableIterator& value) {
    QV_ASSERT_MSG(m_keywords, "an entry is set through the keyword table the part was made with");
    const std::uint32_t code = m_keywords->FindKeyword(key);
    // Setting the same code again overwrites the earlier value, unlike the parts of an action,
    // where the first one stays. Numbers and texts live in separate maps, and a value of another
    // kind is ignored without an error.
    if (value.IsNumber()) m_numbers[code] = value.GetScalar();
    else if (value.IsString()) m_texts[code] = value.GetText();
}

void CLuaCustomBehaviourAccessoryActionComponentPart::SetFields(QV::CLuaTable& table) {
    for (QV::CLuaTableIterator entry = table.Begin(); entry != table.End(); entry.Next()) {
        const char* key = nullptr;
        if (TextKey(entry, &key)) SetEntry(key, entry);
    }
}

int CLuaCustomBehaviourAccessoryActionComponentPart::SetField(IStack& stack) {
    QV::CLuaTable entry(LuaOf(stack));
    TakeEntryAsTable(LuaOf(stack), entry);
    SetFields(entry);
    return 0;
}

int CLuaCustomBehaviourAccessoryActionComponentPart::GetField(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    const std::uint32_t code = m_keywords->FindKeyword(key.c_str());
    // A code set both as a number and as a text answers with the number. The handle points into
    // the map's node, which stays in place when other entries are added.
    if (const auto found = m_numbers.find(code); found != m_numbers.end()) return PushHandle(stack, &found->second);
    const auto text = m_texts.find(code);
    return PushHandle(stack, text != m_texts.end() ? &text->second : nullptr);
}

std::string CLuaCustomBehaviourAccessoryActionComponentPart::Listing() const {
    std::string out;
    for (const auto& [code, value] : m_numbers) out += Line("number \t" + std::to_string(code) + " \t" + Number(value));
    for (const auto& [code, text] : m_texts) out += Line("text \t" + std::to_string(code) + " \t" + text);
    return out;
}

int CLuaCustomBehaviourAccessoryActionComponentPart::ToString(IStack& stack) { return PushText(stack, Listing()); }

void CLuaCustomBehaviourAccessoryActionComponentPart::InstallMetatable(QV::CLuaTable& proxy) { InstallOperations(this, proxy); }

void CLuaCustomBehaviourAccessoryActionComponentPart::ReadFromStack(QV::CLuaStack& stack,
                                                                   CLuaCustomBehaviourAccessoryActionComponentPart& object) {
    // A table is merged into what the part already holds, and nil leaves the part unchanged. A
    // value of another kind is neither read nor taken off the stack.
    if (stack.isTable(1)) {
        QV::CLuaTable table(stack);
        stack.get_CLuaTable(table);
        object.SetFields(table);
        stack.clear();
    } else if (stack.isNil(1)) {
        stack.popFront(1);
    }
}

bool CLuaCustomBehaviourAccessoryActionComponentPart::GetType(std::string* out) const {
    QV_ASSERT_MSG(out, "GetType needs its string");
    // Finds the type only when the script gave it as a text; a number under the same key went into
    // m_numbers. On false, out is left untouched.
    const auto found = m_texts.find(kQvCustomType);
    if (found == m_texts.end()) return false;
    *out = found->second;
    return true;
}

float CLuaCustomBehaviourAccessoryActionComponentPart::GetNumber(std::uint32_t code) const {
    const auto found = m_numbers.find(code);
    return found == m_numbers.end() ? 0.0f : found->second;
}

// ---- Actions ---------------------------------------------------------------------------------------------------

void CLuaCustomBehaviourAccessoryActionComponent::SetEntry(const char* key, const QV::CLuaTableIterator& value) {
    QV_ASSERT_MSG(m_keywords, "an entry is set through the keyword table the component was made with");
    const std::uint32_t code = m_keywords->FindKeyword(key);
    if (value.IsTable()) {
        // The first part of a code wins.
        if (m_parts.count(code)) return;
        // The part is filled before it is stored and handed to BuildSubspace, because the shape
        // copies the part's numbers at that moment. Fields set on the part later do not reach the
        // shape.
        auto part = std::make_unique<Part>(*m_keywords);
        QV::CLuaTable table(value);
        part->SetFields(table);
        const Part& stored = *(m_parts[code] = std::move(part));
        if (code == kQvCustomPartSubspace) BuildSubspace(stored);
        return;
    }
    // Anything else must read as a text (a number does); another value raises the stack's mismatch error.
    const std::string name = value.GetText();
    // A text under a code outside the weapon range is dropped, as with "effect" (1) or an unknown
    // name (0). The value has already been read as a text by then, so a mismatch is raised even
    // for a key that names no weapon.
    if (code < kQvCustomFirstWeaponCode || code > kQvCustomLastWeaponCode) return;
    // Every action gets its own slot, even when two name the same weapon.
    auto slot = std::make_unique<CustomBehaviourWeaponSlot>();
    // The attachment is made here, while the script is read, so applying a hit only has to look it
    // up. Naming the same code again replaces the slot and ends any pointer GetWeaponSlot gave out
    // for the old one.
    slot->weaponName = name;
    slot->attachment = CWeaponAttachment::MakeDefault(name);
    m_weapons[code - kQvCustomFirstWeaponCode] = std::move(slot);
}

void CLuaCustomBehaviourAccessoryActionComponent::SetFields(QV::CLuaTable& table) {
    for (QV::CLuaTableIterator entry = table.Begin(); entry != table.End(); entry.Next()) {
        const char* key = nullptr;
        if (TextKey(entry, &key)) SetEntry(key, entry);
    }
}

int CLuaCustomBehaviourAccessoryActionComponent::SetField(IStack& stack) {
    QV::CLuaTable entry(LuaOf(stack));
    TakeEntryAsTable(LuaOf(stack), entry);
    SetFields(entry);
    return 0;
}

int CLuaCustomBehaviourAccessoryActionComponent::GetField(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    // Just the parts are looked up, so a weapon set as a text cannot be read back by its key.
    return PushHandle(stack, GetPart(m_keywords->FindKeyword(key.c_str())));
}

std::string CLuaCustomBehaviourAccessoryActionComponent::Listing() const {
    std::string out;
    for (const auto& [code, part] : m_parts) out += Line("part \t" + std::to_string(code)) + part->Listing();
    for (std::size_t i = 0; i < m_weapons.size(); ++i) {
        if (m_weapons[i])
            out += Line("weapon \t" + std::to_string(i + kQvCustomFirstWeaponCode) + " \t" + m_weapons[i]->weaponName);
    }
    if (m_subspace) out += Line("subspace \t" + std::to_string(m_subspace->shape.GetType()));
    return out;
}

int CLuaCustomBehaviourAccessoryActionComponent::ToString(IStack& stack) { return PushText(stack, Listing()); }

void CLuaCustomBehaviourAccessoryActionComponent::InstallMetatable(QV::CLuaTable& proxy) { InstallOperations(this, proxy); }

void CLuaCustomBehaviourAccessoryActionComponent::ReadFromStack(QV::CLuaStack& stack,
                                                               CLuaCustomBehaviourAccessoryActionComponent& object) {
    if (stack.isTable(1)) {
        QV::CLuaTable table(stack);
        stack.get_CLuaTable(table);
        object.SetFields(table);
        stack.clear();
    } else if (stack.isNil(1)) {
        stack.popFront(1);
    }
}

void CLuaCustomBehaviourAccessoryActionComponent::BuildSubspace(const Part& part) {
    // The object is made before the type is known, so a part without a "type" text still gives the
    // action a subspace, left as constructed. The type is compared by its exact text, not by its
    // keyword code. For example, a "SPHERE" with NearRadius 2 and FarRadius 10 and nothing else
    // gets the radii 2 and 10 and both effects 0.
    m_subspace = std::make_unique<CustomBehaviourSubspace>();
    std::string type;
    if (!part.GetType(&type)) return;
    CustomBehaviourSubspace& s = *m_subspace;
    if (type == "SPHERE") {
        s.subspace.Set(s.subspace.SubspaceType, kSubspaceSphere);
        // Numbers the part lacks read 0 here, not the sphere's defaults.
        s.sphere.Set(s.sphere.NearRadius, part.GetNumber(kQvCustomNearRadius));
        s.sphere.Set(s.sphere.FarRadius, part.GetNumber(kQvCustomFarRadius));
        s.sphere.Set(s.sphere.NearEffect, part.GetNumber(kQvCustomNearEffect));
        s.sphere.Set(s.sphere.FarEffect, part.GetNumber(kQvCustomFarEffect));
    } else {
        // "SELF", and every other text ("CONE" and the lower-case names included): no shape.
        s.subspace.Set(s.subspace.SubspaceType, kSubspaceNone);
    }
}

const CustomBehaviourWeaponSlot* CLuaCustomBehaviourAccessoryActionComponent::GetWeaponSlot(std::uint32_t code) const {
    // CustomBehaviour_WeaponCode answers 0 for targets that no weapon applies to; that ends here
    // as null and the target is skipped. Without the check the unsigned subtraction would wrap to
    // a huge index. A code in range that the script never set is null as well.
    if (code < kQvCustomFirstWeaponCode || code > kQvCustomLastWeaponCode) return nullptr;
    return m_weapons[code - kQvCustomFirstWeaponCode].get();
}

const CLuaCustomBehaviourAccessoryActionComponentPart* CLuaCustomBehaviourAccessoryActionComponent::GetPart(
    std::uint32_t code) const {
    const auto found = m_parts.find(code);
    return found == m_parts.end() ? nullptr : found->second.get();
}

// ---- Action lists ----------------------------------------------------------------------------------------------

void CLuaCustomBehaviourAccessoryAction::SetFields(QV::CLuaStack& stack, QV::CLuaTable& outer) {
    // The value is a table of groups, each a table of actions, and the groups are flattened into
    // one list: { {a, b}, {c} } gives three actions. Reading a second value appends to the list
    // instead of replacing it.
    for (QV::CLuaTableIterator group = outer.Begin(); group != outer.End(); group.Next()) {
        // A loose value here would leave the reader without the table it expects: say so in the script.
        if (!group.IsTable()) stack.error("action list entries must be tables");
        QV::CLuaTable actions(group);
        for (QV::CLuaTableIterator entry = actions.Begin(); entry != actions.End(); entry.Next()) {
            if (!entry.IsTable()) continue;
            // Each action has its own allocation, so the list can grow without moving the actions
            // that handles and queued requests point at.
            m_actions.push_back(std::make_unique<Component>(*m_keywords));
            QV::CLuaTable action(entry);
            m_actions.back()->SetFields(action);
        }
    }
}

int CLuaCustomBehaviourAccessoryAction::SetField(IStack& stack) {
    QV::CLuaStack& lua = LuaOf(stack);
    QV::CLuaTable outer(lua);
    // Expects the value table without its key: the definition's SetField has taken the key off by
    // now, and ReadFromStack never had one.
    lua.get_CLuaTable(outer);
    SetFields(lua, outer);
    lua.clear();
    return 0;
}

int CLuaCustomBehaviourAccessoryAction::GetField(IStack& stack) {
    qvS32 index = 0;
    stack.get_qvS32(index);
    // Indices count from 0, unlike Lua's own arrays, so a list of three answers 0 to 2. Any other
    // index returns no result, which Lua reads as nil.
    if (index < 0 || static_cast<std::size_t>(index) >= m_actions.size()) return 0;
    return PushHandle(stack, m_actions[static_cast<std::size_t>(index)].get());
}

std::string CLuaCustomBehaviourAccessoryAction::Listing() const {
    std::string out;
    for (std::size_t i = 0; i < m_actions.size(); ++i) out += Line("action \t" + std::to_string(i)) + m_actions[i]->Listing();
    return out;
}

int CLuaCustomBehaviourAccessoryAction::ToString(IStack& stack) { return PushText(stack, Listing()); }

void CLuaCustomBehaviourAccessoryAction::InstallMetatable(QV::CLuaTable& proxy) { InstallOperations(this, proxy); }

void CLuaCustomBehaviourAccessoryAction::ReadFromStack(QV::CLuaStack& stack, CLuaCustomBehaviourAccessoryAction& object) {
    if (stack.isTable(1)) {
        object.SetField(stack);
    } else if (stack.isNil(1)) {
        stack.popFront(1);
    }
}

// ---- Behaviour definitions -------------------------------------------------------------------------------------

void CLuaCustomBehaviourAccessory::SetEntry(QV::CLuaStack& stack, const std::string& key) {
    QV_ASSERT_MSG(m_keywords, "an entry is set through the keyword table the accessory was made with");
    // Triggers are told apart by code, not by text, so two keys that share a code count as the
    // same trigger. Only the value may be on the stack here.
    const std::uint32_t code = m_keywords->FindKeyword(key.c_str());
    // The first assignment of a trigger key wins.
    if (m_lists.count(code)) {
        // The unused value still has to go: both ways out leave the stack empty, and the loop in
        // ReadFromStack relies on that for its next value.
        stack.clear();
        return;
    }
    Action& list = *(m_lists[code] = std::make_unique<Action>(*m_keywords));
    list.SetField(stack);
}

int CLuaCustomBehaviourAccessory::SetField(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    SetEntry(LuaOf(stack), key);
    return 0;
}

int CLuaCustomBehaviourAccessory::GetField(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    // Runs only for keys the module table itself lacks, as Lua consults __index for nothing else.
    // A trigger that was never assigned reads as nil.
    const auto found = m_lists.find(m_keywords->FindKeyword(key.c_str()));
    return PushHandle(stack, found == m_lists.end() ? nullptr : found->second.get());
}

std::string CLuaCustomBehaviourAccessory::Listing() const {
    std::string out;
    for (const auto& [code, list] : m_lists) out += Line("trigger \t" + std::to_string(code)) + list->Listing();
    return out;
}

int CLuaCustomBehaviourAccessory::ToString(IStack& stack) { return PushText(stack, Listing()); }

void CLuaCustomBehaviourAccessory::InstallMetatable(QV::CLuaTable& proxy) { InstallOperations(this, proxy); }

void CLuaCustomBehaviourAccessory::ReadFromStack(QV::CLuaStack& stack, CLuaCustomBehaviourAccessory& object) {
    if (stack.isNil(1)) {
        stack.popFront(1);
        return;
    }
    if (!stack.isTable(1)) return;
    QV::CLuaTable table(stack);
    stack.get_CLuaTable(table);
    // Emptied before the loop so that each pushed value stands alone on the stack, as SetEntry
    // needs it.
    stack.clear();
    lua_State* L = stack.getState();
    for (QV::CLuaTableIterator entry = table.Begin(); entry != table.End(); entry.Next()) {
        const char* key = nullptr;
        if (!TextKey(entry, &key)) continue;
        const std::string name = key;
        entry.PushValue(L);
        object.SetEntry(stack, name);
    }
    stack.clear();
}
