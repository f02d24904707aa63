// The menu system's scripts and registry: modules found under "#ZORV", root globals that menu modules see,
// menus found by name or module, deferred deletion with the module unloaded, script calls by path, the
// floating parts and the screens.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/scripting/lua_context_support.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/system/diag/qv_DebugSink.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/ui/qv_Zorv.h"
#include "engine/ui/qv_ZorvMenu.h"

namespace {

// Finds scripts in the test folder, but only for the menus' folder macro.
bool FindUnderZorv(const char* root, const char* const* extensions, const std::string& name, std::string& out) {
    // A null or different root finds nothing, so a script loads here just when the engine asks
    // with exactly "#ZORV". That is how the tests notice a lookup under the wrong folder.
    if (!root || std::strcmp(root, "#ZORV") != 0) return false;
    return qv_luacontext::FindScript(root, extensions, name, out);
}
// The hooks are installed by address, so the table has static storage and outlives each fixture
// that uses it.
const qvLuaScriptFileHooks kZorvHooks = {FindUnderZorv, qv_luacontext::ListFolder, nullptr};

// A definition table {name = name} in the menus context (no name for an empty one).
std::unique_ptr<QV::CLuaTable> NameTable(CZorv& zorv, const char* name) {
    QV::CLua* menus = zorv.GetMenuScriptContext();
    std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
    QV::CLuaStack stack(menus->GetLuaState());
    auto table = std::make_unique<QV::CLuaTable>(stack);
    if (*name) (*table)["name"].SetText(name);
    return table;
}

// Counts its deletions, so a test sees that the registry deletes through the virtual destructor. Made as
// create_menu makes menus: the constructor reads the definition.
class CountedMenu : public CZorvMenu {
public:
    // The definition table is a temporary that lives until the base constructor returns. The menu
    // can read its name from it during construction, but must not keep the pointer.
    CountedMenu(CZorv& zorv, const char* name, const char* module, int* deleted)
        : CZorvMenu(zorv.GetMenuScriptContext(), module, NameTable(zorv, name).get(), &zorv), m_deleted(deleted) {}
    ~CountedMenu() override { ++*m_deleted; }

private:
    // Points at the test's counter, which has to outlive the menu because the destructor writes to
    // it.
    int* m_deleted;
};

class MenuScriptTest : public ::testing::Test {
protected:
    MenuScriptTest() {
        // The script folder and the hooks are in place before Initialise, so lookups from then on
        // go to the test folder. The output is set last, on the context of the initialised system;
        // Printed() reads from that channel.
        qv_File_Init();
        qv_luacontext::ScriptRoot() = folder.Path();
        qv_LuaScript_SetFileHooks(&kZorvHooks);
        zorv.Initialise();
        zorv.GetMenuScriptContext()->setOutput(&channels, 0);
    }
    // The hooks are global. This body runs before the members are destroyed, so they are gone
    // before the temporary folder is, and the next test does not inherit them.
    ~MenuScriptTest() override { qv_LuaScript_SetFileHooks(nullptr); }

    void Script(const std::string& path, const std::string& text) {
        // Paths are written with backslashes between folders, as in "a\b.lua" for the module
        // "a.b", and ToDisk turns them into a path on disk.
        qv_files_test::WriteBytes(qv_luacontext::ToDisk(path), text);
    }
    // The value at a dotted path as the menus context sees it, as text ("nil" when absent).
    std::string MenusValue(const char* path) {
        QV::CLua* menus = zorv.GetMenuScriptContext();
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        lua_State* L = menus->GetLuaState();
        // The path lookup leaves one value on the stack, nil included, so a single pop restores
        // it. Numbers convert to text, 7 to "7"; values without a text form, such as tables and
        // booleans, give "?".
        qv_LuaGetGlobalPath(L, path);
        std::string text = lua_isnil(L, -1) ? "nil" : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        return text;
    }
    std::string Printed() { return channels.sinks[0].text; }

    // Members are destroyed from last to first, so zorv goes while the channels it prints to and
    // the script folder still exist.
    qv_files_test::TempFolder folder;
    qv_luacontext::Channels channels;
    int deleted = 0;  // before zorv: menus it still holds at the end count here too
    CZorv zorv;
};

TEST_F(MenuScriptTest, BootRunsUnderTheMenusFolderMacro) {
    Script("ui_boot.lua", "booted = 1\n");
    // Boot is run on a system of its own, attached to the wrapper. The two SetAssetFolders calls
    // further down use the fixture's zorv, whose output is captured, so the missing boot script's
    // name can be found in Printed().
    QV::CMenuSystemWrapper wrapper;
    auto* system = new CZorv;
    wrapper.Attach(system);
    EXPECT_TRUE(wrapper.Boot());
    QV::CLua* menus = system->GetMenuScriptContext();
    {
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        lua_getglobal(menus->GetLuaState(), "booted");
        EXPECT_EQ(lua_tointeger(menus->GetLuaState(), -1), 1);
        lua_pop(menus->GetLuaState(), 1);
    }
    EXPECT_EQ(zorv.SetAssetFolders("ui_boot"), 0);
    EXPECT_EQ(zorv.SetAssetFolders("no_such_boot"), 20);
    EXPECT_NE(Printed().find("no_such_boot"), std::string::npos) << Printed();
}

TEST_F(MenuScriptTest, RootNumbersAndTablesAreSeenByMenuModulesAndSurviveDestroyAllMenus) {
    // A dotted name makes the tables on its way: the script reads the number as field c of a.b.
    zorv.DefineScriptNumber("a.b.c", 7);
    // The entry with the null name ends the list, so an enum array must finish with one.
    const CZorvScriptEnumEntry entries[] = {{"x", 1}, {"y", 2}, {nullptr, 0}};
    zorv.DefineScriptEnum("E", entries);
    zorv.DefineScriptEnum(nullptr, entries);  // nothing
    zorv.DefineScriptEnum("F", nullptr);      // nothing
    zorv.DefineScriptNumber(nullptr, 3);      // nothing
    // The digits keep the three values apart: 7 * 100 + 1 * 10 + 2 = 712. The script also sets g,
    // a global of the menus context itself, to compare with the root's globals after the menus are
    // destroyed.
    Script("probe.lua", "seen = a.b.c * 100 + E.x * 10 + E.y\ng = 1\n");
    EXPECT_EQ(zorv.LoadMenu("probe").status, 0);
    EXPECT_EQ(MenusValue("seen"), "712");
    EXPECT_EQ(MenusValue("F"), "nil");
    EXPECT_EQ(MenusValue("g"), "1");

    zorv.DestroyAllMenus();
    EXPECT_EQ(MenusValue("g"), "nil") << "the menus context's own globals are gone";
    EXPECT_EQ(MenusValue("a.b.c"), "7") << "root globals stay";
    EXPECT_EQ(MenusValue("E.y"), "2");
}

TEST_F(MenuScriptTest, FindPrefersANameOverAModuleAndSkipsMarkedMenus) {
    CZorvMenus& menus = zorv.GetMenus();
    // The first menu carries "m" as its module and the second as its name. The module match is
    // registered first, so finding the second shows that names are tried on all menus before
    // modules are.
    auto* byModule = new CountedMenu(zorv, "other", "m", &deleted);
    auto* byName = new CountedMenu(zorv, "m", "mod", &deleted);
    auto* anonymous = new CountedMenu(zorv, "", "anon_module", &deleted);
    menus.addMenu(byModule);
    menus.addMenu(byName);
    menus.addMenu(anonymous);
    EXPECT_EQ(byName->GetRegistry(), &menus);
    EXPECT_EQ(menus.findMenu("m"), byName);
    EXPECT_EQ(menus.findMenu("<Anonymous Menu>"), anonymous);
    EXPECT_STREQ(anonymous->GetName(), "<Anonymous Menu>");

    // Marking hides the menu from searches at once but does not delete it; PostUpdate does that.
    // Until then the pointer returned here stays valid.
    EXPECT_EQ(zorv.MarkMenuForDeletion("m"), byName);
    EXPECT_EQ(menus.findMenu("m"), byModule) << "the marked menu is skipped: the module match is next";
    EXPECT_EQ(zorv.MarkMenuForDeletion("nothing"), nullptr);

    // The sink is a plain function pointer, so the lambda cannot capture and writes to a static
    // instead. A static keeps its text if the test is repeated in one process, hence the clear.
    static std::string traced;
    traced.clear();
    qv_Debug_SetPrintSink([](const char* text) { traced += text; });
    zorv.PostUpdate();
    // The sink is taken out before the checks, so later debug output is not added to the text.
    qv_Debug_SetPrintSink(nullptr);
    EXPECT_EQ(traced, "CZorvMenus::deleteMarkedMenus() m /n\n");
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(menus.menus(), (std::vector<CZorvMenu*>{byModule, anonymous})) << "the survivors keep their order";
    // removeMenu hands the menu back without deleting it: its registry becomes null and the test
    // has to delete it, which brings the count from 1 to 2. The remaining menu is left to zorv.
    menus.removeMenu(anonymous);
    EXPECT_FALSE(menus.containsMenu(anonymous));
    EXPECT_EQ(anonymous->GetRegistry(), nullptr);
    delete anonymous;
    EXPECT_EQ(deleted, 2);
}

TEST_F(MenuScriptTest, ADeletedMenusModuleLoadsAfreshOnTheNextLoad) {
    // The global counts how often the module's code runs. It survives the unloading of the module,
    // so the last load can bring it to 2.
    Script("m.lua", "loads = (loads or 0) + 1\n");
    EXPECT_EQ(zorv.LoadMenu("m").status, 0);
    EXPECT_EQ(zorv.LoadMenu("m").status, 0);
    EXPECT_EQ(MenusValue("loads"), "1") << "a loaded module is not run again";
    // The script registers no menu, so the calls so far went through the module loader. From here
    // on a menu named "m" is registered and is returned directly.
    auto* menu = new CountedMenu(zorv, "m", "m", &deleted);
    zorv.GetMenus().addMenu(menu);
    EXPECT_EQ(zorv.LoadMenu("m").menu, menu) << "a registered menu answers without a require";
    zorv.MarkMenuForDeletion("m");
    // The deferred deletion also unloads the menu's module. Without that, the next LoadMenu would
    // find it loaded and not run the script again.
    zorv.PostUpdate();
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(zorv.GetMenuScriptContext()->isModuleLoaded("m"));
    EXPECT_EQ(zorv.LoadMenu("m").status, 0);
    EXPECT_EQ(MenusValue("loads"), "2");
}

TEST_F(MenuScriptTest, ModulesThatFailOrMakeNoMenuLeaveTheRegistryAlone) {
    Script("broken.lua", "this is not lua\n");
    Script("empty.lua", "made = true\nreturn {}\n");
    // A script that does not compile and, below, a module with no file both give status 20; the
    // first also prints the module's name.
    EXPECT_EQ(zorv.LoadMenu("broken").status, 20);
    EXPECT_NE(Printed().find("broken"), std::string::npos) << Printed();
    EXPECT_EQ(zorv.LoadMenu("unregistered").status, 20);
    // FindMenu is the first call here to name this module, and afterwards it is loaded: the search
    // itself loads a module when no menu matches, and still answers null if that registers none.
    EXPECT_EQ(zorv.FindMenu("empty"), nullptr);
    EXPECT_TRUE(zorv.GetMenuScriptContext()->isModuleLoaded("empty")) << "the module stays loaded";
    EXPECT_EQ(zorv.GetMenus().size(), 0u);
    // Unknown names do nothing; without a focus stack the pops answer null.
    zorv.PushMenu("nowhere");
    zorv.ShowDialog("nowhere");
    EXPECT_FALSE(zorv.IsFocusStackShowing());
    EXPECT_FALSE(zorv.IsDialogShowing());
    // With the focus stack taken away, PopMenu has nothing to return and PopAllMenus nothing to
    // do; both must cope with the null.
    zorv.SetFocusStack(nullptr);
    EXPECT_EQ(zorv.PopMenu(), nullptr);
    zorv.PopAllMenus();
}

TEST_F(MenuScriptTest, ScriptPathsCallModuleOrGlobalFunctionsAndClearTheStack) {
    // Modules are the global tables of their dotted names.
    Script("a\\b.lua", "a = { b = {} }\nfunction a.b.c() hits = (hits or '') .. 'c' end\n");
    Script("mod.lua", "mod = {}\nfunction mod.fn(x, y) got = tostring(x) .. ',' .. tostring(y) end\n");
    ASSERT_EQ(zorv.LoadMenu("a.b").status, 0);
    ASSERT_EQ(zorv.LoadMenu("mod").status, 0);
    QV::CLua* menus = zorv.GetMenuScriptContext();
    {
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        menus->parseStream("function f() hits = (hits or '') .. 'f' end");
    }
    // The last dot separates the function from its module, so this calls c in "a.b". A path
    // without a dot, like the next one, names a global function. Both append to hits, so "cf"
    // proves the order as well.
    zorv.CallScriptPath("a.b.c");
    zorv.CallScriptPath("f");
    EXPECT_EQ(MenusValue("hits"), "cf");

    lua_State* L = menus->GetLuaState();
    {
        // The arguments are whatever lies on the stack at the call, here 4 and "x". The lock is
        // held from the first push to the last check, so no other user of the state can disturb
        // them.
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        lua_pushinteger(L, 4);
        lua_pushstring(L, "x");
        zorv.CallScriptFunction("mod", "fn");
        EXPECT_EQ(lua_gettop(L), 0) << "cleared afterwards";
    }
    EXPECT_EQ(MenusValue("got"), "4,x");
    {
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        // The argument must go even when no function is found. Left behind, it would be passed on
        // as an extra argument of the next call.
        lua_pushinteger(L, 1);
        zorv.CallScriptFunction("not_loaded", "fn");
        EXPECT_EQ(lua_gettop(L), 0);
        lua_pushinteger(L, 1);
        zorv.CallScriptPath("nowhere.fn");
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

TEST(MenuSystem, FloatingPartsKeepOneEntryPerPartAndKeyAndDrawByKey) {
    CZorv zorv;
    // Made-up addresses will do, because the list stores and compares these pointers and the test
    // never reaches through them. Nothing here may draw or update the parts.
    auto* p1 = reinterpret_cast<CZorvMenuItemPart*>(0x10);
    auto* p2 = reinterpret_cast<CZorvMenuItemPart*>(0x20);
    auto* p3 = reinterpret_cast<CZorvMenuItemPart*>(0x30);
    zorv.AddFloatingPart(5, p1);
    zorv.AddFloatingPart(5, p2);
    zorv.AddFloatingPart(3, p3);
    zorv.AddFloatingPart(5, p1);
    zorv.AddFloatingPart(5, nullptr);
    // Entries are ordered by key and, within a key, by when they were added: key 3 gives p3, then
    // key 5 gives p1 and p2. The second (5, p1) and the null part add nothing.
    EXPECT_EQ(zorv.GetFloatingParts(), (std::vector<CZorvMenuItemPart*>{p3, p1, p2}));
    std::vector<CZorvMenuItemPart*> removed;
    zorv.RemoveFloatingParts(5, removed);
    EXPECT_EQ(removed, (std::vector<CZorvMenuItemPart*>{p1, p2}));
    EXPECT_EQ(zorv.GetFloatingParts(), (std::vector<CZorvMenuItemPart*>{p3}));
}

TEST(MenuSystem, ScreensFitModesAndOrigins) {
    CZorv zorv;
    zorv.SetFitWidth(true);
    // The two fit modes exclude each other, and the later call wins: switching height on switches
    // width off.
    zorv.SetFitHeight(true);
    EXPECT_FALSE(zorv.GetFitWidth());
    EXPECT_TRUE(zorv.GetFitHeight());
    zorv.SetFitHeight(false);
    EXPECT_FALSE(zorv.GetFitHeight());

    auto* a = reinterpret_cast<qvRenderTarget*>(0x100);
    auto* b = reinterpret_cast<qvRenderTarget*>(0x200);
    qvRenderTarget* targets[2] = {a, b};
    // A null array or a count of zero leaves the system without screens.
    zorv.SetScreens(nullptr, 1);
    zorv.SetScreens(targets, 0);
    EXPECT_EQ(zorv.GetScreenCount(), 0u);
    zorv.SetScreens(targets, 2);
    EXPECT_EQ(zorv.GetScreenCount(), 2u);
    EXPECT_EQ(zorv.GetLayoutCount(), 2u);
    EXPECT_EQ(zorv.GetScreenTarget(1), b);
    zorv.SetScreenOrigin(1, 640, 360);
    zorv.SetScreenOrigin(2, 1, 1);  // ignored
    EXPECT_EQ(zorv.GetScreenOrigin(1), (std::array<float, 2>{640.0f, 360.0f}));
    // Setting the same targets again still counts as new screens, so an origin has to be set after
    // SetScreens and not before it.
    zorv.SetScreens(targets, 2);
    EXPECT_EQ(zorv.GetScreenOrigin(1), (std::array<float, 2>{0.0f, 0.0f})) << "new screens start at the origin";
    EXPECT_EQ(zorv.GetScreenTarget(2), nullptr);
}

TEST(MenuSystem, TheFrameRecordCarriesTheFrameData) {
    CZorv zorv;
    // The frame data comes with Initialise; before that the record holds null, so a reader must
    // check the pointer.
    EXPECT_EQ(zorv.MakeFrameInfo().data, nullptr);
    zorv.Initialise();
    const CZorvFrameInfo info = zorv.MakeFrameInfo();
    ASSERT_NE(info.data, nullptr);
    EXPECT_FALSE(info.changed);
    for (const auto& list : info.data->lists) EXPECT_TRUE(list.empty());
    EXPECT_TRUE(info.data->numbers.empty());
}

TEST(MenuSystem, ShutdownLeavesAnInertObject) {
    CZorv zorv;
    zorv.Initialise();
    zorv.Shutdown();
    EXPECT_EQ(zorv.GetMenuScriptContext(), nullptr);
    // After Shutdown, loading fails with the same status as a missing module, and searching
    // answers null.
    EXPECT_EQ(zorv.LoadMenu("m").status, 20);
    EXPECT_EQ(zorv.FindMenu("m"), nullptr);
    // These calls have no result to compare. They must return without a script context, and a
    // second Shutdown must do no harm, nor the destructor that follows it.
    zorv.CallScriptPath("a.b");
    zorv.DefineScriptNumber("a", 1);
    zorv.PostUpdate();
    zorv.Shutdown();
}

}  // namespace
