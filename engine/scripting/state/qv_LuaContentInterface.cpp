/*
 * Gives Lua scripts a "content" global whose one method forwards token replacements to a hook the
 * host installs. The single interface object and the hook table are held as atomic pointers in the
 * shared Lua layer.
 */
#include "engine/scripting/state/qv_LuaContentInterface.h"

#include <atomic>
#include <string>

#include "engine/scripting/state/qv_LuaLayer.h"

const QV::LuaClassMethod<CLuaContentInterface> CLuaContentInterface::kLuaMethods[] = {
    {"set_token_replacement", &CLuaContentInterface::set_token_replacement},
    {nullptr, nullptr},
};

// Only the pointer is stored, so the table must outlive its use.
void qv_LuaContent_SetHooks(const qvLuaContentHooks* hooks) { qv_Lua_Layer().content_hooks.store(hooks); }

CLuaContentInterface* CLuaContentInterface::Get() { return qv_Lua_Layer().content_interface.load(); }

CLuaContentInterface* CLuaContentInterface::Create() {
    if (CLuaContentInterface* existing = Get()) return existing;
    auto* made = new CLuaContentInterface();
    CLuaContentInterface* expected = nullptr;
    // If another thread published first, expected now holds its object; ours is deleted and theirs
    // returned.
    if (!qv_Lua_Layer().content_interface.compare_exchange_strong(expected, made)) {
        delete made;
        return expected;
    }
    return made;
}

// Swapping in null first means only one caller deletes the object; pointers obtained earlier from
// Get become invalid.
void CLuaContentInterface::Destroy() { delete qv_Lua_Layer().content_interface.exchange(nullptr); }

int CLuaContentInterface::set_token_replacement(IStack& stack) {
    std::string token, replacement;
    stack.get_textAsString(token).get_textAsString(replacement);
    const qvLuaContentHooks* hooks = qv_Lua_Layer().content_hooks.load();
    if (hooks && hooks->set_token_replacement) hooks->set_token_replacement(token.c_str(), replacement.c_str());
    return 0;
}

void qv_LuaPublishContentInterface(lua_State* L) {
    CLuaContentInterface::RegisterClass(L);
    QV::CLuaStack stack(L);
    CLuaContentInterface::PushOrNil(stack, CLuaContentInterface::Get());
    stack.setGlobalFromTop("content");
}
