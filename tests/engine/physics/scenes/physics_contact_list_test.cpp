// The bodies a body touched in its latest step: a body that keeps a list names each body it met once,
// with the touching point in its own frame; a body that keeps none names nothing (though it is named on
// the other's list); and the list empties itself once the bodies have been apart for a tick.
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/solver/qv_BodyContactList.h"
#include "physics_SceneTest.h"

#include <gtest/gtest.h>

namespace physics_contact_list_test {
using namespace qv_scene;

constexpr float kBoxHalf = 0.5f;

TEST_F(SceneTest, ABodyThatKeepsAContactListNamesWhatItTouchedUntilTheyPart) {
    struct Case {
        const char* name;
        bool aKeeps, bKeeps;
    };
    const Case cases[] = {{"both keep lists", true, true}, {"only the striker keeps one", true, false},
                          {"only the struck box keeps one", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.Clear();
        qvPhysicsObject* a = scene.AddBox({kBoxHalf, kBoxHalf, kBoxHalf}, {-1.0f, 5.0f, 0.0f}, 1.0f, false);
        qvPhysicsObject* b = scene.AddBox({kBoxHalf, kBoxHalf, kBoxHalf}, {1.0f, 5.0f, 0.0f}, 1.0f, false);
        qv_Physics_KeepContactList(a, c.aKeeps);
        qv_Physics_KeepContactList(b, c.bKeeps);
        a->velocity = {4.0f, 0.0f, 0.0f};
        int steps = 0;
        while (steps < 50 && !(a->contactBits & kQvContactBody)) {
            a->contactBits = 0;
            Scene::Step();
            ++steps;
        }
        ASSERT_LT(steps, 50) << "the boxes never met";

        const qvBodyContact* entries = nullptr;
        ASSERT_EQ(qv_Physics_GetContactList(a, &entries), c.aKeeps ? 1 : 0) << "each body met once, however many passes";
        if (c.aKeeps) {
            EXPECT_EQ(entries[0].body, b);
            qvV3 world{};
            qv_V3_MulM34To(&world, entries[0].point, a->worldMatrix);
            EXPECT_NEAR(world.x, a->worldMatrix.m[3][0] + kBoxHalf, 0.05f) << "the touching face, in the world";
        }
        EXPECT_EQ(qv_Physics_GetContactList(b, &entries), c.bKeeps ? 1 : 0);
        EXPECT_EQ(qv_Physics_IsInContactList(b, a), c.bKeeps);
        EXPECT_FALSE(qv_Physics_IsInContactList(a, a));

        // The striker backs off: once a step has gone by apart, the lists let go of each other.
        a->velocity = {-4.0f, 0.0f, 0.0f};
        b->velocity = {4.0f, 0.0f, 0.0f};
        for (int i = 0; i < 3; ++i) Scene::Step();
        EXPECT_EQ(qv_Physics_GetContactList(a, nullptr), 0);
        EXPECT_EQ(qv_Physics_GetContactList(b, nullptr), 0);
    }
}

}  // namespace physics_contact_list_test
