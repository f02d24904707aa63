// The engine value types in scripts: constructors, fields, operators, methods, text forms, references
// into matrices, handles, and the call checks every value method goes through.
#include <cmath>

#include "engine/scripting/binding/qv_LuaValueClasses.h"
#include "lua_test_support.h"

namespace lua_values_test {

using qv_luatest::LuaTest;

// A Lua expression and the exact text Eval must give for it.
struct Case {
    const char* expression;
    const char* expected;
};

class LuaValues : public LuaTest {
protected:
    // Each mismatch is reported with its expression and the loop goes on, so one run shows all the
    // failing cases.
    void ExpectAll(std::initializer_list<Case> cases) {
        for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    }
    // The chunk fails with a raised message containing text.
    void ExpectRaised(const char* chunk, const std::string& text) {
        // Run returns an empty string when a chunk succeeds, so a chunk that raises nothing fails
        // this check too.
        const std::string error = Run(chunk);
        EXPECT_NE(error.find(text), std::string::npos) << chunk << " gave '" << error << "'";
    }
};

// Not every default is zero: the fourth part of qvV4 is 1, a colour starts opaque black, and
// matrices start as the identity. The fourth row of qvM34 is its translation and starts at zero.
TEST_F(LuaValues, ConstructorsAndDefaults) {
    ExpectAll({
        {"qvV3()", "0.00000000,0.00000000,0.00000000"},
        {"qvV4()", "0.00000000,0.00000000,0.00000000,1.00000000"},
        {"qvV2(3, 4)", "3.00000000,4.00000000"},
        {"qvV3({1, 2, 3})", "1.00000000,2.00000000,3.00000000"},
        {"qvV3(qvV3(7, 8, 9))", "7.00000000,8.00000000,9.00000000"},
        {"qvColour()", "  0,  0,  0,255"},
        {"qvM22()", "1.00000000,0.00000000\n0.00000000,1.00000000\n"},
        {"qvM34()", "1.00000000,0.00000000,0.00000000\n0.00000000,1.00000000,0.00000000\n"
                    "0.00000000,0.00000000,1.00000000\n0.00000000,0.00000000,0.00000000\n"},
        {"qvLump().___typename", "qvLump"},
        {"rawequal(T, widestr)", "true"},
        {"qvV3().___typename", "qvV3"},
        {"type(qvV3().__add)", "function"},
        {"type(qvV3().Length)", "function"},
    });
}

TEST_F(LuaValues, VectorFieldsAndOperators) {
    ASSERT_EQ(Run("v = qvV3(1, 2, 3)"), "");
    // A plain table can stand on either side of an operator and the operand order is kept: {1, 1,
    // 1} - v is 1-1, 1-2, 1-3. In the last case the default fourth part of 1 turns 4 into 3.
    ExpectAll({
        {"v.x == v.X and v.x == v[1]", "true"},
        {"v['2']", "2"},
        {"(2 * v)", "2.00000000,4.00000000,6.00000000"},
        {"(v * 2) == nil", "false"},
        {"tostring(2 * v) == tostring(v * 2)", "true"},
        {"v / 2", "0.50000000,1.00000000,1.50000000"},
        {"v + qvV3(1, 1, 1)", "2.00000000,3.00000000,4.00000000"},
        {"{1, 1, 1} - v", "0.00000000,-1.00000000,-2.00000000"},
        {"v - {1, 1, 1}", "0.00000000,1.00000000,2.00000000"},
        {"-v", "-1.00000000,-2.00000000,-3.00000000"},
        {"qvV3(3, 4, 0):Length()", "5"},
        {"qvV3(3, 4, 0):LengthSq()", "25"},
        {"qvV3(1, 0, 0):Cross(qvV3(0, 1, 0))", "0.00000000,0.00000000,1.00000000"},
        {"qvV3(1, 2, 3):Dot({1, 1, 1})", "6"},
        {"qvV2(1, 2) * 3", "3.00000000,6.00000000"},
        {"qvV4(1, 2, 3, 4) - qvV4()", "1.00000000,2.00000000,3.00000000,3.00000000"},
    });
    // The Into methods change w itself: (2,0,0) is normalised to (1,0,0), scaled to (3,0,0),
    // becomes (3,5,0) by the field write and is halved to (1.5,2.5,0).
    ASSERT_EQ(Run("w = qvV3(2, 0, 0) w:NormInto() w:ScaleInto(3) w.y = 5 w:InvScaleInto(2)"), "");
    EXPECT_EQ(Eval("w"), "1.50000000,2.50000000,0.00000000");
}

// The raised texts are compared letter by letter, so the comma in the qvV3 divisor message and its
// absence in the qvV4 one both matter.
TEST_F(LuaValues, BadKeysAndOperandsRaiseTheirTexts) {
    ASSERT_EQ(Run("v = qvV3() m = qvM34() c = qvColour() q = qvV4()"), "");
    ExpectRaised("local r = v.xy", "\nInvalid index\n\n");
    // Number keys start at 1, as in Lua, so 0 is outside the range.
    ExpectRaised("local r = v[0]", "\nInvalid index\n\n");
    ExpectRaised("local r = v[true]", "\nInvalid index\n\n");
    ExpectRaised("v.q = 1", "\nInvalid index\n\n");
    ExpectRaised("v.x = 'a'", "[expected qvScalar]");
    ExpectRaised("local r = 2 / v", "\nInvalid operation, qvV3 cannot be divisor\n\n");
    ExpectRaised("local r = 2 / q", "\nInvalid operation qvV4 cannot be divisor\n\n");
    // There is no product of two vectors under "*"; the other operand must be a number, and Dot
    // and Cross cover the rest.
    ExpectRaised("local r = v * v", "[expected qvScalar]");
    ExpectRaised("local r = m.R5", "\nInvalid index for qvM34\n\n");
    ExpectRaised("local r = m[{}]", "[expected qvText&]");
    ExpectRaised("local r = c.q", "\nInvalid index\n\n");
    ExpectRaised("local r = qvM22().R3", "\nInvalid index for qvM22\n\n");
    // Method call checks of the value types.
    ExpectRaised("local r = v.Length()", "\nAttempt to call null object (did you type '.' instead of ':') ?\n\n");
    ExpectRaised("local r = v:Length(1)",
                 "\ncall parameter mismatch - too many or too few a parameter count declared in call back\n\n");
    // A value of another class in the object's place.
    ExpectRaised("local len = debug.getmetatable(v).Length return len(qvV2())", "Invalid object reference passed to C++");
}

TEST_F(LuaValues, AFailedConstructorGivesItsMessageAndNoValue) {
    for (const std::string call : {"qvV2('x')", "qvV3('x')", "qvV4(1, 'x')", "qvColour('x')", "qvM22('x')", "qvM34('x')"}) {
        // pcall returns false and the message. Exactly two results therefore mean that the failed
        // constructor left no half-made value behind them.
        ASSERT_EQ(Run("results = {pcall(function() return " + call + " end)}"), "") << call;
        EXPECT_EQ(Eval("#results"), "2") << call;
        EXPECT_EQ(Eval("results[1]"), "false") << call;
        EXPECT_NE(Eval("results[2]").find("parameter mismatch"), std::string::npos) << call;
        // The same call outside pcall has to end the chunk with the same message.
        EXPECT_NE(Run(call).find("parameter mismatch"), std::string::npos) << call;
    }
}

TEST_F(LuaValues, ColourChannels) {
    // Channels are stored as fractions: 128 becomes 128/255, while 1 and 0.5 are stored unchanged.
    // Reading multiplies by 255, so the alpha of 0.5 comes back as 127.5.
    ASSERT_EQ(Run("c = qvColour() c.r = 128 c.g = 1 c.A = 0.5"), "");
    qvColour* colour = nullptr;
    state.pushGlobal("c");
    // The casts check nothing and are right only because the global c holds a qvColour.
    colour = static_cast<qvLuaValueBox<qvColour>*>(qv_LuaToCell(L(), -1)->box)->value;
    // The pointer stays usable after the stack is cleared, since the global c still refers to the
    // colour.
    state.clear();
    EXPECT_FLOAT_EQ(colour->r, 0.50196081f);
    EXPECT_EQ(colour->g, 1.0f);
    EXPECT_EQ(colour->a, 0.5f);
    // Going through a float fraction may not give exactly 128 again, so the value is rounded
    // first.
    EXPECT_EQ(Eval("math.floor(c.r + 0.5)"), "128");
    EXPECT_EQ(Eval("c[4]"), "127.5");
}

TEST_F(LuaValues, MatrixRowsAreReferences) {
    // r is no copy of the fourth row, so writing r.x changes m. Assigning a table to m.r2 writes
    // into the second row, under either letter case.
    ASSERT_EQ(Run("m = qvM34() r = m[4] r.x = 5 m.r2 = {0, 2, 0}"), "");
    ExpectAll({
        {"m[4].x", "5"},
        {"m.R4.x", "5"},
        {"m['r4'].x", "5"},
        {"m.R2.y", "2"},
    });
    // The row keeps its matrix alive after the script let go of the matrix.
    ASSERT_EQ(Run("row = qvM34()[4] collectgarbage() collectgarbage() row.z = 9"), "");
    EXPECT_EQ(Eval("row.z"), "9");
}

TEST_F(LuaValues, MatrixProducts) {
    // a: a quarter turn about y and a translation; b: a translation.
    ASSERT_EQ(Run("a = qvM34() a[1] = {0, 0, -1} a[3] = {1, 0, 0} a[4] = {4, 5, 6} "
                  "b = qvM34() b[4] = {1, 2, 3} p = qvV3(1, 2, 3)"),
              "");
    // In a * b the right factor acts first. VApplyV3 leaves the translation out, and the vector
    // weights the rows: (1, 0, 0) picks the first row of a, (0, 0, -1).
    ExpectAll({
        {"tostring(a * b) == tostring(a:Multiply(b))", "true"},
        {"tostring((a * b):ApplyV3(p)) == tostring(a:ApplyV3(b:ApplyV3(p)))", "true"},
        {"a:InvApplyV3(a:ApplyV3(p))", "1.00000000,2.00000000,3.00000000"},
        {"a:InvVApplyV3(a:VApplyV3(p))", "1.00000000,2.00000000,3.00000000"},
        {"a:VApplyV3(qvV3(1, 0, 0))", "0.00000000,0.00000000,-1.00000000"},
        {"qvM22({{0, 1}, {-1, 0}}):ApplyV2({1, 0})", "0.00000000,1.00000000"},
        {"qvM22({{0, 1}, {-1, 0}}):InvApplyV2({0, 1})", "1.00000000,0.00000000"},
    });
    // ApplyV3Into overwrites q and accepts nil without raising. The two in-place products start
    // from the identity, so the result must equal the other factor.
    ASSERT_EQ(Run("q = qvV3(1, 2, 3) a:ApplyV3Into(q) a:ApplyV3Into(nil) m = qvM34() m:PostMultiply(b) "
                  "n = qvM34() n:PreMultiply(a)"),
              "");
    EXPECT_EQ(Eval("tostring(q) == tostring(a:ApplyV3(p))"), "true");
    EXPECT_EQ(Eval("m[4]"), "1.00000000,2.00000000,3.00000000");
    EXPECT_EQ(Eval("tostring(n) == tostring(a)"), "true");
}

TEST_F(LuaValues, HandlesAndTheirMethods) {
    // Unknown names on a handle read as nil, where a vector would raise "Invalid index".
    ExpectAll({
        {"qvLump().anything", "nil"},
        {"qvImage().GetPos", "nil"},
        {"type(qvDynObject().GetPos)", "function"},
    });
    // GetMass is a known method name with no function behind it yet, so the call raises its own
    // text and not a nil call error.
    ExpectRaised("qvDynObject():GetMass()", "\nGetMass not available\n\n");
    // A null lump read strictly is an invalid reference; a vector is never read as a lump.
    qv_luatest::ProbeBody() = [](QV::CLuaStack& s) {
        QV::Lump* lump = nullptr;
        s.get_qvLump(lump);
        return 0;
    };
    ExpectRaised("probe(qvLump())", "Invalid object reference passed to C++");
    ExpectRaised("probe(qvV3())", "[expected qvLump*]");
    // A subsystem installs a row; calls reach it from then on.
    ASSERT_TRUE(qv_LuaSetValueMethod("qvDynObject", "GetMass", [](void*, IStack& s) {
        s.push_qvScalar(12.5f);
        return 1;
    }));
    // Only names already in the class's method table can be set; others are refused with false.
    EXPECT_FALSE(qv_LuaSetValueMethod("qvDynObject", "NoSuchMethod", nullptr));
    EXPECT_EQ(Eval("qvDynObject():GetMass()"), "12.5");
    // The setter takes no Lua state, so the function is removed again to keep it from reaching
    // later tests.
    qv_LuaSetValueMethod("qvDynObject", "GetMass", nullptr);
}

}  // namespace lua_values_test
