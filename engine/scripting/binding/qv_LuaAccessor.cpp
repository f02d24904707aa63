#include "engine/scripting/binding/qv_LuaAccessor.h"

#include <algorithm>
#include <cstring>

#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/system/hash/qv_CRC32.h"

namespace QV {

// ---- Accessor tables --------------------------------------------------------------------------------------

void AccessorTable::EnsureRegistered() {
    if (m_filled.load(std::memory_order_acquire)) return;
    qvLockGuard<qvRecursiveMutex> hold(m_lock);
    if (!m_filled.load(std::memory_order_relaxed)) RunRegistration();
}

void AccessorTable::RunRegistration() {
    qvLockGuard<qvRecursiveMutex> hold(m_lock);
    if (m_registration) m_registration();
    CollectSorted();
    m_filled.store(true, std::memory_order_release);
}

IAccessorWrapper* AccessorTable::Find(std::uint32_t key) const {
    const auto found = m_map.find(key);
    return found == m_map.end() ? nullptr : found->second;
}

void AccessorTable::Clear() {
    qvLockGuard<qvRecursiveMutex> hold(m_lock);
    m_filled.store(false, std::memory_order_release);
    m_map.clear();
    m_sorted.clear();
}

void AccessorTable::CollectSorted() {
    qvLockGuard<qvRecursiveMutex> hold(m_lock);
    m_sorted.clear();
    for (const auto& entry : m_map) m_sorted.push_back(entry.second);
    std::sort(m_sorted.begin(), m_sorted.end(),
              [](const IAccessorWrapper* a, const IAccessorWrapper* b) { return a->GetIndex() < b->GetIndex(); });
    // A wrapper entered under two keys is listed once.
    m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
}

IAccessorWrapper* AccessorTable::LastBuilt(const char* name) const {
    IAccessorWrapper* found = nullptr;
    for (const auto& owned : m_wrappers) {
        if (std::string_view(owned->GetName()) == name) found = owned.get();
    }
    return found;
}

IAccessorWrapper* AccessorTable::Adopt(std::unique_ptr<IAccessorWrapper> wrapper) {
    ++m_counter;
    m_wrappers.push_back(std::move(wrapper));
    return m_wrappers.back().get();
}

void AccessorTable::Enter(const char* name, IAccessorWrapper* wrapper) {
    m_map[qv_CRC32(0, name, std::strlen(name))] = wrapper;
}

std::uint32_t qv_Lua_GetIdOrNameCrc(IStack& stack) {
    if (stack.type(1) == LUA_TNUMBER) {
        std::uint32_t key = 0;
        stack.get_qvU32(key);
        return key;
    }
    const char* text = nullptr;
    stack.get_qvText(text);
    return text && *text ? qv_CRC32(0, text, std::strlen(text)) : 0u;
}

// ---- Handlers ---------------------------------------------------------------------------------------------

namespace {

// Takes the key at position 1 and pushes that property of the object (nil for an unknown key); 1 result.
int qvLuaPushProperty(AccessorTable& table, void* object, IStack& stack) {
    IAccessorWrapper* wrapper = table.Find(qv_Lua_GetIdOrNameCrc(stack));
    if (wrapper) {
        wrapper->PushToStack(object, stack);
    } else {
        stack.return_nil();
    }
    return 1;
}

// Takes the key and the value at positions 1 and 2 into that property (an unknown key drops the value).
int qvLuaTakeProperty(AccessorTable& table, void* object, IStack& stack) {
    IAccessorWrapper* wrapper = table.Find(qv_Lua_GetIdOrNameCrc(stack));
    if (wrapper) {
        wrapper->SetFromStack(object, stack);
    } else {
        stack.popFront(1);
    }
    return 0;
}

}  // namespace

int qv_LuaAccessor_Get(AccessorTable& table, void* object, IStack& stack) {
    // Registered here too, unlike a bare read of the table: when the last object of a type goes, the table
    // is emptied, and a read that did not register again would give nil for every property of a native
    // object made afterwards (a race's game view in the next race) until some script happened to write one.
    // Registering on a read mends that fault; what a read gives is otherwise the same.
    table.EnsureRegistered();
    return qvLuaPushProperty(table, object, stack);
}

int qv_LuaAccessor_Set(AccessorTable& table, void* object, IStack& stack) {
    table.EnsureRegistered();
    return qvLuaTakeProperty(table, object, stack);
}

void qv_LuaAccessor_List(AccessorTable& table, void* object, int depth, bool braces, std::string& out) {
    // As for Get and Set: a native object lists its properties even after the last object of its type died.
    table.EnsureRegistered();
    const int outer = depth > 1 ? depth - 1 : 0;
    if (braces) {
        out += "\n";
        out.append(static_cast<std::size_t>(outer), '\t');
        out += "{";
    }
    for (IAccessorWrapper* wrapper : table.Sorted()) {
        out += "\n";
        out.append(static_cast<std::size_t>(depth > 0 ? depth : 0), '\t');
        wrapper->AppendText(object, out);
    }
    if (braces) {
        out += "\n";
        out.append(static_cast<std::size_t>(outer), '\t');
        out += "},";
    }
}

void qv_LuaAccessor_Copy(AccessorTable& table, void* source, void* object) {
    table.EnsureRegistered();
    PropertyValue value;
    table.ForEach([&](IAccessorWrapper* wrapper) {
        wrapper->GetValue(source, value);
        wrapper->SetFromValue(object, value);
    });
}

void qv_LuaAccessor_Construct(AccessorTable& table, void* object, IStack& stack, const void* tag,
                              void* (*source_of)(void* box)) {
    table.EnsureRegistered();
    auto& lua = static_cast<CLuaStack&>(stack);
    if (stack.isTable(1)) {
        CLuaTable properties(lua);
        lua.get_CLuaTable(properties);
        for (CLuaTableIterator element = properties.Begin(); element != properties.End(); element.Next()) {
            std::uint32_t key = 0;
            if (element.GetKeyKind() == CLuaTableIterator::kNumber) {
                key = static_cast<std::uint32_t>(element.GetKeyInt());
            } else if (element.GetKeyKind() == CLuaTableIterator::kString) {
                const char* name = element.GetKeyString();
                key = name && *name ? qv_CRC32(0, name, std::strlen(name)) : 0u;
            }
            IAccessorWrapper* wrapper = table.Find(key);
            if (!wrapper) continue;
            lua.push_CLuaTableElement(element);
            lua_insert(lua.getState(), 1);
            wrapper->SetFromStack(object, stack);
        }
        return;
    }
    // A value of the class: its properties are copied. A userdata of another class is not read as one.
    qvLuaCell* cell = qv_LuaToCellOf(lua.getState(), 1, tag);
    if (!cell || !cell->box) return;
    void* source = source_of(cell->box);
    if (!source) qv_LuaRaiseInvalidReference(stack);
    qv_LuaAccessor_Copy(table, source, object);
}

int qv_LuaAccessor_TypeGet(AccessorTable& table, void* object, IStack& stack) {
    stack.popFront(1);
    return qvLuaPushProperty(table, object, stack);
}

int qv_LuaAccessor_TypeSet(AccessorTable& table, void* object, IStack& stack) {
    stack.popFront(1);
    return qvLuaTakeProperty(table, object, stack);
}

int qv_LuaAccessor_TypeList(AccessorTable& table, void* object, IStack& stack) {
    stack.popFront(1);
    std::string text;
    text.reserve(2048);
    for (IAccessorWrapper* wrapper : table.Sorted()) {
        text += "\n";
        wrapper->AppendText(object, text);
    }
    stack.push_qvString(text);
    return 1;
}

namespace {

// One bound handler of a type object.
class QvLuaTypeHandlerCall : public ILuaThunktor {
public:
    using Handler = int (*)(AccessorTable&, void*, IStack&);
    QvLuaTypeHandlerCall(AccessorTable& table, void* object, Handler handler)
        : m_table(table), m_object(object), m_handler(handler) {}
    int Call(CLuaStack& stack) override { return m_handler(m_table, m_object, stack); }

private:
    AccessorTable& m_table;
    void* m_object;
    Handler m_handler;
};

}  // namespace

void qv_LuaAccessor_BindTypeMetatable(lua_State* L, AccessorTable& table, void* object) {
    table.EnsureRegistered();
    const auto bind = [&](const char* field, QvLuaTypeHandlerCall::Handler handler) {
        qv_LuaPushThunktorClosure(L, new QvLuaTypeHandlerCall(table, object, handler));
        lua_setfield(L, -2, field);
    };
    bind("__newindex", &qv_LuaAccessor_TypeSet);
    bind("__index", &qv_LuaAccessor_TypeGet);
    bind("__tostring", &qv_LuaAccessor_TypeList);
}

template class ValueAccessorWrapper<bool>;
template class ValueAccessorWrapper<std::int32_t>;
template class ValueAccessorWrapper<std::uint32_t>;
template class ValueAccessorWrapper<float>;
template class ValueAccessorWrapper<std::string>;
template class ValueAccessorWrapper<LuaString>;
template class ValueAccessorWrapper<qvV2>;
template class ValueAccessorWrapper<qvV3>;
template class ValueAccessorWrapper<qvV4>;
template class ValueAccessorWrapper<qvColour>;

}  // namespace QV
