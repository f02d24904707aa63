// The navigation builder's geometry and surface helpers: the prism-triangle test of the clearance check
// and the substance word of a model triangle.
#include "engine/navigation/qv_NavBuilder.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/physics/substances/qv_Substances.h"

#include <algorithm>
#include <cfloat>

namespace qv_navbuild {

namespace {

// The substance flags that give the two bits.
constexpr std::uint8_t kSubstanceCoverFlag = 0x1;
constexpr std::uint8_t kSubstancePassThroughFlag = 0x2;
// Axes shorter than this (squared) come from parallel edges and separate nothing.
constexpr float kAxisEpsilon = 1e-12f;

// The axis is not normalised, so lo and hi are in units of its length and compare only with
// another interval taken on the same axis. A count of zero would leave lo above hi.
void Project(const qvV3* points, int count, const qvV3& axis, float* lo, float* hi) {
    *lo = FLT_MAX;
    *hi = -FLT_MAX;
    for (int i = 0; i < count; ++i) {
        const float d = qv_V3_Dot(points[i], axis);
        *lo = std::min(*lo, d);
        *hi = std::max(*hi, d);
    }
}

qvV3 Minus(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

std::uint32_t SubstanceWord(const QV::Lump* lump, int triangle, const QV::Material* material) {
    std::uint32_t word = 0;
    const QV::Model* model = lump && lump->object ? lump->object->AsModel() : nullptr;
    // A null lump, a lump without a model, a model without geometry or a triangle out of range
    // contributes no part bits; the material is still looked at below.
    if (model && model->geometry && triangle >= 0 && static_cast<std::size_t>(triangle) < model->geometry->faces.size()) {
        const std::uint16_t part = model->geometry->faces[static_cast<std::size_t>(triangle)].part;
        if (part < model->geometry->parts.size()) word |= model->geometry->parts[part].flags & (kQvNavCoverBit | kQvNavPassThroughBit);
    }
    // Substance 0 counts as none. The bits are added to those of the part, so a substance can set
    // a mark but not clear one.
    if (material && material->mSubstance != 0) {
        const std::uint8_t flags = qv_Substance_GetFlags(material->mSubstance);
        if (flags & kSubstanceCoverFlag) word |= kQvNavCoverBit;
        if (flags & kSubstancePassThroughFlag) word |= kQvNavPassThroughBit;
    }
    return word;
}

// Separating axis test: two convex shapes are apart exactly when their projections on one of these
// candidate axes are, so a single gap settles it and running out of axes means contact.
bool PrismTouchesTriangle(const qvV3 bottom[3], const qvV3 top[3], const qvV3 triangle[3]) {
    const qvV3 prism[6] = {bottom[0], bottom[1], bottom[2], top[0], top[1], top[2]};
    // The fourth entry stands for all three rising edges. That holds while the top is the bottom
    // shifted by one vector; a tapered prism would need more axes.
    const qvV3 prismEdges[4] = {Minus(bottom[1], bottom[0]), Minus(bottom[2], bottom[1]), Minus(bottom[0], bottom[2]),
                                Minus(top[0], bottom[0])};
    const qvV3 triangleEdges[3] = {Minus(triangle[1], triangle[0]), Minus(triangle[2], triangle[1]),
                                   Minus(triangle[0], triangle[2])};
    qvV3 axes[2 + 3 + 12];
    int count = 0;
    axes[count++] = qv_V3_CrossOf(prismEdges[0], prismEdges[1]);        // bottom and top
    axes[count++] = qv_V3_CrossOf(triangleEdges[0], triangleEdges[1]);  // the triangle's plane
    for (int i = 0; i < 3; ++i) axes[count++] = qv_V3_CrossOf(prismEdges[i], prismEdges[3]);  // the sides
    for (const qvV3& a : prismEdges) {
        for (const qvV3& e : triangleEdges) axes[count++] = qv_V3_CrossOf(a, e);
    }
    for (int i = 0; i < count; ++i) {
        if (qv_V3_Dot(axes[i], axes[i]) <= kAxisEpsilon) continue;
        float prismLo, prismHi, triangleLo, triangleHi;
        Project(prism, 6, axes[i], &prismLo, &prismHi);
        Project(triangle, 3, axes[i], &triangleLo, &triangleHi);
        // Strict comparisons make bare contact count: intervals 0 to 1 and 1 to 2 do not separate.
        if (prismHi < triangleLo || triangleHi < prismLo) return false;
    }
    return true;
}

// One height for the whole triangle, wherever along an edge it is asked for; the resolving of
// overlapping intervals ranks competing neighbours by it.
float MeanHeight(const Record& r) { return (r.v[0].y + r.v[1].y + r.v[2].y) / 3.0f; }

}  // namespace qv_navbuild
