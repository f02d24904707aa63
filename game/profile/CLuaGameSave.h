// CLuaGameSave: the menus' save manager, the global "save_manager" (class "CLuaGameSave") of the menus'
// Lua state: the three save slots of the local profile, the scripts' own tables in a slot, and saving.
//
// Players are numbered from 1 in the arguments (player p is local player p - 1); a method without a player
// argument works on local player 0's profile; slots are 1, 2 or 3 (another number means the active slot,
// except where a method says otherwise). A player number that names no local player with a profile is a
// Lua error ("save_manager: no profile for player %d"), and a script table that holds itself or nests too
// deep for the profile is a Lua error too: nothing is stored in either case.
//
// The application makes the object, registers it once the menus' Lua state exists and deletes it with
// its other managers; the object holds nothing between calls but the application it reaches.
//
// Threads: the methods run under the menus' Lua state lock, on the main thread.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"

class IGameApplication;

class CLuaGameSave : public QV::CLuaClass<CLuaGameSave> {
public:
    static constexpr const char* kLuaClassName = "CLuaGameSave";
    static constexpr const char* kGlobalName = "save_manager";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CLuaGameSave> kLuaMethods[];

    CLuaGameSave() = default;
    // "save_manager" becomes nil in the state it was registered in (which must outlive the object), then the
    // object's Lua side goes.
    ~CLuaGameSave() override;
    CLuaGameSave(const CLuaGameSave&) = delete;
    CLuaGameSave& operator=(const CLuaGameSave&) = delete;

    // Registers the class in the menus' Lua state of the application's UI host and sets "save_manager" to
    // this object (nothing before the host has a Lua state); keeps the application.
    void Register(IGameApplication* application);
    // The same in a given Lua state.
    void Register(IGameApplication* application, QV::ILuaStateProvider& lua);

    int save(IStack& stack);
    int store_table_to_profile(IStack& stack);
    int restore_table_from_profile(IStack& stack);
    int get_slot_details(IStack& stack);
    int set_current_slot(IStack& stack);
    int get_current_slot_index(IStack& stack);
    int delete_slot(IStack& stack);
    int get_num_slots(IStack& stack);
    int get_num_slots_used(IStack& stack);
    int validate_used_slots(IStack& stack);
    int fresh_save(IStack& stack);
    int handle_corrput_load(IStack& stack);
    int handle_corrput_save(IStack& stack);

private:
    IGameApplication* m_application = nullptr;
    QV::ILuaStateProvider* m_registeredIn = nullptr;  // the Lua state "save_manager" was set in
};
