// Static volumes: containment, derived values, meta volumes.
#include "engine/physics/volumes/qv_StaticVolume.h"

#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The six faces by corner index (the first three define the normal, which points into the box).
constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {5, 4, 6, 7}, {2, 3, 7, 6}, {1, 0, 4, 5}, {4, 0, 2, 6}, {1, 5, 7, 3}};

qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
qvV3 Cross(const qvV3& a, const qvV3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Grows the box in place to take in p. The caller must start lo and hi from a real point or from
// an inverted box (min above max), or the start value itself ends up in the result.
void Widen(qvV3* lo, qvV3* hi, const qvV3& p) {
    lo->x = std::min(lo->x, p.x);
    lo->y = std::min(lo->y, p.y);
    lo->z = std::min(lo->z, p.z);
    hi->x = std::max(hi->x, p.x);
    hi->y = std::max(hi->y, p.y);
    hi->z = std::max(hi->z, p.z);
}

// Both ends are inclusive, so a point on a face counts as inside, and an inverted box contains
// nothing.
bool Within(const qvV3& p, const qvV3& lo, const qvV3& hi) {
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

}  // namespace

namespace QV {

// ---- Base -------------------------------------------------------------------------------------------

CStaticVolume::~CStaticVolume() {
    // A record that still names the volume would read freed memory at its next test.
    QV_ASSERT_MSG(m_bindings == 0, "a static volume deleted while a binding holds it");
    // The volume classes here each call Unlink in their own destructor, while the object is still
    // whole, because the holder may read it as its real type. By now both links are null and this
    // call does nothing for them.
    Unlink();
}

// An extra release leaves the count at 0, so it cannot go negative and upset the destructor's test
// for exactly 0.
void CStaticVolume::RemoveBinding() {
    QV_ASSERT(m_bindings > 0);
    if (m_bindings > 0) --m_bindings;
}

// Each link is cleared before the holder is told, so a second Unlink finds nothing to do.
// RemoveChild does not touch the child's parent pointer, which is why it has to be cleared here.
void CStaticVolume::Unlink() {
    if (m_parent) {
        CMetaVolume* parent = m_parent;
        m_parent = nullptr;
        parent->RemoveChild(this);
    } else if (m_group) {
        CStaticVolumeGroup* group = m_group;
        m_group = nullptr;
        group->RemoveVolume(this);
    }
}

// AddChild clears the child's own group, so a child can only reach its group through its parent.
CStaticVolumeGroup* CStaticVolume::GetOwningGroup() const { return m_parent ? m_parent->GetGroup() : m_group; }

// Measures to the reference position, not to the surface, so a point inside the volume still gives
// a distance above 0 unless it is exactly at that position.
float CStaticVolume::DistanceTo(const qvV3& point) const {
    const qvV3 d = Sub(point, m_position);
    return std::sqrt(Dot(d, d));
}

// ---- Sphere --------------------------------------------------------------------------------------------

bool CSphereVolume::IsPointInside(const qvV3& point) const {
    const qvV3 d = Sub(point, m_position);
    // Comparing squares avoids a root. The test is strict: with radius 2, a point at distance 2
    // gives 4 < 4 and is outside, and a radius of 0 contains nothing.
    return Dot(d, d) < m_radiusSquared;
}

// The parent's box is built from this radius and position, so it has to follow. SetPosition does
// not come through here: after moving a sphere that sits in a meta volume, call Recalculate.
void CSphereVolume::Recalculate() {
    m_radiusSquared = m_radius * m_radius;
    if (m_parent) m_parent->Recalculate();
}

// ---- Cuboid ----------------------------------------------------------------------------------------------

CCuboidVolume::CCuboidVolume() : CStaticVolume(kCuboid) { SetBox({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}); }

void CCuboidVolume::SetBox(const qvV3& minimum, const qvV3& maximum) {
    for (int i = 0; i < 8; ++i) {
        // The index bits pick the side, so corner 5 (1 + 4) is maximum x, minimum y, maximum z.
        // kFaces depends on this numbering, also for corners given through SetCorners.
        m_corners[i] = {(i & 1) ? maximum.x : minimum.x, (i & 2) ? maximum.y : minimum.y, (i & 4) ? maximum.z : minimum.z};
    }
    Recalculate();
}

void CCuboidVolume::TransformCorners(const qvM34& m) {
    for (qvV3& c : m_corners) {
        // The copy is needed because each new component reads all three old ones. Row 3 of the
        // matrix is the translation.
        const qvV3 p = c;
        c = {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
             p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
             p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
    }
    Recalculate();
}

void CCuboidVolume::CopyCorners(qvV3 out[8]) const { std::copy(m_corners, m_corners + 8, out); }

void CCuboidVolume::SetCorners(const qvV3 corners[8]) {
    std::copy(corners, corners + 8, m_corners);
    Recalculate();
}

// An index outside 0..7 is ignored. Passing false lets several corners be set for one
// recalculation; until that runs, the normals, centre, aligned flag and parent box still describe
// the old shape.
void CCuboidVolume::SetCorner(int i, const qvV3& corner, bool recalculate) {
    if (i < 0 || i >= 8) return;
    m_corners[i] = corner;
    if (recalculate) Recalculate();
}

void CCuboidVolume::Recalculate() {
    for (int f = 0; f < 6; ++f) {
        const qvV3& c0 = m_corners[kFaces[f][0]];
        // The corner order sets the direction. For the default box, face 0 uses corners 0, 1 and
        // 3: (2,0,0) x (2,2,0) = (0,0,4), which normalises to (0,0,1), pointing inwards from the
        // minimum z side.
        const qvV3 n = Cross(Sub(m_corners[kFaces[f][1]], c0), Sub(m_corners[kFaces[f][2]], c0));
        const float length = std::sqrt(Dot(n, n));
        // A collapsed face gets a zero normal. Its dot product is then 0 for any point, so it
        // rejects nothing and the other faces decide.
        m_normals[f] = length > 0.0f ? qvV3{n.x / length, n.y / length, n.z / length} : qvV3{0.0f, 0.0f, 0.0f};
    }
    // The centre of the corners' box, searched from the first corner (so any distance works).
    qvV3 lo = m_corners[0], hi = m_corners[0];
    for (const qvV3& c : m_corners) Widen(&lo, &hi, c);
    // This overwrites whatever SetPosition stored, so a cuboid is moved through its corners.
    m_position = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};

    // True when the face's four corners share exactly the same value on the axis. Rounding left by
    // a rotation makes this false, which only sends the box to the plane test. Indexing from x
    // relies on x, y and z lying next to each other.
    auto flat = [&](int face, int axis) {
        const float v = (&m_corners[kFaces[face][0]].x)[axis];
        for (int k = 1; k < 4; ++k) {
            if ((&m_corners[kFaces[face][k]].x)[axis] != v) return false;
        }
        return true;
    };
    // Faces 0 and 1 are tested on z, 2 and 3 on y, 4 and 5 on x. Only when all six are flat do
    // corners 0 and 7 alone describe the box, which IsPointInside relies on.
    m_axisAligned = flat(0, 2) && flat(1, 2) && flat(2, 1) && flat(3, 1) && flat(4, 0) && flat(5, 0);
    if (m_parent) m_parent->Recalculate();
}

bool CCuboidVolume::IsPointInside(const qvV3& point) const {
    if (m_axisAligned) {
        const qvV3& a = m_corners[0];
        const qvV3& b = m_corners[7];
        // Corners 0 and 7 may have changed places, through a half turn or a SetBox with its
        // arguments reversed, so the limits are sorted again on each axis.
        const qvV3 lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
        const qvV3 hi{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
        return Within(point, lo, hi);
    }
    for (int f = 0; f < 6; ++f) {
        // The normals point inwards, so a negative value means beyond that face. A point on the
        // plane gives 0 and stays inside, as in the aligned case.
        if (Dot(m_normals[f], Sub(point, m_corners[kFaces[f][0]])) < 0.0f) return false;
    }
    return true;
}

// ---- Tic-tac --------------------------------------------------------------------------------------------------

void CTicTacVolume::SetEnd(int index, const qvV3& point) {
    (index == 0 ? m_a : m_b) = point;
    Recalculate();
}

void CTicTacVolume::Recalculate() {
    const qvV3 d = Sub(m_a, m_b);
    m_length = std::sqrt(Dot(d, d));
    m_lengthSquared = m_length * m_length;
    m_radiusSquared = m_radius * m_radius;
    // The reference point follows the ends (the midpoint the definition reader gives it), so that a tic-tac
    // whose ends are moved later does not keep a position it no longer has.
    m_position = {(m_a.x + m_b.x) * 0.5f, (m_a.y + m_b.y) * 0.5f, (m_a.z + m_b.z) * 0.5f};
}

bool CTicTacVolume::IsPointInside(const qvV3& point) const {
    const qvV3 pa = Sub(point, m_a);
    // With caps, a sphere around each end counts as well. Without them the shape is a cylinder cut
    // flat at both ends.
    if (!m_noCaps) {
        if (Dot(pa, pa) < m_radiusSquared) return true;
        const qvV3 pb = Sub(point, m_b);
        if (Dot(pb, pb) < m_radiusSquared) return true;
    }
    const float t = Dot(pa, Sub(m_b, m_a));
    // t is the distance along the axis times the length, so it runs from 0 to the squared length.
    // The zero test guards the division below: when the ends coincide, only the caps can hold a
    // point.
    if (t < 0.0f || t > m_lengthSquared || m_lengthSquared == 0.0f) return false;
    // Squared distance from the axis, by Pythagoras. With ends (0,0,0) and (4,0,0), radius 1 and
    // point (2,1,0): t is 8 and 5 - 64/16 = 1, which is just inside.
    return Dot(pa, pa) - t * t / m_lengthSquared <= m_radiusSquared;
}

// ---- Meta ------------------------------------------------------------------------------------------------------

CMetaVolume::~CMetaVolume() {
    for (int i = 0; i < m_count; ++i) {
        CStaticVolume* child = m_children[i];
        m_children[i] = nullptr;
        // Without a parent the child's destructor does not call RemoveChild, which would reorder
        // m_children under this loop.
        child->SetParent(nullptr);
        delete child;
    }
    // The count must be 0 before Unlink, because the group's RemoveVolume walks the children and
    // these are already freed.
    m_count = 0;
    Unlink();
}

// On success the meta volume owns the child and deletes it. A null child or a ninth one is
// refused, leaving the count unchanged and the child with the caller. Only the child's group
// pointer is cleared, so take it off a group's list first.
int CMetaVolume::AddChild(CStaticVolume* child) {
    if (child && m_count < kMaxChildren) {
        m_children[m_count++] = child;
        child->SetGroup(nullptr);
        child->SetParent(this);
        Recalculate();
    }
    m_cursor = 0;
    return m_count;
}

// The child is not deleted; it is the caller's again. The cursor restarts, so do not call this in
// the middle of a FirstChild/NextChild walk.
int CMetaVolume::RemoveChild(CStaticVolume* child) {
    for (int i = 0; i < m_count; ++i) {
        if (m_children[i] != child) continue;
        m_children[i] = m_children[m_count - 1];
        m_children[--m_count] = nullptr;
        // GetLastHitChild must not hand out a child that has left and may be about to be deleted.
        if (m_lastHit == child) m_lastHit = nullptr;
        Recalculate();
        break;
    }
    m_cursor = 0;
    return m_count;
}

CStaticVolume* CMetaVolume::FirstChild() {
    m_cursor = 0;
    return NextChild();
}

// The cursor belongs to the volume, so only one walk can run at a time. The containment tests use
// their own index and do not disturb it.
CStaticVolume* CMetaVolume::NextChild() { return m_cursor < m_count ? m_children[m_cursor++] : nullptr; }

CStaticVolume* CMetaVolume::FindChildContaining(const qvV3& point) const {
    for (int i = 0; i < m_count; ++i) {
        if (m_children[i]->IsPointInside(point)) return m_children[i];
    }
    return nullptr;
}

// Although const, this records the child it found, and the next test overwrites it. Read
// GetLastHitChild straight after the call.
bool CMetaVolume::IsPointInside(const qvV3& point) const {
    m_lastHit = nullptr;
    // The box is a cheap first rejection. Where children overlap, the first in array order wins,
    // and RemoveChild can change that order.
    if (Within(point, m_min, m_max)) m_lastHit = FindChildContaining(point);
    return m_lastHit != nullptr;
}

void CMetaVolume::Recalculate() {
    // Empty (min above max) until a child widens it, at any distance from the origin.
    const float far = std::numeric_limits<float>::max();
    m_min = {far, far, far};
    m_max = {-far, -far, -far};
    for (int i = m_count - 1; i >= 0; --i) {
        const CStaticVolume* child = m_children[i];
        switch (child->GetKind()) {
        case kSphere: {
            const auto* s = static_cast<const CSphereVolume*>(child);
            const qvV3& p = s->GetPosition();
            const float r = s->GetRadius();
            Widen(&m_min, &m_max, {p.x - r, p.y - r, p.z - r});
            Widen(&m_min, &m_max, {p.x + r, p.y + r, p.z + r});
            break;
        }
        case kTicTac: {
            const auto* t = static_cast<const CTicTacVolume*>(child);
            const float r = t->GetRadius();
            // A box around both end spheres also covers everything between them.
            for (int e = 0; e < 2; ++e) {
                const qvV3& p = t->GetEnd(e);
                Widen(&m_min, &m_max, {p.x - r, p.y - r, p.z - r});
                Widen(&m_min, &m_max, {p.x + r, p.y + r, p.z + r});
            }
            break;
        }
        case kCuboid:
            for (int c = 0; c < 8; ++c) Widen(&m_min, &m_max, static_cast<const CCuboidVolume*>(child)->GetCorners()[c]);
            break;
        default:
            break;
        }
    }
}

}  // namespace QV
