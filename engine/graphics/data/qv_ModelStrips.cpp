/*
 * Turns each mesh part's loose triangles into one joined strip plus leftovers, and back into a
 * plain list; other functions fill vertex streams, pack blend bytes, measure part bounds and free
 * the geometry. Stripping runs from qv_Model_StripifyParts through qv_Model_BuildStrips, which
 * walks the adjacency from FindStripNeighbours, and ends in StoreRange. Vertex numbers stay
 * absolute while being worked on and become 16-bit offsets from a range's own base when stored.
 * Winding depends on whether a strip position is even or odd, so the builder, the joiner and the
 * unpacker must keep one convention.
 */
#include "engine/graphics/data/qv_ModelStrips.h"

#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/system/locale/qv_LoadingProgress.h"

#include <algorithm>
#include <cmath>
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
    // An empty list has no smallest element to dereference, so it leaves early with base 0 and
    // span 0.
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
        // The span runs from the base to the highest vertex inclusive: vertices 10, 12, 11 store
        // base 10, offsets 0, 2, 1 and span 3.
        span = std::max(span, v - base + 1);
    }
    range.baseVertex = base;
    range.vertexSpan = span;
}

using Edge = std::pair<std::uint32_t, std::uint32_t>;

}  // namespace

// Lengths 3 and 4 give 2 + 1 + 2 + 5 + 1 = 11; the first strip holds one triangle, an odd number,
// so the join after it costs five entries instead of four.
int qv_Model_JoinedStripLength(int count, const int* lengths) {
    int total = 2;
    for (int i = 0; i < count; ++i) {
        if (lengths[i] >= 3) total += lengths[i] - 2;
        if (i > 0) total += 4 + (((lengths[i - 1] - 2) & 1) ? 1 : 0);
    }
    return total + 1;
}

// Slides a three-vertex window over the strip: offsets 0, 1, 2, 3 from base 10 come out as (10,
// 11, 12) and (11, 13, 12).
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
            // Joins and turns inside a strip leave triangles with a repeated vertex; they cover no
            // area and are dropped here.
            if (p != q && q != r && p != r) {
                if (even) {
                    AppendTriangle(out, p, q, r);
                } else {
                    AppendTriangle(out, p, r, q);
                }
            }
            p = q;
            q = r;
            // The parity follows the position in the strip, so it must flip for skipped triangles
            // too, or the winding after a join would be reversed.
            even = !even;
        }
    }
    qv_Progress_Step();
    // Each range has its own base (strips and lists are stored from their own smallest vertex).
    for (std::uint16_t offset : part.list.indices) out.push_back(part.list.baseVertex + offset);
    part.strip.indices.clear();
    part.strip.indices.shrink_to_fit();
    // The output may already hold other parts' triangles, so only what this call added sizes the
    // part's list.
    const std::size_t appended = out.size() - before;
    // This overwrites the old list, so it has to stay after the loop that copies the list's
    // triangles out.
    part.list.indices.assign(appended, 0xFFFF);
    part.list.baseVertex = 0xFFFFFF;
    part.list.vertexSpan = 0;
}

namespace {

// A neighbour of a triangle: which corners of the triangle (bits 0-2) and of the neighbour (bits 4-6)
// are shared, its index, and its vertices turned so that the two shared ones come first in its own
// order and the free one last.
struct StripNeighbour {
    // For triangle (0, 1, 2) and neighbour (2, 1, 3), corners 1 and 2 meet corners 1 and 0, so the
    // code is 0x36 and the turned vertices are 2, 1, 3.
    std::uint32_t code = 0;
    std::uint32_t index = 0;
    std::uint32_t turned[3] = {};
};

// The neighbour count stays fixed once found, while the used flag is raised when a strip takes the
// triangle, which keeps a triangle from being drawn by two strips.
struct StripTriangle {
    StripNeighbour neighbours[3];
    int count = 0;
    bool used = false;
};

// Up to three neighbours per triangle (those sharing exactly two vertices), in triangle order. Two
// vertices of a triangle always form one of its edges, so the candidates come from an edge map: the
// same neighbours, in the same order, as scanning every triangle, without the quadratic scan.
std::vector<StripTriangle> FindStripNeighbours(const std::vector<std::uint32_t>& t, std::size_t n) {
    std::vector<StripTriangle> out(n);
    // (undirected edge, triangle) pairs sorted by edge: a triangle's candidates are the runs of its edges.
    std::vector<std::pair<Edge, std::uint32_t>> byEdge;
    byEdge.reserve(n * 3);
    // Puts the smaller vertex first, so that two triangles running along an edge in opposite
    // directions still find each other.
    const auto key = [](std::uint32_t a, std::uint32_t b) { return a < b ? Edge{a, b} : Edge{b, a}; };
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) byEdge.emplace_back(key(t[i * 3 + k], t[i * 3 + (k + 1) % 3]), static_cast<std::uint32_t>(i));
    }
    std::sort(byEdge.begin(), byEdge.end());
    std::vector<std::uint32_t> candidates;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t* v = &t[i * 3];
        candidates.clear();
        for (int k = 0; k < 3; ++k) {
            const Edge edge = key(v[k], v[(k + 1) % 3]);
            // Triangle 0 is the lowest second member a pair can have, so the search lands on the
            // first entry of this edge's run.
            auto it = std::lower_bound(byEdge.begin(), byEdge.end(), std::pair<Edge, std::uint32_t>{edge, 0});
            for (; it != byEdge.end() && it->first == edge; ++it) candidates.push_back(it->second);
        }
        // A triangle finds itself through each of its edges and may find another one more than
        // once; sorting and removing repeats leaves each candidate once, in triangle order.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        StripTriangle& self = out[i];
        for (std::uint32_t j : candidates) {
            // When more than three triangles qualify, the lowest-numbered three are kept, so a
            // neighbour may list this triangle without being listed in return.
            if (j == i || self.count == 3) continue;
            const std::uint32_t* w = &t[static_cast<std::size_t>(j) * 3];
            std::uint32_t code = 0;
            int shared = 0;
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) {
                    if (v[a] != w[b]) continue;
                    code |= (1u << a) | (0x10u << b);
                    ++shared;
                }
            }
            // Three matches mean the same three vertices again, which leaves no free vertex to
            // extend a strip with.
            if (shared != 2) continue;
            StripNeighbour& nb = self.neighbours[self.count++];
            nb.code = code;
            nb.index = j;
            // With only two matches, at least one of bits 4-6 is clear, so the search for the free
            // corner ends by corner 2.
            int free = 0;
            while (code & (0x10u << free)) ++free;
            nb.turned[0] = w[(free + 1) % 3];
            nb.turned[1] = w[(free + 2) % 3];
            nb.turned[2] = w[free];
        }
    }
    return out;
}

}  // namespace

int qv_Model_BuildStrips(std::vector<std::uint32_t>& triangles, std::vector<std::vector<std::uint32_t>>& strips) {
    const std::size_t count = triangles.size() / 3;
    std::vector<StripTriangle> info = FindStripNeighbours(triangles, count);
    for (int wanted = 1; wanted <= 3; ++wanted) {
        for (std::size_t start = 0; start < count; ++start) {
            // Compares the count found at the start, not the neighbours still unused, so each
            // triangle is tried as a start in just one of the three rounds.
            if (info[start].used || info[start].count != wanted) continue;
            std::vector<std::uint32_t> strip;
            std::size_t current = start;
            std::size_t appended = 0;
            for (;;) {
                bool continued = false;
                StripTriangle& here = info[current];
                for (int k = 0; k < here.count && !continued; ++k) {
                    const StripNeighbour& nb = here.neighbours[k];
                    if (info[nb.index].used) continue;
                    if (appended == 0) {
                        // The start triangle turned so that the edge it shares with this neighbour comes last.
                        const std::uint32_t* v = &triangles[start * 3];
                        // Each case is a rotation, which keeps the winding. Shared corners 0 and 1
                        // give code 3 and the order 2, 0, 1; corners 1 and 2 give 6 and need no
                        // turn.
                        switch (nb.code & 0x7u) {
                            case 0x3: strip = {v[2], v[0], v[1]}; break;
                            case 0x5: strip = {v[1], v[2], v[0]}; break;
                            default: strip = {v[0], v[1], v[2]}; break;
                        }
                    }
                    const std::uint32_t t = strip[strip.size() - 2];
                    const std::uint32_t m = strip.back();
                    // The number of entries past the first three is also the position of the
                    // strip's last triangle, so its parity tells which way that triangle winds.
                    const bool even = appended % 2 == 0;
                    // Neighbours with matching winding run along their common edge in opposite
                    // directions. One that runs the same way fails this test, since adding it
                    // would flip its face.
                    if ((even && nb.turned[0] == m && nb.turned[1] == t) || (!even && nb.turned[0] == t && nb.turned[1] == m)) {
                        strip.push_back(nb.turned[2]);
                        ++appended;
                        // The start is marked only once something is attached to it, so a start
                        // that leads nowhere stays free for a later strip.
                        info[start].used = true;
                        info[nb.index].used = true;
                        current = nb.index;
                        continued = true;
                    }
                }
                if (!continued && strip.size() >= 3) {
                    // Across the other edge (o, m): swap through two repeated indices, which turn the winding.
                    for (int k = 0; k < here.count && !continued; ++k) {
                        const StripNeighbour& nb = here.neighbours[k];
                        if (info[nb.index].used) continue;
                        const std::uint32_t o = strip[strip.size() - 3];
                        const std::uint32_t m = strip.back();
                        const bool even = appended % 2 == 0;
                        if ((even && nb.turned[0] == o && nb.turned[1] == m) || (!even && nb.turned[0] == m && nb.turned[1] == o)) {
                            // The ending o, t, m becomes o, t, o, m, n: the first triangle
                            // collapses, the old one returns one position later with its winding
                            // intact, and the new one follows.
                            strip.back() = o;
                            strip.push_back(m);
                            strip.push_back(nb.turned[2]);
                            // The strip grew by two entries, so the count moves by two to stay
                            // equal to its length minus three.
                            appended += 2;
                            info[start].used = true;
                            info[nb.index].used = true;
                            current = nb.index;
                            continued = true;
                        }
                    }
                }
                if (!continued) break;
            }
            // A strip that attached nothing is only its start triangle, which is better left in
            // the loose list.
            if (appended >= 1) strips.push_back(std::move(strip));
        }
    }
    // The triangles left out move to the front, in their original order.
    std::vector<std::uint32_t> reordered;
    reordered.reserve(triangles.size());
    int leftCount = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t t = 0; t < count; ++t) {
            // The first pass takes the unused triangles and the second the used ones, so the
            // returned count times three marks where the leftovers end.
            if (info[t].used == (pass == 0)) continue;
            reordered.insert(reordered.end(), &triangles[t * 3], &triangles[t * 3] + 3);
            leftCount += pass == 0 ? 1 : 0;
        }
    }
    triangles.swap(reordered);
    return leftCount;
}

// Reads the list range only; the strip range is purely output, so a part's triangles must all be
// in its list beforehand.
void qv_Model_StripifyParts(QV::Model* model) {
    if (!model || !model->geometry) return;
    for (QV::ModelPart& part : model->geometry->parts) {
        std::vector<std::uint32_t> triangles;
        for (std::uint16_t offset : part.list.indices) triangles.push_back(part.list.baseVertex + offset);
        // Drops an incomplete last triangle: 8 entries become 6.
        triangles.resize(triangles.size() / 3 * 3);
        std::vector<std::vector<std::uint32_t>> strips;
        const int left = qv_Model_BuildStrips(triangles, strips);
        std::vector<std::uint32_t> joined;
        for (std::size_t s = 0; s < strips.size(); ++s) {
            const std::vector<std::uint32_t>& strip = strips[s];
            if (s > 0) {
                const std::vector<std::uint32_t>& before = strips[s - 1];
                joined.push_back(before.back());
                // After an odd number of triangles one more repeat is needed, so that the next
                // strip begins at an even position and keeps its winding.
                if ((before.size() - 2) & 1) joined.push_back(before.back());
                joined.push_back(strip[0]);
                // The doubled first vertex completes the bridge: every triangle between the two
                // strips repeats a vertex, and the first real one is the next strip's own.
                joined.push_back(strip[0]);
                joined.push_back(strip[1]);
                joined.insert(joined.end(), strip.begin() + 2, strip.end());
            } else {
                joined = strip;
            }
        }
        StoreRange(part.strip, joined);
        // The leftovers are at the front, so cutting here removes exactly the triangles the strips
        // already draw.
        triangles.resize(static_cast<std::size_t>(left) * 3);
        StoreRange(part.list, triangles);
    }
}

void qv_Model_SetupPartVertices(QV::ModelGeometry& geometry, std::uint32_t count, const qvModelFileVertex* vertices) {
    const QV::Model* model = geometry.model;
    std::uint32_t format = model ? model->vertexFormat : 0;
    if (format == 0 || (model && (model->modelFlags & QV::kModelFlag_ForceDefaultFormat))) format = QV::kModelDefaultVertexFormat;
    // Applies to the default format as well as to the model's own; 0x105, for example, becomes
    // 0x85. The stride must be computed after this.
    format = (format | 0x80u) & ~0x100u;
    geometry.vertexFormat = format;
    geometry.vertexStride = qv_VertexFormat_GetStride(format);
    // Earlier contents are discarded. Without decoded vertices the streams stay at these values:
    // zero vectors and all colour bits set.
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

// The column has no upper check here, so the caller must keep it within the frames it passes.
void qv_Model_TangentWithSign(int kind, int row, qvV4* out, int column, const qvV3 (*frames)[3]) {
    if (!out || !frames || row < 0 || row > 2 || column < 0) return;
    const qvV3& v = frames[column][row];
    *out = {v.x, v.y, v.z, 0.0f};
    if (row != 1 || kind != 3) return;
    const qvV3& first = frames[column][0];
    const qvV3& third = frames[column][2];
    const qvV3 c{first.y * v.z - first.z * v.y, first.z * v.x - first.x * v.z, first.x * v.y - first.y * v.x};
    // With first vector (0, 0, 1) and tangent (1, 0, 0) the cross product is (0, 1, 0), so a third
    // vector of (0, 1, 0) gives 1 and (0, -1, 0) gives -1. A zero product also gives -1.
    out->w = third.x * c.x + third.y * c.y + third.z * c.z > 0.0f ? 1.0f : -1.0f;
}

int qv_Model_PackBlendData(std::uint8_t* out, std::uint32_t format, const std::uint8_t offsetsA[4], const std::uint8_t offsetsB[4],
                           const std::uint8_t* vertex) {
    // Offsets are looked up only when a case asks for them, so blend 1 never reads the second
    // table.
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
            // Bytes 3 and 7 keep whatever the destination held, though the returned size of 8
            // covers them.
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

// Works in two passes over the same indices, because the radius is measured from a centre known
// only once the box is complete.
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
                // The first vertex seeds both corners; starting from zero would stretch every box
                // to the origin.
                lo = hi = p;
                any = true;
                return;
            }
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        };
        for (std::uint16_t offset : part.strip.indices) add(part.strip.baseVertex + offset);
        for (std::uint16_t offset : part.list.indices) add(part.list.baseVertex + offset);
        // Also reached when every index lies beyond the position stream, since such vertices are
        // skipped.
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
        // Takes the farthest vertex, which can be tighter than the box: points at 1 and -1 on the
        // x and y axes give radius 1, while half the box diagonal is about 1.41.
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

// Null returns before the lock is taken. Pointers to the geometry held elsewhere, such as the
// model's, are not cleared here.
void qv_ModelGeometry_Free(QV::ModelGeometry* geometry) {
    if (!geometry) return;
    // The render thread may be using the buffers: hold the device lock while they go.
    qv_Graphics_Lock();
    qv_Model_FreeRenderBuffers(geometry);
    for (auto part = geometry->parts.rbegin(); part != geometry->parts.rend(); ++part) {
        if (part->material) part->material->Release();
        part->material = nullptr;
    }
    // The buffer ranges and materials are reached through the geometry, so it goes last, still
    // under the lock.
    delete geometry;
    qv_Graphics_Unlock();
}
