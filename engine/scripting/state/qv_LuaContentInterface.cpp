#include "engine/scripting/state/qv_LuaContentInterface.h"

#include <atomic>
#include <string>

namespace {
std::atomic<const qvLuaContentHooks*> g_qvLuaContentHooks{nullptr};
std::atomic<CLuaContentInterface*> g_qvLuaContentInterface{nullptr};
}  // namespace

const QV::LuaClassMethod<CLuaContentInterface> CLuaContentInterface::kLuaMethods[] = {
    {"set_token_replacement", &CLuaContentInterface::set_token_replacement},
    {nullptr, nullptr},
};

void qv_LuaContent_SetHooks(const qvLuaContentHooks* hooks) { g_qvLuaContentHooks.store(hooks); }

CLuaContentInterface* CLuaContentInterface::Get() { return g_qvLuaContentInterface.load(); }

CLuaContentInterface* CLuaContentInterface::Create() {
    if (CLuaContentInterface* existing = Get()) return existing;
    auto* made = new CLuaContentInterface();
    CLuaContentInterface* expected = nullptr;
    if (!g_qvLuaContentInterface.compare_exchange_strong(expected, made)) {
        delete made;
        return expected;
    }
    return made;
}

void CLuaContentInterface::Destroy() { delete g_qvLuaContentInterface.exchange(nullptr); }

int CLuaContentInterface::set_token_replacement(IStack& stack) {
    std::string token, replacement;
    stack.get_textAsString(token).get_textAsString(replacement);
    const qvLuaContentHooks* hooks = g_qvLuaContentHooks.load();
    if (hooks && hooks->set_token_replacement) hooks->set_token_replacement(token.c_str(), replacement.c_str());
    return 0;
}

void qv_LuaPublishContentInterface(lua_State* L) {
    CLuaContentInterface::RegisterClass(L);
    QV::CLuaStack stack(L);
    CLuaContentInterface::PushOrNil(stack, CLuaContentInterface::Get());
    stack.setGlobalFromTop("content");
}
