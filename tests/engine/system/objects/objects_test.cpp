// Object helpers: the named callback registry, the class registry, reference counting and singletons.
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/objects/qv_CallbackRegistry.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/objects/qv_ReferenceCount.h"
#include "engine/system/objects/qv_Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The named callback registry.
namespace qv_platformutils_callbacks_test {

// The tests never call these three; they only compare addresses. The addresses must therefore stay
// distinct: if a linker folded identical functions into one, looking up Other would find the entry
// of another callback.
void BreakJoint() {}
void Weakness() {}
void Other() {}

// Stands in for the allocate callback of the memory manager and ignores the size, so any request
// routed through it fails.
void* FailAllocation(std::size_t) { return nullptr; }

class CallbackRegistry : public ::testing::Test {
protected:
    // The registry outlives a single test, so entries are dropped here. GoogleTest runs this after
    // a failed ASSERT as well, so a name like "BreakJoint" cannot leak into the next test.
    void TearDown() override { qv_CallbackRegistry_Clear(); }
};

TEST_F(CallbackRegistry, NamesAndCallbacksFindEachOther) {
    ASSERT_EQ(qv_CallbackRegistry_Add(BreakJoint, "BreakJoint"), 0);
    ASSERT_EQ(qv_CallbackRegistry_Add(Weakness, "ConstraintTorqueWeaknessCallBack"), 0);
    EXPECT_EQ(qv_CallbackRegistry_FindByName("BreakJoint"), BreakJoint);
    EXPECT_EQ(qv_CallbackRegistry_FindByName("breakjoint"), nullptr);  // exact names only
    EXPECT_EQ(qv_CallbackRegistry_FindByName(""), nullptr);
    EXPECT_EQ(qv_CallbackRegistry_FindByName(nullptr), nullptr);
    EXPECT_STREQ(qv_CallbackRegistry_FindName(Weakness), "ConstraintTorqueWeaknessCallBack");
    EXPECT_EQ(qv_CallbackRegistry_FindName(Other), nullptr);
    EXPECT_EQ(qv_CallbackRegistry_FindName(nullptr), nullptr);

    // The newest registration of a name is found first.
    ASSERT_EQ(qv_CallbackRegistry_Add(Other, "BreakJoint"), 0);
    EXPECT_EQ(qv_CallbackRegistry_FindByName("BreakJoint"), Other);
    // Other is already registered at this point, so the missing name alone causes the refusal with
    // code 30.
    EXPECT_EQ(qv_CallbackRegistry_Add(Other, nullptr), 30);
}

TEST_F(CallbackRegistry, ClearForgetsEverythingAndTheRegistryStartsAgain) {
    // Each name is a temporary string that dies at the end of its own call, so the lookup of
    // "Name39" below works only if the registry holds its own copy. The 40 entries fill one bunch
    // of 32 and put 8 into a second.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(qv_CallbackRegistry_Add(BreakJoint, ("Name" + std::to_string(i)).c_str()), 0);
    EXPECT_EQ(qv_CallbackRegistry_FindByName("Name39"), BreakJoint);  // past the first bunch of 32
    // Sampled while the 40 entries are still held, so that the strict less-than after Clear proves
    // memory was given back and not merely forgotten.
    const std::uint64_t blocks = qv_Mem_BlocksInUse();
    EXPECT_EQ(qv_CallbackRegistry_Clear(), 0);
    EXPECT_LT(qv_Mem_BlocksInUse(), blocks);  // names and pool bunches released
    EXPECT_EQ(qv_CallbackRegistry_FindByName("Name0"), nullptr);
    EXPECT_EQ(qv_CallbackRegistry_FindName(BreakJoint), nullptr);
    ASSERT_EQ(qv_CallbackRegistry_Add(Weakness, "Again"), 0);
    EXPECT_EQ(qv_CallbackRegistry_FindByName("Again"), Weakness);
}

TEST_F(CallbackRegistry, AnAllocationFailureLeavesTheListUnchanged) {
    ASSERT_EQ(qv_CallbackRegistry_Add(BreakJoint, "BreakJoint"), 0);
    qvMemCallbacks saved;
    qv_Mem_GetCallbacks(&saved);
    // Starting from a copy of the current set keeps the other callbacks working; only allocation
    // is replaced.
    qvMemCallbacks failing = saved;
    failing.allocate = FailAllocation;
    qv_Mem_SetCallbacks(&failing);
    // The result is stored and checked later because the failing allocator is still active here.
    // GoogleTest may itself allocate, and an early exit would leave the allocator in place for
    // later tests.
    const int result = qv_CallbackRegistry_Add(Weakness, "a name long enough to need the heap");
    qv_Mem_SetCallbacks(&saved);
    EXPECT_EQ(result, 14);
    EXPECT_EQ(qv_CallbackRegistry_FindName(Weakness), nullptr);
    EXPECT_EQ(qv_CallbackRegistry_FindByName("BreakJoint"), BreakJoint);
    // The same callback is accepted once memory is available again, so the failed attempt left
    // nothing behind that blocks or corrupts a later one.
    ASSERT_EQ(qv_CallbackRegistry_Add(Weakness, "Weakness"), 0);
    EXPECT_EQ(qv_CallbackRegistry_FindByName("Weakness"), Weakness);
}

}  // namespace qv_platformutils_callbacks_test

// Class registry: registration replaces, creation checks the interface, failures answer false with null.
namespace {
// Unrelated to qvIClassFactoryBase, so an object made as a factory base has to be converted across
// to this interface. The virtual destructor lets tests delete through the interface and still run
// the whole chain down to FactoryObjectBase.
struct IWidgetForFactory {
    virtual ~IWidgetForFactory() = default;
    virtual std::string Kind() const = 0;
    virtual unsigned Owner() const = 0;
};

// None of the classes here implements this interface, which makes it the one to ask for when the
// interface check has to fail.
struct IGadgetForFactory {
    virtual ~IGadgetForFactory() = default;
};

// Goes up and down with each FactoryObjectBase, so a value of 0 at the end of a test means that no
// object made by the factory was leaked or destroyed twice.
int g_factoryObjectsAlive = 0;
void* g_factoryLastArgument = nullptr;

struct FactoryObjectBase : qvIClassFactoryBase {
    FactoryObjectBase() { ++g_factoryObjectsAlive; }
    ~FactoryObjectBase() override { --g_factoryObjectsAlive; }
    // Leaves two traces for the tests: the argument pointer in a global, and the value 42, which
    // should arrive in the optional last parameter of Create.
    int Initialise(void* argument) override {
        g_factoryLastArgument = argument;
        return 42;
    }
};

// WidgetA and WidgetB differ only in Kind, so a test can tell from the created object which of two
// registrations under one name was used.
struct WidgetA final : FactoryObjectBase, IWidgetForFactory {
    explicit WidgetA(unsigned owner) : owner(owner) {}
    std::string Kind() const override { return "A"; }
    unsigned Owner() const override { return owner; }
    unsigned owner;
};

struct WidgetB final : FactoryObjectBase, IWidgetForFactory {
    explicit WidgetB(unsigned owner) : owner(owner) {}
    std::string Kind() const override { return "B"; }
    unsigned Owner() const override { return owner; }
    unsigned owner;
};

// Has nothing but a default constructor, so it can be built only when neither a name nor an owner
// value is passed to it.
struct PlainWidget final : FactoryObjectBase, IWidgetForFactory {
    PlainWidget() = default;
    std::string Kind() const override { return "plain"; }
    unsigned Owner() const override { return 0; }
};

struct NotAGadget final : FactoryObjectBase {};

struct WidgetManager {
    int id;
};

// Owner reads through the pointer at the time of the call, not at construction, so the manager
// must outlive every widget that is asked for its owner.
struct ManagedWidget final : FactoryObjectBase, IWidgetForFactory {
    explicit ManagedWidget(WidgetManager* manager) : manager(manager) {}
    std::string Kind() const override { return "managed"; }
    unsigned Owner() const override { return static_cast<unsigned>(manager->id); }
    WidgetManager* manager;
};

// Its allocation always fails, as when the engine heap is exhausted.
struct UnallocatableWidget final : FactoryObjectBase, IWidgetForFactory {
    // A non-throwing operator new that returns null makes the new expression yield null and skip
    // the constructor, so g_factoryObjectsAlive is not touched. Declaring this form hides the
    // global ones, so the creating code must use new (std::nothrow).
    static void* operator new(size_t, const std::nothrow_t&) noexcept { return nullptr; }
    static void operator delete(void* p) noexcept { ::operator delete(p); }
    std::string Kind() const override { return "never"; }
    unsigned Owner() const override { return 0; }
};

// Reports its own destruction through a counter that lives outside it, since the object itself can
// no longer be asked. The counter must outlive the registration.
struct SubFactorySpy final : qvIClassSubFactory {
    explicit SubFactorySpy(int* deletions) : deletions(deletions) {}
    ~SubFactorySpy() override { ++*deletions; }
    qvIClassFactoryBase* Create(std::string_view) override { return new (std::nothrow) PlainWidget(); }
    int* deletions;
};
}  // namespace

TEST(RefCountClassFactory, RegisteringANameAgainDeletesTheOldSubFactoryAndCreatesTheNewClass) {
    QV::ClassFactory::CreateRegistries();
    int firstDeleted = 0;
    // The registry takes ownership of the raw pointer: the test never deletes the spy, yet its
    // counter is 1 as soon as the next registration takes over the name.
    QV::ClassFactory::RegisterSubFactory("TestFactory.Replace", new SubFactorySpy(&firstDeleted));
    QV::ClassFactory::Register<WidgetA>("TestFactory.Replace", 7u);
    EXPECT_EQ(firstDeleted, 1);
    QV::ClassFactory::Register<WidgetB>("TestFactory.Replace", 9u);

    IWidgetForFactory* widget = nullptr;
    int initialised = 0;
    int argument = 0;
    // The name went from the spy to WidgetA with owner 7 and then to WidgetB with owner 9, so a
    // result of "B" and 9 shows that both class and owner value come from the last registration.
    ASSERT_TRUE(QV::ClassFactory::Create("TestFactory.Replace", &argument, widget, &initialised));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->Kind(), "B");
    EXPECT_EQ(widget->Owner(), 9u);
    EXPECT_EQ(initialised, 42);
    EXPECT_EQ(g_factoryLastArgument, &argument);
    // The caller owns what Create hands out. Deleting through the interface must bring the live
    // count back to 0.
    delete widget;
    EXPECT_EQ(g_factoryObjectsAlive, 0);
}

TEST(RefCountClassFactory, OwnerKinds) {
    QV::ClassFactory::Register<PlainWidget>("TestFactory.Void");
    WidgetManager manager{31};
    // Here the owner is a pointer. The widget reports 31 by reading the id of the manager, which
    // shows that the address itself reached the constructor.
    QV::ClassFactory::Register<ManagedWidget>("TestFactory.Pointer", &manager);

    IWidgetForFactory* widget = nullptr;
    ASSERT_TRUE(QV::ClassFactory::Create("TestFactory.Void", nullptr, widget));
    EXPECT_EQ(widget->Kind(), "plain");
    delete widget;
    ASSERT_TRUE(QV::ClassFactory::Create("TestFactory.Pointer", nullptr, widget));
    EXPECT_EQ(widget->Owner(), 31u);
    delete widget;
    EXPECT_EQ(g_factoryObjectsAlive, 0);
}

TEST(RefCountClassFactory, FailuresAnswerFalseWithNull) {
    QV::ClassFactory::Register<NotAGadget>("TestFactory.NotAGadget");
    QV::ClassFactory::Register<UnallocatableWidget>("TestFactory.NoMemory");
    QV::ClassFactory::RegisterSubFactory("TestFactory.NullSubFactory", nullptr);

    // The value 0x10 is never dereferenced. It is only a non-null start value, so finding null
    // afterwards proves that Create wrote to the output on failure instead of leaving it alone.
    IGadgetForFactory* gadget = reinterpret_cast<IGadgetForFactory*>(0x10);
    // Wrong interface: the object was made, then deleted at once.
    EXPECT_FALSE(QV::ClassFactory::Create("TestFactory.NotAGadget", nullptr, gadget));
    EXPECT_EQ(gadget, nullptr);
    EXPECT_EQ(g_factoryObjectsAlive, 0);

    IWidgetForFactory* widget = reinterpret_cast<IWidgetForFactory*>(0x10);
    EXPECT_FALSE(QV::ClassFactory::Create("TestFactory.NoMemory", nullptr, widget));
    EXPECT_EQ(widget, nullptr);
    // Set again before each case, because the previous failure left null here and the next check
    // would pass without Create doing anything.
    widget = reinterpret_cast<IWidgetForFactory*>(0x10);
    EXPECT_FALSE(QV::ClassFactory::Create("TestFactory.Unregistered", nullptr, widget));
    EXPECT_EQ(widget, nullptr);
    widget = reinterpret_cast<IWidgetForFactory*>(0x10);
    EXPECT_FALSE(QV::ClassFactory::Create("TestFactory.NullSubFactory", nullptr, widget));
    EXPECT_EQ(widget, nullptr);
}

TEST(RefCountClassFactory, NamedObjectMap) {
    int jointCallBack = 0, other = 0;
    EXPECT_EQ(QV::ClassFactory::FindNamedObject("TestFactory.BreakJoint"), nullptr);
    // The map hands back the address it was given; the two local integers serve only as distinct
    // addresses. A second Set under the same name replaces the first.
    QV::ClassFactory::SetNamedObject("TestFactory.BreakJoint", &jointCallBack);
    EXPECT_EQ(QV::ClassFactory::FindNamedObject("TestFactory.BreakJoint"), &jointCallBack);
    QV::ClassFactory::SetNamedObject("TestFactory.BreakJoint", &other);
    EXPECT_EQ(QV::ClassFactory::FindNamedObject("TestFactory.BreakJoint"), &other);
    // Names are case-sensitive standard strings.
    EXPECT_EQ(QV::ClassFactory::FindNamedObject("testfactory.breakjoint"), nullptr);
}

namespace {
// Each records what its constructor received, so one test shows which construction form was chosen.
struct NamedValueWidget final : FactoryObjectBase, IWidgetForFactory {
    NamedValueWidget(std::string name, unsigned owner) : name(std::move(name)), owner(owner) {}
    std::string Kind() const override { return "named:" + name; }
    unsigned Owner() const override { return owner; }
    std::string name;
    unsigned owner;
};

struct NamedWidget final : FactoryObjectBase, IWidgetForFactory {
    explicit NamedWidget(std::string name) : name(std::move(name)) {}
    std::string Kind() const override { return "named:" + name; }
    unsigned Owner() const override { return 0; }
    std::string name;
};

// A spawn point that keeps the slot that names the newest one.
struct SlotWidget final : FactoryObjectBase, IWidgetForFactory {
    // The constructor keeps the slot address but does not write through it, so when the slot later
    // names an object, the creation code has stored it there.
    explicit SlotWidget(SlotWidget** slot) : slot(slot) {}
    std::string Kind() const override { return "slot"; }
    unsigned Owner() const override { return 0; }
    SlotWidget** slot;
};

// The throw comes after FactoryObjectBase is complete, so unwinding runs its destructor: the live
// count goes up to 1 and back to 0.
struct ThrowingWidget final : FactoryObjectBase, IWidgetForFactory {
    ThrowingWidget() { throw std::runtime_error("no room"); }
    std::string Kind() const override { return "never"; }
    unsigned Owner() const override { return 0; }
};

// Drops the bool from Create and relies on null meaning failure. The caller owns the returned
// widget.
IWidgetForFactory* CreateWidget(const char* name) {
    IWidgetForFactory* widget = nullptr;
    QV::ClassFactory::Create(name, nullptr, widget);
    return widget;
}
}  // namespace

TEST(RefCountClassFactory, ConstructionFormsFollowWhatTheClassAccepts) {
    // The three registrations cover a constructor taking name and value, one taking only the name,
    // and one taking neither. In the last, the value 0u has nowhere to go and must not prevent
    // creation.
    qvClassFactory::Register<NamedValueWidget, unsigned>("TestFactory.NamedValue", 5u);
    qvClassFactory::Register<NamedWidget>("TestFactory.Named");
    qvClassFactory::Register<PlainWidget, unsigned>("TestFactory.ValueIgnored", 0u);
    struct Case {
        const char* name;
        const char* kind;
        unsigned owner;
    };
    const Case cases[] = {
        {"TestFactory.NamedValue", "named:TestFactory.NamedValue", 5u},
        {"TestFactory.Named", "named:TestFactory.Named", 0u},
        {"TestFactory.ValueIgnored", "plain", 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Owned per iteration, so each widget is gone before the next case and the live count can
        // be checked for 0 after the loop.
        std::unique_ptr<IWidgetForFactory> widget(CreateWidget(c.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->Kind(), c.kind);
        EXPECT_EQ(widget->Owner(), c.owner);
    }
    for (const Case& c : cases) EXPECT_TRUE(QV::ClassFactory::Unregister(c.name));
    EXPECT_EQ(g_factoryObjectsAlive, 0);
}

TEST(RefCountClassFactory, TheSlotFormLeavesTheSlotNamingTheNewestObject) {
    SlotWidget* slot = nullptr;
    qvClassFactory::Register<SlotWidget, SlotWidget**>("TestFactory.Slot", &slot);
    std::unique_ptr<IWidgetForFactory> first(CreateWidget("TestFactory.Slot"));
    std::unique_ptr<IWidgetForFactory> second(CreateWidget("TestFactory.Slot"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The slot names the first object after the first creation and the second after the next. The
    // cast is needed because the interface is a second base, whose address can differ from that of
    // the whole object.
    EXPECT_EQ(static_cast<IWidgetForFactory*>(slot), second.get());
    EXPECT_EQ(static_cast<SlotWidget*>(second.get())->slot, &slot);
    EXPECT_TRUE(QV::ClassFactory::Unregister("TestFactory.Slot"));
}

TEST(RefCountClassFactory, UnregisteringOneOfTwoNamesOfAClassLeavesTheOther) {
    WidgetManager manager{12};
    qvClassFactory::Register<ManagedWidget>("TestFactory.Breakable", &manager);
    // Both names share class and manager, yet each has its own entry: removing one must neither
    // affect the other nor what it creates.
    qvClassFactory::Register<ManagedWidget>("TestFactory.BreakableToo", &manager);
    EXPECT_TRUE(QV::ClassFactory::Unregister("TestFactory.BreakableToo"));
    EXPECT_EQ(QV::ClassFactory::FindSubFactory("TestFactory.BreakableToo"), nullptr);
    EXPECT_EQ(CreateWidget("TestFactory.BreakableToo"), nullptr);

    std::unique_ptr<IWidgetForFactory> widget(CreateWidget("TestFactory.Breakable"));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->Owner(), 12u);
    // A name that is not registered (any more) is no error and changes nothing.
    EXPECT_FALSE(QV::ClassFactory::Unregister("TestFactory.BreakableToo"));
    EXPECT_TRUE(QV::ClassFactory::Unregister("TestFactory.Breakable"));
}

TEST(RefCountClassFactory, AThrowingConstructorFreesItsBlockAndPassesTheExceptionOn) {
    qvClassFactory::Register<ThrowingWidget>("TestFactory.Throwing");
    IWidgetForFactory* widget = nullptr;
    EXPECT_THROW(QV::ClassFactory::Create("TestFactory.Throwing", nullptr, widget), std::runtime_error);
    // Holds because the base part of the half-built object was destroyed while the exception
    // passed through. The registration survives the throw, as the successful Unregister below
    // shows.
    EXPECT_EQ(g_factoryObjectsAlive, 0);
    EXPECT_TRUE(QV::ClassFactory::Unregister("TestFactory.Throwing"));
}

// Reference-count bases: deletion by the right Release, hooks, and many threads on one object.
namespace {
struct RefCountSpy final : QV::ReferenceCount {
    explicit RefCountSpy(int* deletions) : deletions(deletions) {}
    ~RefCountSpy() override { ++*deletions; }
    int* deletions;
};

// Logs the count passed to each hook, so a test can check the order and the values and not just
// the final deletion.
struct ThreadedRefCountSpy final : QV::ThreadedReferenceCount {
    ThreadedRefCountSpy(std::vector<int>* addRefs, std::vector<int>* releases, int* deletions)
        : addRefs(addRefs), releases(releases), deletions(deletions) {}
    ~ThreadedRefCountSpy() override { ++*deletions; }
    void OnAddRef(int32_t count) override { addRefs->push_back(count); }
    void OnRelease(int32_t count) override { releases->push_back(count); }
    std::vector<int>* addRefs;
    std::vector<int>* releases;
    int* deletions;
};

struct ThreadedHookRunner final : QV::ThreadedReferenceCount {
    explicit ThreadedHookRunner(std::atomic<int>* deletions) : deletions(deletions) {}
    ~ThreadedHookRunner() override { deletions->fetch_add(1); }
    void OnRelease(int32_t count) override {
        // Calling an empty std::function throws, so the hook stays optional. It is a plain member
        // without a lock and must be set before other threads use the object.
        if (onRelease) onRelease(count);
    }
    std::function<void(int32_t)> onRelease;
    std::atomic<int>* deletions;
};

// The last Release can happen on any thread, hence the atomic counter.
struct ThreadedDeleteCounter final : QV::ThreadedReferenceCount {
    explicit ThreadedDeleteCounter(std::atomic<int>* deletions) : deletions(deletions) {}
    ~ThreadedDeleteCounter() override { deletions->fetch_add(1); }
    std::atomic<int>* deletions;
};
}  // namespace

// A new object already carries the reference of its creator, so one Release without any AddRef
// takes the count from 1 to 0.
TEST(RefCount, FreshObjectIsDeletedByItsFirstRelease) {
    int deletions = 0;
    auto* object = new RefCountSpy(&deletions);
    object->Release();
    EXPECT_EQ(deletions, 1);
}

// The count runs 1, 2, 3, 2, 1 and then 0; the object must survive up to the third Release.
TEST(RefCount, EachAddRefDefersDeletionByOneRelease) {
    int deletions = 0;
    auto* object = new RefCountSpy(&deletions);
    object->AddRef();
    object->AddRef();
    object->Release();
    object->Release();
    EXPECT_EQ(deletions, 0);
    object->Release();
    EXPECT_EQ(deletions, 1);
}

TEST(RefCount, ThreadedCountStartsAtOneAndReportsEachChange) {
    std::vector<int> addRefs, releases;
    int deletions = 0;
    auto* object = new ThreadedRefCountSpy(&addRefs, &releases, &deletions);
    object->AddRef();
    EXPECT_FALSE(object->Release());
    EXPECT_EQ(deletions, 0);
    EXPECT_TRUE(object->Release());
    EXPECT_EQ(deletions, 1);
    // The initial reference is not reported, so the log starts at 2. The 0 in the release log
    // shows that OnRelease also runs for the final drop, while the object is still alive.
    EXPECT_EQ(addRefs, std::vector<int>({2}));
    EXPECT_EQ(releases, std::vector<int>({1, 0}));
}

TEST(RefCount, ThreadedCountSurvivesManyThreadsAndIsDeletedOnce) {
    // Every thread holds one reference, churns the count, then drops its reference: exactly one of the
    // final Releases brings the count to 0 and deletes.
    constexpr int kThreads = 8;
    constexpr int kRounds = 1000000;
    std::atomic<int> deletions{0};
    std::atomic<int> deletingReleases{0};
    auto* object = new ThreadedDeleteCounter(&deletions);
    // Starts at 1 because the creator's reference serves the first thread: 1 + 7 gives 8, one for
    // each. They are all taken before any thread starts, so no early finisher can bring the count
    // to 0.
    for (int t = 1; t < kThreads; ++t) object->AddRef();

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([object, &deletingReleases] {
            for (int i = 0; i < kRounds; ++i) {
                // The thread still holds its own reference during the churn, so the count never
                // falls below 1 here. With 8 threads it moves between 1 and 16.
                object->AddRef();
                object->Release();
            }
            // The object may be gone once this returns, so only the captured counter is used
            // afterwards.
            if (object->Release()) deletingReleases.fetch_add(1);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(deletingReleases.load(), 1);
    EXPECT_EQ(deletions.load(), 1);
}

TEST(RefCount, LastReleaseWhileAnotherReleaseIsInItsHookDoesNotDeleteUnderIt) {
    // Thread A drops a reference (2 -> 1) and, inside OnRelease(1), lets the main thread drop the last
    // one. The object must outlive A's hook and be deleted exactly once, after it.
    std::atomic<int> deletions{0};
    auto* object = new ThreadedHookRunner(&deletions);
    object->AddRef();

    std::promise<void> inHook, lastReleased;
    std::shared_future<void> lastReleasedSeen = lastReleased.get_future().share();
    // Starts at -1 so that a hook that never got this far cannot be mistaken for one that saw 0
    // deletions.
    std::atomic<int> deletionsSeenInHook{-1};
    object->onRelease = [&](int32_t count) {
        // The final Release also runs this hook, with count 0. Without this exit it would set the
        // promise a second time, which throws.
        if (count != 1) return;
        inHook.set_value();
        // The time limit turns a deadlock into a failed test. A failed ASSERT leaves only this
        // lambda.
        ASSERT_EQ(lastReleasedSeen.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        deletionsSeenInHook = deletions.load();
    };

    std::thread releaser([object] { EXPECT_FALSE(object->Release()); });
    // Waits until the releaser is inside its hook; otherwise the two Releases could simply run one
    // after the other and the overlap would go untested.
    ASSERT_EQ(inHook.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Answers true although the deletion itself may still be pending, because the other thread has
    // not left its hook.
    EXPECT_TRUE(object->Release());  // brings the count to 0
    lastReleased.set_value();
    // The deletion may happen on the releaser thread, so the counters are final only after the
    // join.
    releaser.join();
    EXPECT_EQ(deletionsSeenInHook.load(), 0);
    EXPECT_EQ(deletions.load(), 1);
}

// QV::Singleton: the instance is published from the start of construction to the end of destruction.
namespace {

class Probe;
// Kept outside the class because the probe no longer exists when the test reads it.
Probe* g_seen_in_destructor = nullptr;

class Probe : public QV::Singleton<Probe> {
public:
    // The Singleton base is constructed before this member, so the instance is already published
    // here.
    Probe() : seenInConstructor(GetInstance()) {}
    // The destructor body runs before that of the base, so the instance is still published at this
    // point.
    ~Probe() { g_seen_in_destructor = GetInstance(); }
    Probe* seenInConstructor;
};

TEST(Singleton, TheInstanceLivesFromConstructionToDestruction) {
    EXPECT_EQ(Probe::GetInstance(), nullptr);
    {
        // The inner scope destroys the probe before the checks that follow it.
        Probe probe;
        EXPECT_EQ(probe.seenInConstructor, &probe);
        EXPECT_EQ(Probe::GetInstance(), &probe);
    }
    EXPECT_NE(g_seen_in_destructor, nullptr);
    EXPECT_EQ(Probe::GetInstance(), nullptr);
}

}  // namespace
