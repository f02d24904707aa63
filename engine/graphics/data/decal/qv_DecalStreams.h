// The decal code's access to a model's render streams: every read and write of one vertex checks that the
// geometry has that stream and that vertex, so a model without colours or texture coordinates is edited
// in what it has, and nothing is written out of range. And the directions the decal builders derive.
#pragma once

#include "engine/content/model/qv_Model.h"
#include "engine/maths/vector/qv_Vector.h"

#include <cmath>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv_decal {

// A vector at most this long (squared) has no direction.
inline constexpr float kNoDirection = 1.4210855e-14f;

// The unit vector along v, or the fallback where v has no direction.
inline qvV3 Normalised(const qvV3& v, const qvV3& fallback) {
    const float squared = qv_V3_LengthSquared(v);
    if (squared <= kNoDirection) return fallback;
    qvV3 out;
    qv_V3_ScaleTo(&out, v, 1.0f / std::sqrt(squared));
    return out;
}

template <class T>
T* StreamAt(std::vector<T>& stream, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < stream.size() ? &stream[static_cast<std::size_t>(index)] : nullptr;
}
template <class T>
const T* StreamAt(const std::vector<T>& stream, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < stream.size() ? &stream[static_cast<std::size_t>(index)] : nullptr;
}

// Each returns whether the stream had the vertex.
template <class T>
bool Write(std::vector<T>& stream, int index, const T& value) {
    T* at = StreamAt(stream, index);
    if (at) *at = value;
    return at != nullptr;
}
template <class T>
bool Read(const std::vector<T>& stream, int index, T* out) {
    const T* at = StreamAt(stream, index);
    if (at) *out = *at;
    return at != nullptr;
}

// Both texture pairs of a vertex (first u, v, second u, v).
inline void WriteTexturePairs(QV::ModelGeometry& g, int index, const float uv[4]) {
    Write(g.uv0, index, qvV2{uv[0], uv[1]});
    Write(g.uv1, index, qvV2{uv[2], uv[3]});
}

}  // namespace qv_decal
