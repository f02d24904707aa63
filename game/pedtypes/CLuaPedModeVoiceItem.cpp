/*
 * Lets scripts read, assign and print the name, weight and chance of one voice line. Index takes
 * the key and leaves one result; NewIndex takes the key, then the value, and leaves none. The
 * weights of a list of these items are summed by CLuaPedModeVoice::Validate, so a weight assigned
 * after that is not in the total until it runs again.
 */
#include "game/pedtypes/CLuaPedModeVoiceItem.h"

#include "game/pedtypes/PedRecordFields.h"

const LuaMethodEntry<CLuaPedModeVoiceItem> CLuaPedModeVoiceItem::LuaMethods[] = {
    {"__index", &CLuaPedModeVoiceItem::Index},
    {"__newindex", &CLuaPedModeVoiceItem::NewIndex},
    {"__gc", &CLuaPedModeVoiceItem::Gc},
    {"__tostring", &CLuaPedModeVoiceItem::ToString},
    {nullptr, nullptr},
};

std::string CLuaPedModeVoiceItem::Dump() const {
    return "\t\t\t{ Name='" + Name + "' Weight=" + PedRecord_NumberText(Weight) +
           " Chance=" + PedRecord_NumberText(Chance) + "}\r";
}

int CLuaPedModeVoiceItem::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Name")) {
        stack.push_qvString(Name);
    } else if (PedRecord_KeyIs(key, "Weight")) {
        stack.push_qvScalar(Weight);
    } else if (PedRecord_KeyIs(key, "Chance")) {
        stack.push_qvScalar(Chance);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaPedModeVoiceItem::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "Name")) {
        stack.get_textAsString(Name);
    } else if (PedRecord_KeyIs(key, "Weight")) {
        stack.get_qvScalar(Weight);
    } else if (PedRecord_KeyIs(key, "Chance")) {
        stack.get_qvScalar(Chance);
    } else {
        // Takes the value as the other branches do, so the frame holds neither key nor value
        // afterwards.
        stack.popFront(1);
    }
    return 0;
}

int CLuaPedModeVoiceItem::Gc(IStack&) { return 0; }

int CLuaPedModeVoiceItem::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}
