// The keys of the two application properties that go with the game rules: "game_type_generic", the text
// naming the current game type ("classic", "death_race", ...; read by the game set-up's favourite game
// mode statistic and a cheat), and "allow_loss_on_pup_buy", whether buying a powerup may take a player's
// credits below zero (read by the powerup purchase).
//
// Threads: any; each key is computed once, on its first use.
#pragma once

#include "game/core/settings/SettingKey.h"

const SettingKey& PropKey_GameTypeGeneric();
const SettingKey& PropKey_AllowLossOnPupBuy();
