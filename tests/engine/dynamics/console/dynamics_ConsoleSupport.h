// Shared by the developer-console tests of the dynamics: the vehicle fixture with a fresh console whose
// prints are captured, and the console, handling and tyre-graph state put back when a test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/dynamics/console/qv_HandlingConsole.h"
#include "engine/dynamics/console/qv_TyreGraph.h"
#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "vehicle/dynamics_VehicleSupport.h"

namespace qv_console_test {

// What the console printed since the test began.
inline std::string& Printed() {
    static std::string text;
    return text;
}

inline int CapturePrint(const char* format, va_list args) {
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    Printed() += text;
    return 0;
}

class ConsoleTest : public qv_vehicle_test::VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        qv_Console_Init();
        qv_Console_SetPrintHook(CapturePrint);
        Printed().clear();
    }
    void TearDown() override {
        qv_TyreGraph_Shutdown();
        qv_Handling_Shutdown();
        qv_Console_ResetState();
        Printed().clear();
        VehicleTest::TearDown();
    }

    // Runs a console line's command and returns what it printed.
    std::string Run(const char* name, const char* arguments = "") {
        Printed().clear();
        EXPECT_TRUE(qv_Console_ExecuteCommand(name, arguments)) << name;
        return Printed();
    }
};

}  // namespace qv_console_test
