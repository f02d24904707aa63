// CGameSetupInterface: the object the front-end menu scripts drive the game setup through, published in
// the menus' Lua state as the global "setup" of class "GameSetup" (scripts call it with the colon:
// setup:get_cars()). It reads and writes the game setup info, the shared settings and the local
// profile, and reaches back into the front-end state that owns it for the game-rules list, the camera
// modes, the opponents and the advance request.
//
// The front-end state holds one by value; its wrapper in a Lua state reports a null object once the
// state is gone.
//
// Threads: every method runs on the main thread inside a call of the menus' Lua state, under its lock.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"

class CGameStateGameSetup;

class CGameSetupInterface : public QV::CLuaClass<CGameSetupInterface> {
public:
    static constexpr const char* kLuaClassName = "GameSetup";
    static constexpr bool kLuaConstructible = false;
    // The methods in table order, ended by a null row.
    static const QV::LuaClassMethod<CGameSetupInterface> kLuaMethods[];
    // The number of methods in the table.
    static constexpr int kMethodCount = 32;
    // What scripts call the graphical drivers.
    static constexpr const char* kDriverBody = "DRIVER_BODY";
    static constexpr const char* kDriverBodyRival = "DRIVER_BODY_RIVAL";
    // The menus show this many cosmetic items and upgrades.
    static constexpr int kCosmeticItems = 10;
    static constexpr int kUpgrades = 10;

    explicit CGameSetupInterface(CGameStateGameSetup* owner) : m_owner(owner) {}

    int set_car(IStack& stack);
    int end_setup(IStack& stack);
    int set_max_ai_triad(IStack& stack);
    int get_num_cars(IStack& stack);
    int get_car_path(IStack& stack);
    int get_car_model_path(IStack& stack);
    int get_car_name(IStack& stack);
    int get_cars(IStack& stack);
    int get_paint_jobs(IStack& stack);
    int get_graphical_drivers(IStack& stack);
    int get_game_type(IStack& stack);
    int get_next_game_type(IStack& stack);
    int get_current_car_path(IStack& stack);
    int get_current_car_name(IStack& stack);
    int mp_car_select_enabled(IStack& stack);
    int get_num_cosmetic_items(IStack& stack);
    int get_num_upgrades(IStack& stack);
    int get_reverse_camera_mode(IStack& stack);
    int get_mod_list(IStack& stack);
    int toggle_mod_enabled(IStack& stack);
    int mp_peds_enabled(IStack& stack);
    int get_player_name(IStack& stack);
    int set_opponents(IStack& stack);
    int populate_opponents(IStack& stack);
    int store_dev_options(IStack& stack);
    int restore_dev_options(IStack& stack);
    int set_network_enabled(IStack& stack);
    int set_stealworthy_cars(IStack& stack);
    int interactive_tutorial_done(IStack& stack);
    int cheat_tutorial(IStack& stack);
    int is_modified(IStack& stack);
    int preload_files_over_size(IStack& stack);

private:
    CGameStateGameSetup* m_owner;
};
