// The score texts the result screens show for a player: the rules script leaves them in the application
// property store with "set_ui_property", one text per column n and player under the name "fe_score<n>_<id>"
// (for example "fe_score2_3"), its pieces separated by "$%$".
//
// Splitting: the pieces are the text before the first separator, between each two and after the last; an
// empty rest after the last separator adds no piece (so an empty text has none), while empty pieces before
// or between separators count ("x$%$" is {"x"}, "$%$y" is {"", "y"}).
//
// Threads: the main thread (the result screens), under the Lua state's lock of the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scripting/stack/qv_LuaTypes.h"

// The separator between the pieces of a score text.
inline constexpr const char* kGameRulesScoreSeparator = "$%$";

std::vector<std::string> GameRules_SplitScoreText(const std::string& text);
// The key of the text of column n of a player: the CRC-32 name key of "fe_score", n, "_" and the id.
std::uint32_t GameRules_ScoreTextKey(std::int32_t column, std::int32_t playerId);
// Stores the pieces of the player's text of column n (from the application property store; none without
// the property or the store) at 1, 2, ... of the Lua table at index.
void GameRules_GetFrontEndScoreTexts(lua_State* L, int index, std::int32_t column, std::int32_t playerId);
