// Euler angle conversions of any axis order.
#include "engine/maths/vector/qv_Euler.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>
#include <utility>

namespace {

constexpr float kEulerRadians = 0.017453292f;
constexpr float kEulerDegrees = 57.29578f;
// Compared with the sine or cosine of the middle angle; it corresponds to about 0.0001 degrees
// from the degenerate position.
constexpr float kEulerDegenerate = 1.9073486e-6f;  // 2^-19

// An order byte unpacked: i, j and k index x, y and z as 0, 1 and 2. With repeat set the third
// turn is about i again, and k is just the remaining axis.
struct EulerAxes {
    int i, j, k;
    bool odd, repeat, rotating;
};

EulerAxes AxesOf(std::uint8_t order) {
    static constexpr int kTriples[8][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 0, 0},
                                           {0, 2, 1}, {1, 0, 2}, {2, 1, 0}, {0, 0, 0}};
    // The parity bit is part of the index, so the odd triples fill the second half: order 5 gives
    // (1, 0, 2), that is y, x, z. Entries 3 and 7 keep invalid orders inside the table.
    const int* t = kTriples[order & 7];
    return {t[0], t[1], t[2], (order & 4) != 0, (order & 8) != 0, (order & 16) != 0};
}

// Shoemake's M[r][c] lives at row c, column r of the engine's matrix.
float& At(qvM34* m, int r, int c) { return m->m[c][r]; }
float At(const qvM34& m, int r, int c) { return m.m[c][r]; }

}  // namespace

// Builds the matrix for turns about fixed axes and reduces the other orders to that case first.
// Order 0 with a0 = 90 and the rest 0 makes the y row (0, 0, 1), so y turns to z.
void qv_Euler_ToMatrix(const qvEulerAngles& angles, qvM34* out) {
    const EulerAxes a = AxesOf(angles.order);
    float ti = angles.a0, tj = angles.a1, th = angles.a2;
    // Turns about moving axes equal the same turns about fixed axes taken in reverse, so
    // exchanging the outer angles is all that is needed.
    if (a.rotating) std::swap(ti, th);
    // The formulas below assume an even axis triple. An odd one mirrors the frame, which reverses
    // the sense of every turn.
    if (a.odd) {
        ti = -ti;
        tj = -tj;
        th = -th;
    }
    ti *= kEulerRadians;
    tj *= kEulerRadians;
    th *= kEulerRadians;
    const float ci = std::cos(ti), cj = std::cos(tj), ch = std::cos(th);
    const float si = std::sin(ti), sj = std::sin(tj), sh = std::sin(th);
    const float cc = ci * ch, cs = ci * sh, sc = si * ch, ss = si * sh;
    const int i = a.i, j = a.j, k = a.k;
    if (a.repeat) {
        At(out, i, i) = cj;
        At(out, i, j) = sj * si;
        At(out, i, k) = sj * ci;
        At(out, j, i) = sj * sh;
        At(out, j, j) = -cj * ss + cc;
        At(out, j, k) = -cj * cs - sc;
        At(out, k, i) = -sj * ch;
        At(out, k, j) = cj * sc + cs;
        At(out, k, k) = cj * cc - ss;
    } else {
        At(out, i, i) = cj * ch;
        At(out, i, j) = sj * sc - cs;
        At(out, i, k) = sj * cc + ss;
        At(out, j, i) = cj * sh;
        At(out, j, j) = sj * ss + cc;
        At(out, j, k) = sj * cs - sc;
        At(out, k, i) = -sj;
        At(out, k, j) = cj * si;
        At(out, k, k) = cj * ci;
    }
}

qvEulerAngles qv_Euler_FromAxisTurns(const qvV3& turns, std::uint8_t order) {
    // Must stay the same table as the one in AxesOf, or angles would be attached to other axes
    // than the conversions use.
    static constexpr int kAxes[8][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 0, 0}, {0, 2, 1}, {1, 0, 2}, {2, 1, 0}, {0, 0, 0}};
    const int* axes = kAxes[order & 7];
    const bool rotating = (order & 16) != 0;
    const float byAxis[3] = {turns.x, turns.y, turns.z};
    qvEulerAngles angles;
    // The outer turns are stored exchanged for a rotating order because the conversions exchange
    // them back. Order 21 (y, x, z, rotating) stores z, x, y, and qv_Euler_ToMatrix then has ti =
    // turns.y for axis y.
    angles.a0 = byAxis[rotating ? axes[2] : axes[0]];
    angles.a1 = byAxis[axes[1]];
    angles.a2 = byAxis[rotating ? axes[0] : axes[2]];
    angles.order = order;
    return angles;
}

void qv_Euler_ToMatrixRows(const qvEulerAngles& angles, qvM34* out, bool clear_translation) {
    qv_Euler_ToMatrix(angles, out);
    if (clear_translation) out->m[3][0] = out->m[3][1] = out->m[3][2] = 0.0f;
}

void qv_Euler_ToQuat(qvQuat* out, const qvEulerAngles& angles) {
    QV_ASSERT_MSG(out, "qv_Euler_ToQuat needs its quat");
    const EulerAxes e = AxesOf(angles.order);
    float ti = angles.a0, tj = angles.a1, th = angles.a2;
    if (e.rotating) std::swap(ti, th);
    // Unlike the matrix form, only the middle turn is negated here. Together with the sign change
    // of the j component at the end this equals negating all three turns and then the whole vector
    // part, so the two steps belong together.
    if (e.odd) tj = -tj;
    // A quaternion holds half angles: order 0 with a0 = 90 gives x = w = 0.7071.
    ti *= 0.5f * kEulerRadians;
    tj *= 0.5f * kEulerRadians;
    th *= 0.5f * kEulerRadians;
    const float ci = std::cos(ti), cj = std::cos(tj), ch = std::cos(th);
    const float si = std::sin(ti), sj = std::sin(tj), sh = std::sin(th);
    const float cc = ci * ch, cs = ci * sh, sc = si * ch, ss = si * sh;
    // Components are computed by role and placed by axis, so one set of formulas serves all
    // triples.
    float a[3];
    float w;
    if (e.repeat) {
        a[e.i] = cj * (cs + sc);
        a[e.j] = sj * (cc + ss);
        a[e.k] = sj * (cs - sc);
        w = cj * (cc - ss);
    } else {
        a[e.i] = cj * sc - sj * cs;
        a[e.j] = cj * ss + sj * cc;
        a[e.k] = cj * cs - sj * sc;
        w = cj * cc + sj * ss;
    }
    if (e.odd) a[e.j] = -a[e.j];
    out->x = a[0];
    out->y = a[1];
    out->z = a[2];
    out->w = w;
}

void qv_Euler_FromMatrix(qvEulerAngles* out, const qvM34& m) {
    QV_ASSERT_MSG(out, "qv_Euler_FromMatrix needs its euler angles");
    // The engine's own arc tangent, as the rig headings use it: angles read back the same on every
    // machine, whatever the C library's atan2 makes of them.
    const EulerAxes a = AxesOf(out->order);
    // Inverts qv_Euler_ToMatrix entry by entry: the common factor of each pair cancels in the arc
    // tangent, as cj does in cj · si over cj · ci. The undoing of odd and rotating orders follows
    // at the end.
    const int i = a.i, j = a.j, k = a.k;
    if (a.repeat) {
        // This is the size of sin tj. Being a root it is never negative, so the middle angle is
        // always the solution with a non-negative sine.
        const float sy = std::sqrt(At(m, i, j) * At(m, i, j) + At(m, i, k) * At(m, i, k));
        if (sy > kEulerDegenerate) {
            out->a0 = qv_ATan2(At(m, i, j), At(m, i, k));
            out->a1 = qv_ATan2(sy, At(m, i, i));
            out->a2 = qv_ATan2(At(m, j, i), -At(m, k, i));
        } else {
            out->a0 = qv_ATan2(-At(m, j, k), At(m, j, j));
            out->a1 = qv_ATan2(sy, At(m, i, i));
            out->a2 = 0.0f;
        }
    } else {
        // The size of cos tj, never negative, so of the two angle sets that give the same matrix
        // the one with a non-negative middle cosine is returned.
        const float cy = std::sqrt(At(m, i, i) * At(m, i, i) + At(m, j, i) * At(m, j, i));
        if (cy > kEulerDegenerate) {
            out->a0 = qv_ATan2(At(m, k, j), At(m, k, k));
            out->a1 = qv_ATan2(-At(m, k, i), cy);
            out->a2 = qv_ATan2(At(m, j, i), At(m, i, i));
        } else {
            // With cos tj near 0 the outer turns act about the same line, and only their
            // difference (or sum, for a middle angle of -90) can be read. Angles (30, 90, 10) in
            // order 0 come back as (20, 90, 0).
            out->a0 = qv_ATan2(-At(m, j, k), At(m, j, j));
            out->a1 = qv_ATan2(-At(m, k, i), cy);
            out->a2 = 0.0f;
        }
    }
    out->a0 *= kEulerDegrees;
    out->a1 *= kEulerDegrees;
    out->a2 *= kEulerDegrees;
    if (a.odd) {
        out->a0 = -out->a0;
        out->a1 = -out->a1;
        out->a2 = -out->a2;
    }
    // This also moves the 0 of a degenerate result, so for rotating orders it ends up in a0 and
    // the whole turn in a2.
    if (a.rotating) std::swap(out->a0, out->a2);
}

void qv_Euler_FromQuat(qvEulerAngles* out, const qvQuat& q) {
    // The order is read from out->order, so the caller must set it beforehand here too. The
    // doubled components hold only for unit length; another length would not give a rotation
    // matrix. The quaternion (0.7071, 0, 0, 0.7071) gives entries (2, 1) = 1 and (2, 2) = 0, hence
    // a0 = 90 in order 0.
    const float xs = q.x * 2.0f, ys = q.y * 2.0f, zs = q.z * 2.0f;
    const float wx = q.w * xs, wy = q.w * ys, wz = q.w * zs;
    const float xx = q.x * xs, xy = q.x * ys, xz = q.x * zs;
    const float yy = q.y * ys, yz = q.y * zs, zz = q.z * zs;
    // Shoemake's column-vector matrix, stored transposed.
    qvM34 m{};
    At(&m, 0, 0) = 1.0f - (yy + zz);
    At(&m, 0, 1) = xy - wz;
    At(&m, 0, 2) = xz + wy;
    At(&m, 1, 0) = xy + wz;
    At(&m, 1, 1) = 1.0f - (xx + zz);
    At(&m, 1, 2) = yz - wx;
    At(&m, 2, 0) = xz - wy;
    At(&m, 2, 1) = yz + wx;
    At(&m, 2, 2) = 1.0f - (xx + yy);
    qv_Euler_FromMatrix(out, m);
}
