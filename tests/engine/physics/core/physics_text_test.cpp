// Joints and physics objects read from the dynamics text form.
#include "physics_TestSupport.h"

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsText.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/objects/qv_CallbackRegistry.h"

#include <string>

namespace {
using namespace qv_physics_test;

// Builds the run of vector lines that follows a joint's type and value. Each copy of `v` gets its
// own newline, so `n` is the number of lines the reader will find, and 0 gives an empty string.
std::string Vectors(int n, const char* v = "0,1,0") {
    std::string text;
    for (int i = 0; i < n; ++i) text += std::string(v) + "\n";
    return text;
}

// One limit record of nine lines. Only the kind, `u`, the call-back name and `x1` vary, because
// those are the fields whose handling differs between the tests.
std::string Limit(int kind, const char* u, const char* callback, const char* x1) {
    return std::to_string(kind) + "\n0.8660254\n0.25\n" + u + "\n0,0,3\n5\n" + callback + "\n" + x1 + "\n0,0,1\n";
}

// Keeps the script open for one scope. The destructor closes it even when a failed ASSERT leaves
// the test early.
struct ScriptText {
    explicit ScriptText(const std::string& text) : script(qv_Scripting_FromString(text)) {}
    ~ScriptText() { qv_Scripting_Close(script); }
    qvScript* script;
};

void NamedLimitCallback() {}

TEST(JointText, ReadsAJointWithLimitsAndWeakness) {
    // The name has to be registered before the read, since the reader looks it up while parsing.
    // "game_hook" is deliberately not registered here, so the second limit takes the other path.
    qv_CallbackRegistry_Add(NamedLimitCallback, "test_limit_reached");
    // Type 515 and value 0.5 come first, then eight vectors and the limit count 2. The eighth
    // vector is 0,0,7 rather than the usual 0,1,0, so the rest axis check can tell which line it
    // came from.
    const std::string text = "joint\n515\n0.5\n" + Vectors(7) + "0,0,7\n2\n" +
                             Limit(1, "0,2,0", "test_limit_reached", "0,0,0") + Limit(2, "0,2,0", "game_hook", "0,4,0") +
                             "weakness\nno_class\n1,2,3\n10\nnull\n0,0,0\n1.5, 2.5\n";
    ScriptText in(text);
    qvPhysicsJoint* joint = nullptr;
    ASSERT_EQ(qv_Joint_ReadText(in.script, &joint), 0);
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->type, 515);
    EXPECT_FLOAT_EQ(joint->jointValue, 0.5f);
    EXPECT_EQ(joint->thirdAxisRest.z, 7.0f);  // the rest axis starts as the third axis of B
    // Written A then B, read back B then A.
    const qvPhysicsJointLimit* first = joint->limits;
    ASSERT_NE(first, nullptr);
    const qvPhysicsJointLimit* second = first->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->kind, 2);
    EXPECT_EQ(second->kind, 1);
    EXPECT_EQ(second->u.y, 1.0f);  // a cone's axes are normalised
    EXPECT_EQ(first->u.y, 2.0f);   // other kinds keep theirs
    EXPECT_EQ(second->x1.x, 1.0f);  // a zero reference becomes the x axis
    // A reference that is not zero is normalised: 0,4,0 was written and y comes back as 1.
    EXPECT_EQ(first->x1.y, 1.0f);
    // A known call-back name becomes the call-back; an unknown one is kept as text.
    EXPECT_EQ(reinterpret_cast<void*>(second->weakness), reinterpret_cast<void*>(&NamedLimitCallback));
    EXPECT_EQ(second->name, nullptr);
    EXPECT_STREQ(first->name, "game_hook");
    ASSERT_NE(joint->weakness, nullptr);
    EXPECT_STREQ(joint->weakness->linear.name, "no_class");
    EXPECT_EQ(joint->weakness->angular.name, nullptr);  // "null" is no name
    EXPECT_FLOAT_EQ(joint->weakness->linear.limit, 10.0f);
    // The last weakness line holds two numbers, "1.5, 2.5", and the second of them lands here.
    EXPECT_FLOAT_EQ(joint->weakness->angular.secondValue, 2.5f);
    qv_PhysicsJoint_Release(joint);
}

TEST(JointText, NoJointAndRefusedJoints) {
    {
        ScriptText in("(NO_JOINT)\n");
        // Starts as a non-null value that is never dereferenced, so the null check below proves
        // that the reader wrote the result itself.
        qvPhysicsJoint* joint = reinterpret_cast<qvPhysicsJoint*>(1);
        EXPECT_EQ(qv_Joint_ReadText(in.script, &joint), 0);
        EXPECT_EQ(joint, nullptr);
    }
    const std::string head = "joint\n3\n0.5\n" + Vectors(8);
    const std::string good_limit = Limit(1, "0,1,0", "(null)", "1,0,0");
    // The cases break the text at successive stages. "limit cut short" promises two limits but
    // gives one whole and two lines of the next, so a finished limit has to be given back along
    // with the unfinished one.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"missing float", "joint\n3\n"},
        {"bad vector", "joint\n3\n0.5\n" + Vectors(3) + "x\n"},
        {"negative count", head + "-1\n(no_weakness)\n"},
        {"absurd count", head + "65\n(no_weakness)\n"},
        {"limit cut short", head + "2\n" + good_limit + "1\n0.5\n"},
        {"weakness cut short", head + "1\n" + good_limit + "weakness\nclass\n0,0,0\n"},
        {"no weakness marker", head + "0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptText in(c.text);
        // Counted after the script is opened, so the script's own memory is part of the baseline
        // and only blocks left behind by the read can change the figure.
        const std::uint64_t blocks = qv_Mem_BlocksInUse();
        qvPhysicsJoint* joint = nullptr;
        EXPECT_EQ(qv_Joint_ReadText(in.script, &joint), kQvTextBadFormat);
        EXPECT_EQ(joint, nullptr);
        EXPECT_EQ(qv_Mem_BlocksInUse(), blocks);  // the partial joint went with its limits and names
    }
}

class PhysicsObjectTextTest : public PhysicsTest {
protected:
    void TearDown() override {
        // The services table is shared beyond this test. A reader left in it would make the
        // refusal check below depend on which test ran before.
        qv_Physics_GetDynamicsServices().readShape = nullptr;
        PhysicsTest::TearDown();
    }
};

TEST_F(PhysicsObjectTextTest, ReadsABodyOrRefusesWithoutItsShape) {
    // Name, mass, density, centre of mass, inertia and shape come first, then two joint entries.
    // The first fills `joint` and is empty here; the second fills `storedJoint`.
    const std::string text = "crate\n2.5\n0.7\n0,0.5,0\n1,2,3\nSHAPE\n(no_joint)\njoint\n3\n0\n" + Vectors(8) +
                             "0\n(no_weakness)\n";
    {
        // Without the dynamics shape reader the joint lines cannot be found: refused, nothing made.
        ScriptText in(text);
        QV::Lump* lump = nullptr;
        EXPECT_EQ(qv_PhysicsObject_ReadText(in.script, &lump), kQvTextBadFormat);
        EXPECT_EQ(lump, nullptr);
    }
    // Takes exactly one line, which leaves the script at the first joint entry. It reports success
    // without making a shape, so the body is read with none.
    qv_Physics_GetDynamicsServices().readShape = [](qvScript* script, qvShape** out) {
        *out = nullptr;
        const char* line = qv_Scripting_ReadLine(script);
        return line && std::string(line) == "SHAPE" ? 0 : 216;
    };
    // A fresh script over the same text, because the refused read has already moved the first one
    // forward.
    ScriptText in(text);
    QV::Lump* lump = nullptr;
    ASSERT_EQ(qv_PhysicsObject_ReadText(in.script, &lump), 0);
    ASSERT_NE(lump, nullptr);
    lumps.push_back(lump);
    EXPECT_STREQ(lump->name, "crate");
    qvPhysicsObject* body = Body(lump);
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->mass, 2.5f);
    EXPECT_FLOAT_EQ(body->density, 0.7f);
    EXPECT_FLOAT_EQ(body->centreOfMass.y, 0.5f);
    EXPECT_FLOAT_EQ(body->inertia.z, 3.0f);
    EXPECT_EQ(body->joint, nullptr);
    ASSERT_NE(body->storedJoint, nullptr);
    EXPECT_EQ(body->storedJoint->type, 3);
}

}  // namespace
