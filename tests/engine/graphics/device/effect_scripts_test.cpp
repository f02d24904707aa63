// Effect definition scripts: register_effect and the effect, technique and pass properties, the
// render-state tables, the technique hashes scripts and code compute alike, and the effect library's
// bookkeeping.
#include "device_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderStateTables.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "engine/system/hash/qv_Hash.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <lua.hpp>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace effect_scripts_test {

using QV::Graphics::BlendStateDesc;
using QV::Graphics::DepthStencilStateDesc;
using QV::Graphics::Effect;
using QV::Graphics::Pass;
using QV::Graphics::Technique;
using qv_device_test::HeadlessSystem;

// The prime of 32-bit FNV hashing, whose starting value 0x811C9DC5 appears beside it below.
// Products wrap modulo 2^32 because the operands are std::uint32_t, and the expected hashes rely
// on that wrap.
constexpr std::uint32_t kPrime = 16777619u;

// A graphics system on the headless device and its effect library, with "register_effect" installed.
class EffectScripts : public ::testing::Test {
protected:
    EffectScripts() : library(QV::GraphicSystem::Instance()->GetEffectLibrary()) { library->EnsureRegistered(); }

    // Runs the script; true when it compiled and ran without error.
    bool Execute(const std::string& text) {
        // The text runs in the library's own Lua state, so globals and effects set by one call are
        // still there for the next call in the same test. Both the returned status and the state's
        // last status must be 0.
        QV::CLua& lua = library->GetLua();
        return lua.parseStream(text.c_str()) == 0 && lua.getLastStatus() == 0;
    }
    // The text becomes the body of a function under pcall, and a caught error is raised again by
    // assert with its message. Its locals end with the call. The closing words follow on the same
    // line, so a text must not finish with an open line comment.
    bool Run(const std::string& text) {
        return Execute("local ok, err = pcall(function() " + text + " end) assert(ok, tostring(err))");
    }
    // True when the script fails with an error whose text holds expected.
    bool FailsWith(const std::string& text, const std::string& expected) {
        // The arguments 1, true make string.find take expected literally, so brackets and dots in
        // a message need no escaping. The text sits in a long bracket and so must not contain two
        // closing square brackets. A script that does not compile gives false, since pcall never
        // runs.
        return Execute("local ok, err = pcall(function() " + text + " end) assert(not ok and string.find(tostring(err), [[" +
                       expected + "]], 1, true), tostring(err))");
    }
    // The pointer starts out null, so a name for which the library supplies nothing comes back as
    // null and can be tested as false.
    std::shared_ptr<Effect> Find(const char* name) {
        std::shared_ptr<Effect> effect;
        library->GetEffect(effect, name);
        return effect;
    }
    // The hash of {values...} as the scripts compute it: FNV-1 over the name's characters, then bytes.
    static std::uint32_t NameThenBytes(const char* name, std::initializer_list<std::uint32_t> bytes) {
        // The multiplication comes before the first character, and the loop leaves the hash
        // already multiplied after the last one. A following byte multiplies again: for "a" and 1
        // the result is ((((start * prime) ^ 0x61) * prime) * prime) ^ 1. With an empty name the
        // extra multiplication remains, so this does not give the hash of a list of numbers alone.
        std::uint32_t h = 0x811C9DC5u * kPrime;
        // Going through signed char sign-extends characters from 0x80 up, so they change the upper
        // 24 bits as well. Plain ASCII is unaffected.
        for (const char* c = name; *c; ++c) h = (h ^ static_cast<std::uint32_t>(static_cast<signed char>(*c))) * kPrime;
        for (std::uint32_t b : bytes) h = (h * kPrime) ^ (b & 0xFFu);
        return h;
    }
    // Reads the count by taking a reference and giving it back, since Release returns what
    // remains. The caller must hold a reference of its own, or the Release here would destroy the
    // object.
    static std::uint32_t RefCount(qvD3D11DeviceChild* object) {
        object->AddRef();
        return object->Release();
    }

    // Declared before library because members are built in declaration order: the constructor asks
    // GraphicSystem::Instance() for the library, and the system has to exist by then.
    HeadlessSystem system;
    QV::Graphics::LuaEffectContext* library;
};

// Checks the helpers themselves, in both directions. If Run or FailsWith answered true regardless,
// the tests built on them would pass without proving anything.
TEST_F(EffectScripts, TheScriptHelpersSeeErrors) {
    EXPECT_TRUE(Run("local x = 1"));
    EXPECT_FALSE(Run("error('no')"));
    EXPECT_FALSE(Run("this is no Lua"));
    EXPECT_TRUE(FailsWith("error('the text')", "the text"));
    EXPECT_FALSE(FailsWith("error('the text')", "other text"));
    // A script that succeeds must not count as failing: ok is true, so the "not ok" in the
    // assertion fails.
    EXPECT_FALSE(FailsWith("local x = 1", "the text"));
}

TEST_F(EffectScripts, ADefinitionBuildsTechniquesWithTheirPassesInOrder) {
    ASSERT_TRUE(Run(R"(
        register_effect('Water', { techniques = {
            { name = 'opaque', hash_params = { 'opaque' }, passes = {
                { stencil_ref = 1, alpha_ref = 7, blend_state = { blend_desc = { { blend = true } } } },
                { stencil_ref = 2, depth_stencil_state = { depth = false } },
                { stencil_ref = 3, blend_state = { blend_desc = { { blend = true, src = 'src_alpha' } } },
                  depth_stencil_state = { depth_func = 'GREATEREQ' } } } },
            { name = 'unhashed' } } }))"));
    // Registered as 'Water' and looked up as "water": the case of an effect name does not matter,
    // and the stored name is the lower-case one.
    std::shared_ptr<Effect> water = Find("water");
    ASSERT_TRUE(water);
    EXPECT_EQ(water->GetName(), "water");
    // The technique is found by the hash of its hash_params, not by its name. Both happen to be
    // 'opaque' here, and the empty byte list means that nothing follows the text.
    Technique* opaque = water->FindTechnique(NameThenBytes("opaque", {}));
    ASSERT_NE(opaque, nullptr);
    EXPECT_EQ(opaque->name, "opaque");
    ASSERT_EQ(opaque->passes.count(), 3u);
    // The script numbers its passes 1, 2, 3 through stencil_ref, so pass i must hold i + 1. A
    // swapped or dropped pass would show here.
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(opaque->passes[i].stencilRef, static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(opaque->passes[0].alphaRef, 7);

    // Pass 1 blends target 1 with the entry defaults and writes no other target.
    ASSERT_NE(opaque->passes[0].blendState, nullptr);
    EXPECT_EQ(opaque->passes[0].depthStencilState, nullptr) << "never set";
    qvD3D11BlendDesc blend{};
    opaque->passes[0].blendState->GetDesc(&blend);
    // The numbers are Direct3D 11 enumeration values: 5 is source alpha, 6 is inverse source alpha
    // and operation 1 is add. The script gave only blend = true, so these come from the defaults.
    EXPECT_TRUE(blend.RenderTarget[0].BlendEnable);
    EXPECT_EQ(blend.RenderTarget[0].SrcBlend, 5u);
    EXPECT_EQ(blend.RenderTarget[0].DestBlend, 6u);
    EXPECT_EQ(blend.RenderTarget[0].BlendOp, 1u);
    EXPECT_EQ(blend.RenderTarget[0].RenderTargetWriteMask, 0xF);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(blend.RenderTarget[i].RenderTargetWriteMask, 0) << i;
    ASSERT_NE(opaque->passes[1].depthStencilState, nullptr);
    qvD3D11DepthStencilDesc depth{};
    opaque->passes[1].depthStencilState->GetDesc(&depth);
    EXPECT_FALSE(depth.DepthEnable);
    EXPECT_EQ(depth.DepthFunc, 4u) << "the rest keeps its defaults";
    // Unknown names give descriptions the device refuses: the pass keeps no state of that kind.
    EXPECT_EQ(opaque->passes[2].blendState, nullptr);
    EXPECT_EQ(opaque->passes[2].depthStencilState, nullptr);

    // Leaving out passes as well is allowed: the technique exists with an empty pass list, and
    // registering it does not mark it as built.
    Technique* unhashed = water->FindTechnique(0);
    ASSERT_NE(unhashed, nullptr) << "no hash_params: hash 0";
    EXPECT_EQ(unhashed->passes.count(), 0u);
    EXPECT_FALSE(unhashed->built.load());
}

TEST_F(EffectScripts, RegistrationKeepsTheFirstNameAndMatchesKeysExactly) {
    ASSERT_TRUE(Run(R"(
        register_effect('Glass', { techniques = { { name = 'first' } } })
        register_effect('glass', { techniques = { { name = 'second' } } })
        register_effect('', { techniques = { { name = 'nameless' } } })
        register_effect('cased', { Techniques = { { name = 'ignored' } } })
        register_effect('twins', { techniques = { { name = 'a', hash_params = { 1 } }, { name = 'b', hash_params = { 1 } } } })
        register_effect('numbers', { techniques = {
            { name = 'text5', hash_params = { '5' } }, { name = 'wide', hash_params = { 300 } },
            { name = 'ab', hash_params = { 'ab' } } } })
        register_effect('flat', { techniques = { { hash_params = { 'a', 'b' } } } })
        register_effect('nested', { techniques = { { hash_params = { { 'a' }, 'b' } } } }))"));
    std::shared_ptr<Effect> glass = Find("glass");
    ASSERT_TRUE(glass);
    ASSERT_NE(glass->FindTechnique(0), nullptr);
    EXPECT_EQ(glass->FindTechnique(0)->name, "first") << "Glass and glass hash alike: the first stays";
    EXPECT_FALSE(Find("")) << "an empty name registers nothing";
    // The effect is registered although its only key is unknown. 'Techniques' with a capital is
    // skipped without an error, unlike the effect's name, where case is ignored.
    ASSERT_TRUE(Find("cased"));
    EXPECT_TRUE(Find("cased")->GetTechniqueList().map.empty()) << "keys match exactly";

    std::shared_ptr<Effect> twins = Find("twins");
    ASSERT_TRUE(twins);
    EXPECT_EQ(twins->GetTechniqueList().map.size(), 1u);
    // The hash of { 1 }: the starting value times the prime, then the number's low byte mixed in.
    // There is no multiplication after a number, whereas a text ends with one.
    const std::uint32_t one = (0x811C9DC5u * kPrime) ^ 1u;
    ASSERT_NE(twins->FindTechnique(one), nullptr);
    EXPECT_EQ(twins->FindTechnique(one)->name, "b") << "equal hashes: the technique visited later";

    std::shared_ptr<Effect> numbers = Find("numbers");
    ASSERT_TRUE(numbers);
    // Worked values: '5' is mixed in as the number 5 and not as the character 0x35, and 300 is
    // 0x12C, whose low byte 0x2C is 44. 'ab' is not numeric, so its characters 0x61 and 0x62 are
    // hashed with a closing multiplication.
    const std::uint32_t start = 0x811C9DC5u * kPrime;
    const struct {
        const char* name;
        std::uint32_t hash;
    } hashes[] = {
        {"text5", start ^ 5u},        // a numeric text counts as its number
        {"wide", start ^ 44u},        // low 8 bits
        {"ab", ((((0x811C9DC5u * kPrime) ^ 0x61u) * kPrime) ^ 0x62u) * kPrime},
    };
    for (const auto& c : hashes) {
        const Technique* technique = numbers->FindTechnique(c.hash);
        ASSERT_NE(technique, nullptr) << c.name;
        EXPECT_EQ(technique->name, c.name);
    }
    // A nested table continues the outer hash: {{'a'}, 'b'} hashes like {'a', 'b'}.
    ASSERT_TRUE(Find("flat") && Find("nested"));
    // The sizes are asserted first because the comparison below dereferences begin(), which is
    // undefined on an empty map.
    ASSERT_EQ(Find("flat")->GetTechniqueList().map.size(), 1u);
    ASSERT_EQ(Find("nested")->GetTechniqueList().map.size(), 1u);
    EXPECT_EQ(Find("flat")->GetTechniqueList().map.begin()->first, Find("nested")->GetTechniqueList().map.begin()->first);
    // The boundary between two texts is part of the hash, so { 'a', 'b' } and { 'ab' } stay
    // different keys.
    EXPECT_NE(Find("flat")->GetTechniqueList().map.begin()->first, NameThenBytes("ab", {}));
}

TEST_F(EffectScripts, BadDefinitionsRaiseScriptErrorsAndKeepEarlierEffects) {
    // Each wrong type sits at a different depth of the definition, from the technique list down to
    // a field of a blend state. The last script wraps { 1 } 200 times, which must end in a script
    // error instead of exhausting the stack.
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"register_effect('e1', { techniques = 5 })", "expected table"},
        {"register_effect('e2', { techniques = { { hash_params = 5 } } })", "expected table"},
        {"register_effect('e3', { techniques = { { passes = { { blend_state = 5 } } } } })", "expected table"},
        {"register_effect('e4', { techniques = { { passes = { { depth_stencil_state = 'x' } } } } })", "expected table"},
        {"register_effect('e5', { techniques = { { passes = { { stencil_ref = 'x' } } } } })", "parameter mismatch"},
        {"register_effect('e6', { techniques = { { passes = { { blend_state = { alpha_to_coverage = {} } } } } } })",
         "parameter mismatch"},
        {"local t = {1} for i = 1, 200 do t = {t} end register_effect('e7', { techniques = { { hash_params = t } } })",
         "hash_params nested too deeply"},
    };
    for (const auto& c : cases) EXPECT_TRUE(FailsWith(c.script, c.error)) << c.script;
    // An error anywhere inside a definition leaves no half-read effect behind under that name.
    for (const char* name : {"e1", "e2", "e3", "e4", "e5", "e6", "e7"}) EXPECT_FALSE(Find(name)) << name;

    // Both calls are in one script. The error in the second ends the script but does not undo the
    // first.
    EXPECT_TRUE(FailsWith("register_effect('kept', {}) register_effect('lost', { techniques = 5 })", "expected table"));
    EXPECT_TRUE(Find("kept")) << "an effect registered before the error stays";
    EXPECT_FALSE(Find("lost"));
}

TEST_F(EffectScripts, AStaleEffectObjectIsRefused) {
    lua_State* L = library->GetLua().GetLuaState();
    {
        // Declared before the lock and the stack, so it is destroyed last when the block ends. The
        // global "stale" then still refers to an effect that no longer exists.
        auto gone = std::make_unique<Effect>("gone");
        // Direct calls on the lua_State are made under the library's lock. The block ends before
        // the next script is run, so the lock is given up by then.
        std::lock_guard<QV::CLuaLock> hold(*library->GetLua().GetLuaLock());
        Effect::LuaRegister(L);
        QV::CLuaStack stack(L);
        Effect::Push(stack, gone.get());
        lua_setglobal(L, "stale");
    }
    // Using the dead object must raise a script error instead of reading freed memory, and no
    // effect may appear under the new name.
    EXPECT_TRUE(FailsWith("register_effect('copy', stale)", "Invalid object reference passed to C++"));
    EXPECT_FALSE(Find("copy"));
}

// ---- Render-state tables ----------------------------------------------------------------------------------

// The readers, called from a script on the table it passes.
BlendStateDesc g_blend;
// The two descriptions are globals because a function registered with Lua is a plain function
// pointer and cannot capture the test's variables. They hold the result of the latest read only.
DepthStencilStateDesc g_depth;

int ReadBlend(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        QV::CLuaStack stack(L);
        // Reset before each read: a table changes only some of the fields, and values left by the
        // previous case would otherwise look like defaults.
        g_blend = BlendStateDesc();
        qv_BlendStateDesc_ReadTable(stack, g_blend);
        return 0;
    });
}

// Works as ReadBlend does, for depth-stencil tables. Returning 0 tells Lua that the function gives
// no results, so the test looks at g_depth afterwards.
int ReadDepth(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        QV::CLuaStack stack(L);
        g_depth = DepthStencilStateDesc();
        qv_DepthStencilStateDesc_ReadTable(stack, g_depth);
        return 0;
    });
}

// Adds the two reader functions to the library's Lua state as globals. The base constructor has
// run by then, so library is already set.
class RenderStateTables : public EffectScripts {
protected:
    RenderStateTables() {
        lua_State* L = library->GetLua().GetLuaState();
        std::lock_guard<QV::CLuaLock> hold(*library->GetLua().GetLuaLock());
        lua_register(L, "read_blend", &ReadBlend);
        lua_register(L, "read_depth", &ReadDepth);
    }
};

TEST_F(RenderStateTables, BlendTablesReadOverTheDefaults) {
    ASSERT_TRUE(Run("read_blend({})"));
    // Without a blend_desc list all eight targets keep the write mask 0xF. Once a list is given,
    // targets beyond its end get the mask 0, as the cases further down check.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(g_blend.blendEnable[i], 0) << i;
        EXPECT_EQ(g_blend.writeMasks[i], 0xFu) << i;
        EXPECT_EQ(g_blend.targets[i].srcBlend, 5u) << i;
        EXPECT_EQ(g_blend.targets[i].destBlend, 6u) << i;
    }
    // Each row names the target to inspect and what it must then hold. The 'RRGB' row expects 8,
    // the sum 1 + 1 + 2 + 4 of its letters, where joining them as flags would give 7. Names are
    // case-sensitive: 'src_alpha' and 'add' give 0xFFFFFFFF, and 'rgba' gives an empty mask.
    const struct {
        const char* table;
        int target;
        std::uint32_t writeMask, src, dest, op, srcAlpha, destAlpha, opAlpha;
        std::uint8_t blend;
    } cases[] = {
        {"{ blend_desc = { { blend = true } } }", 0, 0xF, 5, 6, 1, 5, 6, 1, 1},
        {"{ blend_desc = { { write_mask = 'RRGB' } } }", 0, 8, 5, 6, 1, 5, 6, 1, 0},
        {"{ blend_desc = { { write_mask = 'NONE' } } }", 0, 0, 5, 6, 1, 5, 6, 1, 0},
        {"{ blend_desc = { { write_mask = '' } } }", 0, 0, 5, 6, 1, 5, 6, 1, 0},
        {"{ blend_desc = { { write_mask = 'rgba' } } }", 0, 0, 5, 6, 1, 5, 6, 1, 0},
        {"{ blend_desc = { {}, { src = 'ONE', dest = 'ZERO', blendOp = 'MAX', srcAlpha = 'INV_SRC1_ALPHA',"
         " destAlpha = 'BLEND_FACTOR', blend_op_alpha = 'REV_SUBTRACT', write_mask = 'A' } } }",
         1, 8, 2, 1, 5, 19, 14, 3, 0},
        {"{ blend_desc = { { src = 'src_alpha', blendOp = 'add' } } }", 0, 0xF, 0xFFFFFFFFu, 6, 0xFFFFFFFFu, 5, 6, 1, 0},
        {"{ blend_desc = { { true, blend = true } } }", 0, 0xF, 5, 6, 1, 5, 6, 1, 1},  // a non-text key is skipped
        {"{ blend_desc = { 5 } }", 0, 0xF, 5, 6, 1, 5, 6, 1, 0},  // a non-table entry reads as an empty one
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Run(std::string("read_blend(") + c.table + ")")) << c.table;
        const QV::Graphics::BlendTargetFactors& t = g_blend.targets[c.target];
        EXPECT_EQ(g_blend.writeMasks[c.target], c.writeMask) << c.table;
        EXPECT_EQ(t.srcBlend, c.src) << c.table;
        EXPECT_EQ(t.destBlend, c.dest) << c.table;
        EXPECT_EQ(t.blendOp, c.op) << c.table;
        EXPECT_EQ(t.srcBlendAlpha, c.srcAlpha) << c.table;
        EXPECT_EQ(t.destBlendAlpha, c.destAlpha) << c.table;
        EXPECT_EQ(t.blendOpAlpha, c.opAlpha) << c.table;
        EXPECT_EQ(g_blend.blendEnable[c.target], c.blend) << c.table;
        // No list in the table has more than two entries, so the last target lies past the end in
        // every case.
        EXPECT_EQ(g_blend.writeMasks[7], 0u) << "targets past the list are not written: " << c.table;
    }

    // More than eight entries: the first eight are read.
    ASSERT_TRUE(Run("local d = {} for i = 1, 9 do d[i] = { write_mask = 'G' } end d[9].blend = true "
                    "read_blend({ blend_desc = d, alpha_to_coverage = true, independent_blend = true })"));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g_blend.writeMasks[i], 2u) << i;
    // The ninth entry is the only one with blend = true. A set flag in any of the eight targets
    // would mean that it had been stored somewhere.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g_blend.blendEnable[i], 0) << i;
    EXPECT_EQ(g_blend.alphaToCoverage, 1u);
    EXPECT_EQ(g_blend.independentBlend, 1u);
}

TEST_F(RenderStateTables, DepthStencilTablesAndTheirFaces) {
    // Face values are listed as fail, depth-fail, pass and function. Unknown names differ by
    // field: an operation becomes 1 (keep), a comparison function becomes 0 and a depth write mask
    // becomes -1. A front_face that is not a table leaves the default face without raising an
    // error.
    const struct {
        const char* table;
        std::uint32_t depth;
        std::int32_t func, writeMask;
        std::uint32_t stencil, readMask;
        QV::Graphics::DepthStencilFaceDesc front, back;
    } cases[] = {
        {"{ depth = false }", 0, 4, 1, 0, 0xFFFFFFFFu, {1, 1, 1, 8}, {1, 1, 1, 8}},
        {"{ depth_func = 'GREATEREQ' }", 1, 0, 1, 0, 0xFFFFFFFFu, {1, 1, 1, 8}, {1, 1, 1, 8}},
        {"{ depth_func = 'GREATEREQUAL', depth_write_mask = 'ZERO' }", 1, 7, 0, 0, 0xFFFFFFFFu, {1, 1, 1, 8}, {1, 1, 1, 8}},
        {"{ depth_write_mask = 'all' }", 1, 4, -1, 0, 0xFFFFFFFFu, {1, 1, 1, 8}, {1, 1, 1, 8}},
        {"{ stencil = true, stencil_read_mask = 0x1FF }", 1, 4, 1, 1, 0x1FFu, {1, 1, 1, 8}, {1, 1, 1, 8}},
        // A face starts from keep, keep, keep, always; unknown operations are keep.
        {"{ front_face = { stencil_pass_op = 'BOGUS', stencil_fail_op = 'ZERO' } }", 1, 4, 1, 0, 0xFFFFFFFFu,
         {2, 1, 1, 8}, {1, 1, 1, 8}},
        {"{ back_face = { stencil_func = 'EQUAL', stencil_depth_fail_op = 'DECR', [1] = 'ZERO' }, front_face = 5 }", 1,
         4, 1, 0, 0xFFFFFFFFu, {1, 1, 1, 8}, {1, 8, 1, 3}},
        {"{ back_face = { stencil_func = 'always' } }", 1, 4, 1, 0, 0xFFFFFFFFu, {1, 1, 1, 8}, {1, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Run(std::string("read_depth(") + c.table + ")")) << c.table;
        EXPECT_EQ(g_depth.depthEnable, c.depth) << c.table;
        EXPECT_EQ(g_depth.depthFunc, c.func) << c.table;
        EXPECT_EQ(g_depth.depthWriteMask, c.writeMask) << c.table;
        EXPECT_EQ(g_depth.stencilEnable, c.stencil) << c.table;
        // The reader keeps the full 0x1FF. Narrowing to eight bits happens only when a device
        // state is made from the description.
        EXPECT_EQ(g_depth.stencilReadMask, c.readMask) << c.table;
        const QV::Graphics::DepthStencilFaceDesc* faces[] = {&g_depth.frontFace, &g_depth.backFace};
        const QV::Graphics::DepthStencilFaceDesc* expected[] = {&c.front, &c.back};
        for (int f = 0; f < 2; ++f) {
            EXPECT_EQ(faces[f]->failOp, expected[f]->failOp) << c.table << " face " << f;
            EXPECT_EQ(faces[f]->depthFailOp, expected[f]->depthFailOp) << c.table << " face " << f;
            EXPECT_EQ(faces[f]->passOp, expected[f]->passOp) << c.table << " face " << f;
            EXPECT_EQ(faces[f]->func, expected[f]->func) << c.table << " face " << f;
        }
    }
}

TEST_F(EffectScripts, PassStatesReachTheDeviceAndReadBackEmpty) {
    ASSERT_TRUE(Run(R"(
        register_effect('states', { techniques = { { passes = {
            { depth_stencil_state = { stencil = true, stencil_read_mask = 0x1FF, front_face = { stencil_pass_op = 'INCR' } } },
        } } } }))"));
    std::shared_ptr<Effect> states = Find("states");
    ASSERT_TRUE(states);
    // The reference points into the effect, so the shared pointer states has to stay alive as long
    // as pass is used. The technique has no hash_params and is found under 0.
    Pass& pass = states->FindTechnique(0)->passes[0];
    ASSERT_NE(pass.depthStencilState, nullptr) << "a face without a function still makes a state";
    qvD3D11DepthStencilDesc depth{};
    pass.depthStencilState->GetDesc(&depth);
    // The device's mask is eight bits wide, so 0x1FF arrives as 0xFF.
    EXPECT_EQ(depth.StencilReadMask, 0xFF);
    // 'INCR' is operation 7 in Direct3D 11. The function was not given and stays 8, always, which
    // is what lets the device accept the face.
    EXPECT_EQ(depth.FrontFace.StencilPassOp, 7u);
    EXPECT_EQ(depth.FrontFace.StencilFunc, 8u);

    // Reading a description back gives an empty table, whatever the pass holds.
    lua_State* L = library->GetLua().GetLuaState();
    {
        std::lock_guard<QV::CLuaLock> hold(*library->GetLua().GetLuaLock());
        // The types are registered before an object is pushed. The pushed value then becomes a
        // global, which takes it off the Lua stack again.
        Pass::LuaRegister(L);
        QV::CLuaStack stack(L);
        Pass::Push(stack, &pass);
        lua_setglobal(L, "the_pass");
    }
    EXPECT_TRUE(Run("assert(next(the_pass.depth_stencil_state) == nil) assert(next(the_pass.blend_state) == nil)"));
    EXPECT_TRUE(Run("the_pass.stencil_ref = 9 assert(the_pass.stencil_ref == 9)"));
    // The script's write shows up in the C++ object, so the pushed value refers to this very pass
    // and is not a copy.
    EXPECT_EQ(pass.stencilRef, 9);
}

TEST_F(EffectScripts, DumpsListTechniquesAndPasses) {
    ASSERT_TRUE(Run(R"(
        register_effect('dumped', { techniques = { { name = 'only', hash_params = { 1 },
            passes = { { stencil_ref = 5, blend_state = {} }, { alpha_ref = 6 } } } } }))"));
    std::shared_ptr<Effect> dumped = Find("dumped");
    ASSERT_TRUE(dumped);
    lua_State* L = library->GetLua().GetLuaState();
    {
        std::lock_guard<QV::CLuaLock> hold(*library->GetLua().GetLuaLock());
        Effect::LuaRegister(L);
        QV::CLuaStack stack(L);
        Effect::Push(stack, dumped.get());
        lua_setglobal(L, "dumped_effect");
    }
    // Run reports only success or failure, so the text is left in a global and fetched from the
    // state below.
    ASSERT_TRUE(Run("dump_text = tostring(dumped_effect)"));
    std::string text;
    {
        std::lock_guard<QV::CLuaLock> hold(*library->GetLua().GetLuaLock());
        lua_getglobal(L, "dump_text");
        // lua_tostring gives null for a value that is neither text nor number; text then stays
        // empty and the searches below fail. The characters belong to Lua, so they are copied
        // before the pop.
        if (const char* value = lua_tostring(L, -1)) text = value;
        lua_pop(L, 1);
    }
    // The dump shows hash_params as the finished hash in decimal, not as the table { 1 } the
    // script wrote.
    const std::uint32_t hash = (0x811C9DC5u * kPrime) ^ 1u;
    // The parts are searched for one by one, so this checks that each is present but not the order
    // in which they appear.
    for (const std::string& part : {std::string("TechniqueList : { "), std::string("name = 'only',"),
                                    std::string("passes : < "), std::string("stencil_ref = 5,"), std::string("; "),
                                    std::string("alpha_ref = 6,"), std::string(" >"),
                                    "hash_params = " + std::to_string(hash) + ",", std::string("; ") + " }"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in:\n" << text;
    EXPECT_EQ(text.find("blend_state"), std::string::npos) << "descriptions have no text: " << text;
}

TEST_F(EffectScripts, ScriptsReadPassesAndCopyAPassOverEveryPass) {
    // This technique belongs to no effect; the script reaches it only through the global.
    // Technique, pass collection and pass are all registered because the script goes from one to
    // the next.
    Technique technique;
    lua_State* L = library->GetLua().GetLuaState();
    {
        std::lock_guard<QV::CLuaLock> hold(*library->GetLua().GetLuaLock());
        Technique::LuaRegister(L);
        Pass::LuaRegister(L);
        QV::Graphics::PassCollection::LuaRegister(L);
        QV::CLuaStack stack(L);
        Technique::Push(stack, &technique);
        lua_setglobal(L, "the_technique");
    }
    // A value that is not a list is copied over the passes already there. With none there the
    // assignment does nothing, and it raises no error.
    ASSERT_TRUE(Run("the_technique.passes = 5"));  // nothing to copy over yet
    EXPECT_EQ(technique.passes.count(), 0u);
    // A list of tables creates the passes, one for each entry.
    ASSERT_TRUE(Run("the_technique.passes = { { stencil_ref = 1 }, { stencil_ref = 2 }, { stencil_ref = 3 } }"));
    ASSERT_EQ(technique.passes.count(), 3u);
    // Scripts count passes from 1, so passes[2] is technique.passes[1] in C++. Reading past the
    // end gives nil rather than an error.
    EXPECT_TRUE(Run("assert(the_technique.passes[2].stencil_ref == 2) assert(the_technique.passes[4] == nil)"));
    // A single pass on the right side is copied over each existing one, and the count stays at 3.
    // The source is itself a member of the collection, so it must survive being assigned to itself
    // midway.
    ASSERT_TRUE(Run("the_technique.passes = the_technique.passes[2]"));
    ASSERT_EQ(technique.passes.count(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(technique.passes[i].stencilRef, 2) << i;
}

// ---- Passes ----------------------------------------------------------------------------------------------

TEST_F(EffectScripts, PassCopiesShareShadersAndTakeTheirOwnStateReferences) {
    qvD3D11BlendState* blend = system.Device()->CreateBlendState(BlendStateDesc());
    qvD3D11DepthStencilState* depth = system.Device()->CreateDepthStencilState(DepthStencilStateDesc());
    ASSERT_NE(blend, nullptr);
    ASSERT_NE(depth, nullptr);
    // Later counts are compared with this one instead of with 1, so the test does not depend on
    // how many references the device itself holds to the state.
    const std::uint32_t blendBase = RefCount(blend);
    {
        Pass source;
        source.SetBlendState(blend);
        source.SetDepthStencilState(depth);
        source.stencilRef = 4;
        source.registers[2][0] = {3};
        // SetBlendState takes a reference of its own, and the one from CreateBlendState still
        // belongs to the test.
        EXPECT_EQ(RefCount(blend), blendBase + 1);
        Pass copy(source);
        EXPECT_EQ(RefCount(blend), blendBase + 2);
        EXPECT_EQ(copy.stencilRef, 4);
        EXPECT_TRUE(copy.registers[2][0].empty()) << "a copy starts without register tables";
        // The table is filled before the assignment, with two entries against the source's one, so
        // the size afterwards tells which of them was kept.
        Pass assigned;
        assigned.registers[2][0] = {1, 2};
        assigned = source;
        EXPECT_EQ(RefCount(blend), blendBase + 3);
        EXPECT_EQ(assigned.registers[2][0].size(), 2u) << "an assigned pass keeps its own tables";
        // An assignment that released the old state before taking the new one could drop the last
        // reference here.
        assigned = assigned;
        EXPECT_EQ(RefCount(blend), blendBase + 3) << "self-assignment changes nothing";
        // Setting null gives back the source's reference. Those of copy and assigned remain, hence
        // two above the base.
        source.SetBlendState(nullptr);
        EXPECT_EQ(RefCount(blend), blendBase + 2);
    }
    // All three passes are gone at the end of the block, which leaves the reference made at
    // creation. The test returns that one itself below.
    EXPECT_EQ(RefCount(blend), blendBase) << "every pass released its reference";
    blend->Release();
    depth->Release();
}

TEST_F(EffectScripts, TheLastPassEmptiesThePropertyTable) {
    {
        Pass pass;
        // The property table is shared by all passes and is filled on request. It empties again
        // once the last living pass is destroyed, so a pass alive elsewhere would make this test
        // fail.
        Pass::Accessors().EnsureRegistered();
        EXPECT_FALSE(Pass::Accessors().Empty());
    }
    // Only the passes this test made were alive.
    EXPECT_TRUE(Pass::Accessors().Empty());
    Pass next;
    EXPECT_TRUE(Pass::Accessors().Empty()) << "a construction registers nothing by itself";
}

// ---- Keys scripts and code compute alike -------------------------------------------------------------------

// The eight fields of a pipeline-state word that keys hash, in their order.
std::string StateFields(std::uint32_t w) {
    // The first field is a sum of two 2-bit values, so 1 + 0 and 0 + 1 hash alike; the last only
    // says whether any of the top eight bits is set. Bits 18 to 23 are not used. For 0x1234 the
    // fields are 1, 0, 2, 0, 3, 0, 1, 0.
    const std::uint32_t fields[8] = {(w & 3u) + ((w >> 2) & 3u), (w >> 7) & 3u, (w >> 11) & 3u, (w >> 13) & 15u,
                                     (w >> 4) & 7u, (w >> 17) & 1u, (w >> 9) & 3u, (w & 0xFF000000u) ? 1u : 0u};
    std::string text;
    // Each field is followed by a comma, so callers can append more parameters directly. Where
    // nothing follows, Lua accepts the trailing comma in a table.
    for (std::uint32_t f : fields) text += std::to_string(f) + ", ";
    return text;
}

TEST_F(EffectScripts, ScriptHashesEqualTheKeysCodeBuilds) {
    // A fixed seed makes the words the same on every run, so a mismatch can be repeated.
    std::mt19937 random(195);
    struct Case {
        std::uint32_t codeHash;
        std::string params;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t word = random();
        std::uint8_t bytes[5];
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random() % 3);  // 0 and 1 as booleans below
        // Writes 0 and 1 as false and true, which shows that a boolean in hash_params counts as
        // the number 0 or 1.
        const auto byte = [&](int k) {
            return bytes[k] == 0 ? std::string("false") : bytes[k] == 1 ? std::string("true") : std::to_string(bytes[k]);
        };
        // Each case pairs a key built by the C++ function with the hash_params that must give the
        // same hash. The functions differ in how many option bytes they mix in: here all five
        // follow the state fields.
        cases.push_back({QV::Graphics::MakeLightingKey(word, bytes).hash,
                         "'Lighting', " + StateFields(word) + byte(0) + ", " + byte(1) + ", " + byte(2) + ", " +
                             byte(3) + ", " + byte(4)});
        // The state fields stand in a nested table here, which must hash like a flat list. Four of
        // the five bytes are used.
        cases.push_back({QV::Graphics::MakeUnlitKey(word, bytes).hash,
                         "'Unlit', { " + StateFields(word) + "}, " + std::to_string(bytes[0]) + ", " +
                             std::to_string(bytes[1]) + ", " + std::to_string(bytes[2]) + ", " + std::to_string(bytes[3])});
        cases.push_back({QV::Graphics::MakeTechniqueKey("filter", word).hash, "'filter', " + StateFields(word)});
        cases.push_back({QV::Graphics::MakeTechniqueKey("Shadow", word, bytes[0]).hash,
                         "'Shadow', " + StateFields(word) + std::to_string(bytes[0])});
        QV::Graphics::TechniqueKey state;
        cases.push_back({qv_Graphics_MakeStateKey(state, qv_HashName("state"), word, bytes).hash,
                         "'state', " + StateFields(word) + std::to_string(bytes[0]) + ", " + std::to_string(bytes[1])});
        cases.push_back({QV::Graphics::Technique::TechniqueHash(qv_HashName("deferred"), word, bytes).hash,
                         "'deferred', " + StateFields(word) + std::to_string(bytes[0]) + ", " + std::to_string(bytes[1]) +
                             ", " + std::to_string(bytes[2])});
    }
    std::string script = "register_effect('keys', { techniques = {\n";
    // All 6000 cases go into one effect, so a single script run computes every hash. The technique
    // names only number the cases; lookups go by hash.
    for (std::size_t i = 0; i < cases.size(); ++i)
        script += "{ name = 't" + std::to_string(i) + "', hash_params = { " + cases[i].params + " } },\n";
    script += "} })";
    ASSERT_TRUE(Run(script));
    std::shared_ptr<Effect> keys = Find("keys");
    ASSERT_TRUE(keys);
    // Words whose hashed fields agree give one key, so a technique may stand for several cases.
    for (const Case& c : cases) EXPECT_NE(keys->FindTechnique(c.codeHash), nullptr) << c.params;
    // Each entry has hash_params, so nothing may be filed under 0, the place of techniques without
    // them.
    EXPECT_EQ(keys->FindTechnique(0), nullptr);
}

// Every technique made or copied counts as living until it is destroyed, the copies a technique list
// holds among them.
TEST(TechniqueLife, TheLivingCountFollowsEveryTechniqueMadeCopiedAndDestroyed) {
    // Counts are compared with this starting value, because techniques made elsewhere may still be
    // alive.
    const std::int32_t before = Technique::GetLivingCount();
    {
        Technique first;
        EXPECT_EQ(Technique::GetLivingCount(), before + 1);
        Technique copy(first);
        EXPECT_EQ(Technique::GetLivingCount(), before + 2);
        {
            QV::Graphics::TechniqueList list;
            // The map builds its element directly from the argument, so each emplace adds one
            // living technique: two objects and two map entries make four.
            list.map.emplace(1u, first);
            list.map.emplace(2u, copy);
            EXPECT_EQ(Technique::GetLivingCount(), before + 4);
            copy = first;  // an assignment makes no new technique
            EXPECT_EQ(Technique::GetLivingCount(), before + 4);
        }
        EXPECT_EQ(Technique::GetLivingCount(), before + 2);
    }
    EXPECT_EQ(Technique::GetLivingCount(), before);
}

TEST(TechniqueHashKey, FlaggedBytesOfARecord) {
    // The first byte is the count, so the four bytes after it are examined. 0x20, 0x7f and 0x20
    // are counted: they have the bit 0x20 in common, which 0x01 lacks.
    const std::uint8_t record[] = {4, 0x20, 0x01, 0x7f, 0x20, 0x20};  // the fifth byte lies past the count
    EXPECT_EQ(qv_Graphics_CountFlaggedBytes(record), 3);
    const std::uint8_t none[] = {0, 0x20};
    EXPECT_EQ(qv_Graphics_CountFlaggedBytes(none), 0);
}

TEST(TechniqueHashKey, ThreeOptionBytesFoldIntoTheStateHash) {
    const std::uint8_t zeros[3] = {0, 0, 0};
    const std::uint8_t bytes[3] = {1, 2, 3};
    // The state hash is the starting point, and each option byte is folded in as hash * prime ^
    // byte. The order of the bytes therefore matters.
    const std::uint32_t state = qv_Graphics_HashStateBits(0x1234, 77);
    const QV::Graphics::Technique::TechniqueHash none(77, 0x1234, zeros);
    EXPECT_EQ(none.hash, state * kPrime * kPrime * kPrime) << "zero bytes still multiply";
    EXPECT_EQ(none.pipelineState, 0x1234u);
    EXPECT_EQ(QV::Graphics::Technique::TechniqueHash(77, 0x1234, bytes).hash,
              ((((state * kPrime) ^ 1u) * kPrime ^ 2u) * kPrime) ^ 3u);
    // A null pointer counts as three zero bytes, and the three multiplications still take place.
    EXPECT_EQ(QV::Graphics::Technique::TechniqueHash(77, 0x1234, nullptr).hash, none.hash);
}

// ---- The effect library ------------------------------------------------------------------------------------

TEST_F(EffectScripts, EffectsMadeInCodeAreFoundAndRunawayScriptsStop) {
    // An effect made in C++ goes into the same library as scripted ones and is found in the same
    // way, without a script.
    QV::GraphicSystem::Instance()->RegisterEffect(std::make_shared<Effect>("made"), "made");
    std::shared_ptr<Effect> made = Find("made");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetName(), "made");
    EXPECT_TRUE(Run("assert(type(register_effect) == 'function')"));

    // Puts a ready chunk into the script cache under the name that is looked up next. The lookup
    // runs it, and without a limit on running scripts the test would hang here.
    library->GetLua().cacheSet("spin", QV::CLuaChunk("while true do end"));
    EXPECT_FALSE(Find("spin")) << "the runaway script is stopped and its name cached as missing";
    EXPECT_TRUE(Run("register_effect('after', {})")) << "the state runs scripts again afterwards";
    EXPECT_TRUE(Find("after"));
}

// The effect scripts' folder as the content system would list and find it: the files of a temporary
// folder named in g_folder.
qv_test::TempFolder* g_scripts = nullptr;
// Serves both hooks: it is what ListFolder reports and what FindScript accepts. A file on disk
// that is not named here stays invisible to the loader.
std::vector<std::string> g_folder;
// Records the folder the loader asked for, so the test can check it after the call.
std::string g_listed;

void ListFolder(const char* folder, std::vector<qvLuaFolderEntry>& out) {
    g_listed = folder;
    for (const std::string& name : g_folder) out.push_back({name, "effects"});
}

// The name comes without its extension: "glass" matches the entry "glass.lua" and gives that
// file's path in the temporary folder. g_scripts must be set whenever g_folder has entries.
bool FindScript(const char*, const char* const*, const std::string& name, std::string& out) {
    for (const std::string& listed : g_folder) {
        if (listed != name + ".lua") continue;
        out = *g_scripts / listed;
        return true;
    }
    return false;
}

void WriteText(const std::string& path, const std::string& text) {
    qv_test::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Handed over by address, so it is a constant at namespace scope that outlives the test.
const qvLuaScriptFileHooks kFolderHooks = {&FindScript, &ListFolder, nullptr};

TEST_F(EffectScripts, LoadingEveryScriptOfTheFolderReportsAFailure) {
    qv_File_Init();  // the script files are read through the file layer
    qv_test::TempFolder scripts("qv_effect_scripts");
    g_scripts = &scripts;
    // All three files are written now, but the broken one stays unseen until g_folder names it.
    WriteText(scripts / "glass.lua", "register_effect('glass', {})");
    WriteText(scripts / "helpers.lua", "helper_loaded = true");
    WriteText(scripts / "broken.lua", "error('broken effect script')");
    qv_LuaScript_SetFileHooks(&kFolderHooks);
    g_folder = {"glass.lua", "helpers.lua"};
    EXPECT_EQ(library->LoadAllScripts(), 0);
    EXPECT_EQ(g_listed, "[#GRAPHICS_EFFECTS_SCRIPT]");
    EXPECT_TRUE(Find("glass"));
    // A script in the folder need not register an effect. It is still run, and its globals remain
    // in the library's state.
    EXPECT_TRUE(Run("assert(helper_loaded)"));
    g_folder = {"broken.lua"};
    // One failing script is enough to turn the result from 0 into 20.
    EXPECT_EQ(library->LoadAllScripts(), 20);
    EXPECT_EQ(qv_Graphics_LoadEffectScripts(), 20) << "the graphics system's library, the same way";
    // The hooks are removed before scripts leaves scope, since FindScript would otherwise use a
    // folder that is gone. The checks above are EXPECT and not ASSERT, so a failed one does not
    // return early and skip this step.
    qv_LuaScript_SetFileHooks(nullptr);
    g_scripts = nullptr;
}

}  // namespace effect_scripts_test
