/*
 * Turns keyed lump movements into the bytes of a hierarchy animation, and an axis and angle into a
 * quaternion. The position and rotation writers append their fields, low byte first, to one shared
 * byte buffer. The result is a header, one track group per lump, then a table of names. A name
 * belongs to a group by its place in the order, so both passes must walk the lumps alike.
 */
#include "tools/datagen/qv_DatagenAnim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::uint16_t kQvAnimVersion = 0x0300;
// Track types and the type-table entries their keys are sized by.
constexpr std::uint16_t kQvPositionTrack = 1;
constexpr std::uint16_t kQvPositionEntry = 2;
// Track types and entry numbers are separate sets: a 2 is a rotation track in a track header's
// first field and a position entry in its second.
constexpr std::uint16_t kQvRotationTrack = 2;
constexpr std::uint16_t kQvRotationEntry = 3;
constexpr std::size_t kQvNameBytes = 32;
constexpr std::size_t kQvNameChars = 16;

class Bytes {
public:
    void U16(std::uint16_t v) {
        m_out.push_back(static_cast<std::uint8_t>(v));
        m_out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void F32(float v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        U32(bits);
    }
    void V3(const qvV3& v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Q(const qvQuat& q) {
        F32(q.x);
        F32(q.y);
        F32(q.z);
        F32(q.w);
    }
    void Raw(const char* text, std::size_t size) { m_out.insert(m_out.end(), text, text + size); }
    std::vector<std::uint8_t> Take() { return std::move(m_out); }

private:
    std::vector<std::uint8_t> m_out;
};

qvV3 Minus(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// A key takes 40 bytes: time, position, span in, span out. With x at 0, 2 and 5 the middle key
// gets 2 and 3, while the first key's span in and the last key's span out stay zero.
void WritePositions(Bytes& out, const std::vector<DatagenAnimKey>& keys) {
    out.U16(kQvPositionTrack);
    out.U16(kQvPositionEntry);
    out.U16(static_cast<std::uint16_t>(keys.size()));
    for (std::size_t k = 0; k < keys.size(); ++k) {
        // The span into this key and the span out of it: a straight blend along each.
        const qvV3 in = k > 0 ? Minus(keys[k].position, keys[k - 1].position) : qvV3{};
        const qvV3 outward = k + 1 < keys.size() ? Minus(keys[k + 1].position, keys[k].position) : qvV3{};
        out.F32(keys[k].time);
        out.V3(keys[k].position);
        out.V3(in);
        out.V3(outward);
    }
}

void WriteRotations(Bytes& out, const std::vector<DatagenAnimKey>& keys) {
    out.U16(kQvRotationTrack);
    out.U16(kQvRotationEntry);
    out.U16(static_cast<std::uint16_t>(keys.size()));
    for (const DatagenAnimKey& key : keys) {
        out.F32(key.time);
        out.U32(0);
        out.Q(key.rotation);
        out.Q(key.rotation);  // tangent a
        out.Q(key.rotation);  // tangent b
        out.F32(0.0f);        // ease in
        out.F32(0.0f);        // ease out
    }
}

}  // namespace

// Dividing by 360 halves the angle as it converts it: 90 degrees becomes pi/4, so the axis scale
// and w are both about 0.707. The axis is not normalised here.
qvQuat qv_Datagen_AxisAngle(const qvV3& axis, float degrees) {
    const float half = degrees * kQvPi / 360.0f;
    const float s = std::sin(half);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}

std::vector<std::uint8_t> qv_Datagen_HierarchyAnimBytes(float lengthSeconds, const std::vector<DatagenAnimLump>& lumps) {
    // Written as a negated comparison so that a NaN length is turned away too.
    if (lumps.empty() || !(lengthSeconds > 0.0f)) return {};
    for (const DatagenAnimLump& lump : lumps)
        if (lump.keys.empty()) return {};
    Bytes out;
    out.U16(kQvAnimVersion);
    out.U16(0);
    out.F32(lengthSeconds);
    out.U32(static_cast<std::uint32_t>(lumps.size()));
    for (const DatagenAnimLump& lump : lumps) {
        WritePositions(out, lump.keys);
        WriteRotations(out, lump.keys);
        out.U16(0);  // the group's end
    }
    out.U32(static_cast<std::uint32_t>(lumps.size()));
    for (const DatagenAnimLump& lump : lumps) {
        // Zero-filled first, so at least 16 zero bytes follow the kept characters; a 20-character
        // name loses its last four.
        char name[kQvNameBytes] = {};
        std::memcpy(name, lump.name.data(), std::min(lump.name.size(), kQvNameChars));
        out.Raw(name, sizeof name);
    }
    return out.Take();
}
