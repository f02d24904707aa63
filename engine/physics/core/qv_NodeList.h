// qv_NodeList: the two-level node lists a body carries from one physics step to the next. Each node
// begins with its link to the next node and holds, at a fixed place, an inner list of the same kind;
// nodes are engine-heap blocks. An empty list has no first node and its last link points at its own
// first field.
#pragma once

struct qvNode {
    qvNode* next;
};

struct qvNodeList {
    qvNode* first;
    qvNode** lastLink;
};

// A node of a body's per-step list: its link, then its inner list.
struct qvOuterNode {
    qvNode link;
    qvNodeList inner;
};

void qv_NodeList_Init(qvNodeList* list);
// Appends a node at the end.
void qv_NodeList_Append(qvNodeList* list, qvNode* node);
// Frees every node and makes the list empty (nothing is freed after memory-manager shut-down).
void qv_NodeList_ClearInner(qvNodeList* list);
// Clears each node's inner list and frees the node, then makes the list empty.
void qv_NodeList_Clear(qvNodeList* list);
void qv_NodeList_FreeNode(qvOuterNode* node);
