#include "game/pedtypes/PedRecordFields.h"

#include <strings.h>

#include <cstdio>

bool PedRecord_KeyIs(const std::string& key, const char* field) { return ::strcasecmp(key.c_str(), field) == 0; }

std::string PedRecord_NumberText(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.14g", value);
    return text;
}
