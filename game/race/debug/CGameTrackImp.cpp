/*
 * Lets scripts read and edit the track's substances, accessories, flagman and splash colour. A
 * method takes its arguments from the stack in order, pushes its results and returns their count.
 * Substance edits go to the shared substance table: surface and physical values are copied out,
 * changed and set back as a whole, while hit effects are edited in place through a record that may
 * be null. Accessory methods go through m_track to its level set-up and live instances, and note
 * which instance the camera inspects before they replace or destroy it. Arguments left unread
 * count as a parameter mismatch, so some branches clear the stack on purpose.
 */
#include "game/race/debug/CGameTrackImp.h"

#include "engine/content/front/qv_Content.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/ILevelSetup.h"
#include "game/levels/accessories/TrackAccessorySet.h"
#include "game/levels/lua/CLuaAccessory.h"

#include <lua.hpp>

#include <map>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// In table order.
const QV::LuaClassMethod<CGameTrackImp> CGameTrackImp::kLuaMethods[] = {
    {"querySupport", &CGameTrackImp::querySupport},
    {"load", &CGameTrackImp::load},
    {"setSubstance", &CGameTrackImp::setSubstance},
    {"getSubstance", &CGameTrackImp::getSubstance},
    {"getGlobalSubstanceFile", &CGameTrackImp::getGlobalSubstanceFile},
    {"getSurfaceProperty", &CGameTrackImp::getSurfaceProperty},
    {"setSurfaceProperty", &CGameTrackImp::setSurfaceProperty},
    {"getSubstanceProperty", &CGameTrackImp::getSubstanceProperty},
    {"setSubstanceProperty", &CGameTrackImp::setSubstanceProperty},
    {"getSubstanceSkidColour", &CGameTrackImp::getSubstanceSkidColour},
    {"setSubstanceSkidColour", &CGameTrackImp::setSubstanceSkidColour},
    {"getSubstanceTyreParticles", &CGameTrackImp::getSubstanceTyreParticles},
    {"setSubstanceTyreParticles", &CGameTrackImp::setSubstanceTyreParticles},
    {"getSubstanceDirt", &CGameTrackImp::getSubstanceDirt},
    {"setSubstanceDirt", &CGameTrackImp::setSubstanceDirt},
    {"getSubstanceCollision", &CGameTrackImp::getSubstanceCollision},
    {"setSubstanceCollision", &CGameTrackImp::setSubstanceCollision},
    {"focusAccessory", &CGameTrackImp::focusAccessory},
    {"resetAccessories", &CGameTrackImp::resetAccessories},
    {"reloadAccessories", &CGameTrackImp::reloadAccessories},
    {"removeAccessories", &CGameTrackImp::removeAccessories},
    {"getLayerNames", &CGameTrackImp::getLayerNames},
    {"setFlagManOnLand", &CGameTrackImp::setFlagManOnLand},
    {"setFlagManInWater", &CGameTrackImp::setFlagManInWater},
    {"setFlagManOffset", &CGameTrackImp::setFlagManOffset},
    {"setSplashColour", &CGameTrackImp::setSplashColour},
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

// The position found is used directly as an index into the matching values, so a key array and its
// values must keep the same order. The comparison is exact: "slip" gives 0, "Slip" gives -1.
template <std::size_t N>
int KeyIndex(const char* const (&keys)[N], const std::string& key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (key == keys[i]) return static_cast<int>(i);
    }
    return -1;
}

// The pointers stand in the order of kQvSubstanceKeys, so "restitution", key 2, reaches
// d.restitution. The result points into d and is valid only as long as d is.
float* SubstanceValue(qvSubstanceDesc& d, int key) {
    float* const values[6] = {&d.staticFriction, &d.dynamicFriction,  &d.restitution,
                              &d.bumpMagnitude,  &d.bumpWavelength, &d.bumpIrregularity};
    return key >= 0 && key < 6 ? values[key] : nullptr;
}

// The table slot of a named record (-1 for none).
int SlotOf(const qvSubstance* record) {
    // Without this test a null record would match the first slot whose lookup also gives null.
    if (!record) return -1;
    for (int slot = 0; slot < kQvSubstanceSlots; ++slot) {
        // Records are compared by address, so only a pointer into the substance table itself finds
        // its slot; a copy of a record gives -1.
        if (qv_Substance_Get(slot) == record) return slot;
    }
    return -1;
}

// The block a substance reads its surface values from: its own, else the shared one.
qvSubstanceSurface& SurfaceOf(const qvSubstance* record) {
    // The result may be the block that many substances share. The getters here only read through
    // it; writers work on a copy.
    return record && record->surface ? *record->surface : qv_Substance_EditDefaultSurface();
}

// Takes the name and key arguments of a substance property: the named substance's slot and the key's
// index, or -1 when either is unknown.
int TakeSubstanceProperty(IStack& stack, int* key_index) {
    // Both texts are consumed even when one is unknown, so a setter finds its value next on the
    // stack.
    std::string name;
    std::string key;
    stack.get_textAsString(name).get_textAsString(key);
    *key_index = KeyIndex(kQvSubstanceKeys, key);
    const int slot = SlotOf(qv_Substance_FindRecord(name));
    // A result of 0 or more means that the key index is valid too, so callers test the slot alone
    // before they dereference SubstanceValue.
    return *key_index < 0 ? -1 : slot;
}

void PushValueText(IStack& stack, float value) {
    // 64 characters hold the longest finite float: a sign, 39 digits, a point, 5 decimals and the
    // closing null make 47. A value of 0.75 gives "0.75000".
    char text[64];
    std::snprintf(text, sizeof text, "%.5f", static_cast<double>(value));
    stack.push_qvText(text);
}

// The effects record of the built-in substance of that name (letter case ignored, slot 0 for any other
// name), made on first use; null when the slot is in no use.
qvSubstanceHitEffects* EditEffects(const std::string& name) {
    return qv_Substance_EditHitEffects(qv_Substance_IndexOf(name.c_str()));
}
// The result can be null, and the getters then answer with a default value.
const qvSubstanceHitEffects* EffectsOf(const std::string& name) {
    return qv_Substance_GetHitEffects(qv_Substance_IndexOf(name.c_str()));
}

// A text field of the effects record named by the key, or null for another key.
template <class Record>
auto* TyreText(Record* r, const std::string& key) {
    using Text = decltype(&r->tyreEffect);
    // Text is a pointer to const text for a const record and to editable text otherwise, so one
    // template serves getters and setters. Each return needs this same type for the auto return
    // type to work.
    if (!r) return static_cast<Text>(nullptr);
    if (key == "Effect") return &r->tyreEffect;
    if (key == "SkidSounds") return &r->skidSound;
    if (key == "DrivingSound") return &r->drivingSound;
    if (key == "ScrapeSound") return &r->lightImpactSound;
    if (key == "ScrapeSoundLarge") return &r->heavyImpactSound;
    return static_cast<Text>(nullptr);
}
// Tells an unknown key from a missing record, since TyreText gives null for both. It must list the
// same keys as TyreText.
bool IsTyreText(const std::string& key) {
    return key == "Effect" || key == "SkidSounds" || key == "DrivingSound" || key == "ScrapeSound" ||
           key == "ScrapeSoundLarge";
}

// Separates matching the key from using it, so the getter and the setter of collision values share
// one key table.
enum class CollisionKey {
    None,
    VehicleForce,
    VehicleScrapeVelocity,
    DecalForce,
    DecalSize,
    VehicleEffect,
    VehicleScrapeEffect,
    DecalMaterial,
};
// The match is exact in letter case, and a key outside the table gives None, which both callers
// treat as unknown.
CollisionKey CollisionKeyOf(const std::string& key) {
    static const std::pair<const char*, CollisionKey> kKeys[] = {
        {"VehicleForce", CollisionKey::VehicleForce},   {"VehicleScrapeVelocity", CollisionKey::VehicleScrapeVelocity},
        {"DecalForce", CollisionKey::DecalForce},       {"DecalSize", CollisionKey::DecalSize},
        {"VehicleEffect", CollisionKey::VehicleEffect}, {"VehicleScrapeEffect", CollisionKey::VehicleScrapeEffect},
        {"DecalMaterial", CollisionKey::DecalMaterial},
    };
    for (const auto& [name, value] : kKeys) {
        if (key == name) return value;
    }
    return CollisionKey::None;
}

// Pushes red, green, blue and alpha in that order, although alpha is the top byte: 0x7F102030
// gives 16, 32, 48, 127. Callers must return 4.
void PushColour(IStack& stack, std::uint32_t argb) {
    stack.push_qvU32((argb >> 16) & 0xFFu).push_qvU32((argb >> 8) & 0xFFu).push_qvU32(argb & 0xFFu);
    stack.push_qvU32(argb >> 24);
}

// Packs the four values without limiting them to 8 bits: a value above 255 runs into the next field.
std::uint32_t PackColour(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Brings colour values given as 0 to 255 into the range 0 to 1.
constexpr float kQvColourScale = 0.003921569f;  // 1 / 255

// The substance name and the property key the effects methods start with.
void TakeNameAndKey(IStack& stack, std::string* name, std::string* key) {
    stack.get_textAsString(*name).get_textAsString(*key);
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

// Takes a name and five surface values, then optionally nine physical values. The surface is
// always set for a known substance; the physical part is taken only when exactly nine arguments
// are left.
int CGameTrackImp::setSubstance(IStack& stack) {
    std::string name;
    float surface[5];
    stack.get_textAsString(name);
    // The five values are read before the name is looked up, so what remains on the stack is the
    // physical part alone.
    for (float& value : surface) stack.get_qvScalar(value);
    const qvSubstance* record = qv_Substance_FindRecord(name);
    const int slot = SlotOf(record);
    // The shared default surface serves every substance without a record of its own: an edit through an
    // unknown name, or of such a substance, must never reach it.
    if (slot < 0) {
        qv_Log("Invalid substance %s", name.c_str());
        // The remaining arguments are dropped, so an unknown name is logged and not reported as a
        // mismatch as well.
        stack.clear();
        return 0;
    }
    const qvSubstanceSurface* own = qv_Substance_GetSurface(slot);
    // A substance without a surface of its own starts from a copy of the default values, so the
    // shared block stays as it is.
    qvSubstanceSurface edited = own ? *own : qv_Substance_DefaultSurface();
    std::memcpy(edited.values, surface, sizeof surface);
    qv_Substance_SetSurface(slot, edited);
    // With 15 arguments in total, name and surface take 6 and leave 9. Any other remainder, such
    // as 8, is ignored as a whole and cleared below.
    if (stack.size() == kQvPhysicalValueCount) {
        qvSubstanceDesc d;
        // The current description is loaded first, so fields that the script does not supply keep
        // their values when it is set back.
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

// Pushes the values in the order setSubstance takes them, without the name. An unknown name gives
// the default surface and zeros for the physical values.
int CGameTrackImp::getSubstance(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    const qvSubstance* record = qv_Substance_FindRecord(name);
    for (const float value : SurfaceOf(record).values) stack.push_qvScalar(value);
    qvSubstance physical{};
    if (record) physical = *record;
    stack.push_qvScalar(physical.density).push_qvScalar(physical.staticFriction).push_qvScalar(physical.dynamicFriction);
    // noClamp goes out as the text "true" or "false", not as a boolean.
    stack.push_qvScalar(physical.restitution).push_qvText(physical.noClamp ? "true" : "false").push_qvU8(physical.flags);
    stack.push_qvScalar(physical.bumpMagnitude).push_qvScalar(physical.bumpWavelength).push_qvScalar(physical.bumpIrregularity);
    // 5 surface values and 9 physical ones make 14 results, which must match the pushes above.
    return 5 + kQvPhysicalValueCount;
}

int CGameTrackImp::getGlobalSubstanceFile(IStack& stack) {
    // Without a track, a set-up, a configured file or a match in the script folder the answer is
    // empty text.
    const ILevelSetup* setup = m_track ? m_track->GetLevelSetup() : nullptr;
    std::string path;
    if (setup && !setup->GetGlobalSubstanceFile().empty()) {
        static const char* const kScriptExtensions[] = {"LOL", ""};
        if (!qv_Content_FindFile("#LUASCRIPT", kScriptExtensions, setup->GetGlobalSubstanceFile(), path, false, nullptr)) {
            path.clear();
        }
    }
    stack.push_qvString(path);
    return 1;
}

int CGameTrackImp::getSurfaceProperty(IStack& stack) {
    std::string name;
    std::string key;
    stack.get_textAsString(name).get_textAsString(key);
    const int index = KeyIndex(kQvSurfaceKeys, key);
    // An unknown key gives no result at all, whereas an unknown substance name still gives a
    // value, read from the default surface.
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
        // Clearing the unread value makes an unknown key a silent no-op instead of a parameter
        // mismatch.
        stack.clear();
        return 0;
    }
    float value = 0.0f;
    stack.get_qvScalar(value);
    // A built-in substance, letter case ignored; an unknown name is logged and edits the default one.
    const int slot = qv_Substance_FindBuiltIn(name, nullptr);
    // Only one of the five values changes; the others come from the substance's own surface or,
    // when it has none, from a copy of the default.
    const qvSubstanceSurface* own = qv_Substance_GetSurface(slot);
    qvSubstanceSurface surface = own ? *own : qv_Substance_DefaultSurface();
    surface.values[index] = value;
    qv_Substance_SetSurface(slot, surface);
    return 0;
}

int CGameTrackImp::getSubstanceProperty(IStack& stack) {
    int index = -1;
    const int slot = TakeSubstanceProperty(stack, &index);
    // Leftover arguments go before the result is pushed, so the result is the only thing on the
    // stack.
    stack.clear();
    if (slot < 0) return 0;
    qvSubstanceDesc d;
    qv_Substance_GetDescription(&d, slot);
    // The dereference relies on the slot test above, which also rejects an unknown key.
    PushValueText(stack, *SubstanceValue(d, index));
    return 1;
}

int CGameTrackImp::setSubstanceProperty(IStack& stack) {
    int index = -1;
    const int slot = TakeSubstanceProperty(stack, &index);
    if (slot < 0) {
        // The value is still unread at this point; clearing it turns an unknown name or key into a
        // silent no-op.
        stack.clear();
        return 0;
    }
    qvSubstanceDesc d;
    qv_Substance_GetDescription(&d, slot);
    // The new value is written straight into the local description, which takes effect only once
    // it is set back below.
    stack.get_qvScalar(*SubstanceValue(d, index));
    qv_Substance_SetDescription(slot, d);
    return 0;
}

int CGameTrackImp::getLayerNames(IStack& stack) {
    for (const char* name : kLayerNames) stack.push_qvText(name);
    // The count comes from the array itself, so names can be added or removed without touching
    // this method.
    return static_cast<int>(kLayerNames.size());
}

int CGameTrackImp::getSubstanceSkidColour(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    const qvSubstanceHitEffects* record = EffectsOf(name);
    // Without a record the answer is 0, 0, 0, 127: black with alpha at about half.
    PushColour(stack, record ? record->skidColour : 0x7F000000u);
    return 4;
}

int CGameTrackImp::setSubstanceSkidColour(IStack& stack) {
    std::string name;
    // Reading the parts as bytes keeps each within its own field when they are packed.
    qvU8 r = 0, g = 0, b = 0, a = 0;
    stack.get_textAsString(name).get_qvU8(r).get_qvU8(g).get_qvU8(b).get_qvU8(a);
    if (qvSubstanceHitEffects* record = EditEffects(name)) record->skidColour = PackColour(r, g, b, a);
    return 0;
}

int CGameTrackImp::getSubstanceTyreParticles(IStack& stack) {
    std::string name;
    std::string key;
    TakeNameAndKey(stack, &name, &key);
    const qvSubstanceHitEffects* record = EffectsOf(name);
    // Numeric keys are handled before text keys; a missing record answers 0 for them.
    if (key == "RequiredVelocity" || key == "SkidScale") {
        const float value = !record ? 0.0f : key == "SkidScale" ? record->skidScale : record->requiredVelocity;
        stack.push_qvScalar(value);
        return 1;
    }
    // The key is checked apart from the record: an unknown key gives no result, a known key
    // without a record gives empty text.
    if (!IsTyreText(key)) return 0;
    const std::string* text = TyreText(record, key);
    stack.push_qvString(text ? *text : std::string());
    return 1;
}

int CGameTrackImp::setSubstanceTyreParticles(IStack& stack) {
    std::string name;
    std::string key;
    TakeNameAndKey(stack, &name, &key);
    // An unknown key leaves its value unread, which the call reports as a parameter mismatch.
    if (key == "RequiredVelocity" || key == "SkidScale") {
        float value = 0.0f;
        // The value is read before the record is looked up, so a substance without a record still
        // consumes all its arguments.
        stack.get_qvScalar(value);
        qvSubstanceHitEffects* record = EditEffects(name);
        if (!record) return 0;
        if (key == "SkidScale") {
            record->skidScale = value;
        } else {
            // The required velocity goes through its own function, while the skid scale is written
            // to the field directly.
            SurfaceEffect_SetRequiredVelocity(record, value);
        }
    } else if (IsTyreText(key)) {
        std::string value;
        stack.get_textAsString(value);
        if (std::string* text = TyreText(EditEffects(name), key)) *text = value;
    }
    return 0;
}

int CGameTrackImp::getSubstanceDirt(IStack& stack) {
    std::string name;
    std::string key;
    TakeNameAndKey(stack, &name, &key);
    const qvSubstanceHitEffects* record = EffectsOf(name);
    if (key == "Colour") {
        // A missing record gives 0, 0, 0, 0. The colour takes four results and the amount one, so
        // the return value depends on the key.
        PushColour(stack, record ? record->dirtColour : 0u);
        return 4;
    }
    if (key == "Amount") {
        stack.push_qvScalar(record ? record->dirtAmount : 0.0f);
        return 1;
    }
    return 0;
}

int CGameTrackImp::setSubstanceDirt(IStack& stack) {
    std::string name;
    std::string key;
    TakeNameAndKey(stack, &name, &key);
    // Letter case is ignored here, so "colour" and "AMOUNT" work as well. Any other key leaves its
    // value unread.
    if (strcasecmp(key.c_str(), "Colour") == 0) {
        float values[4] = {};
        for (float& value : values) stack.get_qvScalar(value);
        std::uint32_t parts[4] = {};
        // Each component in its own byte: one out of range must not spill into its neighbour.
        for (int i = 0; i < 4; ++i) parts[i] = static_cast<std::uint32_t>(std::clamp(values[i], 0.0f, 255.0f));
        // The parts go in as red, green, blue and alpha: 300, 12.9, -4 and 255 are clamped and cut
        // to 255, 12, 0 and 255, which packs to 0xFFFF0C00.
        if (qvSubstanceHitEffects* record = EditEffects(name)) {
            record->dirtColour = PackColour(parts[0], parts[1], parts[2], parts[3]);
        }
    } else if (strcasecmp(key.c_str(), "Amount") == 0) {
        float value = 0.0f;
        stack.get_qvScalar(value);
        if (qvSubstanceHitEffects* record = EditEffects(name)) record->dirtAmount = value;
    }
    return 0;
}

// Answers one value, a number or a text depending on the key. Without a record it gives a default
// of the same kind, so the result type depends on the key alone.
int CGameTrackImp::getSubstanceCollision(IStack& stack) {
    std::string name;
    std::string key;
    TakeNameAndKey(stack, &name, &key);
    const qvSubstanceHitEffects* r = EffectsOf(name);
    switch (CollisionKeyOf(key)) {
        case CollisionKey::None:
            return 0;
        case CollisionKey::VehicleForce:
            stack.push_qvScalar(r ? r->hitForce : 0.0f);
            break;
        case CollisionKey::VehicleScrapeVelocity:
            stack.push_qvScalar(r ? r->speedScale : 0.0f);
            break;
        case CollisionKey::DecalForce:
            stack.push_qvScalar(r ? r->impactMarkThreshold : 0.0f);
            break;
        case CollisionKey::DecalSize:
            // The size is the one number whose default is not 0.
            stack.push_qvScalar(r ? r->impactMarkSize : 2.0f);
            break;
        case CollisionKey::VehicleEffect:
            stack.push_qvString(r ? r->hitEffect : std::string());
            break;
        case CollisionKey::VehicleScrapeEffect:
            stack.push_qvString(r ? r->impactEffect : std::string());
            break;
        case CollisionKey::DecalMaterial:
            stack.push_qvString(r ? r->impactMark : std::string());
            break;
    }
    return 1;
}

int CGameTrackImp::setSubstanceCollision(IStack& stack) {
    std::string name;
    std::string key;
    TakeNameAndKey(stack, &name, &key);
    const CollisionKey which = CollisionKeyOf(key);
    if (which == CollisionKey::None) return 0;  // the value stays unread: a parameter mismatch
    float scalar = 0.0f;
    std::string text;
    // The key decides how the argument is read. A new text key must be added here as well as to
    // the switch below, or its value would be read as a number.
    const bool isText = which == CollisionKey::VehicleEffect || which == CollisionKey::VehicleScrapeEffect ||
                        which == CollisionKey::DecalMaterial;
    if (isText) {
        stack.get_textAsString(text);
    } else {
        stack.get_qvScalar(scalar);
    }
    qvSubstanceHitEffects* r = EditEffects(name);
    // By now the value has been consumed, so a missing record drops the edit without a parameter
    // mismatch.
    if (!r) return 0;
    switch (which) {
        case CollisionKey::None:
            break;
        case CollisionKey::VehicleForce:
            r->hitForce = scalar;
            break;
        case CollisionKey::VehicleScrapeVelocity:
            r->speedScale = scalar;
            break;
        case CollisionKey::DecalForce:
            r->impactMarkThreshold = scalar;
            break;
        case CollisionKey::DecalSize:
            r->impactMarkSize = scalar;
            break;
        case CollisionKey::VehicleEffect:
            r->hitEffect = text;
            break;
        case CollisionKey::VehicleScrapeEffect:
            r->impactEffect = text;
            break;
        case CollisionKey::DecalMaterial:
            // The decal material is set through a function and not by assignment like the other
            // two texts.
            SurfaceEffect_SetImpactMark(r, text);
            break;
    }
    return 0;
}

int CGameTrackImp::setFlagManOnLand(IStack& stack) {
    std::string model;
    stack.get_textAsString(model);
    // Index 0 selects the model on land and index 1, in the method below, the one in water. The
    // argument is read even when there is no track.
    if (m_track) m_track->SetFlagmanModel(0, model);
    return 0;
}

int CGameTrackImp::setFlagManInWater(IStack& stack) {
    std::string model;
    stack.get_textAsString(model);
    if (m_track) m_track->SetFlagmanModel(1, model);
    return 0;
}

int CGameTrackImp::setFlagManOffset(IStack& stack) {
    qvV3 offset{};
    stack.get_qvV3(offset);
    if (m_track) m_track->SetFlagmanOffset(offset);
    return 0;
}

int CGameTrackImp::setSplashColour(IStack& stack) {
    std::string material;
    float rgba[4] = {};
    stack.get_textAsString(material);
    // Four numbers from 0 to 255 are expected: 255 becomes about 1.0 and 51 about 0.2. They are
    // scaled but not limited.
    for (float& value : rgba) stack.get_qvScalar(value);
    // The track finds the material and refuses an unknown one ("Could not find splash material").
    if (m_track) {
        m_track->SetSplashMaterial(material.c_str(), rgba[0] * kQvColourScale, rgba[1] * kQvColourScale,
                                   rgba[2] * kQvColourScale, rgba[3] * kQvColourScale);
    }
    return 0;
}

// ---- accessories ----

namespace {

// The kind and the names after it; the stack is left empty.
int ReadKindAndNames(IStack& stack, std::vector<std::string>& names) {
    qvS32 kind = -1;
    stack.get_qvS32(kind);
    // Takes names until nothing is left, so a call may list none. Callers push their results only
    // after this, or the loop would consume them as names.
    while (stack.size() > 0) {
        std::string name;
        stack.get_textAsString(name);
        names.push_back(std::move(name));
    }
    return kind;
}

// The cast is unchecked, so these methods work only on a stack that really is a CLuaStack.
lua_State* StateOf(IStack& stack) { return static_cast<QV::CLuaStack&>(stack).getState(); }

// result[name] = a handle on the entry, into the table on the top.
void SetResult(lua_State* L, const AccessorySetupEntry& entry) {
    LuaAccessory_PushHandle(L, CLuaAccessory{entry.placement, entry.name});
    // The handle now lies on top and the table just below it, hence -2. lua_setfield pops the
    // handle and leaves the table on top for the next entry.
    lua_setfield(L, -2, entry.name.c_str());
}

}  // namespace

// A set-up that is not null implies that m_track is not null; the accessory methods rely on this
// when they use m_track without a test.
ILevelSetup* CGameTrackImp::LevelSetup() const { return m_track ? m_track->GetLevelSetup() : nullptr; }

QV::Lump* CGameTrackImp::FindInstance(const std::string& name) const {
    TrackAccessorySet* set = m_track ? m_track->GetAccessorySet() : nullptr;
    return set ? set->FindByName(name) : nullptr;
}

// Finds the name behind the instance the camera inspects. A name survives a reset while the
// instance does not, so callers take it before they change anything. Empty text means no camera,
// no subject, no list or no match in this kind.
std::string CGameTrackImp::FocusedAccessory(int kind) const {
    CGameCameraGrip* camera = Camera();
    QV::Lump* inspected = camera ? camera->GetLumpInspectionSubject() : nullptr;
    ILevelSetup* setup = LevelSetup();
    std::vector<AccessorySetupEntry>* list = setup ? setup->GetSetupList(kind) : nullptr;
    if (!inspected || !list) return {};
    for (const AccessorySetupEntry& entry : *list)
        if (!entry.name.empty() && FindInstance(entry.name) == inspected) return entry.name;
    return {};
}

void CGameTrackImp::Focus(const std::string& name) {
    // An unknown name, or a missing track, passes null to the camera as its subject.
    if (CGameCameraGrip* camera = Camera()) camera->FocusSubject(FindInstance(name));
}

int CGameTrackImp::focusAccessory(IStack& stack) {
    qvS32 kind = 0;
    std::string name;
    // The kind has to be read, although it is not used, because it stands before the name.
    stack.get_qvS32(kind).get_textAsString(name);
    (void)kind;
    Focus(name);
    return 0;
}

int CGameTrackImp::resetAccessories(IStack& stack) {
    std::vector<std::string> names;
    const int kind = ReadKindAndNames(stack, names);
    ILevelSetup* setup = LevelSetup();
    lua_State* L = StateOf(stack);
    // The arguments are gone by now, so the table is the top of the stack that SetResult needs.
    lua_newtable(L);
    // Taken before the loop, because a reset may replace the instance that the camera points at.
    const std::string focused = FocusedAccessory(kind);
    for (const std::string& name : names) {
        AccessorySetupEntry* entry = setup ? setup->FindSetupEntry(name, kind) : nullptr;
        // An unknown name is left out of the result table; the other names are still reset.
        if (!entry) continue;
        // The entry is copied because the pointer leads into the set-up; the copy stays valid for
        // the reset and for the result whatever the reset does there.
        const AccessorySetupEntry kept = *entry;
        m_track->ResetAccessories(kept, false, kind);
        // A camera that inspected the old instance inspects the new one.
        if (name == focused) Focus(name);
        SetResult(L, kept);
    }
    return 1;
}

// Reloads the types of the named accessories, or the whole set when no name matches. The first
// case answers a table of handles by name, the second a collection of the kind's entries, or nil
// when the kind has no list.
int CGameTrackImp::reloadAccessories(IStack& stack) {
    std::vector<std::string> names;
    const int kind = ReadKindAndNames(stack, names);
    ILevelSetup* setup = LevelSetup();
    lua_State* L = StateOf(stack);
    const std::string focused = FocusedAccessory(kind);
    // The named entries, and every other entry of their types: a reload of a type rebuilds all of them.
    std::map<std::string, AccessorySetupEntry> named;
    std::map<std::string, AccessorySetupEntry> sameType;
    std::vector<AccessorySetupEntry>* list = setup ? setup->GetSetupList(kind) : nullptr;
    for (const std::string& name : names) {
        // A name already covered by an earlier one's type is skipped, so each type is rebuilt
        // once. With A and B of type T and C of type U, the names A, B, C leave A and C in named
        // and B in sameType.
        if (named.count(name) || sameType.count(name)) continue;
        AccessorySetupEntry* entry = setup ? setup->FindSetupEntry(name, kind) : nullptr;
        // An entry without a placement has no type to compare, so it cannot start a reload.
        if (!entry || !entry->placement) continue;
        named[name] = *entry;
        for (const AccessorySetupEntry& other : *list) {
            if (other.name.empty() || other.name == name || !other.placement) continue;
            if (other.placement->TypeName == entry->placement->TypeName) sameType[other.name] = other;
        }
    }
    // Also false when names were given but none was usable, so such a call falls through to the
    // full reload.
    if (!named.empty()) {
        lua_newtable(L);
        for (const auto& [name, entry] : named) {
            // The true flag distinguishes this call from the plain reset above, which passes
            // false.
            m_track->ResetAccessories(entry, true, kind);
            SetResult(L, entry);
        }
        // These entries are not reset one by one, since the reload of their type covers them; the
        // script still needs handles for them.
        for (const auto& [name, entry] : sameType) SetResult(L, entry);
        // The camera is pointed again only after all types are rebuilt, so the name is looked up
        // among the new instances.
        if (!focused.empty()) Focus(focused);
        return 1;
    }
    if (m_track) m_track->ReloadAccessories();
    if (!focused.empty()) Focus(focused);
    if (!list) {
        lua_pushnil(L);
        return 1;
    }
    // The set-up itself, as the collection of handles its module reads back.
    auto collection = std::make_unique<LuaAccessoryCollection>();
    for (const AccessorySetupEntry& entry : *list) {
        collection->Append(CLuaAccessory{entry.placement, entry.name});
        // The index is that of the entry just appended, so the name must be set before the next
        // Append. An entry without a name can be reached by position only.
        if (!entry.name.empty()) collection->SetName(entry.name, collection->count() - 1);
    }
    // release gives up the pointer, and the cell is pushed as owned, so nothing here may use or
    // delete the collection afterwards.
    qv_LuaPushObject(L, collection.release(), LuaAccessoryCollection::TypeName(), kQvLuaCellOwned);
    return 1;
}

int CGameTrackImp::removeAccessories(IStack& stack) {
    std::vector<std::string> names;
    const int kind = ReadKindAndNames(stack, names);
    ILevelSetup* setup = LevelSetup();
    std::vector<AccessorySetupEntry>* list = setup ? setup->GetSetupList(kind) : nullptr;
    // The name is taken while the instances still exist; after the loop it could no longer be
    // found.
    const std::string focused = FocusedAccessory(kind);
    for (const std::string& name : names) {
        // Each name is looked up afresh, because the erase below moves later entries and
        // invalidates earlier pointers. A name listed twice is simply not found the second time,
        // unless another entry shares it.
        AccessorySetupEntry* entry = setup ? setup->FindSetupEntry(name, kind) : nullptr;
        if (!entry) continue;
        // A camera never keeps inspecting an instance that goes.
        if (name == focused) Focus(std::string());
        // Its live instance leaves the navigation map and the octree, and goes.
        m_track->DestroyInstance(*entry);
        // The index is worked out by pointer distance, so the entry must be an element of this
        // very list. The erase comes last because entry refers to the element until then.
        list->erase(list->begin() + (entry - list->data()));
    }
    return 0;
}
