// Substances: built-in names and values, combined pair values, the slot and pair tables, bad indices.
#include "engine/physics/substances/qv_Substances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

// Each test starts from a freshly filled substance table, with the built-ins in slots 0 to 43, so
// that the first record a test adds lands in slot 44. Tests build descriptions with With(), add
// them or set them as pair overrides, and read the results back through the lookup and combining
// calls. The table is shared by the whole process, so SetUp and TearDown both restart it and no
// test depends on another's slots. The combining rules are also checked on bare records, without
// the fixture.
class SubstancesTest : public ::testing::Test {
protected:
    // The shut-down comes first because an earlier test or other code may have left the table
    // initialised. If Init fails, the ASSERT stops the test body from running against an unfilled
    // table.
    void SetUp() override {
        qv_Substance_Shutdown();
        ASSERT_EQ(qv_Substance_Init(), 0);
    }
    void TearDown() override {
        // Everything a test added goes with the built-ins.
        for (int slot = 0; slot < kQvSubstanceSlots; ++slot) qv_Substance_Remove(slot);
        qv_Substance_Shutdown();
        // The loop above also covers the built-in slots, so the table has to be filled again for
        // whatever runs next in this process.
        qv_Substance_Init();
    }
    // Both frictions are 0.5, so two such records combine to sqrt(0.5 * 0.5) = 0.5 and a friction
    // override stands out. The name is kept as a bare pointer, so it must outlive the description;
    // the callers pass literals.
    static qvSubstanceDesc With(float restitution, std::uint8_t no_clamp = 0, const char* name = nullptr) {
        qvSubstanceDesc d{};
        d.restitution = restitution;
        d.noClamp = no_clamp;
        d.staticFriction = d.dynamicFriction = 0.5f;
        d.name = name;
        return d;
    }
};

TEST_F(SubstancesTest, BuiltInNamesLabelsAndIds) {
    // An index of -1 is a proper answer for "none", and an unknown name gives 0, which is also
    // DEFAULT's slot. Only the error value tells a miss from a hit.
    struct Case {
        const char* name;
        std::int32_t index;
        int error;
    } cases[] = {{"none", -1, 0}, {"None", -1, 0}, {"NONE", -1, 0}, {"water", 17, 0},
                 {"Road_Tarmac", 32, 0}, {"mud2", 0, 57}, {"", 0, 57}};
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a call that leaves the error unwritten on success
        // is caught too.
        int error = -5;
        EXPECT_EQ(qv_Substance_FindBuiltIn(c.name, &error), c.index) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    EXPECT_EQ(qv_Substance_IndexOf("mud2"), 0);
    EXPECT_EQ(qv_Substance_IndexOf("wet_sand"), 43);
    // Negative indices are named NONE, while a slot past the built-ins with nothing in it falls
    // back to DEFAULT.
    EXPECT_EQ(qv_Substance_NameOf(-1), "NONE");
    EXPECT_EQ(qv_Substance_NameOf(-7), "NONE");
    EXPECT_EQ(qv_Substance_NameOf(44), "DEFAULT");
    EXPECT_EQ(qv_Substance_NameOf(16), "STONE");
    EXPECT_EQ(qv_Substance_FindByLabel("astroturf(TM)"), 22);
    EXPECT_EQ(qv_Substance_FindByLabel("no such label"), 0);

    // Every built-in: its slot is its table position, its id is unique, and its label leads back to it.
    std::set<int> ids;
    for (int i = 0; i < kQvSubstanceBuiltIns; ++i) {
        ASSERT_TRUE(qv_Substance_IsBuiltIn(i));
        ASSERT_TRUE(qv_Substance_IsUsed(i));
        const int id = qv_Substance_GetId(i);
        // insert() reports false for an id already seen. Ids are not slot numbers: slot 6 has id 7
        // and slot 15 has id 21, so the label lookup below has to lead back to the slot, not to
        // the id.
        EXPECT_TRUE(ids.insert(id).second) << i;
        EXPECT_EQ(qv_Substance_FindByLabel(qv_Substance_LabelOfId(id)), i) << i;
        EXPECT_EQ(qv_Substance_FindRecord(qv_Substance_NameOf(i)), qv_Substance_Get(i)) << i;
        int error = 0;
        EXPECT_EQ(qv_Substance_FindBuiltIn(qv_Substance_NameOf(i), &error), i);
    }
    EXPECT_FALSE(qv_Substance_IsBuiltIn(44));
}

TEST_F(SubstancesTest, SpotValuesOfTheTable) {
    // The values are compared exactly, as stored. Slot 6 keeps its restitution of -1 here; a
    // negative value is only brought up to 0 when a pair is combined.
    struct Row {
        int slot;
        std::uint16_t id;
        float density, st, dy, restitution, mag, wave, irregular, p1, p2;
        std::uint8_t flags;
    } rows[] = {
        {0, 1, 1000, 0.3f, 0.3f, 0, 0, 0, 0, 0.5f, 0, 0},
        {6, 7, 900, 0.5f, 0.5f, -1, 0, 0, 0, 0, 0, 0},
        {15, 21, 2300, 0.67f, 0.5f, 0.77f, 0.005f, 0.02f, 80, 0.9f, 0, 0},
        {17, 23, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 3},
        {28, 15, 2000, 0.25f, 0.21f, 0.55f, 0, 0, 0, 0.2f, 0.5f, 0},
        {39, 37, 3000, 1, 1, 0, 0.05f, 0.02f, 20, 0.9f, 0, 0},
        {40, 25, 950, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0},
        {43, 45, 3750, 0.25f, 0.17f, 0, 0.05f, 1, 50, 0.6f, 0, 0},
    };
    for (const Row& r : rows) {
        const qvSubstance* s = qv_Substance_Get(r.slot);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->id, r.id) << r.slot;
        EXPECT_EQ(s->density, r.density) << r.slot;
        EXPECT_EQ(s->staticFriction, r.st) << r.slot;
        EXPECT_EQ(s->dynamicFriction, r.dy) << r.slot;
        EXPECT_EQ(s->restitution, r.restitution) << r.slot;
        EXPECT_EQ(s->bumpMagnitude, r.mag) << r.slot;
        EXPECT_EQ(s->bumpWavelength, r.wave) << r.slot;
        EXPECT_EQ(s->bumpIrregularity, r.irregular) << r.slot;
        EXPECT_EQ(s->parameter1, r.p1) << r.slot;
        EXPECT_EQ(s->parameter2, r.p2) << r.slot;
        EXPECT_EQ(s->flags, r.flags) << r.slot;
        EXPECT_EQ(s->noClamp, 0) << r.slot;
    }
}

TEST_F(SubstancesTest, CombinedValuesOfTwoSubstances) {
    const int a = qv_Substance_Add(With(0.8f));
    const int b = qv_Substance_Add(With(0.9f));
    const int big = qv_Substance_Add(With(1.5f));
    const int loose = qv_Substance_Add(With(1.5f, 1));
    // Restitution is the mean of the two sides, (0.8 + 0.9) / 2 = 0.85, then held between 0 and 1
    // unless either side has noClamp set. Hence 1.5 with 1.5 gives 1.0, but stays 1.5 when one of
    // them is loose.
    EXPECT_FLOAT_EQ(qv_Substance_GetRestitution(a, b), 0.85f);
    EXPECT_EQ(qv_Substance_GetRestitution(big, big), 1.0f);
    EXPECT_EQ(qv_Substance_GetRestitution(big, loose), 1.5f);
    // The mean is (-1 + 0) / 2 = -0.5, which is raised to 0.
    EXPECT_EQ(qv_Substance_GetRestitution(6, 0), 0.0f);  // FLESH with DEFAULT
    // Were the empty slot read as DEFAULT, whose restitution is 0, the mean would be 0.4. Friction
    // does treat it that way, as the bad indices below show.
    EXPECT_EQ(qv_Substance_GetRestitution(a, 900), 0.8f);  // an empty slot B: A's own

    // Friction combines as a geometric mean, so a frictionless side makes the whole pair
    // frictionless, which an arithmetic mean would not.
    EXPECT_FLOAT_EQ(qv_Substance_GetStaticFriction(32, 7), std::sqrt(0.77f * 0.63f));
    EXPECT_FLOAT_EQ(qv_Substance_GetDynamicFriction(32, 7), std::sqrt(0.71f * 0.58f));

    struct Bump {
        int a, b;
        float magnitude, wavelength, irregularity;
    } bumps[] = {
        {34, 0, 0.05f, 1, 50},         // SAND with DEFAULT: SAND's
        {0, 34, 0.05f, 1, 50},
        {34, 16, 0.07f, 0.525f, 75},   // both bumpy: sum and means
        {0, 0, 0, -1, -1},             // none: magnitude 0, the rest untouched
    };
    for (const Bump& c : bumps) {
        // The outputs start at -1 so that the last case can show which of them were left
        // unwritten. For SAND with STONE the magnitudes add up, 0.05 + 0.02 = 0.07, while the
        // wavelengths average to (1 + 0.05) / 2 = 0.525.
        float m = -1, w = -1, i = -1;
        EXPECT_EQ(qv_Substance_GetBumpiness(c.a, c.b, &m, &w, &i), 0);
        EXPECT_FLOAT_EQ(m, c.magnitude) << c.a << "," << c.b;
        EXPECT_FLOAT_EQ(w, c.wavelength) << c.a << "," << c.b;
        EXPECT_FLOAT_EQ(i, c.irregularity) << c.a << "," << c.b;
    }

    // Bad indices read as DEFAULT, never outside the table.
    for (int bad : {-5, 1024, 5000, 700}) {
        // DEFAULT against DEFAULT is sqrt(0.3 * 0.3) = 0.3, so the result equals DEFAULT's own
        // friction. Index 700 lies inside the table but is unfilled, and has to behave like the
        // ones outside it.
        EXPECT_FLOAT_EQ(qv_Substance_GetStaticFriction(bad, 0), 0.3f) << bad;
        EXPECT_FLOAT_EQ(qv_Substance_GetDynamicFriction(0, bad), 0.3f) << bad;
        EXPECT_EQ(qv_Substance_GetId(bad), 1) << bad;
        EXPECT_FALSE(qv_Substance_HasPair(bad, 0));
    }
}

TEST(SubstanceRecords, CombineWithoutTheTable) {
    qvSubstance a{}, b{};
    a.restitution = 1.2f;
    b.restitution = 1.0f;
    // The mean is 1.1, cut to 1. Setting noClamp on b alone is enough to let the 1.1 through.
    EXPECT_EQ(qv_Substance_CombineRestitution(&a, &b), 1.0f);
    b.noClamp = 1;
    EXPECT_FLOAT_EQ(qv_Substance_CombineRestitution(&a, &b), 1.1f);
    // With no partner, a's own value comes back unclamped, although a.noClamp is 0.
    EXPECT_FLOAT_EQ(qv_Substance_CombineRestitution(&a, nullptr), 1.2f);
    EXPECT_EQ(qv_Substance_CombineRestitution(nullptr, nullptr), 0.0f);

    a.staticFriction = 0.58f, b.staticFriction = 0.63f;
    a.dynamicFriction = 0.46f, b.dynamicFriction = 0.58f;
    EXPECT_FLOAT_EQ(qv_Substance_CombineStaticFriction(&a, &b), std::sqrt(0.58f * 0.63f));
    EXPECT_FLOAT_EQ(qv_Substance_CombineDynamicFriction(&a, &b), std::sqrt(0.46f * 0.58f));

    // Only the side with a magnitude gives its values; two bumpy sides give the means.
    a.bumpWavelength = 0.02f, a.bumpIrregularity = 80.0f, a.bumpMagnitude = 0.005f;
    // b has a wavelength and an irregularity but no magnitude, so both must be ignored. It is
    // passed first to show that the bumpy side is chosen by magnitude, not by position.
    b.bumpWavelength = 0.05f, b.bumpIrregularity = 100.0f, b.bumpMagnitude = 0.0f;
    float w = -1, i = -1;
    qv_Substance_CombineBumpiness(&b, &a, &w, &i);
    EXPECT_FLOAT_EQ(w, 0.02f);
    EXPECT_FLOAT_EQ(i, 80.0f);
    b.bumpMagnitude = 0.02f;
    qv_Substance_CombineBumpiness(&a, &b, &w, &i);
    EXPECT_FLOAT_EQ(w, 0.035f);
    EXPECT_FLOAT_EQ(i, 90.0f);
}

TEST_F(SubstancesTest, PairDescriptionsCombineOrTakeTheOverride) {
    qvSubstanceDesc out{};
    // These marks show which fields a combined description leaves alone: flags and name, and the
    // wavelength when neither side is bumpy.
    out.flags = 0x55;
    out.name = "kept";
    out.bumpWavelength = -1.0f;
    ASSERT_EQ(qv_Substance_GetPairDescription(1, 7, &out), 0);  // SOFT_WOOD against RUBBER
    EXPECT_FLOAT_EQ(out.density, 800.0f);
    EXPECT_FLOAT_EQ(out.staticFriction, std::sqrt(0.58f * 0.63f));
    EXPECT_FLOAT_EQ(out.dynamicFriction, std::sqrt(0.46f * 0.58f));
    EXPECT_EQ(out.bumpMagnitude, 0.0f);
    EXPECT_EQ(out.bumpWavelength, -1.0f);  // no magnitude: not written
    EXPECT_EQ(out.flags, 0x55);
    EXPECT_STREQ(out.name, "kept");

    qvSubstanceDesc pair = With(0.4f, 0, "ignored");
    pair.density = 123.0f;
    pair.parameter1 = 5.0f;
    ASSERT_EQ(qv_Substance_SetPair(3, 7, pair), 0);
    ASSERT_EQ(qv_Substance_GetPairDescription(3, 7, &out), 0);
    EXPECT_EQ(out.density, 123.0f);
    EXPECT_EQ(out.parameter1, 5.0f);
    EXPECT_EQ(out.restitution, 0.4f);
    // An override replaces the description as a whole, so the earlier "kept" is cleared, and the
    // name given to SetPair is not handed back.
    EXPECT_EQ(out.name, nullptr);
    ASSERT_EQ(qv_Substance_GetPairDescription(7, 3, &out), 0);
    EXPECT_NE(out.density, 123.0f);  // the override is for the ordered pair only
}

TEST_F(SubstancesTest, PairOverridesAreDirectionalAndGoWithTheirSubstances) {
    const int a = qv_Substance_Add(With(0.2f));
    const int b = qv_Substance_Add(With(0.4f));
    qvSubstanceDesc pair = With(0.9f);
    pair.staticFriction = 0.11f;
    pair.dynamicFriction = 0.12f;
    ASSERT_EQ(qv_Substance_SetPair(a, b, pair), 0);
    EXPECT_TRUE(qv_Substance_HasPair(a, b));
    EXPECT_FALSE(qv_Substance_HasPair(b, a));
    EXPECT_FLOAT_EQ(qv_Substance_GetRestitution(a, b), 0.9f);
    // The reverse order has no override and falls back to the mean, (0.4 + 0.2) / 2 = 0.3.
    EXPECT_FLOAT_EQ(qv_Substance_GetRestitution(b, a), 0.3f);
    EXPECT_FLOAT_EQ(qv_Substance_GetStaticFriction(a, b), 0.11f);
    EXPECT_FLOAT_EQ(qv_Substance_GetDynamicFriction(b, a), 0.5f);
    // b is now the second side of one override and the first side of another, so removing it has
    // to clear pairs in both positions.
    ASSERT_EQ(qv_Substance_SetPair(b, 5, pair), 0);
    ASSERT_EQ(qv_Substance_SetPair(5, b, pair), 0);

    EXPECT_EQ(qv_Substance_Remove(b), 0);
    EXPECT_FALSE(qv_Substance_HasPair(a, b));
    EXPECT_FALSE(qv_Substance_HasPair(b, 5));
    EXPECT_FALSE(qv_Substance_HasPair(5, b));
    EXPECT_EQ(qv_Substance_RemovePair(a, b), kQvSubstanceErrNoPair);

    // 128 pair records; the 129th is refused and a freed record is taken again.
    for (int i = 0; i < kQvSubstancePairs; ++i) ASSERT_EQ(qv_Substance_SetPair(100 + i, 1, pair), 0) << i;
    // Filling all the records above only works because removing b gave back the three pairs it was
    // part of. The indices from 100 up hold no substance, so a pair can be set for empty slots.
    EXPECT_EQ(qv_Substance_SetPair(300, 1, pair), kQvSubstanceErrPairsFull);
    EXPECT_EQ(qv_Substance_SetPair(100, 1, With(0.5f)), 0);  // the same entry is reused
    EXPECT_EQ(qv_Substance_RemovePair(100, 1), 0);
    EXPECT_EQ(qv_Substance_SetPair(300, 1, pair), 0);
    // Starts at 1 because the pair (100, 1) was already removed above.
    for (int i = 1; i < kQvSubstancePairs; ++i) EXPECT_EQ(qv_Substance_RemovePair(100 + i, 1), 0);
    EXPECT_EQ(qv_Substance_RemovePair(300, 1), 0);
}

TEST_F(SubstancesTest, SlotsNamesAndBlocks) {
    const int a = qv_Substance_Add(With(0.2f, 0, "Slime"));
    const int b = qv_Substance_Add(With(0.3f, 0, "Slime"));  // the name keeps its first record
    EXPECT_EQ(a, 44);
    EXPECT_EQ(b, 45);
    EXPECT_EQ(qv_Substance_FindRecord("Slime"), qv_Substance_Get(a));
    // This lookup returns the surface block, not the record, so it finds nothing until a block has
    // been made for the slot.
    EXPECT_EQ(qv_Substance_FindByName("Slime"), nullptr);
    qvSubstanceSurface* surface = qv_Substance_NewSurface(a);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->values[1], 1.0f);
    surface->values[0] = 0.25f;
    EXPECT_EQ(qv_Substance_FindByName("Slime"), surface);
    EXPECT_EQ(qv_Substance_DefaultSurface().values[3], 1.0f);

    // Walk: 0, the used slots in order, then 0.
    qv_Substance_Remove(20);
    // Slot 0 is both the first slot of the walk and its end mark, so it is read before the loop;
    // otherwise the loop would stop at once.
    int slot = qv_Substance_NextUsed(-1);
    EXPECT_EQ(slot, 0);
    std::vector<int> walked;
    while ((slot = qv_Substance_NextUsed(slot)) != 0) walked.push_back(slot);
    // Slots 0 to 45 less the removed 20 are 45 used slots, and slot 0 is not pushed, which leaves
    // 44. Entry i holds slot i + 1 up to the gap, so entry 18 is 19 and entry 19 is 21.
    ASSERT_EQ(walked.size(), 44u);
    EXPECT_EQ(walked[18], 19);
    EXPECT_EQ(walked[19], 21);
    EXPECT_EQ(walked.back(), 45);

    // A removed record takes its name and its block with it; its slot is the next one given.
    qv_Substance_Remove(a);
    // b was added under the same name but does not inherit it.
    EXPECT_EQ(qv_Substance_FindRecord("Slime"), nullptr);
    // Slots 20 and 44 are both free now, and the lower one is given first.
    EXPECT_EQ(qv_Substance_Add(With(0.1f)), 20);

    qvSubstanceDesc d;
    qv_Substance_SetRestitution(b, 0.7f);
    qv_Substance_GetDescription(&d, b);
    EXPECT_FLOAT_EQ(d.restitution, 0.7f);
    EXPECT_EQ(d.name, nullptr);

    // Full table: 0 (DEFAULT's slot).
    int added = 0;
    while (qv_Substance_Add(With(0.0f)) != 0) ++added;
    // Slot 20 is filled again but 44 is still free, so 45 slots are in use before the loop. Add
    // can use 0 to mean "full" because that slot belongs to DEFAULT.
    EXPECT_EQ(added, kQvSubstanceSlots - 45);
    EXPECT_EQ(qv_Substance_Add(With(0.0f)), 0);
}

TEST_F(SubstancesTest, OverrideExtrasLiveOnOneCopyOfDefault) {
    const qvSubstanceSurface first{{0.1f, 0.9f, 0.02f, 2.0f, 0.3f}};
    const int slot = qv_Substance_SetOverrideExtras(first);
    ASSERT_GT(slot, 0);
    const qvSubstance* copy = qv_Substance_Get(slot);
    const qvSubstance* original = qv_Substance_Get(0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->density, original->density);
    // The copy shares DEFAULT's id, so an id no longer points to a single slot once the copy
    // exists.
    EXPECT_EQ(copy->id, original->id);
    EXPECT_EQ(qv_Substance_FindRecord("DEFAULT"), original) << "the copy has no name of its own";
    EXPECT_EQ(original->surface, nullptr) << "DEFAULT itself is left alone";
    ASSERT_NE(qv_Substance_GetSurface(slot), nullptr);
    EXPECT_EQ(qv_Substance_GetSurface(slot)->values[4], 0.3f);

    // Later calls set the same copy's block; the shut-down takes the copy away.
    const qvSubstanceSurface second{{0.0f, 0.5f, 0.0f, 1.0f, 0.05f}};
    EXPECT_EQ(qv_Substance_SetOverrideExtras(second), slot);
    EXPECT_EQ(qv_Substance_GetSurface(slot)->values[1], 0.5f);
    qv_Substance_Shutdown();
    EXPECT_EQ(qv_Substance_Get(slot), nullptr);
    qv_Substance_Init();
    // The shut-down must also forget which slot held the copy. After the restart the first free
    // slot is the same one again, so the number matches.
    EXPECT_EQ(qv_Substance_SetOverrideExtras(first), slot) << "made again after a restart";

    // With every slot taken there is no room for the copy.
    qv_Substance_Remove(slot);
    while (qv_Substance_Add(With(0.0f)) != 0) {
    }
    // The copy was removed and its old slot now holds an ordinary record, so a remembered slot
    // number must not be reused. Failure is -1 here, unlike the 0 that Add returns.
    EXPECT_EQ(qv_Substance_SetOverrideExtras(first), -1);
}

}  // namespace
