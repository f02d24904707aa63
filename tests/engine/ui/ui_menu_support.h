// The menu tests' fixture: a set-up menu system whose scripts come from a temporary folder, with one
// screen (1280 x 720 authored), a "note" function every module can call to leave a trace, and helpers to
// run script text and read values in the menus context.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>

#include "engine/scripting/lua_context_support.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/stack/qv_LuaProtected.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/ui/parts/qv_ZorvDrawState.h"
#include "engine/ui/parts/qv_ZorvMIPBase.h"
#include "engine/ui/qv_Zorv.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "engine/ui/qv_ZorvMenu.h"
#include "engine/ui/qv_ZorvMenuItem.h"
#include "engine/ui/qv_ZorvMenuStack.h"
#include "engine/ui/services/qv_ZorvScreenLayout.h"

namespace qv_menutest {

inline bool FindUnderZorv(const char* root, const char* const* extensions, const std::string& name, std::string& out) {
    if (!root || std::strcmp(root, "#ZORV") != 0) return false;
    return qv_luacontext::FindScript(root, extensions, name, out);
}
inline const qvLuaScriptFileHooks kZorvHooks = {FindUnderZorv, qv_luacontext::ListFolder, nullptr};

class MenuTest : public ::testing::Test {
protected:
    MenuTest() {
        qv_File_Init();
        qv_luacontext::ScriptRoot() = folder.Path();
        qv_LuaScript_SetFileHooks(&kZorvHooks);
        zorv.Initialise();
        zorv.GetMenuScriptContext()->setOutput(&channels, 0);
        zorv.GetRootScriptContext()->setOutput(&channels, 0);
        qvRenderTarget* targets[1] = {reinterpret_cast<qvRenderTarget*>(0x100)};
        zorv.SetScreens(targets, 1);
        zorv.SetAuthoredResolution(1280, 720);
        // A trace every module reaches: note("text") appends "text;" to the root global "trace".
        RootRun("function note(text) trace = (trace or '') .. text .. ';' end");
    }
    ~MenuTest() override { qv_LuaScript_SetFileHooks(nullptr); }

    void Script(const std::string& path, const std::string& text) {
        qv_files_test::WriteBytes(qv_luacontext::ToDisk(path), text);
    }
    // A menu module "<name>.lua" whose events note "<name>:<event>"; extra is more module text (its own
    // handlers and the create_menu call, which defaults to {name = name}).
    void MenuModule(const std::string& name, const std::string& definition = "", const std::string& extra = "") {
        std::string text = "module('" + name + "', package.seeall)\n";
        text += extra;
        text += "\nui:create_menu('" + name + "', {name = '" + name + "'" + (definition.empty() ? "" : ", " + definition) + "})\n";
        std::string path = name;
        for (char& c : path)
            if (c == '.') c = '\\';
        Script(path + ".lua", text);
    }
    CZorvMenu* Menu(const char* name) { return static_cast<CZorvMenu*>(zorv.FindMenu(name)); }
    void Run(const std::string& code) {
        QV::CLua* menus = zorv.GetMenuScriptContext();
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        menus->parseStream(code.c_str());
    }
    void RootRun(const std::string& code) {
        QV::CLua* root = zorv.GetRootScriptContext();
        std::lock_guard<QV::CLuaLock> lock(*root->GetLuaLock());
        root->parseStream(code.c_str());
    }
    // A value at a dotted path as the menus context sees it, as text ("nil" when absent).
    std::string Value(const char* path) {
        QV::CLua* menus = zorv.GetMenuScriptContext();
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        lua_State* L = menus->GetLuaState();
        qv_LuaGetGlobalPath(L, path);
        std::string text = lua_isnil(L, -1) ? "nil" : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                                            : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        return text;
    }
    // Adds the items of the list a script expression gives ("{{script = 'btn'}}") as "add_items" does;
    // false, with the error's text in *error, when it raised.
    bool AddItems(CZorvMenu* menu, const std::string& list, std::string* error = nullptr) {
        QV::CLua* menus = zorv.GetMenuScriptContext();
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        lua_State* L = menus->GetLuaState();
        if (luaL_loadstring(L, ("return " + list).c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            if (error) *error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_settop(L, 0);
            return false;
        }
        const int status = qv_LuaProtected(L, 1, 0, [menu](lua_State* state) {
            QV::CLuaStack stack(state);
            QV::CLuaTable table(stack);
            stack.get_CLuaTable(table);
            menu->AddItems(stack, &table);
            return 0;
        });
        if (status != 0 && error) *error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, 0);
        return status == 0;
    }
    std::string Trace() { return Value("trace"); }
    void ClearTrace() { RootRun("trace = nil"); }
    std::string Printed() { return channels.sinks[0].text; }
    // One post-update pass with the frame's time.
    void Frame() { zorv.PostUpdate(); }
    // A draw state on screen 0's layout.
    CZorvDrawState DrawState() {
        CZorvDrawState state;
        state.Initialise(qv_ZorvLayouts_Get(0));
        return state;
    }

    qv_files_test::TempFolder folder;
    qv_luacontext::Channels channels;
    CZorv zorv;
};

}  // namespace qv_menutest
