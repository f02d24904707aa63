#include "engine/graphics/data/qv_ModelStrips.h"

#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/system/locale/qv_LoadingProgress.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {

void AppendTriangle(std::vector<std::uint32_t>& out, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
}

// Stores absolute vertex numbers as offsets from their smallest.
void StoreRange(QV::ModelIndexRange& range, const std::vector<std::uint32_t>& vertices) {
    range.indices.clear();
    if (vertices.empty()) {
        range.baseVertex = 0;
        range.vertexSpan = 0;
        return;
    }
    const std::uint32_t base = *std::min_element(vertices.begin(), vertices.end());
    std::uint32_t span = 0;
    range.indices.reserve(vertices.size());
    for (std::uint32_t v : vertices) {
        range.indices.push_back(static_cast<std::uint16_t>(v - base));
        span = std::max(span, v - base + 1);
    }
    range.baseVertex = base;
    range.vertexSpan = span;
}

using Edge = std::pair<std::uint32_t, std::uint32_t>;

}  // namespace

int qv_Model_JoinedStripLength(int count, const int* lengths) {
    int total = 2;
    for (int i = 0; i < count; ++i) {
        if (lengths[i] >= 3) total += lengths[i] - 2;
        if (i > 0) total += 4 + (((lengths[i - 1] - 2) & 1) ? 1 : 0);
    }
    return total + 1;
}

void qv_Model_PartToTriangles(QV::ModelPart& part, std::vector<std::uint32_t>& out) {
    const std::size_t before = out.size();
    const std::uint32_t base = part.strip.baseVertex;
    const std::vector<std::uint16_t>& strip = part.strip.indices;
    if (strip.size() >= 3) {
        std::uint32_t p = base + strip[0];
        std::uint32_t q = base + strip[1];
        bool even = true;
        for (std::size_t i = 2; i < strip.size(); ++i) {
            const std::uint32_t r = base + strip[i];
            if (p != q && q != r && p != r) {
                if (even) {
                    AppendTriangle(out, p, q, r);
                } else {
                    AppendTriangle(out, p, r, q);
                }
            }
            p = q;
            q = r;
            even = !even;
        }
    }
    qv_Progress_Step();
    // Each range has its own base (strips and lists are stored from their own smallest vertex).
    for (std::uint16_t offset : part.list.indices) out.push_back(part.list.baseVertex + offset);
    part.strip.indices.clear();
    part.strip.indices.shrink_to_fit();
    const std::size_t appended = out.size() - before;
    part.list.indices.assign(appended, 0xFFFF);
    part.list.baseVertex = 0xFFFFFF;
    part.list.vertexSpan = 0;
}

int qv_BuildTriangleStrips(std::vector<std::uint32_t>& triangles, std::vector<std::vector<std::uint32_t>>& strips) {
    const std::size_t count = triangles.size() / 3;
    std::vector<bool> used(count, false);
    // Directed edge -> triangles that hold it in their winding.
    std::multimap<Edge, std::size_t> byEdge;
    for (std::size_t t = 0; t < count; ++t) {
        const std::uint32_t* v = &triangles[t * 3];
        byEdge.emplace(Edge{v[0], v[1]}, t);
        byEdge.emplace(Edge{v[1], v[2]}, t);
        byEdge.emplace(Edge{v[2], v[0]}, t);
    }
    // The unused triangle holding the directed edge (a, b), and its third vertex.
    const auto next = [&](std::uint32_t a, std::uint32_t b, std::uint32_t* third) -> bool {
        auto range = byEdge.equal_range(Edge{a, b});
        for (auto it = range.first; it != range.second; ++it) {
            const std::size_t t = it->second;
            if (used[t]) continue;
            const std::uint32_t* v = &triangles[t * 3];
            for (int k = 0; k < 3; ++k) {
                if (v[k] == a && v[(k + 1) % 3] == b) {
                    *third = v[(k + 2) % 3];
                    used[t] = true;
                    return true;
                }
            }
        }
        return false;
    };
    std::vector<bool> left(count, false);
    for (std::size_t t = 0; t < count; ++t) {
        if (used[t]) continue;
        used[t] = true;
        const std::uint32_t* v = &triangles[t * 3];
        std::vector<std::uint32_t> strip{v[0], v[1], v[2]};
        // Triangle k of a strip s is (s[k], s[k+1], s[k+2]) for even k and (s[k], s[k+2], s[k+1]) for odd
        // k: the next one holds the edge of the last two entries, forwards for even k, backwards for odd.
        for (;;) {
            const std::size_t k = strip.size() - 2;
            const std::uint32_t a = strip[strip.size() - 2];
            const std::uint32_t b = strip[strip.size() - 1];
            std::uint32_t third = 0;
            if (!(k % 2 == 0 ? next(a, b, &third) : next(b, a, &third))) break;
            strip.push_back(third);
        }
        if (strip.size() > 3) {
            strips.push_back(std::move(strip));
        } else {
            left[t] = true;
        }
    }
    // The triangles left out move to the front.
    std::vector<std::uint32_t> reordered;
    reordered.reserve(triangles.size());
    int leftCount = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t t = 0; t < count; ++t) {
            if (left[t] != (pass == 0)) continue;
            reordered.insert(reordered.end(), &triangles[t * 3], &triangles[t * 3] + 3);
            leftCount += pass == 0 ? 1 : 0;
        }
    }
    triangles.swap(reordered);
    return leftCount;
}

void qv_Model_StripifyParts(QV::Model* model) {
    if (!model || !model->geometry) return;
    for (QV::ModelPart& part : model->geometry->parts) {
        std::vector<std::uint32_t> triangles;
        for (std::uint16_t offset : part.list.indices) triangles.push_back(part.list.baseVertex + offset);
        triangles.resize(triangles.size() / 3 * 3);
        std::vector<std::vector<std::uint32_t>> strips;
        const int left = qv_BuildTriangleStrips(triangles, strips);
        std::vector<std::uint32_t> joined;
        for (std::size_t s = 0; s < strips.size(); ++s) {
            const std::vector<std::uint32_t>& strip = strips[s];
            if (s > 0) {
                const std::vector<std::uint32_t>& before = strips[s - 1];
                joined.push_back(before.back());
                if ((before.size() - 2) & 1) joined.push_back(before.back());
                joined.push_back(strip[0]);
                joined.push_back(strip[0]);
                joined.push_back(strip[1]);
                joined.insert(joined.end(), strip.begin() + 2, strip.end());
            } else {
                joined = strip;
            }
        }
        StoreRange(part.strip, joined);
        triangles.resize(static_cast<std::size_t>(left) * 3);
        StoreRange(part.list, triangles);
    }
}

void qv_Model_SetupPartVertices(QV::ModelGeometry& geometry, std::uint32_t count, const qvModelFileVertex* vertices) {
    const QV::Model* model = geometry.model;
    std::uint32_t format = model ? model->vertexFormat : 0;
    if (format == 0 || (model && (model->modelFlags & QV::kModelFlag_ForceDefaultFormat))) format = kModelDefaultVertexFormat;
    format = (format | 0x80u) & ~0x100u;
    geometry.vertexFormat = format;
    geometry.vertexStride = qv_VertexFormat_GetStride(format);
    geometry.positions.assign(count, qvV3{});
    geometry.normals.assign(count, qvV3{});
    geometry.colours.assign(count, 0xFFFFFFFFu);
    geometry.uv0.assign(count, qvV2{});
    geometry.uv1.assign(count, qvV2{});
    if (!vertices) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        geometry.positions[i] = vertices[i].position;
        geometry.normals[i] = vertices[i].normal;
        geometry.colours[i] = vertices[i].colour;
        geometry.uv0[i] = vertices[i].uv0;
        geometry.uv1[i] = vertices[i].uv1;
    }
}

int qv_Model_PackBlendData(std::uint8_t* out, std::uint32_t format, const std::uint8_t offsetsA[4], const std::uint8_t offsetsB[4],
                           const std::uint8_t* vertex) {
    const auto a = [&](int i) { return vertex[offsetsA[i]]; };
    const auto b = [&](int i) { return vertex[offsetsB[i]]; };
    switch ((format >> 4) & 0x7) {
        case 1:
            out[0] = a(0);
            out[1] = out[2] = out[3] = 0xFF;
            return 4;
        case 2:
            out[0] = b(0);
            out[1] = b(1);
            out[2] = a(0);
            out[3] = a(1);
            return 4;
        case 3:
            for (int i = 0; i < 3; ++i) {
                out[i] = b(i);
                out[4 + i] = a(i);
            }
            return 8;
        case 4:
            for (int i = 0; i < 4; ++i) {
                out[i] = b(i);
                out[4 + i] = a(i);
            }
            return 8;
        default:
            return 0;
    }
}

void qv_Model_RecomputePartBounds(QV::Model* model) {
    if (!model || !model->geometry) return;
    QV::ModelGeometry& g = *model->geometry;
    for (QV::ModelPart& part : g.parts) {
        bool any = false;
        qvV3 lo{}, hi{};
        const auto add = [&](std::uint32_t vertex) {
            if (vertex >= g.positions.size()) return;
            const qvV3& p = g.positions[vertex];
            if (!any) {
                lo = hi = p;
                any = true;
                return;
            }
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        };
        for (std::uint16_t offset : part.strip.indices) add(part.strip.baseVertex + offset);
        for (std::uint16_t offset : part.list.indices) add(part.list.baseVertex + offset);
        if (!any) {
            // A part without indices has no extent: an empty box, a zero centre and radius.
            constexpr float kBig = 3.4028235e38f;
            part.box = {{kBig, kBig, kBig}, {-kBig, -kBig, -kBig}};
            part.centre = {0.0f, 0.0f, 0.0f};
            part.radius = 0.0f;
            continue;
        }
        part.box = {lo, hi};
        part.centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
        float radius = 0.0f;
        const auto reach = [&](std::uint32_t vertex) {
            if (vertex >= g.positions.size()) return;
            const qvV3& p = g.positions[vertex];
            const float dx = p.x - part.centre.x, dy = p.y - part.centre.y, dz = p.z - part.centre.z;
            radius = std::fmax(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
        };
        for (std::uint16_t offset : part.strip.indices) reach(part.strip.baseVertex + offset);
        for (std::uint16_t offset : part.list.indices) reach(part.list.baseVertex + offset);
        part.radius = radius;
    }
}

void qv_ModelGeometry_Free(QV::ModelGeometry* geometry) {
    if (!geometry) return;
    // The render thread may be using the buffers: hold the device lock while they go.
    qv_Graphics_Lock();
    qv_Model_FreeRenderBuffers(geometry);
    for (auto part = geometry->parts.rbegin(); part != geometry->parts.rend(); ++part) {
        if (part->material) part->material->Release();
        part->material = nullptr;
    }
    delete geometry;
    qv_Graphics_Unlock();
}
