// Menu properties: values and conversions, change flags, containers and the change walks over them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_PropertyWalks.h"
#include "engine/ui/properties/qv_ZorvProperties.h"

namespace {

// Keys are hashes that start from 0. "*" is hashed like a name, and hasChanged takes the result as
// a question about the whole set.
CZorvPropertyIndex Key(const char* name) { return qv_CrcKey_Continue(name, 0); }

// Numbers outside the known kinds, on either side of the range, still get a printable name and
// never null.
TEST(PropertyWatch, KindsHaveTheirNames) {
    const struct {
        std::int32_t kind;
        const char* name;
    } cases[] = {{0, "QV_PROPERTY_WATCH_NONE"}, {1, "QV_PROPERTY_WATCH_NORMAL"}, {2, "QV_PROPERTY_WATCH_NETWORK"},
                 {3, "UNKNOWN"}, {-1, "UNKNOWN"}};
    for (const auto& c : cases) EXPECT_STREQ(qv_PropertyWatch_Name(c.kind), c.name) << c.kind;
}

// A reader converts from whatever type is held and leaves that type alone. One property is used
// throughout, so each setter must also drop the value before it.
TEST(ZorvProperty, ReadersConvertAsTheTypeTableSays) {
    CZorvProperty p;
    p.setString("12abc");
    // Reading a number from text stops at the first character that is not a digit, so "12abc"
    // gives 12.
    EXPECT_EQ(p.getS32(), 12);
    EXPECT_EQ(p.getU64(), 12u);
    EXPECT_FALSE(p.getBool());
    p.setString("-1");
    EXPECT_EQ(p.getS32(), -1);
    // -1 passes through unsigned 32 bits and becomes 4294967295. A float cannot hold that exactly,
    // but the expected literal rounds the same way, so the two are equal.
    EXPECT_EQ(p.getFloat(), 4294967295.0f);
    EXPECT_EQ(p.getS64(), 4294967295LL);  // atoi taken as unsigned 32-bit
    p.setFloat(3.9f);
    // Floats are cut toward zero and not rounded down: 3.9 gives 3, and -3.9 below gives -3, not
    // -4.
    EXPECT_EQ(p.getS32(), 3);
    EXPECT_EQ(p.getU64(), 3u);
    p.setFloat(-3.9f);
    EXPECT_EQ(p.getS32(), -3);
    EXPECT_EQ(p.getS64(), -3);
    // A property that holds no text reads as an empty string and not as null, so a caller can use
    // the result directly.
    EXPECT_STREQ(p.getString(), "");
    p.setS32(-2);
    EXPECT_EQ(p.getU64(), 0xFFFFFFFFFFFFFFFEull);  // sign-extended
    EXPECT_EQ(p.getS16(), -2);
    p.setU32(0xFFFFFFFEu);
    EXPECT_EQ(p.getU64(), 0xFFFFFFFEull);  // zero-extended
    p.setU64(0x1234567800000001ull);
    // Narrowing keeps the low 32 bits: 0x1234567800000001 becomes 1 and the upper half is lost
    // without notice.
    EXPECT_EQ(p.getU32(), 1u);
    EXPECT_TRUE(p.getBool());
    p.setBool(true);
    EXPECT_EQ(p.getFloat(), 1.0f);
    EXPECT_EQ(p.getType(), kQvPropertyType_Bool);
    int object = 0;
    p.setPointer(&object);
    EXPECT_EQ(p.getPointer(), &object);
    EXPECT_EQ(p.getS32(), 0);
    p.setWideString(u"wide");
    EXPECT_EQ(std::u16string(p.getWideString()), u"wide");
    // A pointer is given out only while the property holds one; the wide text written last must
    // not be read as an address.
    EXPECT_EQ(p.getPointer(), nullptr);

    const std::string long_text(600, 'x');
    p.setString(long_text.c_str());
    EXPECT_EQ(std::string(p.getString()), long_text.substr(0, CZorvProperty::kMaxTextLength));
}

// Two flags make up the cycle: an effective write sets changed, latching adds notifying, and
// clearing a notifying property drops both. A clear without a latch does nothing, so a change
// nobody has been told about is not lost.
TEST(ZorvProperty, OnlyEffectiveWritesMarkChangedAndNotChangesWhileNotifying) {
    CZorvProperty p(Key("speed"));
    EXPECT_EQ(p.getIndex(), Key("speed"));
    EXPECT_FALSE(p.isChanged());
    p.setS32(5);
    EXPECT_TRUE(p.isChanged());
    p.clearIfNotified();  // not notifying: nothing
    EXPECT_TRUE(p.isChanged());
    p.latchIfChanged();
    EXPECT_TRUE(p.isNotifying());
    p.setS32(5);  // the same value: nothing
    EXPECT_TRUE(p.isChanged());
    p.setS32(6);  // changed again while its change is reported: not reported again
    EXPECT_FALSE(p.isChanged());
    p.clearIfNotified();
    EXPECT_FALSE(p.isChanged());
    EXPECT_FALSE(p.isNotifying());
    // This raises the flag without a new value, for a change that a comparison of values would
    // miss.
    p.markChanged();
    EXPECT_TRUE(p.isChanged());

    // A copy takes the value but not the place in a set: its key is 0, whatever the source was
    // filed under.
    CZorvProperty copy(p);
    EXPECT_EQ(copy.getS32(), 6);
    EXPECT_EQ(copy.getIndex(), 0u);
}

TEST(PropertyWalks, ASetWithoutChangesStaysUnseen) {
    CZorvProperties set;
    set.getProperty(Key("a"))->setS32(1);
    set.getProperty(Key("b"))->setString("x");
    qv_PropertySet_MarkSeen(set);
    qv_PropertySet_ClearSeen(set);  // both were changed and seen: now clean
    EXPECT_FALSE(qv_PropertySet_AnyChanged(set));

    // The second round finds nothing changed, so it must mark nothing as seen; otherwise a quiet
    // set would be reported on each pass.
    qv_PropertySet_MarkSeen(set);
    EXPECT_FALSE(qv_PropertySet_AnySeen(set));
    EXPECT_FALSE(qv_PropertySet_AnyChanged(set));
    EXPECT_FALSE(set.hasChanged(Key("*")));
}

// The chain is outer, middle, inner, leaf. Only the leaf holds a plain value, so whatever outer
// reports has to come up through two container properties.
TEST(PropertyWalks, ChangesAreMarkedSeenThenClearedAndNestedSetsAnswerForThemselves) {
    CZorvProperties outer, middle, inner;
    inner.getProperty(Key("leaf"))->setS32(1);
    middle.getProperty(Key("inner"))->setContainer(&inner);
    outer.getProperty(Key("middle"))->setContainer(&middle);
    outer.getProperty(Key("plain"));  // type none, unchanged
    // The first clear has no effect, because the leaf is changed but not yet latched; the latch
    // and the second clear do the work. Outer is then unchanged although setContainer was called
    // twice, so a container property answers with the state of its set.
    inner.clearNotified();
    inner.latchChanged();
    inner.clearNotified();
    EXPECT_FALSE(qv_PropertySet_AnyChanged(outer));

    inner.findProperty(Key("leaf"))->setS32(2);
    // The write touched only the leaf. Outer is asked and finds it by walking down, so no set has
    // to tell its parent about a change.
    EXPECT_TRUE(qv_PropertySet_AnyChanged(outer));
    EXPECT_TRUE(outer.findProperty(Key("middle"))->isChanged());
    EXPECT_FALSE(qv_PropertySet_AnySeen(outer));

    // Marking starts at outer and goes down to the leaf, so a single call covers the whole tree.
    qv_PropertySet_MarkSeen(outer);
    EXPECT_TRUE(inner.findProperty(Key("leaf"))->isNotifying());
    EXPECT_TRUE(qv_PropertySet_AnySeen(outer));
    EXPECT_TRUE(outer.hasChanged(Key("middle")));
    EXPECT_TRUE(outer.hasChanged(Key("*")));
    EXPECT_FALSE(outer.hasChanged(Key("plain")));
    // Key 0 names no property and gets a no, even while the set has changes to report.
    EXPECT_FALSE(outer.hasChanged(0));

    qv_PropertySet_ClearSeen(outer);
    EXPECT_FALSE(qv_PropertySet_AnySeen(outer));
    EXPECT_FALSE(qv_PropertySet_AnyChanged(outer));
    EXPECT_FALSE(inner.findProperty(Key("leaf"))->isChanged());
}

TEST(ZorvProperties, PropertiesAreMadeOnDemandAndOwned) {
    CZorvProperties set;
    EXPECT_EQ(set.findProperty(Key("x")), nullptr);
    CZorvProperty* made = set.getProperty(Key("x"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getType(), kQvPropertyType_None);
    // Asking again returns the same object, so a caller may hold on to the pointer, but only until
    // the property is removed: the set owns it.
    EXPECT_EQ(set.getProperty(Key("x")), made);
    EXPECT_EQ(set.createProperty(Key("y"))->getIndex(), Key("y"));
    EXPECT_EQ(set.count(), 2u);
    set.removeProperty(Key("x"));
    // Removing a key that is not there is allowed and leaves the count alone, which drops from 2
    // to 1 through the first removal only.
    set.removeProperty(Key("absent"));
    EXPECT_EQ(set.count(), 1u);
    set.deleteAll();
    EXPECT_EQ(set.count(), 0u);
    EXPECT_EQ(set.GetKind(), QV_PROPERTY_WATCH_NORMAL);
}

// Writers change values while readers walk and the notification passes run; the flags are read and
// written only under the properties' locks.
TEST(PropertyWalks, WalksRunBesideConcurrentReadersAndWriters) {
    CZorvProperties set, nested;
    // Keys start at 1 because 0 stands for no property. All properties exist before the threads
    // start, and the threads only look them up, so values and flags change during the run but not
    // the sets themselves.
    for (int i = 0; i < 16; ++i) set.getProperty(static_cast<CZorvPropertyIndex>(i + 1))->setS32(i);
    for (int i = 0; i < 4; ++i) nested.getProperty(static_cast<CZorvPropertyIndex>(i + 1))->setS32(i);
    set.getProperty(100)->setContainer(&nested);

    std::atomic<bool> stop{false};
    std::atomic<int> walks{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                qv_PropertySet_AnySeen(set);
                qv_PropertySet_AnyChanged(set);
                walks.fetch_add(1);
            }
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < 2000; ++round) {
            // The keys go round: property 1 gets 0, 16, 32 and so on, so nearly all writes bring a
            // new value and touch the flags.
            set.findProperty(static_cast<CZorvPropertyIndex>(round % 16 + 1))->setS32(round);
            nested.findProperty(static_cast<CZorvPropertyIndex>(round % 4 + 1))->setS32(round);
        }
    });
    // The loop runs at least 500 passes and goes on until the readers have finished 100 walks
    // together; otherwise a slow thread start could let the passes end before any walk ran.
    for (int pass = 0; pass < 500 || walks.load() < 100; ++pass) {
        qv_PropertySet_MarkSeen(set);
        qv_PropertySet_ClearSeen(set);
    }
    // The writer was added last and ends by itself, so it is joined first. The readers loop until
    // stop is set, and joining them before that would wait forever.
    threads.back().join();
    threads.pop_back();
    stop.store(true);
    for (auto& thread : threads) thread.join();

    // Quiet again: one latch and clear leaves nothing changed.
    set.latchChanged();
    // A write that came after the last pass may still be flagged. With all threads joined nothing
    // can add another, so one round has to be enough, the nested set included.
    set.clearNotified();
    EXPECT_FALSE(set.anyChanged());
    EXPECT_FALSE(set.anyNotifying());
}

}  // namespace
