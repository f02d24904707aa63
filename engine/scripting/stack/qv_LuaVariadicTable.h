// QV::CLuaTableVariadic<Ts...>: a record of nine typed slots that a script writes as one Lua table.
//
// Slot 0 is text; the instantiation fixes the other eight types (bool, int, unsigned, float, qvV3, text,
// collections). A script gives a slot by position (keys 1 to 9) or by a name; a name binds to a slot the
// first time it is used, by the kind of its value, and keeps it for the life of the record:
//   - the first slot (in slot order) whose kind accepts the value: text takes a string that is not
//     numeric, bool a boolean, qvV3 a "qvV3" value, numbers a number or numeric string, a collection a
//     value of that collection class;
//   - when none does (a table, say), the slot numbered by the count of slots that hold a value.
// Reading a slot: a table, or a value of the slot's kind, goes to the slot type's own reader (which raises
// the parameter-mismatch error for what it cannot take); anything else is read as the dotted name of a
// global property of the slot's type ("group.value"), whose current value is copied in; a name that does
// not resolve leaves the slot as it was.
//
// Reading a table merges it: slots the table does not give keep their values. Keys 0, negative keys, keys
// above 9 and names bound past slot 8 are skipped. After the walk OnTableRead runs, then the listener (not
// after a walk a mismatch broke off, and never for a value that is not a table; the notifier is not used).
//
// Copying merges as well: every slot the source has is assigned into the target (created when missing),
// the source's names are recorded with its slot numbers, slots and names only the target has stay, and
// each callback the source has replaces the target's with a clone (a source without one leaves the
// target's).
//
// Threads: like the collections, used under the Lua state's lock; no lock of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "engine/scripting/binding/qv_LuaAccessor.h"
#include "engine/scripting/binding/qv_LuaCollection.h"
#include "engine/scripting/binding/qv_LuaGlobalPropertyGroups.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/stack/qv_LuaTypeName.h"

namespace QV {

inline constexpr int kQvLuaVariadicSlots = 9;

// The kind test and reader of one slot type.
template <class V, class = void>
struct LuaVariadicSlot {
    static bool Accepts(const CLuaTableIterator&) { return false; }
    static void Read(CLuaStack& stack, V& target) { LuaAccessorValue<V>::Read(stack, target); }
};
template <class V>
struct LuaVariadicNumberSlot {
    static bool Accepts(const CLuaTableIterator& element) { return element.IsNumber(); }
    static void Read(CLuaStack& stack, V& target) { LuaAccessorValue<V>::Read(stack, target); }
};
template <>
struct LuaVariadicSlot<std::int32_t> : LuaVariadicNumberSlot<std::int32_t> {};
template <>
struct LuaVariadicSlot<std::uint32_t> : LuaVariadicNumberSlot<std::uint32_t> {};
template <>
struct LuaVariadicSlot<float> : LuaVariadicNumberSlot<float> {};
template <>
struct LuaVariadicSlot<bool> {
    static bool Accepts(const CLuaTableIterator& element) { return element.IsBool(); }
    static void Read(CLuaStack& stack, bool& target) { stack.get_qvBool(target); }
};
template <>
struct LuaVariadicSlot<qvV3> {
    static bool Accepts(const CLuaTableIterator& element) { return element.IsClass(kQvLuaClassV3); }
    static void Read(CLuaStack& stack, qvV3& target) { stack.get_qvV3(target); }
};
template <class Alloc>
struct LuaVariadicSlot<std::basic_string<char, std::char_traits<char>, Alloc>> {
    static bool Accepts(const CLuaTableIterator& element) { return element.IsString() && !element.IsNumber(); }
    static void Read(CLuaStack& stack, std::basic_string<char, std::char_traits<char>, Alloc>& target) {
        LuaAccessorValue<std::basic_string<char, std::char_traits<char>, Alloc>>::Read(stack, target);
    }
};
template <class U>
struct LuaVariadicSlot<CLuaCollection<U>> {
    static bool Accepts(const CLuaTableIterator& element) { return element.IsClass(CLuaCollection<U>::TypeName()); }
    static void Read(CLuaStack& stack, CLuaCollection<U>& target) { stack.get_CLuaCollection(target); }
};

// The current value of the global property the dotted text names, when it is a value of type V.
template <class V>
const V* qv_LuaVariadicGlobalValue(const char* dotted) {
    std::string field;
    auto* typed = dynamic_cast<CLuaGlobalProperties<V>*>(qv_LuaGlobalPropertyReference(dotted, field));
    return typed ? typed->Lookup(field.c_str()) : nullptr;
}

// Whether an assignment from a script through a key that names no slot still reports itself: the change
// hook, then the notifier with slot -1 for a name the record does not have (or k - 1 for a position outside
// 1..9), before the call fails. Off for most records; a record type that wants it specialises this to true.
template <class Table>
struct LuaVariadicReportsMisses : std::false_type {};

template <class... Ts>
class CLuaTableVariadic : public NotifyableCollection {
    static_assert(sizeof...(Ts) == kQvLuaVariadicSlots, "a variadic table has nine slots");

public:
    template <int N>
    using SlotType = std::tuple_element_t<N, std::tuple<Ts...>>;
    using Name = LuaGeneratedTypeName<CLuaTableVariadic, kQvLuaPrefixVariadic>;

    CLuaTableVariadic() = default;
    CLuaTableVariadic(const CLuaTableVariadic& other) : NotifyableCollection() { MergeFrom(other); }
    CLuaTableVariadic& operator=(const CLuaTableVariadic& other) {
        if (this != &other) MergeFrom(other);
        return *this;
    }
    ~CLuaTableVariadic() override = default;

    // The change hook: runs after a Lua table was read in (before the listener) and after a slot was
    // assigned from Lua (before the notifier).
    virtual void OnTableRead() {}

    static const char* TypeName() { return Name::TypeName(); }
    // Registers the record's Lua class on the state (qv_LuaVariadicBinding.h, which defines it).
    static void LuaRegister(lua_State* L);

    // Whether slot n holds a value; the value (created, value-initialised, when missing).
    bool Has(int n) const { return n >= 0 && n < kQvLuaVariadicSlots && HasAt(n, Indexes{}); }
    template <int N>
    SlotType<N>& Slot() {
        auto& held = std::get<N>(m_slots);
        if (!held) held = std::make_unique<SlotType<N>>();
        return *held;
    }
    template <int N>
    const SlotType<N>* Find() const {
        return std::get<N>(m_slots).get();
    }
    // The number of slots holding a value.
    int Count() const {
        int count = 0;
        for (int n = 0; n < kQvLuaVariadicSlots; ++n) count += Has(n) ? 1 : 0;
        return count;
    }
    // The slot a name is bound to (-1 for none).
    int SlotOfName(const std::string& name) const {
        const auto found = slotNames.find(name);
        return found == slotNames.end() ? -1 : found->second;
    }

    // The slot a name not yet recorded binds to for this element.
    int SlotForNewName(const CLuaTableIterator& element) const {
        const int fitting = FirstAccepting(element, Indexes{});
        return fitting >= 0 ? fitting : Count();
    }
    // Reads the element into slot N.
    template <int N>
    void ReadSlot(const CLuaTableIterator& element) {
        using V = SlotType<N>;
        V& target = Slot<N>();
        if (element.IsTable() || LuaVariadicSlot<V>::Accepts(element)) {
            qv_LuaTableElementToFront(element);
            CLuaStack stack(element.GetTable()->GetState());
            LuaVariadicSlot<V>::Read(stack, target);
            return;
        }
        // The text read raises the mismatch error for what is not text either (a boolean, a value of
        // another class).
        if (const V* value = qv_LuaVariadicGlobalValue<V>(element.GetText())) target = *value;
    }

    // Reads the table at position 1 (see the file comment); anything else stays on the stack unread.
    void ReadTable(CLuaStack& stack) {
        if (!stack.isTable(1)) return;
        CLuaTable table(stack);
        stack.get_CLuaTable(table);
        for (CLuaTableIterator element = table.Begin(); element != table.End(); element.Next()) {
            int slot = -1;
            if (element.GetKeyKind() == CLuaTableIterator::kNumber) {
                const double key = element.GetKeyNumber();
                slot = key >= 1 && key <= kQvLuaVariadicSlots ? static_cast<int>(key) - 1 : -1;
            } else if (element.GetKeyKind() == CLuaTableIterator::kString) {
                const std::string name = element.GetKeyString();
                slot = SlotOfName(name);
                if (slot < 0 && slotNames.find(name) == slotNames.end()) {
                    slot = SlotForNewName(element);
                    slotNames.emplace(name, slot);
                }
            }
            if (slot >= 0 && slot < kQvLuaVariadicSlots) ReadSlotAt(slot, element, Indexes{});
        }
        OnTableRead();
        if (listener) listener->InvokeNone();
    }

    std::unordered_map<std::string, std::int32_t> slotNames;  // name -> slot, kept once recorded

private:
    using Indexes = std::make_integer_sequence<int, kQvLuaVariadicSlots>;

    template <int... N>
    bool HasAt(int n, std::integer_sequence<int, N...>) const {
        return ((n == N && std::get<N>(m_slots) != nullptr) || ...);
    }
    template <int... N>
    int FirstAccepting(const CLuaTableIterator& element, std::integer_sequence<int, N...>) const {
        int found = -1;
        (void)((found < 0 && LuaVariadicSlot<SlotType<N>>::Accepts(element) ? (found = N, true) : false) || ...);
        return found;
    }
    template <int... N>
    void ReadSlotAt(int n, const CLuaTableIterator& element, std::integer_sequence<int, N...>) {
        (void)((n == N ? (ReadSlot<N>(element), true) : false) || ...);
    }
    template <int... N>
    void MergeSlots(const CLuaTableVariadic& other, std::integer_sequence<int, N...>) {
        ((std::get<N>(other.m_slots) ? (void)(Slot<N>() = *std::get<N>(other.m_slots)) : void()), ...);
    }
    void MergeFrom(const CLuaTableVariadic& other) {
        MergeSlots(other, Indexes{});
        if (other.listener) SetListener(other.listener->Clone());
        if (other.notifier) SetNotifier(other.notifier->Clone());
        for (const auto& [name, slot] : other.slotNames) slotNames[name] = slot;
    }

    std::tuple<std::unique_ptr<Ts>...> m_slots;
};

template <class... Ts>
CLuaStack& CLuaStack::get_CLuaTableVariadic(CLuaTableVariadic<Ts...>& table) {
    table.ReadTable(*this);
    return *this;
}

template <class... Ts>
struct LuaStackReader<CLuaTableVariadic<Ts...>> {
    static void Read(CLuaStack& stack, CLuaTableVariadic<Ts...>& target) { target.ReadTable(stack); }
};

// The record of a name with a vector and seven numbers (the effects' named vectors).
using LuaNamedVector = CLuaTableVariadic<LuaString, qvV3, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                         std::int32_t, std::int32_t, std::int32_t>;

// "{'<slot 0>', { %0.4f, %0.4f, %0.4f} }," (an empty text and a zero vector for slots without a value); the
// text is escaped as a Lua string, so the form always reads back as the same name.
void qv_LuaAppendNamedVectorText(std::string& out, const LuaNamedVector& item);

// Variadic tables as collection items: read from a table, pushed as a reference to the item. The
// reference finds the item through the collection's own value on every use (the collection may itself be
// an element of something that moves), and designates nothing once the collection's content was replaced.
template <class... Ts>
struct LuaCollectionItem<CLuaTableVariadic<Ts...>> {
    using Item = CLuaTableVariadic<Ts...>;
    static void* Element(void* owner, std::uint32_t position) {
        auto* collection = static_cast<CLuaCollection<Item>*>(owner);
        return position < collection->count() ? static_cast<void*>(&(*collection)[position]) : nullptr;
    }
    static std::uint32_t Replacements(void* owner) { return static_cast<CLuaCollection<Item>*>(owner)->replacements; }
    static CLuaCollection<Item>* CollectionOfBox(void* owner) {
        return static_cast<CLuaCollection<Item>*>(qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(owner)));
    }
    static void* ElementOfBox(void* owner, std::uint32_t position) {
        CLuaCollection<Item>* collection = CollectionOfBox(owner);
        return collection ? Element(collection, position) : nullptr;
    }
    static std::uint32_t ReplacementsOfBox(void* owner) {
        CLuaCollection<Item>* collection = CollectionOfBox(owner);
        return collection ? collection->replacements : 0;
    }
    static void Push(CLuaStack& stack, CLuaCollection<Item>& c, std::uint32_t at) {
        lua_State* L = stack.getState();
        qv_LuaValue_PushReceiver(L);
        qvLuaCell* cell = qv_LuaToCell(L, -1);
        if (cell && cell->box && qv_LuaSameClass(cell->type_name, CLuaCollection<Item>::TypeName()) &&
            qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(cell->box)) == &c) {
            qv_LuaPushObjectElement(L, &ElementOfBox, cell->box, at, Item::TypeName(), &ReplacementsOfBox);
        } else {
            qv_LuaPushObjectElement(L, &Element, &c, at, Item::TypeName(), &Replacements);
        }
    }
    static void Read(CLuaStack& stack, Item& item) { item.ReadTable(stack); }
    static void AppendText(std::string& out, const Item& item) {
        if constexpr (std::is_same_v<Item, LuaNamedVector>) qv_LuaAppendNamedVectorText(out, item);
    }
};

}  // namespace QV
