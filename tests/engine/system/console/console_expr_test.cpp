// The console's expression evaluator.
#include "engine/system/console/qv_ConsoleExpr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qv_console_expr_test {

// The evaluator keeps its host and variables in global state. Each test therefore starts with an
// empty host and a reset evaluator, and the state is reset again afterwards so that nothing
// carries over into the next test.
class ConsoleExpr : public ::testing::Test {
protected:
    void SetUp() override {
        qv_ConsoleExpr_SetHost(qvConsoleExprHost{});
        qv_ConsoleExpr_Reset();
    }
    void TearDown() override { qv_ConsoleExpr_ResetState(); }

    // The kind starts at -1, which is not the value for success, so a test that expects success
    // also fails if the evaluator leaves it unwritten.
    static double Eval(const std::string& text, int* error = nullptr) {
        int kind = -1;
        const double value = qv_ConsoleExpr_Evaluate(text.c_str(), &kind);
        if (error) *error = kind;
        return value;
    }
};

TEST_F(ConsoleExpr, ArithmeticRelationsLogicAndFunctions) {
    // Some results are easy to misread. "@" raises to a power, blanks inside a number are skipped
    // (" 1 2 + 1" is 12+1), and "1.5.25" adds .25 to 1.5. The right operand of a logic operator
    // counts by its whole part, so 1&0.5 is 0 while 0.5&1 is 1. SIN takes degrees and ATAN2
    // returns them, but ASIN returns radians. -7%3 keeps the sign, while FMOD(-1,3) comes out as
    // 2.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"2+3*4", 14},        {"(2+3)*4", 20},       {"2@10", 1024},      {"7%3", 1},
        {"-7%3", -1},         {"10/4", 2.5},         {" 1 2 + 1", 13},    {"1.5.25", 1.75},
        {"1<2", 1},           {"2<=1", 0},           {"3>=3", 1},         {"1==1", 1},
        {"1!=1", 0},          {"1?5:6", 5},          {"0?5:6", 6},        {"0.5&1", 1},
        {"1&0.5", 0},         {"0|0.9", 0},          {"1^0", 1},          {"--3", 3},
        {"SIN(90)", 1},       {"cos(0)", 1},         {"ASIN(1)", 1.5707963},
        {"ATAN2(1,1)", 45},   {"POW(3,POW(2,2))", 81}, {"FMOD(-1,3)", 2}, {"SQR(-4)", 16},
        {"LDEXP(3,2)", 12},   {"FLOOR(-0.5)", -1},   {"PI*2", 6.28318530718}, {"rtod*dtor", 1},
        {"", 0},
    };
    for (const auto& c : cases) {
        int error = -1;
        // The tolerance is needed because some expected values, such as 1.5707963, are written
        // with few digits.
        EXPECT_NEAR(Eval(c.text, &error), c.value, 1e-6) << c.text;
        EXPECT_EQ(error, kQvConsoleExprOk) << c.text;
    }
}

TEST_F(ConsoleExpr, ErrorsAreReportedByKind) {
    // Relations do not chain, an assignment needs a name on its left, and a wrong number of
    // arguments is a syntax error. Numbers take no exponent, so "1e300" fails as well; large
    // values are written as powers, such as 10@300.
    const struct {
        const char* text;
        int error;
    } cases[] = {
        {"1<2<3", kQvConsoleExprSyntax},  {"2+", kQvConsoleExprSyntax},       {"(1", kQvConsoleExprSyntax},
        {"1!2", kQvConsoleExprSyntax},    {"1?2", kQvConsoleExprSyntax},      {"3=4", kQvConsoleExprSyntax},
        {"POW(2)", kQvConsoleExprSyntax}, {"SIN(1,2)", kQvConsoleExprSyntax}, {"1e300%2", kQvConsoleExprSyntax},
        {"FOO(1)", kQvConsoleExprUnknownFunction}, {"Y*2", kQvConsoleExprUnknownVariable},
    };
    for (const auto& c : cases) {
        int error = -1;
        Eval(c.text, &error);
        EXPECT_EQ(error, c.error) << c.text;
    }
    EXPECT_EQ(qv_ConsoleExpr_FindVariable("Y"), 0);  // read but never assigned: not kept
}

TEST_F(ConsoleExpr, RemaindersAndLogicNeverTrap) {
    int error = -1;
    // An integer remainder by zero would stop the program, so the result is NaN, without an error.
    // The divisor 0.5 is cut to 0 and ends the same way.
    EXPECT_TRUE(std::isnan(Eval("7%0", &error)));
    EXPECT_EQ(error, kQvConsoleExprOk);
    EXPECT_TRUE(std::isnan(Eval("7%0.5")));
    // 10@300 becomes 2147483647 before the division, which leaves a remainder of 1. Converting
    // such a double straight to int is undefined in C++, and the logic operators below need the
    // same limit in both directions.
    EXPECT_EQ(Eval("(10@300)%7"), 2147483647 % 7);  // saturated to the int range
    EXPECT_EQ(Eval("1&(10@300)"), 1);
    EXPECT_EQ(Eval("1&(0-10@300)"), 1);
}

TEST_F(ConsoleExpr, AssignedVariablesPersist) {
    int error = -1;
    // An assignment also returns the value it stores.
    EXPECT_EQ(Eval("X=5", &error), 5);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Eval("x*2", &error), 10);
    // The right side is worked out with the old value, 5, before the new one is stored.
    EXPECT_EQ(Eval("X = X + 1"), 6);
    EXPECT_EQ(qv_ConsoleExpr_GetVariable("x"), 6);
    // The first name of the line is the one assigned.
    EXPECT_EQ(Eval("W=X*3"), 18);
    EXPECT_EQ(qv_ConsoleExpr_GetVariable("W"), 18);
    EXPECT_EQ(qv_ConsoleExpr_GetVariable("X"), 6);

    // Variables set from code and those assigned in expressions share one table, and names match
    // in any case: speed set to 3 makes SPEED@2 equal 9.
    ASSERT_TRUE(qv_ConsoleExpr_SetVariable("speed", 3));
    EXPECT_EQ(Eval("SPEED@2"), 9);
    qv_ConsoleExpr_DeleteVariable("speed");
    Eval("speed", &error);
    EXPECT_EQ(error, kQvConsoleExprUnknownVariable);

    // Names keep 255 characters.
    const std::string long_name(300, 'N');
    // All 300 characters are read as one name, of which the first 255 are stored. Looking up that
    // shortened name must find the same variable.
    EXPECT_EQ(Eval(long_name + "=4", &error), 4);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(qv_ConsoleExpr_GetVariable(long_name.substr(0, 255).c_str()), 4);
}

TEST_F(ConsoleExpr, FullTableMakesNewNamesUnknown) {
    int created = 0;
    // CreateVariable returns 0 once the table is full, which ends the loop. Each variable holds
    // its own index, so V7 below is 7.
    for (int i = 0; qv_ConsoleExpr_CreateVariable(("V" + std::to_string(i)).c_str(), i) != 0; ++i) ++created;
    EXPECT_EQ(created, kQvConsoleExprVariables - 13);  // the constants take the rest
    int error = -1;
    Eval("NEWNAME=1", &error);
    EXPECT_EQ(error, kQvConsoleExprUnknownVariable);
    // A full table still serves the names it holds, both new variables and constants.
    EXPECT_EQ(Eval("V7+PI", &error), 7 + 3.14159265359);
    EXPECT_EQ(error, 0);
    // Clearing removes the constants too, so even PI is unknown until the evaluator is reset.
    qv_ConsoleExpr_ClearVariables();
    Eval("PI", &error);
    EXPECT_EQ(error, kQvConsoleExprUnknownVariable);
}

TEST_F(ConsoleExpr, DeepNestingIsASyntaxErrorNotACrash) {
    int error = -1;
    // Nesting has a limit so that input cannot exhaust the stack. It lies above 100 levels and
    // below 10000, and repeated minus signs count towards it just as parentheses do.
    Eval(std::string(10000, '(') + "1" + std::string(10000, ')'), &error);
    EXPECT_EQ(error, kQvConsoleExprSyntax);
    Eval(std::string(10000, '-') + "1", &error);
    EXPECT_EQ(error, kQvConsoleExprSyntax);
    EXPECT_EQ(Eval(std::string(100, '(') + "1" + std::string(100, ')'), &error), 1);
    EXPECT_EQ(error, 0);
}

// A host with functions and variables of its own.
double HostFunction(const char* name, int count, const double* arguments) {
    double sum = std::string(name) == "SUM" ? 0 : -1;
    for (int i = 0; i < count; ++i) sum += arguments[i];
    return sum;
}
// The comparison is exact, so the lookup of "gravity" works only because the evaluator passes
// names in upper case.
double HostVariable(const char* name) { return std::string(name) == "GRAVITY" ? 9.81 : 0; }
struct Reported {
    static inline std::string at;
};
// Keeps a copy of the text from the error position to the end, so it can be checked after the
// evaluated string is gone.
int ReportError(const char* position, int kind, int* error_code) {
    Reported::at = position;
    *error_code = kind;  // this host keeps the last error rather than the first
    return 0;
}

TEST_F(ConsoleExpr, AHostSuppliesFunctionsVariablesAndErrorReports) {
    qvConsoleExprHost host{};
    host.call_function = HostFunction;
    host.lookup_variable = HostVariable;
    host.report_error = ReportError;
    qv_ConsoleExpr_SetHost(host);
    int error = -1;
    EXPECT_EQ(Eval("SUM(1,2,3)+SUM()", &error), 6);
    EXPECT_EQ(error, 0);
    EXPECT_NEAR(Eval("gravity*2", &error), 19.62, 1e-9);  // looked up: auto-create is off
    // A value supplied by the host is not copied into the evaluator's own table.
    EXPECT_EQ(qv_ConsoleExpr_FindVariable("GRAVITY"), 0);
    // The parenthesis stands where an operand is needed, so the reported position is that of ")"
    // itself.
    Eval("1+)", &error);
    EXPECT_EQ(error, kQvConsoleExprSyntax);
    EXPECT_EQ(Reported::at, ")");

    // From here an assignment may add a name to the evaluator's own table, even with this host
    // installed.
    qv_ConsoleExpr_EnableAutoCreate();
    EXPECT_EQ(Eval("G=3"), 3);
    EXPECT_EQ(qv_ConsoleExpr_GetVariable("g"), 3);
}

}  // namespace qv_console_expr_test
