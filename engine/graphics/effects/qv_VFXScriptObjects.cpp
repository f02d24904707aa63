// The script faces of effect and attractor definitions: their accessor tables, the component list's
// reader, its snapshot for scripts and its text.
#include "engine/graphics/effects/qv_VFXScriptObjects.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "engine/graphics/effects/qv_VFXDefinitions.h"
#include "engine/scripting/binding/qv_LuaVariadicBinding.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/stack/qv_LuaVariadicTable.h"

extern "C" {
#include <lua.h>
}

namespace {

constexpr const char* kCallParameterMismatch =
    "call parameter mismatch - too many or too few a parameter count declared in call back";

// The fields of a component entry by Lua position (1..9).
enum ComponentField : int {
    kFieldNone = 0,
    kFieldName = 1,
    kFieldVisibility = 2,
    kFieldPosition = 3,
    kFieldRotation = 4,
    kFieldAttractors = 5,
    kFieldModifier = 6,
    kFieldBindings = 7,
    kFieldUnnamed1 = 8,
    kFieldUnnamed2 = 9,
};

struct FieldName {
    const char* name;
    int field;
};
constexpr FieldName kComponentFields[] = {
    {"name", kFieldName},           {"visibility", kFieldVisibility}, {"position", kFieldPosition},
    {"rotation", kFieldRotation},   {"attractors", kFieldAttractors}, {"modifier", kFieldModifier},
    {"modifier_bindings", kFieldBindings},
};

// The field an element's key selects: a position 1..maxField, a known name, or for an unknown name the
// field its value binds to (a text that is not a number: the name; a boolean: the visibility; a vector:
// the position; a number: the first unnamed number). kFieldNone skips the element.
int FieldOfElement(const QV::CLuaTableIterator& element, int maxField) {
    if (element.GetKeyKind() == QV::CLuaTableIterator::kNumber) {
        const double key = element.GetKeyNumber();
        return key >= 1 && key <= maxField ? static_cast<int>(key) : kFieldNone;
    }
    if (element.GetKeyKind() != QV::CLuaTableIterator::kString) return kFieldNone;
    const std::string_view name = element.GetKeyString();
    for (const FieldName& known : kComponentFields) {
        if (name == known.name) return known.field <= maxField ? known.field : kFieldNone;
    }
    int bound = kFieldNone;
    if (element.IsString() && !element.IsNumber()) {
        bound = kFieldName;
    } else if (element.IsBool()) {
        bound = kFieldVisibility;
    } else if (element.IsClass(kQvLuaClassV3)) {
        bound = kFieldPosition;
    } else if (element.IsClass(QV::kQvVFXModifierSubscriptionsClass)) {
        bound = kFieldBindings;
    } else if (element.IsNumber()) {
        bound = kFieldUnnamed1;
    }
    return bound <= maxField ? bound : kFieldNone;
}

void ReadText(const QV::CLuaTableIterator& element, std::string& target) {
    const char* text = element.GetText();  // raises the mismatch error for what is not text
    target = text ? text : "";
}

// A table of three numbers or a vector; a text names a vector global property ("group.value"), whose value
// is copied (a name that does not resolve leaves the vector).
void ReadVector(QV::CLuaStack& stack, const QV::CLuaTableIterator& element, qvV3& target) {
    if (element.IsTable() || element.IsClass(kQvLuaClassV3)) {
        qv_LuaTableElementToFront(element);
        qvV3 value{};
        stack.get_qvV3(value);
        target = value;
        return;
    }
    if (const qvV3* value = QV::qv_LuaVariadicGlobalValue<qvV3>(element.GetText())) target = *value;
}

// Reads the table at position 1 (taken off the stack) as a list of attractor references, which replaces
// attractors: each entry that is a table is read into a copy of the list's template record (its slots by
// position, or by the names "name" and "position"; a name it does not know binds by its value), a string
// key naming it in the list; entries that are not tables are skipped. A mistyped field raises its reader's
// error with attractors unchanged.
void ReadAttractorList(QV::CLuaStack& stack, QV::VFXAttractorList& attractors) {
    QV::CLuaTable table(stack);
    stack.get_CLuaTable(table);
    QV::VFXAttractorList read = QV::qv_VFX_MakeAttractorList();
    read.defaultValue = attractors.defaultValue;
    for (QV::CLuaTableIterator element = table.Begin(); element != table.End(); element.Next()) {
        if (!element.IsTable()) continue;
        qv_LuaTableElementToFront(element);
        QV::VFXAttractorEntry attractor = read.defaultValue;
        attractor.ReadTable(stack);
        read.Append(attractor);
        if (element.GetKeyKind() == QV::CLuaTableIterator::kString) read.SetName(element.GetKeyString(), read.count() - 1);
    }
    attractors = read;
}

// Takes an attractor list object at position 1 and copies its references into attractors.
void CopyAttractorList(QV::CLuaStack& stack, QV::VFXAttractorList& attractors) {
    auto* box = static_cast<qvLuaObjectBox*>(qv_LuaReadBox(stack, QV::VFXAttractorList::TypeName()));
    const auto* source = static_cast<const QV::VFXAttractorList*>(qv_LuaObjectBoxTarget(box));
    if (!source) QV::qv_LuaRaiseInvalidReference(stack);
    if (source != &attractors) attractors = *source;
}

// A component table's "attractors": a table of references or an attractor list object; anything else is
// skipped.
void ReadAttractors(QV::CLuaStack& stack, const QV::CLuaTableIterator& list, QV::VFXAttractorList& attractors) {
    if (list.IsClass(QV::VFXAttractorList::TypeName())) {
        qv_LuaTableElementToFront(list);
        CopyAttractorList(stack, attractors);
        return;
    }
    if (!list.IsTable()) return;
    qv_LuaTableElementToFront(list);
    ReadAttractorList(stack, attractors);
}

void ReadComponent(QV::CLuaStack& stack, QV::VFXComponentEntry& entry) {
    QV::CLuaTable table(stack);
    stack.get_CLuaTable(table);
    for (QV::CLuaTableIterator element = table.Begin(); element != table.End(); element.Next()) {
        const int field = FieldOfElement(element, kFieldUnnamed2);
        switch (field) {
            case kFieldName:
                ReadText(element, entry.name);
                break;
            case kFieldModifier:
                ReadText(element, entry.modifier);
                break;
            case kFieldVisibility:
                entry.visibility = element.GetBool();  // raises the mismatch error for what is not a boolean
                break;
            case kFieldPosition:
                ReadVector(stack, element, entry.position);
                break;
            case kFieldRotation:
                ReadVector(stack, element, entry.rotation);
                break;
            case kFieldAttractors:
                ReadAttractors(stack, element, entry.attractors);
                break;
            case kFieldUnnamed1:
            case kFieldUnnamed2:
                entry.unnamed[field - kFieldUnnamed1] = element.GetS32();
                break;
            case kFieldBindings:
                // A text would name a global property of bindings, a kind no group holds: nothing to copy.
                if (!element.IsString() || element.IsNumber()) {
                    qv_LuaTableElementToFront(element);
                    entry.bindings.ReadTable(stack);
                }
                break;
            default:
                break;
        }
    }
}

void PushVector(lua_State* L, QV::CLuaStack& stack, const char* field, const qvV3& value) {
    stack.push_qvV3(value);
    lua_setfield(L, -2, field);
}

void PushAttractors(lua_State* L, QV::CLuaStack& stack, const QV::VFXAttractorList& attractors) {
    lua_createtable(L, static_cast<int>(attractors.count()), 0);
    int at = 0;
    for (const QV::VFXAttractorEntry& attractor : attractors) {
        lua_createtable(L, 0, 2);
        const std::string name = QV::qv_VFX_AttractorName(attractor);
        lua_pushlstring(L, name.data(), name.size());
        lua_setfield(L, -2, "name");
        PushVector(L, stack, "position", QV::qv_VFX_AttractorPosition(attractor));
        lua_rawseti(L, -2, ++at);
    }
}

void AppendVectorLine(std::string& out, const char* indent, const char* name, const qvV3& v) {
    char text[256];
    std::snprintf(text, sizeof text, "%s = { %0.4f, %0.4f, %0.4f},", name, static_cast<double>(v.x),
                  static_cast<double>(v.y), static_cast<double>(v.z));
    out += indent;
    out += text;
}

void AppendQuotedLine(std::string& out, const char* indent, const char* name, const std::string& text) {
    out += indent;
    out += name;
    out += " = ";
    QV::qv_LuaAppendQuotedText(out, text.data(), text.size());
    out += ',';
}

}  // namespace

void qv_VFX_ReadComponentList(QV::CLuaStack& stack, std::vector<QV::VFXComponentEntry>& entries,
                              std::unordered_map<std::string, std::uint32_t>* names) {
    if (!stack.isTable(1)) return;
    QV::CLuaTable table(stack);
    stack.get_CLuaTable(table);
    // Read aside first: a field that raises leaves the list as it was.
    std::vector<QV::VFXComponentEntry> read;
    std::unordered_map<std::string, std::uint32_t> named;
    for (QV::CLuaTableIterator element = table.Begin(); element != table.End(); element.Next()) {
        if (!element.IsTable()) continue;
        const bool keyed = element.GetKeyKind() == QV::CLuaTableIterator::kString;
        const std::string key = keyed ? element.GetKeyString() : std::string();
        qv_LuaTableElementToFront(element);
        QV::VFXComponentEntry entry;
        ReadComponent(stack, entry);
        if (keyed && !key.empty()) {
            const auto found = named.find(key);
            if (found != named.end()) {
                read[found->second] = std::move(entry);
                continue;
            }
            named.emplace(key, static_cast<std::uint32_t>(read.size()));
        }
        read.push_back(std::move(entry));
    }
    entries = std::move(read);
    if (names) *names = std::move(named);
}

void qv_VFX_AppendComponentText(std::string& out, const QV::VFXComponentEntry& entry) {
    out += "\n\t{";
    AppendQuotedLine(out, "\n\t\t", "name", entry.name);
    AppendQuotedLine(out, "\n\t\t", "modifier", entry.modifier);
    out += "\n\t\tvisibility = ";
    out += entry.visibility ? "true," : "false,";
    AppendVectorLine(out, "\n\t\t", "position", entry.position);
    AppendVectorLine(out, "\n\t\t", "rotation", entry.rotation);
    QV::VFXModifierSubscriptions bindings = entry.bindings;
    bindings.indentLevel = 3;
    out += "\n\t\tmodifier_bindings = \n\t\t{";
    bindings.WriteText(out);
    out += "\n\t\t},";
    out += "\n\t\tattractors = \n\t\t{";
    for (const QV::VFXAttractorEntry& attractor : entry.attractors) {
        out += "\n\t\t\t{";
        AppendQuotedLine(out, "\n\t\t\t\t", "name", QV::qv_VFX_AttractorName(attractor));
        AppendVectorLine(out, "\n\t\t\t\t", "position", QV::qv_VFX_AttractorPosition(attractor));
        out += "\n\t\t\t},";
    }
    out += "\n\t\t}\n\t},\n";
}

namespace QV {
namespace {

VFXComponentEntry* EntryAt(void* owner, std::uint32_t position) {
    auto* list = static_cast<VFXComponentList*>(owner);
    return position < list->entries.size() ? &list->entries[position] : nullptr;
}
void* EntryObjectAt(void* owner, std::uint32_t position) { return EntryAt(owner, position); }
std::uint32_t ListReplacements(void* owner) { return static_cast<VFXComponentList*>(owner)->replacements; }
qvV3* PositionAt(void* owner, std::uint32_t position) {
    VFXComponentEntry* entry = EntryAt(owner, position);
    return entry ? &entry->position : nullptr;
}
qvV3* RotationAt(void* owner, std::uint32_t position) {
    VFXComponentEntry* entry = EntryAt(owner, position);
    return entry ? &entry->rotation : nullptr;
}
void* BindingsAt(void* owner, std::uint32_t position) {
    VFXComponentEntry* entry = EntryAt(owner, position);
    return entry ? &entry->bindings : nullptr;
}
void* AttractorsAt(void* owner, std::uint32_t position) {
    VFXComponentEntry* entry = EntryAt(owner, position);
    return entry ? &entry->attractors : nullptr;
}

// The class of one entry of a component list.
struct ComponentBinding {
    using Name = LuaGeneratedTypeName<VFXComponentEntry, kQvLuaPrefixVariadic>;

    static VFXComponentEntry& Target(void* box, IStack& stack) {
        void* target = qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box));
        if (!target) qv_LuaRaiseInvalidReference(stack);
        return *static_cast<VFXComponentEntry*>(target);
    }
    // The list and position of an entry reference (null for an entry a script made).
    static VFXComponentList* ListOf(void* box) {
        auto* object_box = static_cast<qvLuaObjectBox*>(box);
        return object_box->resolve == &EntryObjectAt ? static_cast<VFXComponentList*>(object_box->owner) : nullptr;
    }
    // Takes the key at position 1: the field it selects (1..9), kFieldNone for none.
    static int FieldOfKey(IStack& stack) {
        if (stack.isNumber(1)) {
            std::int32_t key = 0;
            stack.get_qvS32(key);
            return key >= kFieldName && key <= kFieldUnnamed2 ? key : kFieldNone;
        }
        const char* name = nullptr;
        stack.get_qvText(name);
        for (const FieldName& known : kComponentFields) {
            if (name && std::strcmp(name, known.name) == 0) return known.field;
        }
        return kFieldNone;
    }
    static int RowIndex(void* box, IStack& stack) {
        VFXComponentEntry& entry = Target(box, stack);
        auto& lua = static_cast<CLuaStack&>(stack);
        lua_State* L = lua.getState();
        const int field = FieldOfKey(stack);
        VFXComponentList* list = ListOf(box);
        const std::uint32_t position = static_cast<qvLuaObjectBox*>(box)->position;
        switch (field) {
            case kFieldName:
                lua.push_qvString(entry.name);
                break;
            case kFieldModifier:
                lua.push_qvString(entry.modifier);
                break;
            case kFieldVisibility:
                lua.push_qvBool(entry.visibility);
                break;
            case kFieldPosition:
            case kFieldRotation:
                if (list) {
                    // A vector that refers to the entry's own (found again on every use).
                    qv_LuaValue_PushReceiver(L);
                    qv_LuaPushElementRef<qvV3>(L, field == kFieldPosition ? &PositionAt : &RotationAt, list,
                                               position, kQvLuaClassV3, &ListReplacements);
                } else {
                    lua.push_qvV3(field == kFieldPosition ? entry.position : entry.rotation);
                }
                break;
            case kFieldAttractors:
                // The entry's own list (found again on every use); its items refer to its references.
                if (list) {
                    qv_LuaValue_PushReceiver(L);
                    qv_LuaPushObjectElement(L, &AttractorsAt, list, position, VFXAttractorList::TypeName(),
                                            &ListReplacements);
                } else {
                    qv_LuaPushMemberObject(L, &entry.attractors, VFXAttractorList::TypeName());
                }
                break;
            case kFieldBindings:
                if (list) {
                    // The entry's own bindings (found again on every use).
                    qv_LuaValue_PushReceiver(L);
                    qv_VFX_PushSubscriptionsElement(L, &BindingsAt, list, position, &ListReplacements);
                } else {
                    LuaAccessorValue<VFXModifierSubscriptions>::PushCopy(stack, entry.bindings);
                }
                break;
            case kFieldUnnamed1:
            case kFieldUnnamed2:
                if (const std::optional<std::int32_t>& value = entry.unnamed[field - kFieldUnnamed1]) {
                    lua.push_qvS32(*value);
                } else {
                    stack.return_nil();
                }
                break;
            default:
                stack.return_nil();
                break;
        }
        return 1;
    }
    // Reads the value at position 1 into field of entry (a copy of the entry's value first, so a reader
    // that raises keeps the field). A text where a value of another kind is expected names a global
    // property of that kind, whose value is copied (a name that resolves to none leaves the field).
    static void ReadField(CLuaStack& stack, int field, VFXComponentEntry& entry) {
        switch (field) {
            case kFieldName:
            case kFieldModifier: {
                std::string text;
                stack.get_textAsString(text);
                (field == kFieldName ? entry.name : entry.modifier) = std::move(text);
                break;
            }
            case kFieldVisibility:
                if (stack.isBool(1) || stack.isTable(1)) {
                    bool on = entry.visibility;
                    stack.get_qvBool(on);
                    entry.visibility = on;
                } else {
                    ReadNamedGlobal(stack, entry.visibility);
                }
                break;
            case kFieldPosition:
            case kFieldRotation: {
                qvV3& target = field == kFieldPosition ? entry.position : entry.rotation;
                if (stack.isTable(1) || stack.isClass(kQvLuaClassV3, 1)) {
                    qvV3 value{};
                    stack.get_qvV3(value);
                    target = value;
                } else {
                    ReadNamedGlobal(stack, target);
                }
                break;
            }
            case kFieldAttractors:
                if (stack.isTable(1)) {
                    ReadAttractorList(stack, entry.attractors);
                } else if (stack.isClass(VFXAttractorList::TypeName(), 1)) {
                    CopyAttractorList(stack, entry.attractors);
                } else {
                    const char* name = nullptr;
                    stack.get_qvText(name);  // no global property holds attractor lists: nothing to copy
                }
                break;
            case kFieldBindings:
                if (stack.isTable(1) || stack.isClass(kQvVFXModifierSubscriptionsClass, 1)) {
                    VFXModifierSubscriptions read = entry.bindings;
                    read.ReadTable(stack);
                    entry.bindings = std::move(read);
                } else {
                    const char* name = nullptr;
                    stack.get_qvText(name);  // no global property holds bindings: nothing to copy
                }
                break;
            case kFieldUnnamed1:
            case kFieldUnnamed2: {
                std::optional<std::int32_t>& target = entry.unnamed[field - kFieldUnnamed1];
                if (stack.isNumber(1)) {
                    std::int32_t value = 0;
                    stack.get_qvS32(value);
                    target = value;
                } else {
                    std::int32_t value = target.value_or(0);
                    if (ReadNamedGlobal(stack, value)) target = value;
                }
                break;
            }
            default:
                break;
        }
    }
    template <class V>
    static bool ReadNamedGlobal(CLuaStack& stack, V& target) {
        const char* name = nullptr;
        stack.get_qvText(name);  // raises the mismatch error for what is not text either
        if (const V* value = qv_LuaVariadicGlobalValue<V>(name)) {
            target = *value;
            return true;
        }
        return false;
    }
    static int RowNewIndex(void* box, IStack& stack) {
        VFXComponentEntry& entry = Target(box, stack);
        const int field = FieldOfKey(stack);
        // A key naming no field reads no value: it stays on the stack and the call fails with the
        // result count check.
        if (field == kFieldNone) return 0;
        VFXComponentEntry written = entry;
        ReadField(static_cast<CLuaStack&>(stack), field, written);
        // The reader may have run Lua (a global property's look-up): find the entry again.
        VFXComponentEntry& target = Target(box, stack);
        target = std::move(written);
        if (VFXComponentList* list = ListOf(box); list && list->owner) {
            list->owner->OnComponentFieldChanged(static_cast<std::uint32_t>(field - 1),
                                                 static_cast<qvLuaObjectBox*>(box)->position);
        }
        return 0;
    }
    static int RowCollect(void* box, IStack&) {
        auto* object_box = static_cast<qvLuaObjectBox*>(box);
        if (object_box->flags & kQvLuaCellOwned) {
            delete static_cast<VFXComponentEntry*>(object_box->object);
            object_box->object = nullptr;
            object_box->flags = 0;
        }
        return 0;
    }
    static int RowToString(void* box, IStack& stack) {
        std::string text;
        qv_VFX_AppendComponentText(text, Target(box, stack));
        stack.push_qvString(text);
        return 1;
    }
    // The global constructor: an entry with no fields given, owned by its Lua value.
    static void Create(IStack&, void* box) {
        *static_cast<qvLuaObjectBox*>(box) =
            qvLuaObjectBox{new VFXComponentEntry(), nullptr, nullptr, 0, kQvLuaCellOwned};
    }

    static inline const LuaMethodEntry kRows[5] = {{"__index", &RowIndex},
                                                   {"__newindex", &RowNewIndex},
                                                   {"__gc", &RowCollect},
                                                   {"__tostring", &RowToString},
                                                   {nullptr, nullptr}};
    static inline const LuaValueType kType = {Name::Buffer(), kRows, sizeof(qvLuaObjectBox), &Create, nullptr};
};

// The class of an effect's component list.
struct ComponentListBinding {
    using Name = LuaGeneratedTypeName<VFXComponentList, kQvLuaPrefixCollection>;

    static VFXComponentList& Target(void* box, IStack& stack) {
        void* target = qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box));
        if (!target) qv_LuaRaiseInvalidReference(stack);
        return *static_cast<VFXComponentList*>(target);
    }
    // Takes the key at position 1: the 0-based position (past the end for keys naming none).
    // A number k is position k - 1; a text the position of the entry listed under that name.
    static std::uint32_t PositionOfKey(IStack& stack, const VFXComponentList& list) {
        if (stack.isNumber(1)) {
            std::int32_t key = 0;
            stack.get_qvS32(key);
            return static_cast<std::uint32_t>(key) - 1u;  // key 0 and negative keys land past any count
        }
        const char* name = nullptr;
        stack.get_qvText(name);
        const auto found = name ? list.names.find(name) : list.names.end();
        return found != list.names.end() ? found->second : std::numeric_limits<std::uint32_t>::max();
    }
    static int RowIndex(void* box, IStack& stack) {
        VFXComponentList& list = Target(box, stack);
        const std::uint32_t position = PositionOfKey(stack, list);
        if (position >= list.entries.size()) {
            stack.return_nil();
            return 1;
        }
        lua_State* L = static_cast<CLuaStack&>(stack).getState();
        qv_LuaValue_PushReceiver(L);
        qv_LuaPushObjectElement(L, &EntryObjectAt, &list, position, ComponentBinding::Name::TypeName(),
                                &ListReplacements);
        return 1;
    }
    static int RowNewIndex(void* box, IStack& stack) {
        VFXComponentList& list = Target(box, stack);
        const std::uint32_t position = PositionOfKey(stack, list);
        if (position >= list.entries.size()) {
            stack.popFront(1);  // Lua indexing never adds entries
            return 0;
        }
        auto& lua = static_cast<CLuaStack&>(stack);
        VFXComponentEntry read = list.entries[position];
        if (lua.isClass(ComponentBinding::Name::Buffer(), 1)) {
            auto* entry_box = static_cast<qvLuaObjectBox*>(qv_LuaReadBox(lua, ComponentBinding::Name::Buffer()));
            auto* source = static_cast<VFXComponentEntry*>(qv_LuaObjectBoxTarget(entry_box));
            if (!source) qv_LuaRaiseInvalidReference(stack);
            read = *source;
        } else if (lua.isTable(1)) {
            ReadComponent(lua, read);
        } else {
            return 0;  // not an entry: the value stays and the call fails with the result count check
        }
        // Reading may have run Lua: the list is found again before the entry is stored.
        VFXComponentList& target = Target(box, stack);
        if (position >= target.entries.size()) return 0;
        target.entries[position] = std::move(read);
        if (target.owner) target.owner->OnComponentReplaced(position);
        return 0;
    }
    static int RowCollect(void* box, IStack&) {
        auto* object_box = static_cast<qvLuaObjectBox*>(box);
        if (object_box->flags & kQvLuaCellOwned) {
            delete static_cast<VFXComponentList*>(object_box->object);
            object_box->object = nullptr;
            object_box->flags = 0;
        }
        return 0;
    }
    static int RowToString(void* box, IStack& stack) {
        std::string text;
        LuaValueText<VFXComponentList>::Append(text, Target(box, stack));
        stack.push_qvString(text);
        return 1;
    }
    // The global constructor: an empty list of no effect, owned by its Lua value.
    static void Create(IStack&, void* box) {
        *static_cast<qvLuaObjectBox*>(box) = qvLuaObjectBox{new VFXComponentList(), nullptr, nullptr, 0, kQvLuaCellOwned};
    }

    static inline const LuaMethodEntry kRows[5] = {{"__index", &RowIndex},
                                                   {"__newindex", &RowNewIndex},
                                                   {"__gc", &RowCollect},
                                                   {"__tostring", &RowToString},
                                                   {nullptr, nullptr}};
    static inline const LuaValueType kType = {Name::Buffer(), kRows, sizeof(qvLuaObjectBox), &Create, nullptr};
};

}  // namespace

void LuaAccessorValue<VFXComponentList>::Read(IStack& stack, VFXComponentList& target) {
    qv_VFX_ReadComponentList(static_cast<CLuaStack&>(stack), target.entries, &target.names);
}

void LuaAccessorValue<VFXComponentList>::PushRef(IStack& stack, VFXComponentList& member) {
    qv_LuaPushMemberObject(qv_LuaStackState(stack), &member, ComponentListBinding::Name::TypeName());
}

void LuaAccessorValue<VFXComponentList>::PushCopy(IStack& stack, const VFXComponentList& value) {
    auto& lua = static_cast<CLuaStack&>(stack);
    lua_State* L = lua.getState();
    lua_createtable(L, static_cast<int>(value.entries.size()), 0);
    int position = 0;
    for (const VFXComponentEntry& entry : value.entries) {
        lua_createtable(L, 2, 6);
        lua_pushlstring(L, entry.name.data(), entry.name.size());
        lua_setfield(L, -2, "name");
        lua_pushboolean(L, entry.visibility ? 1 : 0);
        lua_setfield(L, -2, "visibility");
        PushVector(L, lua, "position", entry.position);
        PushVector(L, lua, "rotation", entry.rotation);
        PushAttractors(L, lua, entry.attractors);
        lua_setfield(L, -2, "attractors");
        lua_pushlstring(L, entry.modifier.data(), entry.modifier.size());
        lua_setfield(L, -2, "modifier");
        LuaAccessorValue<VFXModifierSubscriptions>::PushCopy(stack, entry.bindings);
        lua_setfield(L, -2, "modifier_bindings");
        for (int i = 0; i < 2; ++i) {
            if (!entry.unnamed[i]) continue;
            lua_pushinteger(L, *entry.unnamed[i]);
            lua_rawseti(L, -2, kFieldUnnamed1 + i);
        }
        lua_rawseti(L, -2, ++position);
    }
}

void LuaValueText<VFXComponentList>::Append(std::string& out, const VFXComponentList& list) {
    out += '{';
    for (const VFXComponentEntry& entry : list.entries) qv_VFX_AppendComponentText(out, entry);
    out += '}';
}

// ---- Effects ----------------------------------------------------------------------------------------------

AccessorTable& VFXEffect::Accessors() {
    static AccessorTable table(&VFXEffect::RegisterAccessors);
    return table;
}

void VFXEffect::RegisterAccessors() {
    AccessorTable& table = Accessors();
    table.Property("components", &VFXEffect::ComponentList, &VFXEffect::SetComponentsFromStack);
    table.Property("is_prime", &VFXEffect::GetIsPrime, &VFXEffect::SetIsPrime);
    table.Property("is_loopy", &VFXEffect::GetIsLoopy, &VFXEffect::SetIsLoopy);
    table.Property("render_debug", &VFXEffect::GetRenderDebug, &VFXEffect::SetRenderDebug);
    table.Property("global_lighting", &VFXEffect::GetGlobalLighting, &VFXEffect::SetGlobalLighting);
}

void VFXEffect::SetComponentsFromStack(IStack& stack) {
    auto& lua = static_cast<CLuaStack&>(stack);
    if (lua.isClass(ComponentListBinding::Name::Buffer(), 1)) {
        // The list object (this effect's own, read back, or another's): its entries are copied.
        auto* box = static_cast<qvLuaObjectBox*>(qv_LuaReadBox(lua, ComponentListBinding::Name::Buffer()));
        auto* source = static_cast<VFXComponentList*>(qv_LuaObjectBoxTarget(box));
        if (!source) qv_LuaRaiseInvalidReference(stack);
        SetComponents(source->entries, source->names);
        return;
    }
    if (!lua.isTable(1)) lua.error("%s", kCallParameterMismatch);
    std::vector<VFXComponentEntry> read;
    std::unordered_map<std::string, std::uint32_t> names;
    qv_VFX_ReadComponentList(lua, read, &names);
    SetComponents(std::move(read), std::move(names));
}

// ---- Attractors -------------------------------------------------------------------------------------------

AccessorTable& VFXAttractor::Accessors() {
    static AccessorTable table(&VFXAttractor::RegisterAccessors);
    return table;
}

void VFXAttractor::RegisterAccessors() {
    AccessorTable& table = Accessors();
    table.Property("strength", &VFXAttractor::Strength);
    table.Property("size", &VFXAttractor::Size);
    table.Property("black_hole", &VFXAttractor::BlackHole);
}

template class ValueAccessorWrapper<TimelineProperty<float>>;
template class ValueAccessorWrapper<VFXComponentList>;

}  // namespace QV

void qv_VFX_RegisterEffectClasses(lua_State* L) {
    QV::ComponentBinding::Name::TypeName();
    QV::LuaValueBinding<QV::ComponentBinding::kType>::Register(L);
    QV::ComponentListBinding::Name::TypeName();
    QV::LuaValueBinding<QV::ComponentListBinding::kType>::Register(L);
    // The attractor lists and their references.
    QV::VFXAttractorList::LuaRegister(L);
    QV::VFXAttractorEntry::LuaRegister(L);
}
