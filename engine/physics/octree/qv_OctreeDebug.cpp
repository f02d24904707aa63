// The octree debug display.
#include "engine/physics/octree/qv_OctreeDebug.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/physics/octree/qv_Octree.h"

namespace {

// Walks the inner nodes from the root down and makes one lump for each, with a model holding that
// node's split quads. A node stores no box, so each call works out its children's boxes from its
// own cell and passes them down, starting from the tree's bounds. Quad corners are in tree space
// at every depth, and no lump is given a matrix here. One material is made at the top, lent to the
// whole recursion and released after it.
constexpr std::uint32_t kDebugColour = 0x40FFFFFF;
constexpr std::uint32_t kSplitXColour = 0xFFFF0000;
constexpr std::uint32_t kSplitZColour = 0xFF0000FF;

// Appends a quad (two faces) of one colour.
void AddQuad(QV::ModelAppData* data, int* vertices, int* faces, const qvV3 (&corners)[4], std::uint32_t colour,
             QV::Material* material) {
    // The caller's arrays must have room for four more vertices and two more faces. With 4
    // vertices already written, the faces are (4, 5, 6) and (6, 7, 4), sharing the diagonal.
    const int b = *vertices;
    for (int k = 0; k < 4; ++k) data->vertices[static_cast<std::size_t>(b + k)].position = corners[k];
    const int triangles[2][3] = {{b, b + 1, b + 2}, {b + 2, b + 3, b}};
    for (const auto& t : triangles) {
        QV::ModelAppFace& face = data->faces[static_cast<std::size_t>(*faces)];
        for (int c = 0; c < 3; ++c) {
            face.vertices[c] = t[c];
            face.colours[c] = colour;
        }
        face.material = material;
        ++*faces;
    }
    *vertices += 4;
}

}  // namespace

QV::Lump* qv_OctreeNode_CreateDebugLump(const qvOctreeNode* node, const qvBox& cell, QV::Material* material) {
    QV::Model* model = qv_Model_Create(12, 6, nullptr, kQvOctreeDebugName, 0);
    if (!model || !model->appData) {
        if (model) qv_Model_Release(model);
        return nullptr;
    }
    QV::ModelAppData* data = model->appData;
    int vertices = 0, faces = 0;
    // Split planes pass through the cell's centre: a cell from 0 to 8 in x gets its quad at x = 4,
    // spanning the full y and z extent.
    const qvV3 c{(cell.min.x + cell.max.x) * 0.5f, (cell.min.y + cell.max.y) * 0.5f, (cell.min.z + cell.max.z) * 0.5f};
    if (node->splitAxes & 1) {
        const qvV3 quad[4] = {{c.x, cell.min.y, cell.min.z}, {c.x, cell.min.y, cell.max.z}, {c.x, cell.max.y, cell.max.z},
                              {c.x, cell.max.y, cell.min.z}};
        AddQuad(data, &vertices, &faces, quad, kSplitXColour, material);
    }
    if (node->splitAxes & 4) {
        const qvV3 quad[4] = {{cell.min.x, cell.min.y, c.z}, {cell.max.x, cell.min.y, c.z}, {cell.max.x, cell.max.y, c.z},
                              {cell.min.x, cell.max.y, c.z}};
        AddQuad(data, &vertices, &faces, quad, kSplitZColour, material);
    }
    // Drops the unfilled entries before finalising. Splits on x and z leave 8 vertices and 4
    // faces; a split on y alone leaves none.
    data->vertices.resize(static_cast<std::size_t>(vertices));
    data->faces.resize(static_cast<std::size_t>(faces));
    QV::Lump* lump = nullptr;
    if (faces > 0) {
        qv_Model_Finalise(model, kModelFinalise_All, nullptr);
        lump = new QV::Lump(kQvOctreeDebugName);
        lump->SetObject(model);
        lump->SetMaterial(material);
    } else {
        // A node with no quads still needs a lump, as the parent for its inner children.
        lump = new QV::Lump(kQvOctreeDebugEmptyName);
        lump->SetMaterial(material);
    }
    qv_Model_Release(model);  // the lump holds its own reference
    for (int i = 0; i < 8; ++i) {
        qvBox childBox;
        // The box call comes first because it rejects absent children and fills childBox. The
        // leafMask test then keeps the cast below valid, since a set bit marks a qvOctreeLeaf.
        if (!qv_OctreeCell_ChildBox(node, i, cell, &childBox) || (node->leafMask & (1u << i))) continue;
        QV::Lump* child =
            qv_OctreeNode_CreateDebugLump(static_cast<const qvOctreeNode*>(node->children[i]), childBox, material);
        // A null child loses only its own branch; its siblings are still attached.
        if (child && child->parent != lump) lump->AttachChild(child);
    }
    return lump;
}

QV::Lump* qv_Octree_CreateDebugLumps(const qvOctree* tree) {
    if (!tree || !tree->root) return nullptr;
    QV::Material* material = QV::Material::MaterialWithColour(kQvOctreeDebugName, kDebugColour);
    material->mFlags = (material->mFlags | QV::kMaterialFlag_DoubleSided) & ~QV::kMaterialFlag_Lit;
    QV::Lump* root = qv_OctreeNode_CreateDebugLump(tree->root, tree->bounds, material);
    // Every lump of the display holds the material; the faces point at it without references.
    qv_Material_Release(material);
    return root;
}
