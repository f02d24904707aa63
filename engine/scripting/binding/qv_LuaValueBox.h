// qv_LuaValueBox: how engine values and objects sit inside Lua userdata.
//
// A boxed value is a box whose first word points at the value: a copy box points at its own storage that
// follows, a reference box at a value that lives elsewhere (a matrix row, a member of a native object) and
// that it does not own; a handle box holds an object pointer alone (lumps, dynamics objects, images; a
// tracked handle is one value per object and state, emptied when the object dies, qv_LuaHosts.h); a
// native object bound through a class is held by its address directly. The Lua value is a full userdata
// whose payload begins with the cell (the box pointer, the class name and a type tag), with the class
// metatable set on it; the box itself lives in the same payload, right after the cell, so Lua's collector
// accounts for its memory and a value costs one allocation. The garbage hook releases what a box owns
// (a wide string's text), never a referenced value.
//
// The cell also carries a type tag: a pointer unique to the class (for the value types, their name
// constant; for bound classes, a per-class static, since two classes may share a Lua name). Every read
// checks the tag before the box is used, so a userdata of another class (or one whose metatable a script
// replaced, or a zero-sized userdata a script made) is refused as an invalid reference instead of being
// reinterpreted. Type tests by class name (isClass) compare the cell's class name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/stack/qv_LuaTypes.h"
#include "engine/system/containers/qv_FlagBits.h"

namespace QV {
class CLuaStack;
class LuaWrapRecord;
}

// The payload of every userdata the layer makes for a boxed value or a bound object.
struct qvLuaCell {
    void* box;              // the box (or the object) the value stands for; null for an empty value
    const char* type_name;  // the name of the class the cell was made for
    const void* tag;        // the class's type tag
    std::uint32_t flags;    // the kQvLuaCell bits below
};

// The bits of qvLuaCell::flags.
inline constexpr std::uint32_t kQvLuaCellOwned = 0x1;      // the object was made by Lua and dies with this value
// box is a qvLuaObjectBox (every push of an object or an element sets it): a release clears its object
inline constexpr std::uint32_t kQvLuaCellObjectBox = 0x2;
inline constexpr std::uint32_t kQvLuaCellHandleBox = 0x4;  // box is a tracked qvLuaHandleBox: a release clears its object
inline constexpr std::uint32_t kQvLuaCellClassObject = 0x8;  // box is an object of a bound class: a release clears it
// The cell is its object's cell in its state's table of cells (qv_LuaHosts.h). An object a script makes
// gets there at the first native use of its cell, which is the first moment native code can push it.
inline constexpr std::uint32_t kQvLuaCellTracked = 0x10;
static_assert(qv_FlagBits_Distinct({kQvLuaCellOwned, kQvLuaCellObjectBox, kQvLuaCellHandleBox, kQvLuaCellClassObject,
                                    kQvLuaCellTracked}),
              "one meaning per bit");

// Where an owner value finds its object now: null once the object is gone (released, deleted, or its
// list cleared). owner is the Lua value's own payload, which the references made through it keep alive.
using qvLuaOwnerObject = void* (*)(void* owner);

// How references to an object's members are found through the Lua value that stands for the object
// (qv_LuaPushMemberRef): the payload, how it reaches the object, and the object's size when the binding
// knows it (0: a member is anything within 2 GiB after the object's address).
struct qvLuaMemberOwner {
    qvLuaOwnerObject objectOf = nullptr;  // null: the value owns no members (references are plain)
    void* owner = nullptr;
    std::size_t size = 0;
};

// How many times an element owner's content was replaced wholesale (see qvLuaValueBox); null for owners
// whose elements only ever move.
using qvLuaReplacementCount = std::uint32_t (*)(void* owner);

// A copy or reference box of a plain value. An element reference (an element of a growable array, which
// moves when the array grows) has no value pointer: resolve finds the element afresh on every access from
// its owner and position, and answers null once the position is past the end. Where the owner counts its
// replacements, the reference also keeps the count it was made at: once the content was replaced, the
// position holds another element, and the reference designates nothing (scripts may keep references
// for as long as they like).
template <class T>
struct qvLuaValueBox {
    T* value;
    T storage;
    T* (*resolve)(void* owner, std::uint32_t position);
    void* owner;
    std::uint32_t position;
    std::uint32_t replacement = 0;
    qvLuaReplacementCount replacementOf = nullptr;
    qvLuaOwnerObject objectOf = nullptr;  // a member reference: the member at offset position of this object
};

// Whether an element reference's owner was replaced since the reference was made.
inline bool qv_LuaElementReplaced(qvLuaReplacementCount replacementOf, void* owner, std::uint32_t replacement) {
    return replacementOf && replacementOf(owner) != replacement;
}

// The value a box designates now (null for a reference to nothing).
template <class T>
T* qv_LuaBoxTarget(const qvLuaValueBox<T>* box) {
    if (box->value) return box->value;
    if (box->objectOf) {
        auto* object = static_cast<char*>(box->objectOf(box->owner));
        return object ? reinterpret_cast<T*>(object + box->position) : nullptr;
    }
    if (!box->resolve || qv_LuaElementReplaced(box->replacementOf, box->owner, box->replacement)) return nullptr;
    return box->resolve(box->owner, box->position);
}

// A handle box.
struct qvLuaHandleBox {
    void* object;
};

// A box of a native object of a value-type binding (collections, auto objects). The object is either held
// directly (object) or, for an element of a growable array, found afresh on every access (resolve, owner,
// position; null once the position is past the end), like an element reference of a plain value.
struct qvLuaObjectBox {
    void* object;
    void* (*resolve)(void* owner, std::uint32_t position);
    void* owner;
    std::uint32_t position;
    std::uint32_t flags;  // kQvLuaCellOwned: the object was made by Lua and dies with this value
    const void* binding = nullptr;  // the class record of an auto object's value (qv_LuaAutoClass.h)
    std::uint32_t replacement = 0;  // an element's owner's replacement count when it was pushed
    qvLuaReplacementCount replacementOf = nullptr;
    qvLuaOwnerObject objectOf = nullptr;  // a member: the object at offset position of this owner's object
};

// The object the box designates now (null for none).
inline void* qv_LuaObjectBoxTarget(const qvLuaObjectBox* box) {
    if (!box) return nullptr;
    if (box->object) return box->object;
    if (box->objectOf) {
        auto* object = static_cast<char*>(box->objectOf(box->owner));
        return object ? object + box->position : nullptr;
    }
    if (!box->resolve || qv_LuaElementReplaced(box->replacementOf, box->owner, box->replacement)) return nullptr;
    return box->resolve(box->owner, box->position);
}

// The same for a box given untyped (a source reader of the accessors).
inline void* qv_LuaObjectBoxTargetOf(void* box) { return qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box)); }

// Class names of the engine value types (one address each, so tags compare by pointer first).
inline constexpr char kQvLuaClassWideString[] = "widestr";
inline constexpr char kQvLuaClassV2[] = "qvV2";
inline constexpr char kQvLuaClassV3[] = "qvV3";
inline constexpr char kQvLuaClassV4[] = "qvV4";
inline constexpr char kQvLuaClassColour[] = "qvColour";
inline constexpr char kQvLuaClassM22[] = "qvM22";
inline constexpr char kQvLuaClassM34[] = "qvM34";
inline constexpr char kQvLuaClassLump[] = "qvLump";
inline constexpr char kQvLuaClassDynObject[] = "qvDynObject";
inline constexpr char kQvLuaClassImage[] = "qvImage";

// Whether two class tags name the same class.
bool qv_LuaSameClass(const char* a, const char* b);
// The cell of a full userdata made by the layer (null for anything else, including a userdata too small
// to hold a cell).
qvLuaCell* qv_LuaToCell(lua_State* L, int index);
// The cell at index when it carries the tag, else null.
qvLuaCell* qv_LuaToCellOf(lua_State* L, int index, const void* tag);
// Pushes a new userdata whose cell holds box, the class name and the tag (the name itself when none is
// given), with the class metatable (none when the class is not registered). Returns the cell.
qvLuaCell* qv_LuaPushCell(lua_State* L, void* box, const char* type_name, const void* tag = nullptr,
                          std::uint32_t flags = 0);
// The same with room for a box of box_size bytes after the cell; the cell's box points at that room,
// which the caller fills.
qvLuaCell* qv_LuaPushCellWithBox(lua_State* L, std::size_t box_size, const char* type_name);

// Pushes a copy box of the value, or a reference box of value.
template <class T>
void qv_LuaPushValueCopy(lua_State* L, const T& value, const char* type_name);
template <class T>
void qv_LuaPushValueRef(lua_State* L, T* value, const char* type_name);
// Pushes an element reference (see qvLuaValueBox) that keeps the value on the top alive (its owner's Lua
// value, when it has one; nil for none) and pops that value.
// With replacementOf, the reference designates nothing once the owner's content was replaced.
template <class T>
void qv_LuaPushElementRef(lua_State* L, T* (*resolve)(void* owner, std::uint32_t position), void* owner,
                          std::uint32_t position, const char* type_name,
                          qvLuaReplacementCount replacementOf = nullptr);
// Member references: a reference to a value inside the object whose own field reader or method is
// running (the receiver, QV::LuaReceiverScope: a value of an auto class, an object of a bound class, a
// tracked handle such as a dynamics object, a pedestrian record). It is found through the receiver's
// value on every use (its qvLuaMemberOwner) and keeps that value alive, so it never outlives the object:
// once the object is destroyed (or its value let go of it) it is an invalid reference. Outside such a
// reader or method, or for a value that owns no members, it is a plain reference (the owner keeps the
// value alive, as with any reference it hands out). The stack's reference pushes (push_qvV3Ref and the
// like) make these.
template <class T>
void qv_LuaPushMemberRef(lua_State* L, T* member, const char* type_name);
// The same for a member that is an object of a value-type binding (a collection).
void qv_LuaPushMemberObject(lua_State* L, void* member, const char* type_name);
// The same outside a field reader (a method's result): the owner is the object whose cell is tracked
// under key (qv_LuaHosts.h).
void qv_LuaPushMemberObjectOf(lua_State* L, const void* key, void* member, const char* type_name);

// How the references made through the value of this cell find its object: an object box's object, a
// tracked handle's, a bound class's; a cell of any other kind owns no members.
qvLuaMemberOwner qv_LuaCellMemberOwner(qvLuaCell* cell);
// The owner function of a bound class's cell (owner: the cell): its object, null once released.
void* qv_LuaClassCellObject(void* owner);

// Pushes a handle box of the object.
void qv_LuaPushHandle(lua_State* L, void* object, const char* type_name);
// Pushes the object's handle value in this state, made once and tracked (qv_LuaHosts.h) with the states
// noted in wraps: when the object dies and releases wraps, every copy of the value holds no object and
// every member reference made through it is invalid. A null object is an untracked empty handle.
void qv_LuaPushTrackedHandle(lua_State* L, void* object, const char* type_name, QV::LuaWrapRecord& wraps);
// Pushes an object box holding the object (nil for null).
qvLuaObjectBox* qv_LuaPushObject(lua_State* L, void* object, const char* type_name, std::uint32_t flags = 0);
// Pushes an object box of an element (see qvLuaObjectBox) that keeps the value on the top alive (the Lua
// value of the element's owner; nil for none) and pops that value.
void qv_LuaPushObjectElement(lua_State* L, void* (*resolve)(void* owner, std::uint32_t position), void* owner,
                             std::uint32_t position, const char* type_name,
                             qvLuaReplacementCount replacementOf = nullptr);

// The strict reader of boxed arguments: reads the userdata at position 1 and returns the box in its cell.
// A cell of another class, or a null box, raises "Invalid object reference passed to C++"; a value that
// is not a full userdata prints the Lua call stack and gives null. Position 1 is removed in every case
// that returns. A light userdata is refused like any other value that is not a full userdata: taking its
// pointer as a cell would let any light userdata a script passes on reach native code as a box.
void* qv_LuaReadBox(QV::CLuaStack& stack, const void* tag);
// The reader of optional boxed arguments: a nil at position 1 is removed and gives null without a word;
// anything else is read as qv_LuaReadBox reads it.
void* qv_LuaReadBoxOrNil(QV::CLuaStack& stack, const void* tag);
// The same for a handle box: the object pointer (a null object also raises).
void* qv_LuaReadHandle(QV::CLuaStack& stack, const void* tag);

extern template void qv_LuaPushValueCopy<qvV2>(lua_State*, const qvV2&, const char*);
extern template void qv_LuaPushValueCopy<qvV3>(lua_State*, const qvV3&, const char*);
extern template void qv_LuaPushValueCopy<qvV4>(lua_State*, const qvV4&, const char*);
extern template void qv_LuaPushValueCopy<qvColour>(lua_State*, const qvColour&, const char*);
extern template void qv_LuaPushValueCopy<qvM22>(lua_State*, const qvM22&, const char*);
extern template void qv_LuaPushValueCopy<qvM34>(lua_State*, const qvM34&, const char*);
extern template void qv_LuaPushValueRef<qvV2>(lua_State*, qvV2*, const char*);
extern template void qv_LuaPushValueRef<qvV3>(lua_State*, qvV3*, const char*);
extern template void qv_LuaPushValueRef<qvV4>(lua_State*, qvV4*, const char*);
extern template void qv_LuaPushValueRef<qvColour>(lua_State*, qvColour*, const char*);
extern template void qv_LuaPushValueRef<qvM22>(lua_State*, qvM22*, const char*);
extern template void qv_LuaPushValueRef<qvM34>(lua_State*, qvM34*, const char*);
extern template void qv_LuaPushElementRef<qvV2>(lua_State*, qvV2* (*)(void*, std::uint32_t), void*, std::uint32_t,
                                                const char*, qvLuaReplacementCount);
extern template void qv_LuaPushElementRef<qvV3>(lua_State*, qvV3* (*)(void*, std::uint32_t), void*, std::uint32_t,
                                                const char*, qvLuaReplacementCount);
extern template void qv_LuaPushMemberRef<qvV2>(lua_State*, qvV2*, const char*);
extern template void qv_LuaPushMemberRef<qvV3>(lua_State*, qvV3*, const char*);
extern template void qv_LuaPushMemberRef<qvV4>(lua_State*, qvV4*, const char*);
extern template void qv_LuaPushMemberRef<qvColour>(lua_State*, qvColour*, const char*);
extern template void qv_LuaPushMemberRef<qvM22>(lua_State*, qvM22*, const char*);
extern template void qv_LuaPushMemberRef<qvM34>(lua_State*, qvM34*, const char*);
