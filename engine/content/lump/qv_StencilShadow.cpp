/*
 * Makes a lump object that does nothing but hold a counted reference to the object it shadows,
 * taken when made and released when destroyed.
 */
#include "engine/content/lump/qv_StencilShadow.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"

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

QV::Lump* QV::Lump::CreateStencilShadow(const char* text, Model* model) {
    // A model with neither geometry nor appData gets no shadow lump.
    if (!model || (!model->geometry && !model->appData)) return nullptr;
    StencilShadow* shadow = qv_StencilShadow_Create(model);
    Lump* lump = CreateWithObject(text, shadow);
    // Gives up the reference that came from creating the shadow, which would otherwise never be
    // released.
    shadow->Release();
    return lump;
}
