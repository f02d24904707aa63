// The bounding-volume tree over a part's triangles: its build.
#include "engine/physics/octree/qv_FaceTree.h"

#include "engine/content/model/qv_ModelMesh.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>

namespace {

float Component(const qvV3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

void Grow(qvBox* box, const qvV3& p) {
    box->min = {std::min(box->min.x, p.x), std::min(box->min.y, p.y), std::min(box->min.z, p.z)};
    box->max = {std::max(box->max.x, p.x), std::max(box->max.y, p.y), std::max(box->max.z, p.z)};
}

constexpr qvBox kEmptyBox{{3.4028235e38f, 3.4028235e38f, 3.4028235e38f}, {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};

// The centre of a triangle's box, on which the splits are made.
qvV3 Centre(const qvFaceTreeTriangle& t) {
    qvBox b = kEmptyBox;
    Grow(&b, t.a);
    Grow(&b, t.b);
    Grow(&b, t.c);
    return {0.5f * (b.min.x + b.max.x), 0.5f * (b.min.y + b.max.y), 0.5f * (b.min.z + b.max.z)};
}

struct Builder {
    const std::vector<qvFaceTreeTriangle>& triangles;  // in the model's order
    std::vector<qvV3> centres;                         // of triangles, by face
    std::vector<int> order;                            // the tree's order of the faces, settled as it is built
    std::vector<qvFaceTreeNode>& nodes;

    // Makes the node of order[first .. first + count) and its subtree; returns its index.
    int Make(int first, int count) {
        const int at = static_cast<int>(nodes.size());
        nodes.push_back({kEmptyBox, first, count});
        qvBox box = kEmptyBox, centres_box = kEmptyBox;
        for (int i = first; i < first + count; ++i) {
            const int f = order[static_cast<std::size_t>(i)];
            const qvFaceTreeTriangle& t = triangles[static_cast<std::size_t>(f)];
            Grow(&box, t.a);
            Grow(&box, t.b);
            Grow(&box, t.c);
            Grow(&centres_box, centres[static_cast<std::size_t>(f)]);
        }
        nodes[static_cast<std::size_t>(at)].box = box;
        if (count <= kQvFaceTreeLeaf) return at;
        const qvV3 extent{centres_box.max.x - centres_box.min.x, centres_box.max.y - centres_box.min.y,
                          centres_box.max.z - centres_box.min.z};
        int axis = 0;
        if (extent.y > Component(extent, axis)) axis = 1;
        if (extent.z > Component(extent, axis)) axis = 2;
        // The median along the axis, equal centres ordered by face number: each half is the same set of faces
        // however the partition happens to order them.
        const int half = count / 2;
        const auto less = [&](int x, int y) {
            const float cx = Component(centres[static_cast<std::size_t>(x)], axis);
            const float cy = Component(centres[static_cast<std::size_t>(y)], axis);
            return cx != cy ? cx < cy : x < y;
        };
        const auto begin = order.begin() + first;
        std::nth_element(begin, begin + half, begin + count, less);
        nodes[static_cast<std::size_t>(at)].count = 0;
        Make(first, half);
        const int second = Make(first + half, count - half);
        nodes[static_cast<std::size_t>(at)].first = second;
        return at;
    }
};

}  // namespace

void qv_FaceTree_Build(qvFaceTree* tree, const QV::Model* model) {
    QV_ASSERT_MSG(tree, "qv_FaceTree_Build needs its tree");
    tree->nodes.clear();
    tree->triangles.clear();
    const int faces = model ? qv_Model_GetFaceCount(model) : 0;
    if (faces <= 0) return;
    tree->triangles.resize(static_cast<std::size_t>(faces));
    for (int n = 0; n < faces; ++n) {
        qvFaceTreeTriangle& t = tree->triangles[static_cast<std::size_t>(n)];
        qv_Model_GetTriangleVertices(model, n, &t.a, &t.b, &t.c);
        t.material = qv_Model_GetFaceMaterial(model, n);
        t.face = n;
    }
    std::vector<qvFaceTreeTriangle> in_model_order;
    in_model_order.swap(tree->triangles);
    Builder builder{in_model_order, {}, {}, tree->nodes};
    builder.centres.resize(in_model_order.size());
    builder.order.resize(in_model_order.size());
    for (int n = 0; n < faces; ++n) {
        builder.centres[static_cast<std::size_t>(n)] = Centre(in_model_order[static_cast<std::size_t>(n)]);
        builder.order[static_cast<std::size_t>(n)] = n;
    }
    tree->nodes.reserve(static_cast<std::size_t>(2 * (faces / kQvFaceTreeLeaf + 1)));
    builder.Make(0, faces);
    // Within a leaf the faces go in their model's order (a ray's ties between faces are met alike).
    for (const qvFaceTreeNode& node : tree->nodes) {
        if (node.count > 0) std::sort(builder.order.begin() + node.first, builder.order.begin() + node.first + node.count);
    }
    tree->triangles.resize(in_model_order.size());
    for (int i = 0; i < faces; ++i) tree->triangles[static_cast<std::size_t>(i)] = in_model_order[static_cast<std::size_t>(builder.order[static_cast<std::size_t>(i)])];
}
