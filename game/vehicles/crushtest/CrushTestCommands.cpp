/*
 * Lets a tester run the crush test from the debug console. The handlers keep no controller of
 * their own: each asks the current race for it when its command runs, so they stay valid from one
 * race to the next. A table of rows feeds the registration.
 */
#include "game/vehicles/crushtest/CrushTestCommands.h"

#include <cstdlib>

#include "engine/system/console/qv_Console.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/crushtest/CrushTestFile.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

CrushTestController* Current() {
    IVehicleRace* race = Vehicles_GetRace();
    return race ? race->GetCrushTest() : nullptr;
}

int ActivateCommand(int argc, char** argv) {
    (void)argc, (void)argv;
    if (CrushTestController* controller = Current()) CrushTest_Activate(controller);
    return 0;
}

int RunScriptCommand(int argc, char** argv) {
    CrushTestController* controller = Current();
    if (!controller) return 0;
    // The script number goes into the file name with "%d"; any number fits, a missing file loads nothing.
    const long n = argc > 0 && argv[0] ? std::strtol(argv[0], nullptr, 10) : 0;
    // argv[0] is the first argument, not the command's name. Without one, or with text such as
    // "abc", script 0 is asked for; "12abc" gives 12.
    CrushTest_LoadScript(controller, static_cast<int>(n));
    return 0;
}

int StartScriptCommand(int argc, char** argv) {
    (void)argc, (void)argv;
    if (CrushTestController* controller = Current()) CrushTest_StartScript(controller);
    return 0;
}

struct CommandRow {
    const char* name;
    const char* help;
    qvConsoleHandler handler;
    int maxArgs;
};

const CommandRow kCommands[] = {
    {"activate_crush_test", "switches the crush test on", ActivateCommand, 0},
    {"run_crush_script", "run_crush_script n: loads crush test script n", RunScriptCommand, 1},
    {"start_crush_script", "launches the loaded crush test script's balls", StartScriptCommand, 0},
};

}  // namespace

void CrushTest_RegisterCommands() {
    for (const CommandRow& row : kCommands) {
        // CrushTest_Construct calls this for each controller, so the names may be there already.
        if (qv_Console_FindCommand(row.name)) continue;
        if (qv_Console_AddCommand(row.name, row.help, kQvConsoleDebugOnly, row.handler) != 0) continue;
        // A row with 0 sets no limit of its own; only run_crush_script does, with 1.
        if (row.maxArgs) qv_Console_SetMaxArgs(row.name, row.maxArgs);
    }
}
