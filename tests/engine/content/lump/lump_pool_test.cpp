// Lump pools: growth, cloning of template hierarchies, giving lumps back (leaves first, ordinary lumps
// below pool lumps, lumps the dynamics side keeps), the deferred list and destruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/lump/qv_LumpPool.h"
#include "lump_TestSupport.h"

namespace qv_lump_pool_test {

using QV::Lump;
using qv_lumptest::CountingObject;
using qv_lumptest::HookSpy;

// What the bind hook saw: "<userWord>:<entry>" per call.
std::vector<std::string>& Binds() {
    // The hook is a lambda without captures and cannot hold a log of its own, so it reaches this
    // one through the function. The log outlives each test, which is why the fixture clears it.
    static std::vector<std::string> binds;
    return binds;
}

// The spy is declared before the pool and so exists before the constructor body replaces any hook.
// The destructor body then destroys the pool while the test's hooks are still installed.
class LumpPoolTest : public ::testing::Test {
protected:
    LumpPoolTest() {
        Binds().clear();
        qvLumpHooks& hooks = qv_Lump_GetHooks();
        hooks.dynPoolBindLump = [](Lump* lump, std::uint16_t entry) {
            Binds().push_back(std::to_string(lump->userWord) + ":" + std::to_string(entry));
        };
        // A user word of 99 plays the part of a lump that is still in use, so a test can keep or
        // let go of a lump by changing that word.
        hooks.lumpPoolKeeps = [](const Lump* lump) { return lump->userWord == 99; };
        qv_LumpPool_Init(&pool, nullptr);
    }
    ~LumpPoolTest() override { qv_LumpPool_Destroy(&pool); }

    // A pool lump tagged with word, under parent when given.
    Lump* Tagged(std::uint32_t word, Lump* parent = nullptr) {
        Lump* lump = qv_LumpPool_Acquire(&pool);
        // The word identifies the lump in the bind log and in ChildWords, as pool lumps have no
        // name.
        lump->userWord = word;
        if (parent) parent->AppendChild(lump);
        return lump;
    }
    static std::vector<std::uint32_t> ChildWords(const Lump* lump) {
        std::vector<std::uint32_t> words;
        for (const Lump* child = lump->firstChild; child; child = child->nextSibling) words.push_back(child->userWord);
        return words;
    }

    HookSpy spy;  // restores the hooks after the pool is gone
    qvLumpPool pool;
};

TEST_F(LumpPoolTest, ANewPoolHoldsAHundredAndGrowsOneAtATime) {
    EXPECT_EQ(pool.freeCount, 100);
    ASSERT_EQ(pool.allLumps.size(), 100u);
    for (const Lump* lump : pool.allLumps) {
        EXPECT_TRUE(lump->flags & Lump::POOL_OWNED);
        EXPECT_EQ(lump->name, nullptr);
    }
    std::vector<Lump*> taken;
    for (int i = 0; i < 101; ++i) taken.push_back(qv_LumpPool_Acquire(&pool));
    // The list counts lumps whether free or handed out, while freeCount covers the free ones, so
    // it reads 101 here against 0 below.
    EXPECT_EQ(pool.allLumps.size(), 101u) << "the 101st acquisition grows by exactly one";
    EXPECT_EQ(pool.freeCount, 0);
    // Unlike Acquire, TryAcquire does not grow an empty pool but returns null.
    EXPECT_EQ(qv_LumpPool_TryAcquire(&pool), nullptr);
    EXPECT_EQ(taken[0]->listNext, nullptr) << "a handed-out lump is off the chain";
    for (Lump* lump : taken) qv_LumpPool_Release(&pool, lump);
    EXPECT_EQ(pool.freeCount, 101);
}

TEST_F(LumpPoolTest, CloneTreeCopiesEachLumpAndReversesTheChildren) {
    Lump root_template("root");
    CountingObject* object = new CountingObject();
    root_template.SetObject(object);
    // Drops the creator's reference; the template's own keeps the object alive, and the clone adds
    // a second.
    object->Release();
    root_template.userWord = 7;
    root_template.ownerType = 48;
    root_template.poolIndex = 3;
    root_template.poolFlags = 0x21;
    qvM34 placed = root_template.localMatrix;
    placed.m[3][0] = 5.0f;
    root_template.SetMatrix(placed);
    for (std::uint32_t word : {1u, 2u, 3u}) {
        Lump* child = new Lump("child");
        child->userWord = word;
        root_template.AppendChild(child);
    }

    Lump* clone = qv_LumpPool_CloneTree(&pool, &root_template);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->object, object) << "the object is shared";
    EXPECT_EQ(object->attaches, 2);
    EXPECT_TRUE(clone->flags & Lump::POOL_OWNED);
    EXPECT_EQ(clone->userWord, 7u);
    EXPECT_EQ(clone->ownerType, 48u);
    EXPECT_EQ(clone->poolIndex, 3u);
    EXPECT_EQ(clone->poolFlags, 0x21u);
    EXPECT_EQ(clone->localMatrix.m[3][0], 5.0f);
    // The template's children were appended as 1, 2, 3, so code that depends on sibling order must
    // not expect the same order in a clone.
    EXPECT_EQ(ChildWords(clone), (std::vector<std::uint32_t>{3, 2, 1}));
    // The word is still 0 although the template's is 7: the clone is bound before its user word is
    // copied.
    EXPECT_EQ(Binds().front(), "0:3") << "bound to the template's pool entry";
    // Four lumps are taken from the hundred: the root and its three children.
    EXPECT_EQ(pool.freeCount, 96);

    qv_LumpPool_ReleaseTree(&pool, clone);
    EXPECT_EQ(pool.freeCount, 100);
    EXPECT_EQ(object->detaches, 1) << "told it is detached";
    EXPECT_EQ(object->refMirror, 1) << "the clone's reference is released";
    // The clone can still be read after its release because the pool keeps the lump's memory for
    // reuse.
    EXPECT_EQ(clone->object, nullptr);
    EXPECT_EQ(clone->firstChild, nullptr);
}

TEST_F(LumpPoolTest, ReleaseTreeGoesFromTheLeavesUpAndTakesOrdinaryLumpsOnlyBelowPoolLumps) {
    // Pool chain 1 -> 2 -> 3: unbound leaves first.
    Lump* top = Tagged(1);
    Lump* middle = Tagged(2, top);
    Tagged(3, middle);
    Binds().clear();
    qv_LumpPool_ReleaseTree(&pool, top);
    // Entry 0 unbinds. The hook still sees each lump's user word, so the words show the order: 3,
    // then 2, then 1.
    EXPECT_EQ(Binds(), (std::vector<std::string>{"3:0", "2:0", "1:0"}));
    EXPECT_EQ(pool.freeCount, 100);

    // An ordinary root holding a pool lump (with an ordinary lump below it) and an ordinary pair.
    Lump ordinary_root("root");
    Lump* pooled = Tagged(10, &ordinary_root);
    Lump* below_pooled = new Lump("below pool");
    pooled->AppendChild(below_pooled);
    Lump* plain = new Lump("plain");
    ordinary_root.AppendChild(plain);
    Lump* below_plain = new Lump("below plain");
    plain->AppendChild(below_plain);
    // The ordinary root is a starting point and is not taken itself. One pool lump is out, leaving
    // 99 free; taking back that lump and the ordinary one below it gives 101, more than the pool
    // began with.
    qv_LumpPool_ReleaseTree(&pool, &ordinary_root);
    EXPECT_EQ(pooled->parent, nullptr);
    EXPECT_EQ(below_pooled->parent, nullptr) << "taken back with its pool parent";
    EXPECT_EQ(pool.freeCount, 101);
    EXPECT_EQ(plain->parent, &ordinary_root) << "an ordinary lump under an ordinary parent stays";
    EXPECT_EQ(below_plain->parent, plain);
    // Taking it also removes it from the free chain, which must happen before the delete below, or
    // the chain would lead to a dead lump.
    EXPECT_EQ(qv_LumpPool_Acquire(&pool), below_pooled) << "the last one given back is handed out first";
    delete below_pooled;  // an ordinary lump: the pool never constructed it
}

TEST_F(LumpPoolTest, ALumpTheDynamicsSideKeepsIsSkippedWithItsSubtree) {
    Lump* parent = Tagged(1);
    Lump* kept = Tagged(99, parent);
    Lump* under_kept = Tagged(4, kept);
    Lump* sibling = Tagged(5, parent);
    // Release works through the subtree as well. Four lumps are out, so 96 are free; the parent
    // and its sibling child make 98, and the kept lump holds back itself and the one below it.
    qv_LumpPool_Release(&pool, parent);
    EXPECT_EQ(pool.freeCount, 98) << "the parent and its free sibling";
    EXPECT_EQ(sibling->parent, nullptr);
    EXPECT_EQ(kept->parent, parent) << "kept lumps stay attached";
    EXPECT_EQ(under_kept->parent, kept);
    // The kept subtree is the user's to give back once the dynamics side lets go.
    kept->userWord = 0;
    // With the word changed, the hook no longer holds the lump back, and it returns with its
    // child.
    qv_LumpPool_Release(&pool, kept);
    EXPECT_EQ(pool.freeCount, 100);
}

TEST_F(LumpPoolTest, ReleaseClearsTheOwnerWords) {
    Lump* lump = Tagged(1);
    int owner = 0;
    lump->owner = &owner;
    lump->ownerType = 32;
    lump->poolFlags = 0x3;
    lump->poolIndex = 9;
    qv_LumpPool_Release(&pool, lump);
    EXPECT_EQ(lump->owner, nullptr);
    EXPECT_EQ(lump->ownerType, 0u);
    EXPECT_EQ(lump->poolFlags, 0u);
    // The test's bind hook merely logs, so a cleared index could have come from nowhere but the
    // release itself.
    EXPECT_EQ(lump->poolIndex, 9u) << "the binding is the dynamics pool's to drop";
}

TEST_F(LumpPoolTest, DeferredLumpsWaitForTheSharedPool) {
    Lump* a = Tagged(1);
    Lump* b = Tagged(2);
    Lump holder("holder");
    holder.AppendChild(a);
    // A refused lump is left as it was, still attached, so the caller must look at the result
    // before letting go of it.
    EXPECT_FALSE(qv_LumpPool_DeferRelease(a)) << "no shared pool";
    EXPECT_EQ(a->parent, &holder);

    qv_LumpPool_SetShared(&pool);
    // The lump leaves its parent at once but joins the deferred chain, not the free one, so
    // freeCount stays at 98 until ReleaseDeferred runs.
    EXPECT_TRUE(qv_LumpPool_DeferRelease(a));
    EXPECT_TRUE(qv_LumpPool_DeferRelease(b));
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(pool.deferred, b);
    // New entries go to the front of the chain, so b leads to a.
    EXPECT_EQ(b->listNext, a);
    EXPECT_EQ(pool.freeCount, 98);
    qv_LumpPool_ReleaseDeferred(&pool);
    EXPECT_EQ(pool.deferred, nullptr);
    EXPECT_EQ(pool.freeCount, 100);
    // The chain is released last first, so its first lump is on top of the free list.
    EXPECT_EQ(qv_LumpPool_Acquire(&pool), b);
    EXPECT_EQ(qv_LumpPool_Acquire(&pool), a);

    // Destroying the pool releases what is still deferred.
    EXPECT_TRUE(qv_LumpPool_DeferRelease(a));
    EXPECT_TRUE(qv_LumpPool_DeferRelease(b));
    // The shared pointer is cleared first, so that nothing can be deferred to a pool that has been
    // destroyed.
    qv_LumpPool_SetShared(nullptr);
    qv_LumpPool_Destroy(&pool);
    EXPECT_EQ(pool.freeCount, 0);
    EXPECT_TRUE(pool.allLumps.empty());
    qv_LumpPool_Init(&pool, nullptr);  // for the fixture's own destroy
}

}  // namespace qv_lump_pool_test
