// qv_ConsoleSalad: salads written to the developer console, and its "salad" command that lists the
// stores, prints a salad or one item by path, or sets an item ("salad a.b = 3") and prints it.
#pragma once

#include "engine/system/text/qv_Salad.h"

// To the developer console, one line at a time.
void qv_Salad_WriteToConsole(qvSalad* salad);

// The console's "salad [<salad_path [= <value>]]" command.
int qv_Salad_Command(int argc, char** argv);

// Makes the console the salads' console line printer (qv_Salad_SetConsoleLinePrint); the console's
// start-up calls it.
void qv_Console_InstallSaladPrinter();
