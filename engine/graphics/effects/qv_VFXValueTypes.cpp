#include "engine/graphics/effects/qv_VFXValueTypes.h"

#include <cstdio>
#include <string>
#include <type_traits>

#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaTable.h"

namespace {

// Takes a text value off the stack (the stack's mismatch error for a value that has no text).
std::string TakeText(QV::CLuaStack& stack) {
    std::string text;
    stack.get_textAsString(text);
    return text;
}

bool IsText(QV::CLuaStack& stack) { return stack.isString(1) && !stack.isNumber(1); }

// The script class of a small vector of numbers that a script reaches by reference (a colour, an unsigned
// pair): elements 1..kCount read and written by index, each write heard by the vector's element callback
// as (index - 1, the previous element). Elements gives the vector and name types, the element count, the
// push and read of one element, the text of the whole, and what an element is called in the error.
template <class Elements>
struct ElementsBinding {
    using Vec = typename Elements::Vec;

    static Vec& Target(void* box, IStack& stack) {
        void* target = qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box));
        if (!target) QV::qv_LuaRaiseInvalidReference(stack);
        return *static_cast<Vec*>(target);
    }
    // Elements 1..kCount; any other key reads nil.
    static int RowIndex(void* box, IStack& stack) {
        Vec& vec = Target(box, stack);
        qvS32 key = 0;
        stack.get_qvS32(key);
        if (key >= 1 && key <= Elements::kCount) {
            Elements::Push(stack, vec[key - 1]);
        } else {
            stack.return_nil();
        }
        return 1;
    }
    // A key outside 1..kCount is refused with an error naming it, the vector unchanged.
    static int RowNewIndex(void* box, IStack& stack) {
        Vec& vec = Target(box, stack);
        qvS32 key = 0;
        stack.get_qvS32(key);
        if (key < 1 || key > Elements::kCount)
            stack.error("%s %d is outside 1..%d", Elements::kWhat, static_cast<int>(key), Elements::kCount);
        const int index = key - 1;
        auto previous = vec[index];
        const auto value = Elements::Read(stack);
        Vec& target = Target(box, stack);  // found again: the read may have run Lua
        target[index] = value;
        if (target.notifier) {
            int changed = index;
            target.notifier->InvokeTwo(&changed, &previous);
        }
        return 0;
    }
    // The vectors belong to their owners: collecting a value frees nothing.
    static int RowCollect(void*, IStack&) { return 0; }
    static int RowToString(void* box, IStack& stack) {
        stack.push_qvString(Elements::Text(Target(box, stack)));
        return 1;
    }
    static void Create(IStack& stack, void*) {
        stack.error("garbage collection (consequently creation from lua) is not yet implemented for this type.");
    }

    static inline const QV::LuaMethodEntry kRows[5] = {{"__index", &RowIndex},
                                                       {"__newindex", &RowNewIndex},
                                                       {"__gc", &RowCollect},
                                                       {"__tostring", &RowToString},
                                                       {nullptr, nullptr}};
    static inline const QV::LuaValueType kType = {Elements::Name::Buffer(), kRows, sizeof(qvLuaObjectBox), &Create,
                                                  nullptr};
};

void TakeNumber(QV::CLuaStack& stack, float& out) { stack.get_qvScalar(out); }
void TakeNumber(QV::CLuaStack& stack, int& out) {
    qvS32 value = 0;
    out = 0;
    stack.get_qvS32(value);
    out = value;
}

// A value of a number or colour field. A text is a global property reference; true when it was one.
template <class T>
bool TakeFieldValue(QV::CLuaStack& stack, T& out, std::string& reference) {
    if constexpr (std::is_same_v<T, vfxColour>) {
        if (qv_VFX_ReadColourTable(stack, out)) return false;
        if (qv_VFX_ReadColourObject(stack, out)) return false;
        reference = TakeText(stack);
        return true;
    } else {
        if (IsText(stack)) {
            reference = TakeText(stack);
            return true;
        }
        TakeNumber(stack, out);
        return false;
    }
}

// Clears a keyframe's element callback for the life of the guard (so a table assignment makes no
// per-field calls), and puts it back however the assignment ends.
class DetachedNotifier {
public:
    explicit DetachedNotifier(QV::NotifyableCollection& owner) : m_owner(owner), m_held(owner.notifier) {
        owner.notifier = nullptr;
    }
    ~DetachedNotifier() { m_owner.notifier = m_held; }
    DetachedNotifier(const DetachedNotifier&) = delete;
    DetachedNotifier& operator=(const DetachedNotifier&) = delete;

private:
    QV::NotifyableCollection& m_owner;
    QV::IDelegate<void>* m_held;
};

}  // namespace

template <class T>
void VFXKeyframe<T>::AssignField(unsigned int index, QV::CLuaStack& stack) {
    std::string reference;
    switch (index) {
        case 0:
            if (IsText(stack)) {
                if (const float* found = qv_GlobalProperty_FindValue<float>(TakeText(stack).c_str())) time = *found;
            } else {
                stack.get_qvScalar(time);
            }
            break;
        case 1:
            if (TakeFieldValue(stack, value, reference)) {
                T* found = qv_GlobalProperty_FindValue<T>(reference.c_str());
                valueRef = found ? found : &value;
            } else {
                valueRef = &value;
            }
            break;
        case 2:
            if (TakeFieldValue(stack, variation, reference)) {
                if (const T* found = qv_GlobalProperty_FindValue<T>(reference.c_str())) variation = *found;
            }
            break;
        default:
            stack.popFront(1);
            return;
    }
    if (notifier) notifier->InvokeTwo(&index, this);
}

template <class T>
void VFXKeyframe<T>::AssignFromTable(QV::CLuaStack& stack) {
    if (!stack.isTable(1)) {
        stack.popFront(1);
        return;
    }
    {
        DetachedNotifier quiet(*this);
        QV::CLuaTable table(stack);
        stack.get_CLuaTable(table);
        unsigned int field = 0;
        for (QV::CLuaTableIterator entry = table.Begin(); entry != table.End() && field < 3; entry.Next(), ++field) {
            QV::qv_LuaTableElementToFront(entry);
            AssignField(field, stack);
        }
    }
    if (listener) listener->InvokeNone();
}

template class VFXKeyframe<float>;
template class VFXKeyframe<int>;
template class VFXKeyframe<vfxColour>;

namespace {

// Appends the formatted text whatever its length (a huge time or value prints in full).
template <class... Args>
void AppendFormatted(std::string& out, const char* format, Args... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) return;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(length) + 1);
    std::snprintf(out.data() + at, static_cast<std::size_t>(length) + 1, format, args...);
    out.resize(at + static_cast<std::size_t>(length));
}

}  // namespace

void qv_VFX_AppendKeyText(std::string& out, const VFXKeyframe<float>& key) {
    AppendFormatted(out, "{%0.4f, %0.4f, %0.4f}, ", static_cast<double>(key.time), static_cast<double>(key.Value()),
                    static_cast<double>(key.variation));
}

void qv_VFX_AppendKeyText(std::string& out, const VFXKeyframe<int>& key) {
    AppendFormatted(out, "{%0.4f, %d, %d}, ", static_cast<double>(key.time), key.Value(), key.variation);
}

void qv_VFX_AppendKeyText(std::string& out, const VFXKeyframe<vfxColour>& key) {
    const vfxColour& v = key.Value();
    AppendFormatted(out, "{ %0.4f, { %d, %d, %d}, { %d, %d, %d} }, ", static_cast<double>(key.time), v[0], v[1], v[2],
                    key.variation[0], key.variation[1], key.variation[2]);
}

// ---- "int3" global properties ---------------------------------------------------------------------------

bool qv_VFX_ReadColourTable(QV::CLuaStack& stack, vfxColour& out) {
    if (!stack.isTable(1)) return false;
    QV::CLuaTable table(stack);
    stack.get_CLuaTable(table);
    // A component that is missing or not a number raises the table read's mismatch error.
    for (int i = 0; i < 3; ++i) out[i] = static_cast<short>(table[i + 1].GetS32());
    return true;
}

namespace QV {

void LuaGlobalPropertyValue<vfxColour>::Read(IStack& stack, vfxColour& scratch) {
    auto& lua = static_cast<CLuaStack&>(stack);
    if (qv_VFX_ReadColourTable(lua, scratch)) return;
    if (qv_VFX_ReadColourObject(lua, scratch)) return;
    qvS32 ignored = 0;
    lua.get_qvS32(ignored);  // raises the mismatch error for anything else
}

void LuaGlobalPropertyValue<vfxColour>::PushStored(IStack& stack, const char* group, const char* name) {
    // A copy: the stored colour belongs to its group, which a script may replace while a reference is held.
    auto* typed = dynamic_cast<CLuaGlobalProperties<vfxColour>*>(qv_LuaGlobalProperties_Find(group));
    const vfxColour* stored = typed ? typed->Lookup(name) : nullptr;
    PushCopy(stack, stored ? *stored : vfxColour());
}

void LuaGlobalPropertyValue<vfxColour>::PushCopy(IStack& stack, const vfxColour& value) {
    lua_State* L = static_cast<CLuaStack&>(stack).getState();
    lua_createtable(L, 3, 0);
    for (int i = 0; i < 3; ++i) {
        lua_pushinteger(L, value[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

}  // namespace QV

void qv_VFX_RegisterGlobalPropertyCreators() {
    // left out(effects): groups of the bindings' value of two words and eighteen texts (QV::TextBlock18): no
    // effect binding or reader looks one up, and nothing gives its groups a type name or a script form.
    QV::CGlobalPropertyCreator<qvV3>::Register("v3");
    QV::CGlobalPropertyCreator<vfxColour>::Register("int3");
}

// ---- The colour's script class ---------------------------------------------------------------------------

namespace {

// What the colour's script class reads and writes: three short components, "r, g, b" as text.
struct ColourElements {
    using Vec = vfxColour;
    using Name = vfxColourTypeName;
    static constexpr int kCount = 3;
    static constexpr const char* kWhat = "colour component";
    static void Push(IStack& stack, short value) { stack.push_qvS16(value); }
    static short Read(IStack& stack) {
        qvS16 value = 0;
        stack.get_qvS16(value);
        return value;
    }
    static std::string Text(const vfxColour& colour) {
        char text[64];
        std::snprintf(text, sizeof text, "%d, %d, %d", colour[0], colour[1], colour[2]);
        return text;
    }
};

using ColourBinding = ElementsBinding<ColourElements>;

}  // namespace

bool qv_VFX_ReadColourObject(QV::CLuaStack& stack, vfxColour& out) {
    if (!stack.isClass(vfxColourTypeName::Buffer(), 1)) return false;
    auto* box = static_cast<qvLuaObjectBox*>(qv_LuaReadBox(stack, vfxColourTypeName::Buffer()));
    const auto* colour = static_cast<const vfxColour*>(qv_LuaObjectBoxTarget(box));
    if (!colour) QV::qv_LuaRaiseInvalidReference(stack);
    for (int i = 0; i < 3; ++i) out[i] = (*colour)[i];
    return true;
}

// ---- The keyframes' script class ------------------------------------------------------------------------

namespace {

template <class T>
struct KeyframeBinding {
    using Key = VFXKeyframe<T>;
    using Name = VFXKeyframeTypeName<T>;

    static Key& Target(void* box, IStack& stack) {
        void* target = qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box));
        if (!target) QV::qv_LuaRaiseInvalidReference(stack);
        return *static_cast<Key*>(target);
    }
    // A number field as a number; a colour field as a colour referring to the keyframe's own storage
    // (or, for a value bound to a global property, a {r, g, b} copy: that storage is the group's).
    static void PushNumber(IStack& stack, const T& value) {
        if constexpr (std::is_same_v<T, float>) {
            stack.push_qvScalar(value);
        } else if constexpr (std::is_same_v<T, int>) {
            stack.push_qvS32(value);
        } else {
            QV::LuaGlobalPropertyValue<vfxColour>::PushCopy(stack, value);
        }
    }
    // The field at offset of the key a key value's box designates now (null once that key is gone).
    static void* FieldOfKeyBox(void* owner, std::uint32_t offset) {
        auto* key = static_cast<char*>(qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(owner)));
        return key ? key + offset : nullptr;
    }
    static void PushField(void* box, IStack& stack, Key& key, T& field) {
        if constexpr (std::is_same_v<T, vfxColour>) {
            if (&field == &key.variation || key.RefersToOwnValue()) {
                // Found through the key's value (kept alive under the colour) on every use, so the colour
                // goes stale with the key.
                lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
                const auto offset = static_cast<std::uint32_t>(reinterpret_cast<char*>(&field) -
                                                               reinterpret_cast<char*>(&key));
                qv_LuaValue_PushReceiver(L);
                qv_LuaPushObjectElement(L, &FieldOfKeyBox, box, offset, vfxColourTypeName::TypeName());
                return;
            }
        }
        PushNumber(stack, field);
    }
    // Key 1 the time, 2 the value (as evaluation reads it), 3 the spread; nil for any other.
    static int RowIndex(void* box, IStack& stack) {
        Key& key = Target(box, stack);
        qvS32 field = 0;
        stack.get_qvS32(field);
        switch (field) {
            case 1: stack.push_qvScalar(key.time); break;
            case 2: PushField(box, stack, key, *key.valueRef); break;
            case 3: PushField(box, stack, key, key.variation); break;
            default: stack.return_nil(); break;
        }
        return 1;
    }
    // Keys 1..3 take the value (AssignField); any other leaves it on the stack, which the dispatch refuses
    // with the call-parameter-mismatch error.
    static int RowNewIndex(void* box, IStack& stack) {
        Key& key = Target(box, stack);
        qvS32 field = 0;
        stack.get_qvS32(field);
        if (field >= 1 && field <= 3) key.AssignField(static_cast<unsigned int>(field - 1), static_cast<QV::CLuaStack&>(stack));
        return 0;
    }
    // Keyframes belong to their timelines: collecting a value frees nothing.
    static int RowCollect(void*, IStack&) { return 0; }
    static int RowToString(void* box, IStack& stack) {
        std::string text;
        qv_VFX_AppendKeyText(text, Target(box, stack));
        stack.push_qvString(text);
        return 1;
    }
    static void Create(IStack& stack, void*) { stack.error("VFXKeyframe should not be created from lua."); }

    static inline const QV::LuaMethodEntry kRows[5] = {{"__index", &RowIndex},
                                                       {"__newindex", &RowNewIndex},
                                                       {"__gc", &RowCollect},
                                                       {"__tostring", &RowToString},
                                                       {nullptr, nullptr}};
    static inline const QV::LuaValueType kType = {Name::Buffer(), kRows, sizeof(qvLuaObjectBox), &Create, nullptr};

    static void Register(lua_State* L) {
        Name::TypeName();
        QV::LuaValueBinding<kType>::Register(L);
    }
};

}  // namespace

void vfxColour::LuaRegister(lua_State* L) {
    vfxColourTypeName::TypeName();
    QV::LuaValueBinding<ColourBinding::kType>::Register(L);
}

template <>
void VFXKeyframe<int>::LuaRegister(lua_State* L) {
    KeyframeBinding<int>::Register(L);
}
template <>
void VFXKeyframe<vfxColour>::LuaRegister(lua_State* L) {
    KeyframeBinding<vfxColour>::Register(L);
}
template <>
void VFXKeyframe<float>::LuaRegister(lua_State* L) {
    KeyframeBinding<float>::Register(L);
}

void qv_VFX_RegisterKeyframeClasses(lua_State* L) {
    vfxColour::LuaRegister(L);
    VFXKeyframe<int>::LuaRegister(L);
    VFXKeyframe<vfxColour>::LuaRegister(L);
    VFXKeyframe<float>::LuaRegister(L);
}

// ---- The unsigned pair's script class --------------------------------------------------------------------

namespace {

using UnsignedPair = vfxVec<unsigned int, 2>;
using UnsignedPairName = QV::LuaGeneratedTypeName<UnsignedPair, QV::kQvLuaPrefixSimpleType>;

// What the unsigned pair's script class reads and writes: two unsigned elements, "a, b," as text.
struct UnsignedPairElements {
    using Vec = UnsignedPair;
    using Name = UnsignedPairName;
    static constexpr int kCount = 2;
    static constexpr const char* kWhat = "pair element";
    static void Push(IStack& stack, unsigned int value) { stack.push_qvU32(value); }
    static unsigned int Read(IStack& stack) {
        qvU32 value = 0;
        stack.get_qvU32(value);
        return value;
    }
    static std::string Text(const UnsignedPair& pair) {
        char text[48];
        std::snprintf(text, sizeof text, "%d, %d,", static_cast<int>(pair[0]), static_cast<int>(pair[1]));
        return text;
    }
};

using UnsignedPairBinding = ElementsBinding<UnsignedPairElements>;

}  // namespace

void vfxVec<unsigned int, 2>::LuaRegister(lua_State* L) {
    UnsignedPairName::TypeName();
    QV::LuaValueBinding<UnsignedPairBinding::kType>::Register(L);
}

void qv_VFX_PushUnsignedPairRef(lua_State* L, vfxVec<unsigned int, 2>* pair) {
    if (!pair) {
        lua_pushnil(L);
        return;
    }
    qv_LuaPushObject(L, pair, UnsignedPairName::TypeName());
}

// ---- The colour pair's script class ----------------------------------------------------------------------

namespace {

using ColourPair = vfxVec<vfxColour, 2>;
using ColourPairName = QV::LuaGeneratedTypeName<ColourPair, QV::kQvLuaPrefixSimpleType>;

// The colour pair's script class: a value refers to the owner's pair in place. Elements 1 and 2 read as
// colours referring to that element (found again through the pair's value on every use); assigning a
// table {r, g, b} to one reads it into that element, calls the element's whole-value callback, then the
// pair's element callback with (index - 1, the element as it was). Anything but a table is not read:
// it stays on the stack and the call fails with the call-parameter-mismatch error, the element kept.
struct ColourPairBinding {
    static ColourPair& Target(void* box, IStack& stack) {
        void* target = qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box));
        if (!target) QV::qv_LuaRaiseInvalidReference(stack);
        return *static_cast<ColourPair*>(target);
    }
    // Element position of the pair a pair value's box designates now (null once that pair is gone).
    static void* ElementOfBox(void* owner, std::uint32_t position) {
        auto* pair = static_cast<ColourPair*>(qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(owner)));
        return pair && position < 2 ? &(*pair)[static_cast<int>(position)] : nullptr;
    }
    static int RowIndex(void* box, IStack& stack) {
        Target(box, stack);
        qvS32 key = 0;
        stack.get_qvS32(key);
        if (key == 1 || key == 2) {
            lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
            qv_LuaValue_PushReceiver(L);
            qv_LuaPushObjectElement(L, &ElementOfBox, box, static_cast<std::uint32_t>(key - 1),
                                    vfxColourTypeName::TypeName());
        } else {
            stack.return_nil();
        }
        return 1;
    }
    // A key outside 1..2 is refused with an error naming it, the pair unchanged.
    static int RowNewIndex(void* box, IStack& stack) {
        Target(box, stack);
        qvS32 key = 0;
        stack.get_qvS32(key);
        if (key < 1 || key > 2) stack.error("colour pair element %d is outside 1..2", static_cast<int>(key));
        auto& lua = static_cast<QV::CLuaStack&>(stack);
        if (!lua.isTable(1)) return 0;  // left for the count check
        const int index = key - 1;
        const vfxColour previous = Target(box, stack)[index];
        vfxColour value;
        qv_VFX_ReadColourTable(lua, value);
        ColourPair& pair = Target(box, stack);  // found again: the read may have run Lua
        vfxColour& element = pair[index];
        for (int c = 0; c < 3; ++c) element[c] = value[c];
        if (element.listener) element.listener->InvokeNone();
        if (pair.notifier) {
            int changed = index;
            vfxColour before = previous;
            pair.notifier->InvokeTwo(&changed, &before);
        }
        return 0;
    }
    // The pairs belong to their owners: collecting a value frees nothing.
    static int RowCollect(void*, IStack&) { return 0; }
    static int RowToString(void* box, IStack& stack) {
        std::string text;
        qv_VFX_AppendColourPairText(text, Target(box, stack));
        stack.push_qvString(text);
        return 1;
    }
    static void Create(IStack& stack, void*) {
        stack.error("garbage collection (consequently creation from lua) is not yet implemented for this type.");
    }

    static inline const QV::LuaMethodEntry kRows[5] = {{"__index", &RowIndex},
                                                       {"__newindex", &RowNewIndex},
                                                       {"__gc", &RowCollect},
                                                       {"__tostring", &RowToString},
                                                       {nullptr, nullptr}};
    static inline const QV::LuaValueType kType = {ColourPairName::Buffer(), kRows, sizeof(qvLuaObjectBox), &Create,
                                                  nullptr};
};

}  // namespace

void qv_VFX_AppendColourPairText(std::string& out, const vfxVec<vfxColour, 2>& pair) {
    char text[64];
    std::snprintf(text, sizeof text, "{%d, %d, %d}, {%d, %d, %d}", pair[0][0], pair[0][1], pair[0][2], pair[1][0],
                  pair[1][1], pair[1][2]);
    out += text;
}

void qv_VFX_PushColourPairMember(lua_State* L, vfxVec<vfxColour, 2>* pair) {
    if (!pair) {
        lua_pushnil(L);
        return;
    }
    ColourPairName::TypeName();
    qv_LuaPushMemberObject(L, pair, ColourPairName::TypeName());
}

void qv_VFX_PushUnsignedPairMember(lua_State* L, vfxVec<unsigned int, 2>* pair) {
    if (!pair) {
        lua_pushnil(L);
        return;
    }
    UnsignedPairName::TypeName();
    qv_LuaPushMemberObject(L, pair, UnsignedPairName::TypeName());
}

template <>
void vfxVec<vfxColour, 2>::LuaRegister(lua_State* L) {
    ColourPairName::TypeName();
    QV::LuaValueBinding<ColourPairBinding::kType>::Register(L);
}

void qv_VFX_RegisterColourPairClass(lua_State* L) { vfxVec<vfxColour, 2>::LuaRegister(L); }
