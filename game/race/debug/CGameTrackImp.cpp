#include "game/race/debug/CGameTrackImp.h"

#include "engine/physics/substances/qv_Substances.h"
#include "engine/scripting/stack/qv_IStack.h"

#include <cstdio>
#include <cstring>
#include <string>

// In table order. left out: "getGlobalSubstanceFile" (after "getSubstance": the level set-up manager's
// substance module), "getSubstanceSkidColour", "setSubstanceSkidColour", "getSubstanceTyreParticles",
// "setSubstanceTyreParticles", "getSubstanceDirt", "setSubstanceDirt", "getSubstanceCollision" and
// "setSubstanceCollision" (after "setSubstanceProperty": the substances' surface effect records of the
// game's graphics), then "focusAccessory", "resetAccessories", "reloadAccessories" and
// "removeAccessories" (the level set-up manager's accessories and the first player's camera), and after
// "getLayerNames" "setFlagManOnLand", "setFlagManInWater", "setFlagManOffset" and "setSplashColour" (the
// race's track and the game view): none of them is built.
const QV::LuaClassMethod<CGameTrackImp> CGameTrackImp::kLuaMethods[] = {
    {"querySupport", &CGameTrackImp::querySupport},
    {"load", &CGameTrackImp::load},
    {"setSubstance", &CGameTrackImp::setSubstance},
    {"getSubstance", &CGameTrackImp::getSubstance},
    {"getSurfaceProperty", &CGameTrackImp::getSurfaceProperty},
    {"setSurfaceProperty", &CGameTrackImp::setSurfaceProperty},
    {"getSubstanceProperty", &CGameTrackImp::getSubstanceProperty},
    {"setSubstanceProperty", &CGameTrackImp::setSubstanceProperty},
    {"getLayerNames", &CGameTrackImp::getLayerNames},
    {nullptr, nullptr},
};

namespace {

// The surface block's values, in block order.
constexpr const char* kQvSurfaceKeys[5] = {"slip", "frictionMultiplier", "bumpinessMagnitude", "bumpinessWaveLength",
                                           "rollingResistance"};
// The substance's editable physical values.
constexpr const char* kQvSubstanceKeys[6] = {"static_friction",     "dynamic_friction",     "restitution",
                                             "bumpiness_magnitude", "bumpiness_wavelength", "bumpiness_irregularity"};
// The physical values that follow the surface values in setSubstance and getSubstance.
constexpr int kQvPhysicalValueCount = 9;

template <std::size_t N>
int KeyIndex(const char* const (&keys)[N], const std::string& key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (key == keys[i]) return static_cast<int>(i);
    }
    return -1;
}

float* SubstanceValue(qvSubstanceDescription& d, int key) {
    float* const values[6] = {&d.staticFriction, &d.dynamicFriction,  &d.restitution,
                              &d.bumpMagnitude,  &d.bumpWavelength, &d.bumpIrregularity};
    return key >= 0 && key < 6 ? values[key] : nullptr;
}

// The table slot of a named record (-1 for none).
int SlotOf(const qvSubstance* record) {
    if (!record) return -1;
    for (int slot = 0; slot < kQvSubstanceSlots; ++slot) {
        if (qv_Substance_Get(slot) == record) return slot;
    }
    return -1;
}

// The block a substance reads its surface values from: its own, else the shared one.
qvSubstanceSurface& SurfaceOf(const qvSubstance* record) {
    return record && record->surface ? *record->surface : qv_Substance_EditDefaultSurface();
}

// Takes the name and key arguments of a substance property: the named substance's slot and the key's
// index, or -1 when either is unknown.
int TakeSubstanceProperty(IStack& stack, int* key_index) {
    std::string name;
    std::string key;
    stack.get_textAsString(name).get_textAsString(key);
    *key_index = KeyIndex(kQvSubstanceKeys, key);
    const int slot = SlotOf(qv_Substance_FindRecord(name));
    return *key_index < 0 ? -1 : slot;
}

void PushValueText(IStack& stack, float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.5f", static_cast<double>(value));
    stack.push_qvText(text);
}

}  // namespace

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

int CGameTrackImp::setSubstance(IStack& stack) {
    std::string name;
    float surface[5];
    stack.get_textAsString(name);
    for (float& value : surface) stack.get_qvScalar(value);
    const qvSubstance* record = qv_Substance_FindRecord(name);
    std::memcpy(SurfaceOf(record).values, surface, sizeof surface);
    const int slot = SlotOf(record);
    if (slot >= 0 && stack.size() == kQvPhysicalValueCount) {
        qvSubstanceDescription d;
        qv_Substance_GetDescription(&d, slot);
        bool noClamp = false;
        stack.get_qvScalar(d.density).get_qvScalar(d.staticFriction).get_qvScalar(d.dynamicFriction);
        stack.get_qvScalar(d.restitution).get_qvBool(noClamp);
        qvU8 flags = 0;
        stack.get_qvU8(flags).get_qvScalar(d.bumpMagnitude).get_qvScalar(d.bumpWavelength).get_qvScalar(d.bumpIrregularity);
        d.noClamp = noClamp ? 1 : 0;
        d.flags = flags;
        qv_Substance_SetDescription(slot, d);
    }
    stack.clear();
    return 0;
}

int CGameTrackImp::getSubstance(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    const qvSubstance* record = qv_Substance_FindRecord(name);
    for (const float value : SurfaceOf(record).values) stack.push_qvScalar(value);
    qvSubstance physical{};
    if (record) physical = *record;
    stack.push_qvScalar(physical.density).push_qvScalar(physical.staticFriction).push_qvScalar(physical.dynamicFriction);
    stack.push_qvScalar(physical.restitution).push_qvText(physical.noClamp ? "true" : "false").push_qvU8(physical.flags);
    stack.push_qvScalar(physical.bumpMagnitude).push_qvScalar(physical.bumpWavelength).push_qvScalar(physical.bumpIrregularity);
    return 5 + kQvPhysicalValueCount;
}

int CGameTrackImp::getSurfaceProperty(IStack& stack) {
    std::string name;
    std::string key;
    stack.get_textAsString(name).get_textAsString(key);
    const int index = KeyIndex(kQvSurfaceKeys, key);
    if (index < 0) return 0;
    PushValueText(stack, SurfaceOf(qv_Substance_FindRecord(name)).values[index]);
    return 1;
}

int CGameTrackImp::setSurfaceProperty(IStack& stack) {
    std::string name;
    std::string key;
    stack.get_textAsString(name).get_textAsString(key);
    const int index = KeyIndex(kQvSurfaceKeys, key);
    if (index < 0) {
        stack.clear();
        return 0;
    }
    float value = 0.0f;
    stack.get_qvScalar(value);
    // A built-in substance, letter case ignored; an unknown name is logged and edits the default one.
    const int slot = qv_Substance_FindBuiltIn(name, nullptr);
    const qvSubstanceSurface* own = qv_Substance_GetSurface(slot);
    qvSubstanceSurface surface = own ? *own : qv_Substance_DefaultSurface();
    surface.values[index] = value;
    qv_Substance_SetSurface(slot, surface);
    return 0;
}

int CGameTrackImp::getSubstanceProperty(IStack& stack) {
    int index = -1;
    const int slot = TakeSubstanceProperty(stack, &index);
    stack.clear();
    if (slot < 0) return 0;
    qvSubstanceDescription d;
    qv_Substance_GetDescription(&d, slot);
    PushValueText(stack, *SubstanceValue(d, index));
    return 1;
}

int CGameTrackImp::setSubstanceProperty(IStack& stack) {
    int index = -1;
    const int slot = TakeSubstanceProperty(stack, &index);
    if (slot < 0) {
        stack.clear();
        return 0;
    }
    qvSubstanceDescription d;
    qv_Substance_GetDescription(&d, slot);
    stack.get_qvScalar(*SubstanceValue(d, index));
    qv_Substance_SetDescription(slot, d);
    return 0;
}

int CGameTrackImp::getLayerNames(IStack& stack) {
    for (const char* name : kLayerNames) stack.push_qvText(name);
    return static_cast<int>(kLayerNames.size());
}
