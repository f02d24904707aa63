// CLuaNetworkPlaylist: the front end's shared "events" of a network game (a multiplayer playlist's next
// race, say). "set_event"(name, table) writes the table as the data tree's typed text into the network
// game's own networked property keyed by the name's property key, which the network layer hands to every
// machine; "get_event"(text) reads such a text back into a new table. It keeps no playlist of its own.
//
// The text comes from other machines: the data tree's typed reader takes counted strings by their count
// (never past the text), refuses list positions past its element limit and stops at its depth limit.
//
// Published as the global "network_playlist" in the menus' state; the global goes with the object.
//
// Threads: main thread, under the menus' Lua lock.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"

class IGameApplication;
class IStack;
namespace QV {
class ILuaStateProvider;
}

class CLuaNetworkPlaylist : public QV::CLuaClass<CLuaNetworkPlaylist> {
public:
    static constexpr const char* kLuaClassName = "CLuaNetworkPlaylist";
    static constexpr const char* kGlobalName = "network_playlist";
    static const QV::LuaClassMethod<CLuaNetworkPlaylist> kLuaMethods[];

    CLuaNetworkPlaylist() : m_playlist(this) {}
    explicit CLuaNetworkPlaylist(CLuaNetworkPlaylist* playlist) : m_playlist(playlist ? playlist : this) {}
    // "network_playlist" becomes nil in the state it was published in (which must outlive the object).
    ~CLuaNetworkPlaylist() override;
    CLuaNetworkPlaylist(const CLuaNetworkPlaylist&) = delete;
    CLuaNetworkPlaylist& operator=(const CLuaNetworkPlaylist&) = delete;

    // The global in the menus' state of the application's UI host (nothing before it has one).
    void Register(IGameApplication* application);
    void Register(QV::ILuaStateProvider& lua);

    int set_event(IStack& stack);
    int get_event(IStack& stack);

private:
    CLuaNetworkPlaylist* m_playlist;
    QV::ILuaStateProvider* m_registeredIn = nullptr;
};
