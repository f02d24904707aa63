#include "game/race/debug/CGameTrackImp.h"

#include "engine/scripting/stack/qv_IStack.h"

#include <string>

// In table order. left out: "setSubstance", "getSubstance", "getGlobalSubstanceFile", "getSurfaceProperty",
// "setSurfaceProperty", "getSubstanceProperty", "setSubstanceProperty", "getSubstanceSkidColour",
// "setSubstanceSkidColour", "getSubstanceTyreParticles", "setSubstanceTyreParticles", "getSubstanceDirt",
// "setSubstanceDirt", "getSubstanceCollision" and "setSubstanceCollision" (after "load": the track tool's
// substance editing, with the substances' effects records and the level set-up manager), then
// "focusAccessory", "resetAccessories", "reloadAccessories" and "removeAccessories" (the track's
// accessories and the first player's camera), and after "getLayerNames" "setFlagManOnLand",
// "setFlagManInWater", "setFlagManOffset" and "setSplashColour" (the track and the game view): none of
// them is built.
const QV::LuaClassMethod<CGameTrackImp> CGameTrackImp::kLuaMethods[] = {
    {"querySupport", &CGameTrackImp::querySupport},
    {"load", &CGameTrackImp::load},
    {"getLayerNames", &CGameTrackImp::getLayerNames},
    {nullptr, nullptr},
};

int CGameTrackImp::querySupport(IStack& stack) {
    stack.push_qvBool(IsSupported());
    return 1;
}

int CGameTrackImp::load(IStack& stack) {
    std::string first;
    std::string second;
    stack.get_textAsString(first).get_textAsString(second);
    return 0;
}

int CGameTrackImp::getLayerNames(IStack& stack) {
    for (const char* name : kLayerNames) stack.push_qvText(name);
    return static_cast<int>(kLayerNames.size());
}
