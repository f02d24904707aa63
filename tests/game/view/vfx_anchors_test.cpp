// VFX anchors: definition files parsed into sets through "vfx_anchors_definition", the name registries,
// the per-vehicle tables with their fall-back to the default file, the copies' independence, and the
// definitions' script side, and the race's own manager made through the maker the application installs.
#include "game/view/vfx/VfxAnchors.h"

#include "game/view/vfx/RaceVfxAnchorsManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/scripting/lua_context_support.h"
#include "game/race/CGameRace.h"

namespace {

using qv_luacontext::ContextTest;

// Two anchors hold three kept points, with edge cases planted between them: a fourth number in the
// offset, a second point called 'left' and a plain string where an anchor table belongs. The order
// matters to the tests, because ids are handed out as names are first met: 'default' gets 0 and
// 'exhaust' gets 1.
const char* const kDefaults =
    "module('Vehicles.default_vfx_anchors', package.seeall)\n"
    "vfx_anchors_definition(_M)\n"
    "anchors = {\n"
    "  { id = 'default', { id = 'centre', lump_name = 'body', offset = {0, 1, 0, 9}, angle = {0, 90, 0},"
    " scale = {1, 1, 1} } },\n"
    "  { id = 'exhaust', { id = 'left', lump_name = 'pipe_l', offset = {-0.5, 0.2, -2} },"
    "    { id = 'right', lump_name = 'pipe_r', offset = {0.5, 0.2, -2} },"
    "    { id = 'left', lump_name = 'second left' } },\n"
    "  'not a table',\n"
    "}\n";

class VfxAnchorsTest : public ContextTest {
protected:
    // Only the script texts are put in place here; a test sees no set until it calls the manager's
    // load methods. The rat's list is stored under the name "mine" instead of "anchors", so the
    // tests that find its points also show that the variable's name does not matter.
    void SetUp() override {
        Script("vehicles\\default_vfx_anchors.lua", kDefaults);
        Script("vehicles\\rat\\vfx_anchors.lua",
               "module('vehicles.rat.vfx_anchors', package.seeall)\n"
               "vfx_anchors_definition(_M)\n"
               "mine = { { id = 'default', { id = 'own default' } },"
               " { id = 'nitro', { id = 'jet', lump_name = 'tail', scale = {2, 2, 2} } } }\n");
    }
    // Flattens a table to one string in the maps' own order, so a single comparison checks ids,
    // order and lump names together. Anchor 0 with one point on "body" gives "0:body,;", and an
    // anchor without points would give just its id and ":;".
    std::string Names(const CVfxVehicleAnchors& table) {
        std::string out;
        for (const auto& [id, points] : table.anchors) {
            out += std::to_string(id) + ":";
            for (const auto& [pid, point] : points->points) out += point->lump_name + ",";
            out += ";";
        }
        return out;
    }
    CVfxAnchorsManager manager{&lua};
};

TEST_F(VfxAnchorsTest, TheDefaultFileGivesEveryVehicleWithoutAFileOfItsOwnAllItsAnchors) {
    manager.LoadDefaults();
    ASSERT_NE(manager.FindSet(kQvVfxDefaultSet), nullptr) << Printed();
    EXPECT_EQ(manager.GetAnchorId("default"), 0);
    EXPECT_EQ(manager.GetAnchorId("exhaust"), 1);
    // An unknown name cannot be told from "default" by its id, since both answer 0.
    EXPECT_EQ(manager.GetAnchorId("never registered"), 0) << "the id of the first name";
    manager.LoadVehicleAnchors("tank");  // no file: not an error
    CVfxVehicleAnchors tank;
    manager.BuildVehicleAnchors("tank", tank);
    // The string entry in the list leaves no anchor behind and does not stop the ones before it
    // from loading.
    EXPECT_EQ(Names(tank), "0:body,;1:pipe_l,pipe_r,;") << "the first of two points with one id stays";
    const CLuaVfxAttachPoint& centre = *tank.anchors.at(0)->points.begin()->second;
    EXPECT_EQ(centre.offset.y, 1.0f);
    EXPECT_EQ(centre.offset.z, 0.0f) << "a fourth number is passed over";
    EXPECT_EQ(centre.angle.y, 90.0f);
    // The script names no order, so this value does not come from the definition file.
    EXPECT_EQ(centre.order, 18);
}

TEST_F(VfxAnchorsTest, AVehicleWithItsOwnFileGetsTheDefaultFilesDefaultAnchorThenItsOwn) {
    manager.LoadDefaults();
    manager.LoadVehicleAnchors("rat");
    ASSERT_NE(manager.FindSet("rat"), nullptr) << Printed();
    CVfxVehicleAnchors rat;
    manager.BuildVehicleAnchors("rat", rat);
    // "nitro" gets id 2 because the default file was loaded first and took 0 and 1. Anchor 1, the
    // exhaust, is not in the built table: a vehicle with its own file takes only the "default"
    // anchor from the default file.
    EXPECT_EQ(Names(rat), "0:body,;2:tail,;") << "its own \"default\" anchor loses to the default file's";

    CVfxAnchorPoints jets;
    ASSERT_TRUE(manager.FindVehicleAnchor("rat", "nitro", jets));
    ASSERT_EQ(jets.points.size(), 1u);
    EXPECT_EQ(jets.points.begin()->second->scale.x, 2.0f);
    // The lookup by name reaches further than the built table: the exhaust is missing from the
    // rat's table above, yet it is found here with both its points.
    CVfxAnchorPoints pipes;
    ASSERT_TRUE(manager.FindVehicleAnchor("rat", "exhaust", pipes)) << "from the default file";
    EXPECT_EQ(pipes.points.size(), 2u);
    CVfxAnchorPoints fallback;
    ASSERT_TRUE(manager.FindDefaultAnchor("no such anchor", fallback));  // unknown: id 0, the "default"
    EXPECT_EQ(fallback.points.begin()->second->lump_name, "body");
}

TEST_F(VfxAnchorsTest, CopiesKeepWhatTheyHoldAndComeOutInSignedKeyOrder) {
    CLuaVfxCarAnchor set(&manager);
    // The keys go in with 3 first, so insertion order cannot pass for key order. Compared as
    // unsigned 32-bit numbers, -5 would be 4294967291 and come after 3.
    for (int id : {3, -5}) {
        auto anchor = std::make_unique<CLuaVfxAnchor>();
        anchor->id = id;
        auto point = std::make_unique<CLuaVfxAttachPoint>();
        point->lump_name = "from source " + std::to_string(id);
        point->offset = {1.0f, 2.0f, 3.0f};
        anchor->attach_points.emplace(7, std::move(point));
        set.tag_anchor.emplace(id, std::move(anchor));
    }
    CVfxVehicleAnchors empty;
    // Copying a set without anchors must add nothing, not even an empty entry.
    empty.CopyAnchors(CLuaVfxCarAnchor(&manager));
    EXPECT_TRUE(empty.anchors.empty());

    CVfxVehicleAnchors table;
    // Anchor 3 exists on both sides with different point keys, 1 here and 7 in the source. This
    // tells keeping the whole anchor from merging the points: a merge would leave both keys in it.
    auto kept = std::make_unique<CVfxAnchorPoints>();
    kept->anchorId = 3;
    auto mine = std::make_unique<CLuaVfxAttachPoint>();
    mine->lump_name = "already there";
    kept->points.emplace(1, std::move(mine));
    table.anchors.emplace(3, std::move(kept));
    table.CopyAnchors(set);
    ASSERT_EQ(table.anchors.size(), 2u);
    EXPECT_EQ(table.anchors.begin()->first, -5);
    EXPECT_EQ(table.anchors.at(3)->points.at(1)->lump_name, "already there");
    EXPECT_EQ(table.anchors.at(3)->points.count(7), 0u) << "the destination's anchor stays as it was";
    // Changing the source after the copy shows that the points were duplicated. A shared point
    // would show 99 and "changed" in the table too.
    set.tag_anchor.at(-5)->attach_points.at(7)->offset.x = 99.0f;
    set.tag_anchor.at(-5)->attach_points.at(7)->lump_name = "changed";
    EXPECT_EQ(table.anchors.at(-5)->points.at(7)->offset.x, 1.0f);
    EXPECT_EQ(table.anchors.at(-5)->points.at(7)->lump_name, "from source -5");
}

// A vector field answers its three numbers, of which Lua hands an index expression the first.
TEST_F(VfxAnchorsTest, ScriptsReadTheDefinitionsBackThroughTheirMetamethods) {
    manager.LoadDefaults();
    // The read answers the exhaust anchor, whose lump_name field gives its id 1, and that anchor's
    // "right" point. Both are the last in key order of what the default file defines. An unknown
    // field gives nil and raises no error.
    EXPECT_EQ(Run("local a = Vehicles.default_vfx_anchors.TAG_ANCHOR\n"
                  "local p = a.Attach_Points\n"
                  "print(a.lump_name, p.ID, p.lump_name)\n"
                  "print(select('#', p.angle), p.offset)\n"
                  "print(Vehicles.default_vfx_anchors.other)"),
              "1\t2\tpipe_r\n1\t0.5\nnil\n")
        << Printed();
    // A definition given no table is refused with the table read's error.
    EXPECT_EQ(Run("local ok, e = pcall(vfx_anchors_definition, 5) print(ok, string.find(e, 'expected table') ~= nil)"),
              "false\ttrue\n")
        << Printed();
    // The key is the part after the first dot, up to the next dot if there is one.
    // "vehicles.rat.vfx_anchors" gives "rat", a two-part name gives its second part, and a name
    // without dots is its own key.
    EXPECT_EQ(CVfxAnchorsManager::SetKeyOf("plainname"), "plainname");
    EXPECT_EQ(CVfxAnchorsManager::SetKeyOf("vehicles.rat.vfx_anchors"), "rat");
    EXPECT_EQ(CVfxAnchorsManager::SetKeyOf("Vehicles.default_vfx_anchors"), "default_vfx_anchors");
}

}  // namespace

namespace {

TEST_F(VfxAnchorsTest, TheNextRacesManagerRunsTheDefinitionFilesAgain) {
    {
        // The inner scope ends this manager before the second one starts, on the same Lua context.
        // If its modules stayed loaded, Lua would not run their files again and the second manager
        // would find no sets.
        CVfxAnchorsManager first(&lua);
        first.LoadDefaults();
        first.LoadVehicleAnchors("rat");
        ASSERT_NE(first.FindSet("rat"), nullptr);
    }
    CVfxAnchorsManager second(&lua);
    second.LoadDefaults();
    second.LoadVehicleAnchors("rat");
    EXPECT_NE(second.FindSet(kQvVfxDefaultSet), nullptr) << "the default module was unloaded with the first";
    EXPECT_NE(second.FindSet("rat"), nullptr) << "and the vehicle's";
}

}  // namespace

namespace {

// The maker is a plain function without arguments, so it cannot capture the fixture's context and
// reads it from here. It must be set before a race is made and cleared before the fixture goes.
QV::CLua* g_raceContext = nullptr;

std::unique_ptr<IRaceVfxAnchors> MakeTestRaceAnchors() {
    return std::make_unique<RaceVfxAnchorsManager>(g_raceContext);
}

TEST_F(VfxAnchorsTest, ARaceMakesItsManagerThroughTheInstalledMakerAndLoadsTheDefaultsInItsPlayersStep) {
    g_raceContext = &lua;
    Race_SetVfxAnchorsMaker(&MakeTestRaceAnchors);
    {
        CGameRace race(false);
        // The cast holds only because the maker installed above makes this very type.
        auto* anchors = static_cast<RaceVfxAnchorsManager*>(race.GetVfxAnchors());
        ASSERT_NE(anchors, nullptr);
        // The interface is the manager itself, not a copy, so sets loaded through one are seen
        // through the other.
        EXPECT_EQ(anchors->GetUserInterface(), &anchors->GetManager());
        EXPECT_EQ(anchors->GetManager().FindSet(kQvVfxDefaultSet), nullptr) << "nothing is read before the step";
        race.SetupOncePlayers();
        EXPECT_NE(anchors->GetManager().FindSet(kQvVfxDefaultSet), nullptr) << Printed();
        EXPECT_EQ(anchors->GetUserInterface()->GetAnchorId("exhaust"), 1);
    }
    // The race's end unloaded the default module: the next race's manager reads it again.
    {
        CGameRace next(false);
        next.SetupOncePlayers();
        EXPECT_NE(static_cast<RaceVfxAnchorsManager*>(next.GetVfxAnchors())->GetManager().FindSet(kQvVfxDefaultSet),
                  nullptr);
    }
    // The maker is shared by the whole process, so it is taken out both for the race below and for
    // tests that run later.
    Race_SetVfxAnchorsMaker(nullptr);
    {
        CGameRace without(false);
        EXPECT_EQ(without.GetVfxAnchors(), nullptr) << "no maker: no game view, no anchors manager";
        // The players' step must still succeed when the race has no anchors manager to load.
        EXPECT_TRUE(without.SetupOncePlayers());
    }
    g_raceContext = nullptr;
    // The races' dynamics managers set the dynamics' gravity; put back the dynamics' own default.
    qv_DynMedium_SetGravity(9.80665f);
}

}  // namespace
