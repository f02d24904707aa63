// A part's weapons against pedestrian limbs: which entries reach their weapon, with what value (the
// vehicle's value of the entry's kind, over all wheels), and the answer that tells the pedestrian code
// whether the part was armed at all.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/animation/PartAnimation.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Vector.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartWeaponSet.h"
#include "structure_TestSupport.h"

namespace {

// Parts belong to a structure (the fixture's vehicle's).
class PartWeaponsTest : public qv_structure_test::StructureTest {
protected:
    using StructureTest::Part;
    CVehiclePart* Part() {
        parts.push_back(std::make_unique<CVehiclePart>("blade", nullptr, &Structure()));
        return parts.back().get();
    }
    void TearDown() override {
        parts.clear();
        StructureTest::TearDown();
    }
    std::vector<std::unique_ptr<CVehiclePart>> parts;
};

class SpyWeapon : public IPartWeapon {
public:
    void OnLimbHit(CVehicle* vehicle, const PartWeaponEntry& entry, void* pedestrian, const qvV3& contact, float value,
                   QV::CLuaTable&) override {
        hits.push_back({vehicle, &entry, pedestrian, contact, value});
    }
    struct Hit {
        CVehicle* vehicle;
        const PartWeaponEntry* entry;
        void* pedestrian;
        qvV3 contact;
        float value;
    };
    std::vector<Hit> hits;
};

TEST_F(PartWeaponsTest, EntriesWithAWeaponAnswerAndOnlyThoseWithAPartCallIt) {
    CVehiclePart& part = *Part();
    SpyWeapon weapon;
    PartWeaponSet set;
    QV::CLuaTable table(static_cast<const QV::CLuaTable*>(nullptr));
    int pedestrian = 0;
    const PartWeaponLimbHit hit{&pedestrian, {1.0f, 2.0f, 3.0f}};
    EXPECT_FALSE(set.ApplyToLimb(hit, table)) << "no entries";

    PartWeaponEntry unarmed;
    unarmed.part = &part;
    set.entries.push_back(unarmed);
    EXPECT_FALSE(set.ApplyToLimb(hit, table)) << "an entry without a weapon";

    PartWeaponEntry loose;
    loose.weapon = &weapon;
    set.entries.push_back(loose);
    EXPECT_TRUE(set.ApplyToLimb(hit, table)) << "a weapon without a part still counts";
    EXPECT_TRUE(weapon.hits.empty()) << "but calls nothing";

    PartWeaponEntry armed;
    armed.part = &part;
    armed.weapon = &weapon;
    armed.minimum = 2.0f;
    armed.maximum = 9.0f;
    set.entries.push_back(armed);
    EXPECT_TRUE(set.ApplyToLimb(hit, table));
    ASSERT_EQ(weapon.hits.size(), 1u);
    EXPECT_EQ(weapon.hits[0].vehicle, vehicle) << "the part's vehicle";
    EXPECT_EQ(weapon.hits[0].entry, &set.entries[2]);
    EXPECT_EQ(weapon.hits[0].pedestrian, &pedestrian);
    EXPECT_FLOAT_EQ(weapon.hits[0].contact.z, 3.0f);
    EXPECT_FLOAT_EQ(weapon.hits[0].value, 2.0f);
}

TEST_F(PartWeaponsTest, TheValueIsTheScaledMagnitudeKeptWithinTheLimitsTheMaximumWinning) {
    CVehiclePart& part = *Part();
    const struct {
        bool hasPart;
        float vehicle, factor, minimum, maximum, value;
    } cases[] = {
        {true, -4.0f, 0.5f, 0.0f, 10.0f, 2.0f},  // |-4 x 0.5|
        {true, 0.5f, 1.0f, 1.0f, 10.0f, 1.0f},   // raised to the minimum
        {true, 30.0f, 1.0f, 0.0f, 10.0f, 10.0f}, // cut to the maximum
        {true, 4.0f, 1.0f, 5.0f, 3.0f, 3.0f},    // the limits cross: the maximum wins
        {false, 4.0f, 1.0f, 1.0f, 10.0f, 1.0f},  // no part: no vehicle value
    };
    for (const auto& c : cases) {
        PartWeaponEntry entry;
        entry.part = c.hasPart ? &part : nullptr;
        entry.factor = c.factor;
        entry.minimum = c.minimum;
        entry.maximum = c.maximum;
        EXPECT_FLOAT_EQ(PartWeapon_ClampValue(entry, c.vehicle), c.value) << c.vehicle << " " << c.minimum;
    }
}

TEST_F(PartWeaponsTest, EachWeaponGetsTheVehiclesValueOfItsKindOverAllWheels) {
    QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");  // the car's wheels, so they spin
    CVehicle* car = LoadSampleCar();
    ASSERT_NE(car, nullptr);
    qvDynVehicle* dyn = car->GetDynamicsVehicle();
    ASSERT_NE(dyn, nullptr);
    const float spins[4] = {1.0f, 2.0f, 3.0f, 6.0f};
    for (int i = 0; i < 4; ++i) dyn->wheels[i].spin = spins[i];
    car->structure.animationState.crankAngle = -40.0f;
    CVehiclePart* wheel = VehiclePart_FindByName(car->structure.GetRootPart(), "wheel_fl");
    ASSERT_NE(wheel, nullptr);

    const struct {
        std::int32_t kind;
        float factor, minimum, maximum, value;
    } cases[] = {
        {kPartAnimationSource_WheelSpeed, -2.0f, 0.0f, 100.0f, 6.0f},      // the mean spin of the four, by magnitude
        {kPartAnimationSource_EngineCrankAngle, 0.1f, 0.5f, 9.0f, 4.0f},   // |-40 x 0.1|
        {kPartAnimationSource_Constant, 3.0f, 0.0f, 2.0f, 2.0f},           // cut to the maximum
        {kPartAnimationSource_None, 5.0f, 0.25f, 2.0f, 0.25f},             // no value: the minimum
    };
    SpyWeapon weapon;
    PartWeaponSet set;
    for (const auto& c : cases) {
        PartWeaponEntry entry;
        entry.part = wheel;
        entry.valueKind = c.kind;
        entry.factor = c.factor;
        entry.minimum = c.minimum;
        entry.maximum = c.maximum;
        entry.weapon = &weapon;
        set.entries.push_back(entry);
    }
    QV::CLuaTable table(static_cast<const QV::CLuaTable*>(nullptr));
    const PartWeaponLimbHit hit{nullptr, {}};
    EXPECT_TRUE(set.ApplyToLimb(hit, table));
    ASSERT_EQ(weapon.hits.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(weapon.hits[i].vehicle, car);
        EXPECT_FLOAT_EQ(weapon.hits[i].value, cases[i].value) << "kind " << cases[i].kind;
    }

    // A wreck's values all read 0: every weapon falls back to its minimum.
    ASSERT_NE(car->GetSystemsDamage(), nullptr);
    car->GetSystemsDamage()->wreckLevel = 1.0f;
    weapon.hits.clear();
    EXPECT_TRUE(set.ApplyToLimb(hit, table));
    ASSERT_EQ(weapon.hits.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FLOAT_EQ(weapon.hits[i].value, cases[i].minimum) << "kind " << cases[i].kind;
    }
}

// A ped's contact is handed to the part nearest it, armed or not: an armed door answers for a contact on
// the door, the unarmed bumper for one on the bumper (nothing), whatever the car's place in the world.
TEST_F(PartWeaponsTest, AContactIsTheNearestPartsWhetherOrNotThatPartIsArmed) {
    CVehicle* car = LoadSampleCar();
    ASSERT_NE(car, nullptr);
    CVehiclePart* root = car->structure.GetRootPart();
    CVehiclePart* door = VehiclePart_FindByName(root, "door_left");
    CVehiclePart* bumper = VehiclePart_FindByName(root, "bumper");
    ASSERT_TRUE(door && bumper);
    // The parts' boxes in the car's space (the fixture's models have none of their own).
    VehiclePart_SetBounds(door, {{-0.9f, 0.45f, -0.7f}, {-0.85f, 1.1f, 0.5f}});
    VehiclePart_SetBounds(bumper, {{-0.85f, 0.35f, 1.9f}, {0.85f, 0.65f, 2.1f}});
    SpyWeapon weapon;
    PartWeaponEntry entry;
    entry.part = door;
    entry.weapon = &weapon;
    door->pedWeapons = std::make_shared<PartWeaponSet>();
    door->pedWeapons->entries.push_back(entry);
    car->PlaceAt(10.0f, 0.0f, -5.0f, 30.0f);  // turned and moved: contacts come in the world
    qvM34 world{};
    car->GetVehicleLump()->GetWorldMatrix(&world);

    const struct {
        const char* where;
        qvV3 at;  // in the car's space
        bool door;
    } cases[] = {
        {"on the door", {-0.9f, 0.8f, 0.0f}, true},
        {"just off the door's outside", {-1.1f, 0.8f, -0.2f}, true},
        {"on the bumper's front", {0.0f, 0.5f, 2.15f}, false},
        {"at the bumper's left end, nearer it than the door", {-0.85f, 0.5f, 1.95f}, false},
    };
    for (const auto& c : cases) {
        qvV3 contact{};
        qv_V3_MulM34To(&contact, c.at, world);
        const PartWeaponSet* found = PartWeapons_FindForContact(&car->structure, contact);
        EXPECT_EQ(found, c.door ? door->pedWeapons.get() : nullptr) << c.where;
    }
    EXPECT_EQ(PartWeapons_FindForContact(nullptr, {}), nullptr) << "no structure";
}

}  // namespace
