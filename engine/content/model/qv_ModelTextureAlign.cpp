// Texture-coordinate seam and island alignment.
#include "engine/content/model/qv_ModelTextureAlign.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelEdit.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>

using QV::Material;
using QV::Model;
using QV::ModelAppFace;

namespace {

// Moves the texture coordinates of faces by whole numbers so that faces meeting at a vertex agree
// there, which leaves a repeating texture looking the same. Both passes rest on
// qv_Face_AlignToNeighbour, which tests one pair of faces and shifts the second. The island pass
// spreads outwards from a start face within one material; the seam pass compares pairs directly
// and ignores materials. A face set shared through a pass records faces already settled, and the
// model is finalised once after the moves.
constexpr float kQuantum = 16384.0f;
constexpr float kSeamWindow = 15.0f;
constexpr int kBothSets = 2;

// An exact comparison, with no tolerance. It relies on values rounded to the kQuantum grid
// beforehand.
bool Whole(float value) { return value == std::floor(value + 0.5f); }

float U(const ModelAppFace& face, int corner, int set) { return face.uv[corner * 4 + set * 2]; }
float V(const ModelAppFace& face, int corner, int set) { return face.uv[corner * 4 + set * 2 + 1]; }

// One bit per face in words of 32: face 37 is bit 5 of word 1.
bool Visited(const qvFaceSet& set, int face) { return (set[static_cast<std::size_t>(face) / 32] >> (face % 32)) & 1u; }
void Visit(qvFaceSet& set, int face) { set[static_cast<std::size_t>(face) / 32] |= 1u << (face % 32); }
// The extra word keeps the set non-empty for 0 faces and covers a count that is not a multiple of
// 32.
qvFaceSet EmptySet(int faces) { return qvFaceSet(static_cast<std::size_t>(faces) / 32 + 1, 0u); }

// The corner of face b at the vertex (or -1).
int CornerAt(const ModelAppFace& b, int vertex) {
    for (int k = 0; k < 3; ++k)
        if (b.vertices[k] == vertex) return k;
    return -1;
}

// The set's coordinates of b moved by (du, dv) stay strictly inside the window; an offset of nothing does
// not count as a move.
bool SetPasses(const ModelAppFace& b, int set, float du, float dv, float window) {
    // Since a matching pair is refused here, trying it again neither moves nor counts anything.
    if (du == 0.0f && dv == 0.0f) return false;
    for (int c = 0; c < 3; ++c) {
        const float u = U(b, c, set) + du;
        const float v = V(b, c, set) + dv;
        if (!(u < window && u > -window && v < window && v > -window)) return false;
    }
    return true;
}

// Window shifts of one set (u or v values at offset 0 or 1 within the set).
float Shift(const ModelAppFace& face, int set, int axis, float window, bool* fits) {
    float lo = face.uv[set * 2 + axis], hi = lo;
    for (int c = 1; c < 3; ++c) {
        const float value = face.uv[c * 4 + set * 2 + axis];
        lo = std::fmin(lo, value);
        hi = std::fmax(hi, value);
    }
    *fits = hi - lo <= 2.0f * window;
    // Rounded down to a whole number that clears the limit: with window 15 and lo = -16.25 this is
    // floor(2.25) = 2, giving -14.25. On the other side hi = 16.25 gives floor(-1.25) = -2 and
    // lands on 14.25.
    if (lo < -window) return std::floor(1.0f - (lo + window));
    if (hi > window) return std::floor(window - hi);
    return 0.0f;
}

std::vector<Material*> PartMaterials(const Model* model) {
    std::vector<Material*> materials;
    qv_Model_ForEachMaterial(
        model,
        [](Material* material, void* user) -> void* {
            static_cast<std::vector<Material*>*>(user)->push_back(material);
            return nullptr;
        },
        &materials);
    return materials;
}

void Refinalise(Model* model) {
    const QV::ModelContext context;
    qv_Model_Finalise(model, kModelPrimitiveFinalise, &context);
}

}  // namespace

void qv_Face_QuantiseTextureCoordinates(ModelAppFace* face) {
    QV_ASSERT_MSG(face, "qv_Face_QuantiseTextureCoordinates needs its face");
    // Rounds to steps of 1/16384, so values that differ by almost a whole number differ by exactly
    // one. 0.3 becomes 4915/16384 and 1.3 becomes 21299/16384, which are exactly 1 apart.
    for (float& value : face->uv) value = std::floor(value * kQuantum + 0.5f) / kQuantum;
}

void qv_Face_ShiftIntoWindow(ModelAppFace* face, int sets, float window) {
    for (int set = 0; set < (sets >= 2 ? 2 : 1); ++set) {
        bool uFits = false, vFits = false;
        const float du = Shift(*face, set, 0, window, &uFits);
        const float dv = Shift(*face, set, 1, window, &vFits);
        // A set is moved on both axes or not at all; the other set is still handled.
        if (!uFits || !vFits) continue;
        for (int c = 0; c < 3; ++c) {
            face->uv[c * 4 + set * 2] += du;
            face->uv[c * 4 + set * 2 + 1] += dv;
        }
    }
}

// Tries to move b so that its corner cb gets the coordinates of a's corner ca. b stays rounded to
// the grid even when the answer is false. The whole-number test and the move cover both sets; sets
// only decides whether the second must also pass the window test. With a at u = 0.25 and b at
// 3.25, b moves by -3.
bool qv_Face_AlignToNeighbour(const ModelAppFace* a, ModelAppFace* b, int ca, int cb, float window, int* count, int sets) {
    qv_Face_QuantiseTextureCoordinates(b);
    const float du1 = U(*a, ca, 0) - U(*b, cb, 0);
    const float dv1 = V(*a, ca, 0) - V(*b, cb, 0);
    const float du2 = U(*a, ca, 1) - U(*b, cb, 1);
    const float dv2 = V(*a, ca, 1) - V(*b, cb, 1);
    if (!Whole(du1) || !Whole(dv1) || !Whole(du2) || !Whole(dv2)) return false;
    bool moves = SetPasses(*b, 0, du1, dv1, window);
    if (sets >= 2) moves = moves && SetPasses(*b, 1, du2, dv2, window);
    if (!moves) return false;
    const float offsets[4] = {du1, dv1, du2, dv2};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i) b->uv[c * 4 + i] += offsets[i];
    if (count) ++*count;
    return true;
}

void qv_Model_GrowTextureIsland(Model* model, const Material* material, int face, qvFaceSet* visited, float window, int* count,
                                int sets) {
    QV_ASSERT_MSG(model, "qv_Model_GrowTextureIsland needs its model");
    std::vector<ModelAppFace>& faces = model->appData->faces;
    const int n = static_cast<int>(faces.size());
    // A start face that is out of range, already settled or of another material grows nothing.
    if (face < 0 || face >= n || Visited(*visited, face) || faces[static_cast<std::size_t>(face)].material != material) return;
    // Each frame stands for one call of the island's growth from a face: where its walk over the other
    // faces goes on, and the face that joined last (marked visited once its own growth is done).
    struct Frame {
        int face;
        int next;
        int joined;
    };
    // Depth first, on a heap-allocated stack, so a long strip of faces does not deepen the call
    // stack. For a strip 0-1-2, face 0 pulls in 1, 1 pulls in 2, and then each walk resumes where
    // it stopped.
    std::vector<Frame> stack{{face, 0, -1}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.joined >= 0) {
            // Covers a joined face that pulled in nothing itself; one that did is already marked.
            Visit(*visited, frame.joined);
            frame.joined = -1;
        }
        const ModelAppFace& from = faces[static_cast<std::size_t>(frame.face)];
        int grown = -1;
        for (int i = frame.next; i < n && grown < 0; ++i) {
            ModelAppFace& other = faces[static_cast<std::size_t>(i)];
            if (i == frame.face || Visited(*visited, i) || other.material != material) continue;
            for (int j = 0; j < 3; ++j) {
                const int k = CornerAt(other, from.vertices[j]);
                if (k >= 0 && qv_Face_AlignToNeighbour(&from, &other, j, k, window, count, sets)) {
                    grown = i;
                    break;
                }
            }
        }
        if (grown < 0) {
            stack.pop_back();
            continue;
        }
        // Marked before the joined face starts its own walk, or that walk could move this face
        // again. A start face that pulls in nothing stays unmarked, so a later island may still
        // move it.
        Visit(*visited, frame.face);
        // The frame is updated before the push, because the push may reallocate the stack and
        // leave the reference dangling.
        frame.next = grown + 1;
        frame.joined = grown;
        stack.push_back({grown, 0, -1});
    }
}

void qv_Model_AlignTextureIslands(Model* model, int* count, float window) {
    QV_ASSERT_MSG(count, "qv_Model_AlignTextureIslands needs its count");
    *count = 0;
    if (!model || !model->appData || !model->geometry || model->geometry->parts.empty()) return;
    std::vector<ModelAppFace>& faces = model->appData->faces;
    qvFaceSet visited = EmptySet(static_cast<int>(faces.size()));
    for (const Material* material : PartMaterials(model)) {
        for (int j = 0; j < static_cast<int>(faces.size()); ++j) {
            if (Visited(visited, j)) continue;
            // The start face is the fixed side of the first comparisons, so it must be on the grid
            // before growth begins. The window shift follows the rounding and keeps the grid,
            // being a whole number. Neither step checks the material; the growth does.
            qv_Face_QuantiseTextureCoordinates(&faces[static_cast<std::size_t>(j)]);
            qv_Face_ShiftIntoWindow(&faces[static_cast<std::size_t>(j)], kBothSets, window);
            qv_Model_GrowTextureIsland(model, material, j, &visited, window, count, kBothSets);
        }
    }
    Refinalise(model);
}

void qv_Model_AlignTextureSeams(Model* model, int* count) {
    QV_ASSERT_MSG(count, "qv_Model_AlignTextureSeams needs its count");
    *count = 0;
    if (!model || !model->appData) return;
    std::vector<ModelAppFace>& faces = model->appData->faces;
    const int n = static_cast<int>(faces.size());
    qvFaceSet visited = EmptySet(n);
    const std::size_t rounds = PartMaterials(model).size();
    // Materials are not compared in this pass: each round walks every pair again.
    for (std::size_t round = 0; round < rounds; ++round) {
        for (int i = 0; i < n; ++i) {
            // A face that has been moved no longer serves as the fixed side. In a strip 0-1-2
            // where 1 was moved to match 0, face 2 is not compared with 1 afterwards, unlike in
            // the island pass.
            if (Visited(visited, i)) continue;
            const ModelAppFace& a = faces[static_cast<std::size_t>(i)];
            // Only the later face of a pair moves, so face 0 keeps its coordinates.
            for (int k = i + 1; k < n; ++k) {
                if (Visited(visited, k)) continue;
                ModelAppFace& b = faces[static_cast<std::size_t>(k)];
                for (int c = 0; c < 3; ++c) {
                    const int ck = CornerAt(b, a.vertices[c]);
                    if (ck >= 0 && qv_Face_AlignToNeighbour(&a, &b, c, ck, kSeamWindow, count, kBothSets)) {
                        Visit(visited, k);
                        break;
                    }
                }
            }
        }
    }
    Refinalise(model);
}
