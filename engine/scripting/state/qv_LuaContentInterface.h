// CLuaContentInterface: the content system's face in scripts, the global "content".
//
// One instance exists while the content system runs (made by its start-up, deleted by its shut-down);
// a state publishes it when the state is set up, so a state made before the content system sees
// "content" as nil. Its one method, "set_token_replacement"(token, replacement), hands both texts to the
// content system's path-token table through a hook that the content system installs (the content
// library sits above this one); without the hook it does nothing.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"

// What the content system answers for its Lua interface.
struct qvLuaContentHooks {
    // Sets (or replaces) the replacement text of a content path token.
    void (*set_token_replacement)(const char* token, const char* replacement);
};

// Installs the hooks (null removes them); the table must stay valid while installed.
void qv_LuaContent_SetHooks(const qvLuaContentHooks* hooks);

class CLuaContentInterface : public QV::CLuaClass<CLuaContentInterface> {
public:
    static constexpr const char* kLuaClassName = "CLuaContentInterface";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CLuaContentInterface> kLuaMethods[];

    // The one instance (null while the content system is not running).
    static CLuaContentInterface* Get();
    // Made and deleted by the content system's start-up and shut-down.
    static CLuaContentInterface* Create();
    static void Destroy();

    int set_token_replacement(IStack& stack);
};

// Registers the class on the state and sets the global "content" to the interface's wrapper (nil when
// there is no instance). Runs under the state's lock.
void qv_LuaPublishContentInterface(lua_State* L);
