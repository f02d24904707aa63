/*
 * Defines both key accessors, each from its literal property name.
 */
#include "game/core/rules/RulesPropertyKeys.h"

QV_DEFINE_SETTING_KEY(PropKey_GameTypeGeneric, "game_type_generic")
QV_DEFINE_SETTING_KEY(PropKey_AllowLossOnPupBuy, "allow_loss_on_pup_buy")
