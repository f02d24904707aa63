// Creating rig attachments and wheels modules by class name: every false path leaves nothing behind, names
// compare exactly, and only the initialising forms call Initialise (once, with the caller's parameter,
// whatever it answers).
#include <gtest/gtest.h>

#include <string>

#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/wheels/qv_DynWheelsModule.h"
#include "engine/system/objects/qv_ClassFactory.h"

namespace dynamics_class_factory_test {

// What the test classes did: objects made and still alive, Initialise calls and their last parameter.
struct Counts {
    int created = 0;
    int alive = 0;
    int initialised = 0;
    void* parameter = nullptr;
};
Counts g_counts;

// Initialise answers failure, which must not make the creation fail.
int CountInitialise(void* parameter) {
    ++g_counts.initialised;
    g_counts.parameter = parameter;
    return -1;
}

struct Counted {
    Counted() {
        ++g_counts.created;
        ++g_counts.alive;
    }
    ~Counted() { --g_counts.alive; }
};

struct TestAttachment final : qvDynRigAttachment, Counted {
    int Initialise(void* parameter) override { return CountInitialise(parameter); }
    void Prerender() override {}
    void PrerenderNonPeer() override {}
};
struct TestModule final : qvIDynWheelsModule, Counted {
    int Initialise(void* parameter) override { return CountInitialise(parameter); }
    void Update(qvDynVehicle*, qvDynRig*) override {}
    void HandleCommand(const char*) override {}
};
// Of neither target kind.
struct TestOther final : qvIClassFactoryBase, Counted {
    int Initialise(void* parameter) override { return CountInitialise(parameter); }
};
// A creator that cannot create.
struct NothingFactory final : qvIClassSubFactory {
    qvIClassFactoryBase* Create(std::string_view) override { return nullptr; }
};

enum class Form { kPlainAttachment, kAttachment, kWheelsModule };

// Runs one form; `made` tells whether an object came back (it is deleted here).
bool CreateWith(Form form, const char* name, void* parameter, bool& made) {
    bool created = false;
    qvDynRigAttachment* attachment = reinterpret_cast<qvDynRigAttachment*>(&made);  // not null before the call
    qvIDynWheelsModule* module = reinterpret_cast<qvIDynWheelsModule*>(&made);
    switch (form) {
        case Form::kPlainAttachment: created = qv_ClassFactory_CreateAttachment(attachment, name); break;
        case Form::kAttachment:
            created = qv_ClassFactory_CreateAttachmentWithArgs(attachment, name, parameter);
            break;
        case Form::kWheelsModule: created = qv_ClassFactory_CreateWheelsModule(module, name, parameter); break;
    }
    if (form == Form::kWheelsModule) {
        made = module != nullptr;
        delete module;
    } else {
        made = attachment != nullptr;
        delete attachment;
    }
    return created;
}

class ClassFactoryCreate : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QV::ClassFactory::Register<TestAttachment>("ClassFactoryTest.ATTACHMENT");
        QV::ClassFactory::Register<TestModule>("ClassFactoryTest.WHEELS");
        QV::ClassFactory::Register<TestOther>("ClassFactoryTest.Other");
        QV::ClassFactory::RegisterSubFactory("ClassFactoryTest.Nothing", new NothingFactory());
    }
    void SetUp() override { g_counts = {}; }
};

TEST_F(ClassFactoryCreate, EveryFormCreatesItsKindAndOnlyTheInitialisingFormsInitialise) {
    struct Case {
        Form form;
        const char* name;
        bool initialises;
    };
    const Case cases[] = {
        {Form::kPlainAttachment, "ClassFactoryTest.ATTACHMENT", false},
        {Form::kAttachment, "ClassFactoryTest.ATTACHMENT", true},
        {Form::kWheelsModule, "ClassFactoryTest.WHEELS", true},
    };
    int parameter = 0;
    for (const Case& c : cases) {
        g_counts = {};
        bool made = false;
        // Initialise answers failure: the object is returned all the same.
        EXPECT_TRUE(CreateWith(c.form, c.name, &parameter, made)) << c.name;
        EXPECT_TRUE(made) << c.name;
        EXPECT_EQ(g_counts.created, 1) << c.name;
        EXPECT_EQ(g_counts.initialised, c.initialises ? 1 : 0) << c.name;
        EXPECT_EQ(g_counts.parameter, c.initialises ? &parameter : nullptr) << c.name;
        EXPECT_EQ(g_counts.alive, 0) << c.name;
    }
}

TEST_F(ClassFactoryCreate, FailuresAnswerFalseWithNullAndLeaveNothingBehind) {
    struct Case {
        const char* name;
        int created;  // objects made (and destroyed again) on the way to the false answer
    };
    for (Form form : {Form::kPlainAttachment, Form::kAttachment, Form::kWheelsModule}) {
        const char* other_kind =
            form == Form::kWheelsModule ? "ClassFactoryTest.ATTACHMENT" : "ClassFactoryTest.WHEELS";
        const Case cases[] = {
            {"ClassFactoryTest.Other", 1},       // of neither kind
            {other_kind, 1},                      // of the other kind
            {"ClassFactoryTest.Wheels", 0},      // letter case differs from a registered name
            {"ClassFactoryTest.attachment", 0},
            {"ClassFactoryTest.Unregistered", 0},
            {"ClassFactoryTest.Nothing", 0},     // the creator makes nothing
            {"", 0},
            {nullptr, 0},
        };
        for (const Case& c : cases) {
            g_counts = {};
            bool made = true;
            const std::string label = c.name ? c.name : "(null)";
            EXPECT_FALSE(CreateWith(form, c.name, nullptr, made)) << label;
            EXPECT_FALSE(made) << label;
            EXPECT_EQ(g_counts.created, c.created) << label;
            EXPECT_EQ(g_counts.alive, 0) << label;
            EXPECT_EQ(g_counts.initialised, 0) << label;
        }
    }
}

// The engine's own caller: a rig creates its attachment by name with the set-up's parameter and keeps it.
TEST_F(ClassFactoryCreate, ARigCreatesAndKeepsANamedAttachment) {
    qvDynRig rig;
    int parameter = 0;
    qvDynRigAttachment* attachment = rig.CreateAttachment("ClassFactoryTest.ATTACHMENT", &parameter);
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->rig, &rig);
    EXPECT_EQ(g_counts.initialised, 1);
    EXPECT_EQ(g_counts.parameter, &parameter);
    EXPECT_EQ(rig.CreateAttachment("ClassFactoryTest.WHEELS", &parameter), nullptr);
    EXPECT_EQ(rig.CreateAttachment(nullptr, &parameter), nullptr);
    EXPECT_EQ(g_counts.alive, 1);
}

}  // namespace dynamics_class_factory_test
