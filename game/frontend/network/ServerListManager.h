// ServerListManager: the front end's browser of joinable sessions, the global "server_manager" (class
// "CLuaServerListManager") while the front end runs. "refresh_servers" starts the network game's search;
// "get_list" takes the network game's list (after a refresh) and hands the sessions that pass the filters
// to the scripts as "network_session" values, at most 140; the filters are by environment, game type, full
// sessions and any session property (that one ignoring letter case).
//
// The list holds one object reference on every session it took, so a later search of the network game
// leaves them valid until the next fetch or the manager's end.
//
// Threads: main thread, under the menus' Lua lock.
#pragma once

#include <map>
#include <string>

#include "engine/scripting/binding/qv_LuaClass.h"

class IStack;
namespace QV {
class ILuaStateProvider;
class NetworkSession;
}  // namespace QV

class ServerListManager : public QV::CLuaClass<ServerListManager> {
public:
    static constexpr const char* kLuaClassName = "CLuaServerListManager";
    static constexpr const char* kGlobalName = "server_manager";
    static constexpr bool kLuaConstructible = false;
    static constexpr int kMaxListed = 140;
    static const QV::LuaClassMethod<ServerListManager> kLuaMethods[];

    // Published as "server_manager" in the state (null: not published).
    explicit ServerListManager(QV::ILuaStateProvider* lua);
    ~ServerListManager() override;
    ServerListManager(const ServerListManager&) = delete;
    ServerListManager& operator=(const ServerListManager&) = delete;

    virtual bool PassesEnvironmentFilter(const QV::NetworkSession& session) const;
    virtual bool PassesGameTypeFilter(const QV::NetworkSession& session) const;
    bool PassesFilters(const QV::NetworkSession& session) const;
    // A fresh copy of the network game's list when a refresh asked for one.
    void FetchList();
    // Drops every reference held.
    void ReleaseList();

    int refresh_servers(IStack& stack);
    int get_list(IStack& stack);
    int clear_all_filters(IStack& stack);
    int set_filter(IStack& stack);
    int set_filter_option(IStack& stack);
    int set_env_filter(IStack& stack);
    int set_mode_filter(IStack& stack);
    int get_set_filter(IStack& stack);
    int get_all_filters(IStack& stack);

private:
    QV::ILuaStateProvider* m_lua = nullptr;
    QV::NetworkSession* m_heldSessions = nullptr;
    bool m_needsFetch = true;
    bool m_filterEnabled = false;
    std::map<std::string, bool> m_gameTypes;
    std::map<std::string, bool> m_environments;
    std::map<std::string, std::string> m_attributeFilters;
    std::map<std::string, bool> m_optionFilters;
};
