// Walks over lump hierarchies: searches, collections, counts, list sort, lump paths and diagnostics.
#include "engine/content/lump/qv_Lump.h"

#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/lump/qv_LumpState.h"
#include "engine/files/io/qv_ValueIO.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/diag/qv_Assert.h"

#include <cstdio>
#include <strings.h>
#include <typeinfo>

namespace {

// Visits parents before children and stops at the first non-null result, which is handed up
// unchanged through every level. The matrix given to the visitor lives in the caller's frame, so a
// visitor that needs it later must copy it.
void* WalkWithMatrix(QV::Lump* lump, QV::Lump::MatrixVisitFn fn, const qvM34& matrix, void* user) {
    if (void* found = fn(lump, matrix, user)) return found;
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) {
        qvM34 childMatrix;
        // A world-absolute child's localMatrix is not relative to its parent, so the accumulated
        // matrix is bypassed and the world-to-start matrix that FindWithWorldMatrix stored is
        // applied instead. This is why the function depends on that shared state being set first.
        if (child->flags & QV::Lump::WORLD_ABSOLUTE) {
            qv_M34_Mul(&childMatrix, child->localMatrix, qv_Content_LumpState().worldWalk.worldToStart);
        } else {
            qv_M34_Mul(&childMatrix, child->localMatrix, matrix);
        }
        if (void* found = WalkWithMatrix(child, fn, childMatrix, user)) return found;
    }
    return nullptr;
}

void PutVarUInt(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[kQvVarU32MaxBytes];
    const int n = qv_VarU32_Encode(value, bytes);
    out.insert(out.end(), bytes, bytes + n);
}

}  // namespace

namespace QV {

int Lump::FindInHierarchy(Lump* lump, VisitFn fn, void* user) {
    if (!fn) return 0;
    // The step to the next lump is taken from the current one after the callback returns, so the
    // callback must not destroy or unlink the lump it is given.
    for (Lump* each = lump; each; each = each->NextInSubtree(lump)) {
        if (int answer = fn(each, user)) return answer;
    }
    return 0;
}

int Lump::ForEachPrePost(Lump* lump, VisitFn before, VisitFn after, void* user) {
    if (!lump) return 0;
    if (before) {
        // A non-zero answer ends the whole traversal, not just this branch. The after callback
        // then runs neither for this lump nor for the ancestors already entered, so anything
        // before opened on them stays open.
        if (int answer = before(lump, user)) return answer;
    }
    for (Lump* child = lump->firstChild; child; child = child->nextSibling) {
        if (int answer = ForEachPrePost(child, before, after, user)) return answer;
    }
    if (after) after(lump, user);
    return 0;
}

int Lump::ForEach(Lump* lump, VisitFn callback, void* user) {
    constexpr int kSkipChildren = 2;
    if (!lump || !callback) return 0;
    // Only the bit with value 2 has an effect: answers 2 and 3 skip the children, 1 does not.
    if (const int answer = callback(lump, user); answer & kSkipChildren) return answer;
    // Answers from below are discarded, so a child can prune its own subtree but cannot stop its
    // siblings. The caller sees a non-zero result only when the starting lump itself asked to
    // skip.
    for (Lump* child = lump->firstChild; child; child = child->nextSibling) ForEach(child, callback, user);
    return 0;
}

void* Lump::FindWithWorldMatrix(Lump* lump, MatrixVisitFn fn, const qvM34& matrix, void* user) {
    qvLumpWorldWalk& walk = qv_Content_LumpState().worldWalk;
    if (!lump || !fn) return nullptr;
    // The walk state is shared, and a nested call from a visitor would overwrite worldToStart
    // while the outer walk still needs it for world-absolute lumps.
    QV_ASSERT_MSG(!walk.active, "FindWithWorldMatrix is not re-entrant");
    walk.active = true;
    walk.start = lump;
    GetRelativeMatrix(&walk.worldToStart, nullptr, lump);
    void* found = WalkWithMatrix(lump, fn, matrix, user);
    walk.active = false;
    return found;
}

void* Lump::FindWithWorldMatrixFromRoot(Lump* lump, MatrixVisitFn fn, void* user) {
    // Starting from the identity, the first lump is reported with the identity itself and its own
    // localMatrix never enters the products, so the matrices are relative to that lump.
    return FindWithWorldMatrix(lump, fn, *qv_M34_Identity(), user);
}

Lump* Lump::FindByModelName(Lump* lump, const char* modelName) {
    if (!modelName) return nullptr;
    for (Lump* each = lump; each; each = each->NextInSubtree(lump)) {
        const Model* model = each->object ? each->object->GetModel() : nullptr;
        if (model && model->name && strcasecmp(model->name, modelName) == 0) return each;
    }
    return nullptr;
}

// Finds the owner of a face record by address alone; the record is not read. With 10 faces, the
// addresses of faces 0 to 9 match and the one just past the end does not.
Lump* Lump::FindByFace(Lump* lump, const void* faceRecord) {
    for (Lump* each = lump; each; each = each->NextInSubtree(lump)) {
        const Model* model = each->object ? each->object->AsModel() : nullptr;
        if (!model || !model->appData || model->appData->faces.empty()) continue;
        const auto* first = model->appData->faces.data();
        const auto* record = static_cast<const ModelAppFace*>(faceRecord);
        if (record >= first && record < first + model->appData->faces.size()) return each;
    }
    return nullptr;
}

Light* Lump::GetLight(const Lump* lump) { return lump && lump->object ? lump->object->AsLight() : nullptr; }
bool Lump::HasLight(const Lump* lump) { return GetLight(lump) != nullptr; }

// Gives -1 both when the lump carries no light and when no subsystem has installed the lightKind
// hook.
int Lump::GetLightKind(const Lump* lump) {
    Light* light = GetLight(lump);
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    return light && hooks.lightKind ? hooks.lightKind(light) : -1;
}

const char* Lump::GetObjectName(const Lump* lump) { return lump && lump->object ? lump->object->GetName() : nullptr; }
int Lump::GetObjectClass(const Lump* lump) { return lump && lump->object ? lump->object->GetObjectClass() : 0; }

bool Lump::IsPlainModel(const Lump* lump) {
    // Compares the exact dynamic type, so an object of a class derived from Model is refused here
    // although HasModel may accept its lump.
    return lump && lump->object && typeid(*lump->object) == typeid(Model);
}

bool Lump::HasModel(const Lump* lump) { return lump && lump->object && lump->object->GetModel(); }

Lump* Lump::CollectModelLumps(Lump* lump, int* count) {
    struct Collected {
        Lump* head = nullptr;
        int count = 0;
    } collected;
    if (lump) {
        // Runs on the shared world walk, so it must not be called from inside a
        // FindWithWorldMatrix visitor. The lambda returns null for every lump, since any other
        // value would end the collection early.
        FindWithWorldMatrixFromRoot(
            lump,
            [](Lump* each, const qvM34& matrix, void* user) -> void* {
                if (!IsPlainModel(each)) return nullptr;
                auto* state = static_cast<Collected*>(user);
                each->SetWorldMatrix(matrix);
                // The list is threaded through the lumps' own listNext, so a lump can be in one
                // such list at a time and a new collection breaks the previous one. Pushing at the
                // head gives reverse walk order.
                each->listNext = state->head;
                state->head = each;
                ++state->count;
                return nullptr;
            },
            &collected);
    }
    if (count) *count = collected.count;
    return collected.head;
}

Lump* Lump::CollectLumps(Lump* lump, LumpPredicate predicate, int* count) {
    Lump* head = nullptr;
    int n = 0;
    for (Lump* each = lump; each; each = each->NextInSubtree(lump)) {
        // A null predicate takes every lump. As with CollectModelLumps, the result reuses listNext
        // and comes out reversed: a walk of A, B, C returns C, B, A.
        if (predicate && !predicate(each)) continue;
        each->listNext = head;
        head = each;
        ++n;
    }
    if (count) *count = n;
    return head;
}

// Counts with HasModel, while CollectModelLumps selects with IsPlainModel, so the two numbers can
// differ for the same hierarchy.
int Lump::CountModelLumps(const Lump* lump) { return CountMatching(lump, [](const Lump* each) { return HasModel(each); }); }

int Lump::CountDescendants(const Lump* lump) { return lump ? GetSubtreeSize(lump) - 1 : 0; }

int Lump::CountMatching(const Lump* lump, LumpPredicate predicate) {
    int n = 0;
    for (const Lump* each = lump; each; each = each->NextInSubtree(lump)) {
        if (!predicate || predicate(each)) ++n;
    }
    return n;
}

// Insertion sort on the listNext links, quadratic in the worst case. A lump goes in front of those
// it compares equal to, so equals swap their order: 2a, 1, 2b becomes 1, 2b, 2a. On a list from
// CollectLumps, which is reversed, this puts equals back in walk order.
Lump* Lump::SortList(Lump* head, int (*compare)(const Lump* a, const Lump* b)) {
    if (!head || !head->listNext || !compare) return head;
    Lump* sorted = head;
    Lump* rest = head->listNext;
    sorted->listNext = nullptr;
    while (rest) {
        Lump* lump = rest;
        // The successor must be saved before the insertion overwrites the lump's listNext. Keeping
        // the address of a link, rather than a lump, lets insertion at the head work like any
        // other.
        rest = rest->listNext;
        Lump** link = &sorted;
        while (*link && compare(lump, *link) > 0) link = &(*link)->listNext;
        lump->listNext = *link;
        *link = lump;
    }
    return sorted;
}

const char* Lump::GetTypeName(std::uint32_t code) {
    static const char* const kNames[] = {
        "QV_LUMP_TYPE_NULL",          "QV_LUMP_TYPE_MODEL",        "QV_LUMP_TYPE_SPLINE",        "QV_LUMP_TYPE_SKINNED_MODEL",
        "QV_LUMP_TYPE_POLYLINE",      "QV_LUMP_TYPE_DIRLIGHT",     "QV_LUMP_TYPE_POINTLIGHT",    "QV_LUMP_TYPE_SPOTLIGHT",
        "QV_LUMP_TYPE_FLARELIGHT",    "QV_LUMP_TYPE_AMBIENTLIGHT", "QV_LUMP_TYPE_CAMERA",        "QV_LUMP_TYPE_BOUNDS",
        "QV_LUMP_TYPE_SOUND",         "QV_LUMP_TYPE_STENCIL_SHADOW", "QV_LUMP_TYPE_CLIPPED_MODEL", "QV_LUMP_TYPE_LIGHT",
        "QV_LUMP_TYPE_PORTALS_ROOT",  "QV_LUMP_TYPE_SKIDMARKS",
    };
    // Only the low byte selects the name, so 0x105 reads as 5, QV_LUMP_TYPE_DIRLIGHT. The table
    // covers 0 to 17; 21 is named separately because 18 to 20 have no name and report as unknown.
    const std::uint32_t type = code & 0xFF;
    if (type < sizeof(kNames) / sizeof(kNames[0])) return kNames[type];
    if (type == 21) return "QV_LUMP_TYPE_LOD_MODEL";
    return "QV_LUMP_TYPE_UNKNOWN";
}

void Lump::WritePath(const Lump* lump, const Lump* root, std::vector<std::uint8_t>& out) {
    // Nothing is written when this test fails. It also guards the loop below, which climbs parent
    // links until it meets root and would otherwise run off the top.
    if (!lump || !IsDescendantOf(lump, root)) return;
    std::vector<std::uint32_t> indices;
    for (const Lump* each = lump; each != root; each = each->parent) {
        std::uint32_t index = 0;
        for (const Lump* sibling = each->parent->firstChild; sibling != each; sibling = sibling->nextSibling) ++index;
        indices.push_back(index);
    }
    PutVarUInt(out, static_cast<std::uint32_t>(indices.size()));
    // The indices were collected from the lump upwards and are written from the root downwards,
    // after their count. The second child of root's third child collects 1, 2 and writes 2, 2, 1:
    // two levels, then index 2, then index 1.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) PutVarUInt(out, *it);
}

// Reads what WritePath wrote, so the hierarchy must still have the same child order. A count of 0
// returns root. The cursor moves with every read and is not put back when null is returned.
Lump* Lump::FindByPath(Lump* root, const std::uint8_t** cursor, const std::uint8_t* end) {
    std::uint32_t levels = 0;
    if (!root || !qv_MemReadVarU32(cursor, end, &levels)) return nullptr;
    Lump* lump = root;
    for (std::uint32_t level = 0; level < levels; ++level) {
        std::uint32_t index = 0;
        if (!qv_MemReadVarU32(cursor, end, &index)) return nullptr;
        lump = lump->firstChild;
        while (lump && index-- > 0) lump = lump->nextSibling;
        // An index beyond the last child ends up here: index 2 under a lump with two children
        // gives null.
        if (!lump) return nullptr;
    }
    return lump;
}

bool Lump::Print(const Lump* lump) {
    if (!lump) {
        std::printf("LUMP IS NULL\n");
        return true;
    }
    std::printf("LUMP:%p (\"%s\")\n", static_cast<const void*>(lump), lump->name ? lump->name : "");
    if (lump->object) {
        const char* objectName = lump->object->GetName();
        if (objectName && *objectName) std::printf("object:   %s\n", objectName);
    }
    for (int row = 0; row < 4; ++row) {
        std::printf("matrix.row[%d]  %+03.3f\t%+03.3f\t%+03.3f\n", row, lump->localMatrix.m[row][0], lump->localMatrix.m[row][1],
                    lump->localMatrix.m[row][2]);
    }
    std::printf("children: %i\n", GetChildCount(lump));
    std::printf("parent:   %p\n", static_cast<const void*>(lump->parent));
    std::printf("\n");
    return true;
}

bool Lump::IsSuperfluousNull(const Lump* lump) { return lump && !lump->object && GetChildCount(lump) <= 1; }

int Lump::ReportSuperfluousNulls(const Lump* lump) {
    int reported = 0;
    for (const Lump* each = lump; each; each = each->NextInSubtree(lump)) {
        // The same condition as IsSuperfluousNull, applied to the starting lump as well: no object
        // and at most one child.
        if (each->object || GetChildCount(each) >= 2) continue;
        std::printf("SuperfluousNullLump %s - %s - NChidren %d - %p\n", each->name ? each->name : "",
                    (each->flags & ACTIVE) ? "ACTIVE" : "NOT ACTIVE", GetChildCount(each), static_cast<const void*>(each));
        ++reported;
    }
    return reported;
}

int Lump::ApplyVisibilityTest(Lump* lump, const qvPlane* planes, std::uint32_t* word) {
    if (!lump || !lump->object) return 0;
    if (word) *word = 0;
    const int answer = lump->object->TestVisibility(planes, lump, word ? *word : 0);
    // The flags are only ever added here; a lump that fails the test keeps bits from an earlier
    // one until someone clears them. An answer of 3 sets both.
    if (answer & 2) lump->flags |= VIS_BIT_2;
    if (answer & 1) lump->flags |= VIS_BIT_1;
    return answer;
}

int Lump::ApplySweptVisibilityTest(Lump* lump, const qvV3& offset, const qvPlane* planes, std::uint32_t* word) {
    if (!lump || !lump->object) return 0;
    if (word) *word = 0;
    const int answer = lump->object->TestSweptVisibility(&offset, planes, lump, word ? *word : 0);
    if (answer & 2) lump->flags |= VIS_BIT_2;
    if (answer & 1) lump->flags |= VIS_BIT_1;
    return answer;
}

void Lump::NotifyObject(Lump* lump) {
    if (lump && lump->object) lump->object->Notify(lump);
}

}  // namespace QV
