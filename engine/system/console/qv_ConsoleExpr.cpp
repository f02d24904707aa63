// The console's expression evaluator: a recursive-descent parser over doubles.
#include "engine/system/console/qv_ConsoleExpr.h"

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/console/qv_ConsoleState.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Angle factors as single-precision values, so results match a float-based calculator.
constexpr double kDegToRad = 0.01745329238474369;
constexpr double kRadToDeg = 57.295780181884766;
// Cuts names passed to the variable functions; names inside an expression are cut earlier, at
// kQvConsoleExprNameChars.
constexpr std::size_t kLookupNameChars = 259;

struct ExprConstant {
    const char* name;
    double value;
};
// These become ordinary table slots, so a line such as "PI=3" overwrites one until
// qv_ConsoleExpr_AddConstants puts the value back.
constexpr ExprConstant kConstants[] = {
    {"PI", 3.14159265359},
    {"PIMUL2", 6.28318530718},
    {"PIDIV2", 1.570796},
    {"EPSILON", 1.1920928955078125e-07},
    {"INVEPSILON", 8388608.0},
    {"E", 2.718282},
    {"ROOT2", 1.414214},
    {"ROOT3", 1.732051},
    {"GOLDEN", 1.618034},
    {"DTOR", 0.01745329251994},
    {"RTOD", 57.29577951308},
    {"SCALAR_MAX", 3.4028234663852886e+38},
    {"SCALAR_MIN", -3.4028234663852886e+38},
};

// Floored remainder in single precision: the result takes the sign of b, unlike "%". FMOD(-7,3)
// computes floor(-2.33) = -3 and -7 + 9 = 2, while "-7%3" gives -1. A zero b gives NaN.
double ExprFmod(double a, double b) {
    const float x = static_cast<float>(a);
    const float y = static_cast<float>(b);
    return static_cast<double>(x - std::floor(x / y) * y);
}

// The argument count selects the pointer: Call uses "one" when it is 1 and "two" otherwise, so a
// row must fill the pointer that matches its count.
struct ExprFunction {
    const char* name;
    int arguments;
    double (*one)(double);
    double (*two)(double, double);
};
// Names must be upper case, because Name() upper-cases what was typed before Call compares it.
// ATAN2 takes y first, so ATAN2(1,0) is 90.
const ExprFunction kFunctions[] = {
    {"SIN", 1, [](double a) { return std::sin(a * kDegToRad); }, nullptr},
    {"COS", 1, [](double a) { return std::cos(a * kDegToRad); }, nullptr},
    {"TAN", 1, [](double a) { return std::tan(a * kDegToRad); }, nullptr},
    {"ASIN", 1, [](double a) { return std::asin(a); }, nullptr},
    {"ACOS", 1, [](double a) { return std::acos(a) * kRadToDeg; }, nullptr},
    {"ATAN", 1, [](double a) { return std::atan(a) * kRadToDeg; }, nullptr},
    {"ATAN2", 2, nullptr, [](double a, double b) { return std::atan2(a, b) * kRadToDeg; }},
    {"SINH", 1, [](double a) { return std::sinh(a); }, nullptr},
    {"COSH", 1, [](double a) { return std::cosh(a); }, nullptr},
    {"TANH", 1, [](double a) { return std::tanh(a); }, nullptr},
    {"EXP", 1, [](double a) { return std::exp(a); }, nullptr},
    {"LOG", 1, [](double a) { return std::log(a); }, nullptr},
    {"LOG10", 1, [](double a) { return std::log10(a); }, nullptr},
    {"POW", 2, nullptr, [](double a, double b) { return std::pow(a, b); }},
    {"SQRT", 1, [](double a) { return std::sqrt(a); }, nullptr},
    {"CEIL", 1, [](double a) { return std::ceil(a); }, nullptr},
    {"FLOOR", 1, [](double a) { return std::floor(a); }, nullptr},
    {"LDEXP", 2, nullptr, [](double a, double b) { return std::ldexp(a, static_cast<int>(b)); }},
    {"FMOD", 2, nullptr, ExprFmod},
    {"SQR", 1, [](double a) { return a * a; }, nullptr},
};

// Errors raised later, while the parser unwinds, leave the first code in place; this relies on
// qv_ConsoleExpr_Evaluate clearing the code before it parses.
int DefaultReportError(const char*, int kind, int* error_code) {
    if (error_code && *error_code == 0) *error_code = kind;
    return 0;
}
void* DefaultAllocate(std::size_t size) { return qv_Mem_Alloc(size, 0); }
void DefaultFree(void* block) { qv_Mem_Free(block); }

// The name as the table keeps it: upper case, at most max characters.
std::string UpperName(const char* name, std::size_t max) {
    std::string upper;
    // A null name gives an empty string. The cast to unsigned char is needed because toupper is
    // undefined for negative char values.
    for (std::size_t i = 0; name && name[i] != '\0' && i < max; ++i)
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(name[i]))));
    return upper;
}

// Empties the table but adds no constants. The callbacks are filled in first because the loop
// below already needs host.free. Names still in the table are released with the current host's
// free, so a change of host has to clear the table beforehand.
void InitLocked() QV_REQUIRES(qv_Console_State().expr.lock) {
    qvConsoleExprHost& host = qv_Console_State().expr.host;
    if (!host.report_error) host.report_error = DefaultReportError;
    // The two memory callbacks take their defaults separately, so a host should supply both or
    // neither; otherwise one heap's block would go to the other's free.
    if (!host.allocate) host.allocate = DefaultAllocate;
    if (!host.free) host.free = DefaultFree;
    qv_Console_State().expr.autoCreate = host.lookup_variable == nullptr;
    for (qvConsoleExprVariable& variable : qv_Console_State().expr.variables) {
        if (variable.name) host.free(variable.name);
        variable = qvConsoleExprVariable{};
    }
    // From here EnsureInitialised returns at once, so after qv_ConsoleExpr_Init or
    // qv_ConsoleExpr_SetHost the constants are absent until qv_ConsoleExpr_AddConstants is called.
    qv_Console_State().expr.initialised = true;
}

// Returns a 1-based slot so that 0 can mean "not found". As a side effect, the first name found or
// created while target is 0 becomes the target that a later "=" assigns to. The name must already
// be upper case.
int FindLocked(const std::string& upper) QV_REQUIRES(qv_Console_State().expr.lock) {
    for (int slot = 0; slot < kQvConsoleExprVariables; ++slot) {
        const char* name = qv_Console_State().expr.variables[slot].name;
        if (name && upper == name) {
            if (qv_Console_State().expr.target == 0) qv_Console_State().expr.target = slot + 1;
            return slot + 1;
        }
    }
    return 0;
}

// Takes the first free slot without checking whether the name exists, so a caller that wants one
// slot per name calls FindLocked first. Returns 0 when the table is full or the allocation fails,
// leaving the table unchanged.
int CreateLocked(const std::string& upper, double value) QV_REQUIRES(qv_Console_State().expr.lock) {
    for (int slot = 0; slot < kQvConsoleExprVariables; ++slot) {
        qvConsoleExprVariable& variable = qv_Console_State().expr.variables[slot];
        if (variable.name) continue;
        // The copy comes from the host's allocator because DeleteLocked and InitLocked give it
        // back to the host's free.
        auto* copy = static_cast<char*>(qv_Console_State().expr.host.allocate(upper.size() + 1));
        if (!copy) return 0;
        std::memcpy(copy, upper.c_str(), upper.size() + 1);
        variable.name = copy;
        variable.value = value;
        if (qv_Console_State().expr.target == 0) qv_Console_State().expr.target = slot + 1;
        return slot + 1;
    }
    return 0;
}

// Ignores an index out of range, so the 0 of a failed lookup may be passed straight in. Other
// slots are not shifted, which keeps their numbers valid.
void DeleteLocked(int index) QV_REQUIRES(qv_Console_State().expr.lock) {
    if (index < 1 || index > kQvConsoleExprVariables) return;
    qvConsoleExprVariable& variable = qv_Console_State().expr.variables[index - 1];
    if (variable.name) qv_Console_State().expr.host.free(variable.name);
    variable = qvConsoleExprVariable{};
}

// First use fills the table with the constants, in slots 1 to 13 when every allocation succeeds.
// It works through the locked helpers, which also set target, so an evaluation must clear target
// after this call.
void EnsureInitialised() QV_REQUIRES(qv_Console_State().expr.lock) {
    if (qv_Console_State().expr.initialised) return;
    InitLocked();
    for (const ExprConstant& constant : kConstants) {
        const std::string upper = UpperName(constant.name, kLookupNameChars);
        int slot = FindLocked(upper);
        if (!slot) slot = CreateLocked(upper, constant.value);
        if (slot) qv_Console_State().expr.variables[slot - 1].value = constant.value;
    }
}

// The whole part of a value as an int, saturated (NaN counts as 0).
long long WholePart(double value) {
    // NaN has to be caught first: it fails both range checks below and would reach the cast, which
    // is undefined for it. Otherwise the fraction is dropped: -3.7 gives -3, and 1e12 is held at
    // 2147483647.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483648LL;
    return static_cast<long long>(value);
}

// Holds just the read position and the nesting depth; target, pending and the error code live in
// the shared console state, which is why the parse steps need expr.lock. The text must end in a
// null character and outlive the parser.
class ExprParser {
public:
    explicit ExprParser(const char* text) : m_at(text) {}

    double Relation() QV_REQUIRES(qv_Console_State().expr.lock);
    // Skips blanks; true when text remains.
    bool More() {
        SkipBlanks();
        return *m_at != '\0';
    }
    const char* At() const { return m_at; }

private:
    double Additive() QV_REQUIRES(qv_Console_State().expr.lock);
    double Multiplicative() QV_REQUIRES(qv_Console_State().expr.lock);
    double Unary() QV_REQUIRES(qv_Console_State().expr.lock);
    double Number() QV_REQUIRES(qv_Console_State().expr.lock);
    double Name() QV_REQUIRES(qv_Console_State().expr.lock);
    double Call(const std::string& name) QV_REQUIRES(qv_Console_State().expr.lock);
    double VariableValue(const std::string& name) QV_REQUIRES(qv_Console_State().expr.lock);

    void SkipBlanks() {
        while (*m_at == ' ' || *m_at == '\t') ++m_at;
    }
    // Takes c when it is the next character.
    bool Take(char c) {
        // Blanks are skipped even when c does not follow, so a failed Take may still move the
        // position past them.
        SkipBlanks();
        if (*m_at != c) return false;
        ++m_at;
        return true;
    }
    // Reporting does not stop the parse: the 0.0 stands in for the missing value and outer levels
    // carry on, so a host callback may be called several times for one line.
    double Error(int kind) QV_REQUIRES(qv_Console_State().expr.lock) {
        qv_Console_State().expr.host.report_error(m_at, kind, &qv_Console_State().expr.error);
        return 0.0;
    }
    // Counts one more level of nesting; false (a syntax error reported) past the cap.
    bool Enter() QV_REQUIRES(qv_Console_State().expr.lock) {
        // On failure the depth is not raised, so the caller must return before it creates an
        // ExprDepth, whose destructor would lower it.
        if (m_depth < kQvConsoleExprMaxDepth) {
            ++m_depth;
            return true;
        }
        Error(kQvConsoleExprSyntax);
        return false;
    }

    const char* m_at;
    int m_depth = 0;
};

// Counts a level of nesting for the life of a parse step.
struct ExprDepth {
    explicit ExprDepth(int& depth) : mDepth(depth) {}
    ~ExprDepth() { --mDepth; }
    int& mDepth;
};

// Reads one additive and at most one relation after it. For "1<2<3" it returns 1 with "<3" unread,
// and qv_ConsoleExpr_Evaluate reports that rest as a syntax error.
double ExprParser::Relation() {
    double left = Additive();
    SkipBlanks();
    const char c = *m_at;
    // The second character is read only when the first is not the terminator, so the look-ahead
    // stays inside the text.
    const char next = c ? m_at[1] : '\0';
    // Must be tested before the single "=" below, or "X==5" would be taken as an assignment.
    if (c == '=' && next == '=') {
        m_at += 2;
        return left == Additive() ? 1.0 : 0.0;
    }
    if (c == '!') {
        if (next != '=') {
            ++m_at;
            return Error(kQvConsoleExprSyntax);
        }
        m_at += 2;
        return left != Additive() ? 1.0 : 0.0;
    }
    if (c == '<' || c == '>') {
        const bool or_equal = next == '=';
        m_at += or_equal ? 2 : 1;
        const double right = Additive();
        if (c == '<') return (or_equal ? left <= right : left < right) ? 1.0 : 0.0;
        return (or_equal ? left >= right : left > right) ? 1.0 : 0.0;
    }
    // The value goes to the first name of the line and the left side's result is dropped: "2*X=10"
    // stores 10 in X, not 5.
    if (c == '=') {
        ++m_at;
        if (qv_Console_State().expr.target == 0) return Error(kQvConsoleExprSyntax);
        const int target = qv_Console_State().expr.target;
        // Cleared before the right side is read, so the name just assigned is kept while an
        // unknown name on the right can still be flagged. With both names new, "X=Y" keeps X and
        // reports Y.
        qv_Console_State().expr.pending = 0;
        const double value = Additive();
        qv_Console_State().expr.variables[target - 1].value = value;
        return value;
    }
    // Both branches are evaluated whatever the condition, so errors and bracketed assignments in
    // the branch not chosen still count. The condition is an additive, so a comparison needs
    // brackets: "(X<5)?1:2".
    if (c == '?') {
        ++m_at;
        const double when_true = Additive();
        if (!Take(':')) return Error(kQvConsoleExprSyntax);
        const double when_false = Additive();
        return left == 0.0 ? when_false : when_true;
    }
    return left;
}

// The five operators share one precedence and group to the left: "10-3-2" is 5, and "0&1+2" is
// (0&1)+2 = 2.
double ExprParser::Additive() {
    double value = Multiplicative();
    for (;;) {
        SkipBlanks();
        const char op = *m_at;
        if (op != '+' && op != '-' && op != '&' && op != '|' && op != '^') return value;
        ++m_at;
        const double right = Multiplicative();
        // The two sides are tested differently, so order matters for fractions: "0.5&1" gives 1,
        // but "1&0.5" gives 0 because the whole part of 0.5 is 0.
        const bool a = value != 0.0;
        const bool b = WholePart(right) != 0;
        switch (op) {
            case '+': value += right; break;
            case '-': value -= right; break;
            case '&': value = a && b ? 1.0 : 0.0; break;
            case '|': value = a || b ? 1.0 : 0.0; break;
            // Only "^" can reach the default. It is a logical exclusive or, so "2^3" is 0; the
            // power is "@".
            default: value = a != b ? 1.0 : 0.0; break;
        }
    }
}

// Groups to the left, so "2@3@2" is 8@2 = 64. Signs bind tighter than any operator here, so "-2@2"
// is (-2)@2 = 4.
double ExprParser::Multiplicative() {
    double value = Unary();
    for (;;) {
        SkipBlanks();
        const char op = *m_at;
        if (op != '*' && op != '/' && op != '%' && op != '@') return value;
        ++m_at;
        const double right = Unary();
        switch (op) {
            case '*': value *= right; break;
            case '/': value /= right; break;
            case '@': value = std::pow(value, right); break;
            default: {
                // Both operands lose their fraction first: "7.9%3" is 7%3 = 1. The division is
                // done in long long, so -2147483648 % -1 gives 0 where int would overflow.
                const long long divisor = WholePart(right);
                value = divisor == 0 ? std::numeric_limits<double>::quiet_NaN()
                                     : static_cast<double>(WholePart(value) % divisor);
                break;
            }
        }
    }
}

double ExprParser::Unary() {
    // Signs, brackets and call arguments all nest through Unary, so counting here bounds the whole
    // recursion. With a limit of 256, a number may carry 255 signs; one more is a syntax error.
    if (!Enter()) return 0.0;
    ExprDepth depth(m_depth);
    SkipBlanks();
    const char c = *m_at;
    if (c == '\0') return Error(kQvConsoleExprSyntax);
    if (c == '+') {
        ++m_at;
        return Unary();
    }
    if (c == '-') {
        ++m_at;
        return -Unary();
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return Number();
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') return Name();
    if (c == '(') {
        ++m_at;
        // Brackets restart at the loosest level, so a comparison, a choice or an assignment can be
        // an operand: "(X=3)*2" stores 3 and gives 6.
        const double value = Relation();
        if (!Take(')')) return Error(kQvConsoleExprSyntax);
        return value;
    }
    return Error(kQvConsoleExprSyntax);
}

// Reads digits by hand, without exponents: "1E3" yields 1 and leaves "E3" to be reported as a
// syntax error. A lone "." counts as 0.
double ExprParser::Number() {
    double value = 0.0;
    bool fraction = false;
    double weight = 0.1;
    for (;;) {
        const char c = *m_at;
        // Blanks do not end a number, so "1 000" reads as 1000.
        if (c == ' ' || c == '\t') {
            ++m_at;
        } else if (c == '.') {
            fraction = true;
            weight = 0.1;  // a second point starts the fraction weights again
            ++m_at;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            const int digit = c - '0';
            if (!fraction) {
                value = value * 10.0 + digit;
            } else {
                // For "3.25" the value goes 3, then 3 + 2*0.1 = 3.2, then 3.2 + 5*0.01 = 3.25.
                // After "1.5.2" it is 1.5 + 0.2 = 1.7.
                value += digit * weight;
                weight /= 10.0;
            }
            ++m_at;
        } else {
            return value;
        }
    }
}

double ExprParser::Name() {
    std::string name;
    while (std::isalnum(static_cast<unsigned char>(*m_at)) || *m_at == '_') {
        if (name.size() < kQvConsoleExprNameChars)
            name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*m_at))));
        // Characters past the length limit are still consumed, or the tail of a long name would be
        // parsed as further text.
        ++m_at;
    }
    // The bracket alone decides between function and variable, and blanks may precede it. "SIN=3"
    // therefore creates a variable SIN without hiding the function SIN(90).
    if (Take('(')) return Call(name);
    return VariableValue(name);
}

// The built-in table is searched first, so a host function of the same name is not reached.
double ExprParser::Call(const std::string& name) {
    const ExprFunction* function = nullptr;
    for (const ExprFunction& f : kFunctions)
        if (name == f.name) function = &f;
    // Each call keeps its own arguments, so a call nested in a later argument leaves them intact.
    std::vector<double> arguments;
    if (function) {
        for (int i = 0; i < function->arguments; ++i) {
            // The count is enforced by the punctuation: "POW(2)" fails here for want of a comma,
            // and "SQRT(1,2)" fails below for want of a closing bracket.
            if (i > 0 && !Take(',')) return Error(kQvConsoleExprSyntax);
            arguments.push_back(Relation());
        }
        if (!Take(')')) return Error(kQvConsoleExprSyntax);
        return function->arguments == 1 ? function->one(arguments[0]) : function->two(arguments[0], arguments[1]);
    }
    // Host functions may take any number of arguments, including none; for "F()" the count is 0
    // and the argument pointer must not be read.
    if (!Take(')')) {
        do {
            arguments.push_back(Relation());
        } while (Take(','));
        if (!Take(')')) return Error(kQvConsoleExprSyntax);
    }
    // Checked after the arguments are consumed, so parsing can continue behind the call;
    // assignments made inside the arguments have already taken effect. The host function runs with
    // expr.lock held.
    if (!qv_Console_State().expr.host.call_function) return Error(kQvConsoleExprUnknownFunction);
    return qv_Console_State().expr.host.call_function(name.c_str(), static_cast<int>(arguments.size()),
                                                             arguments.data());
}

// The table comes first, then auto-creation, then the host's lookup. While auto-create is on, a
// missing name ends in the second step and the lookup is not asked.
double ExprParser::VariableValue(const std::string& name) {
    if (const int slot = FindLocked(name)) return qv_Console_State().expr.variables[slot - 1].value;
    if (qv_Console_State().expr.autoCreate) {
        if (const int slot = CreateLocked(name, 0.0)) {
            // The "=" has not been seen yet, so the new slot is only provisional: Relation clears
            // this mark on assignment, and qv_ConsoleExpr_Evaluate removes the slot if the mark is
            // still set at the end.
            qv_Console_State().expr.pending = slot;
            return 0.0;
        }
        // Reached when the table is full or the name's memory could not be allocated.
        return Error(kQvConsoleExprUnknownVariable);
    }
    if (qv_Console_State().expr.host.lookup_variable)
        return qv_Console_State().expr.host.lookup_variable(name.c_str());
    return Error(kQvConsoleExprUnknownVariable);
}

}  // namespace

double qv_ConsoleExpr_Evaluate(const char* text, int* error) {
    qvLockGuard hold(qv_Console_State().expr.lock);
    EnsureInitialised();
    qv_Console_State().expr.error = 0;
    qv_Console_State().expr.pending = 0;
    // Cleared after EnsureInitialised and before parsing, because lookups made outside an
    // evaluation set it too. A stale target would let "2=5" overwrite some variable instead of
    // failing.
    qv_Console_State().expr.target = 0;
    double value = 0.0;
    // Null or empty text gives 0 without an error, whereas text of blanks alone is parsed and ends
    // as a syntax error.
    if (text && text[0] != '\0') {
        ExprParser parser(text);
        value = parser.Relation();
        if (parser.More()) {
            qv_Console_State().expr.host.report_error(parser.At(), kQvConsoleExprSyntax,
                                                             &qv_Console_State().expr.error);
            value = 0.0;
        }
        if (qv_Console_State().expr.pending != 0) {
            // Read but never assigned: an unknown name, and not kept.
            const int slot = qv_Console_State().expr.pending;
            // Must come before the delete, which frees the name. The position handed to the host
            // here is that stored name, not a place in the typed text, so a host must not compute
            // an offset from it.
            qv_Console_State().expr.host.report_error(qv_Console_State().expr.variables[slot - 1].name,
                                                             kQvConsoleExprUnknownVariable,
                                                             &qv_Console_State().expr.error);
            DeleteLocked(slot);
            qv_Console_State().expr.pending = 0;
            value = 0.0;
        }
    }
    if (error) *error = qv_Console_State().expr.error;
    return value;
}

void qv_ConsoleExpr_SetHost(const qvConsoleExprHost& host) {
    qvLockGuard hold(qv_Console_State().expr.lock);
    // The table's names were made by the old allocator: free them with it before switching.
    if (qv_Console_State().expr.initialised) qv_ConsoleExpr_ClearVariables();
    // The table is empty by now, so InitLocked hands none of the old allocator's names to the new
    // host's free.
    qv_Console_State().expr.host = host;
    InitLocked();
}

void qv_ConsoleExpr_Init() {
    qvLockGuard hold(qv_Console_State().expr.lock);
    InitLocked();
}

void qv_ConsoleExpr_AddConstants() {
    qvLockGuard hold(qv_Console_State().expr.lock);
    // Calls InitLocked rather than EnsureInitialised because the loop below adds the constants
    // itself.
    if (!qv_Console_State().expr.initialised) InitLocked();
    for (const ExprConstant& constant : kConstants) qv_ConsoleExpr_SetVariable(constant.name, constant.value);
}

void qv_ConsoleExpr_Reset() {
    qvLockGuard hold(qv_Console_State().expr.lock);
    InitLocked();
    qv_ConsoleExpr_AddConstants();
}

void qv_ConsoleExpr_EnableAutoCreate() {
    qvLockGuard hold(qv_Console_State().expr.lock);
    // Initialisation sets autoCreate from the host, so it must happen first; left for later, it
    // would overwrite the choice made here.
    EnsureInitialised();
    qv_Console_State().expr.autoCreate = true;
}

void qv_ConsoleExpr_DisableAutoCreate() {
    qvLockGuard hold(qv_Console_State().expr.lock);
    EnsureInitialised();
    qv_Console_State().expr.autoCreate = false;
}

int qv_ConsoleExpr_FindVariable(const char* name) {
    if (!name) return 0;
    qvLockGuard hold(qv_Console_State().expr.lock);
    EnsureInitialised();
    return FindLocked(UpperName(name, kLookupNameChars));
}

double qv_ConsoleExpr_GetVariable(const char* name) {
    qvLockGuard hold(qv_Console_State().expr.lock);
    // The lock is held across both calls so another thread cannot reuse the slot in between. Both
    // take it again, so it has to stay re-entrant. An unknown name gives slot 0, which reads as 0.
    return qv_ConsoleExpr_GetVariableAt(qv_ConsoleExpr_FindVariable(name));
}

double qv_ConsoleExpr_GetVariableAt(int index) {
    qvLockGuard hold(qv_Console_State().expr.lock);
    EnsureInitialised();
    if (index < 1 || index > kQvConsoleExprVariables || !qv_Console_State().expr.variables[index - 1].name)
        return 0.0;
    return qv_Console_State().expr.variables[index - 1].value;
}

bool qv_ConsoleExpr_SetVariable(const char* name, double value) {
    if (!name) return false;
    qvLockGuard hold(qv_Console_State().expr.lock);
    int slot = qv_ConsoleExpr_FindVariable(name);
    // A failed creation, from a full table or lack of memory, becomes false.
    if (!slot) return qv_ConsoleExpr_CreateVariable(name, value) != 0;
    qv_Console_State().expr.variables[slot - 1].value = value;
    return true;
}

int qv_ConsoleExpr_CreateVariable(const char* name, double value) {
    if (!name) return 0;
    qvLockGuard hold(qv_Console_State().expr.lock);
    EnsureInitialised();
    // Adds a slot even if the name is already present; qv_ConsoleExpr_SetVariable is the call that
    // reuses an existing one.
    return CreateLocked(UpperName(name, kLookupNameChars), value);
}

void qv_ConsoleExpr_SetVariableAt(int index, double value) {
    qvLockGuard hold(qv_Console_State().expr.lock);
    EnsureInitialised();
    // Writing to an unnamed slot is refused without notice, so a value cannot end up in a slot
    // that no name reaches.
    if (index < 1 || index > kQvConsoleExprVariables || !qv_Console_State().expr.variables[index - 1].name)
        return;
    qv_Console_State().expr.variables[index - 1].value = value;
}

void qv_ConsoleExpr_DeleteVariable(const char* name) {
    qvLockGuard hold(qv_Console_State().expr.lock);
    qv_ConsoleExpr_DeleteVariableAt(qv_ConsoleExpr_FindVariable(name));
}

void qv_ConsoleExpr_DeleteVariableAt(int index) {
    qvLockGuard hold(qv_Console_State().expr.lock);
    EnsureInitialised();
    DeleteLocked(index);
}

void qv_ConsoleExpr_ResetState() {
    {
        // The inner block releases the lock before the reset below, because the lock is itself
        // part of the state being reset.
        qvLockGuard hold(qv_Console_State().expr.lock);
        // The names were made by the host's allocator: it frees them.
        if (qv_Console_State().expr.initialised)
            for (int index = 1; index <= kQvConsoleExprVariables; ++index) DeleteLocked(index);
    }
    qv_ProcessState_Reset(qv_Console_State().expr);
}

void qv_ConsoleExpr_ClearVariables() {
    qvLockGuard hold(qv_Console_State().expr.lock);
    EnsureInitialised();
    // Removes the constants as well. The table still counts as initialised, so they return only
    // through qv_ConsoleExpr_AddConstants, qv_ConsoleExpr_Reset, or first use after
    // qv_ConsoleExpr_ResetState.
    for (int index = 1; index <= kQvConsoleExprVariables; ++index) DeleteLocked(index);
}
