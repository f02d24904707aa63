// Lump lifetime: listeners, attached objects and materials, copies and destruction.
#include "engine/content/lump/lump_TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QV::Lump;
using qv_lumptest::CountingObject;
using qv_lumptest::HookSpy;
using qv_lumptest::RecordingListener;
using qv_lumptest::ScopedListener;

TEST(LumpLifetime, ListenersHearCreationLastAndTheParentDieBeforeItsChildren) {
    RecordingListener listener;
    ScopedListener installed(&listener);
    Lump* root = new Lump("root");
    root->AppendChild(new Lump("a"));
    root->AppendChild(new Lump("b"));
    root->firstChild->AppendChild(new Lump("a1"));
    // Destruction runs depth first with the parent reported before its children, so a1 comes
    // before b although it was created after it.
    delete root;
    const std::vector<std::string> expected = {"created root", "created a",   "created b",   "created a1",
                                               "destroyed root", "destroyed a", "destroyed a1", "destroyed b"};
    EXPECT_EQ(listener.events, expected);
}

TEST(LumpLifetime, AListenerAddedTwiceHearsTwiceAndRemovalTakesTheFirst) {
    RecordingListener first;
    RecordingListener second;
    Lump::AddLifeCycleListener(&first);
    Lump::AddLifeCycleListener(&second);
    Lump::AddLifeCycleListener(&first);
    // Null is accepted, and the counts below show that it adds no call.
    Lump::AddLifeCycleListener(nullptr);
    { Lump lump("x"); }
    // Each listing hears one creation and one destruction, so first gets 2 * 2 = 4 events and
    // second gets 2.
    EXPECT_EQ(first.events.size(), 4u);
    EXPECT_EQ(second.events.size(), 2u);
    Lump::RemoveLifeCycleListener(&first);
    { Lump lump("y"); }
    // One of the two listings is gone, so y adds 2 events and not 4. The lump z, made after the
    // remaining removals, adds none to either listener.
    EXPECT_EQ(first.events.size(), 6u);
    Lump::RemoveLifeCycleListener(&first);
    Lump::RemoveLifeCycleListener(&second);
    Lump::RemoveLifeCycleListener(&second);  // absent: nothing
    { Lump lump("z"); }
    EXPECT_EQ(first.events.size(), 6u);
    EXPECT_EQ(second.events.size(), 4u);
}

TEST(LumpLifetime, AttachingObjectsFramesEachAttachmentAndCountsReferences) {
    bool firstDeleted = false;
    auto* first = new CountingObject(&firstDeleted);
    auto* second = new CountingObject();
    {
        Lump lump("holder");
        lump.SetObject(first);
        // One reference is the creator's and the other the lump's.
        EXPECT_EQ(first->refMirror, 2);
        EXPECT_EQ(first->attaches, 1);
        EXPECT_EQ(first->setLumps, 1);
        EXPECT_EQ(first->lastLump, &lump);

        // The same object again: no detach, no attach, no count change.
        lump.SetObject(first);
        EXPECT_EQ(first->refMirror, 2);
        EXPECT_EQ(first->attaches, 1);
        EXPECT_EQ(first->detaches, 0);

        // After this the pointer is good only while the lump keeps the object; the next SetObject
        // deletes it, and only the flag may be read from then on.
        first->Release();  // the lump now holds the only reference
        lump.SetObject(second);
        EXPECT_TRUE(firstDeleted);
        EXPECT_EQ(second->attaches, 1);
        EXPECT_EQ(second->refMirror, 2);  // its creator's and the lump's
    }
    // Leaving the scope destroyed the lump, which detached the object and gave back its reference,
    // so the creator's is left.
    EXPECT_EQ(second->detaches, 1);
    EXPECT_EQ(second->refMirror, 1);
    second->Release();
}

TEST(LumpLifetime, MaterialOverridesMoveTheirCountedReference) {
    // Declared before the lumps, so it is destroyed after them and still sees the references they
    // give back.
    HookSpy spy;
    QV::Material* red = spy.MaterialAt(0);
    QV::Material* blue = spy.MaterialAt(1);
    Lump root("root");
    Lump* child = new Lump("child");
    root.AppendChild(child);

    root.SetMaterial(red);
    EXPECT_EQ(spy.materialCounts[0], 1);
    root.SetMaterial(red);  // held already: the count stays, even as the only reference
    EXPECT_EQ(spy.materialCounts[0], 1);
    Lump::SetColourRecursive(&root, {0.5f, 0.5f, 0.5f, 1.0f});
    root.SetMaterialRecursive(red);
    // The root holds red already and keeps its one reference, so the recursive call adds just the
    // child's.
    EXPECT_EQ(spy.materialCounts[0], 2);
    EXPECT_EQ(root.GetMaterial(), red);
    EXPECT_EQ(child->colour.r, 0.5f);

    // Red drops from 2 to 0 and blue rises from 0 to 2, although the result is 0: it does not
    // count the overrides that were changed.
    EXPECT_EQ(Lump::ReplaceMaterialEverywhere(&root, red, blue), 0);  // no models below
    EXPECT_EQ(spy.materialCounts[0], 0);
    EXPECT_EQ(spy.materialCounts[1], 2);
    EXPECT_EQ(Lump::ReplaceMaterialEverywhere(nullptr, red, blue), 0);
    child->SetMaterial(nullptr);
    EXPECT_EQ(spy.materialCounts[1], 1);
}

TEST(LumpLifetime, CopiesShareObjectsKeepChildOrderAndLeaveTheOctreeBehind) {
    HookSpy spy;
    auto* object = new CountingObject();
    Lump source("source");
    source.SetObject(object);
    object->Release();
    source.flags |= Lump::HAS_OCTREE | Lump::NO_SAVE;
    source.poolIndex = 7;
    source.userWord = 0x1234;
    source.storedScalar = 2.5f;
    source.flags2 = 3;
    // Any non-null value would do; it is set so that the null owner of the copy below means
    // something.
    source.owner = &source;
    source.SetMatrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 5, 6}}});
    source.AppendChild(new Lump("first"));
    source.AppendChild(new Lump("second"));

    Lump* copy = Lump::CloneConstruct(source);
    EXPECT_STREQ(copy->name, "source");
    EXPECT_EQ(copy->object, object);
    // The object is shared and not cloned: one reference is the source's, the other the copy's.
    EXPECT_EQ(object->refMirror, 2);
    // The copy carries HAS_OCTREE together with a null octree, so the flag alone does not prove
    // that there is an octree to use.
    EXPECT_TRUE(copy->flags & Lump::HAS_OCTREE);
    EXPECT_TRUE(copy->flags & Lump::NO_SAVE);
    EXPECT_EQ(copy->octree, nullptr);
    EXPECT_EQ(copy->poolIndex, 7);
    EXPECT_EQ(copy->userWord, 0x1234u);
    // The stored scalar, the second flag word and the owner start afresh in a copy, whereas the
    // pool index and the user word above are taken over.
    EXPECT_EQ(copy->storedScalar, 0.0f);
    EXPECT_EQ(copy->flags2, 0);
    EXPECT_EQ(copy->owner, nullptr);
    EXPECT_EQ(copy->localMatrix.m[3][2], 6.0f);
    ASSERT_EQ(Lump::GetChildCount(copy), 2);
    EXPECT_STREQ(copy->GetChild(0)->name, "first");
    EXPECT_STREQ(copy->GetChild(1)->name, "second");
    // Children are copied as lumps of their own, so deleting the copy leaves those of the source
    // alone.
    EXPECT_NE(copy->GetChild(0), source.GetChild(0));
    EXPECT_EQ(spy.calls.front(), "bind 7");
    delete copy;
    EXPECT_EQ(object->refMirror, 1);
}

TEST(LumpLifetime, DestructionLetsTheSubsystemsGoFirst) {
    HookSpy spy;
    Lump* lump = new Lump("dying");
    lump->flags |= Lump::HAS_OCTREE;
    // The address is borrowed from the spy and there is no octree behind it, so nothing on this
    // path may read through it.
    lump->octree = reinterpret_cast<qvOctree*>(&spy);
    delete lump;
    // Each call still reports the name, so the name has to outlive all three steps of the
    // teardown.
    const std::vector<std::string> expected = {"teardown dying", "octree dying", "vfx dying"};
    EXPECT_EQ(spy.calls, expected);
}

TEST(LumpLifetime, FlagWordsChangeByOperation) {
    struct Case {
        int word, operation;
        std::uint32_t value;
        std::uint32_t flags;
        std::uint16_t flags2;
    };
    // Word 0 is flags and word 1 is flags2; any other word changes nothing. Operations 0 to 3 set,
    // AND, OR and XOR, and 4 does nothing. From 0x0F, XOR with 0xFF gives 0xF0, where clearing
    // would give 0. Setting flags2 to 0x12345 keeps the low 16 bits, 0x2345.
    const Case cases[] = {
        {0, 0, 0x10, 0x10, 0x0F},     {0, 1, 0x3, 0x1, 0x0F},      {0, 2, 0x100, 0x105, 0x0F},
        {0, 3, 0x5, 0x0, 0x0F},       {1, 0, 0x12345, 0x5, 0x2345}, {1, 1, 0x3, 0x5, 0x03},
        {1, 2, 0x30, 0x5, 0x3F},      {1, 3, 0xFF, 0x5, 0xF0},      {2, 0, 0x1, 0x5, 0x0F},
        {0, 4, 0x1, 0x5, 0x0F},
    };
    for (const Case& c : cases) {
        Lump lump("flags");
        lump.flags = 0x5;
        lump.flags2 = 0x0F;
        lump.ModifyFlags(c.word, c.operation, c.value);
        EXPECT_EQ(lump.flags, c.flags) << c.word << "/" << c.operation;
        EXPECT_EQ(lump.flags2, c.flags2) << c.word << "/" << c.operation;
    }
}

TEST(LumpLifetime, RecursiveSettersReachTheSubtreeAndAcceptNull) {
    Lump root("root");
    root.ownerType = 0xAABBCC00;
    Lump* child = new Lump("child");
    root.AppendChild(child);
    child->flags |= Lump::NO_SAVE | Lump::SCALED;
    int ownerObject = 0;
    Lump::SetOwnerTypeRecursive(&root, 32);
    Lump::SetOwnerRecursive(&root, &ownerObject);
    Lump::ClearFlagsRecursive(&root, Lump::NO_SAVE);
    Lump::SetMirroredRecursive(&root);
    // Only the low byte is replaced: 32 is 0x20, and the upper three bytes of the root stay as
    // they were.
    EXPECT_EQ(root.ownerType, 0xAABBCC20u);
    EXPECT_EQ(child->ownerType, 32u);
    EXPECT_EQ(child->owner, &ownerObject);
    // The mask picks out the three flags of interest: NO_SAVE is gone, SCALED has survived the
    // clearing and MIRRORED is new.
    EXPECT_EQ(child->flags & (Lump::NO_SAVE | Lump::SCALED | Lump::MIRRORED), Lump::SCALED | Lump::MIRRORED);
    Lump::SetOwnerTypeRecursive(nullptr, 1);
    Lump::SetOwnerRecursive(nullptr, nullptr);
    Lump::ClearFlagsRecursive(nullptr, 1);
    Lump::SetColourRecursive(nullptr, {});
}

TEST(LumpLifetime, TheLightListTakesUpToFourLightsOfTheKnownKinds) {
    HookSpy spy;  // the stand-in light kind is the low nibble of the light's address
    class LightObject : public CountingObject {
    public:
        explicit LightObject(std::uintptr_t kind) : m_kind(kind) {}
        // The pointer is a number in disguise: 0x1000 + 2 gives kind 2. It must never be
        // dereferenced.
        QV::Light* AsLight() override { return reinterpret_cast<QV::Light*>(0x1000 + m_kind); }

    private:
        std::uintptr_t m_kind;
    };
    Lump lit("lit");
    // A null light still creates the list, which stays empty.
    lit.AddLight(nullptr, 0);
    ASSERT_NE(lit.lightList, nullptr);
    EXPECT_EQ(lit.lightList->count, 0);

    std::vector<Lump*> lights;
    // Kind 3 is refused, so 0, 1, 2 and 2 fill the four places and the final 1 finds no room.
    // Hence entry 3 is the light at index 4.
    const std::uintptr_t kinds[] = {0, 3, 1, 2, 2, 1};
    for (std::uintptr_t kind : kinds) {
        Lump* light = new Lump("light");
        auto* object = new LightObject(kind);
        light->SetObject(object);
        object->Release();
        lights.push_back(light);
        lit.AddLight(light, static_cast<std::uint32_t>(kind));
    }
    Lump plain("no object");
    lit.AddLight(&plain, 9);
    ASSERT_EQ(lit.lightList->count, 4);
    EXPECT_EQ(lit.lightList->entries[0].lightLump, lights[0]);
    EXPECT_EQ(lit.lightList->entries[1].lightLump, lights[2]);  // kind 3 refused
    EXPECT_EQ(lit.lightList->entries[3].lightLump, lights[4]);
    lit.ResetLightList();
    EXPECT_EQ(lit.lightList->count, 0);
    // The list never owned the lights, so the test deletes them, after the reset has dropped them
    // from it.
    for (Lump* light : lights) delete light;
}

TEST(LumpObjects, TheBaseAnswersNeutrallyAndAdaptersForwardGeometryOnly) {
    class Plain : public QV::LumpObject {
    public:
        Plain() : QV::LumpObject(0) {}
        void Serialise(Lump*, QV::LumpWriter&) override {}
        // Returns its own address as a recognisable value, so that the adapter's answer can be
        // traced to it; it is compared and never read through.
        QV::Model* GetModel() override { return reinterpret_cast<QV::Model*>(this); }
    };
    CountingObject base;
    EXPECT_EQ(base.GetModel(), nullptr);
    EXPECT_EQ(base.AsModel(), nullptr);
    EXPECT_EQ(base.AsLight(), nullptr);
    EXPECT_EQ(base.AsSkinnedModel(), nullptr);
    EXPECT_STREQ(base.GetName(), "unknown");
    EXPECT_FALSE(base.IsLitBy(nullptr, nullptr));
    EXPECT_EQ(base.TestVisibility(nullptr, nullptr, 0), 4);
    EXPECT_EQ(base.TestSweptVisibility(nullptr, nullptr, nullptr, 0), 4);
    // The base does not make a copy but hands out itself with one more reference, which the caller
    // has to release. As the object is a local, its count must not fall to zero before the scope
    // ends.
    QV::LumpObject* same = base.Instantiate();
    EXPECT_EQ(same, &base);
    EXPECT_EQ(base.refMirror, 2);
    same->Release();

    auto* inner = new Plain();
    auto* adapter = new QV::LumpObjectAdapter(inner);
    EXPECT_EQ(adapter->GetModel(), reinterpret_cast<QV::Model*>(inner));
    // The adaptee does answer GetModel, but the adapter itself does not pass for a model, and its
    // name and class are not taken from the adaptee either.
    EXPECT_EQ(adapter->AsModel(), nullptr);
    EXPECT_STREQ(adapter->GetName(), "unknown");
    EXPECT_EQ(adapter->GetObjectClass(), 0);
    // Setting the adaptee it already has must not lose the reference that keeps the object alive
    // once the creator's is dropped on the next line.
    adapter->SetAdaptee(inner);
    inner->Release();  // the adapter keeps it alive
    EXPECT_EQ(adapter->GetAdaptee(), inner);
    adapter->Release();
}
