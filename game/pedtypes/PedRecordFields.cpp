#include "game/pedtypes/PedRecordFields.h"

#include <strings.h>

#include <cstdio>
#include "engine/system/diag/qv_Assert.h"

bool PedRecord_KeyIs(const std::string& key, const char* field) {
    QV_ASSERT_MSG(field, "PedRecord_KeyIs needs its field");
    // A record's field reader tries its names in turn, so most calls ask about another name: keys whose
    // first characters differ even without regard to case (bit 5 set on both) go without the full compare.
    if ((static_cast<unsigned char>(key.c_str()[0]) | 0x20u) != (static_cast<unsigned char>(field[0]) | 0x20u)) return false;
    return ::strcasecmp(key.c_str(), field) == 0;
}

std::string PedRecord_NumberText(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.14g", value);
    return text;
}
