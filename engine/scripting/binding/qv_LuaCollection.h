// QV::CLuaCollection<T>: a growable array of T whose items may carry names, seen by scripts as a value.
//
// Native objects expose arrays (effect parameters, settings, keyframe lists) this way. A script indexes a
// collection by 1-based position or by item name, assigns items the same way and prints it with tostring;
// assigning a Lua table to the property that holds it replaces the whole content. There is no length
// operator, no iteration and no append from Lua.
//
// Keys: a number (or numeric string) is a 1-based position, anything else a name; position 0, negative
// positions, positions past the end and unknown names read nil, and assignments through them are dropped
// silently. A value of the wrong kind raises the stack's parameter-mismatch error and leaves the item as it
// was.
//
// Taking a value (CLuaStack::get_CLuaCollection): a table empties the collection (items and names) and
// walks the table in Lua's order; each entry starts from defaultValue, is read into scratch and appended,
// a string key also recording the item's name (numeric keys only give the order). The listener runs once
// after the walk (not after a walk a mismatch broke off). Any other value, when there are items, is read
// once and assigned to every item, without callbacks.
//
// Callbacks (QV::NotifyableCollection): listener after a whole replacement, notifier after one item was
// assigned from Lua, with (pointer to the 0-based position as int32, pointer to scratch holding the
// previous value; copied only when a notifier is installed).
//
// Lua side: the metatable "CluaCollection_<hex>" (one per item type), rows "__index", "__newindex", "__gc",
// "__tostring"; the global of the same name makes a new, empty collection that belongs to Lua and is freed
// with its value. A collection pushed by native code (qv_Lua_PushCollection) stays the owner's; the owner
// keeps it alive while scripts can reach it. Items that are values or objects themselves (vectors, inner
// collections, bound objects) are pushed as references to (collection, position), resolved again on every
// use: they follow the item when the array grows and become invalid references once the position is past
// the end or the content was replaced (a table taken in, an assignment of another collection), instead of
// pointing into freed memory or at an item they were never given; such a reference keeps the collection's
// Lua value alive.
//
// Text (tostring): "{ " + the items' text + "}" (an item type whose LuaCollectionItem has WriteCollectionText
// writes the whole text itself); int "%d, ", float "%0.4f, " (with any name recorded: only
// the named items, "name = %0.4f, ", each after "\n" when multiline), qvV3 "{%0.4f, %0.4f, %0.4f}, ", text
// "\n" then "\t'text',\n" each (a Lua table constructor's source), inner collections their items' text.
//
// Threads: used under the Lua state's lock or by the owner on its own thread; no lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/binding/qv_LuaStringifier.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/stack/qv_LuaTypeName.h"
#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/system/objects/qv_Delegate.h"

namespace QV {

// The base of every script-visible value that reports edits to its owner.
class NotifyableCollection {
public:
    NotifyableCollection() = default;
    // A copy starts without callbacks; an assignment keeps the target's.
    NotifyableCollection(const NotifyableCollection&) {}
    NotifyableCollection& operator=(const NotifyableCollection&) { return *this; }
    virtual ~NotifyableCollection() {
        delete listener;
        delete notifier;
    }

    // Install a callback (owned from then on), deleting the one that was there.
    void SetListener(IDelegate<void>* delegate) {
        delete listener;
        listener = delegate;
    }
    void SetNotifier(IDelegate<void>* delegate) {
        delete notifier;
        notifier = delegate;
    }

    IDelegate<void>* listener = nullptr;  // InvokeNone after the whole value was replaced
    IDelegate<void>* notifier = nullptr;  // InvokeTwo(position, previous) after one element changed
};

struct LuaNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using LuaNameIndex = std::unordered_map<LuaString, std::uint32_t, LuaNameHash, std::equal_to<>,
                                        StlAllocator<std::pair<const LuaString, std::uint32_t>>>;

// The position a name stands for: absent, or recorded at or past count, gives -1.
int qv_LuaNameIndexOf(const LuaNameIndex& names, std::string_view name, std::uint32_t count);
// Takes the key at position 1 and gives the 0-based position it stands for (past count when it stands for
// none; -1, key 0 and negative keys included).
std::uint32_t qv_LuaCollectionKey(IStack& stack, const LuaNameIndex& names, std::uint32_t count);
// The capacity after growing capacity to hold needed items.
std::uint32_t qv_LuaCollectionGrowth(std::uint32_t capacity, std::uint32_t needed);
// The float items' text: unnamed "%0.4f, " each; with any name recorded only the named ones.
void qv_LuaAppendFloatItems(std::string& out, const LuaNameIndex& names, const float* items, std::uint32_t count,
                            bool multiline);
// "{%0.4f, %0.4f, %0.4f}, "
void qv_LuaAppendV3Item(std::string& out, const qvV3& value);
// Raises "Invalid object reference passed to C++".
[[noreturn]] void qv_LuaRaiseInvalidReference(IStack& stack);

// How items of type T are pushed, read and written; specialised per item type (bound object types
// specialise it in their own headers).
template <class T, class = void>
struct LuaCollectionItem;

template <class T>
class CLuaCollection : public NotifyableCollection {
public:
    using Item = T;

    CLuaCollection() : scratch(), defaultValue() {}
    CLuaCollection(const CLuaCollection& other)
        : NotifyableCollection(other),
          multiline(other.multiline),
          ownerData(other.ownerData),
          scratch(other.scratch),
          defaultValue(other.defaultValue),
          nameIndex(other.nameIndex) {
        CopyItems(other);
    }
    CLuaCollection& operator=(const CLuaCollection& other) {
        if (this == &other) return *this;
        ++replacements;
        multiline = other.multiline;
        ownerData = other.ownerData;
        scratch = other.scratch;
        defaultValue = other.defaultValue;
        DestroyFrom(0);
        CopyItems(other);
        nameIndex = other.nameIndex;
        return *this;
    }
    ~CLuaCollection() override {
        nameIndex.clear();
        DestroyFrom(0);
        ::operator delete(m_items);
    }

    std::uint32_t count() const { return m_count; }
    std::uint32_t capacity() const { return m_capacity; }
    T& operator[](std::uint32_t position) { return m_items[position]; }
    const T& operator[](std::uint32_t position) const { return m_items[position]; }
    T* begin() { return m_items; }
    T* end() { return m_items + m_count; }
    const T* begin() const { return m_items; }
    const T* end() const { return m_items + m_count; }

    int IndexOf(std::string_view name) const { return qv_LuaNameIndexOf(nameIndex, name, m_count); }
    // Sets the count to n: new items are value-initialised (zero numbers) or the fill value, items past n
    // are destroyed. The capacity grows by the growth rule and never shrinks.
    void Resize(std::uint32_t n) { ResizeWith(n, nullptr); }
    // Makes room for n items without making any.
    void Reserve(std::uint32_t n) {
        if (n > m_capacity) Grow(n);
    }
    void Resize(std::uint32_t n, const T& fill) { ResizeWith(n, &fill); }
    void Append(const T& value) {
        if (m_count + 1 > m_capacity) {
            const T copy(value);  // value may be an item of this collection
            Grow(m_count + 1);
            new (m_items + m_count) T(copy);
        } else {
            new (m_items + m_count) T(value);
        }
        ++m_count;
    }
    // Records a name for the item at position (replacing the name's old position).
    void SetName(std::string_view name, std::uint32_t position) { nameIndex[LuaString(name)] = position; }
    // Removes every item and name; the capacity stays. References scripts hold to items go stale.
    void Clear() {
        ++replacements;
        DestroyFrom(0);
        nameIndex.clear();
    }

    // Takes the key at position 1: the position it stands for (count or more when none).
    std::uint32_t ResolveKey(IStack& stack) const { return qv_LuaCollectionKey(stack, nameIndex, m_count); }
    // Appends the text of all items.
    void WriteItemsText(std::string& out) const {
        if constexpr (std::is_same_v<T, float>) {
            qv_LuaAppendFloatItems(out, nameIndex, m_items, m_count, multiline);
        } else {
            if constexpr (std::is_same_v<T, LuaString>) out += '\n';
            for (std::uint32_t i = 0; i < m_count; ++i) LuaCollectionItem<T>::AppendText(out, m_items[i]);
        }
    }

    // The Lua class of this collection type.
    static const char* TypeName();
    static void LuaRegister(lua_State* L);
    // Registers the class on the host's state under its lock.
    static void Register(ILuaStateProvider& host) {
        CStack stack(host);
        LuaRegister(stack.getState());
    }

    bool multiline = false;      // the float text puts each named item on a line of its own
    std::int32_t ownerData = 0;  // for the owner; copied, never read here
    T scratch;                   // the previous value for the notifier; the target while a table is read
    T defaultValue;              // what every item read from a table starts from
    LuaNameIndex nameIndex;      // item name -> position
    std::uint32_t replacements = 0;  // how often the content was replaced (item references made before go stale)

private:
    void Grow(std::uint32_t needed) {
        const std::uint32_t capacity = qv_LuaCollectionGrowth(m_capacity, needed);
        T* items = static_cast<T*>(::operator new(sizeof(T) * capacity));
        std::uint32_t made = 0;
        try {
            for (; made < m_count; ++made) new (items + made) T(m_items[made]);
        } catch (...) {
            for (std::uint32_t i = 0; i < made; ++i) items[i].~T();
            ::operator delete(items);
            throw;
        }
        const std::uint32_t count = m_count;
        DestroyFrom(0);
        ::operator delete(m_items);
        m_items = items;
        m_count = count;
        m_capacity = capacity;
    }
    void DestroyFrom(std::uint32_t first) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (std::uint32_t i = first; i < m_count; ++i) m_items[i].~T();
        }
        if (first < m_count) m_count = first;
    }
    void ResizeWith(std::uint32_t n, const T* fill) {
        if (n <= m_count) {
            DestroyFrom(n);
            return;
        }
        const T value = fill ? T(*fill) : T();
        if (n > m_capacity) Grow(n);
        for (; m_count < n; ++m_count) new (m_items + m_count) T(value);
    }
    void CopyItems(const CLuaCollection& other) {
        if (other.m_count > m_capacity) Grow(other.m_count);
        for (; m_count < other.m_count; ++m_count) new (m_items + m_count) T(other.m_items[m_count]);
    }

    T* m_items = nullptr;
    std::uint32_t m_count = 0;
    std::uint32_t m_capacity = 0;
};

// The Lua binding of CLuaCollection<T> (the value-type binding over an object box).
template <class T>
struct LuaCollectionBinding {
    using Collection = CLuaCollection<T>;
    using Name = LuaGeneratedTypeName<Collection, kQvLuaPrefixCollection>;

    static Collection& Target(void* box, IStack& stack) {
        void* target = qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box));
        if (!target) qv_LuaRaiseInvalidReference(stack);
        return *static_cast<Collection*>(target);
    }
    static int RowIndex(void* box, IStack& stack) {
        Collection& collection = Target(box, stack);
        const std::uint32_t position = collection.ResolveKey(stack);
        if (position >= collection.count()) {
            stack.return_nil();
        } else {
            LuaCollectionItem<T>::Push(static_cast<CLuaStack&>(stack), collection, position);
        }
        return 1;
    }
    static int RowNewIndex(void* box, IStack& stack) {
        Collection& collection = Target(box, stack);
        const std::uint32_t position = collection.ResolveKey(stack);
        if (position >= collection.count()) {
            stack.popFront(1);
            return 0;
        }
        if (collection.notifier) collection.scratch = collection[position];
        LuaCollectionItem<T>::Read(static_cast<CLuaStack&>(stack), collection[position]);
        if (collection.notifier) {
            std::int32_t changed = static_cast<std::int32_t>(position);
            collection.notifier->InvokeTwo(&changed, &collection.scratch);
        }
        return 0;
    }
    static int RowCollect(void* box, IStack&) {
        auto* object_box = static_cast<qvLuaObjectBox*>(box);
        if (object_box->flags & kQvLuaCellOwned) {
            auto* collection = static_cast<Collection*>(object_box->object);
            object_box->object = nullptr;
            object_box->flags = 0;
            delete collection;
        }
        return 0;
    }
    static int RowToString(void* box, IStack& stack) {
        std::string text;
        if constexpr (requires(std::string& out, const Collection& c) { LuaCollectionItem<T>::WriteCollectionText(out, c); }) {
            // An item type with a text form of its own for the whole collection.
            LuaCollectionItem<T>::WriteCollectionText(text, Target(box, stack));
        } else {
            text = "{ ";
            Target(box, stack).WriteItemsText(text);
            text += "}";
        }
        stack.push_qvString(text);
        return 1;
    }
    // The global constructor: a new, empty collection owned by its Lua value (arguments are not read).
    static void Create(IStack&, void* box) {
        *static_cast<qvLuaObjectBox*>(box) = qvLuaObjectBox{new Collection(), nullptr, nullptr, 0, kQvLuaCellOwned};
    }
    // The item at position of the collection owner, or null past the end (element references).
    static void* Element(void* owner, std::uint32_t position) {
        auto* collection = static_cast<Collection*>(owner);
        return position < collection->count() ? static_cast<void*>(&(*collection)[position]) : nullptr;
    }
    static T* TypedElement(void* owner, std::uint32_t position) { return static_cast<T*>(Element(owner, position)); }
    static std::uint32_t Replacements(void* owner) { return static_cast<Collection*>(owner)->replacements; }

    static inline const LuaMethodEntry kRows[5] = {
        {"__index", &RowIndex}, {"__newindex", &RowNewIndex}, {"__gc", &RowCollect}, {"__tostring", &RowToString},
        {nullptr, nullptr}};
    static inline const LuaValueType kType = {Name::Buffer(), kRows, sizeof(qvLuaObjectBox), &Create, nullptr};
};

template <class T>
const char* CLuaCollection<T>::TypeName() {
    return LuaCollectionBinding<T>::Name::TypeName();
}

template <class T>
void CLuaCollection<T>::LuaRegister(lua_State* L) {
    TypeName();
    LuaValueBinding<LuaCollectionBinding<T>::kType>::Register(L);
}

// Pushes the collection for a script (nil for null); it stays the caller's.
template <class T>
IStack& qv_Lua_PushCollection(IStack& stack, CLuaCollection<T>* collection) {
    if (!collection) {
        stack.return_nil();
        return stack;
    }
    qv_LuaPushObject(static_cast<CLuaStack&>(stack).getState(), collection, CLuaCollection<T>::TypeName());
    return stack;
}

// Whether the item type's collections ignore a value other than a table (LuaCollectionItem<T>::kTablesOnly)
// instead of assigning it to every item.
template <class T>
constexpr bool qv_LuaCollectionTakesTablesOnly() {
    if constexpr (requires { LuaCollectionItem<T>::kTablesOnly; }) {
        return LuaCollectionItem<T>::kTablesOnly;
    } else {
        return false;
    }
}

template <class T>
CLuaStack& CLuaStack::get_CLuaCollection(CLuaCollection<T>& collection) {
    if (isTable(1)) {
        collection.Clear();
        CLuaTable table(*this);
        get_CLuaTable(table);
        for (CLuaTableIterator element = table.Begin(); element != table.End(); element.Next()) {
            collection.scratch = collection.defaultValue;
            qv_LuaTableElementToFront(element);
            LuaCollectionItem<T>::Read(*this, collection.scratch);
            const char* name = element.GetKeyKind() == CLuaTableIterator::kString ? element.GetKeyString() : nullptr;
            const int named = name ? collection.IndexOf(name) : -1;
            if (named >= 0) {
                collection[static_cast<std::uint32_t>(named)] = collection.scratch;
            } else {
                collection.Append(collection.scratch);
                if (name) collection.SetName(name, collection.count() - 1);
            }
        }
        if (collection.listener) collection.listener->InvokeNone();
    } else if constexpr (qv_LuaCollectionTakesTablesOnly<T>()) {
        popFront(1);
    } else if (collection.count() > 0) {
        LuaCollectionItem<T>::Read(*this, collection.scratch);
        for (T& item : collection) item = collection.scratch;
    }
    return *this;
}

template <class T>
struct LuaStackReader<CLuaCollection<T>> {
    static void Read(CLuaStack& stack, CLuaCollection<T>& target) { stack.get_CLuaCollection(target); }
};

// ---- Item types ------------------------------------------------------------------------------------------

template <>
struct LuaCollectionItem<std::int32_t> {
    static void Push(CLuaStack& stack, CLuaCollection<std::int32_t>& c, std::uint32_t at) { stack.push_qvS32(c[at]); }
    static void Read(CLuaStack& stack, std::int32_t& item) {
        std::int32_t value = 0;
        stack.get_qvS32(value);
        item = value;
    }
    static void AppendText(std::string& out, std::int32_t item) {
        qv_LuaAppendIntText(out, item);
        out += ", ";
    }
};

template <>
struct LuaCollectionItem<float> {
    static void Push(CLuaStack& stack, CLuaCollection<float>& c, std::uint32_t at) { stack.push_qvScalar(c[at]); }
    static void Read(CLuaStack& stack, float& item) {
        float value = 0.0f;
        stack.get_qvScalar(value);
        item = value;
    }
};

template <>
struct LuaCollectionItem<qvV3> {
    // A vector that refers to the stored item: changing its components changes the item.
    static void Push(CLuaStack& stack, CLuaCollection<qvV3>& c, std::uint32_t at) {
        qv_LuaValue_PushReceiver(stack.getState());
        qv_LuaPushElementRef<qvV3>(stack.getState(), &LuaCollectionBinding<qvV3>::TypedElement, &c, at,
                                   kQvLuaClassV3, &LuaCollectionBinding<qvV3>::Replacements);
    }
    static void Read(CLuaStack& stack, qvV3& item) {
        qvV3 value{};
        stack.get_qvV3(value);
        item = value;
    }
    static void AppendText(std::string& out, const qvV3& item) { qv_LuaAppendV3Item(out, item); }
};

template <>
struct LuaCollectionItem<LuaString> {
    static void Push(CLuaStack& stack, CLuaCollection<LuaString>& c, std::uint32_t at) {
        stack.push_qvString(std::string(c[at].data(), c[at].size()));
    }
    static void Read(CLuaStack& stack, LuaString& item) {
        std::string value;
        stack.get_textAsString(value);
        item.assign(value.data(), value.size());
    }
    // A list of texts reads as the source of a Lua table constructor, one item a line.
    static void AppendText(std::string& out, const LuaString& item) {
        out += '\t';
        qv_LuaAppendQuotedText(out, item.data(), item.size());
        out += ",\n";
    }
};

// A collection of collections: an item is pushed as a reference with the inner collection's class.
template <class U>
struct LuaCollectionItem<CLuaCollection<U>> {
    using Inner = CLuaCollection<U>;
    static void Push(CLuaStack& stack, CLuaCollection<Inner>& c, std::uint32_t at) {
        qv_LuaValue_PushReceiver(stack.getState());
        qv_LuaPushObjectElement(stack.getState(), &LuaCollectionBinding<CLuaCollection<U>>::Element, &c, at,
                                Inner::TypeName(), &LuaCollectionBinding<CLuaCollection<U>>::Replacements);
    }
    static void Read(CLuaStack& stack, Inner& item) { stack.get_CLuaCollection(item); }
    static void AppendText(std::string& out, const Inner& item) { item.WriteItemsText(out); }
};

// A collection as a property value: "{" + items + "}" ("\n{" ... "\n}" when multiline), no comma after.
template <class T>
struct LuaValueText<CLuaCollection<T>> {
    static constexpr bool kComma = false;
    static void Append(std::string& out, const CLuaCollection<T>& collection) {
        out += collection.multiline ? "\n{" : "{";
        collection.WriteItemsText(out);
        out += collection.multiline ? "\n}" : "}";
    }
};

}  // namespace QV
