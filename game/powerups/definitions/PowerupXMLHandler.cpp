/*
 * Reads a powerup definition as a stream of element events and writes the result straight into the
 * type. StartElement creates effects, actions and visual effects and preloads their assets, while
 * ElementText runs or compiles the Lua text against whatever effect or action is current. That
 * current state lives in the reader and is changed by later elements, not by closing tags, so the
 * order of elements in the file decides where a text or a visual effect lands. The version
 * accessors pass the type's version to and from the base class.
 */
#include "game/powerups/definitions/PowerupXMLHandler.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXLightning.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_StringConvert.h"
#include "game/core/CConfig.h"
#include "game/levels/data/LevelDataNames.h"
#include "game/levels/accessories/CGameTrackAccessoryTypes.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/definitions/IPowerupTypeOwner.h"

namespace {

// Tendril scripts are named "tendrils." somewhere in their module name, in any case.
bool IsTendrilScript(const std::string& name) {
    std::string lower(name);
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values other than EOF, which a plain char above 127 can be.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("tendrils.") != std::string::npos;
}

using String = GameXMLHandler::String;
using Attributes = QV::SAX::Attributes<String>;

// The action elements, in PowerupActionKind order.
constexpr const char* kQvActionElements[kPowerupActionKinds] = {
    "PICKUP_ACTION", "DROP_ACTION",   "START_ACTION",      "END_ACTION",
    "FINISH_ACTION", "FIRE_ACTION",   "CONTINUOUS_ACTION", "PERIODIC_ACTION",
};
// The chase modes by name, compared exactly, in PowerupVfxChaseMode order.
constexpr const char* kQvChaseModes[] = {"fixed", "fixed_on_owner", "chase_source", "chase_target"};
// The element names that start nothing.
constexpr const char* kQvQuietElements[] = {"TARGET",  "AREA_OF_EFFECT", "CONE", "SPHERE",
                                            "SUBSPACE", "LINEAR_THROB",  "RADIAL_THROB"};
// The class an accessory type without one gets when an effect preloads it.
constexpr const char* kQvPreloadClass = "StandardAccessory";
// The graphics profile key of accessory textures.
constexpr const char* kQvAccessoryTextureProfile = "acc";

bool IsOneOf(const String& name, const char* const* names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (GameXMLHandler::NameIs(name, names[i])) return true;
    }
    return false;
}

// The value of the attribute named (without regard to case), or null.
const String* FindAttribute(const Attributes& attributes, const char* name) {
    for (int i = 0; i < attributes.getLength(); ++i) {
        if (GameXMLHandler::NameIs(attributes.getQName(i), name)) return &attributes.getValue(i);
    }
    return nullptr;
}

// Copies code unit by code unit, with no conversion, into the string type the script runners take.
std::u16string Wide(const String& text) { return std::u16string(text.begin(), text.end()); }

std::string Narrow(const String& text) { return qv_WStringToString(Wide(text)); }

// strtof reads the leading number and ignores the rest, so "1.5s" gives 1.5; a missing attribute
// or text without a number gives 0.
float DecimalOf(const String* value) { return value ? std::strtof(Narrow(*value).c_str(), nullptr) : 0.0f; }

bool IsTrue(const String* value) { return value && GameXMLHandler::NameIs(*value, "true"); }

// Exact comparison, unlike NameIs, which ignores case. The closing length test keeps a longer
// value from matching on its prefix: "fixed_on_owner" agrees with "fixed" for five characters but
// is then rejected.
bool Equals(const String& value, const char* ascii) {
    std::size_t i = 0;
    for (; ascii[i]; ++i) {
        if (i >= value.size() || value[i] != static_cast<char16_t>(static_cast<unsigned char>(ascii[i]))) return false;
    }
    return i == value.size();
}

}  // namespace

_PowerupXMLHandler::_PowerupXMLHandler(float versionThreshold, IPowerupTypeOwner* manager, CPowerupType* type)
    : GameXMLHandler(versionThreshold), m_manager(manager), m_type(type) {}

int _PowerupXMLHandler::ActionKindOf(const String& name) {
    // The table index is returned as the kind, so kQvActionElements has to stay in step with
    // PowerupActionKind.
    for (int kind = 0; kind < kPowerupActionKinds; ++kind) {
        if (NameIs(name, kQvActionElements[kind])) return kind;
    }
    return -1;
}

std::int32_t _PowerupXMLHandler::VfxPreloadCount(std::int32_t maxCount) {
    // A limit of 0 or -1 gives 1, 64 stays 64, and 65 is cut to 64 and logged.
    if (maxCount < 1) return 1;
    if (maxCount > kMaxVfxPreloads) {
        qv_Log("Powerups: a visual effect preloaded for %d targets is preloaded for %d", maxCount, kMaxVfxPreloads);
        return kMaxVfxPreloads;
    }
    return maxCount;
}

CPowerupAction* _PowerupXMLHandler::GetCurrentAction() const {
    if (!m_actionEffect || m_actionKind < 0) return nullptr;
    // The action is looked up by effect, kind and index on each call, because a stored pointer
    // would dangle once the list reallocates.
    std::vector<CPowerupAction>& list = m_actionEffect->GetActions(static_cast<PowerupActionKind>(m_actionKind));
    return m_actionIndex < list.size() ? &list[m_actionIndex] : nullptr;
}

// With no type to ask, the answer is -1.
float _PowerupXMLHandler::GetCurrentValue() { return m_type ? m_type->GetVersion() : -1.0f; }

void _PowerupXMLHandler::SetCurrentValue(float value) {
    if (m_type) m_type->SetVersion(value);
}

void _PowerupXMLHandler::ElementPushed(const String& element) {
    // Entering an action element drops the previous action, so GetCurrentAction gives null until
    // StartAction picks the new one. Elements with other names leave the action in place, which is
    // what lets their text still reach its script.
    if (ActionKindOf(element) >= 0) {
        m_actionEffect = nullptr;
        m_actionKind = -1;
    }
}

void _PowerupXMLHandler::StartElement(const String&, const String& localName, const String&,
                                      const Attributes& attributes) {
    if (!m_type) return;
    if (NameIs(localName, "EFFECT")) {
        // The effect stays current until another EFFECT starts; its closing tag does not reset it.
        m_effect = &m_type->AddEffectDefinition();
        return;
    }
    // Actions, visual effects and preloads that come before the first EFFECT have no owner and are
    // skipped.
    if (!m_effect) return;
    if (IsOneOf(localName, kQvQuietElements, std::size(kQvQuietElements))) return;
    if (const int kind = ActionKindOf(localName); kind >= 0) {
        StartAction(static_cast<PowerupActionKind>(kind), attributes);
    } else if (NameIs(localName, "VFX")) {
        StartVfx(attributes);
    } else if (NameIs(localName, "PRELOAD_ACCESSORY")) {
        PreloadAccessories(attributes);
    }
}

void _PowerupXMLHandler::StartAction(PowerupActionKind kind, const Attributes& attributes) {
    QV_ASSERT_MSG(m_effect, "an action element is read inside an effect");
    CPowerupAction& action = m_effect->AddAction(kind);
    if (const String* sound = FindAttribute(attributes, "sound")) action.sound = Narrow(*sound);
    if (kind == kPowerupActionPeriodic) action.period = DecimalOf(FindAttribute(attributes, "periodicity"));
    m_actionEffect = m_effect;
    m_actionKind = kind;
    // AddAction has just appended the action, so the last index is the new one. The position is
    // taken after the append for that reason.
    m_actionIndex = m_effect->GetActions(kind).size() - 1;
}

void _PowerupXMLHandler::StartVfx(const Attributes& attributes) {
    QV_ASSERT_MSG(m_effect, "a visual effect element is read inside an effect");
    // This asks the current effect, not GetCurrentAction. Right after a new EFFECT the two differ:
    // the new effect has no action yet, so a VFX there is dropped, while text would still go to
    // the previous effect's action.
    CPowerupAction* action = m_effect->GetLastActionOfCurrentKind();
    if (!action) return;
    CPowerupActionVfx vfx;
    const String* id = FindAttribute(attributes, "vfx_id");
    const String* tag = FindAttribute(attributes, "position_tag");
    if (id) vfx.name = Narrow(*id);
    // The tag counts only together with a non-empty vfx_id; a tag given without an id is replaced
    // by the default.
    vfx.positionTag = (id && !id->empty() && tag && !tag->empty()) ? Narrow(*tag) : CPowerupActionVfx::kDefaultPositionTag;
    vfx.duration = DecimalOf(FindAttribute(attributes, "duration"));
    if (const String* mode = FindAttribute(attributes, "chase_mode")) {
        for (std::size_t i = 0; i < std::size(kQvChaseModes); ++i) {
            // The position in the table becomes the mode, so "chase_source" gives 2. An unknown
            // name matches nothing and leaves the default of CPowerupActionVfx.
            if (Equals(*mode, kQvChaseModes[i])) vfx.chaseMode = static_cast<std::int32_t>(i);
        }
    }
    vfx.relateToScriptOutcome = IsTrue(FindAttribute(attributes, "relate_to_script_outcome"));
    vfx.scaleToFitOwner = IsTrue(FindAttribute(attributes, "scale_to_fit_owner"));
    vfx.instantKill = IsTrue(FindAttribute(attributes, "instant_kill"));
    // Unlike the three flags above, which become false when absent, this one is written only if
    // the attribute is there, so leaving it out keeps the struct's default.
    if (const String* deactivate = FindAttribute(attributes, "deactivate_on_end")) vfx.deactivateOnEnd = IsTrue(deactivate);
    // MaxCount is read as it stands at this moment, so a TARGET text run later does not change the
    // room already reserved.
    const std::int32_t uses = VfxPreloadCount(m_effect->targets.targets.block.MaxCount);
    // The visual effect preloaded for that many uses.
    if (IsTendrilScript(vfx.name)) {
        qv_VFX_ReserveTendrilBolts(vfx.name.c_str(), std::max(uses, 0));
    } else if (!vfx.name.empty()) {
        qv_VFX_GetEffect(vfx.name.c_str(), static_cast<std::uint32_t>(std::max(uses, 0)));
    }
    // Moved in last, because the preload calls above still read the name.
    action->vfx.push_back(std::move(vfx));
}

void _PowerupXMLHandler::PreloadAccessories(const Attributes& attributes) {
    // Attribute names are ignored and only the values count, so one element can list several
    // accessories under different names.
    for (int i = 0; i < attributes.getLength(); ++i) {
        const std::string name = Narrow(attributes.getValue(i));
        // Empty names and names the data check refuses are passed over before a path is built from
        // them.
        if (name.empty() || !Level_CheckDataName("Powerup preload accessory", name)) continue;
        QV::LumpContext context;
        context.imageTag = Config_GetVramProfileInt(kQvAccessoryTextureProfile);
        qvDynAccessoryType* type = qv_DynAccessoryType_FindOrLoad((std::string(kQvAccessoriesFolder) + name).c_str(), context);
        // A type that cannot be loaded is skipped.
        if (!type) continue;
        // A class the accessory type already has is left alone.
        if (!type->customType) type->SetCustomType(kQvPreloadClass);
        // The effect takes over the reference and releases it with its other preloads. An
        // accessory listed twice is added twice, so each entry has its own release.
        m_effect->AddPreload(type);
    }
}

void _PowerupXMLHandler::ElementText(const String& element, const String& xmlText) {
    if (!m_type) return;
    const std::u16string text = Wide(xmlText);
    // Handled before the effect is looked at, since the type block can be configured when no
    // effect exists yet.
    if (NameIs(element, "POWERUP")) {
        m_type->RunTypeChunk(text);
        return;
    }
    // Null before the first EFFECT, in which case the text of a block element is dropped.
    PowerupEffectTargetsSection* targets = m_effect ? &m_effect->targets : nullptr;
    if (NameIs(element, "EFFECT")) {
        if (m_effect) m_effect->parameters.Run(text);
    } else if (NameIs(element, "TARGET")) {
        if (targets) targets->targets.Run(text);
    } else if (NameIs(element, "AREA_OF_EFFECT")) {
        if (targets) targets->areaOfEffect.Run(text);
    } else if (NameIs(element, "RAY_CAST")) {
        if (targets) targets->rayCast.Run(text);
    } else if (NameIs(element, "SUBSPACE")) {
        if (targets) targets->subspace.Run(text);
    } else if (NameIs(element, "CONE")) {
        if (targets) targets->cone.Run(text);
    } else if (NameIs(element, "SPHERE")) {
        // Block names are tested before the current action, so their text configures the block and
        // is not compiled as a script even while an action is current.
        if (targets) targets->sphere.Run(text);
    } else if (CPowerupAction* action = GetCurrentAction()) {
        // A reader without a manager compiles in the game's own script context instead.
        action->CompileScript(text, m_manager ? m_manager->GetScriptContext() : qv_Lua_GetGameScriptContext());
    }
}
