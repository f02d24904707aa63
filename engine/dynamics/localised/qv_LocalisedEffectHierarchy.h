// A lump subtree's localised effects joining and leaving the registry together (qv_LocalisedEffect.h).
#pragma once

namespace QV {
class Lump;
}

// Visits the lump and its descendants depth first and registers every attached object that is a
// QV::LocalisedEffect (one already registered stays once). Null is ignored.
void qv_LocalisedEffect_RegisterHierarchy(QV::Lump* lump);
// The same walk, unregistering each such effect.
void qv_LocalisedEffect_UnregisterHierarchy(QV::Lump* lump);
