// The mount record's owned parts.
#include "engine/content/tree/qv_ContentNode.h"

#include "engine/content/tree/qv_DirectoryWatch.h"
#include "engine/files/wad/qv_WADFile.h"

namespace QV {

ContentMount::ContentMount() = default;
ContentMount::~ContentMount() { qv_WAD_Close(wad); }

}  // namespace QV

void qv_ContentEntry_MarkChanged(const QV::ContentNode* node) {
    if (!node) return;
    // The state bits change atomically, under the tree's read lock like an open's mark.
    const_cast<QV::ContentNode*>(node)->SetState(QV::kNodeState_Changed);
    if (node->IsFolder() && node->children)
        for (const QV::ContentNode* child : *node->children) qv_ContentEntry_MarkChanged(child);
}

void qv_ContentEntry_MarkRequested(const QV::ContentNode* node) {
    if (node) const_cast<QV::ContentNode*>(node)->SetState(QV::kNodeState_Requested);
}
