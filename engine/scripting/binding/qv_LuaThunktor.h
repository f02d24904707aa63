// Thunktors: native callables handed to Lua as closures that own them.
//
// A QV::ILuaThunktor is one Lua-callable bound function; QV::CLuaThunktor<T> binds a member function of T
// to an object. qv_LuaPushThunktorClosure pushes a closure whose single upvalue is a userdata holding the
// thunktor; the userdata's metatable (registry slot 8, made on first use) has only "__gc", which deletes
// the thunktor, so the closure owns it. The call checks the declared result count against the values on
// the stack ("call parameter mismatch - too many or too few a parameter count declared in call back").
#pragma once

#include "engine/scripting/stack/qv_LuaStack.h"

namespace QV {

class ILuaThunktor {
public:
    virtual ~ILuaThunktor() = default;
    // Takes its arguments from the stack, pushes its results and returns how many.
    virtual int Call(CLuaStack& stack) = 0;
};

template <class T>
class CLuaThunktor : public ILuaThunktor {
public:
    using Method = int (T::*)(IStack&);
    CLuaThunktor(T* object, Method method) : m_object(object), m_method(method) {}
    int Call(CLuaStack& stack) override { return (m_object->*m_method)(stack); }

private:
    T* m_object;
    Method m_method;
};

}  // namespace QV

// Pushes a closure that calls the thunktor and owns it (deleted when the closure is collected). A null
// thunktor pushes nil. When the closure cannot be made, the thunktor is deleted before Lua's memory error
// travels on.
void qv_LuaPushThunktorClosure(lua_State* L, QV::ILuaThunktor* thunktor);
// Pushes a closure that calls method on object (a new CLuaThunktor<T> owned by the closure; the object is
// not owned and must outlive it).
template <class T>
void qv_LuaPushMethodClosure(lua_State* L, T* object, int (T::*method)(IStack&)) {
    qv_LuaPushThunktorClosure(L, new QV::CLuaThunktor<T>(object, method));
}
// Pushes the thunktor metatable (registry slot 8), making it first when needed.
void qv_LuaPushThunkMetatable(lua_State* L);
// The "__gc" of thunktor userdata and the body of the closures.
int qv_LuaThunktorGc(lua_State* L);
int qv_LuaCallThunktor(lua_State* L);
