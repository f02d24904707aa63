/*
 * Binds native objects to Lua through one shared set of handlers, with each value's box carrying
 * the record that serves it. A script call enters a static row handler or a numbered thunk, which
 * reads the record from the box, checks that the object is still alive and then uses the accessor
 * table or the method bank. Objects enter Lua either through CreateInto, which marks them as
 * Lua's, or through Push, which leaves them with native code. The bank is filled before the method
 * table is built and is closed afterwards. Destruction from either side ends in Destroyed, which
 * cuts the Lua values off and updates the owned set and the live count.
 */
#include "engine/scripting/binding/qv_LuaAutoClass.h"

#include <array>
#include <string_view>
#include <utility>

#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

namespace QV {

std::int32_t qv_LuaAutoObjectCookie(const void* address) {
    // Multiply-and-add of the address folded to 32 bits, top bit cleared: no cookie equals the destroyed
    // mark.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
    // Both halves of a 64-bit address take part: 0x100000002 folds to 2 ^ 1 = 3.
    const std::uint32_t folded = static_cast<std::uint32_t>(bits ^ (bits >> 32));
    return static_cast<std::int32_t>((folded * 2654435761u + 0x3C6EF372u) & 0x7FFFFFFFu);
}

void qv_LuaAutoObject_RefuseCreate(IStack& stack) { stack.error("This object should not be created from lua."); }

namespace {

// Slot N of every class: the box names its class, whose invoker N it calls. One bank for the program.
template <int N>
int qvLuaAutoSlot(void* box, IStack& stack) {
    auto* object_box = static_cast<qvLuaObjectBox*>(box);
    auto* klass = static_cast<LuaAutoClass*>(const_cast<void*>(object_box->binding));
    if (!klass) qv_LuaRaiseInvalidReference(stack);
    // The table's function pointers carry no context, so the slot number is compiled into the
    // thunk and the class comes from the box.
    return klass->CallSlot(N, box, stack);
}

template <int... N>
constexpr std::array<int (*)(void*, IStack&), sizeof...(N)> qvLuaAutoSlots(std::integer_sequence<int, N...>) {
    return {&qvLuaAutoSlot<N>...};
}

// Element N is the thunk for slot N. AddInvoker's limit keeps BuildMethodTable inside this array.
constexpr auto kQvLuaAutoSlots = qvLuaAutoSlots(std::make_integer_sequence<int, kQvLuaAutoObjectSlots>{});

// The post-construction step of every auto class's value type: the new value is the object's cell.
void qvLuaAutoMade(lua_State* L, void* box) {
    // Runs after CreateInto has filled the box, and expects the new value on top of the stack.
    auto* object_box = static_cast<qvLuaObjectBox*>(box);
    auto* klass = static_cast<LuaAutoClass*>(const_cast<void*>(object_box->binding));
    if (!klass || !object_box->object) return;
    qv_LuaToCell(L, -1)->flags |= kQvLuaCellObjectBox;
    klass->Track(L, object_box->object);
}

}  // namespace

// The live count and flags are held by reference, so changes made after construction are seen
// here. The type's method pointer stays unset until Type fills it.
LuaAutoClass::LuaAutoClass(const LuaAutoClassHooks& hooks, const char* name, std::atomic<int>& live,
                           std::uint32_t& flags)
    : m_hooks(hooks),
      m_name(name),
      m_live(live),
      m_flags(flags),
      m_accessors(hooks.registration),
      m_type{name, nullptr, sizeof(qvLuaObjectBox), hooks.create, nullptr, &qvLuaAutoMade} {}

bool LuaAutoClass::AddInvoker(std::unique_ptr<ILuaInvoker> invoker) {
    qvLockGuard<qvRecursiveMutex> hold(m_accessors.Lock());
    if (m_table) return false;
    // Registration runs again after the accessor table has been cleared, so repeated names must
    // leave the bank unchanged.
    for (const ILuaInvoker* owned : m_slots) {
        if (std::string_view(owned->GetName()) == invoker->GetName()) return false;
    }
    if (m_slots.size() >= static_cast<std::size_t>(kQvLuaAutoObjectSlots)) {
        qv_Log("Lua: method %s of %s refused: a class has at most %d script methods", invoker->GetName(), m_name,
               kQvLuaAutoObjectSlots);
        return false;
    }
    // The raw pointer is taken before the move empties invoker; m_owners keeps it valid.
    m_slots.push_back(invoker.get());
    m_owners.push_back(std::move(invoker));
    return true;
}

int LuaAutoClass::InvokerCount() {
    qvLockGuard<qvRecursiveMutex> hold(m_accessors.Lock());
    return static_cast<int>(m_slots.size());
}

const std::vector<ILuaInvoker*>& LuaAutoClass::GetInvokers() {
    qvLockGuard<qvRecursiveMutex> hold(m_accessors.Lock());
    if (m_slots.empty()) m_accessors.RunRegistration();
    return m_slots;
}

const LuaMethodEntry* LuaAutoClass::GetMethodTable() {
    qvLockGuard<qvRecursiveMutex> hold(m_accessors.Lock());
    if (!m_table) BuildMethodTable();
    return m_table.get();
}

void LuaAutoClass::BuildMethodTable() {
    // Registration calls AddInvoker, which takes the same lock again, hence the recursive mutex.
    // m_table must still be null here or every method would be refused.
    if (m_slots.empty()) m_accessors.RunRegistration();
    const std::size_t n = m_slots.size();
    // Four handlers, n methods and the end row: with n = 2, the methods sit in rows 4 and 5 and
    // the end in row 6.
    auto table = std::make_unique<LuaMethodEntry[]>(n + 5);
    table[0] = {"__index", &RowGet};
    table[1] = {"__newindex", &RowSet};
    table[2] = {"__tostring", &RowList};
    table[3] = {"__gc", &RowCollect};
    for (std::size_t slot = 0; slot < n; ++slot) table[4 + slot] = {m_slots[slot]->GetName(), kQvLuaAutoSlots[slot]};
    table[n + 4] = {nullptr, nullptr};
    m_table = std::move(table);
}

LuaValueType& LuaAutoClass::Type() {
    m_type.methods = GetMethodTable();
    return m_type;
}

void LuaAutoClass::Track(lua_State* L, void* object) {
    LuaAutoObjectFields* fields = m_hooks.fields(object);
    qv_Lua_TrackCell(L, fields, fields->Wraps);
}

void LuaAutoClass::Push(lua_State* L, void* object) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    // The object's cell in this state while scripts hold it, so that its death reaches every value.
    if (qv_Lua_PushTrackedCell(L, m_hooks.fields(object), m_name)) return;
    qvLuaObjectBox* box = qv_LuaPushObject(L, object, m_name);
    // The handlers find their class through binding, so a box without it raises an invalid
    // reference on use.
    box->binding = this;
    qv_LuaToCell(L, -1)->flags |= kQvLuaCellObjectBox;
    Track(L, object);
}

void* LuaAutoClass::ToObject(lua_State* L, int index) {
    qvLuaCell* cell = qv_LuaToCellOf(L, index, m_name);
    return cell && cell->box ? qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(cell->box)) : nullptr;
}

bool LuaAutoClass::IsLuaOwned(const LuaAutoObjectFields* fields) {
    // Compares addresses only and never reads through fields.
    qvLockGuard<qvMutex> hold(m_ownedLock);
    return m_owned.count(fields) != 0;
}

void* LuaAutoClass::CreateFromLua(IStack& stack) {
    void* object = m_hooks.make();
    if (!object) qv_LuaAutoObject_RefuseCreate(stack);  // a class scripts may not make
    try {
        qv_LuaAccessor_Construct(m_accessors, object, stack, m_name, &qv_LuaObjectBoxTargetOf);
    } catch (...) {
        // The object is not yet in the owned set or in a box, so collection could not free it; it
        // has to be deleted here.
        m_hooks.destroy(object);
        throw;
    }
    LuaAutoObjectFields* fields = m_hooks.fields(object);
    fields->Cookie = qv_LuaAutoObjectCookie(object);
    qvLockGuard<qvMutex> hold(m_ownedLock);
    m_owned.insert(fields);
    return object;
}

void LuaAutoClass::CreateInto(IStack& stack, void* box) {
    // The box is written only once creation has succeeded, so an error leaves it untouched.
    void* object = CreateFromLua(stack);
    *static_cast<qvLuaObjectBox*>(box) = qvLuaObjectBox{object, nullptr, nullptr, 0, kQvLuaCellOwned, this};
}

void LuaAutoClass::Destroyed(LuaAutoObjectFields* fields) {
    QV_ASSERT_MSG(fields, "Destroyed needs its fields");
    // Values are detached first, while the bookkeeping still exists. Only the base part of the
    // object is left at this point.
    fields->Wraps.ReleaseAll(fields);
    {
        qvLockGuard<qvMutex> hold(m_ownedLock);
        m_owned.erase(fields);
    }
    fields->Cookie = kQvLuaAutoObjectDestroyed;
    // fetch_sub returns the count before the subtraction, so 1 means this was the last object.
    const int before = m_live.fetch_sub(1, std::memory_order_acq_rel);
    QV_ASSERT_MSG(before > 0, "more auto objects destroyed than made");
    if (before == 1) m_accessors.Clear();
}

LuaAutoClass& LuaAutoClass::ClassOf(void* box, IStack& stack) {
    auto* klass = static_cast<LuaAutoClass*>(const_cast<void*>(static_cast<qvLuaObjectBox*>(box)->binding));
    if (!klass) qv_LuaRaiseInvalidReference(stack);
    return *klass;
}

void* LuaAutoClass::Target(void* box, IStack& stack) {
    void* object = qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box));
    if (!object) qv_LuaRaiseInvalidReference(stack);
    return object;
}

int LuaAutoClass::RowGet(void* box, IStack& stack) {
    LuaAutoClass& klass = ClassOf(box, stack);
    return qv_LuaAccessor_Get(klass.m_accessors, Target(box, stack), stack);
}

int LuaAutoClass::RowSet(void* box, IStack& stack) {
    LuaAutoClass& klass = ClassOf(box, stack);
    return qv_LuaAccessor_Set(klass.m_accessors, Target(box, stack), stack);
}

int LuaAutoClass::RowList(void* box, IStack& stack) {
    LuaAutoClass& klass = ClassOf(box, stack);
    void* object = Target(box, stack);
    // The last object's destruction may have emptied the table. Registration may also set the
    // braces flag, so this comes before the flag is read.
    klass.m_accessors.EnsureRegistered();
    std::string text;
    qv_LuaAccessor_List(klass.m_accessors, object, klass.m_hooks.fields(object)->Depth,
                        (klass.m_flags & kQvLuaAutoObjectBraces) != 0, text);
    stack.push_qvString(text);
    return 1;
}

int LuaAutoClass::RowCollect(void* box, IStack& stack) {
    auto* object_box = static_cast<qvLuaObjectBox*>(box);
    LuaAutoClass& klass = ClassOf(box, stack);
    void* object = object_box->object;
    // Cleared first, so a second collection of the same box does nothing.
    object_box->object = nullptr;
    if (!object || klass.m_live.load(std::memory_order_acquire) <= 0) return 0;
    {
        qvLockGuard<qvMutex> hold(klass.m_ownedLock);
        // Erasing is the claim to delete: a native object, or one already destroyed, is not in the
        // set and is left alone.
        if (klass.m_owned.erase(klass.m_hooks.fields(object)) == 0) return 0;
    }
    // Called after the lock is released, because the destructor reaches Destroyed, which takes
    // m_ownedLock itself.
    klass.m_hooks.destroy(object);
    return 0;
}

int LuaAutoClass::CallSlot(int slot, void* box, IStack& stack) {
    // A dead object raises before the slot is looked at.
    void* object = Target(box, stack);
    // The live bank, not the table's snapshot (a slot past it answers nothing).
    if (slot >= static_cast<int>(m_slots.size())) return 0;
    return m_slots[static_cast<std::size_t>(slot)]->InvokeOn(object, stack);
}

}  // namespace QV
