#pragma once
// What the capture benchmarks walk: an object that is visible when its lump's box is inside a view's six
// planes (as a model's would be), and a capture target that only counts what reaches it.
#include <cstdint>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/render/qv_CaptureFilter.h"
#include "engine/maths/lump/qv_LumpObject.h"

namespace qv_bench {

class BoxObject : public QV::LumpObject {
public:
    BoxObject() : QV::LumpObject(2) {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    QV::Model* GetModel() override { return reinterpret_cast<QV::Model*>(this); }
    const char* GetName() override { return "prop"; }
    int TestVisibility(const qvPlane* planes, QV::Lump* lump, std::uint32_t) override {
        const qvBox& b = lump->worldBounds;
        for (int i = 0; i < 6; ++i) {
            const qvPlane& p = planes[i];
            const qvV3 far{p.n.x >= 0 ? b.max.x : b.min.x, p.n.y >= 0 ? b.max.y : b.min.y, p.n.z >= 0 ? b.max.z : b.min.z};
            if (p.n.x * far.x + p.n.y * far.y + p.n.z * far.z - p.d < 0) return 0;
        }
        return 2;
    }
};

class CountingTarget : public QV::CaptureTarget {
public:
    void Capture(QV::Lump*, std::uint32_t) override { ++count; }
    std::int64_t count = 0;
};

}  // namespace qv_bench
