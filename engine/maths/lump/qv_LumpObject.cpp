// The lump-object adapter: forwards geometry and rendering to the object it wraps.
#include "engine/maths/lump/qv_LumpObject.h"

namespace QV {

// Stands in for another lump object by passing each geometry and rendering call on to it with the
// same arguments. The adapter holds one counted reference to that object, taken here or in
// SetAdaptee and given back on replacement or destruction. A null object is accepted in those
// places, but the forwarding methods use the pointer directly, so one must be set before they are
// called.
LumpObjectAdapter::LumpObjectAdapter(LumpObject* wrapped) : LumpObject(0), adaptee(wrapped) {
    if (adaptee) adaptee->AddRef();
}

LumpObjectAdapter::~LumpObjectAdapter() {
    if (adaptee) adaptee->Release();
}

void LumpObjectAdapter::SetAdaptee(LumpObject* wrapped) {
    // Setting the same object again must do nothing: releasing first could drop its last reference
    // before it is added back.
    if (wrapped == adaptee) return;
    if (adaptee) adaptee->Release();
    adaptee = wrapped;
    if (adaptee) adaptee->AddRef();
}

void LumpObjectAdapter::Serialise(Lump* lump, LumpWriter& out) { adaptee->Serialise(lump, out); }
Model* LumpObjectAdapter::GetModel() { return adaptee->GetModel(); }
int LumpObjectAdapter::CollectDrawItems(Lump* lump, std::uint32_t passMask, Graphics::DrawList* list) {
    return adaptee->CollectDrawItems(lump, passMask, list);
}
void LumpObjectAdapter::Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) {
    adaptee->Draw(context, item, parameters);
}
void LumpObjectAdapter::DrawDepth(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) {
    adaptee->DrawDepth(context, item, parameters);
}
void LumpObjectAdapter::DrawDebug(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) {
    adaptee->DrawDebug(context, item, parameters);
}
// The lump goes to the wrapped object only; the adapter records nothing itself.
void LumpObjectAdapter::SetLump(Lump* lump) { adaptee->SetLump(lump); }
void LumpObjectAdapter::UpdateTransform(std::uint32_t zero, Lump* lump, const float** box) { adaptee->UpdateTransform(zero, lump, box); }
void LumpObjectAdapter::PreRender(Graphics::RenderParameters* parameters) { adaptee->PreRender(parameters); }
void LumpObjectAdapter::Notify(Lump* lump) { adaptee->Notify(lump); }
int LumpObjectAdapter::TestVisibility(const qvPlane* planes, Lump* lump, std::uint32_t spare) {
    return adaptee->TestVisibility(planes, lump, spare);
}
int LumpObjectAdapter::TestSweptVisibility(const qvV3* offset, const qvPlane* planes, Lump* lump, std::uint32_t spare) {
    return adaptee->TestSweptVisibility(offset, planes, lump, spare);
}

}  // namespace QV
