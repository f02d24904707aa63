// CLuaPedVector<E>: a weighted list of pedestrian records in insertion order (a group's entries, a type's
// category weights, a mode's voice lines), itself a pedestrian record class named E::LuaListClassName.
//
// From Lua, list[k] is element k counted from 1 (nil outside 1..count; a key that is not a number raises the
// typed-read error), handed out by reference: writing through it changes the list. Assigning to any index
// appends one new element (E's defaults) filled from the value: a table applies its text-keyed fields with
// E's own field rules, an object of E is copied, nil fills nothing; any other value is left on the stack and
// the call fails with the parameter-count error (after the append). There is no length.
//
// Elements live at stable addresses (each on its own), and every element userdata carries the list's
// token: after a Clear, a removal or the list's destruction such a userdata raises "Invalid object
// reference passed to C++" instead of reaching freed memory. Growth keeps them valid.
//
// E provides LuaListClassName, a copyable default state, Key() (the name that makes two elements the same
// for ReadUnique), Dump() (its line of the list's dump) and NewIndex(IStack&) (its field rule: key, value).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/system/diag/qv_Assert.h"
#include "game/pedtypes/CLuaTypeBinding.h"
#include "game/pedtypes/PedRecordFields.h"

template <class E>
class CLuaPedVector {
public:
    static constexpr const char* LuaClassName = E::LuaListClassName;
    static const LuaMethodEntry<CLuaPedVector> LuaMethods[];

    CLuaPedVector() = default;
    CLuaPedVector(const CLuaPedVector& other) { CopyFrom(other); }
    CLuaPedVector& operator=(const CLuaPedVector& other) {
        if (this != &other) {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }
    ~CLuaPedVector() = default;

    std::size_t Size() const { return m_items.size(); }
    bool Empty() const { return m_items.empty(); }
    E& operator[](std::size_t index) {
        QV_ASSERT_MSG(index < m_items.size(), "a ped type's list entry is read by its place among them");
        return *m_items[index];
    }
    const E& operator[](std::size_t index) const {
        QV_ASSERT_MSG(index < m_items.size(), "a ped type's list entry is read by its place among them");
        return *m_items[index];
    }

    // Appends a copy of element and returns the stored one.
    E& Append(const E& element) {
        m_items.push_back(std::make_unique<E>(element));
        return *m_items.back();
    }
    // Removes every element (element userdata go stale).
    void Clear() {
        m_items.clear();
        m_token.Renew();
    }
    // Removes the elements for which drop(element) holds (element userdata go stale when any goes).
    template <class Drop>
    void RemoveIf(Drop&& drop) {
        const std::size_t before = m_items.size();
        std::erase_if(m_items, [&drop](const std::unique_ptr<E>& item) { return drop(*item); });
        if (m_items.size() != before) m_token.Renew();
    }
    // Whether an element's key equals key exactly.
    bool ContainsKey(const std::string& key) const {
        for (const auto& item : m_items) {
            if (item->Key() == key) return true;
        }
        return false;
    }

    // The list's text: "\t\t\t\t\t\t<empty>\n" when empty, else "\t{\n", one line per element, "\t},\n".
    std::string Dump() const {
        if (m_items.empty()) return "\t\t\t\t\t\t<empty>\n";
        std::string text = "\t{\n";
        for (const auto& item : m_items) text += item->Dump();
        text += "\t},\n";
        return text;
    }

    // Fills the list from the first argument (the reader of a whole list that its owners use):
    //   - a Lua table: the list is emptied, then each value of the table (in traversal order) makes one
    //     element from its text-keyed fields, appended unless its key is empty or already in the list;
    //   - an object of this list class: its elements replace the list's;
    //   - nil: removed, nothing changes;
    //   - anything else stays on the stack (the caller's parameter-count check reports it).
    void ReadUnique(IStack& stack) {
        lua_State* L = qv_PedType_State(stack);
        if (lua_gettop(L) < 1) return;
        if (lua_istable(L, 1)) {
            Clear();
            lua_pushnil(L);
            while (lua_next(L, 1) != 0) {
                E element;
                if (lua_istable(L, -1)) {
                    PedRecord_ForEachTextField(L, lua_gettop(L), [&element](IStack& s) { element.NewIndex(s); });
                }
                if (!element.Key().empty() && !ContainsKey(element.Key())) Append(element);
                lua_pop(L, 1);
            }
            lua_remove(L, 1);
        } else if (CLuaTypeBinding<CLuaPedVector>::IsObject(L, 1)) {
            CLuaPedVector* other = nullptr;
            CLuaTypeBinding<CLuaPedVector>::Read(stack, other);
            if (other && other != this) *this = *other;
        } else if (lua_isnil(L, 1)) {
            lua_remove(L, 1);
        }
    }

    // ---- Lua methods ----------------------------------------------------------------------------------
    int Index(IStack& stack) {
        qvU32 position = 0;
        stack.get_qvU32(position);
        // Counted from 1: 0 wraps round to the largest number and so falls outside, as past-the-end does.
        const qvU32 index = position - 1u;
        if (index >= m_items.size()) return 0;
        CLuaTypeBinding<E>::PushElement(stack, m_items[index].get(), m_token);
        return 1;
    }
    int NewIndex(IStack& stack) {
        lua_State* L = qv_PedType_State(stack);
        stack.popFront(1);
        E element;
        if (lua_gettop(L) >= 1) {
            if (lua_istable(L, 1)) {
                PedRecord_ForEachTextField(L, 1, [&element](IStack& s) { element.NewIndex(s); });
                lua_remove(L, 1);
            } else if (CLuaTypeBinding<E>::IsObject(L, 1)) {
                E* other = nullptr;
                CLuaTypeBinding<E>::Read(stack, other);
                if (other) element = *other;
            } else if (lua_isnil(L, 1)) {
                lua_remove(L, 1);
            }
        }
        Append(element);
        return 0;
    }
    int Gc(IStack&) { return 0; }
    int ToString(IStack& stack) {
        stack.push_qvString(Dump());
        return 1;
    }

private:
    void CopyFrom(const CLuaPedVector& other) {
        m_items.reserve(other.m_items.size());
        for (const auto& item : other.m_items) m_items.push_back(std::make_unique<E>(*item));
    }

    std::vector<std::unique_ptr<E>> m_items;
    CPedListToken m_token;
};

template <class E>
const LuaMethodEntry<CLuaPedVector<E>> CLuaPedVector<E>::LuaMethods[] = {
    {"__index", &CLuaPedVector<E>::Index},
    {"__newindex", &CLuaPedVector<E>::NewIndex},
    {"__gc", &CLuaPedVector<E>::Gc},
    {"__tostring", &CLuaPedVector<E>::ToString},
    {nullptr, nullptr},
};
