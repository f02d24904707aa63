// Coroutines, the asynchronous require, XML script contexts, the debugger hook and the shared context of
// the active-data service.
#include <thread>

#include "engine/scripting/state/qv_LuaCoroutine.h"
#include "engine/scripting/stack/qv_LuaReference.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "lua_context_support.h"

namespace lua_coroutine_test {

using qv_luacontext::ContextTest;

// The script files each piece it runs in the global steps, so the order of execution is checked as
// well as the returned codes. The codes are Lua's own: 1 is LUA_YIELD, 2 is LUA_ERRRUN and 0 is a
// run that ended or did not begin.
TEST_F(ContextTest, CoroutinesYieldContinueAndFail) {
    ASSERT_EQ(Run("steps = {} function twice(a) steps[#steps + 1] = a coroutine.yield() steps[#steps + 1] = 'b' "
                  "coroutine.yield() steps[#steps + 1] = 'c' end "
                  "function fails() error('inside the coroutine', 0) end mod = {go = twice}"),
              "");
    QV::CLuaCoroutine coroutine(&lua);
    // An argument goes on the coroutine's own stack before the start; twice receives it as a and
    // files it as its first step.
    lua_pushstring(coroutine.GetLuaState(), "a");
    coroutine.StartModuleFunction("mod", "go");
    EXPECT_EQ(coroutine.GetStatus(), 1);
    EXPECT_EQ(coroutine.Continue(), 1);
    EXPECT_EQ(coroutine.Continue(), 0);
    // The second Continue already reached the end of twice, so nothing is left to resume. The
    // answer stays 0, and the text "a,b,c" below shows that no step ran again.
    EXPECT_EQ(coroutine.Continue(), 0);
    EXPECT_EQ(Run("print(table.concat(steps, ','))"), "a,b,c\n");

    ClearPrinted();
    QV::CLuaCoroutine failing(&lua);
    {
        QV::CStack stack(lua);
        const int ref = stack.refGlobal("fails");
        // StartRef runs fails at once up to its error, so the reference can be released directly
        // afterwards and the status read outside the block.
        failing.StartRef(ref);
        stack.releaseRef(ref);
    }
    EXPECT_EQ(failing.GetStatus(), 2);
    EXPECT_EQ(Printed(), "inside the coroutine\n");
    EXPECT_EQ(lua_gettop(failing.GetLuaState()), 0);

    ClearPrinted();
    QV::CLuaCoroutine missing(&lua);
    missing.StartModuleFunction("no.such.module", "go");
    // A module that is not found starts nothing, so the status is 0, the same as after a finished
    // run. Only the printed message tells the two apart.
    EXPECT_EQ(missing.GetStatus(), 0);
    EXPECT_EQ(Printed(), "module not found (\"no.such.module\")\n");

    QV::CLuaCoroutine not_a_function(&lua);
    lua_pushnumber(not_a_function.GetLuaState(), 1);
    not_a_function.StartModuleFunction("mod", "none");
    EXPECT_EQ(not_a_function.GetStatus(), 0);
}

TEST_F(ContextTest, AsynchronousRequireLoadsAModuleThatYields) {
    // slow_steps reaches 3 only when the loader resumes the module after both yields; a single
    // resume would leave it at 1.
    Script("effects\\slow.lua", "slow_steps = 1 coroutine.yield() slow_steps = 2 coroutine.yield() slow_steps = 3 "
                                "return {done = true}");
    // The job system is not running here: the job runs at once on this thread.
    EXPECT_EQ(qv_LuaRequireAsyncFirstLower(&lua, "Effects.slow"), 0);
    // The request was for Effects.slow, yet the module is filed under effects.slow, the key that
    // later requires look up.
    EXPECT_EQ(Run("print(slow_steps, package.loaded['effects.slow'].done)"), "3\ttrue\n");
    // A second asynchronous require of a loaded module runs nothing.
    Run("slow_steps = 0");
    qv_LuaRequireAsync(&lua, "effects.slow");
    EXPECT_EQ(Run("print(slow_steps)"), "0\n");
    // A module that does not load is reported.
    ClearPrinted();
    qv_LuaRequireAsync(&lua, "effects.absent");
    EXPECT_NE(Printed().find("effects.absent"), std::string::npos) << Printed();
}

TEST_F(ContextTest, XmlScriptContexts) {
    QV::CXMLScriptContext xml(&lua);
    // The XML context is a CLua of its own. It gets the fixture's output so that Printed can see
    // the compile error provoked below.
    xml.GetLua()->copyOutput(lua);
    xml.SetLocation("vehicle.xml", "data\\vehicle.xml", 40);
    EXPECT_EQ(xml.ChunkName("0x00000001"), "0x00000001 chunk @ XML vehicle.xml line 40");
    ClearPrinted();
    EXPECT_EQ(xml.CompileChunk("return +"), 0);
    EXPECT_NE(Printed().find("chunk @ XML vehicle.xml line 40"), std::string::npos) << Printed();

    // The first text names the parameter, so the result acts like function(x) return x * 2 end: 21
    // goes in and 42 comes out.
    const int doubled = xml.CompileChunkWithArgument("x", "return x * 2");
    ASSERT_GT(doubled, 0);
    {
        QV::CStack stack(*xml.GetLua());
        stack.push_qvS32(21);
        ASSERT_EQ(stack.callRef(doubled), 1);
        EXPECT_STREQ(stack.toText(1), "42");
        stack.clear();
    }
    xml.ReleaseRef(doubled);

    xml.DefineFunctionWithArguments("f", "a, b", "return a + b");
    QV::CStack stack(*xml.GetLua());
    stack.push_qvS32(2).push_qvS32(3);
    ASSERT_EQ(stack.callGlobal("f"), 1);
    EXPECT_STREQ(stack.toText(1), "5");
    stack.clear();
    EXPECT_EQ(Run("print(f)"), "nil\n");  // defined in the XML context only
    xml.SetUnknownLocation();
    xml.SetXmlName("");
    EXPECT_EQ(xml.ChunkName("c"), "c chunk @ XML UNKNOWN LOCATION!!! line 0");
    xml.ClearLocation();
    EXPECT_EQ(xml.ChunkName("c"), "un-named");
}

// A debugger that records what it is told.
class RecordingDebugger : public ILuaDebug {
public:
    void OnAttach(QV::CLua*) override { ++attached; }
    void OnHookReserved1(lua_State*) override {}
    void OnHookReserved2(lua_State*) override {}
    void OnHook(lua_State*, lua_Debug* record) override {
        // Lua's own hook events start at 0, so -1 is free to mark a call that reports an error and
        // not an event.
        if (record->event == -1) ++errors;
        else ++events;
    }
    void OnCompileError(lua_State*) override { ++compile_errors; }
    void TraceOn(lua_State*) override { ++traces; }
    void TraceOff(lua_State*) override { ++traces; }
    void Break(lua_State*) override { ++breaks; }
    void OnHookReserved8(lua_State*) override {}
    void RegisterChunk(QV::CLua*, const QV::LuaChunkInfo& chunk) override { last_chunk = chunk.name; }
    int GetHookMask() override { return mask; }
    void OnHookReserved11(lua_State*) override {}

    int mask = LUA_MASKCALL;
    int attached = 0, events = 0, errors = 0, compile_errors = 0, traces = 0, breaks = 0;
    std::string last_chunk;
};

TEST_F(ContextTest, TheDebuggerHearsHooksChunksAndErrors) {
    RecordingDebugger debugger;
    lua.setDebugger(&debugger);
    EXPECT_EQ(debugger.attached, 1);
    Run("local function f() end f() tron() troff() dbg_break()");
    EXPECT_GT(debugger.events, 0);
    EXPECT_EQ(debugger.traces, 2);
    EXPECT_EQ(debugger.breaks, 1);
    QV::CLuaChunk broken("return +");
    broken.setName("named_chunk");
    lua.compile(&broken);
    EXPECT_EQ(debugger.compile_errors, 1);
    EXPECT_EQ(debugger.last_chunk, "named_chunk");
    Run("dbg_off()");
    // The count is taken after dbg_off has run, because the calls made up to that point may still
    // raise it. From here on it must stand still.
    const int events = debugger.events;
    Run("local function g() end g()");
    EXPECT_EQ(debugger.events, events);
    // The debugger is a local object, so the context has to let go of it before this function
    // ends.
    lua.setDebugger(nullptr);
}

TEST_F(ContextTest, TheActiveDataServiceOwnsTheSharedContext) {
    Script("startup\\chunk.lua", "ran_chunks = ran_chunks + 1");
    // The hooks go in before the service is created, and the shared context is there once creation
    // returns. Tearing down runs the other way round: the service first, the hooks last.
    qv_Lua_InstallActiveDataHooks();
    qv_Service_CreateActiveData();
    QV::CLua* shared = qv_Lua_GetSharedContext();
    ASSERT_NE(shared, nullptr);
    // The startup script adds 1 to ran_chunks, which would fail on nil, so the counter is set
    // first. The absent chunk adds nothing and the total is 1.
    shared->parseStream("ran_chunks = 0");
    qv_Lua_RunChunk("startup.chunk");
    qv_Lua_RunChunk("startup.absent");
    {
        QV::CStack stack(*shared);
        qvS32 runs = 0;
        EXPECT_TRUE(stack.tryGetGlobal_qvS32("ran_chunks", &runs));
        EXPECT_EQ(runs, 1);
    }
    // Another thread's use waits for the bracket (the bracket's lock is the context's lock).
    bool free_elsewhere = true;
    {
        qvServiceUseGuard<QV::ActiveDataService> use(QV::ActiveDataService::Instance());
        std::thread([&] {
            // TryLock returns at once, so the join cannot hang while this thread holds the guard.
            // The flag starts as true, so the check passes only if the other thread really tried
            // and was refused.
            free_elsewhere = shared->GetLuaLock()->TryLock();
            if (free_elsewhere) shared->GetLuaLock()->Unlock();
        }).join();
    }
    EXPECT_FALSE(free_elsewhere);
    qv_Service_DeleteActiveData();
    EXPECT_EQ(qv_Lua_GetSharedContext(), nullptr);
    qv_ActiveData_SetScriptHooks(nullptr);
}

}  // namespace lua_coroutine_test
