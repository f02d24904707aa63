/*
 * Turns script table elements into optional sound parameters and derives the 3D, roll-off and loop
 * modes from a flag word. Each reader tests one key and returns whether it matched, so a caller
 * can try several in turn. A mode of -1 means that none of its flag bits was given.
 */
#include "engine/audio/qv_SoundParams.h"

#include "engine/scripting/qv_LuaTable.h"
#include "engine/system/diag/qv_Log.h"

#include <cstring>
#include <strings.h>

namespace qv_soundparams_detail {

// Keys match without regard to case; an element without a string key matches nothing.
bool KeyIs(const QV::CLuaTableIterator& element, const char* key) {
    const char* name = element.GetKeyString();
    return name && key && strcasecmp(name, key) == 0;
}

template <std::size_t N>
bool ReadText(qvOptional::Text<N>& out, const QV::CLuaTableIterator& element, const char* key) {
    if (!KeyIs(element, key)) return false;
    const char* text = element.GetText();
    // A matching key without text still counts as given, with an empty string.
    if (!text) text = "";
    std::size_t length = std::strlen(text);
    // With N = 64, a text of 64 characters or more is logged and cut to 63, leaving room for the
    // terminator.
    if (length >= N) {
        qv_Log("Sound description: \"%s\" is longer than %zu characters; only those are kept", key, N - 1);
        length = N - 1;
    }
    out.has = 1;
    std::memcpy(out.text, text, length);
    out.text[length] = '\0';
    return true;
}

// Each mode: its value for each flag bit, in the order the bits are tested.
struct ModeBits {
    std::uint32_t bit;
    std::int32_t value;
};
constexpr ModeBits k3D[] = {{kQvSoundMode_2D, 0}, {kQvSoundMode_3D, 1}};
constexpr ModeBits kRollOff[] = {
    {kQvSoundMode_RollOffLinear, 0}, {kQvSoundMode_RollOffInverse, 1}, {kQvSoundMode_RollOffLinearSquare, 2}};
constexpr ModeBits kLoop[] = {{kQvSoundMode_LoopNormal, 0}, {kQvSoundMode_LoopOff, 1}};

template <std::size_t N>
void Apply(std::uint32_t& flags, std::int32_t& mode, const ModeBits (&bits)[N]) {
    // The first matching entry wins, because it clears the other bits before they are tested: 2D
    // and 3D together give mode 0 with only the 2D bit left. Without a match, mode and flags stay
    // unchanged.
    for (const ModeBits& entry : bits) {
        if (!(flags & entry.bit)) continue;
        mode = entry.value;
        // The flag word follows the mode: only the mode's own bit stays.
        for (const ModeBits& other : bits) flags &= ~other.bit;
        flags |= entry.bit;
    }
}

}  // namespace qv_soundparams_detail

bool qvOptional::ReadFloat(Value<float>& out, const QV::CLuaTableIterator& element, const char* key) {
    if (!qv_soundparams_detail::KeyIs(element, key)) return false;
    out.value = element.GetScalar();
    out.has = 1;
    return true;
}

bool qvOptional::ReadBool(Value<bool>& out, const QV::CLuaTableIterator& element, const char* key) {
    if (!qv_soundparams_detail::KeyIs(element, key)) return false;
    out.value = element.GetBool();
    out.has = 1;
    return true;
}

bool qvOptional::ReadText64(Text<64>& out, const QV::CLuaTableIterator& element, const char* key) {
    return qv_soundparams_detail::ReadText(out, element, key);
}

bool qvOptional::ReadAsset(Text<256>& out, const QV::CLuaTableIterator& element) {
    return qv_soundparams_detail::ReadText(out, element, "asset");
}

// The modes start at -1 because ApplyModeFlags leaves a mode alone when none of its bits is set.
qvSoundParams::qvSoundParams(std::uint32_t flags) : mode3D(-1), rollOffMode(-1), loopOffMode(-1), modeFlags(flags) {
    ApplyModeFlags();
}

void qvSoundParams::ApplyModeFlags() {
    using namespace qv_soundparams_detail;
    Apply(modeFlags, mode3D, k3D);
    Apply(modeFlags, rollOffMode, kRollOff);
    Apply(modeFlags, loopOffMode, kLoop);
}

qvSoundBufferParams::qvSoundBufferParams(std::uint32_t flags) : qvSoundParams(flags) {}
