// The octree chunk of object files. Little-endian, field by field:
//
//   [version u32 when not given]  part count u32  part records  [bounds 6 x f32, v1+]
//   [code pool count u32 + codes u16 (v4+); a skipped block of 3n bytes in v2/v3]
//   node tree (present mask u8, leaf mask u8, [split axes u8, v1+], then per present child a leaf's code
//   count u32 or a node)  [checksum u32, v3+]
//
// Part records (v4+): the lump path from the owner (vuints), a has-placement byte and 12 floats when set.
// The chunk carries no length of its own, so the reader is bounded by the loaded data's end, checks every
// count against the bytes left and against the tree (part indices, triangle indices, leaf code lists that
// must end in 0xFFFF), and refuses anything that does not fit with a log line and nothing built.
#include "engine/physics/octree/qv_Octree.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/physics/octree/qv_OctreeValidate.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kWriteVersion = 5;

using ChunkOut = QV::ByteWriter<QV::LumpWriter>;

// A placement as four rows of three floats: X axis, Y axis, Z axis, translation.
void qv_M34_WriteRows(ChunkOut& out, const qvM34& m) {
    for (const auto& row : m.m) {
        for (float f : row) out.F32(f);
    }
}

// Finite, with a 3x3 part the checked inverse takes.
bool PlacementInvertible(const qvM34& m) {
    for (const auto& row : m.m) {
        for (float f : row) {
            if (!std::isfinite(f)) return false;
        }
    }
    bool singular = false;
    qv_M34_Determinant(m, &singular);
    return !singular;
}

bool qv_M34_ReadRows(QV::ByteCursor& cursor, qvM34* m) {
    for (auto& row : m->m) {
        for (float& f : row) {
            if (!cursor.ReadF32(&f)) return false;
        }
    }
    return true;
}

// A leaf's packed list with its terminator; nothing for a leaf without codes.
void qv_OctreeLeaf_WriteList(ChunkOut& out, const qvOctreeLeaf* leaf) {
    const int n = qv_OctreeLeaf_CountEntries(leaf);
    for (int k = 0; k < n; ++k) out.U16(leaf->codes[k]);
}

void qv_OctreeLeaf_WriteCount(ChunkOut& out, const qvOctreeLeaf* leaf) {
    out.U32(static_cast<std::uint32_t>(qv_OctreeLeaf_CountEntries(leaf)));
}

// The code pool: the leaves' lists depth first, children in index order (the order the node tree is read).
void qv_OctreeNode_WriteLists(ChunkOut& out, const qvOctreeNode* node) {
    for (int i = 0; i < 8; ++i) {
        const void* child = node->children[i];
        if (!child) continue;
        if (node->leafMask & (1u << i)) {
            qv_OctreeLeaf_WriteList(out, static_cast<const qvOctreeLeaf*>(child));
        } else {
            qv_OctreeNode_WriteLists(out, static_cast<const qvOctreeNode*>(child));
        }
    }
}

void qv_OctreeNode_Write(ChunkOut& out, const qvOctreeNode* node) {
    std::uint8_t present = 0;
    for (int i = 0; i < 8; ++i) {
        if (node->children[i]) present = static_cast<std::uint8_t>(present | (1u << i));
    }
    out.U8(present);
    out.U8(node->leafMask);
    out.U8(node->splitAxes);
    for (int i = 0; i < 8; ++i) {
        const void* child = node->children[i];
        if (!child) continue;
        if (node->leafMask & (1u << i)) {
            qv_OctreeLeaf_WriteCount(out, static_cast<const qvOctreeLeaf*>(child));
        } else {
            qv_OctreeNode_Write(out, static_cast<const qvOctreeNode*>(child));
        }
    }
}

struct ChunkReadState {
    QV::ByteCursor& cursor;
    int version;
    qvOctree* tree;
    std::vector<std::uint16_t> pool;
    std::size_t poolAt = 0;
    int depth = 0;
};

constexpr int kMaxNodeDepth = 64;

// A leaf record; from version 4 the leaf takes the next count codes of the pool (no list for a count of 0).
bool qv_OctreeLeaf_Read(ChunkReadState& state, qvOctreeLeaf* leaf) {
    QV::ByteCursor& cursor = state.cursor;
    if (state.version == 0 && !cursor.Skip(24)) return false;
    std::uint32_t count = 0;
    if (!cursor.ReadU32(&count)) return false;
    if (state.version <= 1) {
        if (count > cursor.Left() / 4 || !cursor.Skip(static_cast<std::size_t>(count) * 4)) return false;
    }
    if (state.version >= 4 && count > 0) {
        if (count > state.pool.size() - state.poolAt) return false;
        const std::uint16_t* codes = state.pool.data() + state.poolAt;
        if (!qv_OctreeLeaf_CodesValid(state.tree, codes, count)) return false;
        qv_OctreeLeaf_CopyList(leaf, static_cast<int>(count), codes);
        state.poolAt += count;
    }
    return true;
}

bool qv_OctreeNode_Read(ChunkReadState& state, qvOctreeNode* node) {
    if (++state.depth > kMaxNodeDepth) return false;
    QV::ByteCursor& cursor = state.cursor;
    if (state.version == 0 && !cursor.Skip(24)) return false;
    std::uint8_t present = 0, leaves = 0, axes = 0;
    if (!cursor.ReadU8(&present) || !cursor.ReadU8(&leaves)) return false;
    if (state.version >= 1 && !cursor.ReadU8(&axes)) return false;
    if (axes & ~7u) return false;
    node->splitAxes = axes;
    node->leafMask = 0;
    for (int i = 0; i < 8; ++i) {
        const unsigned bit = 1u << i;
        if (!(present & bit)) {
            if (!(i & ~axes)) {
                // A child the split calls for but the chunk leaves out: an empty leaf.
                auto* leaf = new qvOctreeLeaf;
                qv_OctreeLeaf_Init(leaf);
                node->children[i] = leaf;
                node->leafMask = static_cast<std::uint8_t>(node->leafMask | bit);
            }
            continue;
        }
        if (i & ~axes) return false;  // a child on an axis the node does not split
        if (leaves & bit) {
            auto* leaf = new qvOctreeLeaf;
            qv_OctreeLeaf_Init(leaf);
            node->children[i] = leaf;
            node->leafMask = static_cast<std::uint8_t>(node->leafMask | bit);
            if (!qv_OctreeLeaf_Read(state, leaf)) return false;
        } else {
            auto* child = new qvOctreeNode;
            qv_OctreeNode_Init(child);
            node->children[i] = child;
            if (!qv_OctreeNode_Read(state, child)) return false;
        }
    }
    --state.depth;
    return true;
}

// A part's value in the checksum; *zero is set when the part's model asks for no checksum at all.
std::uint32_t PartChecksum(const qvOctreePart& part, int version, bool* zero) {
    QV::Model* model = part.model;
    if (!model) return 0xFFFFFFFFu;
    if (model->geometry) model->geometry->flags &= ~QV::kModelGeometry_Busy;
    if (model->geometrySignature) return model->geometrySignature;
    if (model->modelFlags2 & QV::kModelFlag2_LevelOfDetail) {
        *zero = true;
        return 0;
    }
    const auto rotate = [](std::uint32_t v) { return (v << 1) | (v >> 31); };
    const int vertices = qv_Model_GetVertexCount(model);
    std::uint32_t value = static_cast<std::uint32_t>(vertices);
    qvModelVertex vertex;
    for (int i = 0; i < vertices; ++i) {
        qv_Model_GetVertex(model, i, &vertex);
        const float xyz[3] = {vertex.position.x, vertex.position.y, vertex.position.z};
        for (float f : xyz) {
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            value ^= bits;
        }
        if (version >= 5) value = rotate(value);
    }
    if (version >= 5) {
        const int faces = qv_Model_GetFaceCount(model);
        value ^= static_cast<std::uint32_t>(faces);
        for (int f = 0; f < faces; ++f) {
            std::uint32_t v[3];
            qv_Model_GetFaceIndices(model, f, v);
            value ^= (v[2] << 16) ^ (v[1] << 8) ^ v[0];
            value = rotate(value);
        }
    }
    return value;
}

void Refuse(qvOctree* tree, const char* why) {
    qv_Log("octree chunk refused: %s", why);
    qv_Octree_Release(tree);
}

}  // namespace

std::uint32_t qv_Octree_Checksum(const qvOctree* tree, int version) {
    QV_ASSERT_MSG(tree, "qv_Octree_Checksum needs its tree");
    std::uint32_t sum = 0;
    bool zero = false;
    for (int p = 0; p < tree->partCount; ++p) sum ^= PartChecksum(tree->parts[p], version, &zero);
    return zero ? 0 : sum;
}

void qv_Octree_Write(const qvOctree* tree, QV::LumpWriter& writer) {
    QV_ASSERT_MSG(tree, "qv_Octree_Write needs its tree");
    ChunkOut out(writer);
    out.U32(kWriteVersion);
    out.U32(static_cast<std::uint32_t>(tree->partCount));
    for (int p = 0; p < tree->partCount; ++p) {
        const qvOctreePart& part = tree->parts[p];
        std::vector<std::uint8_t> path;
        QV::Lump::WritePath(part.lump, tree->owner, path);
        out.Bytes(path.data(), path.size());
        out.U8(part.placement ? 1 : 0);
        if (part.placement) qv_M34_WriteRows(out, *part.placement);
    }
    const float bounds[6] = {tree->bounds.min.x, tree->bounds.min.y, tree->bounds.min.z,
                             tree->bounds.max.x, tree->bounds.max.y, tree->bounds.max.z};
    for (float f : bounds) out.F32(f);
    out.U32(tree->root ? static_cast<std::uint32_t>(qv_OctreeNode_CountListEntries(tree->root)) : 0u);
    if (tree->root) {
        qv_OctreeNode_WriteLists(out, tree->root);
        qv_OctreeNode_Write(out, tree->root);
    } else {
        out.U8(0);
        out.U8(0);
        out.U8(0);
    }
    out.U32(qv_Octree_Checksum(tree, kWriteVersion));
}

qvOctree* qv_Octree_Read(QV::ByteCursor& cursor, QV::Lump* owner, int version, bool* stale) {
    if (stale) *stale = false;
    if (version < 0) {
        std::uint32_t own = 0;
        if (!cursor.ReadU32(&own)) {
            qv_Log("octree chunk refused: cut short before its version");
            return nullptr;
        }
        version = static_cast<int>(own);
    }
    if (version > 5) {
        qv_Log("octree chunk refused: version %d is not known", version);
        return nullptr;
    }
    std::uint32_t partCount = 0;
    if (!cursor.ReadU32(&partCount)) {
        qv_Log("octree chunk refused: cut short before its part count");
        return nullptr;
    }
    // Each part record takes at least two bytes.
    if (partCount > static_cast<std::uint32_t>(kOctree_MaxParts) || partCount > cursor.Left() / 2) {
        qv_Log("octree chunk refused: %u parts announced", partCount);
        return nullptr;
    }
    qvOctree* tree = qv_Octree_Create(static_cast<int>(partCount), owner);
    for (std::uint32_t p = 0; p < partCount; ++p) {
        qvOctreePart* part = &tree->parts[p];
        std::uint8_t hasPlacement = 0;
        if (version >= 4) {
            const std::uint8_t* at = cursor.Here();
            QV::Lump* lump = QV::Lump::FindByPath(owner, &at, cursor.End());
            if (!lump) {
                Refuse(tree, "a part's lump path leads nowhere in the hierarchy");
                return nullptr;
            }
            cursor.MoveTo(at);
            if (!cursor.ReadU8(&hasPlacement)) {
                Refuse(tree, "cut short in a part record");
                return nullptr;
            }
            qvM34 placement;
            if (hasPlacement && !qv_M34_ReadRows(cursor, &placement)) {
                Refuse(tree, "cut short in a part's placement");
                return nullptr;
            }
            part->lump = lump;
            lump->octreePart = part;
            QV::Model* model = lump->object ? lump->object->GetModel() : nullptr;
            if (!model) continue;
            const int faces = qv_Model_GetFaceCount(model);
            if (faces > kOctree_MaxPartTriangles) {
                Refuse(tree, "a part's model has more triangles than a part can hold");
                return nullptr;
            }
            part->model = model;
            qv_OctreePart_SetPolygonCount(part, faces);
            qv_OctreePart_BuildFaceTree(part);
            const qvBox modelBox{model->boundMin, model->boundMax};
            if (hasPlacement) {
                // The inverse is made here: a placement without one is a bad record, not a fatal error.
                if (!PlacementInvertible(placement)) {
                    Refuse(tree, "a part's placement has no inverse");
                    return nullptr;
                }
                part->placement = new qvM34(placement);
                part->inversePlacement = new qvM34;
                qv_M34_Invert(part->inversePlacement, placement);
                qv_Box_Transform(&part->bounds, modelBox, placement);
            } else {
                part->bounds = modelBox;
            }
        } else {
            std::uint8_t length = 0;
            if (!cursor.ReadU8(&length) || !cursor.Skip(length) || !cursor.ReadU8(&hasPlacement) ||
                (hasPlacement && !cursor.Skip(48))) {
                Refuse(tree, "cut short in an old part record");
                return nullptr;
            }
        }
    }
    if (version >= 1) {
        float b[6];
        for (float& f : b) {
            if (!cursor.ReadF32(&f)) {
                Refuse(tree, "cut short in the bounds");
                return nullptr;
            }
        }
        tree->bounds = {{b[0], b[1], b[2]}, {b[3], b[4], b[5]}};
    }
    ChunkReadState state{cursor, version, tree, {}};
    if (version >= 2) {
        std::uint32_t codes = 0;
        if (!cursor.ReadU32(&codes)) {
            Refuse(tree, "cut short before the code pool");
            return nullptr;
        }
        const std::size_t width = version >= 4 ? 2 : 3;
        if (codes > cursor.Left() / width) {
            Refuse(tree, "the code pool is larger than the data left");
            return nullptr;
        }
        if (version >= 4) {
            state.pool.resize(codes);
            for (std::uint32_t i = 0; i < codes; ++i) cursor.ReadU16(&state.pool[i]);
        } else {
            cursor.Skip(static_cast<std::size_t>(codes) * 3);
        }
    }
    tree->root = new qvOctreeNode;
    qv_OctreeNode_Init(tree->root);
    if (!qv_OctreeNode_Read(state, tree->root)) {
        Refuse(tree, "the node tree is malformed or names parts and triangles the hierarchy lacks");
        return nullptr;
    }
    std::uint32_t stored = 0;
    if (version >= 3 && !cursor.ReadU32(&stored)) {
        Refuse(tree, "cut short before the checksum");
        return nullptr;
    }
    if (version >= 4) {
        const std::uint32_t sum = qv_Octree_Checksum(tree, version);
        if (sum != 0 && sum != stored) {
            Refuse(tree, "the models changed since the octree was stored (checksum differs)");
            if (stale) *stale = true;
            return nullptr;
        }
    } else {
        qv_Octree_Release(tree);
        tree = qv_Octree_BuildFromLump(owner);
        if (!tree) {
            if (stale) *stale = true;
            return nullptr;
        }
    }
    for (int p = 0; p < tree->partCount; ++p) qv_OctreePart_ResetVisitBits(&tree->parts[p]);
    qv_Octree_Validate(tree);
    return tree;
}
