// QV::Graphics::BucketItem: one item of a task context's draw buckets as the renderer reads it. The
// bucket building of a view's capture fills them; the renderer's passes draw them in bucket order.
//
// The pointers are the capture's: a bucket item neither owns nor counts them, and the context's release
// only forgets them.
#pragma once

#include <cstdint>

class qvD3D11RasterizerState;

namespace QV {
class Lump;
class Material;
struct ModelPart;
}  // namespace QV

namespace QV::Graphics {

class GpuResource;

// The material, the pipeline-state word hashed into the technique key, the skinning buffer, the mesh
// part, the lump of an item that draws one object (it draws itself through its lump object), and the
// rasterizer state bound for it. The capture stores the item's sort distance: larger means farther from
// the camera (translucents draw far to near by it).
struct BucketItem {
    Material* material = nullptr;
    std::uint32_t stateBits = 0;
    GpuResource* skinning = nullptr;
    ModelPart* part = nullptr;
    Lump* lump = nullptr;
    qvD3D11RasterizerState* rasterizer = nullptr;
    float sortDistance = 0.0f;
    std::uint16_t value = 0;  // the gathered entry's value, handed back to an object that draws itself
};

// The ten buckets, in the order the frame draws them.
enum BucketIndex : int {
    kBucketOpaques = 0,
    kBucketProjectedDecal = 1,
    kBucketOpaquesUnlit = 2,
    kBucketNoSortAlpha = 3,
    kBucketTranslucentFirst = 4,
    kBucketTranslucentHalf = 5,
    kBucketTranslucentSecond = 6,
    kBucketTranslucentThird = 7,
    kBucketPolyLines = 8,
    kBucketRefractive = 9,
};

}  // namespace QV::Graphics
