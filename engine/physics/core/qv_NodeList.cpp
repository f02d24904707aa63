// Node lists.
#include "engine/physics/core/qv_NodeList.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

void qv_NodeList_Init(qvNodeList* list) {
    QV_ASSERT_MSG(list, "qv_NodeList_Init needs its list");
    list->first = nullptr;
    // An empty list's end link is its own first field, so a list copied by value would still point
    // into the original.
    list->lastLink = &list->first;
}

void qv_NodeList_Append(qvNodeList* list, qvNode* node) {
    QV_ASSERT_MSG(list->lastLink && !*list->lastLink, "a node list's last link ends it");
    node->next = nullptr;
    *list->lastLink = node;
    // Appending A then B writes first = A, then A.next = B, with no walk.
    list->lastLink = &node->next;
}

void qv_NodeList_ClearInner(qvNodeList* list) {
    QV_ASSERT_MSG(list, "qv_NodeList_ClearInner needs its list");
    for (qvNode* node = list->first; node;) {
        // The link is read before the free, which takes it away.
        qvNode* next = node->next;
        qv_Mem_Free(node);
        node = next;
    }
    qv_NodeList_Init(list);
}

void qv_NodeList_FreeNode(qvOuterNode* node) {
    QV_ASSERT_MSG(node, "qv_NodeList_FreeNode needs its node");
    // The inner list's head lives in the node, so its nodes go first.
    qv_NodeList_ClearInner(&node->inner);
    qv_Mem_Free(node);
}

void qv_NodeList_Clear(qvNodeList* list) {
    QV_ASSERT_MSG(list, "qv_NodeList_Clear needs its list");
    for (qvNode* node = list->first; node;) {
        qvNode* next = node->next;
        // The cast holds because link is the first member; each node here must be a qvOuterNode.
        qv_NodeList_FreeNode(reinterpret_cast<qvOuterNode*>(node));
        node = next;
    }
    qv_NodeList_Init(list);
}
