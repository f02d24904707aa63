/*
 * Lets C++ code hold, walk and edit Lua tables through handles identified by their own address. A
 * registry table maps each registered handle address to its Lua table, which keeps that table
 * reachable until the entry is cleared. An iterator carries a handle pointer and a decoded key
 * rather than a live stack position, so reads and writes push the table and key afresh and then
 * use raw access, which runs no metamethods. Reads go through PushForRead and a typed pop; writes
 * must run PushForWrite, push one value, then Store. The transport functions at the end push on
 * the top of the stack but take arguments from index 1.
 */
#include "engine/scripting/stack/qv_LuaTable.h"

#include <cstring>

#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaWideString.h"

namespace QV {

namespace {

// The registry key of a handle's anchor table of odd walk keys: the byte after the handle's own key.
void* qvLuaAnchorKey(const CLuaTable* table) {
    // A handle contains at least a lua_State pointer, so the next byte still lies inside the same
    // object and cannot be the address of another handle.
    return const_cast<char*>(reinterpret_cast<const char*>(table)) + 1;
}

// Pushes registry[7]; a state without it (not made by CLuaState) gets it on demand.
void qvLuaPushTableSlot(lua_State* L) {
    qv_LuaPushRegistrySlot(L, kLuaRegTables);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_rawseti pops the value it stores, so the duplicate goes to the registry and the
        // original stays on the stack as the result.
        lua_pushvalue(L, -1);
        lua_rawseti(L, LUA_REGISTRYINDEX, kLuaRegTables);
    }
}

// Callers carry on as if the value were valid once this check is behind them, so it must not
// return.
[[noreturn]] void qvLuaElementMismatch(lua_State* L, const char* expected) {
    CLuaStack(L).error(" parameter mismatch or too few parameters [expected %s]", expected);
}

}  // namespace

// ---- CLuaTable ---------------------------------------------------------------------------------------

CLuaTable::CLuaTable(CLuaStack& stack) : m_L(stack.getState()) { CreateEmpty(); }

CLuaTable::CLuaTable(const CLuaTable& other) : m_L(other.m_L) { AssignFrom(other); }

// A null source leaves the handle without a state; methods that test m_L then do nothing or return
// an empty result until a state is supplied.
CLuaTable::CLuaTable(const CLuaTable* other) : m_L(other ? other->m_L : nullptr) {
    if (other) AssignFrom(*other);
}

CLuaTable::CLuaTable(const CLuaTableIterator& element)
    : m_L(element.GetTable() ? element.GetTable()->m_L : nullptr) {
    AssignFromElement(element);
}

CLuaTable::~CLuaTable() { Release(); }

// Consumes the value on the top and records it under this handle's address, replacing the previous
// entry. Storing nil deletes the entry, which is how a handle ends up holding no table.
void CLuaTable::StoreTop(lua_State* L) {
    qvLuaPushTableSlot(L);
    lua_pushlightuserdata(L, this);
    // The stack is value, slot table, key at this point, so -3 is the value to store.
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

// Drops the table entry and the anchor entry, so Lua may collect both if nothing else refers to
// them. The destructor runs this against m_L, so a handle with a state must be destroyed before
// that state is closed. m_L itself is kept, and the handle can be filled again.
void CLuaTable::Release() {
    if (!m_L) return;
    qvLuaPushTableSlot(m_L);
    lua_pushlightuserdata(m_L, this);
    lua_pushnil(m_L);
    lua_rawset(m_L, -3);
    lua_pushlightuserdata(m_L, qvLuaAnchorKey(this));
    lua_pushnil(m_L);
    lua_rawset(m_L, -3);
    lua_pop(m_L, 1);
}

void CLuaTable::CreateEmpty() {
    if (!m_L) return;
    lua_newtable(m_L);
    StoreTop(m_L);
}

void CLuaTable::CreateEmpty(lua_State* L) {
    // The old registration has to be cleared while m_L still names the old state; after the switch
    // it could no longer be reached from here. A null L keeps the current state.
    if (L && L != m_L) {
        Release();
        m_L = L;
    }
    CreateEmpty();
}

void CLuaTable::Reset(CLuaStack& stack) { CreateEmpty(stack.getState()); }

// Leaves exactly one table on the stack of L. The lookup uses the registry of L, not m_L, and a
// handle with no entry there gets a new empty table registered on the spot, so even this const
// method can change the registry.
void CLuaTable::Push(lua_State* L) const {
    if (!L) return;
    qvLuaPushTableSlot(L);
    lua_pushlightuserdata(L, const_cast<CLuaTable*>(this));
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, const_cast<CLuaTable*>(this));
        lua_pushvalue(L, -2);
        // The stack is slot table, new table, key, new table; -4 is the slot table, and one
        // reference to the new table remains for the caller.
        lua_rawset(L, -4);
    }
    lua_remove(L, -2);
}

// Looks up the entry directly because Push would create a missing table and make the answer true
// every time.
bool CLuaTable::HoldsTable() const {
    if (!m_L) return false;
    qvLuaPushTableSlot(m_L);
    lua_pushlightuserdata(m_L, const_cast<CLuaTable*>(this));
    lua_rawget(m_L, -2);
    const bool holds = lua_istable(m_L, -1);
    lua_pop(m_L, 2);
    return holds;
}

// Shares the table instead of copying its contents: afterwards a change made through one handle
// shows through the other. If the source holds nothing, Push first gives it an empty table, and
// both handles share that one.
void CLuaTable::AssignFrom(const CLuaTable& other) {
    if (&other == this || !m_L) return;
    other.Push(m_L);
    StoreTop(m_L);
}

// An element that is not a table clears this handle's entry instead of raising an error.
// HoldsTable then returns false, and a later Push creates a fresh table that has no link to the
// element.
void CLuaTable::AssignFromElement(const CLuaTableIterator& element) {
    if (!m_L) return;
    if (element.GetKeyKind() == CLuaTableIterator::kNone || !element.GetTable()) {
        lua_pushnil(m_L);
    } else {
        element.PushValue(m_L);
        if (!lua_istable(m_L, -1)) {
            lua_pop(m_L, 1);
            lua_pushnil(m_L);
        }
    }
    StoreTop(m_L);
}

CLuaTableIterator CLuaTable::operator[](const char* key) { return CLuaTableIterator(this, key); }
CLuaTableIterator CLuaTable::operator[](int index) { return CLuaTableIterator(this, index); }
CLuaTableIterator CLuaTable::operator[](void* pointer) { return CLuaTableIterator(this, pointer); }

CLuaTableIterator CLuaTable::Begin() {
    CLuaTableIterator it(this);
    if (!m_L) return it;
    Push(m_L);
    lua_pushnil(m_L);
    // lua_next pushes key and value. The value is dropped and ReadKey consumes the key, leaving
    // just the table for the final pop. On an empty table nothing is pushed, and the iterator is
    // returned as End() would build it.
    if (lua_next(m_L, -2)) {
        lua_pop(m_L, 1);
        it.ReadKey(m_L);
    }
    lua_pop(m_L, 1);
    return it;
}

CLuaTableIterator CLuaTable::End() { return CLuaTableIterator(this); }

// Walks the whole table, so the cost grows with its size. For {10, 20, x = 1} this gives 3, while
// Length gives 2.
int CLuaTable::Count() const {
    if (!m_L) return 0;
    Push(m_L);
    int count = 0;
    lua_pushnil(m_L);
    while (lua_next(m_L, -2)) {
        lua_pop(m_L, 1);
        ++count;
    }
    lua_pop(m_L, 1);
    return count;
}

// Raw length of the array part as Lua defines it: string keys are not counted and __len is not
// consulted. If the sequence has nil holes, the result can be any border, so it is no substitute
// for Count.
int CLuaTable::Length() const {
    if (!m_L) return 0;
    Push(m_L);
    const int length = static_cast<int>(lua_objlen(m_L, -1));
    lua_pop(m_L, 1);
    return length;
}

// On false the stack is as it was before the call; on true exactly one value, the metatable, has
// been added.
bool CLuaTable::PushMetatable(lua_State* L) const {
    if (!L) return false;
    Push(L);
    if (!lua_getmetatable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_remove(L, -2);
    return true;
}

bool CLuaTable::GetMetatable(CLuaTable& out) const {
    if (!m_L || !PushMetatable(m_L)) return false;
    if (!out.m_L) out.m_L = m_L;
    out.StoreTop(m_L);
    return true;
}

void CLuaTable::SetMetatable(const CLuaTable* metatable) {
    if (!m_L) return;
    Push(m_L);
    // A null argument becomes nil, which makes lua_setmetatable remove the current metatable.
    if (metatable) {
        metatable->Push(m_L);
    } else {
        lua_pushnil(m_L);
    }
    lua_setmetatable(m_L, -2);
    lua_pop(m_L, 1);
}

// Adds one value to the stack: the anchor table, or nil if there is none and create is false.
// Readers pass false so that looking up a key does not allocate.
void CLuaTable::PushKeyAnchors(lua_State* L, bool create) const {
    qvLuaPushTableSlot(L);
    lua_pushlightuserdata(L, qvLuaAnchorKey(this));
    lua_rawget(L, -2);
    if (lua_isnil(L, -1) && create) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, qvLuaAnchorKey(this));
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_remove(L, -2);
}

// ---- CLuaTableIterator: keys and walking ----------------------------------------------------------

lua_State* CLuaTableIterator::State() const { return m_table ? m_table->m_L : nullptr; }

bool CLuaTableIterator::operator==(const CLuaTableIterator& other) const {
    if (m_table != other.m_table || m_kind != other.m_kind) return false;
    switch (m_kind) {
    case kNone:
        return true;
    case kString:
        // Strings are compared by content because equal keys may come from different buffers. A
        // null string compares unequal to everything, itself included.
        return m_string && other.m_string && std::strcmp(m_string, other.m_string) == 0;
    case kNumber:
        return m_number == other.m_number;
    case kPointer:
        return m_pointer == other.m_pointer;
    default:
        // Anchor numbers can stand in for the keys because both iterators share one handle here,
        // and ReadKey gives a repeated key the same number.
        return m_anchor == other.m_anchor;
    }
}

// Returns 0 for a key that is not a number, so 0 alone does not tell a real key 0 from another
// kind; check the kind first.
int CLuaTableIterator::GetKeyInt() const { return m_kind == kNumber ? qv_LuaNumberToS32(m_number) : 0; }

// Pushes one value, except for kNone, which pushes nothing. Callers must rule out kNone beforehand
// or compare the stack height, as Next does.
void CLuaTableIterator::PushKey(lua_State* L) const {
    switch (m_kind) {
    case kString:
        if (m_string) {
            lua_pushstring(L, m_string);
        } else {
            lua_pushnil(L);
        }
        break;
    case kNumber:
        lua_pushnumber(L, m_number);
        break;
    case kPointer:
        lua_pushlightuserdata(L, m_pointer);
        break;
    case kOther:
        m_table->PushKeyAnchors(L, false);
        // When no anchor table exists, the nil left by PushKeyAnchors serves as the key.
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, m_anchor);
            lua_remove(L, -2);
        }
        break;
    default:
        break;
    }
}

// Decodes the key on the top of the stack into the iterator and pops it. Old fields are cleared
// first so that nothing from the previous key survives a change of kind.
void CLuaTableIterator::ReadKey(lua_State* L) {
    m_string = nullptr;
    m_pointer = nullptr;
    m_number = 0.0;
    m_anchor = 0;
    switch (lua_type(L, -1)) {
    case LUA_TLIGHTUSERDATA:
        m_kind = kPointer;
        m_pointer = lua_touserdata(L, -1);
        break;
    case LUA_TNUMBER:
        m_kind = kNumber;
        m_number = lua_tonumber(L, -1);
        break;
    case LUA_TSTRING:
        m_kind = kString;
        // The pointer refers to Lua's own string, which stays valid only while Lua can still reach
        // it, for instance as a key in the table being walked.
        m_string = lua_tostring(L, -1);
        break;
    case LUA_TNONE:
    case LUA_TNIL:
        m_kind = kNone;
        break;
    default: {
        // Held by the anchor table: anchors[key] = n and anchors[n] = key, so walking the same table
        // again reuses the entry.
        m_kind = kOther;
        m_table->PushKeyAnchors(L, true);  // key, anchors
        lua_pushvalue(L, -2);
        lua_rawget(L, -2);
        if (lua_isnumber(L, -1)) {
            m_anchor = static_cast<int>(lua_tointeger(L, -1));
            lua_pop(L, 1);
        } else {
            lua_pop(L, 1);
            // Slots are handed out in sequence: if true is the first such key it gets 1, and false
            // after it gets 2. Numeric keys are handled above, so these integer slots cannot clash
            // with the entries stored under the keys themselves.
            m_anchor = static_cast<int>(lua_objlen(L, -1)) + 1;
            lua_pushvalue(L, -2);
            lua_rawseti(L, -2, m_anchor);
            lua_pushvalue(L, -2);
            lua_pushinteger(L, m_anchor);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
        break;
    }
    }
    // Pops the key; the test covers LUA_TNONE, where the stack is empty.
    if (lua_gettop(L) > 0) lua_pop(L, 1);
}

// Continues from the stored key, so that key must still be known to the table. Clearing or
// changing existing entries during a walk is allowed by lua_next, but adding new keys is not. Once
// past the end, further calls stay there.
CLuaTableIterator& CLuaTableIterator::Next() {
    lua_State* L = State();
    if (!L || m_kind == kNone) {
        m_kind = kNone;
        return *this;
    }
    m_table->Push(L);
    const int top = lua_gettop(L);
    PushKey(L);
    // A nil key would make lua_next start over at the first entry and the walk would never finish,
    // so it ends here. Setting the height to top - 1 drops the table and, if present, the nil.
    if (lua_gettop(L) == top || lua_isnil(L, -1)) {
        lua_settop(L, top - 1);
        m_kind = kNone;
        return *this;
    }
    if (lua_next(L, -2)) {
        lua_pop(L, 1);
        ReadKey(L);
    } else {
        m_kind = kNone;
    }
    lua_pop(L, 1);
    return *this;
}

// ---- CLuaTableIterator: element access --------------------------------------------------------------

void CLuaTableIterator::PushValue(lua_State* L) const {
    // Nothing is pushed in these cases, so callers that pop afterwards have to exclude them first.
    if (!L || m_kind == kNone || !m_table) return;
    m_table->Push(L);
    PushKey(L);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        lua_pushnil(L);
        return;
    }
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

void CLuaTableIterator::PushValue() const { PushValue(State()); }

namespace {

// Runs test on the element's value (nothing pushed for kind 0: false).
template <class Test>
bool qvLuaTestElement(const CLuaTableIterator& it, lua_State* L, Test test) {
    // Without this check the test would look at, and the pop would remove, a value belonging to
    // the caller.
    if (!L || it.GetKeyKind() == CLuaTableIterator::kNone) return false;
    it.PushValue(L);
    const bool result = test(L);
    lua_pop(L, 1);
    return result;
}

}  // namespace

// A stored false counts as existing; a missing entry does not.
bool CLuaTableIterator::Exists() const {
    return qvLuaTestElement(*this, State(), [](lua_State* L) { return !lua_isnil(L, -1); });
}
bool CLuaTableIterator::IsTable() const {
    return qvLuaTestElement(*this, State(), [](lua_State* L) { return lua_istable(L, -1); });
}
// Lua's test also accepts strings that convert to numbers, so "12" passes both this and IsString.
// In the same way, IsString accepts the number 12.
bool CLuaTableIterator::IsNumber() const {
    return qvLuaTestElement(*this, State(), [](lua_State* L) { return lua_isnumber(L, -1) != 0; });
}
bool CLuaTableIterator::IsString() const {
    return qvLuaTestElement(*this, State(), [](lua_State* L) { return lua_isstring(L, -1) != 0; });
}
bool CLuaTableIterator::IsBool() const {
    return qvLuaTestElement(*this, State(), [](lua_State* L) { return lua_isboolean(L, -1); });
}
bool CLuaTableIterator::IsUserData() const {
    return qvLuaTestElement(*this, State(), [](lua_State* L) { return lua_isuserdata(L, -1) != 0; });
}
bool CLuaTableIterator::IsClass(const char* class_name) const {
    return qvLuaTestElement(*this, State(), [class_name](lua_State* L) { return CLuaStack(L).isClass(class_name, -1); });
}

void CLuaTableIterator::PushForRead(const char* expected) const {
    lua_State* L = State();
    // Raised before PushValue, which would push nothing for kNone and leave the typed readers
    // working on an unrelated value.
    if (m_kind == kNone) qvLuaElementMismatch(L, expected);
    PushValue(L);
}

// Leaves table and key on the stack for Store. A nil key is rejected here because lua_rawset
// cannot store under nil.
void CLuaTableIterator::PushForWrite() const {
    lua_State* L = State();
    if (m_kind == kNone) CLuaStack(L).error("invalid table element");
    m_table->Push(L);
    PushKey(L);
    if (lua_isnil(L, -1)) CLuaStack(L).error("invalid table element");
}

// Expects table, key, value from the top down to -3 and removes all three. A nil value deletes the
// entry.
void CLuaTableIterator::Store() const {
    lua_State* L = State();
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Unlike the setters, which raise an error for kNone, erasing such an element does nothing. The
// key is kept in the iterator, so a walk can go on with Next.
void CLuaTableIterator::Erase() {
    if (!State() || m_kind == kNone) return;
    PushForWrite();
    lua_pushnil(State());
    Store();
}

void CLuaTableIterator::SetTable(const CLuaTable& value) {
    if (!State()) return;
    PushForWrite();
    // Stores a reference, so the element and the handle then share one table.
    value.Push(State());
    Store();
}

void CLuaTableIterator::Assign(const CLuaTableIterator& other) {
    if (!State()) return;
    PushForWrite();
    // PushValue pushes nothing for kNone, and Store would then take the key for the value; the
    // explicit nil keeps the stack in shape and clears this element.
    if (other.m_kind == kNone) {
        lua_pushnil(State());
    } else {
        other.PushValue(State());
    }
    Store();
}

namespace {

// Reads the integer on the top (raising the mismatch error) and pops it.
std::int32_t qvLuaPopS32(lua_State* L, const char* expected) {
    std::int32_t value = 0;
    if (!qv_LuaReadS32(L, -1, &value)) qvLuaElementMismatch(L, expected);
    lua_pop(L, 1);
    return value;
}

double qvLuaPopNumber(lua_State* L, const char* expected) {
    double value = 0.0;
    if (!qv_LuaReadNumber(L, -1, &value)) qvLuaElementMismatch(L, expected);
    lua_pop(L, 1);
    return value;
}

}  // namespace

bool CLuaTableIterator::GetBool() const {
    PushForRead("qvBool");
    bool value = false;
    if (!qv_LuaReadBool(State(), -1, &value)) qvLuaElementMismatch(State(), "qvBool");
    lua_pop(State(), 1);
    return value;
}

// The narrow getters read a 32-bit integer and then truncate without a range check: 300 comes back
// as 44 here.
qvU8 CLuaTableIterator::GetU8() const {
    PushForRead("qvU8");
    return static_cast<qvU8>(qvLuaPopS32(State(), "qvU8"));
}
qvS8 CLuaTableIterator::GetS8() const {
    PushForRead("qvS8");
    return static_cast<qvS8>(qvLuaPopS32(State(), "qvS8"));
}
qvU16 CLuaTableIterator::GetU16() const {
    PushForRead("qvU16");
    return static_cast<qvU16>(qvLuaPopS32(State(), "qvU16"));
}
qvS16 CLuaTableIterator::GetS16() const {
    PushForRead("qvS16");
    return static_cast<qvS16>(qvLuaPopS32(State(), "qvS16"));
}
qvU32 CLuaTableIterator::GetU32() const {
    PushForRead("qvU32");
    return static_cast<qvU32>(qvLuaPopS32(State(), "qvU32"));
}
qvS32 CLuaTableIterator::GetS32() const {
    PushForRead("qvS32");
    return qvLuaPopS32(State(), "qvS32");
}
// The 32-bit result is sign-extended before the cast, so -1 becomes 0xFFFFFFFFFFFFFFFF rather than
// 0xFFFFFFFF.
qvU64 CLuaTableIterator::GetU64() const {
    PushForRead("qvU64");
    return static_cast<qvU64>(static_cast<qvS64>(qvLuaPopS32(State(), "qvU64")));
}
qvS64 CLuaTableIterator::GetS64() const {
    PushForRead("qvS64");
    return qvLuaPopS32(State(), "qvS64");
}
float CLuaTableIterator::GetScalar() const {
    PushForRead("qvScalar");
    return qv_LuaNumberToFloat(qvLuaPopNumber(State(), "qvScalar"));
}
double CLuaTableIterator::GetDouble() const {
    PushForRead("qvDouble");
    return qvLuaPopNumber(State(), "qvDouble");
}

const char* CLuaTableIterator::GetText() const {
    PushForRead("qvText&");
    // The pointer is used after the value has been popped, so its lifetime rests on
    // qv_LuaReadTextKept and not on the stack slot.
    const char* text = qv_LuaReadTextKept(State(), -1);
    if (!text) qvLuaElementMismatch(State(), "qvText&");
    lua_pop(State(), 1);
    return text;
}

std::u16string CLuaTableIterator::GetWideText() const {
    PushForRead("QV::String");
    std::u16string text;
    // Booleans are refused even if qv_LuaWideArgText produces text for them.
    if (!qv_LuaWideArgText(State(), -1, text) || lua_type(State(), -1) == LUA_TBOOLEAN) {
        qvLuaElementMismatch(State(), "QV::String");
    }
    lua_pop(State(), 1);
    return text;
}

// PushExpr may use L and value and must push exactly one value, since Store counts on finding
// table, key and value. Without a state the setter does nothing.
#define QV_LUA_ELEMENT_SETTER(Name, Type, PushExpr) \
    void CLuaTableIterator::Name(Type value) {      \
        lua_State* L = State();                     \
        if (!L) return;                             \
        PushForWrite();                             \
        PushExpr;                                   \
        Store();                                    \
    }

QV_LUA_ELEMENT_SETTER(SetBool, bool, lua_pushboolean(L, value))
QV_LUA_ELEMENT_SETTER(SetU8, qvU8, lua_pushnumber(L, value))
QV_LUA_ELEMENT_SETTER(SetS8, qvS8, lua_pushnumber(L, value))
QV_LUA_ELEMENT_SETTER(SetU16, qvU16, lua_pushnumber(L, value))
QV_LUA_ELEMENT_SETTER(SetS16, qvS16, lua_pushnumber(L, value))
QV_LUA_ELEMENT_SETTER(SetU32, qvU32, lua_pushnumber(L, qv_LuaNumberFromBits32(value)))
QV_LUA_ELEMENT_SETTER(SetS32, qvS32, lua_pushnumber(L, value))
QV_LUA_ELEMENT_SETTER(SetU64, qvU64, lua_pushnumber(L, qv_LuaNumberFromBits32(value)))
QV_LUA_ELEMENT_SETTER(SetS64, qvS64, lua_pushnumber(L, qv_LuaNumberFromBits32(static_cast<qvU64>(value))))
QV_LUA_ELEMENT_SETTER(SetScalar, float, lua_pushnumber(L, value))
QV_LUA_ELEMENT_SETTER(SetDouble, double, lua_pushnumber(L, value))

#undef QV_LUA_ELEMENT_SETTER

void CLuaTableIterator::SetText(const char* text) {
    lua_State* L = State();
    if (!L) return;
    PushForWrite();
    // Null text stores nil and so removes the entry; an empty string is stored as a value.
    // lua_pushstring copies the characters, so the caller's buffer need not outlive the call.
    if (text) {
        lua_pushstring(L, text);
    } else {
        lua_pushnil(L);
    }
    Store();
}

void CLuaTableIterator::SetWideText(const char16_t* text) {
    lua_State* L = State();
    if (!L) return;
    PushForWrite();
    if (text) {
        qv_LuaPushWideString(L, std::u16string(text));
    } else {
        lua_pushnil(L);
    }
    Store();
}

// Moves the element's value to index 1, shifting the rest up, so that a reader taking its argument
// from the front, like get_CLuaTable, finds it first.
void qv_LuaTableElementToFront(const CLuaTableIterator& element) {
    lua_State* L = element.State();
    element.PushForRead("qvText&");
    lua_insert(L, 1);
}

void LuaStackReader<bool>::Read(CLuaStack& stack, bool& target) { stack.get_qvBool(target); }
void LuaStackReader<qvU32>::Read(CLuaStack& stack, qvU32& target) { stack.get_qvU32(target); }

// ---- Stack transport ---------------------------------------------------------------------------------

CLuaStack& CLuaStack::push_CLuaTable(const CLuaTable& table) {
    // Unlike CLuaTable::Push, this creates nothing: a handle without an entry in this state is
    // pushed as nil.
    qvLuaPushTableSlot(m_L);
    lua_pushlightuserdata(m_L, const_cast<CLuaTable*>(&table));
    lua_rawget(m_L, -2);
    lua_remove(m_L, -2);
    return *this;
}

CLuaStack& CLuaStack::push_CLuaTable(const CLuaTable* table) {
    if (!table) {
        lua_pushnil(m_L);
        return *this;
    }
    return push_CLuaTable(*table);
}

// Consumes the first argument, so the next one moves to index 1 for the following getter. The
// handle shares the caller's table rather than receiving a copy.
CLuaStack& CLuaStack::get_CLuaTable(CLuaTable& table) {
    if (lua_gettop(m_L) == 0 || !lua_istable(m_L, 1)) {
        popFirst();
        error("expected table");
    }
    // A handle that has no state yet adopts this one, so that its later calls and its destructor
    // can find the entry.
    if (!table.m_L) table.m_L = m_L;
    lua_pushvalue(m_L, 1);
    table.StoreTop(m_L);
    lua_remove(m_L, 1);
    return *this;
}

CLuaStack& CLuaStack::push_CLuaTableElement(const CLuaTableIterator& element) {
    // The nil keeps the count at one pushed value per call, where PushValue alone would add
    // nothing.
    if (element.GetKeyKind() == CLuaTableIterator::kNone || !element.GetTable()) {
        lua_pushnil(m_L);
    } else {
        element.PushValue(m_L);
    }
    return *this;
}

}  // namespace QV
