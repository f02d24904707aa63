#include "engine/content/lump/qv_StencilShadow.h"

namespace QV {

// Class word 0: the renderer takes the shadow for no drawable kind.
StencilShadow::StencilShadow(LumpObject* shadowed) : LumpObject(0), m_shadowed(shadowed) {
    if (m_shadowed) m_shadowed->AddRef();
}

StencilShadow::~StencilShadow() {
    if (m_shadowed) m_shadowed->Release();
}

void StencilShadow::Serialise(Lump* /*lump*/, LumpWriter& out) { out.Write("NULL", 4); }

}  // namespace QV

QV::StencilShadow* qv_StencilShadow_Create(QV::LumpObject* shadowed) { return new QV::StencilShadow(shadowed); }
