// Class registry: registration replaces, creation checks the interface, failures answer false with null.
#include "engine/system/objects/qv_ClassFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace {
// Registers classes and sub-factories under string names, has the registry create by name through
// an interface pointer, and checks what comes back. The widgets derive from FactoryObjectBase,
// through which the registry handles them, and from IWidgetForFactory, which the caller asks for,
// so creation has to cross from one base to the other. Kind() and Owner() reveal which class was
// built and which registered argument reached its constructor. The tests share a live-object
// counter, which must be back at 0 once their objects are deleted, and one registry, so the names
// they register differ from test to test.
struct IWidgetForFactory {
    virtual ~IWidgetForFactory() = default;
    virtual std::string Kind() const = 0;
    virtual unsigned Owner() const = 0;
};

// No class here implements this interface, so asking for it gets past construction and fails at
// the interface check.
struct IGadgetForFactory {
    virtual ~IGadgetForFactory() = default;
};

// Changed by FactoryObjectBase alone, so it counts the live objects of all the derived test
// classes together; a leaked object leaves it above 0.
int g_factoryObjectsAlive = 0;
// Holds the pointer from the latest Initialise call, for comparison with the address a test gave
// to Create.
void* g_factoryLastArgument = nullptr;

// Counting in the base also covers a derived constructor that throws: the base is complete by
// then, so unwinding runs its destructor and the count falls back.
struct FactoryObjectBase : qvIClassFactoryBase {
    FactoryObjectBase() { ++g_factoryObjectsAlive; }
    ~FactoryObjectBase() override { --g_factoryObjectsAlive; }
    // The result 42 differs from the 0 the caller's variable starts with, so finding 42 there
    // proves that Create called this and passed its result out.
    int Initialise(void* argument) override {
        g_factoryLastArgument = argument;
        return 42;
    }
};

struct WidgetA final : FactoryObjectBase, IWidgetForFactory {
    explicit WidgetA(unsigned owner) : owner(owner) {}
    std::string Kind() const override { return "A"; }
    unsigned Owner() const override { return owner; }
    unsigned owner;
};

// Differs from WidgetA in Kind(), so a test can tell a replaced class from a merely replaced owner
// value.
struct WidgetB final : FactoryObjectBase, IWidgetForFactory {
    explicit WidgetB(unsigned owner) : owner(owner) {}
    std::string Kind() const override { return "B"; }
    unsigned Owner() const override { return owner; }
    unsigned owner;
};

// Accepts neither a name nor a value, so it can be built in one way only, whatever was registered
// along with it.
struct PlainWidget final : FactoryObjectBase, IWidgetForFactory {
    PlainWidget() = default;
    std::string Kind() const override { return "plain"; }
    unsigned Owner() const override { return 0; }
};

struct NotAGadget final : FactoryObjectBase {};

struct WidgetManager {
    int id;
};

// Keeps the manager pointer without owning it and reads the id at each Owner() call, so the
// manager must not be null and must outlive that call.
struct ManagedWidget final : FactoryObjectBase, IWidgetForFactory {
    explicit ManagedWidget(WidgetManager* manager) : manager(manager) {}
    std::string Kind() const override { return "managed"; }
    unsigned Owner() const override { return static_cast<unsigned>(manager->id); }
    WidgetManager* manager;
};

// Its allocation always fails, as when the engine heap is exhausted.
struct UnallocatableWidget final : FactoryObjectBase, IWidgetForFactory {
    // Because this form is noexcept, a null result makes the new-expression yield null and skip
    // the constructor, so the live count is not touched. Declaring it in the class also hides the
    // global forms: a plain new of this class would not compile.
    static void* operator new(size_t, const std::nothrow_t&) noexcept { return nullptr; }
    static void operator delete(void* p) noexcept { ::operator delete(p); }
    std::string Kind() const override { return "never"; }
    unsigned Owner() const override { return 0; }
};

// Reports its own destruction through a counter in the test, which must outlive it. This shows the
// moment at which the registry gives up a sub-factory.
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
    QV::ClassFactory::RegisterSubFactory("TestFactory.Replace", new SubFactorySpy(&firstDeleted));
    QV::ClassFactory::Register<WidgetA>("TestFactory.Replace", 7u);
    // The count is already 1 after the next registration of the name, so the replaced sub-factory
    // is deleted inside Register. The registry owns what it is handed, which is why the raw new
    // above has no delete here.
    EXPECT_EQ(firstDeleted, 1);
    QV::ClassFactory::Register<WidgetB>("TestFactory.Replace", 9u);

    IWidgetForFactory* widget = nullptr;
    int initialised = 0;
    int argument = 0;
    // The argument's address goes to the new object's Initialise, and that call's result comes
    // back through the last parameter.
    ASSERT_TRUE(QV::ClassFactory::Create("TestFactory.Replace", &argument, widget, &initialised));
    ASSERT_NE(widget, nullptr);
    // "B" with 9, not "A" with 7, shows that the class and its constructor argument were replaced
    // together.
    EXPECT_EQ(widget->Kind(), "B");
    EXPECT_EQ(widget->Owner(), 9u);
    EXPECT_EQ(initialised, 42);
    EXPECT_EQ(g_factoryLastArgument, &argument);
    // The caller owns the created object. Deleting through the interface works because its
    // destructor is virtual; the base destructor then lowers the live count.
    delete widget;
    EXPECT_EQ(g_factoryObjectsAlive, 0);
}

TEST(RefCountClassFactory, OwnerKinds) {
    QV::ClassFactory::Register<PlainWidget>("TestFactory.Void");
    WidgetManager manager{31};
    QV::ClassFactory::Register<ManagedWidget>("TestFactory.Pointer", &manager);

    IWidgetForFactory* widget = nullptr;
    // The last parameter can be left out when the result of Initialise is of no interest.
    ASSERT_TRUE(QV::ClassFactory::Create("TestFactory.Void", nullptr, widget));
    EXPECT_EQ(widget->Kind(), "plain");
    delete widget;
    ASSERT_TRUE(QV::ClassFactory::Create("TestFactory.Pointer", nullptr, widget));
    // The registered pointer reached the constructor unchanged, so Owner() reads 31 from the local
    // manager.
    EXPECT_EQ(widget->Owner(), 31u);
    delete widget;
    EXPECT_EQ(g_factoryObjectsAlive, 0);
}

// Covers four failures: wrong interface, no memory, unknown name and null sub-factory. Each must
// also overwrite the output pointer, so a caller can test either the result or the pointer.
TEST(RefCountClassFactory, FailuresAnswerFalseWithNull) {
    QV::ClassFactory::Register<NotAGadget>("TestFactory.NotAGadget");
    QV::ClassFactory::Register<UnallocatableWidget>("TestFactory.NoMemory");
    QV::ClassFactory::RegisterSubFactory("TestFactory.NullSubFactory", nullptr);

    // A non-null junk address, compared but not dereferenced, separates "set to null" from "left
    // alone"; starting from null would hide the difference.
    IGadgetForFactory* gadget = reinterpret_cast<IGadgetForFactory*>(0x10);
    // Wrong interface: the object was made, then deleted at once.
    EXPECT_FALSE(QV::ClassFactory::Create("TestFactory.NotAGadget", nullptr, gadget));
    EXPECT_EQ(gadget, nullptr);
    EXPECT_EQ(g_factoryObjectsAlive, 0);

    IWidgetForFactory* widget = reinterpret_cast<IWidgetForFactory*>(0x10);
    EXPECT_FALSE(QV::ClassFactory::Create("TestFactory.NoMemory", nullptr, widget));
    EXPECT_EQ(widget, nullptr);
    // The call before left null here, so the junk address has to be put back for the next check to
    // mean anything.
    widget = reinterpret_cast<IWidgetForFactory*>(0x10);
    EXPECT_FALSE(QV::ClassFactory::Create("TestFactory.Unregistered", nullptr, widget));
    EXPECT_EQ(widget, nullptr);
    widget = reinterpret_cast<IWidgetForFactory*>(0x10);
    EXPECT_FALSE(QV::ClassFactory::Create("TestFactory.NullSubFactory", nullptr, widget));
    EXPECT_EQ(widget, nullptr);
}

// The integers serve for their addresses alone. An unknown name finds null, and setting a name a
// second time replaces its pointer.
TEST(RefCountClassFactory, NamedObjectMap) {
    int jointCallBack = 0, other = 0;
    EXPECT_EQ(QV::ClassFactory::FindNamedObject("TestFactory.BreakJoint"), nullptr);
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
    // Parameters and members share their names; inside the initialisers, std::move(name) means the
    // parameter.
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
    // The constructor stores the slot's address but does not write to the slot, so a slot that
    // names the new object was filled in by the registry's creation code.
    explicit SlotWidget(SlotWidget** slot) : slot(slot) {}
    std::string Kind() const override { return "slot"; }
    unsigned Owner() const override { return 0; }
    SlotWidget** slot;
};

struct ThrowingWidget final : FactoryObjectBase, IWidgetForFactory {
    // Throws when the base is already built, so the live count goes from 0 to 1 and back to 0
    // during unwinding.
    ThrowingWidget() { throw std::runtime_error("no room"); }
    std::string Kind() const override { return "never"; }
    unsigned Owner() const override { return 0; }
};

// Drops Create's answer and returns the pointer, null on failure. The caller owns the object.
IWidgetForFactory* CreateWidget(const char* name) {
    IWidgetForFactory* widget = nullptr;
    QV::ClassFactory::Create(name, nullptr, widget);
    return widget;
}
}  // namespace

TEST(RefCountClassFactory, ConstructionFormsFollowWhatTheClassAccepts) {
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
        // The owner frees the object at the end of each pass, also when a failed ASSERT leaves the
        // test early.
        std::unique_ptr<IWidgetForFactory> widget(CreateWidget(c.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->Kind(), c.kind);
        EXPECT_EQ(widget->Owner(), c.owner);
    }
    // A true answer means the name was registered, so this both checks and clears the three
    // entries.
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
    // The interface is a second base and may lie at another address within the object, so the slot
    // is converted to the interface type before the comparison.
    EXPECT_EQ(static_cast<IWidgetForFactory*>(slot), second.get());
    EXPECT_EQ(static_cast<SlotWidget*>(second.get())->slot, &slot);
    EXPECT_TRUE(QV::ClassFactory::Unregister("TestFactory.Slot"));
}

// Two names share one class and one manager; removal goes by name, so the other entry keeps
// creating.
TEST(RefCountClassFactory, UnregisteringOneOfTwoNamesOfAClassLeavesTheOther) {
    WidgetManager manager{12};
    qvClassFactory::Register<ManagedWidget>("TestFactory.Breakable", &manager);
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
    // Unlike a failed allocation, which answers false, a constructor's exception leaves Create as
    // it is.
    EXPECT_THROW(QV::ClassFactory::Create("TestFactory.Throwing", nullptr, widget), std::runtime_error);
    EXPECT_EQ(g_factoryObjectsAlive, 0);
    // The registration survives the failed creation, so there is still an entry to remove.
    EXPECT_TRUE(QV::ClassFactory::Unregister("TestFactory.Throwing"));
}
