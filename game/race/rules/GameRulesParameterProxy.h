// "game_event": the rules script's view of the rule parameters the front end's game set-up prepared for
// the race ("starting_credit" and the like, GameSetupData::FindRulesParameter). A proxy table whose
// metatable routes every field to the parameters:
//   read   the parameter of that name, pushed as its property type pushes it; nil when there is none;
//   write  ignored while a race exists (the parameters are the set-up's for the next race, and a peer's
//          script must not change what the others read); outside a race the value, converted by its Lua
//          type as for recorded properties (a number becomes a float), goes into the parameter of that
//          name, made when absent.
// Without parameters every read is nil and every write is dropped.
//
// Threads: under the Lua context's lock; the parameters are the main thread's, which the race update
// runs beside only while the set-up does not change them.
#pragma once

class GameSetupData;
namespace QV {
class CLua;
}  // namespace QV

// Publishes the proxy table of the parameters under the name, as a global and in "package.loaded", under
// the context's lock. The parameters must outlive the context's use of the table.
void qv_Lua_PublishPropertyProxy(QV::CLua& lua, const char* name, GameSetupData* parameters);
