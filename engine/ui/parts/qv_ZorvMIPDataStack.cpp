/*
 * Hands six typed reads, the count of arguments left and the number test over to the data player,
 * and gives text and table queries empty answers. No value is kept here: the player's cursor is
 * the state, so the order of the calls decides which argument a read gets, and position parameters
 * are ignored. Script errors leave as exceptions.
 */
#include "engine/ui/parts/qv_ZorvMIPDataStack.h"

#include "engine/ui/parts/qv_ZorvMIPDataPlayer.h"

#include <cstdio>

IStack& CZorvMIPDataStack::get_qvText(const char*& out) {
    out = m_player->ReadString();
    return *this;
}

IStack& CZorvMIPDataStack::get_qvBool(bool& out) {
    out = m_player->ReadBool();
    return *this;
}

IStack& CZorvMIPDataStack::get_qvU8(qvU8& out) {
    out = m_player->ReadByte();
    return *this;
}

IStack& CZorvMIPDataStack::get_qvU32(qvU32& out) {
    // A negative number wraps in the cast: -1 arrives as 4294967295.
    out = static_cast<qvU32>(m_player->ReadInt());
    return *this;
}

IStack& CZorvMIPDataStack::get_qvS32(qvS32& out) {
    out = m_player->ReadInt();
    return *this;
}

IStack& CZorvMIPDataStack::get_qvScalar(float& out) {
    out = m_player->ReadFloat();
    return *this;
}

bool CZorvMIPDataStack::isNumber(int, QV::LuaForm<qvU32>) { return m_player->IsNextArgumentFloat(); }

bool CZorvMIPDataStack::isNil(int) { return m_player->ArgumentsDone(); }

int CZorvMIPDataStack::size() { return m_player->GetArgumentsLeft() > 0 ? m_player->GetArgumentsLeft() : 0; }

int CZorvMIPDataStack::type(int) { return -1; }

void CZorvMIPDataStack::toString(std::string& out, int) { out.clear(); }

const char* CZorvMIPDataStack::toText(int) { return ""; }

std::vector<std::string>& CZorvMIPDataStack::tableKeys(std::vector<std::string>& keys) {
    keys.clear();
    return keys;
}

void CZorvMIPDataStack::error(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // A longer message is cut to 255 characters and the terminating null.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The exception holds its own copy of the text, which outlives this buffer during unwinding.
    throw DroppedError(text);
}

void CZorvMIPDataStack::errorV(const char* format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    throw DroppedError(text);
}
