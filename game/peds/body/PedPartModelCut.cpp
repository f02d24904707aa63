/*
 * Turns a skinned model's source triangles and a bone mask into the triangle list of one body
 * part. PedBody_CutFaces checks its input and hands the work to a PartCut that lives for that
 * single call. Run finds each vertex's dominant bone, decides which triangles stay while marking
 * their vertices, and only then copies the kept ones and gathers the wound's edges from those
 * marks. AddCaps uses up the gathered edges, chaining them into outlines and filling each closed
 * one with triangles. Caps reuse the model's own vertex indices, so no vertex is added.
 */
#include "game/peds/body/PedPartModelCut.h"

#include <cmath>
#include <vector>

#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

constexpr float kQvDegreesToRadians = 3.14159265358979f / 180.0f;

// The range test comes before the shift, since shifting a 64-bit value by a negative count or by
// 64 and more is undefined. A vertex without a bone (-1) therefore counts as outside any mask.
bool InMask(std::uint64_t mask, int bone) { return bone >= 0 && bone < 64 && ((mask >> bone) & 1u) != 0; }

// A directed edge of a kept triangle on the wound's border.
struct BorderEdge {
    // The direction follows the kept triangle's winding; AddBorderEdge needs it to cancel shared
    // edges and AddCaps to chain them.
    std::int32_t from;
    std::int32_t to;
};

// The working state of one cut over the full model's source geometry.
class PartCut {
public:
    PartCut(const QV::ModelAppData& app, std::uint64_t mask) : m_app(app), m_mask(mask) {}

    // Kept triangles first (in their order), then the caps; false when no triangle survives.
    bool Run(QV::Material* capMaterial, bool crossSection, std::vector<QV::ModelAppFace>* faces) {
        const int faceCount = m_app.FaceCount();
        m_dominant.assign(static_cast<std::size_t>(m_app.VertexCount()), -1);
        for (int v = 0; v < m_app.VertexCount(); ++v) m_dominant[static_cast<std::size_t>(v)] = PedBody_DominantBone(m_app, v);
        std::vector<std::uint8_t> kept(static_cast<std::size_t>(faceCount), 0);
        std::vector<std::uint8_t> marks(static_cast<std::size_t>(m_app.VertexCount()), 0);
        for (int f = 0; f < faceCount; ++f) {
            const QV::ModelAppFace& face = m_app.faces[static_cast<std::size_t>(f)];
            // A skipped face stays not kept and leaves no marks, so its bad indices never reach
            // the arrays below.
            if (!ValidFace(face)) continue;
            kept[static_cast<std::size_t>(f)] = Keeps(face) ? 1 : 0;
            // A vertex gathers 2 from kept triangles and 1 from dropped ones; 3 means both kinds
            // meet there.
            const std::uint8_t bit = kept[static_cast<std::size_t>(f)] ? 2 : 1;
            for (std::int32_t v : face.vertices) marks[static_cast<std::size_t>(v)] |= bit;
        }
        // This needs its own pass: a vertex's marks are complete only after every face has been
        // judged.
        for (int f = 0; f < faceCount; ++f) {
            if (!kept[static_cast<std::size_t>(f)]) continue;
            const QV::ModelAppFace& face = m_app.faces[static_cast<std::size_t>(f)];
            faces->push_back(face);
            const std::int32_t* v = face.vertices;
            AddBorderEdge(marks, v[2], v[0]);
            AddBorderEdge(marks, v[0], v[1]);
            AddBorderEdge(marks, v[1], v[2]);
        }
        if (faces->empty()) return false;
        const float centre = crossSection ? kPedCapDiscCentreCrossSection : kPedCapDiscCentreOwn;
        const float radius = crossSection ? kPedCapDiscRadiusCrossSection : kPedCapDiscRadiusOwn;
        AddCaps(capMaterial, centre, radius, faces);
        return true;
    }

private:
    bool ValidFace(const QV::ModelAppFace& face) const {
        for (std::int32_t v : face.vertices)
            if (v < 0 || v >= m_app.VertexCount()) return false;
        return true;
    }

    int Dominant(std::int32_t vertex) const { return m_dominant[static_cast<std::size_t>(vertex)]; }

    bool Keeps(const QV::ModelAppFace& face) const {
        const std::int32_t* v = face.vertices;
        const int bones[3] = {Dominant(v[0]), Dominant(v[1]), Dominant(v[2])};
        int inside = 0;
        for (int bone : bones) inside += InMask(m_mask, bone) ? 1 : 0;
        if (inside == 3) return true;
        if (inside == 0) return false;
        const int o = bones[0];
        // Here the mask splits the three vertices, so their bones are not all equal and g always
        // differs from o. A third bone, if there is one, takes no part in the parent test.
        const int g = bones[1] != o ? bones[1] : bones[2];
        const bool oParentOfG = SkinParent(g) == o;
        const bool gParentOfO = SkinParent(o) == g;
        // SkinParent answers -1 for a bone without a parent, which would match a vertex without a
        // bone; the tests for >= 0 rule that pairing out.
        if (o >= 0 && g >= 0 && o != g && (oParentOfG || gParentOfO)) {
            const bool oIn = InMask(m_mask, o);
            const bool gIn = InMask(m_mask, g);
            if (oIn && gIn) return true;
            if (!oIn && !gIn) return false;
            // Across the joint: the vertex farthest from it decides (the first wins ties, then the second).
            const int child = oParentOfG ? g : o;
            // BindPosition checks no range; child is a valid index because SkinParent has just
            // found its parent.
            const qvV3 joint = BindPosition(child);
            int farthest = 0;
            float best = qv_V3_DistanceSquared(m_app.vertices[static_cast<std::size_t>(v[0])].position, joint);
            for (int k = 1; k < 3; ++k) {
                const float d = qv_V3_DistanceSquared(m_app.vertices[static_cast<std::size_t>(v[k])].position, joint);
                if (d > best) {
                    best = d;
                    farthest = k;
                }
            }
            // Example: bones 5, 5, 6 with 5 the parent of 6 and only 6 in the mask. If the third
            // vertex lies farthest from bone 6's bind position the triangle stays, otherwise it
            // goes.
            return InMask(m_mask, bones[farthest]);
        }
        return inside == 2;
    }

    int SkinParent(int bone) const {
        const QV::ModelSkinData* skin = m_app.skin;
        if (!skin || bone < 0 || static_cast<std::size_t>(bone) >= skin->bones.size()) return -1;
        const int parent = skin->bones[static_cast<std::size_t>(bone)].parentOffset;
        return parent >= 0 && static_cast<std::size_t>(parent) < skin->bones.size() ? parent : -1;
    }

    // The bone's bind-pose position: the translation row of its bind matrix.
    qvV3 BindPosition(int bone) const {
        const qvM34& matrix = m_app.skin->bones[static_cast<std::size_t>(bone)].matrix;
        return {matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]};
    }

    void AddBorderEdge(const std::vector<std::uint8_t>& marks, std::int32_t from, std::int32_t to) {
        if (marks[static_cast<std::size_t>(from)] != 3 || marks[static_cast<std::size_t>(to)] != 3) return;
        // The same edge of a neighbouring kept triangle runs the other way: it is no border.
        for (auto it = m_edges.begin(); it != m_edges.end(); ++it) {
            if (it->from == to && it->to == from) {
                m_edges.erase(it);
                return;
            }
        }
        m_edges.push_back({from, to});
    }

    void AddCaps(QV::Material* material, float centre, float radius, std::vector<QV::ModelAppFace>* faces) {
        while (m_edges.size() >= 3) {
            std::vector<std::int32_t> outline = {m_edges.front().from, m_edges.front().to};
            m_edges.erase(m_edges.begin());
            for (;;) {
                auto next = m_edges.begin();
                while (next != m_edges.end() && next->from != outline.back()) ++next;
                if (next == m_edges.end()) {
                    // The emptied outline fails the size test below; the edges it took are already
                    // removed and are not tried again.
                    outline.clear();  // a chain that stops closes nothing
                    break;
                }
                const std::int32_t end = next->to;
                m_edges.erase(next);
                // The closing vertex is not added again, so the outline holds each step's vertex
                // once.
                if (end == outline.front()) break;
                outline.push_back(end);
            }
            const std::size_t n = outline.size();
            if (n < 3) continue;
            const auto corner = [&](std::size_t k, float* uv) {
                // With four corners, corner 1 sits at 90 degrees: on the cross-section disc that
                // is u 0.5, v 0.95.
                const float angle = static_cast<float>(k) * 360.0f / static_cast<float>(n) * kQvDegreesToRadians;
                uv[0] = centre + radius * std::cos(angle);
                uv[1] = centre + radius * std::sin(angle);
            };
            for (std::size_t k = 2; k < n; ++k) {
                QV::ModelAppFace cap{};
                // An outline of four gives (1, 0, 2) and (2, 0, 3). Each cap triangle runs against
                // the outline's direction, as a neighbour across a shared edge does, so the cap's
                // winding agrees with the kept triangles.
                const std::size_t corners[3] = {k - 1, 0, k};
                for (int c = 0; c < 3; ++c) {
                    cap.vertices[c] = outline[corners[c]];
                    // Each corner has four floats in uv; only the first two are set and the others
                    // stay zero.
                    corner(corners[c], &cap.uv[c * 4]);
                    cap.colours[c] = 0xFFFFFFFFu;
                }
                cap.material = material;
                cap.flags = kPedCapFaceFlag;
                faces->push_back(cap);
            }
        }
    }

    const QV::ModelAppData& m_app;
    std::uint64_t m_mask;
    std::vector<int> m_dominant;
    std::vector<BorderEdge> m_edges;
};

}  // namespace

int PedBody_DominantBone(const QV::ModelAppData& app, int vertex) {
    const QV::ModelSkinData* skin = app.skin;
    if (!skin || vertex < 0 || static_cast<std::size_t>(vertex) >= skin->vertices.size()) return -1;
    const QV::ModelSkinVertex& entry = skin->vertices[static_cast<std::size_t>(vertex)];
    // The stored count is capped so that the loop stays within the entry's weights and bones.
    const int count = entry.influenceCount < QV::ModelSkinVertex::kMaxInfluences ? entry.influenceCount
                                                                                  : QV::ModelSkinVertex::kMaxInfluences;
    if (count <= 0) return -1;
    int best = 0;
    for (int k = 1; k < count; ++k)
        if (entry.weights[k] > entry.weights[best]) best = k;
    return entry.bones[best];
}

bool PedBody_CutFaces(const QV::ModelAppData& full, std::uint64_t mask, QV::Material* capMaterial, bool crossSection,
                      std::vector<QV::ModelAppFace>* faces) {
    QV_ASSERT_MSG(faces, "PedBody_CutFaces needs its faces");
    // Run appends to the list and takes an empty one to mean that nothing survived, so old
    // contents must go first.
    faces->clear();
    if (!full.skin) return false;
    return PartCut(full, mask).Run(capMaterial, crossSection, faces);
}
