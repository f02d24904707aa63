// The Lua class of a nine-slot record (QV::CLuaTableVariadic<Ts...>): one class per instantiation, named
// "CLuaTableVariadic_<hex>", registered through the value-type binding (rows "__index", "__newindex",
// "__gc", "__tostring").
//
// A value refers to a record that lives elsewhere (a collection's item, a member of a native object) or
// to one a script made with the global constructor of the class's name (empty: no slot set, no names;
// owned by its Lua value and deleted with it).
//
// Keys: a number or numeric string k is slot k - 1; any other key is taken as text and looked up among the
// record's slot names. A key that names no slot (a name the record does not have, k outside 1..9) reads
// nil; assigning through it reads nothing, so the value stays on the stack and the call fails with the
// call-parameter-mismatch error, without a report (unless LuaVariadicReportsMisses says otherwise).
//
// Reading a slot: text as a string, numbers as numbers, a boolean as a boolean; a vector or a collection
// slot as a value referring to the slot in place (found again through the record on every use). A slot
// that holds no value reads nil, and reading never creates one.
//
// Assigning a slot: a text slot takes a string or a number (its text); a number, vector or boolean slot
// takes a value of its kind (a vector also as a table {x, y, z}), or a text naming a global property of
// its type ("group.value"), whose current value is copied in (a name that resolves to nothing leaves the
// slot as it was); a collection slot takes a table. Anything else raises the reader's parameter-mismatch
// error and the slot keeps its value. A slot without a value is created by its first assignment. After
// the slot was written: the record's change hook (OnTableRead), then its notifier with (pointer to the
// 0-based slot as int32, pointer to the record).
//
// tostring: the item text of LuaCollectionItem<record> (AppendText), so a record prints as it does inside
// its collection; "{ }" for an instantiation without one.
//
// Threads: under the Lua state's lock, like every binding.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaVariadicTable.h"

namespace QV {

// Whether T is a CLuaCollection instantiation.
template <class T>
struct LuaIsCollection : std::false_type {};
template <class U>
struct LuaIsCollection<CLuaCollection<U>> : std::true_type {};

template <class Table>
struct LuaVariadicBinding {
    static constexpr int kSlots = kQvLuaVariadicSlots;

    static Table& Target(void* box, IStack& stack) {
        void* target = qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box));
        if (!target) qv_LuaRaiseInvalidReference(stack);
        return *static_cast<Table*>(target);
    }

    // Takes the key at position 1: the 0-based slot it names (-1, or a slot outside 0..8, for none).
    static int SlotOfKey(IStack& stack, const Table& table) {
        auto& lua = static_cast<CLuaStack&>(stack);
        if (lua.isNumber(1)) {
            std::int32_t key = 0;
            lua.get_qvS32(key);
            if constexpr (LuaVariadicReportsMisses<Table>::value) return key - 1;  // the reported index
            return key >= 1 && key <= kSlots ? key - 1 : -1;
        }
        const char* name = nullptr;
        lua.get_qvText(name);
        return name ? table.SlotOfName(name) : -1;
    }

    // The slot n of the record a value's box designates now, when slot n has type V (null otherwise, or
    // once the record is gone).
    template <class V>
    static V* SlotOfBox(void* owner, std::uint32_t n) {
        auto* table = static_cast<Table*>(qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(owner)));
        return table ? SlotIf<V>(*table, static_cast<int>(n), Indexes{}) : nullptr;
    }
    template <class V>
    static void* SlotObjectOfBox(void* owner, std::uint32_t n) {
        return SlotOfBox<V>(owner, n);
    }

    template <int N>
    static void PushSlot(void* box, CLuaStack& stack, Table& table) {
        using V = typename Table::template SlotType<N>;
        const V* value = table.template Find<N>();
        if (!value) {
            stack.return_nil();
            return;
        }
        lua_State* L = stack.getState();
        if constexpr (std::is_same_v<V, bool>) {
            stack.push_qvBool(*value);
        } else if constexpr (std::is_same_v<V, float>) {
            stack.push_qvScalar(*value);
        } else if constexpr (std::is_same_v<V, std::uint32_t>) {
            stack.push_qvU32(*value);
        } else if constexpr (std::is_integral_v<V>) {
            stack.push_qvS32(static_cast<std::int32_t>(*value));
        } else if constexpr (std::is_same_v<V, qvV3>) {
            qv_LuaValue_PushReceiver(L);
            qv_LuaPushElementRef<qvV3>(L, &SlotOfBox<qvV3>, box, N, kQvLuaClassV3);
        } else if constexpr (LuaIsCollection<V>::value) {
            qv_LuaValue_PushReceiver(L);
            qv_LuaPushObjectElement(L, &SlotObjectOfBox<V>, box, N, V::TypeName());
        } else {
            stack.push_qvString(std::string(value->data(), value->size()));
        }
    }

    // Reads the value at position 1 into value (see the file comment); false when a text named no
    // global property (nothing to store).
    template <class V>
    static bool ReadValue(CLuaStack& stack, V& value) {
        if constexpr (std::is_same_v<V, bool>) {
            stack.get_qvBool(value);
            return true;
        } else if constexpr (LuaIsCollection<V>::value) {
            stack.get_CLuaCollection(value);
            return true;
        } else if constexpr (std::is_arithmetic_v<V> || std::is_same_v<V, qvV3>) {
            const bool direct = std::is_same_v<V, qvV3> ? (stack.isTable(1) || stack.isClass(kQvLuaClassV3, 1))
                                                        : (stack.isNumber(1) || stack.isTable(1));
            if (direct) {
                LuaVariadicSlot<V>::Read(stack, value);
                return true;
            }
            const char* name = nullptr;
            stack.get_qvText(name);  // raises the mismatch error for what is not text either
            const V* found = name ? qv_LuaVariadicGlobalValue<V>(name) : nullptr;
            if (!found) return false;
            value = *found;
            return true;
        } else {
            std::string text;
            stack.get_textAsString(text);
            value.assign(text.data(), text.size());
            return true;
        }
    }

    template <int N>
    static void AssignSlot(void* box, CLuaStack& stack, Table& table) {
        using V = typename Table::template SlotType<N>;
        const V* held = table.template Find<N>();
        V value = held ? *held : V();
        if (!ReadValue(stack, value)) return;
        // The read may have run Lua (a global property's module): the record is found again.
        Target(box, stack).template Slot<N>() = value;
    }

    static int RowIndex(void* box, IStack& stack) {
        Table& table = Target(box, stack);
        const int slot = SlotOfKey(stack, table);
        if (slot < 0 || slot >= kSlots) {
            stack.return_nil();
        } else {
            DispatchPush(slot, box, static_cast<CLuaStack&>(stack), table, Indexes{});
        }
        return 1;
    }
    static int RowNewIndex(void* box, IStack& stack) {
        Table& table = Target(box, stack);
        const int slot = SlotOfKey(stack, table);
        // A key naming no slot reads no value: it stays and the call fails with the result count check
        // (reported first when the record type asks for it).
        if (slot < 0 || slot >= kSlots) {
            if constexpr (LuaVariadicReportsMisses<Table>::value) {
                table.OnTableRead();
                if (table.notifier) {
                    std::int32_t missed = slot;
                    table.notifier->InvokeTwo(&missed, &table);
                }
            }
            return 0;
        }
        DispatchAssign(slot, box, static_cast<CLuaStack&>(stack), table, Indexes{});
        Table& written = Target(box, stack);
        written.OnTableRead();
        if (written.notifier) {
            std::int32_t changed = slot;
            written.notifier->InvokeTwo(&changed, &written);
        }
        return 0;
    }
    static int RowCollect(void* box, IStack&) {
        auto* object_box = static_cast<qvLuaObjectBox*>(box);
        if (object_box->flags & kQvLuaCellOwned) {
            auto* table = static_cast<Table*>(object_box->object);
            object_box->object = nullptr;
            object_box->flags = 0;
            delete table;
        }
        return 0;
    }
    static int RowToString(void* box, IStack& stack) {
        std::string text;
        const Table& table = Target(box, stack);
        if constexpr (requires(std::string& out, const Table& t) { LuaCollectionItem<Table>::AppendText(out, t); }) {
            LuaCollectionItem<Table>::AppendText(text, table);
        }
        if (text.empty()) text = "{ }";
        stack.push_qvString(text);
        return 1;
    }
    // The global constructor: an empty record owned by its Lua value (arguments are not read).
    static void Create(IStack&, void* box) {
        *static_cast<qvLuaObjectBox*>(box) = qvLuaObjectBox{new Table(), nullptr, nullptr, 0, kQvLuaCellOwned};
    }

    static inline const LuaMethodEntry kRows[5] = {
        {"__index", &RowIndex}, {"__newindex", &RowNewIndex}, {"__gc", &RowCollect}, {"__tostring", &RowToString},
        {nullptr, nullptr}};
    static inline const LuaValueType kType = {Table::Name::Buffer(), kRows, sizeof(qvLuaObjectBox), &Create,
                                              nullptr};

    static void Register(lua_State* L) {
        Table::TypeName();
        LuaValueBinding<kType>::Register(L);
    }

private:
    using Indexes = std::make_integer_sequence<int, kSlots>;

    template <class V, int... N>
    static V* SlotIf(Table& table, int n, std::integer_sequence<int, N...>) {
        V* found = nullptr;
        (void)((n == N ? (found = SlotAs<V, N>(table), true) : false) || ...);
        return found;
    }
    template <class V, int N>
    static V* SlotAs(Table& table) {
        if constexpr (std::is_same_v<typename Table::template SlotType<N>, V>) {
            return const_cast<V*>(table.template Find<N>());
        } else {
            return nullptr;
        }
    }
    template <int... N>
    static void DispatchPush(int n, void* box, CLuaStack& stack, Table& table, std::integer_sequence<int, N...>) {
        (void)((n == N ? (PushSlot<N>(box, stack, table), true) : false) || ...);
    }
    template <int... N>
    static void DispatchAssign(int n, void* box, CLuaStack& stack, Table& table, std::integer_sequence<int, N...>) {
        (void)((n == N ? (AssignSlot<N>(box, stack, table), true) : false) || ...);
    }
};

// Pushes a value of the record's class referring to table (nil for null); the record stays the caller's.
template <class... Ts>
void qv_Lua_PushVariadic(IStack& stack, CLuaTableVariadic<Ts...>* table) {
    if (!table) {
        stack.return_nil();
        return;
    }
    qv_LuaPushMemberObject(static_cast<CLuaStack&>(stack).getState(), table, CLuaTableVariadic<Ts...>::TypeName());
}

}  // namespace QV

template <class... Ts>
void QV::CLuaTableVariadic<Ts...>::LuaRegister(lua_State* L) {
    LuaVariadicBinding<CLuaTableVariadic<Ts...>>::Register(L);
}
