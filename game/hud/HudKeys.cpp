/*
 * Builds settings keys for indexed HUD properties piece by piece, then finds or invalidates the
 * property behind a key.
 */
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/hud/ILuaHudElement.h"

// The prefix must bring the opening bracket: "tag[" with index 1 gives the key of "tag[1]".
SettingKey HudKey(const char* prefix, std::int32_t index) {
    SettingKey key = 0;
    PropKey_AppendText(key, prefix);
    PropKey_AppendInt(key, index);
    return PropKey_AppendText(key, "]");
}

SettingKey HudKey(const char* prefix, std::int32_t index, std::int32_t subIndex) {
    SettingKey key = 0;
    PropKey_AppendText(key, prefix);
    PropKey_AppendInt(key, index);
    PropKey_AppendText(key, "][");
    PropKey_AppendInt(key, subIndex);
    return PropKey_AppendText(key, "]");
}

CZorvProperty* Hud_PropertyByKey(SettingKey key) { return GameSetup_GetProperty(key); }

void Hud_Invalidate(CZorvProperty* property) {
    if (!property) return;
    // Marked outright, so a property that already holds true is marked as well.
    property->setBool(true);
    property->markChanged();
}

void Hud_Invalidate(SettingKey key) { Hud_Invalidate(Hud_PropertyByKey(key)); }
