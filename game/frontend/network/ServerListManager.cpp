/*
 * Keeps a referenced copy of the network game's session list and hands the scripts those sessions
 * that pass the filters. refresh_servers starts a search and only marks the held list as stale;
 * the next get_list swaps it for the game's current one. The filter setters just fill maps, which
 * get_list reads on each call, so a changed filter works on the held sessions without a new
 * search. Filtering as a whole is off until get_set_filter switches it on.
 */
#include "game/frontend/network/ServerListManager.h"

#include <strings.h>

#include <algorithm>

#include <string>
#include <vector>

#include "engine/netgame/qv_NetworkGame.h"
#include "engine/network/qv_NetworkLua.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/text/qv_UTF8.h"
#include "engine/ui/properties/qv_ZorvProperty.h"

const QV::LuaClassMethod<ServerListManager> ServerListManager::kLuaMethods[] = {
    {"refresh_servers", &ServerListManager::refresh_servers},
    {"get_list", &ServerListManager::get_list},
    {"clear_all_filters", &ServerListManager::clear_all_filters},
    {"set_filter", &ServerListManager::set_filter},
    {"set_filter_option", &ServerListManager::set_filter_option},
    {"set_env_filter", &ServerListManager::set_env_filter},
    {"set_mode_filter", &ServerListManager::set_mode_filter},
    {"get_set_filter", &ServerListManager::get_set_filter},
    {"get_all_filters", &ServerListManager::get_all_filters},
    {nullptr, nullptr},
};

namespace {

// The only option PassesFilters acts on; other names given to set_filter_option are stored and
// reported by get_all_filters without hiding anything.
constexpr const char* kHideFull = "hide_full_servers";

// A session property's value as text; false when the session has no such property.
bool PropertyText(const QV::NetworkSession& session, const char* name, std::string& out) {
    const CZorvProperty* p = session.FindProperty(name);
    if (!p) return false;
    // Numbers become decimal text so that they can be compared with a filter's string. A property
    // of a type not listed here counts as present with an empty text.
    switch (p->getType()) {
        case kQvPropertyType_Text: out = p->getString() ? p->getString() : ""; return true;
        case kQvPropertyType_WideText: out = qv_WideToUTF8(p->getWideString() ? p->getWideString() : u""); return true;
        case kQvPropertyType_U64: out = std::to_string(p->getU64()); return true;
        case kQvPropertyType_S64: out = std::to_string(p->getS64()); return true;
        case kQvPropertyType_U32: out = std::to_string(p->getU32()); return true;
        case kQvPropertyType_S32: out = std::to_string(p->getS32()); return true;
        // std::to_string writes six decimals, so 1.5 becomes "1.500000" and a filter value has to
        // be spelt the same way to match.
        case kQvPropertyType_Float: out = std::to_string(p->getFloat()); return true;
        case kQvPropertyType_Bool: out = p->getBool() ? "true" : "false"; return true;
        default: out.clear(); return true;
    }
}

// The session's property must name a switched-on entry of the map.
bool PassesNamed(const QV::NetworkSession& session, const char* property, const std::map<std::string, bool>& names) {
    std::string text;
    // A session without the property fails, and so does one whose value was never entered in the
    // map: an empty map lets nothing through. Unlike the attribute filters, this lookup minds
    // letter case.
    if (!PropertyText(session, property, text)) return false;
    const auto found = names.find(text);
    return found != names.end() && found->second;
}

std::string Text(QV::CLuaStack& stack, int index) {
    const char* text = nullptr;
    // A missing or unreadable argument gives an empty string. The result is a copy, so callers may
    // clear the stack afterwards.
    return stack.size() > index && stack.tryGet_qvText(index, &text) && text ? text : "";
}

void PushFlags(lua_State* L, const std::map<std::string, bool>& map) {
    lua_newtable(L);
    for (const auto& [name, on] : map) {
        lua_pushboolean(L, on);
        // lua_setfield pops the boolean, which leaves the table on top for the next entry and, at
        // the end, for the caller.
        lua_setfield(L, -2, name.c_str());
    }
}

}  // namespace

ServerListManager::ServerListManager(QV::ILuaStateProvider* lua) : m_lua(lua) {
    if (m_lua) SetGlobal(*m_lua, kGlobalName, this);
}

ServerListManager::~ServerListManager() {
    ReleaseList();
    if (m_lua) {
        QV::CStack stack(*m_lua);
        stack.clearGlobal(kGlobalName);
    }
    m_gameTypes.clear();
    m_environments.clear();
    m_attributeFilters.clear();
    m_optionFilters.clear();
}

bool ServerListManager::PassesEnvironmentFilter(const QV::NetworkSession& session) const {
    return PassesNamed(session, "environment", m_environments);
}

bool ServerListManager::PassesGameTypeFilter(const QV::NetworkSession& session) const {
    return PassesNamed(session, "game_type", m_gameTypes);
}

bool ServerListManager::PassesFilters(const QV::NetworkSession& session) const {
    if (!PassesEnvironmentFilter(session) || !PassesGameTypeFilter(session)) return false;
    const auto hide = m_optionFilters.find(kHideFull);
    // A full session is one whose two counts are equal, such as 8 of 8; it is hidden only while
    // the option is switched on.
    if (hide != m_optionFilters.end() && hide->second && session.players == session.currentMaxPlayers) return false;
    for (const auto& [key, value] : m_attributeFilters) {
        std::string text;
        // Every attribute filter must match, and a session that lacks the property is refused.
        if (!PropertyText(session, key.c_str(), text) || strcasecmp(text.c_str(), value.c_str()) != 0) return false;
    }
    return true;
}

void ServerListManager::ReleaseList() {
    // The links are read before each release: a session may go with its last reference.
    QV::NetworkSession* session = m_heldSessions;
    m_heldSessions = nullptr;
    while (session) {
        QV::NetworkSession* next = session->next;
        session->Release();
        session = next;
    }
}

void ServerListManager::FetchList() {
    if (!m_needsFetch) return;
    // The flag starts out true, so the first get_list fetches even if no refresh was asked for.
    // Later calls reuse the held sessions until refresh_servers sets it again.
    m_needsFetch = false;
    ReleaseList();
    QV::NetworkGame* game = QV::NetworkGame::Instance();
    // Without a network game the list becomes empty and stays so until the next refresh.
    m_heldSessions = game ? game->GetSessionList() : nullptr;
    for (QV::NetworkSession* s = m_heldSessions; s; s = s->next) s->AddRef();
}

int ServerListManager::refresh_servers(IStack& stack) {
    stack.clear();  // the optional number is not used
    if (QV::NetworkGame* game = QV::NetworkGame::Instance()) {
        std::vector<std::string> filters;
        // The vector goes in empty: none of the filters kept here are passed to the search, they
        // are applied later in get_list.
        game->PrepareEnumeration(filters);
        game->EnumerateSessions(0);
    }
    // Only marks the list as stale. The old sessions keep their references until get_list fetches,
    // and that fetch takes whatever the game lists at that moment.
    m_needsFetch = true;
    return 0;
}

int ServerListManager::get_list(IStack& stack) {
    stack.clear();
    FetchList();
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    int count = 0;
    // Only sessions that are handed out count towards the limit; those a filter refuses do not use
    // it up.
    for (QV::NetworkSession* s = m_heldSessions; s && count < kMaxListed; s = s->next) {
        if (m_filterEnabled && !PassesFilters(*s)) continue;
        // Each session stays on the stack as a result of its own, so room is asked for on every
        // round.
        lua_checkstack(L, 2);
        qv_NetLua_PushSession(L, s);
        ++count;
    }
    // The sessions are returned as separate values, not in a table; with none to show the script
    // gets no value at all.
    return count;
}

int ServerListManager::clear_all_filters(IStack& stack) {
    stack.clear();
    // Names are switched on rather than removed, because a name missing from the map would refuse
    // its sessions. The option filters and the main filter switch are left as they are.
    for (auto& [name, on] : m_environments) on = true;
    for (auto& [name, on] : m_gameTypes) on = true;
    m_attributeFilters.clear();
    return 0;
}

int ServerListManager::set_filter(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    const std::string key = Text(lua, 0);
    const std::string value = Text(lua, 1);
    stack.clear();
    // The exact lower-case word "any" lifts the filter for that property; setting a key again
    // replaces its value.
    if (value == "any")
        m_attributeFilters.erase(key);
    else
        m_attributeFilters[key] = value;
    return 0;
}

int ServerListManager::set_filter_option(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    const std::string name = Text(lua, 0);
    // A flag that is no boolean is left unread: the binding reports the count mismatch.
    if (stack.size() < 2 || lua_type(lua.getState(), 2) != LUA_TBOOLEAN) {
        // Takes off the name alone and leaves the rest; with an empty stack the minimum is 0 and
        // nothing is popped.
        lua.popFront(std::min(stack.size(), 1));
        return 0;
    }
    m_optionFilters[name] = lua_toboolean(lua.getState(), 2) != 0;
    stack.clear();
    return 0;
}

int ServerListManager::set_env_filter(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    const std::string name = Text(lua, 0);
    // A missing flag means off. Lua's truth rule applies, so every value but nil and false
    // switches the name on, the number 0 included.
    const bool on = stack.size() >= 2 && lua_toboolean(lua.getState(), 2) != 0;
    stack.clear();
    m_environments[name] = on;
    return 0;
}

int ServerListManager::set_mode_filter(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    const std::string name = Text(lua, 0);
    const bool on = stack.size() >= 2 && lua_toboolean(lua.getState(), 2) != 0;
    stack.clear();
    m_gameTypes[name] = on;
    return 0;
}

int ServerListManager::get_set_filter(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    const bool on = stack.size() >= 1 && lua_toboolean(lua.getState(), 1) != 0;
    stack.clear();
    // The previous setting is returned, so a script can put it back later. A call without an
    // argument switches filtering off.
    const bool old = m_filterEnabled;
    m_filterEnabled = on;
    stack.push_qvBool(old);
    return 1;
}

int ServerListManager::get_all_filters(IStack& stack) {
    stack.clear();
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    lua_newtable(L);
    PushFlags(L, m_gameTypes);
    // Each lua_setfield pops the inner table just filled, so the outer one is on top again before
    // the next group is built.
    lua_setfield(L, -2, "game_type");
    PushFlags(L, m_environments);
    lua_setfield(L, -2, "environment");
    PushFlags(L, m_optionFilters);
    lua_setfield(L, -2, "option");
    lua_newtable(L);
    for (const auto& [key, value] : m_attributeFilters) {
        lua_pushlstring(L, value.data(), value.size());
        lua_setfield(L, -2, key.c_str());
    }
    lua_setfield(L, -2, "attribute");
    return 1;
}
