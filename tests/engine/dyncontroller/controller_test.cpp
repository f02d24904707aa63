// The dynamics controller: classes, attributes, elements, values, propagation, flushing, locks, flush
// points and attribute replay.
#include "controller_TestSupport.h"

#include "engine/dyncontroller/qv_DynControllerValidate.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

#include "engine/replay/replay_TestSupport.h"
#include "tests/support/system/log_capture.h"

#include <cstring>
#include <functional>

namespace {
using namespace qv_controller_test;

// ---- The physics body class ------------------------------------------------------------------------------

struct BodyAttribute {
    const char* name;
    std::uint32_t size;
    // Counted from the start of FakeBody, not of the holder: it is the second of the two offsets
    // registered below.
    std::size_t field;
};
// The order matters: a row's position is the index the controller is expected to give it. Mass is
// row 3, and the test below reaches it as index 3, so a row added above it would shift that
// number.
const BodyAttribute kBodyAttributes[] = {
    {"Global dynamics matrix", 48, offsetof(FakeBody, matrix)},
    {"Global velocity", 12, offsetof(FakeBody, velocity)},
    {"Local omega", 12, offsetof(FakeBody, omega)},
    {"Mass", 4, offsetof(FakeBody, mass)},
    {"Centre of mass", 12, offsetof(FakeBody, centre)},
    {"Moments of inertia", 12, offsetof(FakeBody, inertia)},
    {"Density", 4, offsetof(FakeBody, density)},
    {"Collision shape", 4, offsetof(FakeBody, shape)},
    {"substance", 4, offsetof(FakeBody, substance)},
    {"Velocity at start of frame", 12, offsetof(FakeBody, start_velocity)},
    {"Local space to parent space transform", 48, offsetof(FakeBody, local)},
};

// What the physics layer registers on the body class, for a holder of the test layout.
int RegisterTestBodyAttributes(qvDynControllerClass* body_class) {
    for (const BodyAttribute& a : kBodyAttributes) {
        // An access reads the body pointer at the first offset of the holder, then adds the
        // second. For Mass that is 48 + 12 + 12 = 72 bytes into the body, past the matrix and the
        // two vectors.
        const int index = qv_DynController_AddIndirectBlockAttribute(
            body_class, a.size, nullptr, a.name, static_cast<int>(offsetof(TestHolder, body)), static_cast<int>(a.field));
        CallLog().push_back(std::string(a.name) + "=" + std::to_string(index));
    }
    return 0;
}

// A plain test rather than the fixture's: the hook has to be in place before Setup runs, and the
// fixture would have called Setup already. So this test also shuts the controller down itself.
TEST(DynControllerSetup, BodyClassGetsItsAttributesThroughTheHook) {
    qv_DynController_GetHooks().registerBodyAttributes = RegisterTestBodyAttributes;
    CallLog().clear();
    ASSERT_EQ(qv_DynController_Setup(), 0);
    // The hooks are shared state. Left set, this one would register the same attributes again, and
    // fill the call log, in the Setup of every later test in the process.
    qv_DynController_GetHooks().registerBodyAttributes = nullptr;
    qvDynControllerClass* body_class = qv_DynController_GetRootClass(0);
    ASSERT_NE(body_class, nullptr);
    // Eleven entries also show that the hook ran once; a second run would have left 22.
    ASSERT_EQ(CallLog().size(), 11u);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(CallLog()[static_cast<std::size_t>(i)], std::string(kBodyAttributes[i].name) + "=" + std::to_string(i));
        const qvDynControlledAttribute* attribute = qv_DynController_GetAttributeRecord(body_class, i);
        ASSERT_NE(attribute, nullptr);
        EXPECT_EQ(attribute->size, kBodyAttributes[i].size);
        EXPECT_EQ(attribute->type, kQvDynTypeBlock);
        EXPECT_EQ(attribute->offset_count, 2);
        EXPECT_EQ(attribute->change, nullptr);
    }
    // -1 is the highest index of a class without attributes. The hook was handed root class 0, so
    // the others must still be empty.
    for (int n = 1; n < kQvDynRootClasses; ++n) EXPECT_EQ(qv_DynController_GetHighestIndex(qv_DynController_GetRootClass(n)), -1);
    for (int n = 0; n < kQvDynFlushPoints; ++n) EXPECT_NE(qv_DynController_GetFlushPoint(n), nullptr);

    FakeBody body;
    TestHolder holder;
    holder.body = &body;
    ASSERT_EQ(qv_DynController_AttachElement(&holder, body_class), 0);
    EXPECT_EQ(qv_DynController_SetFloat(&holder, 3, 12.5f, 1), 0);
    EXPECT_EQ(body.mass, 12.5f);
    // Nothing listens to this attribute: it has no change callback, and the test adds no
    // subscriber or dependency. The value is written, but no changed bit is left behind.
    EXPECT_EQ(qv_DynController_GetElement(&holder)->changed, 0u);
    // The address is that of the field inside the body, not of a copy.
    EXPECT_EQ(qv_DynController_GetAttribute(&holder, 3), &body.mass);
    // A holder whose body pointer is null cannot reach its attributes.
    holder.body = nullptr;
    EXPECT_EQ(qv_DynController_GetAttribute(&holder, 3), nullptr);
    // The holder is still attached here. A null pointer on the way to the value gives the same
    // error as a missing element.
    EXPECT_EQ(qv_DynController_SetFloat(&holder, 3, 1.0f, 0), kQvDynErrNoElement);
    qv_DynController_DetachElement(&holder);
    EXPECT_EQ(qv_DynController_Shutdown(), 0);
}

// ---- Classes, attributes and elements --------------------------------------------------------------------

using DynControllerTest = ControllerTest;

// Before the attach each call must be refused with its own result and without a crash; after it
// the same holder goes through the element states.
TEST_F(DynControllerTest, WithoutAnElement) {
    qvDynControllerClass* cls = IntClass(2);
    const std::int32_t value = 5;
    EXPECT_EQ(qv_DynController_GetAttribute(&holder, 0), nullptr);
    EXPECT_EQ(qv_DynController_SetAttribute(&holder, 0, &value, 0, 0, nullptr), kQvDynErrNoElement);
    EXPECT_EQ(qv_DynController_DetachElement(&holder), kQvDynErrNotAttached);
    EXPECT_EQ(qv_DynController_StartRecordingElement(&holder), kQvDynErrReplaySetup);
    // The states this test meets are 0 for no element, 1 for an enabled one and 2 for a disabled
    // one.
    EXPECT_EQ(qv_DynController_GetElementState(&holder), 0);
    std::int32_t peeked = 0;
    EXPECT_EQ(qv_DynController_PeekInt(&holder, 0, &peeked), kQvDynErrPeek);
    ASSERT_EQ(qv_DynController_AttachElement(&holder, cls), 0);
    // The refused second attach leaves the first in force, as the state checked next shows.
    EXPECT_EQ(qv_DynController_AttachElement(&holder, cls), kQvDynErrAlreadyAttached);
    EXPECT_EQ(qv_DynController_GetElementState(&holder), 1);
    qv_DynController_DisableElement(&holder);
    EXPECT_EQ(qv_DynController_GetElementState(&holder), 2);
    // A disabled element can be detached without enabling it first, and the detach clears the
    // holder's word so that it can be attached again.
    EXPECT_EQ(qv_DynController_DetachElement(&holder), 0);
    EXPECT_EQ(holder.element, nullptr);
}

// A derived class numbers its attributes on from its base and shares the base's table, while the
// highest index and the attribute set stay separate for each class.
TEST_F(DynControllerTest, AttributesOfDerivedClasses) {
    qvDynControllerClass* base = IntClass(2);
    qvDynControllerClass* derived = qv_DynController_DeriveClass(base, nullptr, nullptr, nullptr, nullptr);
    const int added = qv_DynController_AddInt32Attribute(derived, kQvDynTypeSigned, nullptr, "extra",
                                                         static_cast<int>(offsetof(TestHolder, values) + 8));
    EXPECT_EQ(added, 2);
    EXPECT_NE(qv_DynController_GetAttributeRecord(base, 2), nullptr);  // in the base's table
    EXPECT_EQ(qv_DynController_GetHighestIndex(derived), 2);
    EXPECT_EQ(qv_DynController_GetHighestIndex(base), 1);
    // One bit stands for one index: the base has bits 0 and 1, which is 0x3, and the derived class
    // adds bit 2 for 0x7.
    EXPECT_EQ(base->attribute_set, 0x3u);
    EXPECT_EQ(derived->attribute_set, 0x7u);

    // The offset count is checked before an index is handed out: the next attribute added to the
    // base still gets 3.
    EXPECT_EQ(qv_DynController_AddAttribute(base, qv_DynTypeWord(kQvDynTypeBlock, 4), nullptr, "deep", 7, 0, 0, 0, 0,
                                            0, 0, 0),
              kQvDynErrTooManyOffsets);
    // The base goes on at 3 although its own highest index is 1, because the derived class has
    // taken 2 in the shared table.
    for (int i = 3; i < kQvDynAttributes; ++i) ASSERT_EQ(qv_DynController_AddInt32Attribute(base, 1, nullptr, "n", 8), i);
    EXPECT_EQ(qv_DynController_AddInt32Attribute(base, 1, nullptr, "33rd", 8), -1);

    // Destroying the derived class frees only what it added.
    qv_DynController_DestroyClass(derived);
    EXPECT_EQ(qv_DynController_GetAttributeRecord(base, 2), nullptr);
    EXPECT_NE(qv_DynController_GetAttributeRecord(base, 1), nullptr);
}

// The parent pointer tells the two classes apart, which is enough for the one level of derivation
// used here.
void LogElementCallback(const char* what, qvDynControllerClass* cls) {
    CallLog().push_back(std::string(what) + (cls->parent ? " derived" : " root"));
}

// All four operations go from the derived class up to its root. Attach and enable call the element
// class's callback before the class's own; detach and disable call the class's own first. The
// element class's callbacks run once for each class on the way.
TEST_F(DynControllerTest, CallbackOrder) {
    qvDynElementClass* element_class = qv_DynController_CreateElementClass();
    qv_DynController_SetElementClassCallbacks(
        element_class, [](void*, qvDynControllerClass* c) { LogElementCallback("element attach", c); },
        [](void*, qvDynControllerClass* c) { LogElementCallback("element detach", c); },
        [](void*, qvDynControllerClass* c) { LogElementCallback("element disable", c); },
        [](void*, qvDynControllerClass* c) { LogElementCallback("element enable", c); });
    // The root gets no disable or enable callback, so its step in those two walks logs the element
    // class's call alone.
    qvDynControllerClass* root = qv_DynController_CreateClass(element_class);
    root->attach = [](void*) { CallLog().push_back("class attach root"); };
    root->detach = [](void*) { CallLog().push_back("class detach root"); };
    qvDynControllerClass* derived = qv_DynController_DeriveClass(
        root, [](void*) { CallLog().push_back("class attach derived"); },
        [](void*) { CallLog().push_back("class detach derived"); },
        [](void*) { CallLog().push_back("class disable derived"); },
        [](void*) { CallLog().push_back("class enable derived"); });
    qv_DynController_AttachElement(&holder, derived);
    qv_DynController_DisableElement(&holder);
    qv_DynController_EnableElement(&holder);
    qv_DynController_DetachElement(&holder);
    const std::vector<std::string> expected = {
        "element attach derived", "class attach derived", "element attach root", "class attach root",
        "class disable derived", "element disable derived", "element disable root",
        "element enable derived", "class enable derived", "element enable root",
        "class detach derived", "element detach derived", "class detach root", "element detach root",
    };
    // Comparing the whole log also catches a callback that runs twice or one that should not run.
    EXPECT_EQ(CallLog(), expected);

    // Destroying a class with an element still attached detaches it first.
    qv_DynController_AttachElement(&holder, derived);
    CallLog().clear();
    // The root is destroyed while the holder is attached to the derived class, so the detach has
    // to reach down the hierarchy and still begin at the derived end.
    qv_DynController_DestroyClass(root);
    EXPECT_EQ(holder.element, nullptr);
    EXPECT_EQ(CallLog().front(), "class detach derived");
    // The element class goes last, since the classes made from it call its callbacks while they
    // detach their elements.
    qv_DynController_DestroyElementClass(element_class);
}

// ---- Propagation and flushing ------------------------------------------------------------------------------

struct DependencyCall {
    // The holder whose attribute follows another; index is that attribute.
    void* holder;
    int index;
    // The holder whose change set the dependency off. It equals holder when both ends lie in one
    // element.
    void* cause;
    // The influencing attributes that changed, as bits of the cause and not of the holder called
    // for.
    std::uint32_t bits;
    qvDynDependency* dependency;
};
// The callback is a plain function pointer and cannot capture, so its calls are kept here. They
// outlast a test; whoever counts them clears the list first.
std::vector<DependencyCall> g_dependency_calls;

void RecordDependencyCall(void* holder, int index, void* cause, std::uint32_t bits, qvDynDependency* d) {
    g_dependency_calls.push_back({holder, index, cause, bits, d});
}

// Index 4 is made to follow index 0 in the same element. A set of index 0 marks both, and the
// callback waits until a flush covers index 4.
TEST_F(DynControllerTest, ClassDependencyMarksTheSameElement) {
    qvDynControllerClass* cls = IntClass(5);
    // The first three arguments name the end that follows, the next three the end that influences
    // it. Either end is given as a class or as a holder, with the other left null.
    qvDynDependency* d = qv_DynController_AddDependency(cls, nullptr, 1u << 4, cls, nullptr, 1u << 0, RecordDependencyCall);
    ASSERT_NE(d, nullptr);
    qv_DynController_AttachElement(&holder, cls);
    // A second element of the same class shows that a dependency between classes stays within the
    // element that changed.
    qv_DynController_AttachElement(&other, cls);
    g_dependency_calls.clear();

    ASSERT_EQ(qv_DynController_SetInt(&holder, 0, 9, 1), 0);
    EXPECT_EQ(holder.values[0], 9);
    const qvDynElement* element = qv_DynController_GetElement(&holder);
    EXPECT_EQ(element->changed, (1u << 0) | (1u << 4));
    // State 1 is a request that came through a dependency, 2 one made by the set itself, and 0
    // means none is waiting.
    EXPECT_EQ(qv_DynController_GetRequestState(&holder, 4), 1);
    EXPECT_EQ(qv_DynController_GetRequestState(&holder, 0), 2);
    EXPECT_EQ(qv_DynController_GetElement(&other)->changed, 0u);

    // A set that misses the changed set calls nothing and keeps the requests.
    EXPECT_EQ(qv_DynController_FlushElement(&holder, 1u << 2, 0), 0);
    EXPECT_TRUE(g_dependency_calls.empty());
    EXPECT_EQ(qv_DynController_GetRequestState(&holder, 4), 1);

    EXPECT_EQ(qv_DynController_FlushElement(&holder, 1u << 4, 0), 0);
    ASSERT_EQ(g_dependency_calls.size(), 1u);
    EXPECT_EQ(g_dependency_calls[0].holder, &holder);
    EXPECT_EQ(g_dependency_calls[0].index, 4);
    EXPECT_EQ(g_dependency_calls[0].cause, &holder);
    EXPECT_EQ(g_dependency_calls[0].bits, 1u << 0);
    EXPECT_EQ(g_dependency_calls[0].dependency, d);
    EXPECT_EQ(qv_DynController_GetRequestState(&holder, 4), 0);  // the record went back to its pool

    // Disabled, the dependency carries nothing; enabled again, it does.
    qv_DynController_ClearChangedFlags(&holder);
    qv_DynController_DisableDependency(d);
    qv_DynController_SetInt(&holder, 0, 1, 0);
    EXPECT_EQ(qv_DynController_GetElement(&holder)->changed, 1u << 0);
    qv_DynController_EnableDependency(d);
    qv_DynController_SetInt(&holder, 0, 2, 0);
    // Bit 0 is still there from the set before; bit 4 is what the enabled dependency adds.
    EXPECT_EQ(qv_DynController_GetElement(&holder)->changed, (1u << 0) | (1u << 4));

    // A disabled element refuses flushing.
    qv_DynController_DisableElement(&holder);
    // Bit 4 is changed at this point, so the refusal comes from the disabled state and not from an
    // empty set.
    EXPECT_EQ(qv_DynController_FlushElement(&holder, 1u << 4, 0), kQvDynErrDisabled);
    qv_DynController_EnableElement(&holder);
}

TEST_F(DynControllerTest, SubscribersHearFlushes) {
    qvDynControllerClass* cls = IntClass(3, [](qvDynControllerClass*, int index, void*, std::uint32_t, void*, int) {
        CallLog().push_back("change " + std::to_string(index));
    });
    // Static because the callback below has no captures, and cleared because it keeps its contents
    // if the test is repeated in one process.
    static std::vector<std::uint32_t> heard;
    heard.clear();
    qvDynSubscriber* subscriber = nullptr;
    ASSERT_EQ(qv_DynController_AddSubscriber(
                  cls, 0x6,
                  [](void*, qvDynSubscriber*, std::uint32_t flushed, std::uint32_t requested, qvDynDependency*) {
                      heard.push_back(flushed);
                      heard.push_back(requested);
                  },
                  &subscriber),
              0);
    qv_DynController_AttachElement(&holder, cls);
    qv_DynController_SetInt(&holder, 1, 3, 1);
    qv_DynController_SetInt(&holder, 2, 4, 0);
    // Both change callbacks have run before any flush: they are called from within the set, with
    // or without a request.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"change 1", "change 2"}));
    qv_DynController_FlushElement(&holder, 0x7, 0);
    // Flushing 0x7 against the subscriber's 0x6 leaves 0x6, the two changed indexes. Only index 1
    // was set with a request, so the requested part is 0x2.
    EXPECT_EQ(heard, (std::vector<std::uint32_t>{0x6, 0x2}));
    EXPECT_EQ(qv_DynController_RemoveSubscriber(subscriber), 0);
    EXPECT_EQ(qv_DynController_RemoveSubscriber(subscriber == nullptr ? nullptr : nullptr), kQvDynErrNoSubscriber);
}

// The three dependencies lead from 0 to 1, from 1 to 2 and from 2 back to 0. The set marks all
// three, stops on coming back to index 0 and still succeeds.
TEST_F(DynControllerTest, DependencyCycleStopsAndIsLogged) {
    qvDynControllerClass* cls = IntClass(3);
    qv_DynController_AddDependency(cls, nullptr, 1u << 1, cls, nullptr, 1u << 0, RecordDependencyCall);
    qv_DynController_AddDependency(cls, nullptr, 1u << 2, cls, nullptr, 1u << 1, RecordDependencyCall);
    qv_DynController_AddDependency(cls, nullptr, 1u << 0, cls, nullptr, 1u << 2, RecordDependencyCall);
    qv_DynController_AttachElement(&holder, cls);
    // The capture has to exist before the set, since the cycle is found and logged while the set
    // propagates.
    qv_test::LogCapture log;
    ASSERT_EQ(qv_DynController_SetInt(&holder, 0, 1, 0), 0);
    EXPECT_EQ(qv_DynController_GetElement(&holder)->changed, 0x7u);
    EXPECT_NE(log.Lines().find("dependency cycle"), std::string::npos);
}

TEST_F(DynControllerTest, LocksHoldAttributes) {
    qvDynControllerClass* cls = IntClass(3, [](qvDynControllerClass*, int, void*, std::uint32_t, void*, int) {});
    qv_DynController_AttachElement(&holder, cls);
    qvDynAttributeLock* lock = qv_DynController_Lock(&holder, 0x3, 0);
    ASSERT_NE(lock, nullptr);
    // One shared bit is enough to refuse a lock: 0x2 meets bit 1 of the 0x3 already held.
    EXPECT_EQ(qv_DynController_Lock(&holder, 0x2, 0), nullptr);  // overlaps
    EXPECT_EQ(qv_DynController_GetElement(&holder)->locked, 0x3u);
    EXPECT_EQ(qv_DynController_Lock(&holder, 1u << 8, 0), nullptr);  // nothing requestable
    const std::int32_t value = 7;
    EXPECT_EQ(qv_DynController_SetAttribute(&holder, 1, &value, 0, 0, nullptr), kQvDynErrLocked);
    // The lock is checked before anything is written, so the refused value leaves no trace.
    EXPECT_EQ(holder.values[1], 0);
    EXPECT_EQ(qv_DynController_Unlock(&holder, nullptr, 0), kQvDynErrBadLock);
    EXPECT_EQ(qv_DynController_Unlock(&holder, lock, 0x3), 0);
    // The last argument of Unlock names the attributes to mark as changed. Both bits appear
    // although no set got through while the lock was held.
    EXPECT_EQ(qv_DynController_GetElement(&holder)->changed, 0x3u);
    EXPECT_EQ(qv_DynController_SetAttribute(&holder, 1, &value, 0, 0, nullptr), 0);
    EXPECT_EQ(holder.values[1], 7);
    // A lock can be given back once; after that its pointer is refused like a null one.
    EXPECT_EQ(qv_DynController_Unlock(&holder, lock, 0), kQvDynErrBadLock);
}

// One record of each kind is set up, then the links are broken one at a time. The walk must name
// the broken link and find nothing once it is mended, or the next case would report the damage of
// the last.
TEST_F(DynControllerTest, TheValidationWalkHoldsThroughUseAndNamesEachBrokenRecord) {
    qvDynControllerClass* cls = IntClass(3, [](qvDynControllerClass*, int, void*, std::uint32_t, void*, int) {});
    qvDynControllerClass* derived = qv_DynController_DeriveClass(cls, nullptr, nullptr, nullptr, nullptr);
    qvDynDependency* d = qv_DynController_AddDependency(cls, nullptr, 1u << 2, cls, nullptr, 1u << 0, RecordDependencyCall);
    ASSERT_NE(d, nullptr);
    qv_DynController_AttachElement(&a, cls);
    qv_DynController_AttachElement(&b, derived);
    ASSERT_EQ(qv_DynController_SetInt(&a, 1, 5, 1), 0);  // a request record
    qvDynAttributeLock* lock = qv_DynController_Lock(&b, 0x1, 0);
    ASSERT_NE(lock, nullptr);
    qvDynFlushEvent* event = qv_DynController_AddElementFlushEvent(qv_DynController_GetFlushPoint(0), &a, 0x2, false);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(qv_DynController_FindFault(), "");

    qvDynElement* ea = qv_DynController_GetElement(&a);
    qvDynElement* eb = qv_DynController_GetElement(&b);
    // The right values are saved before anything is broken; the mending steps put back exactly
    // these.
    qvDynElement** ea_back = ea->back;
    qvDynRequest* request = ea->requests[1];
    qvDynFlushPoint* point = event->point;
    qvDynDependencyNode* target_node = d->target_node;
    struct Case {
        const char* expected;
        // The two are a pair: mend has to undo all that breakIt did, since the later cases, the
        // clean-up and the shut-down use the same records.
        std::function<void()> breakIt, mend;
    };
    const Case cases[] = {
        {"an element's back link is not the link that holds it", [&] { ea->back = nullptr; }, [&] { ea->back = ea_back; }},
        {"an element does not name the class whose list holds it", [&] { eb->cls = cls; }, [&] { eb->cls = derived; }},
        {"an element's holder does not point back at it", [&] { a.element = eb; }, [&] { a.element = ea; }},
        {"an index requested without a request record", [&] { ea->requests[1] = nullptr; },
         [&] { ea->requests[1] = request; }},
        {"the request pool has records in use that no element holds",
         [&] {
             // Clearing the pointer alone would be reported as the case above. With the bit
             // cleared too, the element looks consistent and only the pool's count of records in
             // use gives the loss away.
             ea->requests[1] = nullptr;
             ea->requested &= ~(1u << 1);
         },
         [&] {
             ea->requests[1] = request;
             ea->requested |= 1u << 1;
         }},
        {"a lock's back link is not the link that holds it", [&] { lock->back = nullptr; }, [&] { lock->back = &eb->locks; }},
        {"a flush event does not name its flush point", [&] { event->point = qv_DynController_GetFlushPoint(1); },
         [&] { event->point = point; }},
        {"a dependency's target node does not name it", [&] { d->target_node = nullptr; },
         [&] { d->target_node = target_node; }},
        {"a derived class does not name the class whose list holds it", [&] { derived->parent = nullptr; },
         [&] { derived->parent = cls; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        c.breakIt();
        EXPECT_THAT(qv_DynController_FindFault(), ::testing::HasSubstr(c.expected));
        c.mend();
        EXPECT_EQ(qv_DynController_FindFault(), "");
    }
    EXPECT_EQ(qv_DynController_Unlock(&b, lock, 0), 0);
    qv_DynController_RemoveFlushEvent(event);
    qv_DynController_RemoveDependency(d);
    // The walk must hold again after the lock, the event and the dependency have been taken out of
    // their lists.
    EXPECT_EQ(qv_DynController_FindFault(), "");
}

TEST_F(DynControllerTest, ALostPoolRecordStopsACheckingBuildAtShutDown) {
    // The shut-down stops on the lost record only where asserts are checked, so there is nothing
    // to expect in other builds.
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qvDynControllerClass* cls = IntClass(2, [](qvDynControllerClass*, int, void*, std::uint32_t, void*, int) {});
    qv_DynController_AttachElement(&holder, cls);
    // The final 1 asks for a request, which takes the record from the pool that the block below
    // then loses.
    ASSERT_EQ(qv_DynController_SetInt(&holder, 0, 1, 1), 0);
    // The damage belongs inside this block. Done before it, the shut-down in TearDown would meet
    // the lost record as well.
    QV_EXPECT_FATAL_ERROR(
        {
            // The element forgets its request record: nothing will give it back to its pool.
            qvDynElement* element = qv_DynController_GetElement(&holder);
            element->requests[0] = nullptr;
            element->requested = 0;
            qv_DynController_Shutdown();
        },
        "the request pool has records in use that no element holds");
}

TEST_F(DynControllerTest, LockingWithAFlushDeliversWhatTheLockCoversAndWhatFeedsIt) {
    qvDynControllerClass* cls = IntClass(3);
    static std::vector<std::pair<void*, std::uint32_t>> heard;  // holder, flushed bits that were requested
    heard.clear();
    qv_DynController_AddSubscriber(cls, 0x7, [](void* h, qvDynSubscriber*, std::uint32_t, std::uint32_t requested,
                                                qvDynDependency*) { heard.push_back({h, requested}); });
    qv_DynController_AttachElement(&holder, cls);
    qv_DynController_AttachElement(&a, cls);
    // Index 2 of holder follows index 0 of a.
    qv_DynController_AddDependency(nullptr, &holder, 1u << 2, nullptr, &a, 1u << 0, RecordDependencyCall);
    g_dependency_calls.clear();
    qv_DynController_SetInt(&holder, 1, 5, 1);
    // This one set leaves two requests: state 2 at index 0 of a, and state 1 at index 2 of holder
    // through the dependency.
    qv_DynController_SetInt(&a, 0, 1, 1);
    ASSERT_EQ(qv_DynController_GetRequestState(&holder, 2), 1);

    // Without a flush set a lock only holds: every request waits.
    qvDynAttributeLock* lock = qv_DynController_Lock(&holder, 1u << 2, 0);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(qv_DynController_GetRequestState(&holder, 1), 2);
    // A last argument of 0 marks nothing as changed, so the requests still waiting are those the
    // two sets made.
    ASSERT_EQ(qv_DynController_Unlock(&holder, lock, 0), 0);

    // With one, the element is flushed for the locked and the flush set, then the influencer of what the
    // lock covers is flushed for its influencing set.
    lock = qv_DynController_Lock(&holder, 1u << 2, 1u << 1);
    ASSERT_NE(lock, nullptr);
    using Heard = std::vector<std::pair<void*, std::uint32_t>>;
    // The holder is flushed for 0x4 | 0x2 = 0x6, yet the subscriber hears 0x2 as requested: the
    // request at index 2 came through the dependency and goes to its callback instead. Then a is
    // flushed for 0x1, the set that influences index 2.
    EXPECT_EQ(heard, (Heard{{&holder, 1u << 1}, {&a, 1u << 0}}));
    ASSERT_EQ(g_dependency_calls.size(), 1u);
    EXPECT_EQ(g_dependency_calls[0].holder, &holder);
    EXPECT_EQ(g_dependency_calls[0].index, 2);
    for (auto [h, i] : {std::pair<void*, int>{&holder, 1}, {&holder, 2}, {&a, 0}}) {
        EXPECT_EQ(qv_DynController_GetRequestState(h, i), 0) << "delivered: " << i;
    }
    EXPECT_EQ(qv_DynController_GetElement(&holder)->locked, 1u << 2);
    // The mask is back to 0 once Lock returns, while the lock itself stays in force.
    EXPECT_EQ(qv_DynController_GetElement(&holder)->flushing_through_lock, 0u);
    qv_DynController_Unlock(&holder, lock, 0);
}

// Holder a is attached to the base, other one level down and b two levels down, so the flush has
// to pass through a class whose own element is disabled to reach b.
TEST_F(DynControllerTest, AClassFlushReachesItsDerivedClassesButNotDisabledElements) {
    qvDynControllerClass* base = IntClass(1);
    static std::vector<void*> heard;
    heard.clear();
    // Derived classes take their base's requestable set when they are made: the subscriber comes first.
    qv_DynController_AddSubscriber(base, 0x1, [](void* h, qvDynSubscriber*, std::uint32_t, std::uint32_t,
                                                 qvDynDependency*) { heard.push_back(h); });
    qvDynControllerClass* derived = qv_DynController_DeriveClass(base, nullptr, nullptr, nullptr, nullptr);
    qvDynControllerClass* deeper = qv_DynController_DeriveClass(derived, nullptr, nullptr, nullptr, nullptr);
    qv_DynController_AttachElement(&a, base);
    qv_DynController_AttachElement(&b, deeper);
    qv_DynController_AttachElement(&other, derived);
    for (TestHolder* h : {&a, &b, &other}) qv_DynController_SetInt(h, 0, 1, 1);
    // Disabled after the set, not before, so that there is a request left to keep.
    qv_DynController_DisableElement(&other);

    // As the engine flushes: a class event of a flush point.
    qvDynFlushPoint* point = qv_DynController_CreateFlushPoint();
    qv_DynController_AddClassFlushEvent(point, base, 0x1, false);
    EXPECT_EQ(qv_DynController_Flush(point), 0);
    // The base's own element comes before those of its derived classes, and the subscriber added
    // to the base hears them both.
    EXPECT_EQ(heard, (std::vector<void*>{&a, &b}));
    EXPECT_EQ(qv_DynController_GetRequestState(&other, 0), 2) << "a disabled element keeps its request";
    qv_DynController_DestroyFlushPoint(point);
}

TEST_F(DynControllerTest, FlushPointsFlushTheirEvents) {
    qvDynControllerClass* cls = IntClass(2);
    // A counter the callback can reach without a capture; it is reset because a static keeps its
    // value when the test is repeated.
    static int flushed = 0;
    flushed = 0;
    qv_DynController_AddSubscriber(cls, 0x1, [](void*, qvDynSubscriber*, std::uint32_t, std::uint32_t, qvDynDependency*) {
        ++flushed;
    });
    qv_DynController_AttachElement(&a, cls);
    qv_DynController_AttachElement(&b, cls);
    qvDynFlushPoint* point = qv_DynController_GetFlushPoint(0);
    // The last argument makes the event one-shot: the flush that runs it also removes it. The
    // class event after it passes false and stays.
    qv_DynController_AddElementFlushEvent(point, &a, 0x1, true);
    qv_DynController_AddClassFlushEvent(point, cls, 0x1, false);

    auto change_both = [&] {
        qv_DynController_SetInt(&a, 0, 1, 1);
        qv_DynController_SetInt(&b, 0, 1, 1);
    };
    change_both();
    // Holder a is reached twice in one flush, because its own event does not keep the class event
    // from flushing it again: 1 + 2 = 3.
    qv_DynController_Flush(point);
    EXPECT_EQ(flushed, 3);  // a by the one-shot event, then a and b by the class event
    change_both();
    qv_DynController_Flush(point);
    EXPECT_EQ(flushed, 5);  // the one-shot event is gone
    // A destroyed element's events go with it.
    qv_DynController_AddElementFlushEvent(point, &b, 0x1, false);
    qv_DynController_DetachElement(&b);
    // The class event still runs for a, while nothing may reach b, whose element is gone.
    qv_DynController_Flush(point);
}

// ---- Attribute replay --------------------------------------------------------------------------------------

class DynControllerReplayTest : public qv_replay_test::ReplayTest {
protected:
    void SetUp() override {
        // Replay is set up before the controller, whose attributes register with it, and TearDown
        // goes the other way round.
        ReplayTest::SetUp();
        ASSERT_EQ(qv_DynController_Setup(), 0);
        cls = qv_DynController_CreateClass(qv_DynController_GetElementClass(1));
        for (int i = 0; i < 6; ++i) {
            qv_DynController_AddInt32Attribute(cls, kQvDynTypeSigned, nullptr, "v",
                                               static_cast<int>(offsetof(TestHolder, values) + 4 * i));
        }
        // Replay is given to three of the six attributes, each with its own settings, before the
        // holder is attached and recording starts. Indexes 2 to 4 stay without a replay record.
        for (int i : {0, 1, 5}) ASSERT_EQ(qv_DynController_SetAttributeReplay(cls, i, 0, false, nullptr, 0, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(qv_DynController_AttachElement(&holder, cls), 0);
        ASSERT_EQ(qv_DynController_StartRecordingElement(&holder), 0);
    }
    void TearDown() override {
        qv_DynController_Shutdown();
        ReplayTest::TearDown();
    }
    qvDynControllerClass* cls = nullptr;
    TestHolder holder;
};

TEST_F(DynControllerReplayTest, SetsAreRecordedAndReplayed) {
    // The class has indexes 0 to 5, so there is no attribute 9 to set up.
    EXPECT_EQ(qv_DynController_SetAttributeReplay(cls, 9, 0, false, nullptr, 0, nullptr, nullptr, nullptr),
              kQvDynErrReplaySetup);
    const qvDynControlledAttribute* one = qv_DynController_GetAttributeRecord(cls, 1);
    const qvDynControlledAttribute* five = qv_DynController_GetAttributeRecord(cls, 5);
    const std::uint32_t recorded_on_start = one->replay->type->items_recorded;
    EXPECT_EQ(recorded_on_start, 1u);  // starting to record records every attribute once

    for (int frame = 1; frame <= 3; ++frame) {
        LiveFrame();
        // The sets make no request, and are recorded or not by the attribute's replay settings
        // alone. After three frames index 1 has had 10, 20 and 30, and index 5 has had 100, 200
        // and 300.
        qv_DynController_SetInt(&holder, 0, frame, 0);
        qv_DynController_SetInt(&holder, 1, 10 * frame, 0);
        qv_DynController_SetInt(&holder, 5, 100 * frame, 0);
    }
    EXPECT_EQ(qv_DynController_GetAttributeRecord(cls, 0)->replay->type->items_recorded, 1u);  // index 0: never on a set
    EXPECT_EQ(one->replay->type->items_recorded, recorded_on_start + 3);
    // One item from the start of recording and one for each of the three sets.
    EXPECT_EQ(five->replay->type->items_recorded, 4u);

    // The item of index 1 carries holder | 1; index 5 carries no object.
    const std::uint8_t* last_block = nullptr;
    qvARRingView view = qv_AR_GetRingView();
    // The ring is read from its oldest block to its newest, so the last match kept is the newest
    // item of index 1.
    for (const std::uint8_t* at = view.tail; at != view.head; at = qv_AR_NextBlock(at)) {
        if (qv_AR_BlockSlot(at) == one->replay->type->slot) last_block = at;
    }
    ASSERT_NE(last_block, nullptr);
    void* object;
    std::memcpy(&object, last_block + 8, sizeof object);
    // The low bit is free to carry a mark because the holder begins with a pointer and so lies at
    // an even address. Code that reads the object back has to take the bit off first.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(object), reinterpret_cast<std::uintptr_t>(&holder) | 1u);

    // Walking the history backwards: newest first, and either callback stops it.
    struct Seen {
        std::vector<std::int32_t> values;
        std::vector<std::int32_t> times;
        // The item callback asks to stop once it has seen this many values; 100 is more than the
        // history holds, so that walk runs to its end.
        std::size_t stop_after;
    } seen{{}, {}, 100};
    // Without captures the lambda can be passed as a plain function pointer, so its state travels
    // through the user argument.
    auto item = [](void* h, const void* value, std::int32_t time, void* user) {
        auto* s = static_cast<Seen*>(user);
        std::int32_t v;
        std::memcpy(&v, value, 4);
        s->values.push_back(v);
        s->times.push_back(time);
        (void)h;
        return s->values.size() >= s->stop_after;
    };
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(qv_DynController_WalkAttributeHistory(&holder, 1, kQvARWalkBackwards, item, 0, nullptr, &seen));
    // The 0 at the end is the value recorded when recording started, before the first frame.
    EXPECT_EQ(seen.values, (std::vector<std::int32_t>{30, 20, 10, 0}));
    // Backwards, an item's time is that of the frame after it: older items, earlier times.
    EXPECT_GT(seen.times[1], seen.times[2]);
    seen = {{}, {}, 2};
    // The result is true when the item callback stopped the walk, here after 30 and 20. A stop by
    // the frame callback, tried next, returns false as a finished walk does.
    EXPECT_TRUE(qv_DynController_WalkAttributeHistory(&holder, 1, kQvARWalkBackwards, item, 0, nullptr, &seen));
    EXPECT_EQ(seen.values.size(), 2u);
    // The frame callback is asked after each block: true ends the walk there (the newest block is
    // index 5's, so nothing of index 1 was seen).
    seen = {{}, {}, 100};
    EXPECT_FALSE(qv_DynController_WalkAttributeHistory(
        &holder, 1, kQvARWalkBackwards, item, 0, [](std::int32_t, int, void*) { return true; }, &seen));
    EXPECT_TRUE(seen.values.empty());

    // Stepping back undoes index 1 to its previous value; index 5 (no holder in its items) stays.
    qv_AR_Step(-1);
    EXPECT_EQ(holder.values[1], 20);
    EXPECT_EQ(holder.values[5], 300);
    qv_AR_Step(-1);
    EXPECT_EQ(holder.values[1], 10);
    qv_AR_StopPlayback();
    // Ending playback brings back the live value from before the steps.
    EXPECT_EQ(holder.values[1], 30);
}

}  // namespace
