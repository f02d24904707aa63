// CGameRulesPlayerState: the rules' side of one race player, a member of every game player: its id, the
// player, and its recorded property set (keyed by the player's id, owned by the player). It is what the
// player fields of a game event name, and what a script's "game_rules_player" value (which holds only the
// id, GameRulesPlayerRef.h) finds again on each use.
//
// The native code reads and writes these properties of a player's set (the script may add any others):
//   "credits" S32 (absent: 0), "position" and "rank" S32 (1 = first; absent: -1), "race_completed" bool,
//   "count_down_time" S32, "wrecks" S32, "FreeRepairs" S32, the HUD's "score_label1", "score_label2",
//   "score1", "score2", "score<n>" and "terse_score1" texts, and the two AI behaviour requests
//   "ai_behaviour<1|2>_type", "_position_x", "_position_y", "_position_z" (floats) and "_player_id".
//
// The HUD texts are wide text: a narrow value is UTF-8 and is decoded; a wide value is taken as it is.
//
// Threads: the game-update thread; the HUD reads its texts outside the game update. Each text is built
// afresh into the caller's string, so two readers never share one.
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/rules/properties/RecordedProperties.h"

class IGameRulesPlayer;

// A behaviour request of the rules script to a player's AI driver.
struct AIBehaviourRequest {
    std::int32_t type = 0;  // a value of the script's table "AI_BEHAVIOURS" (0 "NULL")
    qvV3 position{};
    std::int32_t playerId = -1;  // the target player, -1 for none
};

class CGameRulesPlayerState {
public:
    // The player's id and the player, which owns the property set.
    CGameRulesPlayerState(std::int32_t playerId, IGameRulesPlayer* player);
    CGameRulesPlayerState(const CGameRulesPlayerState&) = delete;
    CGameRulesPlayerState& operator=(const CGameRulesPlayerState&) = delete;
    ~CGameRulesPlayerState() = default;

    std::int32_t GetPlayerId() const { return m_playerId; }
    IGameRulesPlayer* GetPlayer() const { return m_player; }
    RecordedPropertySet& GetProperties() { return m_properties; }
    const RecordedPropertySet& GetProperties() const { return m_properties; }

    // ---- Native reads ----
    // "credits" as S32, 0 when absent.
    std::int32_t GetCredits() const;
    // "position" and "rank" as S32, -1 when absent.
    std::int32_t GetPosition() const;
    std::int32_t GetRank() const;
    // "race_completed" is true.
    bool IsRaceCompleted() const;

    // ---- HUD texts ----
    // "score_label1" [" " "score1" " "] "score_label2" [" " "score2" " "], built afresh on every call;
    // empty without "score_label1". A label of another type adds nothing; a score is added only when it is
    // a narrow text.
    std::u16string GetStatusText() const;
    // Appends "score<n>" (narrow text decoded, wide text as it is); nothing when absent or of another type.
    void AppendColumnText(std::int32_t column, std::u16string* text) const;
    // text becomes "terse_score1" when that is a narrow text; otherwise it is left as it is.
    void GetTerseText(std::u16string* text) const;
    // text becomes "score_label1" (label 1) or "score_label2" (label 2): a wide text as it is, a narrow one
    // decoded, empty when absent; another type leaves text as it is.
    void GetLabelText(std::int32_t label, std::u16string* text) const;

    // ---- The AI driver's reads ----
    // Behaviour request 1 or 2: type 0, position 0, player -1 when its type is absent; an absent position
    // component is 0.
    AIBehaviourRequest GetAIBehaviour(std::int32_t request) const;

private:
    std::int32_t m_playerId;
    IGameRulesPlayer* m_player;  // not owned: it owns this
    RecordedPropertySet m_properties;
};

// Adds the amount to the player's "credits" (PlayerCredits_Add of its set).
bool PlayerCredits_Add(CGameRulesPlayerState& state, std::int32_t amount, bool allowNegative);
