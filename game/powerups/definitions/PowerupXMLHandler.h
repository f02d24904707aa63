// _PowerupXMLHandler: the reader of one powerup definition file into one CPowerupType.
//
// The file holds no values in attributes: the text inside its elements is Lua. "POWERUP" text configures
// the type block, "EFFECT" text the current effect's parameter block, "TARGET", "AREA_OF_EFFECT",
// "RAY_CAST", "SUBSPACE", "SPHERE" and "CONE" text the current effect's matching block (each chunk sees the
// block under its class name), and the text of an action element (or of any other element while an action
// is current) becomes that action's script. Names are matched without regard to case; nesting is not
// checked: an element's meaning depends only on its name and on the reader's current effect and action.
//
//   element              at its start                               its text
//   EFFECT               a new effect, made current                 the effect's CParameters
//   block elements       -                                          the current effect's block
//   <X>_ACTION           the current action cleared; inside an      the current action's script
//                        effect a new action of that kind, current
//   VFX                  (inside an effect, after an action of the  as any other element
//                        current kind) a visual effect of that
//                        kind's last action
//   PRELOAD_ACCESSORY    (inside an effect) each attribute value    as any other element
//                        names an accessory type, preloaded
//   anything else        -                                          the current action's script, if any
//
// A "version" on any element sets the type's version; one not above the threshold (and not exactly -1)
// stops the file there, what came before kept (GameXMLHandler's gate). A new "EFFECT" does not clear the
// current action, so text before the new effect's first action still compiles into the previous effect's
// last action.
//
// Threads: one reader per file, on the loading thread.
#pragma once

#include <cstdint>
#include <string>

#include "game/core/GameXMLHandler.h"
#include "game/powerups/definitions/CPowerupAction.h"

class CPowerupEffectDefinition;
class IPowerupTypeOwner;
class CPowerupType;

class _PowerupXMLHandler : public GameXMLHandler {
public:
    // The most uses of one visual effect a definition preloads room for (a target limit in the data may be
    // absurd).
    static constexpr std::int32_t kMaxVfxPreloads = 64;

    _PowerupXMLHandler(float versionThreshold, IPowerupTypeOwner* manager, CPowerupType* type);

    // The action kind of an element name, or -1.
    static int ActionKindOf(const String& name);
    // The room a visual effect is preloaded with for an effect whose target limit is `maxCount`: at least
    // 1, at most kMaxVfxPreloads (a larger limit is cut, with one log line).
    static std::int32_t VfxPreloadCount(std::int32_t maxCount);

    void ElementText(const String& element, const String& text) override;
    void ElementPushed(const String& element) override;
    void StartElement(const String& uri, const String& localName, const String& qName,
                      const QV::SAX::Attributes<String>& attributes) override;
    float GetCurrentValue() override;
    void SetCurrentValue(float value) override;

    CPowerupEffectDefinition* GetCurrentEffect() const { return m_effect; }
    // The current action, or null.
    CPowerupAction* GetCurrentAction() const;

private:
    void StartAction(PowerupActionKind kind, const QV::SAX::Attributes<String>& attributes);
    void StartVfx(const QV::SAX::Attributes<String>& attributes);
    void PreloadAccessories(const QV::SAX::Attributes<String>& attributes);

    IPowerupTypeOwner* m_manager;
    CPowerupType* m_type;
    CPowerupEffectDefinition* m_effect = nullptr;
    // The current action by its place (its list may grow while it is current in another effect).
    CPowerupEffectDefinition* m_actionEffect = nullptr;
    int m_actionKind = -1;
    std::size_t m_actionIndex = 0;
};
