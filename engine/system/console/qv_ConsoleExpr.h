// qv_ConsoleExpr: the console's calculator. A typed line that names no command is evaluated here, and
// commands that take numbers evaluate their arguments with it.
//
// Values are doubles. Grammar, loosest first:
//   relation        additive [ ("==" | "!=" | "<" | "<=" | ">" | ">=") additive ]
//                   | additive "=" additive          (assigns to the first variable the line named)
//                   | additive "?" additive ":" additive
//   additive        multiplicative { ("+" | "-" | "&" | "|" | "^") multiplicative }
//   multiplicative  unary { ("*" | "/" | "%" | "@") unary }            ("@" is the power)
//   unary           ("+" | "-") unary | number | name | name "(" arguments ")" | "(" relation ")"
// Relations do not chain ("1<2<3" is a syntax error). The logical operators give 1 or 0: the left
// value counts as true when it is not 0, the right one when its whole part is not 0. "%" is the
// remainder of the whole parts; a zero divisor gives NaN. Names are case-blind and at most 255
// characters (longer ones are cut); nesting is limited to kQvConsoleExprMaxDepth levels.
//
// 13 constants (PI, E, DTOR, SCALAR_MAX, ...) and up to 500 variables (constants included) live in
// one table; an unknown name read by an expression is created with 0 and kept only when the line
// assigns to it ("X=5"), else it is reported as unknown and removed. 20 functions work in degrees
// where angles are concerned (SIN, COS, TAN, ACOS, ATAN, ATAN2; ASIN answers in radians).
//
// Errors are small numbers: 1 syntax, 2 unknown function, 3 unknown variable or constant; the first
// error of an evaluation is the one kept, and the value given with an error means nothing.
//
// Threads: one evaluation at a time (a lock serialises every operation); the variable table persists
// between evaluations.
#pragma once

#include <cstddef>

inline constexpr int kQvConsoleExprOk = 0;
inline constexpr int kQvConsoleExprSyntax = 1;
inline constexpr int kQvConsoleExprUnknownFunction = 2;
inline constexpr int kQvConsoleExprUnknownVariable = 3;

inline constexpr int kQvConsoleExprVariables = 500;
inline constexpr std::size_t kQvConsoleExprNameChars = 255;
inline constexpr int kQvConsoleExprMaxDepth = 256;

// What a host may supply; an entry left null takes the default (errors kept as the error code, no
// variable lookup, no functions of the host, the engine heap).
struct qvConsoleExprHost {
    // Called for every error with where in the text it happened; the default keeps the first kind as
    // *error_code and returns 0.
    int (*report_error)(const char* position, int kind, int* error_code);
    // The value of a name the table does not hold (used only with auto-create off).
    double (*lookup_variable)(const char* name);
    // A function the table does not hold, with all its arguments.
    double (*call_function)(const char* name, int count, const double* arguments);
    void* (*allocate)(std::size_t size);
    void (*free)(void* block);
};

// Evaluates the text; *error (when given) receives the error kind. Initialises on first use.
double qv_ConsoleExpr_Evaluate(const char* text, int* error);

// Installs host callbacks (copied; null entries take the defaults) and initialises again.
void qv_ConsoleExpr_SetHost(const qvConsoleExprHost& host);
// Fills missing callbacks with the defaults, sets auto-create (on unless a variable lookup is
// installed) and clears the variable table.
void qv_ConsoleExpr_Init();
// Adds (or overwrites) the 13 constants.
void qv_ConsoleExpr_AddConstants();
// Init, then the constants.
void qv_ConsoleExpr_Reset();
// Frees every variable and forgets the host: the evaluator as before its first use.
void qv_ConsoleExpr_ResetState();
void qv_ConsoleExpr_EnableAutoCreate();
void qv_ConsoleExpr_DisableAutoCreate();

// Variables, addressed by name (case-blind, at most 259 characters) or by 1-based slot.
// The slot of a name, or 0.
int qv_ConsoleExpr_FindVariable(const char* name);
// Its value, or 0.
double qv_ConsoleExpr_GetVariable(const char* name);
double qv_ConsoleExpr_GetVariableAt(int index);
// Sets a variable, creating it when needed; false when it cannot be created.
bool qv_ConsoleExpr_SetVariable(const char* name, double value);
// Creates a variable in the first free slot: its slot, or 0 when all 500 are used.
int qv_ConsoleExpr_CreateVariable(const char* name, double value);
void qv_ConsoleExpr_SetVariableAt(int index, double value);
void qv_ConsoleExpr_DeleteVariable(const char* name);
void qv_ConsoleExpr_DeleteVariableAt(int index);
void qv_ConsoleExpr_ClearVariables();
