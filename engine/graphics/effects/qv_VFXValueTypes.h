// The small value types that effect components keep their tunable values in: short integer vectors
// (colours), keyframes (a time, a value and a random spread) and base-plus-spread lists.
//
// Every one of them is a QV::NotifyableCollection, so the owner of a value hears of script edits through
// the two callbacks and can re-derive what it caches (baked timelines, render-state bits).
//
// Copies never carry callbacks; an assignment keeps the target's. A keyframe's valueRef is what
// evaluation reads: the keyframe's own value, or the storage of a global property the value was set from
// (so later changes of the property reach every evaluation). A copy keeps an external reference and
// re-points an own one at its own value.
//
// Threads: edited on the thread that runs Lua; read by the owner's jobs after it has re-derived its data.
#pragma once

#include <cstdint>
#include <string>

#include "engine/scripting/binding/qv_LuaCollection.h"
#include "engine/scripting/binding/qv_LuaGlobalPropertyGroups.h"
#include "engine/scripting/stack/qv_LuaTypeName.h"

template <class T, int N>
class vfxVec : public QV::NotifyableCollection {
public:
    vfxVec() : v{} {}
    vfxVec(const vfxVec& other) : QV::NotifyableCollection(other) {
        for (int i = 0; i < N; ++i) v[i] = other.v[i];
    }
    vfxVec& operator=(const vfxVec& other) {
        for (int i = 0; i < N; ++i) v[i] = other.v[i];
        return *this;
    }
    ~vfxVec() override = default;

    T& operator[](int i) { return v[i]; }
    const T& operator[](int i) const { return v[i]; }

    // Registers the type's script class (defined for the types that have one).
    static void LuaRegister(lua_State* L);

    T v[N];
};

// A colour (red, green, blue); also the global property type "int3".
template <>
class vfxVec<short int, 3> : public QV::NotifyableCollection {
public:
    vfxVec() : v{} {}
    vfxVec(int r, int g, int b) : v{static_cast<short>(r), static_cast<short>(g), static_cast<short>(b)} {}
    vfxVec(const vfxVec& other) : QV::NotifyableCollection(other), v{other.v[0], other.v[1], other.v[2]} {}
    vfxVec& operator=(const vfxVec& other) {
        for (int i = 0; i < 3; ++i) v[i] = other.v[i];
        return *this;
    }
    ~vfxVec() override = default;

    bool operator==(const vfxVec& other) const {
        return v[0] == other.v[0] && v[1] == other.v[1] && v[2] == other.v[2];
    }
    bool operator!=(const vfxVec& other) const { return !(*this == other); }
    short& operator[](int i) { return v[i]; }
    const short& operator[](int i) const { return v[i]; }

    // Registers the colour's script class (below).
    static void LuaRegister(lua_State* L);

    short v[3];
};

// Two unsigned components starting at 0 and 128 (vegetation layers).
template <>
class vfxVec<unsigned int, 2> : public QV::NotifyableCollection {
public:
    vfxVec() : v{0u, 128u} {}
    vfxVec(const vfxVec& other) : QV::NotifyableCollection(other), v{other.v[0], other.v[1]} {}
    vfxVec& operator=(const vfxVec& other) {
        v[0] = other.v[0];
        v[1] = other.v[1];
        return *this;
    }
    ~vfxVec() override = default;

    unsigned int& operator[](int i) { return v[i]; }
    const unsigned int& operator[](int i) const { return v[i]; }

    // Registers the pair's script class: a pair pushed to a script (qv_VFX_PushUnsignedPairRef) refers to
    // the owner's storage; elements 1 and 2 read as numbers (values of 2^31 and above read negative, as
    // signed words) and write in place, a write calling the pair's element callback with the index and
    // the previous element; it prints "%d, %d,"; scripts cannot make one.
    static void LuaRegister(lua_State* L);

    unsigned int v[2];
};

using vfxColour = vfxVec<short int, 3>;

// The colour pair's script class (qv_VFX_PushColourPairMember).
template <>
void vfxVec<vfxColour, 2>::LuaRegister(lua_State* L);

// Pushes a value of the unsigned pair's class referring to pair (nil for null); it stays the caller's.
void qv_VFX_PushUnsignedPairRef(lua_State* L, vfxVec<unsigned int, 2>* pair);

// The script class of a colour: a colour pushed to a script (a colour keyframe's value or spread) refers
// to the owner's storage; its components 1..3 read and write in place (a write calls the colour's element
// callback with the index and the previous component), it prints "%d, %d, %d", and scripts cannot make one.
using vfxColourTypeName = QV::LuaGeneratedTypeName<vfxColour, QV::kQvLuaPrefixSimpleType>;

template <class T>
class VFXKeyframe : public QV::NotifyableCollection {
public:
    VFXKeyframe() : time(0.0f), valueRef(&value), value(), variation() {}
    VFXKeyframe(float at, const T& v, const T& spread) : time(at), valueRef(&value), value(v), variation(spread) {}
    VFXKeyframe(const VFXKeyframe& other)
        : QV::NotifyableCollection(other),
          time(other.time),
          valueRef(other.valueRef == &other.value ? &value : other.valueRef),
          value(other.value),
          variation(other.variation) {}
    VFXKeyframe& operator=(const VFXKeyframe& other) {
        if (this == &other) return *this;
        time = other.time;
        valueRef = other.valueRef == &other.value ? &value : other.valueRef;
        value = other.value;
        variation = other.variation;
        return *this;
    }
    ~VFXKeyframe() override = default;

    // Sets field index (0 time, 1 value, 2 variation) from the script value at the front of the stack,
    // which it takes off, then calls onElementChanged (the index, this keyframe). A number is stored; a
    // text is a global property reference "group.field": the value refers to the property's storage from
    // then on (to its own value again when the reference names nothing), time and variation copy the
    // property's current value (and stay as they were when it names nothing). A colour is a table {r, g, b}
    // or a colour object.
    // Any other kind of value raises the stack's mismatch error with the field set to 0. Other indices only
    // take the value.
    void AssignField(unsigned int index, QV::CLuaStack& stack);
    // From a script table, by position in the table's order whatever the keys ({t, v, var}; entries past
    // the third are ignored), without per-field calls; then onChanged once. Any other value is taken off
    // the stack and changes nothing.
    void AssignFromTable(QV::CLuaStack& stack);

    // What evaluation reads: the own value or a global property's storage.
    const T& Value() const { return *valueRef; }
    bool RefersToOwnValue() const { return valueRef == &value; }

    // Registers the keyframe type's script class (qv_VFX_RegisterKeyframeClasses).
    static void LuaRegister(lua_State* L);

    float time;
    T* valueRef;
    T value;
    T variation;
};

template <>
void VFXKeyframe<int>::LuaRegister(lua_State* L);
template <>
void VFXKeyframe<vfxColour>::LuaRegister(lua_State* L);
template <>
void VFXKeyframe<float>::LuaRegister(lua_State* L);

// The piece of a key list's text for one key: float "{%0.4f, %0.4f, %0.4f}, ", int "{%0.4f, %d, %d}, ",
// colour "{ %0.4f, { %d, %d, %d}, { %d, %d, %d} }, " (the value as evaluation reads it).
void qv_VFX_AppendKeyText(std::string& out, const VFXKeyframe<float>& key);
void qv_VFX_AppendKeyText(std::string& out, const VFXKeyframe<int>& key);
void qv_VFX_AppendKeyText(std::string& out, const VFXKeyframe<vfxColour>& key);

// The script class name of a keyframe type (its metatable; made once per type).
template <class T>
using VFXKeyframeTypeName = QV::LuaGeneratedTypeName<VFXKeyframe<T>, QV::kQvLuaPrefixSimpleType>;

// Registers the colour class and the keyframe classes (int, colour, float) on the state: a key pushed from a key list reads
// and writes its fields in place by number (1 time, 2 value, 3 spread; AssignField), prints its piece of
// the key list's text, and is never freed by Lua; the global constructor refuses ("VFXKeyframe should not
// be created from lua.").
void qv_VFX_RegisterKeyframeClasses(lua_State* L);

// Key lists: an item is pushed as a reference to (list, position, replacement), so that edits through it
// change the key in place and a reference kept past a replacement of the list reads nil; a table entry is
// read with AssignFromTable. A list replaced by anything but a table stays as it was.
template <class T>
struct QV::LuaCollectionItem<VFXKeyframe<T>> {
    static constexpr bool kTablesOnly = true;
    static void Push(CLuaStack& stack, CLuaCollection<VFXKeyframe<T>>& c, std::uint32_t at) {
        qv_LuaValue_PushReceiver(stack.getState());
        qv_LuaPushObjectElement(stack.getState(), &LuaCollectionBinding<VFXKeyframe<T>>::Element, &c, at,
                                VFXKeyframeTypeName<T>::TypeName(), &LuaCollectionBinding<VFXKeyframe<T>>::Replacements);
    }
    static void Read(CLuaStack& stack, VFXKeyframe<T>& item) { item.AssignFromTable(stack); }
    static void AppendText(std::string& out, const VFXKeyframe<T>& item) { qv_VFX_AppendKeyText(out, item); }
};

// A pair of colours (a vegetation layer's base tint and its variation). Text "{%d, %d, %d}, {%d, %d, %d}":
// no trailing separator, so a listing wraps it as it likes.
void qv_VFX_AppendColourPairText(std::string& out, const vfxVec<vfxColour, 2>& pair);
// Pushes a value of the pair's class referring to the pair, a member of the object whose field reader is
// running (a vegetation layer's "colour_range"; nil for null): elements 1 and 2 read as colours referring
// to that element in place; assigning a table {r, g, b} to one writes it (the element's whole-value
// callback, then the pair's element callback with the index and the element as it was). It prints the
// pair's text; collecting it frees nothing.
void qv_VFX_PushColourPairMember(lua_State* L, vfxVec<vfxColour, 2>* pair);
// The same for the unsigned pair (a layer's "alpha_mask").
void qv_VFX_PushUnsignedPairMember(lua_State* L, vfxVec<unsigned int, 2>* pair);
// Registers the pair's class on the state (the global constructor refuses, as the keyframes' does).
void qv_VFX_RegisterColourPairClass(lua_State* L);

// ---- "int3" global properties ---------------------------------------------------------------------------

// Reads a colour from a table {r, g, b} at the front of the stack (taken off); false, nothing taken, for
// any other value.
bool qv_VFX_ReadColourTable(QV::CLuaStack& stack, vfxColour& out);
// The same for a colour object (its components copied).
bool qv_VFX_ReadColourObject(QV::CLuaStack& stack, vfxColour& out);

// A table element read into an existing colour (CLuaTableIterator::Get): a table {r, g, b} sets the three
// components; any other value is taken off and the colour keeps what it held.
template <>
struct QV::LuaStackReader<vfxColour> {
    static void Read(QV::CLuaStack& stack, vfxColour& target) {
        if (!qv_VFX_ReadColourTable(stack, target)) stack.popFront(1);
    }
};

// Colour groups: set from a table {r, g, b} or a colour object; read as a table {r, g, b} copy of the stored value.
template <>
struct QV::LuaGlobalPropertyValue<vfxColour> {
    static void Read(IStack& stack, vfxColour& scratch);
    static void PushStored(IStack& stack, const char* group, const char* name);
    static void PushCopy(IStack& stack, const vfxColour& value);
};

// Registers the creators of the effects' global property groups: "v3" and "int3" (each unless the name
// has one).
void qv_VFX_RegisterGlobalPropertyCreators();

// Base values (the collection itself) and one spread per base value.
template <class T>
class RangedProperty;

template <>
class RangedProperty<float> : public QV::CLuaCollection<float> {
public:
    ~RangedProperty() override = default;

    // Both lists become exactly three entries long; added entries are 0, kept ones keep their values.
    void Reset() {
        Resize(3);
        variations.Resize(3);
    }
    // values[k] + r * variations[k], one random factor shared by the components.
    float Draw(std::uint32_t k, float r) const {
        const float spread = k < variations.count() ? variations[k] : 0.0f;
        return (*this)[k] + r * spread;
    }

    QV::CLuaCollection<float> variations;
};
