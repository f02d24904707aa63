// QV::CGameScriptTest and QV::CGameScriptGlobal: the two classes of the scripting host's self-test, which
// proves that native objects can be published to scripts and called from them, once through a pushed
// argument and once through a global.
//
// Both are ordinary bound classes registered under the one class name "Test", each with a single method
// that takes one text and writes it to the debug trace: "test" ("C++ called - %s") and "do_stuff"
// ("C++ do_stuff - %s"). Whichever class registered "Test" last owns the metatable that new wrappers
// get, so the self-test registers each class right before it publishes that class's object. A wrapper
// of one class that ends up with the other's metatable cannot run the other's method on it: the
// object's type tag turns the call into "Invalid object reference passed to C++".
//
// Threads: the self-test takes the host's lock for its whole run.
#pragma once

#include <string>

#include "engine/scripting/binding/qv_LuaClass.h"

namespace QV {

class CGameScriptTest : public CLuaClass<CGameScriptTest> {
public:
    static constexpr const char* kLuaClassName = "Test";
    static constexpr bool kLuaConstructible = false;
    static const LuaClassMethod<CGameScriptTest> kLuaMethods[];

    // "test"(text): writes "C++ called - <text>" to the debug trace; no results.
    int test(IStack& stack);
};

class CGameScriptGlobal : public CLuaClass<CGameScriptGlobal> {
public:
    static constexpr const char* kLuaClassName = "Test";
    static constexpr bool kLuaConstructible = false;
    static const LuaClassMethod<CGameScriptGlobal> kLuaMethods[];

    // "do_stuff"(text): writes "C++ do_stuff - <text>" to the debug trace; no results.
    int do_stuff(IStack& stack);
};

}  // namespace QV

// The host's self-test: registers "Test" with CGameScriptTest's methods, calls
// function( the_thing ) the_thing:test( 'hello C++' ) end with a pushed CGameScriptTest, then publishes a
// CGameScriptGlobal as the global "THING" (registering "Test" again), calls THING:do_stuff( 'hello C++' )
// and clears "THING". Both objects are released from the object cache when it returns. Runs under the
// host's lock. Returns 0 when both calls ran, else the Lua status of the first failure, whose message is
// stored in *error when given (and logged).
int qv_LuaScript_SelfTest(QV::ILuaStateProvider& host, std::string* error = nullptr);
