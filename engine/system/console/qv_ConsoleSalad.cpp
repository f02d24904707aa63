// Salads on the developer console: the line printer and the "salad" command.
#include "engine/system/console/qv_ConsoleSalad.h"

#include "engine/system/console/qv_ConsolePrint.h"

#include <cstring>
#include <string>

namespace {

// Prints salads to the console through one line printer, which the writer, the salad library's
// console hook and the "salad" command all share. It adds a line feed only when the piece ends its
// line.
void PrintLine(const char* line, bool line_ends) {
    if (line_ends)
        qv_Console_Printf("%s\n", line);
    else
        qv_Console_Printf("%s", line);
}

}  // namespace

void qv_Salad_WriteToConsole(qvSalad* salad) { qv_Salad_WriteLines(salad, PrintLine); }

void qv_Console_InstallSaladPrinter() { qv_Salad_SetConsoleLinePrint(PrintLine); }

int qv_Salad_Command(int argc, char** argv) {
    if (argc == 0) {
        for (int store = 0; store < kQvSaladStores; ++store)
            if (const char* name = qv_Salad_GetStoreName(store)) qv_Console_Printf("%s\n", name);
    } else {
        const std::string path = argv[0];
        // Splits at the first dot only: "a.b.c" is store "a" and path "b.c", while "a" alone
        // leaves the path empty and prints the whole store.
        const std::size_t dot = path.find('.');
        const std::string store_name = path.substr(0, dot);
        const std::string rest = dot == std::string::npos ? std::string() : path.substr(dot + 1);
        if (qvSalad* root = qv_Salad_FindByName(store_name.c_str())) {
            // The "=" must be an argument of its own: "a.b = 3" assigns, "a.b=3" is looked up as a
            // path.
            const bool assign = argc >= 3 && std::strcmp(argv[1], "=") == 0;
            if (rest.empty() && !assign) {
                qv_Salad_WriteToConsole(root);
            } else {
                qvSaladItem* item =
                    assign ? qv_Salad_GetOrCreate(root, rest.c_str()) : qv_Salad_Find(root, rest.c_str(), false);
                if (item && assign) qv_Salad_SetValueFromText(item, argv[2]);
                if (item) qv_Salad_WriteValueLines(item, PrintLine);
            }
        }
    }
    qv_Console_Printf("\n");
    return 0;
}
