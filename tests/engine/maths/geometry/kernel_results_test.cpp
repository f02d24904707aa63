// The hot maths kernels (4x4 inverse and adjugate, 3x4 and 4x4 products, frustum-box, ray-box and the hull
// builder) give exactly the results they always gave: each is run over a fixed set of generated inputs, edge cases included, and
// a digest of every bit of every result is compared with the digest taken before they were rewritten for
// speed. A changed evaluation order changes a last bit somewhere and the digest with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/maths/geometry/qv_Frustum.h"
#include "engine/maths/hull/qv_Hull.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// FNV-1a over the bytes of the results.
class KernelDigest {
public:
    void Add(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            m_value = (m_value ^ bytes[i]) * 1099511628211ull;
        }
    }
    template <class T>
    void AddValue(const T& value) {
        Add(&value, sizeof value);
    }
    // Floats with every NaN made one value: which NaN an operation on NaNs gives (its sign, its payload)
    // depends on the order of the operands the compiler picks, not on the arithmetic.
    void AddFloats(const float* values, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const float v = std::isnan(values[i]) ? std::numeric_limits<float>::quiet_NaN() : values[i];
            AddValue(v);
        }
    }
    template <class T>
    void AddFloatsOf(const T& value) {
        static_assert(sizeof(T) % sizeof(float) == 0);
        AddFloats(reinterpret_cast<const float*>(&value), sizeof(T) / sizeof(float));
    }
    uint64_t Value() const { return m_value; }

private:
    uint64_t m_value = 14695981039346656037ull;
};

// Floats from the generator's raw output (not a library distribution, so the inputs are the same
// everywhere): uniform in [-scale, scale), in steps of scale / 2^23.
class KernelInputs {
public:
    explicit KernelInputs(uint32_t seed) : m_rng(seed) {}
    float Next(float scale) {
        return (static_cast<float>(static_cast<int32_t>(m_rng() >> 8) - (1 << 23)) / 8388608.0f) * scale;
    }
    uint32_t Bits() { return m_rng(); }

private:
    std::mt19937 m_rng;
};

qvBox KernelBox(KernelInputs& in, float spread) {
    const qvV3 c = {in.Next(spread), in.Next(spread), in.Next(spread)};
    const qvV3 h = {std::fabs(in.Next(2.0f)), std::fabs(in.Next(2.0f)), std::fabs(in.Next(2.0f))};
    return {{c.x - h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y + h.y, c.z + h.z}};
}

}  // namespace

TEST(KernelResults, Matrix4InverseAndAdjugate) {
    KernelInputs in(101u);
    KernelDigest inverse, adjugate;
    std::vector<qvM44> matrices;
    for (int k = 0; k < 2000; ++k) {
        qvM44 m;
        for (auto& row : m.m) {
            for (float& v : row) {
                v = in.Next(k % 3 == 0 ? 100.0f : 2.0f);
            }
        }
        matrices.push_back(m);
    }
    qvM44 singular = {};
    matrices.push_back(singular);  // division by a zero determinant: infinities and NaNs, as before
    qv_M44_Set(&singular, 1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 0, 5, 0);
    matrices.push_back(singular);
    for (const qvM44& m : matrices) {
        qvM44 out;
        qv_M44_Invert(&out, m);
        inverse.AddFloatsOf(out);
        qv_M44_Adjugate(&out, m);
        adjugate.AddFloatsOf(out);
        out = m;
        qv_M44_InvertInPlace(&out);  // the source is the destination
        inverse.AddFloatsOf(out);
    }
    EXPECT_EQ(inverse.Value(), 0xE1DDDF314BF3B29Dull);
    EXPECT_EQ(adjugate.Value(), 0x8BAD12B5C93C2BC1ull);
}

TEST(KernelResults, Matrix34Product) {
    KernelInputs in(202u);
    KernelDigest digest;
    for (int k = 0; k < 2000; ++k) {
        qvM34 a, b, out;
        for (auto& row : a.m) {
            for (float& v : row) v = in.Next(10.0f);
        }
        for (auto& row : b.m) {
            for (float& v : row) v = in.Next(10.0f);
        }
        qv_M34_Mul(&out, a, b);
        digest.AddFloatsOf(out);
        qv_M34_PostMul(&a, b);
        digest.AddFloatsOf(a);
    }
    EXPECT_EQ(digest.Value(), 0x0C6392E97C20AFB9ull);
}

TEST(KernelResults, Matrix44Product) {
    KernelInputs in(404u);
    std::vector<qvM44> matrices;
    for (int k = 0; k < 2000; ++k) {
        qvM44 m;
        for (auto& row : m.m) {
            for (float& v : row) v = in.Next(k % 5 == 0 ? 1000.0f : 3.0f);
        }
        matrices.push_back(m);
    }
    // Infinities, NaNs, signed zeros and subnormals go through the same sums.
    const float specials[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), -0.0f, 1e-40f, 3.4e38f};
    for (int k = 0; k < 12; ++k) {
        qvM44 m = matrices[static_cast<size_t>(k)];
        m.m[k % 4][(k / 4) % 4] = specials[k % 6];
        matrices.push_back(m);
    }
    KernelDigest digest;
    for (size_t k = 0; k + 1 < matrices.size(); ++k) {
        const qvM44& a = matrices[k];
        const qvM44& b = matrices[k + 1];
        qvM44 out;
        qv_M44_Mul(&out, a, b);
        digest.AddFloatsOf(out);
        qv_M44_MulReversed(&out, a, b);
        digest.AddFloatsOf(out);
        digest.AddFloatsOf(a * b);
        out = a;
        qv_M44_PostMul(&out, b);  // the destination is the left operand
        digest.AddFloatsOf(out);
    }
    EXPECT_EQ(digest.Value(), 0x327F997BE3BCDEF4ull);
}

TEST(KernelResults, FrustumBox) {
    KernelInputs in(303u);
    KernelDigest digest;
    qvM44 projection;
    qv_M44_Set(&projection, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0);
    qvFrustum frustum = {};
    qv_Frustum_FromMatrix(&frustum, projection);
    for (int k = 0; k < 20000; ++k) {
        const qvBox box = KernelBox(in, 60.0f);
        const float margin = k % 4 == 0 ? std::fabs(in.Next(8.0f)) : 0.0f;
        digest.AddValue(qv_Frustum_TestBox(frustum, margin, box));
        digest.AddValue(qv_Frustum_PlaneTestBox(frustum, k % 6, box));
    }
    EXPECT_EQ(digest.Value(), 0x8516A19CC8851B1Eull);
}

TEST(KernelResults, RayBox) {
    KernelInputs in(404u);
    KernelDigest digest;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int k = 0; k < 20000; ++k) {
        const qvBox box = KernelBox(in, 4.0f);
        qvRay ray = {{in.Next(8.0f), in.Next(8.0f), in.Next(8.0f)}, {in.Next(6.0f), in.Next(6.0f), in.Next(6.0f)},
                     (k & 1) != 0};
        // Axis-parallel rays, starts on a face, a start inside, a zero and a NaN direction.
        switch (in.Bits() % 8) {
            case 0: ray.delta.x = 0.0f; break;
            case 1: ray.delta.y = 0.0f; ray.delta.z = 0.0f; break;
            case 2: ray.start.x = box.min.x; break;
            case 3: ray.start = {box.min.x, box.max.y, 0.5f * (box.min.z + box.max.z)}; break;
            case 4: ray.start = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, box.max.z}; break;
            case 5: if (k % 64 == 5) ray.delta = {0.0f, 0.0f, 0.0f}; break;
            case 6: if (k % 64 == 6) ray.delta.y = nan; break;
            default: break;
        }
        float t = -7.0f;
        qvV3 point = {-7.0f, -7.0f, -7.0f}, normal = {-7.0f, -7.0f, -7.0f};
        digest.AddValue(qv_Ray_IntersectBox(box, ray, &t, &point, &normal));
        digest.AddFloatsOf(t);
        digest.AddFloatsOf(point);
        digest.AddFloatsOf(normal);
        digest.AddValue(qv_Ray_IntersectBox(box, ray, nullptr, nullptr, nullptr));
    }
    EXPECT_EQ(digest.Value(), 0x23DD46EED9492203ull);
}

// Clouds of every kind the builder meets: filled cubes and balls (most points inside), spheres (every
// point a vertex), boxes with points on their faces and edges (many coplanar points), flat and thin sets,
// tiny and large scales, repeated points.
TEST(KernelResults, HullBuild) {
    KernelInputs in(505u);
    KernelDigest digest;
    for (int cloud = 0; cloud < 24; ++cloud) {
        const int kind = cloud % 6;
        const int n = 40 + (cloud * 97) % 1500;
        const float scale = cloud % 4 == 0 ? 0.01f : (cloud % 4 == 1 ? 1.0f : (cloud % 4 == 2 ? 30.0f : 2.0f));
        std::vector<qvV3> points;
        for (int i = 0; i < n; ++i) {
            qvV3 v = {in.Next(1.0f), in.Next(1.0f), in.Next(1.0f)};
            switch (kind) {
                case 1: {  // on a sphere
                    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
                    if (length > 1e-3f) v = {v.x / length, v.y / length, v.z / length};
                    break;
                }
                case 2: {  // on the faces of a box, snapped to a grid
                    const int axis = static_cast<int>(in.Bits() % 3);
                    const float side = (in.Bits() & 1) != 0 ? 1.0f : -1.0f;
                    v = {std::round(v.x * 4.0f) / 4.0f, std::round(v.y * 4.0f) / 4.0f, std::round(v.z * 4.0f) / 4.0f};
                    (axis == 0 ? v.x : (axis == 1 ? v.y : v.z)) = side;
                    break;
                }
                case 3: v.z *= 0.001f; break;  // nearly flat
                case 4: v = {v.x, v.y * 0.05f, v.z * 0.05f}; break;  // a thin rod
                case 5: if (i % 7 == 3) v = points[static_cast<size_t>(i / 2)]; break;  // repeats
                default: break;
            }
            if (kind != 5 || i % 7 != 3) v = {v.x * scale, v.y * scale + scale, v.z * scale};
            points.push_back(v);
        }
        qvPolyhedron* hull = qv_Hull_Alloc(n);
        ASSERT_NE(hull, nullptr);
        for (int i = 0; i < n; ++i) hull->points[i] = points[static_cast<size_t>(i)];
        hull->num_points = static_cast<int16_t>(n);
        std::vector<qvHullEdgePlanes> table(static_cast<size_t>(qv_Hull_EdgeCapacity(n)));
        const int code = qv_Hull_Build(hull, table.data(), kQvHullModelTolerance);
        digest.AddValue(code);
        digest.AddValue(hull->num_points);
        digest.AddValue(hull->num_edges);
        digest.AddValue(hull->num_planes);
        digest.AddFloats(&hull->points[0].x, 3 * static_cast<size_t>(hull->num_points));
        digest.Add(hull->edges, sizeof(qvHullEdge) * static_cast<size_t>(hull->num_edges));
        digest.AddFloats(&hull->planes[0].n.x, 4 * static_cast<size_t>(hull->num_planes));
        if (code == QV_HULL_SOLID) digest.Add(table.data(), sizeof(qvHullEdgePlanes) * static_cast<size_t>(hull->num_edges));
        qv_Mem_Free(hull);
    }
    EXPECT_EQ(digest.Value(), 0x90EC1F7E11D70950ull);
}
