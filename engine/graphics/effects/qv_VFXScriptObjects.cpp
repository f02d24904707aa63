// The script faces of effect and attractor definitions: their accessor tables, the component list's
// reader, its snapshot for scripts and its text.
#include "engine/graphics/effects/qv_VFXScriptObjects.h"

#include <cstring>
#include <string_view>

#include "engine/graphics/effects/qv_VFXDefinitions.h"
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

// An attractor reference has two fields: 1 "name" and 2 "position" (an unknown name binds a text to the
// name and a vector to the position).
int AttractorFieldOfElement(const QV::CLuaTableIterator& element) {
    if (element.GetKeyKind() == QV::CLuaTableIterator::kNumber) {
        const double key = element.GetKeyNumber();
        if (key >= 1 && key < 2) return kFieldName;
        return key >= 2 && key < 3 ? kFieldPosition : kFieldNone;
    }
    const int field = FieldOfElement(element, kFieldPosition);
    return field == kFieldName || field == kFieldPosition ? field : kFieldNone;
}

void ReadAttractor(QV::CLuaStack& stack, QV::VFXAttractorEntry& attractor) {
    QV::CLuaTable table(stack);
    stack.get_CLuaTable(table);
    for (QV::CLuaTableIterator element = table.Begin(); element != table.End(); element.Next()) {
        switch (AttractorFieldOfElement(element)) {
            case kFieldName:
                ReadText(element, attractor.name);
                break;
            case kFieldPosition:
                ReadVector(stack, element, attractor.position);
                break;
            default:
                break;
        }
    }
}

void ReadAttractors(QV::CLuaStack& stack, const QV::CLuaTableIterator& list,
                    std::vector<QV::VFXAttractorEntry>& attractors) {
    if (!list.IsTable()) return;
    qv_LuaTableElementToFront(list);
    QV::CLuaTable table(stack);
    stack.get_CLuaTable(table);
    std::vector<QV::VFXAttractorEntry> read;
    for (QV::CLuaTableIterator element = table.Begin(); element != table.End(); element.Next()) {
        if (!element.IsTable()) continue;
        qv_LuaTableElementToFront(element);
        read.emplace_back();
        ReadAttractor(stack, read.back());
    }
    attractors = std::move(read);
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

void qv_VFX_ReadComponentList(QV::CLuaStack& stack, std::vector<QV::VFXComponentEntry>& entries) {
    if (!stack.isTable(1)) return;
    QV::CLuaTable table(stack);
    stack.get_CLuaTable(table);
    // Read aside first: a field that raises leaves the list as it was.
    std::vector<QV::VFXComponentEntry> read;
    for (QV::CLuaTableIterator element = table.Begin(); element != table.End(); element.Next()) {
        if (!element.IsTable()) continue;
        qv_LuaTableElementToFront(element);
        read.emplace_back();
        ReadComponent(stack, read.back());
    }
    entries = std::move(read);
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
        AppendQuotedLine(out, "\n\t\t\t\t", "name", attractor.name);
        AppendVectorLine(out, "\n\t\t\t\t", "position", attractor.position);
        out += "\n\t\t\t},";
    }
    out += "\n\t\t}\n\t},\n";
}

namespace QV {

void LuaAccessorValue<VFXComponentList>::Read(IStack& stack, VFXComponentList& target) {
    qv_VFX_ReadComponentList(static_cast<CLuaStack&>(stack), target.entries);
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
        lua_createtable(L, static_cast<int>(entry.attractors.size()), 0);
        int at = 0;
        for (const VFXAttractorEntry& attractor : entry.attractors) {
            lua_createtable(L, 0, 2);
            lua_pushlstring(L, attractor.name.data(), attractor.name.size());
            lua_setfield(L, -2, "name");
            PushVector(L, lua, "position", attractor.position);
            lua_rawseti(L, -2, ++at);
        }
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
    if (!lua.isTable(1)) lua.error("%s", kCallParameterMismatch);
    std::vector<VFXComponentEntry> read;
    qv_VFX_ReadComponentList(lua, read);
    SetComponents(std::move(read));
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
