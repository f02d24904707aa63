#include "engine/dynamics/localised/qv_LocalisedEffectHierarchy.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/replay/qv_LocalisedEffect.h"

namespace qv_localised_hierarchy_detail {

template <class Action>
void ForEachEffect(QV::Lump* root, Action action) {
    for (QV::Lump* lump = root; lump; lump = lump->NextInSubtree(root)) {
        if (auto* effect = dynamic_cast<QV::LocalisedEffect*>(lump->GetObject())) action(effect);
    }
}

}  // namespace qv_localised_hierarchy_detail

void qv_LocalisedEffect_RegisterHierarchy(QV::Lump* lump) {
    qv_localised_hierarchy_detail::ForEachEffect(lump, [](QV::LocalisedEffect* effect) { qv_LocalisedEffect_Register(effect); });
}

void qv_LocalisedEffect_UnregisterHierarchy(QV::Lump* lump) {
    qv_localised_hierarchy_detail::ForEachEffect(lump, [](QV::LocalisedEffect* effect) { qv_LocalisedEffect_Unregister(effect); });
}
