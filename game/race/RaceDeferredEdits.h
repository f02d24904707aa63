// RaceDeferredEdits: the scene-graph edits that code running in the game update may not make there (the
// main thread draws the scene meanwhile), kept in three lists and applied by the race at the end of its
// frame, after the game-update job has been waited for:
//
//   attachments      (lump, object or null)      lump->SetObject(object)
//   skinned bindings (skinned model, source)     the model takes its mesh from the source (both held
//                                                 by a reference while they wait)
//   re-parenting     (new parent, lump)          the lump becomes the new parent's first child
//
// Applied in that order, each list in the order of its appends and emptied.
//
// A re-parent pair is skipped, and the lump left unmarked, when the lump is null, hangs in no hierarchy
// (it has no parent: it is in no scene), is the new parent or already its child. A pair that would hang a
// lump below its own descendant would make a cycle that every tree walk loops in: it is skipped and logged.
// A lump deleted while it waits (as lump or as new parent) would be edited after it is freed: the edits
// listen to lump deletion and drop every pair naming it.
//
// Threads: appends come from the game-update job (and from the main thread outside it); deletions may
// come from either; the lists are guarded by one mutex, recursive because Apply holds it while the edits
// it makes delete lumps. Apply runs on the main thread while no job runs.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/content/lump/qv_Lump.h"

namespace QV {
class Model;
class SkinnedModel;
}  // namespace QV

class RaceDeferredEdits : public QV::LumpLifeCycleListener {
public:
    // Joins the lumps' life-cycle listeners for its life.
    RaceDeferredEdits();
    ~RaceDeferredEdits() override;
    RaceDeferredEdits(const RaceDeferredEdits&) = delete;
    RaceDeferredEdits& operator=(const RaceDeferredEdits&) = delete;

    void AddObjectAttachment(QV::Lump* lump, QV::LumpObject* object);
    void AddSkinnedBinding(QV::SkinnedModel* model, QV::Model* source);
    void AddReparent(QV::Lump* parent, QV::Lump* lump);

    // Applies and empties the three lists, in order.
    void Apply();
    // Forgets every pending edit.
    void Clear();

    std::size_t GetAttachmentCount() const;
    std::size_t GetSkinnedBindingCount() const;
    std::size_t GetReparentCount() const;

    // Whether the pair would be applied now (see the header comment).
    static bool CanReparent(const QV::Lump* parent, const QV::Lump* lump);

    void OnLumpCreated(QV::Lump*) override {}
    void OnLumpDestroyed(QV::Lump* lump) override;

private:
    static void Reparent(QV::Lump* parent, QV::Lump* lump);

    mutable std::recursive_mutex m_mutex;
    std::vector<std::pair<QV::Lump*, QV::LumpObject*>> m_attachments;  // guarded by m_mutex
    std::vector<std::pair<QV::SkinnedModel*, QV::Model*>> m_skinned;   // guarded by m_mutex
    std::vector<std::pair<QV::Lump*, QV::Lump*>> m_reparents;          // guarded by m_mutex
};
