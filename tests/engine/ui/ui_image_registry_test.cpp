// The storage of the menu image list: keys, references taken by look-ups, collisions of two insertions,
// and what its destruction hands to the release queue.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/ui/services/qv_ZorvImageRegistry.h"
#include "engine/ui/services/qv_ZorvImageReleaseQueue.h"

namespace {

// Builds an entry that is not stored yet, keyed the way look-ups key their names, with the
// reference count it is to start with. Insert takes over its ownership.
std::unique_ptr<CZorvImageEntry> Entry(const char* name, int count) {
    auto entry = std::make_unique<CZorvImageEntry>(CZorvImageRegistry::MakeKey(name));
    entry->referenceCount.store(count);
    return entry;
}

}  // namespace

TEST(MenuImageRegistry, NamesWithOrWithoutExtensionFindOneEntryAndEachLookUpTakesAReference) {
    CZorvImageRegistry registry;
    bool inserted = false;
    CZorvImageEntry* stored = registry.Insert(Entry("Hud\\Icon.tdx", 1), &inserted);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(stored->name, "HUD\\ICON");
    // All three spellings reduce to the key HUD\ICON, upper case and without extension. The entry
    // starts at 1 and each of the three look-ups adds one, giving 4.
    for (const char* name : {"HUD\\ICON", "hud\\icon.img", "Hud\\Icon.tdx"}) EXPECT_EQ(registry.Find(name), stored) << name;
    EXPECT_EQ(stored->referenceCount.load(), 4);
    EXPECT_EQ(registry.Find("hud\\other"), nullptr);
    EXPECT_EQ(registry.Peek("hud\\icon"), stored);
    EXPECT_EQ(stored->referenceCount.load(), 4) << "a peek takes no reference";
}

TEST(MenuImageRegistry, ASecondInsertionOfANameGivesTheStoredEntryOneMoreReference) {
    CZorvImageRegistry registry;
    // Starts as true so that the false expected below can only have been written by Insert.
    bool inserted = true;
    CZorvImageEntry* first = registry.Insert(Entry("ui\\a", 1), &inserted);
    // The key is already stored, so the caller gets the first entry back, its count going from 1
    // to 2, and the entry passed in is not kept.
    CZorvImageEntry* second = registry.Insert(Entry("UI\\A.img", 1), &inserted);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->referenceCount.load(), 2);
    EXPECT_EQ(registry.GetCount(), 1u);
}

TEST(MenuImageRegistry, ReleasesStopAtZero) {
    CZorvImageRegistry registry;
    CZorvImageEntry* held = registry.Insert(Entry("held", 2), nullptr);
    CZorvImageEntry* idle = registry.Insert(Entry("idle", 0), nullptr);
    // Takes one reference from each entry that has any: "held" goes from 2 to 1, while "idle"
    // stays at 0 instead of going negative.
    registry.ReleaseAll();
    EXPECT_EQ(held->referenceCount.load(), 1);
    EXPECT_EQ(idle->referenceCount.load(), 0);
    registry.Release("idle");
    // Releasing a name that is not in the list does nothing.
    registry.Release("never stored");
    EXPECT_EQ(idle->referenceCount.load(), 0);
    // Releases alone leave an entry stored at zero; it goes only when a sweep such as this one
    // matches it.
    registry.EraseIf([](CZorvImageEntry& entry) { return entry.referenceCount.load() <= 0; });
    EXPECT_EQ(registry.Peek("idle"), nullptr);
    EXPECT_EQ(registry.Peek("held"), held);
}

TEST(MenuImageRegistry, DestructionHandsEveryHeldImageToTheReleaseQueue) {
    // The queue is shared by the whole process, so anything earlier tests left in it is released
    // before counting starts.
    CZorvImageReleaseQueue::Get().Drain();
    std::vector<qvImage*> images;
    {
        CZorvImageRegistry registry;
        for (const char* name : {"a", "b"}) {
            qvImage* image = qv_Image_Allocate(name);
            ASSERT_NE(image, nullptr);
            // One reference for the entry, one for this test to watch.
            ASSERT_NE(qv_Image_TryAddRef(image), nullptr);
            registry.Insert(Entry(name, 1), nullptr)->image.store(image);
            images.push_back(image);
        }
        // A colliding insertion's own image goes to the queue too.
        auto duplicate = Entry("a", 1);
        qvImage* extra = qv_Image_Allocate("a2");
        ASSERT_NE(qv_Image_TryAddRef(extra), nullptr);
        duplicate->image.store(extra);
        // Insert returns the stored "a" and discards the duplicate, whose image reference is
        // posted, not released on the spot. Only after the drain does the count of the extra image
        // fall from 2 to 1.
        registry.Insert(std::move(duplicate), nullptr);
        CZorvImageReleaseQueue::Get().Drain();
        EXPECT_EQ(extra->GetRefCount(), 1);
        qv_Image_Release(extra);
        for (qvImage* image : images) EXPECT_EQ(image->GetRefCount(), 2) << "the entries still hold theirs";
    }
    // Destroying the registry only posted the images; this drain drops the entries' references,
    // taking each count from 2 to 1.
    CZorvImageReleaseQueue::Get().Drain();
    for (qvImage* image : images) {
        EXPECT_EQ(image->GetRefCount(), 1) << "only the test's own reference is left";
        qv_Image_Release(image);
    }
}
