// The game-rules parameter map as the menus' scripts see it: the loaded module "game_rules_parameters"
// (what a require of that name returns, also the global of that name), a table whose reads and writes go
// to the map.
//
// Reading a name gives its property's value (a number, text or bool; nil for a name the map lacks);
// writing a number keeps an existing integer property's type (unsigned or signed) and otherwise stores a
// whole number as a signed integer and any other as a float; a text stores a text, a bool a bool, nil
// removes the name.
//
// The map belongs to the game setup info, which may go before the menus' Lua state: withdrawing the
// module cuts the table off from the map, so a script that kept the table reads nil and its writes are
// dropped.
//
// Threads: under the menus' Lua state lock (the caller's for publishing and withdrawing).
#pragma once

#include <map>
#include <memory>
#include <string>

#include <lua.hpp>

class CZorvProperty;

using RulesParameterMap = std::map<std::string, std::unique_ptr<CZorvProperty>>;

// Publishes the module in the state over the map; returns the handle to withdraw it with.
int RulesParameters_Publish(lua_State* L, RulesParameterMap* map);
// Unloads the module and cuts every copy of its table off from the map.
void RulesParameters_Withdraw(lua_State* L, int handle);
