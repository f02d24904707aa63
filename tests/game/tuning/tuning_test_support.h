// Helpers of the tuning tests: a game script context over a root Lua context with scripts in a temporary
// folder, Lua evaluation against the context, and the round-trip sweep over a class's properties.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "game/tuning/CParameterObject.h"
#include "game/tuning/PropertyClass.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "engine/scripting/lua_context_support.h"

namespace qv_tuningtest {

// The value on the top of L as text ("%.17g" for numbers, "nil", "true"/"false", a type name).
inline std::string LuaValueText(lua_State* L) {
    char buffer[64];
    switch (lua_type(L, -1)) {
        case LUA_TNUMBER:
            std::snprintf(buffer, sizeof buffer, "%.17g", lua_tonumber(L, -1));
            return buffer;
        case LUA_TBOOLEAN:
            return lua_toboolean(L, -1) ? "true" : "false";
        case LUA_TSTRING:
            return lua_tostring(L, -1);
        case LUA_TNIL:
            return "nil";
        default:
            return lua_typename(L, lua_type(L, -1));
    }
}

// A fresh registry and a game script context (a child of the test's root context) for every test.
class TuningTest : public qv_luacontext::ContextTest {
protected:
    TuningTest() {
        PropertyClassRegistry_Reset();
        context = std::make_unique<QV::CXMLScriptContext>(&lua);
        context->GetLua()->setOutput(&channels, 0);
        qv_Lua_SetGameScriptContext(context.get());
    }
    ~TuningTest() override { qv_Lua_SetGameScriptContext(nullptr); }

    QV::CLua& Lua() { return *context->GetLua(); }

    // Runs text in the game script context; what it printed (errors arrive as "[lua] ...").
    std::string Run(const std::string& text) {
        ClearPrinted();
        Lua().parseStream(text.c_str());
        return Printed();
    }
    // Runs text that must not fail.
    void Do(const std::string& text) {
        const std::string printed = Run(text);
        EXPECT_EQ(printed.find("[lua]"), std::string::npos) << text << "\n" << printed;
    }
    // Runs text that must fail with a message holding `error`, or, for a null `error`, must not fail.
    void ExpectOutcome(const char* script, const char* error) {
        const std::string printed = Run(script);
        if (error) {
            EXPECT_NE(printed.find(error), std::string::npos) << script << " printed " << printed;
        } else {
            EXPECT_EQ(printed, "") << script;
        }
    }
    // The values of a Lua expression list, each as text ("%.17g" for numbers, "nil", "true"/"false").
    std::string Eval(const std::string& expression) {
        Do("__results = {n = select('#', " + expression + "), " + expression + "}");
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        const int base = lua_gettop(L);
        lua_getglobal(L, "__results");
        std::string text;
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "n");
            const int count = static_cast<int>(lua_tointeger(L, -1));
            lua_pop(L, 1);
            for (int i = 1; i <= count; ++i) {
                lua_rawgeti(L, -1, i);
                if (i > 1) text += ",";
                text += LuaValueText(L);
                lua_pop(L, 1);
            }
        }
        lua_settop(L, base);
        return text;
    }
    // The number of methods in the class's "__index" table.
    int MethodCount(const char* class_name) {
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        qv_LuaPushClassMetatable(L, class_name);
        lua_getfield(L, -1, "__index");
        int count = 0;
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pop(L, 1);
            ++count;
        }
        lua_pop(L, 2);
        return count;
    }
    // Binds the object (nil for null) to a global of the context.
    void Bind(const char* global, CParameterObject* object) {
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        PropertyClass_PushObject(L, object);
        lua_setglobal(L, global);
    }

    std::unique_ptr<QV::CXMLScriptContext> context;
};

// The value of every one-value property with a getter, as text, read through its getter operation.
inline std::vector<std::string> Snapshot(QV::CLua& lua, CParameterObject& object) {
    std::vector<std::string> values;
    QV::CStack stack(lua);
    lua_State* L = stack.getState();
    // Outside a call the context's stack is empty, so the getter's results start at position 1, where
    // the stack's reads take them from.
    lua_settop(L, 0);
    for (const PropertyDescriptor& descriptor : object.Entry()->descriptors) {
        const PropertyRow& row = *descriptor.row;
        if (!descriptor.getter.operation || row.kind == PropertyKind::kContainer) continue;
        const int count = descriptor.getter.operation(object, stack, row);
        char buffer[192];
        switch (row.kind) {
            case PropertyKind::kV2: {
                qvV2 v{};
                stack.get_qvV2(v);
                std::snprintf(buffer, sizeof buffer, "(%.9g %.9g)", v.x, v.y);
                break;
            }
            case PropertyKind::kV3: {
                qvV3 v{};
                stack.get_qvV3(v);
                std::snprintf(buffer, sizeof buffer, "(%.9g %.9g %.9g)", v.x, v.y, v.z);
                break;
            }
            case PropertyKind::kV3Pair: {
                qvV3 p[2]{};
                stack.get_qvV3Pair(p);
                std::snprintf(buffer, sizeof buffer, "(%.9g %.9g %.9g) (%.9g %.9g %.9g)", p[0].x, p[0].y, p[0].z,
                              p[1].x, p[1].y, p[1].z);
                break;
            }
            case PropertyKind::kColour: {
                qvColour c{};
                stack.get_qvColour(c);
                std::snprintf(buffer, sizeof buffer, "(%.9g %.9g %.9g %.9g)", c.r, c.g, c.b, c.a);
                break;
            }
            case PropertyKind::kWideText: {
                std::u16string text;
                stack.get_qvString(text);
                std::snprintf(buffer, sizeof buffer, "%s", std::string(text.begin(), text.end()).c_str());
                break;
            }
            default: {
                std::string text;
                for (int i = 1; i <= count; ++i) {
                    lua_pushvalue(L, i);
                    text += LuaValueText(L);
                    lua_pop(L, 1);
                }
                std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
                break;
            }
        }
        lua_settop(L, 0);
        values.push_back(std::string(row.getter_name) + " " + buffer);
    }
    return values;
}

// The round-trip sweep: for every one-value property with a getter, sets a distinctive value through
// the script method on the object bound to `global` and checks that its getter changed while no other
// property did. Catches a declaration row wired to another property's member.
template <class Run>
void RoundTripSweep(QV::CLua& lua, CParameterObject& object, const char* global, Run&& run) {
    int step = 0;
    for (const PropertyDescriptor& descriptor : object.Entry()->descriptors) {
        const PropertyRow& row = *descriptor.row;
        if (!descriptor.getter.operation || row.kind == PropertyKind::kContainer) continue;
        ++step;
        const std::vector<std::string> before = Snapshot(lua, object);
        const std::string n = std::to_string(step);
        std::string args;
        switch (row.kind) {
            case PropertyKind::kFloat: args = n + ".5"; break;
            case PropertyKind::kS32:
            case PropertyKind::kU32: args = std::to_string(step + 1000); break;
            case PropertyKind::kBool:
                args = before[static_cast<std::size_t>(step - 1)].find("true") != std::string::npos ? "false" : "true";
                break;
            case PropertyKind::kText:
            case PropertyKind::kWideText: args = "'v" + n + "'"; break;
            case PropertyKind::kV2: args = "{" + n + ", 0.5}"; break;
            case PropertyKind::kV3: args = "{" + n + ", 0.5, 0.25}"; break;
            case PropertyKind::kV3Pair: args = "{" + n + ", 0.5, 0.25}, {0.75, " + n + ", 2}"; break;
            case PropertyKind::kColour: args = "{0, 1, 0.5, 0.25}"; break;
            case PropertyKind::kNamed: {
                // The last name of the table, or the first when the value is the last already.
                const int last = row.names->count - 1;
                const bool at_last = before[static_cast<std::size_t>(step - 1)] ==
                                     std::string(row.getter_name) + " " + std::to_string(last);
                args = std::string("'") + row.names->names[at_last ? 0 : last] + "'";
                break;
            }
            case PropertyKind::kFloats:
            case PropertyKind::kContainer:
            case PropertyKind::kRecord: break;
        }
        run(std::string(global) + ":" + row.setter_name + "(" + args + ")");
        const std::vector<std::string> after = Snapshot(lua, object);
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (i == static_cast<std::size_t>(step - 1)) {
                EXPECT_NE(before[i], after[i]) << row.setter_name << " did not change " << before[i];
            } else {
                EXPECT_EQ(before[i], after[i]) << row.setter_name << " changed another property";
            }
        }
    }
}

}  // namespace qv_tuningtest
