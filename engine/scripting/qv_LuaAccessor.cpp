/*
 * Lets Lua scripts read, write, list and copy the properties of native objects by name or by the
 * CRC-32 of the name. An AccessorTable maps those CRCs to wrappers and is filled by its
 * registration callback on first use; the handlers take a key from the Lua stack, find the wrapper
 * and let it move the value between stack and object. Copies from object to object go through a
 * PropertyValue, which holds small values in a word and text or vectors in a reference-counted
 * buffer.
 */
#include "engine/scripting/qv_LuaAccessor.h"

#include <algorithm>
#include <cstring>

#include "engine/scripting/qv_LuaThunktor.h"
#include "engine/scripting/qv_LuaValueBox.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/services/qv_Buffer8.h"

namespace QV {

// ---- Property values --------------------------------------------------------------------------------------

PropertyValue::PropertyValue(const PropertyValue& other) : m_tag(other.m_tag) {
    // Tags above kFloat mean that the value lives in a buffer, the others that it lives in the
    // word. A copy shares the buffer and takes a reference; the setters make a new buffer rather
    // than write into the old one, so changing one value does not show in its copies.
    if (m_tag > kFloat) {
        m_buffer = other.m_buffer;
        m_buffer->AddRef();
    } else {
        m_word = other.m_word;
    }
}

PropertyValue& PropertyValue::operator=(const PropertyValue& other) {
    if (this == &other) return *this;
    if (other.m_tag > kFloat) other.m_buffer->AddRef();  // before releasing ours: they may share a buffer
    Release();
    m_tag = other.m_tag;
    if (m_tag > kFloat) {
        m_buffer = other.m_buffer;
    } else {
        m_word = other.m_word;
    }
    return *this;
}

// Leaves an empty value with a zero word, so a second call releases nothing. The setters call it
// before they store, since it resets both word and tag.
void PropertyValue::Release() {
    if (m_tag > kFloat && m_buffer) m_buffer->Release();
    m_word = 0;
    m_tag = kEmpty;
}

void PropertyValue::Clear() { Release(); }

void PropertyValue::SetBool(bool value) {
    Release();
    m_word = value ? 1u : 0u;
    m_tag = kBool;
}

void PropertyValue::SetUnsigned(std::uint32_t value) {
    Release();
    m_word = value;
    m_tag = kUnsigned;
}

void PropertyValue::SetInt(std::int32_t value) {
    Release();
    m_word = static_cast<std::uint32_t>(value);
    m_tag = kInt;
}

void PropertyValue::SetFloat(float value) {
    Release();
    // The bits are kept, not a converted number: 1.0f is stored as 0x3F800000, and AsFloat copies
    // the same bits back.
    std::memcpy(&m_word, &value, sizeof value);
    m_tag = kFloat;
}

// The new buffer's first reference becomes this value's own, hence no AddRef. The data must not
// point into the buffer held now, which may be gone before the copy is made.
void PropertyValue::SetBytes(std::int32_t tag, const void* data, std::uint32_t size) {
    Release();
    m_buffer = new Buffer8(size, data);
    m_tag = tag;
}

void PropertyValue::SetString(std::string_view text) {
    // The characters and their terminator (the buffer copies exactly what it is given).
    const std::string terminated(text);
    SetBytes(kText, terminated.c_str(), static_cast<std::uint32_t>(terminated.size() + 1));
}

void PropertyValue::SetVector2(const qvV2& value) {
    const float f[2] = {value.x, value.y};
    SetBytes(kBytes8, f, sizeof f);
}

void PropertyValue::SetVector3(const qvV3& value) {
    const float f[3] = {value.x, value.y, value.z};
    SetBytes(kBytes12, f, sizeof f);
}

void PropertyValue::SetVector4(const float (&value)[4]) { SetBytes(kBytes16, value, sizeof value); }

float PropertyValue::AsFloat() const {
    if (m_tag >= kFloat) {
        if (m_tag > kFloat) return 0.0f;  // a buffer's address is no number
        float value = 0.0f;
        std::memcpy(&value, &m_word, sizeof value);
        return value;
    }
    // The other words are converted through a signed 32-bit integer: an int of -3, stored as
    // 0xFFFFFFFD, gives -3.0.
    return static_cast<float>(static_cast<std::int32_t>(m_word));
}

const char* PropertyValue::TextData() const { return reinterpret_cast<const char*>(m_buffer->GetData()); }

// Counts up to the first zero byte and never past the buffer: "ab" is stored in 3 bytes and gives
// 2, and text with a zero inside is cut there.
std::size_t PropertyValue::TextSize() const {
    const std::uint32_t size = m_buffer->GetSize();
    return size > 0 ? ::strnlen(TextData(), size) : 0;
}

std::string PropertyValue::GetString() const { return m_tag == kText ? std::string(TextData(), TextSize()) : std::string(); }

// The tag must match exactly and be one of the byte kinds above kText. On false the target is
// untouched; on true only the buffer's own size is written, which may be less than max_size.
bool PropertyValue::CopyBytesTo(void* target, std::int32_t tag, std::uint32_t max_size) const {
    if (m_tag != tag || m_tag <= kText || !m_buffer || m_buffer->GetSize() > max_size) return false;
    qv_Mem_Copy(target, m_buffer->GetData(), m_buffer->GetSize());
    return true;
}

// ---- Accessor tables --------------------------------------------------------------------------------------

void AccessorTable::EnsureRegistered() {
    if (m_filled.load(std::memory_order_acquire)) return;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Checked again under the lock, because another thread may have filled the table while this
    // one waited.
    if (!m_filled.load(std::memory_order_relaxed)) RunRegistration();
}

void AccessorTable::RunRegistration() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_registration) m_registration();
    CollectSorted();
    // Stored last: a thread whose acquire load sees true also sees the finished map and sorted
    // list. The lock is recursive because CollectSorted takes it again inside this call.
    m_filled.store(true, std::memory_order_release);
}

// Takes no lock, so the table must be filled already and must not change during the lookup.
IAccessorWrapper* AccessorTable::Find(std::uint32_t key) const {
    const auto found = m_map.find(key);
    return found == m_map.end() ? nullptr : found->second;
}

// Drops the pointers without deleting the wrappers. With the flag down, the next EnsureRegistered
// runs the registration again.
void AccessorTable::Clear() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_filled.store(false, std::memory_order_release);
    m_map.clear();
    m_sorted.clear();
}

void AccessorTable::CollectSorted() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_sorted.clear();
    for (const auto& entry : m_map) m_sorted.push_back(entry.second);
    std::sort(m_sorted.begin(), m_sorted.end(),
              [](const IAccessorWrapper* a, const IAccessorWrapper* b) { return a->GetIndex() < b->GetIndex(); });
    // A wrapper entered under two keys is listed once.
    m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
}

void AccessorTable::Enter(const char* name, IAccessorWrapper* wrapper) {
    // The name is hashed as written, so letter case counts. A second entry with the same CRC
    // replaces the first.
    m_map[qv_CRC32(0, name, std::strlen(name))] = wrapper;
}

// A number is used as the CRC itself, so a script may pass a hash it already has; a string of
// digits is still hashed as text. Null or empty text gives key 0.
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

int qv_LuaAccessor_Get(AccessorTable& table, void* object, IStack& stack) {
    // Registered here too: a native object's properties must read after the last object of its type died.
    table.EnsureRegistered();
    IAccessorWrapper* wrapper = table.Find(qv_Lua_GetIdOrNameCrc(stack));
    if (wrapper) {
        wrapper->PushToStack(object, stack);
    } else {
        stack.return_nil();
    }
    return 1;
}

int qv_LuaAccessor_Set(AccessorTable& table, void* object, IStack& stack) {
    table.EnsureRegistered();
    IAccessorWrapper* wrapper = table.Find(qv_Lua_GetIdOrNameCrc(stack));
    if (wrapper) {
        wrapper->SetFromStack(object, stack);
    } else {
        // The key is already off the stack, so this drops the value that no wrapper will take; an
        // unknown property is ignored without an error.
        stack.popFront(1);
    }
    return 0;
}

void qv_LuaAccessor_List(AccessorTable& table, void* object, int depth, bool braces, std::string& out) {
    // Braces stand one tab left of the entries: depth 2 gives one tab before the braces and two
    // before each property.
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
        // For {speed = 5} the key is the CRC of "speed"; the 5 is pushed on top and moved to index
        // 1, where SetFromStack reads its value. Fields without a wrapper are passed over.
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
    // A box that yields no object is raised as an error, so that the copy does not read from null.
    if (!source) qv_LuaRaiseInvalidReference(stack);
    qv_LuaAccessor_Copy(table, source, object);
}

int qv_LuaAccessor_TypeGet(AccessorTable& table, void* object, IStack& stack) {
    // Lua passes the indexed object ahead of the key; it is dropped because the bound object is
    // used instead.
    stack.popFront(1);
    IAccessorWrapper* wrapper = table.Find(qv_Lua_GetIdOrNameCrc(stack));
    if (wrapper) {
        wrapper->PushToStack(object, stack);
    } else {
        stack.return_nil();
    }
    return 1;
}

int qv_LuaAccessor_TypeSet(AccessorTable& table, void* object, IStack& stack) {
    stack.popFront(1);
    IAccessorWrapper* wrapper = table.Find(qv_Lua_GetIdOrNameCrc(stack));
    if (wrapper) {
        wrapper->SetFromStack(object, stack);
    } else {
        stack.popFront(1);
    }
    return 0;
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
    // Must come first: the type handlers look up wrappers without filling the table themselves.
    table.EnsureRegistered();
    const auto bind = [&](const char* field, QvLuaTypeHandlerCall::Handler handler) {
        qv_LuaPushThunktorClosure(L, new QvLuaTypeHandlerCall(table, object, handler));
        // The metatable is expected on top of the stack and lies at -2 once the closure is pushed;
        // setting the field pops the closure, so the next bind finds the metatable on top again.
        lua_setfield(L, -2, field);
    };
    bind("__newindex", &qv_LuaAccessor_TypeSet);
    bind("__index", &qv_LuaAccessor_TypeGet);
    bind("__tostring", &qv_LuaAccessor_TypeList);
}

}  // namespace QV
