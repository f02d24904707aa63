// Projected Gauss-Seidel over an island's rows: it meets what the dense complementarity solve meets (every
// one-sided row pushes or parts, never pulls; free rows are met exactly), honours the one-way rule, and
// writes the rows' scaled arms as the assembly does.
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/solver/qv_Lcp.h"
#include "engine/physics/solver/qv_RowIterations.h"
#include "engine/physics/solver/qv_RowSystem.h"
#include "engine/physics/step/qv_PhysicsStep.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void Ready(qvPhysicsObject& body, float mass) {
    qv_M34_SetIdentity(&body.worldMatrix);
    body.mass = mass;
    body.inverseMass = 1.0f / mass;
    const float moment = mass / 6.0f;  // a unit cube
    body.inverseInertia = {1.0f / moment, 1.0f / moment, 1.0f / moment};
}

// A contact of a on b (b below a, or the world when b is null) at a corner of a's bottom face.
qvPhysicsContact Corner(qvPhysicsObject* a, qvPhysicsObject* b, float x, float z) {
    qvPhysicsContact row{};
    row.kind = kQvContactVertexFace;
    row.bodyA = a;
    row.bodyB = b;
    row.pointA = {x, -0.5f, z};
    row.normalA = {0.0f, 1.0f, 0.0f};
    if (b) {
        row.pointB = {x, 0.5f, z};
        row.normalB = {0.0f, 1.0f, 0.0f};
    }
    return row;
}

// w = A x - b of every row, through the dense system the assembly forms.
std::vector<float> Residuals(std::vector<qvPhysicsContact>& rows, const std::vector<float>& b, const std::vector<float>& x) {
    const int n = static_cast<int>(rows.size());
    std::vector<qvPhysicsContact*> pointers;
    for (qvPhysicsContact& row : rows) pointers.push_back(&row);
    std::vector<float> packed(static_cast<std::size_t>(n * (n + 1) / 2));
    qv_PhysForce_AssembleAll(packed.data(), pointers.data(), n);
    std::vector<float> w(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        float sum = -b[static_cast<std::size_t>(i)];
        for (int j = 0; j < n; ++j) {
            const int at = i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i;
            sum += packed[static_cast<std::size_t>(at)] * x[static_cast<std::size_t>(j)];
        }
        w[static_cast<std::size_t>(i)] = sum;
    }
    return w;
}

// A stack of three unit boxes on the world, four corner contacts a pair (dependent rows, as a resting
// stack gives), the whole stack to be lifted off its fall.
TEST(RowIterations, AStackMeetsEveryTargetAndPullsNowhere) {
    qvPhysicsObject boxes[3];
    for (qvPhysicsObject& box : boxes) Ready(box, 1.0f);
    std::vector<qvPhysicsContact> rows;
    for (int level = 0; level < 3; ++level) {
        for (const float x : {-0.5f, 0.5f}) {
            for (const float z : {-0.5f, 0.5f}) rows.push_back(Corner(&boxes[level], level ? &boxes[level - 1] : nullptr, x, z));
        }
    }
    const int n = static_cast<int>(rows.size());
    std::vector<float> b(static_cast<std::size_t>(n), 0.4f);
    std::vector<qvPhysicsContact*> pointers;
    for (qvPhysicsContact& row : rows) pointers.push_back(&row);
    std::vector<float> x(static_cast<std::size_t>(n));
    const int sweeps = qv_PhysForce_SolveRowsIteratively(pointers.data(), b.data(), x.data(), 0, n);
    EXPECT_LE(sweeps, kQvRowIterationSweeps);
    const std::vector<float> w = Residuals(rows, b, x);
    float ground = 0.0f;
    for (int i = 0; i < n; ++i) {
        EXPECT_GE(x[static_cast<std::size_t>(i)], 0.0f) << i;
        EXPECT_GT(w[static_cast<std::size_t>(i)], -0.02f) << i;  // met, within the sweeps' tolerance
        if (i < 4) ground += x[static_cast<std::size_t>(i)];
    }
    // The ground lifts all three boxes by 0.4 (and the upper pairs part at 0.4 more each): 0.4 + 0.8 + 1.2.
    EXPECT_NEAR(ground, 2.4f, 0.1f);
    // The scaled arms are the assembly's: invI (p x n) for the first corner.
    EXPECT_FLOAT_EQ(rows[0].scaledArmA.x, 6.0f * 0.5f);
    EXPECT_FLOAT_EQ(rows[0].scaledArmA.z, 6.0f * -0.5f);
}

TEST(RowIterations, FreeRowsAreMetBothWaysAndTheOneWayRuleHolds) {
    qvPhysicsObject a, b;
    Ready(a, 1.0f);
    Ready(b, 1.0f);
    std::vector<qvPhysicsContact> rows = {Corner(&a, &b, 0.0f, 0.0f), Corner(&b, nullptr, 0.0f, 0.0f)};
    rows[0].kind = kQvContactLinearRow;  // a free row first
    rows[0].pointA = rows[0].pointB = {0.0f, 0.0f, 0.0f};
    std::vector<float> targets = {-0.3f, 0.2f};  // the free row pulls them together
    std::vector<qvPhysicsContact*> pointers = {&rows[0], &rows[1]};
    std::vector<float> x(2);
    qv_PhysForce_SolveRowsIteratively(pointers.data(), targets.data(), x.data(), 1, 1);
    EXPECT_LT(x[0], 0.0f);
    const std::vector<float> w = Residuals(rows, targets, x);
    EXPECT_NEAR(w[0], 0.0f, 1e-3f);
    EXPECT_NEAR(w[1], 0.0f, 1e-3f);

    // Between a yielding body and one that does not yield, a contact moves only the yielding one.
    b.stateFlags2 |= kQvState2Yields;
    std::vector<qvPhysicsContact> contact = {Corner(&a, &b, 0.0f, 0.0f)};
    qvPhysicsContact* one = &contact[0];
    const float target = 0.5f;
    float impulse = 0.0f;
    qv_PhysForce_SolveRowsIteratively(&one, &target, &impulse, 0, 1);
    EXPECT_NEAR(impulse, 0.5f, 1e-4f);  // b alone: inverse mass 1
    EXPECT_EQ(contact[0].scaledArmA.x, 0.0f);
    EXPECT_EQ(contact[0].scaledArmA.z, 0.0f);
}

}  // namespace
