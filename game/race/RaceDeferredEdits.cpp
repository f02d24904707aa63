#include "game/race/RaceDeferredEdits.h"

#include "engine/content/model/qv_Model.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

namespace {

// Whether `lump` lies below `ancestor` (or is it).
bool IsAtOrBelow(const QV::Lump* lump, const QV::Lump* ancestor) {
    for (const QV::Lump* at = lump; at; at = at->parent)
        if (at == ancestor) return true;
    return false;
}

void ReleaseBinding(std::pair<QV::SkinnedModel*, QV::Model*>& pair) {
    if (pair.first) pair.first->Release();
    if (pair.second) pair.second->Release();
    pair = {nullptr, nullptr};
}

}  // namespace

RaceDeferredEdits::RaceDeferredEdits() { QV::Lump::AddLifeCycleListener(this); }

RaceDeferredEdits::~RaceDeferredEdits() {
    QV::Lump::RemoveLifeCycleListener(this);
    Clear();
}

void RaceDeferredEdits::AddObjectAttachment(QV::Lump* lump, QV::LumpObject* object) {
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    m_attachments.emplace_back(lump, object);
}

void RaceDeferredEdits::AddSkinnedBinding(QV::SkinnedModel* model, QV::Model* source) {
    if (!model) return;
    // Both are held until the binding is made: the lump carrying the skin may let go of it (or be deleted)
    // before the frame ends.
    model->AddRef();
    if (source) source->AddRef();
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    m_skinned.emplace_back(model, source);
}

void RaceDeferredEdits::AddReparent(QV::Lump* parent, QV::Lump* lump) {
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    m_reparents.emplace_back(parent, lump);
}

void RaceDeferredEdits::Apply() {
    // Held throughout: an edit that deletes a lump (an object released with its lumps) tells this object on
    // this thread, and the notice blanks the pairs naming it before the loop reaches them.
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    for (std::size_t i = 0; i < m_attachments.size(); ++i) {
        const auto [lump, object] = m_attachments[i];
        if (lump) lump->SetObject(object);
    }
    m_attachments.clear();
    for (std::size_t i = 0; i < m_skinned.size(); ++i) {
        qv_SkinnedModel_SetMesh(m_skinned[i].first, m_skinned[i].second);
        ReleaseBinding(m_skinned[i]);
    }
    m_skinned.clear();
    for (std::size_t i = 0; i < m_reparents.size(); ++i) {
        const auto [parent, lump] = m_reparents[i];
        if (!CanReparent(parent, lump)) continue;
        if (IsAtOrBelow(parent, lump)) {
            qv_Log("Race: lump %s is not moved below its own descendant %s", lump->GetName() ? lump->GetName() : "",
                   parent->GetName() ? parent->GetName() : "");
            continue;
        }
        Reparent(parent, lump);
    }
    m_reparents.clear();
}

void RaceDeferredEdits::Clear() {
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    m_attachments.clear();
    for (auto& pair : m_skinned) ReleaseBinding(pair);
    m_skinned.clear();
    m_reparents.clear();
}

std::size_t RaceDeferredEdits::GetAttachmentCount() const {
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    return m_attachments.size();
}

std::size_t RaceDeferredEdits::GetSkinnedBindingCount() const {
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    return m_skinned.size();
}

std::size_t RaceDeferredEdits::GetReparentCount() const {
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    return m_reparents.size();
}

bool RaceDeferredEdits::CanReparent(const QV::Lump* parent, const QV::Lump* lump) {
    return parent && lump && lump->parent && lump != parent && lump->parent != parent;
}

void RaceDeferredEdits::Reparent(QV::Lump* parent, QV::Lump* lump) {
    QV_ASSERT_MSG(parent && lump, "Reparent needs its parent and lump");
    lump->Detach();
    lump->MarkMatrixDirty();
    parent->AttachChild(lump);
    lump->MarkMatrixDirty();
}

void RaceDeferredEdits::OnLumpDestroyed(QV::Lump* lump) {
    // Blanked, not erased: Apply may be walking the lists on this thread.
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    for (auto& pair : m_attachments)
        if (pair.first == lump) pair = {nullptr, nullptr};
    for (auto& pair : m_reparents)
        if (pair.first == lump || pair.second == lump) pair = {nullptr, nullptr};
}
