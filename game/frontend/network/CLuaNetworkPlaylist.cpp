/*
 * Carries Lua tables between the machines of a network game as text. set_event turns a table into
 * typed text and stores it in a property of the network game, and get_event parses such a text
 * back into a new table. The text passes through the scripts and the game's property set, so
 * neither method leaves anything behind in the object. The one thing remembered is the Lua state
 * the global was published in, which the destructor needs to clear it again.
 */
#include "game/frontend/network/CLuaNetworkPlaylist.h"

#include <sstream>
#include <string>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_NetworkProperties.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/network/CNetworkGame.h"

const QV::LuaClassMethod<CLuaNetworkPlaylist> CLuaNetworkPlaylist::kLuaMethods[] = {
    {"set_event", &CLuaNetworkPlaylist::set_event},
    {"get_event", &CLuaNetworkPlaylist::get_event},
    {nullptr, nullptr},
};

CLuaNetworkPlaylist::~CLuaNetworkPlaylist() {
    // An object that was never registered has no global to clear.
    if (!m_registeredIn) return;
    QV::CStack stack(*m_registeredIn);
    stack.clearGlobal(kGlobalName);
}

void CLuaNetworkPlaylist::Register(IGameApplication* application) {
    CGameUI* ui = application ? application->GetGameUI() : nullptr;
    if (QV::CLua* lua = ui ? ui->GetLuaContext() : nullptr) Register(*lua);
}

void CLuaNetworkPlaylist::Register(QV::ILuaStateProvider& lua) {
    SetGlobal(lua, kGlobalName, this);
    m_registeredIn = &lua;
}

int CLuaNetworkPlaylist::set_event(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    const char* name = nullptr;
    if (stack.size() >= 1) lua.tryGet_qvText(0, &name);
    // The name is copied before it is popped, because Lua may free a string once it has left the
    // stack.
    const std::string key = name ? name : "";
    // Taking the name off moves the table to stack index 1, where the check and the read expect
    // it.
    if (stack.size() >= 1) lua.popFront(1);
    if (stack.size() < 1 || !lua_istable(lua.getState(), 1))
        qv_LuaRaiseErrorF(lua.getState(), " parameter mismatch or too few parameters [expected table]");
    QV::CDataObject event;
    lua.get_CDataObject(event);
    stack.clear();
    const std::string text = event.WriteTyped();
    // Without the network game there is nowhere to share it: the text is dropped.
    CNetworkGame* game = CNetworkGame::Get();
    QV::NetworkProperties* own = game ? game->GetProperties() : nullptr;
    if (!own) return 0;
    // An empty name goes to property index 0 instead of being hashed.
    const CZorvPropertyIndex index = key.empty() ? 0 : qv_CrcKey_Continue(key.c_str(), 0);
    CZorvProperty value(index);
    value.setString(text.c_str());
    own->SetProperty(index, value);
    return 0;
}

int CLuaNetworkPlaylist::get_event(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    const char* text = nullptr;
    if (stack.size() >= 1) lua.tryGet_qvText(0, &text);
    std::size_t length = 0;
    // The length comes from Lua, so a text with zero bytes inside is read whole; without a text it
    // stays 0.
    if (text) lua_tolstring(lua.getState(), 1, &length);
    QV::CDataObject event;
    std::istringstream in(std::string(text ? text : "", length));
    event.ReadTyped(in);
    stack.clear();
    // A text that holds nothing gives an empty table, not nil.
    if (event.IsTable())
        lua.push_CDataObject(event);
    else
        lua_newtable(lua.getState());
    return 1;
}
