// The undo record of a moved HUD highlight (CHiglightInTheHudPlayerConfigEvent.h), and the move itself.
#include "game/race/rules/CHiglightInTheHudPlayerConfigEvent.h"

#include <memory>
#include <utility>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/rules/IGameRules.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/race/rules/CGameRules.h"
#include "game/rules/properties/CGameRulesPlayerState.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// The lump the HUD points at for the player: its vehicle's root lump, or null.
QV::Lump* PlayerLump(CGameRulesPlayerState* state) {
    IGameRulesPlayer* player = state ? state->GetPlayer() : nullptr;
    CVehicle* vehicle = player ? player->GetVehicle() : nullptr;
    return vehicle ? vehicle->GetRootLump() : nullptr;
}

// The highlight goes from one player to the other: the name's UI property shows the receiver's short name,
// the giver's lump leaves the special objects and the receiver's joins them.
void MoveHighlight(CGameRules& rules, CGameRulesPlayerState* from, CGameRulesPlayerState* to, const std::string& name,
                   std::int32_t highlight) {
    IGameRules* race = rules.GetRace();
    IGameRulesPlayer* receiver = to ? to->GetPlayer() : nullptr;
    if (!name.empty() && race && receiver) {
        race->SetUiPropertyText(RecordedProperties_Key(name.c_str()), receiver->GetShortPlayerName().c_str());
    }
    rules.RemoveSpecialObject(PlayerLump(from));
    rules.AddSpecialObject(PlayerLump(to), highlight);
}

}  // namespace

CHiglightInTheHudPlayerConfigEvent::CHiglightInTheHudPlayerConfigEvent(CGameRules& rules, std::int32_t firstPlayer,
                                                                       std::int32_t secondPlayer, std::string name,
                                                                       std::int32_t highlight)
    : m_rules(&rules),
      m_firstPlayer(firstPlayer),
      m_secondPlayer(secondPlayer),
      m_name(std::move(name)),
      m_highlight(highlight) {}

void CHiglightInTheHudPlayerConfigEvent::Apply() {
    MoveHighlight(*m_rules, m_rules->FindPlayer(m_secondPlayer), m_rules->FindPlayer(m_firstPlayer), m_name, m_highlight);
}

void CGameRules::HighlightInTheHud(CGameRulesPlayerState* first, CGameRulesPlayerState* second, const std::string& name,
                                   std::int32_t highlight) {
    if (!first || !second) {
        qv_Log("CGameRules: highlight_in_the_hud(\"%s\") without %s player; nothing moved", name.c_str(),
               first ? "a second" : "a first");
        return;
    }
    // The history owns the event from here on.
    qv_DynConfigEvent_Add(std::make_unique<CHiglightInTheHudPlayerConfigEvent>(*this, first->GetPlayerId(),
                                                                               second->GetPlayerId(), name, highlight)
                              .release(),
                          qv_Time_GetMechanicsMs());
    MoveHighlight(*this, first, second, name, highlight);
}
