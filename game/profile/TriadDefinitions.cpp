// The TRIAD definition files: "triad_car_definition" and "triad_item_definition" file a module's table under
// its car key and attach a metatable whose "__newindex", "__index" and "__tostring" reach the record, so
// the assignments the module makes afterwards (none of them stored in the table) become levels, values and
// items. Bad data is refused with the Lua layer's errors, which abort the module through its require's
// report; what was stored before the error stays.
#include <strings.h>

#include <lua.hpp>

#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/system/diag/qv_Log.h"
#include "game/profile/CTriadInterface.h"
#include "game/profile/CTriadManager.h"
#include "game/profile/TriadHandler.h"

namespace {

QV::CLuaStack& LuaOf(IStack& stack) { return static_cast<QV::CLuaStack&>(stack); }

// The key at position 1 as text (removed); false, with the stack cleared, for a key that is not a string.
bool TakeKey(IStack& stack, std::string& key) {
    if (stack.type(1) != LUA_TSTRING) {
        stack.clear();
        return false;
    }
    stack.get_textAsString(key);
    return true;
}

// The value of each text-keyed entry of the table into the map under its key (a name already present takes
// the new value).
template <class Map, class KeyOf>
void StoreEntries(QV::CLuaTable& table, Map& map, KeyOf key_of) {
    for (QV::CLuaTableIterator it = table.Begin(); it != table.End(); it.Next()) {
        if (it.GetKeyKind() != QV::CLuaTableIterator::kString) continue;
        const auto key = key_of(it.GetKeyString());
        qv_LuaTableElementToFront(it);
        QV::CLuaStack stack(table.GetState());
        TriadLua_TakeValue(stack, map[key]);
    }
}

// The level number of a level table (its "index" entry, any letter case); false when it has none.
bool LevelNumber(QV::CLuaTable& level, std::int32_t* number) {
    for (QV::CLuaTableIterator it = level.Begin(); it != level.End(); it.Next()) {
        if (it.GetKeyKind() == QV::CLuaTableIterator::kString && strcasecmp(it.GetKeyString(), "index") == 0) {
            *number = it.GetS32();
            return true;
        }
    }
    return false;
}

void MergeCategory(CLuaTriad& definition, CLuaTriadData& category, IStack& stack) {
    QV::CLuaTable levels(LuaOf(stack));
    LuaOf(stack).get_CLuaTable(levels);
    for (QV::CLuaTableIterator it = levels.Begin(); it != levels.End(); it.Next()) {
        if (!it.IsTable()) continue;
        QV::CLuaTable level(it);
        std::int32_t number = 0;
        if (!LevelNumber(level, &number)) {
            qv_Log("TRIAD level without index in %s", definition.key.c_str());
            continue;
        }
        std::unique_ptr<CLuaTriadValues>& values = category.levels[number];
        if (!values) values = std::make_unique<CLuaTriadValues>();
        values->level = number;
        StoreEntries(level, values->values, [](const char* name) { return std::string(name); });
    }
}

int CarNewIndex(CLuaTriad& definition, IStack& stack) {
    std::string key;
    if (!TakeKey(stack, key)) return 0;
    if (CLuaTriadData* category = definition.Category(key)) {
        MergeCategory(definition, *category, stack);
        return 0;
    }
    if (strcasecmp(key.c_str(), "car_id") == 0) {
        stack.get_textAsString(definition.car_id);
        return 0;
    }
    const bool maximum = strcasecmp(key.c_str(), "max_number_of_levels") == 0;
    if (maximum || strcasecmp(key.c_str(), "number_of_levels") == 0) {
        qvS32 count = 0;
        stack.get_qvS32(count);
        if (!definition.manager) return 0;
        if (maximum) {
            definition.manager->SetMaxNumberOfLevels(count);
            return 0;
        }
        if (count < 0) {
            qv_Log("TRIAD number_of_levels %d below 0 in %s; taken as 0", count, definition.key.c_str());
            count = 0;
        }
        definition.manager->SetNumberOfLevels(count);
        return 0;
    }
    stack.clear();
    return 0;
}

int CarIndex(CLuaTriad& definition, IStack& stack) {
    std::string key;
    if (!TakeKey(stack, key)) return 0;
    if (strcasecmp(key.c_str(), "armor") == 0) {
        TriadLua_PushDataView(LuaOf(stack).getState(), &definition.armor);
        return 1;
    }
    // The other two categories give nothing at all, not even nil.
    if (strcasecmp(key.c_str(), "power") == 0 || strcasecmp(key.c_str(), "offensive") == 0) return 0;
    if (strcasecmp(key.c_str(), "car_id") == 0) {
        stack.push_qvString(definition.car_id);
        return 1;
    }
    if (strcasecmp(key.c_str(), "max_number_of_levels") == 0 && definition.manager) {
        stack.push_qvS32(definition.manager->GetMaxNumberOfLevels());
        return 1;
    }
    stack.return_nil();
    return 1;
}

int CarToString(CLuaTriad& definition, IStack& stack) {
    stack.push_qvString(Triad_DefinitionText(definition));
    return 1;
}

int ItemListToString(CLuaTriadItemListDefinition& list, IStack& stack) {
    stack.push_qvString(Triad_ItemListText(list));
    return 1;
}

// Stores a closure owning the handler in the element.
void SetHandler(QV::CLuaTableIterator element, QV::ILuaThunktor* handler) {
    element.PushForWrite();
    qv_LuaPushThunktorClosure(element.State(), handler);
    element.Store();
}

// Makes the module table's metatable: the three handlers bound to the record.
template <class Record>
void AttachHandlers(QV::CLuaTable& module, Record* record, int (*new_index)(Record&, IStack&),
                    int (*index)(Record&, IStack&), int (*to_string)(Record&, IStack&)) {
    lua_State* L = module.GetState();
    QV::CLuaStack stack(L);
    QV::CLuaTable metatable(stack);
    SetHandler(metatable["__newindex"], new TriadHandler<Record>(record, new_index, true));
    SetHandler(metatable["__index"], new TriadHandler<Record>(record, index, true));
    SetHandler(metatable["__tostring"], new TriadHandler<Record>(record, to_string, true));
    module.SetMetatable(&metatable);
}

// The module table (argument 1, removed) and its car key; the table's "_NAME" must be text.
std::string TakeModule(IStack& stack, QV::CLuaTable& module) {
    LuaOf(stack).get_CLuaTable(module);
    const char* name = module["_NAME"].GetText();
    return Triad_CarKey(name ? name : "");
}

}  // namespace

std::string Triad_CarKey(const std::string& module) {
    const std::size_t first = module.find('.');
    if (first == std::string::npos) return module;
    const std::size_t second = module.find('.', first + 1);
    return module.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

int CTriadManager::OnCarDefinition(IStack& stack) {
    QV::CLuaTable module(LuaOf(stack));
    const std::string key = TakeModule(stack, module);
    std::unique_ptr<CLuaTriad>& definition = m_carDefinitions[key];
    if (!definition) {
        definition = std::make_unique<CLuaTriad>();
        definition->key = key;
        definition->manager = this;
    }
    AttachHandlers<CLuaTriad>(module, definition.get(), &CarNewIndex, &CarIndex, &CarToString);
    return 0;
}

int CTriadManager::OnItemDefinition(IStack& stack) {
    QV::CLuaTable module(LuaOf(stack));
    const std::string key = TakeModule(stack, module);
    std::unique_ptr<CLuaTriadItemListDefinition>& list = m_itemListDefinitions[key];
    if (!list) list = std::make_unique<CLuaTriadItemListDefinition>();
    AttachHandlers<CLuaTriadItemListDefinition>(module, list.get(), &TriadLua_ItemListNewIndex,
                                                &TriadLua_ItemListIndex, &ItemListToString);
    return 0;
}

int TriadLua_ItemListIndex(CLuaTriadItemListDefinition& list, IStack& stack) {
    std::string name;
    if (!TakeKey(stack, name)) {
        stack.return_nil();
        return 1;
    }
    const auto found = list.items.find(name);
    TriadLua_PushItemView(LuaOf(stack).getState(), found == list.items.end() ? nullptr : found->second.get());
    return 1;
}

int TriadLua_ItemListNewIndex(CLuaTriadItemListDefinition& list, IStack& stack) {
    std::string name;
    if (!TakeKey(stack, name)) return 0;
    QV::CLuaTable table(LuaOf(stack));
    LuaOf(stack).get_CLuaTable(table);
    auto item = std::make_unique<CLuaTriadItemDefinition>();
    StoreEntries(table, item->coefficients, [](const char* parameter) { return Triad_ParameterId(parameter); });
    // A second definition of an item leaves the first as it was.
    list.items.emplace(name, std::move(item));
    return 0;
}

std::string Triad_DefinitionText(const CLuaTriad& definition) {
    std::string text;
    const struct {
        const char* title;
        const CLuaTriadData* category;
    } categories[] = {{"\tArmor = \r", &definition.armor},
                      {"\tPower = \r", &definition.power},
                      {"\tOffensive = \r", &definition.offensive}};
    for (const auto& category : categories) {
        text += category.title;
        for (const auto& [number, level] : category.category->levels) {
            if (!level) continue;
            for (const auto& [name, value] : level->values) {
                const char* shown = value.getType() == kQvPropertyType_Text ? value.getString() : "";
                text += "\t " + name + " \t" + shown + " \t\r";
            }
        }
    }
    return text;
}

std::string Triad_ItemListText(const CLuaTriadItemListDefinition& list) {
    std::string text;
    for (const auto& [name, item] : list.items) {
        text += name + " = \r";
        if (!item) continue;
        for (const auto& [id, coefficient] : item->coefficients) {
            text += "\t " + Triad_ParameterDisplayName(id) + " \t" + coefficient.describe() + " \t\r";
        }
    }
    return text;
}
