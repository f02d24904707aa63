// The vehicle's handling-parameter script methods: 73 parameters, each with the methods of its value
// form (a number: Get, GetDefault, Set, Unset, Scale, Unscale; a flag: Get, GetDefault, Set, Unset; a
// list: Get, Set, GetDefault), 420 methods in all, in the order of the vehicle's method table.
//
// One constant table of parameters is expanded at compile time into the method rows ("GetPowerMultiplier"
// ... "GetGearRatiosDefault"); the vehicle's script class takes its first 420 methods from them and calls
// HandlingMethod_Invoke with the row's kind and form. Every method leaves exactly the values it returns on
// the stack, so the class binding's argument-count check never fails on its account.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

class IStack;
class IHandlingParameterHost;

enum class HandlingValue : std::uint8_t {
    kNumber,  // Get, GetDefault, Set, Unset, Scale, Unscale
    kFlag,    // Get, GetDefault, Set, Unset
    kList,    // Get, Set, GetDefault (the torque curve and the gear ratios)
};

enum class HandlingForm : std::uint8_t { kGet, kGetDefault, kSet, kUnset, kScale, kUnscale };

struct HandlingParameter {
    const char* name;  // as scripts spell it ("ReversePowerMulitplier", "CMPosY", "FrontDownforce")
    int kind;          // the vehicle's parameter kind (0-124)
    HandlingValue value;
};

struct HandlingMethodRow {
    char name[48];
    int kind;
    HandlingValue value;
    HandlingForm form;

    constexpr std::string_view Name() const { return name; }
};

inline constexpr int kQvHandlingParameterCount = 73;
inline constexpr int kQvHandlingMethodCount = 420;

extern const std::array<HandlingParameter, kQvHandlingParameterCount> kQvHandlingParameters;
extern const std::array<HandlingMethodRow, kQvHandlingMethodCount> kQvHandlingMethods;

// Runs one method on the vehicle with the script's arguments on the stack; returns the number of values
// it leaves there (all of them results).
int HandlingMethod_Invoke(IHandlingParameterHost& host, IStack& stack, int kind, HandlingValue value,
                          HandlingForm form);
