// Weapons: reading weapon folders (versions across sources, bad folders, letter case), the weapon call and
// its bad results, attachment factors, vehicle hits (the product, computer against cop, unknown weapons,
// the registered hit) and accessory hits (the target's own axes, lumps out of the world).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "game/powerups/powerup_effects_TestSupport.h"
#include "game/powerups/weapons/CWeaponAttachment.h"
#include "game/powerups/weapons/CWeaponManager.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/VehicleWeaponHits.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartWeaponSet.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"

namespace {

using qv_powerup_test::PowerupEffectsTest;

// Gives each test its own weapon manager, made the current one so that code looking up weapons by
// name finds it, and a temporary folder in which weapons are written as real XML files and then
// loaded.
class Weapons : public PowerupEffectsTest {
protected:
    void SetUp() override {
        qv_File_Init();
        PowerupEffectsTest::SetUp();
        CWeaponManager::SetCurrent(&weapons);
    }
    // Vehicles go first, then the manager is taken out of the current place before it is
    // destroyed, so no lookup can reach a dead one. The base class comes last because it deletes
    // the Lua context that the definitions still need while they are destroyed. The weapons
    // reference must not be used after the reset.
    void TearDown() override {
        race.raceVehicles.clear();
        vehicles.clear();
        CWeaponManager::SetCurrent(nullptr);
        weaponsOwner.reset();
        PowerupEffectsTest::TearDown();
    }
    static void Write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary that closes at the end of the statement, so the text is fully
        // on disk before a loader opens the file. An existing file is overwritten.
        std::ofstream(file) << text;
    }
    // A weapon of the name whose function has the body.
    CWeaponDefinition* Weapon(const std::string& name, const std::string& body, const char* version = "1") {
        // Folder and file carry the same name, as the loader expects. The body is put into the XML
        // without escaping, so it must not contain a less-than sign or an ampersand. Calling this
        // twice with one name rewrites the file and loads it again, which is how a newer version
        // is made.
        const std::filesystem::path folder = files.path / name;
        Write(folder / (name + ".xml"), std::string("<WEAPON version='") + version + "'><EFFECT>" + body + "</EFFECT></WEAPON>");
        return weapons.LoadWeapon(name, folder.string());
    }
    // With the default range of 1 to 1 the factor is pinned to 1 whatever the driver gives, so a
    // test that is not about factors sees the weapon's plain result. The values go in as
    // multiplier, minimum, maximum.
    static WeaponEntry Entry(const char* weapon, const char* driver = "NONE", float multiplier = 1.0f,
                             float minimum = 1.0f, float maximum = 1.0f) {
        WeaponEntry entry;
        entry.weapon = weapon;
        entry.driver = driver;
        entry.values[0] = multiplier;
        entry.values[1] = minimum;
        entry.values[2] = maximum;
        return entry;
    }
    // The vehicle's body lump names the vehicle as its owner (as a loaded vehicle's lumps do).
    static CVehicle* Own(CVehicle* car) {
        car->GetVehicleLump()->owner = car;
        car->GetVehicleLump()->ownerType = kVehicleLumpOwnerType;
        return car;
    }
    // Fills in only the target and its body lump; every other field keeps its default.
    static WeaponHitRecord HitOn(CVehicle* target) {
        WeaponHitRecord hit;
        hit.target = target;
        hit.targetLump = target->GetVehicleLump();
        return hit;
    }

    // Made with the fixture and given back in TearDown: its definitions hold scripts of the fixture's Lua
    // context, which the base class's TearDown deletes.
    std::unique_ptr<CWeaponManager> weaponsOwner = std::make_unique<CWeaponManager>();
    // Must stay declared after the owning pointer, since members are initialised in order of
    // declaration and this one dereferences it.
    CWeaponManager& weapons = *weaponsOwner;
    qv_test::TempFolder files{"qv_weapons"};
};

TEST_F(Weapons, FoldersOfEverySourceAreReadByUpperCaseNameAndTheHigherVersionWins) {
    qv_test::TempFolder core{"qv_weapons_core"};
    qv_test::TempFolder extra{"qv_weapons_extra"};
    // The two weapons cover both orders: the saw's higher version is in the second source and must
    // replace the first, while the blade's higher version is read first and must survive the
    // second. The saw's folders also differ in letter case, and the second file uses lower-case
    // element names.
    Write(core.path / "weapons/Saw/SAW.xml", "<WEAPON version='1'><EFFECT>return 1.5</EFFECT></WEAPON>");
    Write(extra.path / "weapons/SAW/SAW.xml", "<weapon version='2'><effect>return 2.5</effect></weapon>");
    Write(core.path / "weapons/Blade/BLADE.xml", "<WEAPON version='3'><EFFECT>return 3</EFFECT></WEAPON>");
    Write(extra.path / "weapons/Blade/BLADE.xml", "<WEAPON version='2'><EFFECT>return 9</EFFECT></WEAPON>");
    // A folder without an XML file of its own name counts as one failed load. It is logged and
    // adds nothing to the number of weapons.
    Write(core.path / "weapons/Empty/readme.txt", "no weapon here");
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    ASSERT_EQ(qv_Content_AddLooseFolder(core.Path().c_str(), "Data_Core\\Content", true, 1), 0);
    ASSERT_EQ(qv_Content_AddLooseFolder(extra.Path().c_str(), "Data_Extra\\Content", true, 2), 0);
    qv_Content_AddSectionEntry("CONTENT_PATHS", "Data_Core\\Content", "core");
    qv_Content_AddSectionEntry("CONTENT_PATHS", "Data_Extra\\Content", "extra");

    // The capture has to exist before the loading starts, or the message about the bad folder
    // would be missed.
    qv_test::LogCapture log;
    weapons.LoadAll();
    EXPECT_EQ(weapons.GetCount(), 2u);
    const CWeaponDefinition* saw = weapons.Find("saw");
    ASSERT_NE(saw, nullptr);
    EXPECT_EQ(saw->GetVersion(), 2.0f);
    EXPECT_EQ(weapons.Find("sAw"), saw);
    CVehicle* car = Car("car", {0, 0, 0});
    // Checks the script as well as the version number: 2.5 can only come from the second source's
    // function.
    EXPECT_EQ(saw->CallOnVehicle(car, nullptr, car, {}, 1.0f, nullptr), 2.5f);
    EXPECT_EQ(weapons.Find("BLADE")->GetVersion(), 3.0f) << "a lower version read later is discarded";
    EXPECT_EQ(qv_test::LogCapture::Count("Unable to load weapon with pathname "
                                         "Data_Core\\Content\\weapons\\Empty\\EMPTY.xml. Maybe XML in file is "
                                         "malformed, or filename might not match folder name, or '.XML' is missing?"),
              1)
        << qv_test::LogCapture::Lines();

    // Set up again: the same versions are kept, nothing is replaced.
    weapons.LoadAll();
    // The same pointer comes back, so an equal version does not replace a definition and pointers
    // held elsewhere stay current.
    EXPECT_EQ(weapons.Find("SAW"), saw);
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}

TEST_F(Weapons, AReplacedWeaponStillAnswersTheSetsBuiltBeforeIt) {
    CWeaponDefinition* first = Weapon("SAW", "return 2", "1");
    CVehicle* car = Car("car", {0, 0, 0}, kVehiclePlayer_LocalHuman);
    CVehicle* victim = Car("victim", {3, 0, 0});
    // The name is looked up while the set is being built, and the set then keeps that definition.
    // It must therefore be built before version 2 is loaded.
    auto set = CWeaponAttachmentSet::Build(&car->structure, car->GetVehicleLump(), {}, {}, {Entry("saw")}, {});
    ASSERT_EQ(set->GetVehicleAttachments().front()->GetWeapon(), first);
    CWeaponDefinition* second = Weapon("SAW", "return 4", "2");
    ASSERT_NE(second, first);
    EXPECT_EQ(weapons.Find("SAW"), second);
    // A result of 4 would mean that the set had followed the name to the new definition. The
    // manager has to keep a replaced definition alive for as long as sets still use it.
    EXPECT_EQ(set->HitVehicle(car, HitOn(victim), nullptr), 2.0f) << "the retired definition still calls";
}

TEST_F(Weapons, TheCallPassesItsArgumentsAndCountsBadResultsAsOne) {
    CVehicle* car = Car("car", {0, 0, 0});
    CVehicle* target = Car("target", {5, 0, 0});
    QV::CDataObject parameters;
    parameters.FindOrCreateChild("power")->SetInt(7);
    CWeaponDefinition* echo =
        Weapon("ECHO", "return pFactor + pImpact_location.y + pAdditional_params.power + "
                       "(pVehicle == pTarget and 1000 or 0)");
    ASSERT_NE(echo, nullptr);
    // The factor 0.5, the impact's y of 2 and the power of 7 add up to 9.5; the vehicles differ,
    // so nothing more is added.
    EXPECT_EQ(echo->CallOnVehicle(car, nullptr, target, {0, 2, 0}, 0.5f, &parameters), 9.5f);
    // Here the factor and y are 0, leaving 7 plus 1000. The thousand shows that one vehicle passed
    // in both places compares as equal in the script.
    EXPECT_EQ(echo->CallOnVehicle(car, nullptr, car, {0, 0, 0}, 0.0f, &parameters), 1007.0f);

    struct Case {
        const char* name;
        const char* body;
        bool logged;
    };
    // A value that came back but is no finite number is logged with this message. A script that
    // raises an error, or returns nothing at all, also counts as 1 but without it.
    const Case cases[] = {
        {"NAN", "return 0/0", true},          {"INFINITE", "return 1/0", true},
        {"TEXT", "return 'sharp'", true},     {"RAISES", "error('blunt')", false},
        {"NOTHING", "local x = 1", false},
    };
    for (const Case& c : cases) {
        CWeaponDefinition* weapon = Weapon(c.name, c.body);
        ASSERT_NE(weapon, nullptr) << c.name;
        // A fresh capture for each case, so that messages from the earlier rows are not counted
        // again.
        qv_test::LogCapture log;
        const float result = weapon->CallOnVehicle(car, nullptr, target, {}, 1.0f, nullptr);
        EXPECT_EQ(result, 1.0f) << c.name;
        EXPECT_EQ(qv_test::LogCapture::Count("returned something other than a finite number"), c.logged ? 1 : 0) << c.name;
    }
    // A weapon without EFFECT text calls nothing.
    Write(files.path / "BARE" / "BARE.xml", "<WEAPON version='1'/>");
    CWeaponDefinition* bare = weapons.LoadWeapon("bare", (files.path / "BARE").string());
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->HasFunction());
    // The factor of 9 is passed in but the answer is 1, so a weapon without a function is neutral
    // and does not fall back on its factor.
    EXPECT_EQ(bare->CallOnLump(car, nullptr, nullptr, {}, 9.0f, nullptr), 1.0f);
}

TEST_F(Weapons, TheFactorIsTheDriverValueTimesTheMultiplierKeptInItsRange) {
    Weapon("SAW", "return 1");
    CWeaponAttachment attachment(nullptr, nullptr, Entry("SAW", "speed", 0.1f, 0.5f, 2.0f));
    EXPECT_EQ(attachment.GetDriver(), 17);
    struct Case {
        float speed;
        float factor;
    };
    // With a multiplier of 0.1, a speed of 0 gives 0 and is raised to 0.5, 10 gives 1, and 50
    // gives 5 and is cut to 2. A speed of -10 also gives 1 where a signed product would have ended
    // at 0.5, so the size of the value counts and not its sign.
    const Case cases[] = {{0.0f, 0.5f}, {10.0f, 1.0f}, {50.0f, 2.0f}, {-10.0f, 1.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(attachment.FactorOf(c.speed), c.factor) << c.speed;
    EXPECT_FLOAT_EQ(attachment.GetFactor(), 0.5f) << "no structure: the driver value is 0";
    EXPECT_EQ(CWeaponAttachment::DriverIndexOf("no such driver"), 0);
    EXPECT_EQ(CWeaponAttachment::DriverIndexOf("SPEED_DEPENDENT_AEROFOIL_2"), 21);
}

TEST_F(Weapons, VehicleHitsMultiplyTheWeaponsResultsAndRegisterTheHit) {
    // Both scripts add to one Lua global, so it counts the calls of all weapons together and keeps
    // its value from one hit to the next.
    Weapon("SAW", "calls = (calls or 0) + 1 return 2.0");
    Weapon("SPIKE", "calls = (calls or 0) + 1 return 1.5");
    CVehicle* human = Own(Car("human", {0, 0, 0}, kVehiclePlayer_LocalHuman));
    CVehicle* opponent = Own(Car("opponent", {3, 0, 0}, kVehiclePlayer_Computer));
    CVehicle* cop = Car("cop", {6, 0, 0}, kVehiclePlayer_Police);

    auto set = CWeaponAttachmentSet::Build(&human->structure, human->GetVehicleLump(), {}, {}, {Entry("SAW"), Entry("spike")}, {});
    // The two results are multiplied, 2.0 times 1.5, and the count of 2 below shows that each
    // weapon was called once.
    EXPECT_FLOAT_EQ(set->HitVehicle(human, HitOn(opponent), nullptr), 3.0f);
    EXPECT_EQ(Eval("return calls"), "2");
    // The hit is registered on the target with strength -1.
    EXPECT_EQ(opponent->GetImpactDetails()->attackerVehicle, human);
    EXPECT_EQ(ImpactDetails_GetBlame(opponent->GetImpactDetails()), -1.0f);

    // An AI opponent ramming a cop calls nothing.
    auto ai = CWeaponAttachmentSet::Build(&opponent->structure, opponent->GetVehicleLump(), {}, {}, {Entry("SAW")}, {});
    // The set holds a saw that would have answered 2.0, so the neutral 1.0 together with the
    // unchanged count shows that the script was skipped, not just its result ignored.
    EXPECT_EQ(ai->HitVehicle(opponent, HitOn(cop), nullptr), 1.0f);
    EXPECT_EQ(Eval("return calls"), "2");

    // Simple weapons count their value; an unknown weapon is logged and counts 1.0.
    qv_test::LogCapture log;
    // Names are resolved during the build, so the unknown weapon is reported here, under the
    // vehicle's name, and not when the hit happens.
    auto mixed = CWeaponAttachmentSet::Build(&human->structure, human->GetVehicleLump(), {}, {0.5f}, {Entry("AXE")}, {});
    EXPECT_EQ(qv_test::LogCapture::Count("human: Unable to find weapon called AXE"), 1);
    // The simple value 0.5 times the neutral 1.0 of the unknown weapon.
    EXPECT_FLOAT_EQ(mixed->HitVehicle(human, HitOn(opponent), nullptr), 0.5f);
    // There is no vehicle to name in this call, so the same message starts with a placeholder
    // instead.
    CWeaponAttachment::MakeDefault("AXE");
    EXPECT_EQ(qv_test::LogCapture::Count("(No-car): Unable to find weapon called AXE"), 1);
    EXPECT_EQ(Eval("return calls"), "2");
}

// The vehicles' weapon set-up makes a unit's set its offensive item in each slot it has a list for; a
// vehicle hit by that item takes the set's vehicle multiplier.
TEST_F(Weapons, AUnitsSetIsItsOffensiveItemAndAnswersTheVehicleHitMultiplier) {
    Weapon("SAW", "calls = (calls or 0) + 1 return 2.0");
    CVehicle* human = Own(Car("human", {0, 0, 0}, kVehiclePlayer_LocalHuman));
    CVehicle* opponent = Own(Car("opponent", {3, 0, 0}, kVehiclePlayer_Computer));
    // Both hooks are global state: the first builds the set when a part is set up, the second
    // turns the resulting item into a multiplier. They are in place before the set-up call and are
    // taken out again at the end so that later tests do not inherit them.
    Weapons_InstallPartSetUpHook();
    Weapons_InstallVehicleHitHook();
    // Declared before the part that points to it, so it is destroyed after the part.
    QV::Lump lump("ram");
    CVehiclePart part("ram", nullptr, &human->structure);
    part.lump = &lump;
    // The set-up reads these lists, so they have to be filled before it is called.
    part.parameters.VehicleWeapon.push_back(Entry("SAW"));
    part.parameters.VehicleSimpleWeapon.push_back(1.5f);
    PartWeapons_SetUp(&part);
    // There is an entry for every slot, with null where the unit has no list, so a slot number can
    // be used as an index without a size check.
    ASSERT_EQ(part.weapons.size(), static_cast<std::size_t>(kPartWeaponSlots));
    EXPECT_EQ(part.weapons[kPartWeaponSlot_Pedestrian], nullptr) << "no list, no item";
    EXPECT_EQ(part.weapons[kPartWeaponSlot_Accessory], nullptr);
    // The item is an untyped pointer whose meaning is known only to the installed hit hook.
    void* item = part.weapons[kPartWeaponSlot_Vehicle];
    ASSERT_NE(item, nullptr);
    EXPECT_FLOAT_EQ(VehicleWeaponHits_Run(item, human, opponent, {3, 0, 0}), 3.0f) << "1.5 x the saw's 2.0";
    EXPECT_EQ(Eval("return calls"), "1");
    EXPECT_EQ(opponent->GetImpactDetails()->attackerVehicle, human) << "the hit is charged to the rammer";
    PartWeapons_SetSetUpHook(nullptr);
    VehicleWeaponHits_SetHook(nullptr);
    // The item is the same one that gave 3.0 a moment ago, so the multiplier comes from the hook
    // and not from the caller.
    EXPECT_EQ(VehicleWeaponHits_Run(item, human, opponent, {3, 0, 0}), 1.0f) << "without the weapons: 1";
}

TEST_F(Weapons, AccessoryHitsSeeTheirTargetInItsOwnAxesAndSkipLumpsOutOfTheWorld) {
    Weapon("RAM", "hit = pTarget:GetLump() return 1");
    Weapon("POINT", "px, py, pz = pImpact_location.x, pImpact_location.y, pImpact_location.z return 1");
    CVehicle* car = Car("car", {0, 0, 0}, kVehiclePlayer_LocalHuman);
    QV::Lump accessory("crate");
    // Turned 90 degrees about Y, at (10, 0, 0): its X axis points along world -Z, its Z axis along world X.
    const qvM34 turned{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {10, 0, 0}}};
    accessory.SetMatrix(turned);
    const qvV3 inFront{11.0f, 0.0f, 0.0f};
    // The point lies (1, 0, 0) from the crate's position. Along the crate's X axis, (0, 0, -1),
    // that is 0, and along its Z axis, (1, 0, 0), it is 1, so the local point is (0, 0, 1).
    const qvV3 local = Weapon_LocalImpactPoint(&accessory, &inFront);
    EXPECT_NEAR(local.x, 0.0f, 1e-6f);
    EXPECT_NEAR(local.z, 1.0f, 1e-6f);
    // Without an impact point the answer is the crate's own origin, so callers may pass null.
    const qvV3 none = Weapon_LocalImpactPoint(&accessory, nullptr);
    EXPECT_EQ(none.x + none.y + none.z, 0.0f);

    CWeaponAttachment point(&car->structure, car->GetVehicleLump(), Entry("POINT"));
    // The world point is handed over and the script sees the local one, so the conversion happens
    // inside this call.
    EXPECT_TRUE(WeaponHit_AccessoryInstance(point, 0.25f, car, &accessory, &inFront, nullptr));
    EXPECT_EQ(Eval("return string.format('%g %g %g', px, py, pz)"), "0 0 1");

    auto set = CWeaponAttachmentSet::Build(&car->structure, car->GetVehicleLump(), {}, {}, {}, {Entry("RAM")});
    WeaponHitRecord hit;
    hit.targetLump = &accessory;
    EXPECT_TRUE(set->HitAccessory(car, &accessory, hit, nullptr));
    // The script stored its target's lump in this global; a value there proves that it ran and
    // could reach the lump, which the true result alone would not show.
    EXPECT_EQ(Eval("return hit == nil"), "false");
    // The flag is added to the existing ones so that the lump's other pool state is kept.
    accessory.poolFlags |= kQvLumpOutOfWorld;
    EXPECT_FALSE(set->HitAccessory(car, &accessory, hit, nullptr)) << "sent out of the world";
    // The set is found from its lump (or one below it) while it lives.
    EXPECT_EQ(CWeaponAttachmentSet::FindForLump(car->GetVehicleLump()), set.get());
    // Destroying the set also ends its registration under the lump, so the lookup gives null
    // instead of a pointer to a dead set.
    set.reset();
    EXPECT_EQ(CWeaponAttachmentSet::FindForLump(car->GetVehicleLump()), nullptr);

    // Built from a plain number, the attachment has a value but no weapon to call, so the lump hit
    // reports false.
    CWeaponAttachment unarmed(&car->structure, car->GetVehicleLump(), 2.0f);
    EXPECT_FALSE(WeaponHit_Lump(unarmed, 1.0f, car, &accessory, nullptr, nullptr));
}

}  // namespace
