// The level's AI route graph: loaded from the level's "routes" and handed to the AI drivers, set up for the
// race layout from the starting grid when the accessories are placed, and taken away again when the level
// goes. Dynamics start-up happens once per process, so the case runs in a child.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/files/io/qv_FileIO.h"
#include "game/ai/route/AILevelRoutes.h"
#include "game/ai/route/AINodeGraph.h"
#include "game/levels/CGameTrack.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

// A square loop of side 100 carrying two races: "sprint" on its links, "loop" too.
constexpr const char* kLoopRoutes =
    "[RACES]\r\nsprint\r\nloop\r\n"
    "[AINODE]\r\n<index>\r\n0\r\n<pos>\r\n0, 0, 0\r\n"
    "[AINODE]\r\n<index>\r\n1\r\n<pos>\r\n100, 0, 0\r\n"
    "[AINODE]\r\n<index>\r\n2\r\n<pos>\r\n100, 0, 100\r\n"
    "[AINODE]\r\n<index>\r\n3\r\n<pos>\r\n0, 0, 100\r\n"
    "[AILINK]\r\n<nodes>\r\n0, 1\r\n<type>\r\n1\r\n1\r\n"
    "[AILINK]\r\n<nodes>\r\n1, 2\r\n<type>\r\n1\r\n1\r\n"
    "[AILINK]\r\n<nodes>\r\n2, 3\r\n<type>\r\n1\r\n1\r\n"
    "[AILINK]\r\n<nodes>\r\n3, 0\r\n<type>\r\n1\r\n1\r\n";

TEST(LevelRoutes, TheLevelLoadsItsRoutesSetsThemUpFromTheGridAndTakesThemAwayWithIt) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(chdir(dir.Path().c_str()) == 0);
        qv_File_Init();
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0);
        std::filesystem::create_directories("Loop");
        std::ofstream("Loop/routes.TXT", std::ios::binary) << kLoopRoutes;
        {
            CGameTrack track;
            track.SetLevelPath("Loop/");
            track.SetRaceName("LOOP");
            track.LoadRoutes();
            AINodeGraph* graph = track.GetRouteGraph();
            QV_CHILD_CHECK(graph != nullptr);
            EXPECT_EQ(graph->links.size(), 4u);
            EXPECT_EQ(AI_GetLevelRoutes(), graph) << "the drivers find the level's graph";

            // The grid stands on the first link facing -X: the lap runs from node 1 towards node 0.
            QV::Lump grid("grid");
            qvM34 at{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {50, 0, 0}}};
            grid.SetMatrix(at);
            track.SetStartingGridLump(&grid);
            EXPECT_EQ(track.PlaceAccessories(), 0);
            EXPECT_EQ(graph->currentRace, 1) << "the layout, letter case aside";
            EXPECT_FLOAT_EQ(graph->lapLength, 400.0f);
            EXPECT_FLOAT_EQ(graph->nodes[1].lapDistance, 0.0f);
            EXPECT_FLOAT_EQ(graph->nodes[0].lapDistance, 100.0f);
            EXPECT_EQ(graph->links[0].groundProfile.size(), 7u) << "1 + 100 / 20 steps, without a level";
            track.SetStartingGridLump(nullptr);

            track.Unload();
            EXPECT_EQ(track.GetRouteGraph(), nullptr);
            EXPECT_EQ(AI_GetLevelRoutes(), nullptr);

            // A level without routes has an empty graph: every query finds nothing.
            track.SetLevelPath("Nowhere/");
            track.LoadRoutes();
            QV_CHILD_CHECK(track.GetRouteGraph() != nullptr);
            EXPECT_TRUE(track.GetRouteGraph()->links.empty());
            EXPECT_EQ(AINodeGraph_FindNearestLink(track.GetRouteGraph(), {0, 0, 0}, ~0u), nullptr);
        }
        EXPECT_EQ(AI_GetLevelRoutes(), nullptr) << "the track's end takes its graph along";
        qv_DynPool_DestroyRoot();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
    });
}

}  // namespace
