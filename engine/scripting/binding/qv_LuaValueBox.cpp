/*
 * Builds and reads the userdata through which scripts hold engine values and objects. Each one
 * starts with a qvLuaCell whose tag names its class and whose box pointer leads to the payload,
 * either right behind the cell or in the caller's memory. A push stores a copy, a plain pointer,
 * or an owner with a position inside it; the last kind also keeps the owner's Lua value alive.
 * Member pushes take their owner from the receiver scope that the binding opened around the
 * running method, and fall back to a plain pointer without one. Reads check the tag and consume
 * the argument.
 */
#include "engine/scripting/binding/qv_LuaValueBox.h"

#include <cstring>

#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/state/qv_LuaHosts.h"
#include "engine/scripting/stack/qv_LuaStack.h"

bool qv_LuaSameClass(const char* a, const char* b) {
    // Two null names are not the same class, although the pointers are equal.
    if (a == b) return a != nullptr;
    return a && b && std::strcmp(a, b) == 0;
}

qvLuaCell* qv_LuaToCell(lua_State* L, int index) {
    // Only the size is tested here, so the result may belong to another class; qv_LuaToCellOf adds
    // that check.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(qvLuaCell)) return nullptr;
    return static_cast<qvLuaCell*>(lua_touserdata(L, index));
}

qvLuaCell* qv_LuaToCellOf(lua_State* L, int index, const void* tag) {
    qvLuaCell* cell = qv_LuaToCell(L, index);
    // Tags are compared by address, not by text. A cell pushed without a tag of its own carries
    // its type_name pointer, so a reader must pass that very pointer, and an equal string stored
    // elsewhere does not match. A null tag matches nothing.
    return cell && tag && cell->tag == tag ? cell : nullptr;
}

qvLuaCell* qv_LuaPushCell(lua_State* L, void* box, const char* type_name, const void* tag, std::uint32_t flags) {
    auto* cell = static_cast<qvLuaCell*>(lua_newuserdata(L, sizeof(qvLuaCell)));
    cell->box = box;
    cell->type_name = type_name;
    cell->tag = tag ? tag : type_name;
    cell->flags = flags;
    // The metatable comes after the fields, so no "__gc" can meet a half-filled cell.
    qv_LuaPushClassMetatable(L, type_name);
    lua_setmetatable(L, -2);
    return cell;
}

qvLuaCell* qv_LuaPushCellWithBox(lua_State* L, std::size_t box_size, const char* type_name) {
    // The payload's alignment (Lua's maximal alignment) holds for the box too: the cell is a multiple of 8.
    static_assert(sizeof(qvLuaCell) % 8 == 0);
    // Cell and box share one block, so Lua frees both together: a box_size of 16 allocates
    // sizeof(qvLuaCell) + 16 bytes and the box starts right behind the cell. Its bytes are
    // uninitialised on return, so every push in this file fills its box at once.
    auto* cell = static_cast<qvLuaCell*>(lua_newuserdata(L, sizeof(qvLuaCell) + box_size));
    cell->box = cell + 1;
    cell->type_name = type_name;
    cell->tag = type_name;
    cell->flags = 0;
    qv_LuaPushClassMetatable(L, type_name);
    lua_setmetatable(L, -2);
    return cell;
}

namespace {

template <class T>
qvLuaValueBox<T>* qvLuaPushEmptyValueBox(lua_State* L, const char* type_name) {
    auto* box = static_cast<qvLuaValueBox<T>*>(qv_LuaPushCellWithBox(L, sizeof(qvLuaValueBox<T>), type_name)->box);
    // Lua does not clear new userdata, so each field is set, and a caller then fills only those
    // its kind of reference uses.
    box->value = nullptr;
    box->storage = T{};
    box->resolve = nullptr;
    box->owner = nullptr;
    box->position = 0;
    box->replacement = 0;
    box->replacementOf = nullptr;
    box->objectOf = nullptr;
    return box;
}

}  // namespace

template <class T>
void qv_LuaPushValueCopy(lua_State* L, const T& value, const char* type_name) {
    auto* box = qvLuaPushEmptyValueBox<T>(L, type_name);
    box->storage = value;
    // The pointer leads into the userdata itself, which Lua does not move, so it holds for the
    // value's whole life. Scripts change this copy and not the source.
    box->value = &box->storage;
}

template <class T>
void qv_LuaPushValueRef(lua_State* L, T* value, const char* type_name) {
    // Nothing here keeps the target alive, so it must outlive the Lua value.
    qvLuaPushEmptyValueBox<T>(L, type_name)->value = value;
}

namespace {

// Moves the value below the new userdata on the top into the userdata's environment table, so it lives as
// long as the userdata does.
void qvLuaKeepBelow(lua_State* L) {
    // The stack goes from (kept, userdata) to (kept, userdata, table); the kept value at -3
    // becomes entry 1, lua_setfenv pops the table, and lua_remove drops the kept value. One slot
    // fewer remains, with the userdata on the top.
    lua_createtable(L, 1, 0);
    lua_pushvalue(L, -3);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);
    lua_remove(L, -2);
}

}  // namespace

template <class T>
void qv_LuaPushElementRef(lua_State* L, T* (*resolve)(void* owner, std::uint32_t position), void* owner,
                          std::uint32_t position, const char* type_name, qvLuaReplacementCount replacementOf) {
    // The owner's Lua value must be on the top when this is called, and the new reference takes
    // its place. The box stores owner and position instead of an address, so the element can be
    // looked up afresh when it is used.
    auto* box = qvLuaPushEmptyValueBox<T>(L, type_name);
    box->resolve = resolve;
    box->owner = owner;
    box->position = position;
    box->replacementOf = replacementOf;
    // The owner is asked for its count now, so it must be alive at this point; without a counter
    // the box holds 0.
    box->replacement = replacementOf ? replacementOf(owner) : 0;
    qvLuaKeepBelow(L);
}

qvLuaObjectBox* qv_LuaPushObject(lua_State* L, void* object, const char* type_name, std::uint32_t flags) {
    if (!object) {
        // A null object becomes nil and no box is returned, so callers that go on to fill the box
        // must test the result.
        lua_pushnil(L);
        return nullptr;
    }
    qvLuaCell* cell = qv_LuaPushCellWithBox(L, sizeof(qvLuaObjectBox), type_name);
    // Tells qv_LuaCellMemberOwner how to read this box; the flags argument goes into the box, not
    // into the cell.
    cell->flags |= kQvLuaCellObjectBox;
    auto* box = static_cast<qvLuaObjectBox*>(cell->box);
    *box = qvLuaObjectBox{object, nullptr, nullptr, 0, flags};
    return box;
}

void qv_LuaPushObjectElement(lua_State* L, void* (*resolve)(void* owner, std::uint32_t position), void* owner,
                             std::uint32_t position, const char* type_name,
                             qvLuaReplacementCount replacementOf) {
    // The object counterpart of qv_LuaPushElementRef, with the same demand for the owner's value
    // on the top. The object pointer stays null and the lookup fields are set instead.
    qvLuaCell* cell = qv_LuaPushCellWithBox(L, sizeof(qvLuaObjectBox), type_name);
    cell->flags |= kQvLuaCellObjectBox;
    auto* box = static_cast<qvLuaObjectBox*>(cell->box);
    *box = qvLuaObjectBox{nullptr, resolve, owner, position, 0};
    box->replacementOf = replacementOf;
    box->replacement = replacementOf ? replacementOf(owner) : 0;
    qvLuaKeepBelow(L);
}

namespace {

void* qvLuaObjectBoxOwnerObject(void* owner) { return qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(owner)); }
// Reads the pointer at the time of the call, so a handle that has been cleared gives null and not
// the old object.
void* qvLuaHandleOwnerObject(void* owner) { return static_cast<qvLuaHandleBox*>(owner)->object; }


// With the owner's Lua value on the top: when its object holds member, the value stays and the member's
// offset is given; else it is popped.
bool qvLuaOwnerHolds(lua_State* L, const qvLuaMemberOwner& owner, const void* member, std::uint32_t* offset) {
    const auto* object = owner.objectOf ? static_cast<const char*>(owner.objectOf(owner.owner)) : nullptr;
    const auto* at = static_cast<const char*>(member);
    // An owner without a known size accepts offsets below 2^31, which still fit the 32-bit offset.
    // With an object at 0x1000 and a size of 0x80, a member at 0x1040 gives offset 64; with a size
    // of 0x40 it is refused, as 64 is not below 64.
    const std::ptrdiff_t limit = owner.size ? static_cast<std::ptrdiff_t>(owner.size) : std::ptrdiff_t{1} << 31;
    if (object && at >= object && at - object < limit) {
        *offset = static_cast<std::uint32_t>(at - object);
        return true;
    }
    lua_pop(L, 1);
    return false;
}

// A member reference (owner's Lua value on the top, popped and kept alive by the reference).
template <class T>
void qvLuaPushMemberElement(lua_State* L, const qvLuaMemberOwner& owner, std::uint32_t offset, const char* type_name) {
    // The resolver is null here: objectOf, set just below, gives the object's start, and the
    // position field carries the member's byte offset.
    qv_LuaPushElementRef<T>(L, nullptr, owner.owner, offset, type_name);
    static_cast<qvLuaValueBox<T>*>(qv_LuaToCell(L, -1)->box)->objectOf = owner.objectOf;
}

void qvLuaPushMemberObjectElement(lua_State* L, const qvLuaMemberOwner& owner, std::uint32_t offset,
                                  const char* type_name) {
    qv_LuaPushObjectElement(L, nullptr, owner.owner, offset, type_name);
    static_cast<qvLuaObjectBox*>(qv_LuaToCell(L, -1)->box)->objectOf = owner.objectOf;
}

}  // namespace

// For a class object the owner is the cell itself, since its box pointer is the object.
void* qv_LuaClassCellObject(void* owner) { return static_cast<qvLuaCell*>(owner)->box; }

qvLuaMemberOwner qv_LuaCellMemberOwner(qvLuaCell* cell) {
    // A cell whose box was cleared by collection owns no members.
    if (!cell || !cell->box) return {};
    // The owner pointers lead into the userdata's own memory, which is why a member reference has
    // to keep that Lua value alive. The size of 0 means unknown, and a cell with none of the three
    // flags, such as a plain vector, gives an empty owner.
    if (cell->flags & kQvLuaCellObjectBox) return {&qvLuaObjectBoxOwnerObject, cell->box, 0};
    if (cell->flags & kQvLuaCellHandleBox) return {&qvLuaHandleOwnerObject, cell->box, 0};
    if (cell->flags & kQvLuaCellClassObject) return {&qv_LuaClassCellObject, cell, 0};
    return {};
}

template <class T>
void qv_LuaPushMemberRef(lua_State* L, T* member, const char* type_name) {
    std::uint32_t offset = 0;
    // Owner and value come from the same innermost scope. A member 48 bytes into the receiver's
    // object is stored as offset 48 under that owner. Outside a scope the owner is empty, the
    // pushed nil is popped again and the plain pointer is used.
    const qvLuaMemberOwner owner = qv_LuaValue_ReceiverOwner(L);
    qv_LuaValue_PushReceiver(L);
    if (qvLuaOwnerHolds(L, owner, member, &offset)) {
        qvLuaPushMemberElement<T>(L, owner, offset, type_name);
    } else {
        qv_LuaPushValueRef(L, member, type_name);
    }
}

namespace {

// With the owner's Lua value on the top (popped): the member object, found through the owner when it
// holds it.
void qvLuaPushMemberObjectOrPlain(lua_State* L, const qvLuaMemberOwner& owner, void* member, const char* type_name) {
    std::uint32_t offset = 0;
    if (qvLuaOwnerHolds(L, owner, member, &offset)) {
        qvLuaPushMemberObjectElement(L, owner, offset, type_name);
    } else {
        // A null member is never held by an owner, so it arrives here and becomes nil.
        qv_LuaPushObject(L, member, type_name);
    }
}

}  // namespace

void qv_LuaPushMemberObject(lua_State* L, void* member, const char* type_name) {
    const qvLuaMemberOwner owner = qv_LuaValue_ReceiverOwner(L);
    qv_LuaValue_PushReceiver(L);
    qvLuaPushMemberObjectOrPlain(L, owner, member, type_name);
}

void qv_LuaPushMemberObjectOf(lua_State* L, const void* key, void* member, const char* type_name) {
    // Finds the owner by key in the table of object cells instead of through the running method.
    // The lookup replaces the key with the cell, and removing the table leaves one value. When the
    // slot holds no table, its value stays in that place and yields an empty owner.
    qv_LuaPushRegistrySlot(L, QV::kLuaRegObjectCells);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<void*>(key));
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    qvLuaPushMemberObjectOrPlain(L, qv_LuaCellMemberOwner(qv_LuaToCell(L, -1)), member, type_name);
}

void qv_LuaPushHandle(lua_State* L, void* object, const char* type_name) {
    // A null object still makes a handle, not nil; qv_LuaReadHandle raises when it is read.
    static_cast<qvLuaHandleBox*>(qv_LuaPushCellWithBox(L, sizeof(qvLuaHandleBox), type_name)->box)->object = object;
}

void qv_LuaPushTrackedHandle(lua_State* L, void* object, const char* type_name, QV::LuaWrapRecord& wraps) {
    // The object's address is the tracking key, so a null handle is made new each time and is not
    // tracked.
    if (!object) {
        qv_LuaPushHandle(L, nullptr, type_name);
        return;
    }
    // An object that already has a cell of this type gets that one pushed again instead of a
    // second.
    if (qv_Lua_PushTrackedCell(L, object, type_name)) return;
    qvLuaCell* cell = qv_LuaPushCellWithBox(L, sizeof(qvLuaHandleBox), type_name);
    static_cast<qvLuaHandleBox*>(cell->box)->object = object;
    // The flag lets references to the object's members be found through this handle.
    cell->flags |= kQvLuaCellHandleBox;
    qv_Lua_TrackCell(L, object, wraps);
}

void* qv_LuaReadBox(QV::CLuaStack& stack, const void* tag) {
    lua_State* L = stack.getState();
    // An argument that is no full userdata is reported by a traceback, consumed and returned as
    // null, while a userdata of the wrong class or with a cleared box raises.
    if (lua_type(L, 1) != LUA_TUSERDATA) {
        stack.printTraceback();
        stack.popFirst();
        return nullptr;
    }
    qvLuaCell* cell = qv_LuaToCellOf(L, 1, tag);
    if (!cell || !cell->box) qv_LuaRaiseError(L, "Invalid object reference passed to C++");
    void* box = cell->box;
    // Removing the argument moves the next one to index 1, so successive reads take the arguments
    // in order.
    stack.popFirst();
    return box;
}

void* qv_LuaReadBoxOrNil(QV::CLuaStack& stack, const void* tag) {
    if (stack.isNil(1)) {
        // The nil is consumed as well, so the next read starts at the argument after it.
        stack.popFront(1);
        return nullptr;
    }
    return qv_LuaReadBox(stack, tag);
}

void* qv_LuaReadHandle(QV::CLuaStack& stack, const void* tag) {
    void* box = qv_LuaReadBox(stack, tag);
    if (!box) return nullptr;
    void* object = static_cast<qvLuaHandleBox*>(box)->object;
    // The argument is already off the stack here; only a handle that holds no object raises, while
    // a missing box has returned null above.
    if (!object) qv_LuaRaiseError(stack.getState(), "Invalid object reference passed to C++");
    return object;
}

// The template bodies exist only in this file, so other files can link against just the types
// listed here; a new value type needs its own lines.
template void qv_LuaPushValueCopy<qvV2>(lua_State*, const qvV2&, const char*);
template void qv_LuaPushValueCopy<qvV3>(lua_State*, const qvV3&, const char*);
template void qv_LuaPushValueCopy<qvV4>(lua_State*, const qvV4&, const char*);
template void qv_LuaPushValueCopy<qvColour>(lua_State*, const qvColour&, const char*);
template void qv_LuaPushValueCopy<qvM22>(lua_State*, const qvM22&, const char*);
template void qv_LuaPushValueCopy<qvM34>(lua_State*, const qvM34&, const char*);
template void qv_LuaPushValueRef<qvV2>(lua_State*, qvV2*, const char*);
template void qv_LuaPushValueRef<qvV3>(lua_State*, qvV3*, const char*);
template void qv_LuaPushValueRef<qvV4>(lua_State*, qvV4*, const char*);
template void qv_LuaPushValueRef<qvColour>(lua_State*, qvColour*, const char*);
template void qv_LuaPushValueRef<qvM22>(lua_State*, qvM22*, const char*);
template void qv_LuaPushValueRef<qvM34>(lua_State*, qvM34*, const char*);
template void qv_LuaPushElementRef<qvV2>(lua_State*, qvV2* (*)(void*, std::uint32_t), void*, std::uint32_t,
                                         const char*, qvLuaReplacementCount);
template void qv_LuaPushElementRef<qvV3>(lua_State*, qvV3* (*)(void*, std::uint32_t), void*, std::uint32_t,
                                         const char*, qvLuaReplacementCount);
template void qv_LuaPushMemberRef<qvV2>(lua_State*, qvV2*, const char*);
template void qv_LuaPushMemberRef<qvV3>(lua_State*, qvV3*, const char*);
template void qv_LuaPushMemberRef<qvV4>(lua_State*, qvV4*, const char*);
template void qv_LuaPushMemberRef<qvColour>(lua_State*, qvColour*, const char*);
template void qv_LuaPushMemberRef<qvM22>(lua_State*, qvM22*, const char*);
template void qv_LuaPushMemberRef<qvM34>(lua_State*, qvM34*, const char*);
