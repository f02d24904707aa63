// The result screens' score texts (GameRulesScoreTexts.h).
#include "game/race/rules/GameRulesScoreTexts.h"

#include <cstring>

#include <lua.hpp>

#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/IGameApplication.h"

namespace {

constexpr const char* kQvScoreTextName = "fe_score";
constexpr const char* kQvScoreTextJoin = "_";

}  // namespace

std::vector<std::string> GameRules_SplitScoreText(const std::string& text) {
    std::vector<std::string> pieces;
    const std::size_t separator = std::strlen(kGameRulesScoreSeparator);
    std::size_t start = 0;
    // A separator at the very end moves start to the size and ends the loop: "x$%$" yields "x",
    // then start is 4.
    while (start < text.size()) {
        const std::size_t found = text.find(kGameRulesScoreSeparator, start);
        if (found == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, found - start));
        start = found + separator;
    }
    return pieces;
}

std::uint32_t GameRules_ScoreTextKey(std::int32_t column, std::int32_t playerId) {
    // Each call carries on from the key before, so column 2 and player 3 hash as "fe_score2_3"
    // without the joined string being built. The order of the parts must match the property's
    // name.
    std::uint32_t key = qv_CrcKey_Continue(kQvScoreTextName, 0);
    key = qv_CrcKey_Continue(std::to_string(column).c_str(), key);
    key = qv_CrcKey_Continue(kQvScoreTextJoin, key);
    return qv_CrcKey_Continue(std::to_string(playerId).c_str(), key);
}

void GameRules_GetFrontEndScoreTexts(lua_State* L, int index, std::int32_t column, std::int32_t playerId) {
    // The pushes below shift relative indices, so a negative one is made absolute first: -1 with
    // three values on the stack becomes 3. Pseudo-indices, from LUA_REGISTRYINDEX down, don't move
    // and are kept.
    const int table = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    IGameApplication* application = IGameApplication::GetInstance();
    CZorvProperties* store = application ? application->GetSettings() : nullptr;
    const CZorvProperty* property = store ? store->findProperty(GameRules_ScoreTextKey(column, playerId)) : nullptr;
    if (!property) return;
    int slot = 1;
    for (const std::string& piece : GameRules_SplitScoreText(property->getString())) {
        lua_pushlstring(L, piece.data(), piece.size());
        // This pops the pushed piece, so the stack height is unchanged after each round. Slots
        // beyond the last piece keep their old contents.
        lua_rawseti(L, table, slot++);
    }
}
