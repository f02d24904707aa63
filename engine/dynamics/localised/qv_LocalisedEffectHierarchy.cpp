/*
 * Walks a lump and its descendants and passes each attached localised effect to the registry's
 * register or unregister call, with one shared walk for both directions.
 */
#include "engine/dynamics/localised/qv_LocalisedEffectHierarchy.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/replay/qv_LocalisedEffect.h"

namespace {

template <class Action>
void ForEachEffect(QV::Lump* root, Action action) {
    for (QV::Lump* lump = root; lump; lump = lump->NextInSubtree(root)) {
        // The cast gives null for other kinds of object and for a lump without one, so those are
        // passed over.
        if (auto* effect = dynamic_cast<QV::LocalisedEffect*>(lump->GetObject())) action(effect);
    }
}

}  // namespace

void qv_LocalisedEffect_RegisterHierarchy(QV::Lump* lump) {
    ForEachEffect(lump, [](QV::LocalisedEffect* effect) { qv_LocalisedEffect_Register(effect); });
}

void qv_LocalisedEffect_UnregisterHierarchy(QV::Lump* lump) {
    ForEachEffect(lump, [](QV::LocalisedEffect* effect) { qv_LocalisedEffect_Unregister(effect); });
}
