// Shared helpers of the collision form and shape tests: owning handles and small form builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "engine/system/diag/qv_Debug.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/forms/qv_Shape.h"

struct FormReleaser {
    void operator()(QV::ReferenceCount* object) const {
        if (object != nullptr) object->Release();
    }
};
using FormPtr = std::unique_ptr<qvForm, FormReleaser>;
using ShapePtr = std::unique_ptr<qvShape, FormReleaser>;

inline FormPtr MakeBoxForm(const qvBox& box) { return FormPtr(qv_Form_CreateBoxFromBounds(box)); }

inline FormPtr MakeSphereForm(const qvV3& centre, float radius) {
    FormPtr form(qv_Form_New(QV_FORM_SPHERE));
    form->sphere.centre = centre;
    form->sphere.radius = radius;
    qv_Form_UpdateDerived(form.get());
    return form;
}

inline FormPtr MakeCapsuleForm(const qvV3& end0, const qvV3& end1, float radius) {
    FormPtr form(qv_Form_New(QV_FORM_TICTAC));
    form->tictac.end0 = end0;
    form->tictac.end1 = end1;
    form->tictac.radius = radius;
    qv_Form_UpdateDerived(form.get());
    return form;
}

// A Polyhedron (or RoundedPolyhedron with rounding) of the points, derived.
inline FormPtr MakeHullForm(const std::vector<qvV3>& points, int kind = QV_FORM_POLYHEDRON, float rounding = 0.1f) {
    FormPtr form(qv_Form_New(kind, static_cast<int>(points.size()), 0, 0));
    for (size_t i = 0; i < points.size(); ++i) {
        form->poly.points[i] = points[i];
    }
    if (kind == QV_FORM_ROUNDED_POLYHEDRON) {
        form->poly.rounding = rounding;
    }
    EXPECT_EQ(qv_Form_UpdateDerived(form.get()), 0);
    return form;
}

// n points spread at random over the sphere of the radius about the origin.
inline std::vector<qvV3> SpherePoints(int n, unsigned seed, float radius) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<qvV3> points;
    for (int i = 0; i < n; ++i) {
        qvV3 v = {normal(rng), normal(rng), normal(rng)};
        v.Normalise();
        points.push_back({v.x * radius, v.y * radius, v.z * radius});
    }
    return points;
}

inline std::vector<qvV3> BoxCornerPoints(const qvBox& box) {
    std::vector<qvV3> corners;
    for (int c = 0; c < 8; ++c) {
        corners.push_back({(c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
                           (c & 4) ? box.max.z : box.min.z});
    }
    return corners;
}

inline FormPtr MakeHalfSpaceForm(const qvV3& n, float d) {
    FormPtr form(qv_Form_New(QV_FORM_HALF_SPACE));
    form->half.plane = {n, d};
    return form;
}

inline FormPtr MakeAlignedHalfSpaceForm(int axis, float offset) {
    FormPtr form(qv_Form_New(QV_FORM_ALIGNED_HALF_SPACE));
    form->aligned.axis = axis;
    form->aligned.offset = offset;
    return form;
}

inline FormPtr MakeCuboidForm(const qvBox& local, const qvM34& matrix) {
    FormPtr form(qv_Form_New(QV_FORM_CUBOID));
    form->cuboid.local_box = local;
    form->cuboid.matrix = matrix;
    qv_Form_UpdateDerived(form.get());
    return form;
}

// The Cuboid of the worked example: local box (0,0,0)-(2,1,1) turned so its X axis runs along −z; it
// fills x 0..1, y 0..1, z −2..0 of its form's frame.
inline FormPtr ExampleCuboidForm() {
    const qvM34 rows = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}}};
    return MakeCuboidForm({{0, 0, 0}, {2, 1, 1}}, rows);
}

// Rotation about an axis (degrees) followed by a translation.
inline qvM34 Placement(const qvV3& axis, float degrees, const qvV3& translation) {
    qvM34 m;
    qv_M34_SetRotateAxis(&m, axis, degrees);
    m.m[3][0] = translation.x;
    m.m[3][1] = translation.y;
    m.m[3][2] = translation.z;
    return m;
}

inline qvM34 Translation(const qvV3& t) { return Placement({0, 1, 0}, 0.0f, t); }

// Runs a call with fatal errors set to continue.
template <class Fn>
void FormContinuing(Fn&& call) {
    const bool saved = qv_GetContinueAfterError();
    qv_SetContinueAfterError(true);
    call();
    qv_SetContinueAfterError(saved);
}
