// The content system's face in scripts: "content:set_token_replacement" sets the content source's path
// tokens while the content system runs, and scripts cannot point a token out of the content root.
#include "engine/content/front/qv_Content.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/state/qv_LuaContentInterface.h"

#include <gtest/gtest.h>

#include <string>

namespace qv_frontlua_test {

class ContentScripts : public qv_luatest::LuaTest {
protected:
    void SetUp() override { qv_File_Init(); }
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
};

}  // namespace qv_frontlua_test

using qv_frontlua_test::ContentScripts;

TEST_F(ContentScripts, AStatePublishedBeforeStartUpSeesNoContentObject) {
    qv_LuaPublishContentInterface(L());
    EXPECT_EQ(Eval("content"), "nil");
    EXPECT_EQ(CLuaContentInterface::Get(), nullptr);
}

TEST_F(ContentScripts, TokenReplacementsReachPathLookUpsAndTheLastOneHolds) {
    qv_files_test::TempFolder dir;
    qv_files_test::WriteBytes(dir / "lv/Levels/L2/level.txt", "x");
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    ASSERT_EQ(qv_Content_AddLooseFolder((dir / "lv").c_str(), "", true, 1), 0);
    qv_LuaPublishContentInterface(L());

    ASSERT_EQ(Run("content:set_token_replacement('$LEVEL$', 'L1') content:set_token_replacement('$LEVEL$', 'L2')"), "");
    EXPECT_EQ(qv_Content_GetMacro("$LEVEL$"), "L2");
    std::string out;
    EXPECT_TRUE(qv_Content_FindFile("#DATA", nullptr, "Levels\\$LEVEL$\\level.txt", out, false, nullptr));
    EXPECT_EQ(out, "Levels\\L2\\level.txt");

    // A replacement that climbs out of the root is refused and the earlier value stays.
    ASSERT_EQ(Run("content:set_token_replacement('$LEVEL$', '..\\\\..\\\\etc')"), "");
    EXPECT_EQ(qv_Content_GetMacro("$LEVEL$"), "L2");

    qv_Content_Shutdown();
    EXPECT_EQ(CLuaContentInterface::Get(), nullptr);
}
