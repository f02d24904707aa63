/*
 * Holds channel and sound settings that may each be unset, and reads them from script tables,
 * merges them and writes them back. Each mode is kept twice, as a number and as bits in modeFlags,
 * and changes to a set mode go through SetMode or Apply so that the two agree. Sound settings
 * handle their own keys and pass the rest to the channel settings.
 */
#include "engine/audio/qv_SoundSettings.h"

#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/system/diag/qv_Log.h"

#include <cstring>
#include <strings.h>

namespace {

// Keys compare without regard to case, and an element whose key is not a string never matches.
bool KeyIs(const QV::CLuaTableIterator& element, const char* key) {
    const char* name = element.GetKeyString();
    return name && key && strcasecmp(name, key) == 0;
}

template <std::size_t N>
bool ReadText(qvOptional::Text<N>& out, const QV::CLuaTableIterator& element, const char* key) {
    if (!KeyIs(element, key)) return false;
    const char* text = element.GetText();
    if (!text) text = "";
    const std::size_t length = std::strlen(text);
    // A cut text would hash differently from the name it was given under, so it is refused whole.
    if (length >= N) {
        qv_Log("AUDIO: sound setting \"%s\" of %zu characters is longer than %zu; it is not taken", key, length, N - 1);
        // True means that the key was recognised, not that a value was stored: the search for a
        // matching field stops, and out keeps what it held before.
        return true;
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
    // The table order decides between conflicting bits: inverse and linear-square together give
    // mode 1, since the inverse entry clears the other bit before it is tested. With no bit set,
    // the mode is left alone.
    for (const ModeBits& entry : bits) {
        if (!(flags & entry.bit)) continue;
        mode = entry.value;
        // The flag word follows the mode: only the mode's own bit stays.
        for (const ModeBits& other : bits) flags &= ~other.bit;
        flags |= entry.bit;
    }
}

// Sets a mode to value and keeps the flag word in step: the value's bit set, the mode's other bits clear.
template <std::size_t N>
void SetMode(std::uint32_t& flags, std::int32_t& mode, const ModeBits (&bits)[N], std::int32_t value) {
    mode = value;
    // For roll-off value 2, the linear and inverse bits are cleared and the linear-square bit is
    // set. A value that is not in the table clears all of the mode's bits but is still stored as
    // the mode.
    for (const ModeBits& entry : bits) {
        flags &= ~entry.bit;
        if (entry.value == value) flags |= entry.bit;
    }
}

// Indexed by the roll-off mode, for reading and for writing, so the order must match the values in
// kRollOff.
constexpr const char* kRollOffNames[] = {"linear", "inverse", "linear_square"};

template <class T>
void WriteIfSet(QV::CLuaTable& table, const char* key, const qvOptional::Value<T>& entry) {
    if (entry.has) table[key] = entry.value;
}

bool ReadPriority(qvOptional::Value<std::int32_t>& out, const QV::CLuaTableIterator& element) {
    if (!KeyIs(element, "priority")) return false;
    out.value = element.GetS32();
    out.has = 1;
    return true;
}

}  // namespace

bool qvOptional::ReadFloat(Value<float>& out, const QV::CLuaTableIterator& element, const char* key) {
    if (!KeyIs(element, key)) return false;
    out.value = element.GetScalar();
    out.has = 1;
    return true;
}

bool qvOptional::ReadBool(Value<bool>& out, const QV::CLuaTableIterator& element, const char* key) {
    if (!KeyIs(element, key)) return false;
    out.value = element.GetBool();
    out.has = 1;
    return true;
}

bool qvOptional::ReadText64(Text<64>& out, const QV::CLuaTableIterator& element, const char* key) {
    return ReadText(out, element, key);
}

bool qvOptional::ReadAsset(Text<256>& out, const QV::CLuaTableIterator& element) {
    return ReadText(out, element, "asset");
}

// The modes start as unset (-1), and only those with a bit in flags receive a value.
qvChannelSettings::qvChannelSettings(std::uint32_t flags) : mode3D(-1), rollOffMode(-1), loopOffMode(-1), modeFlags(flags) {
    ApplyModeFlags();
}

void qvChannelSettings::ApplyModeFlags() {
    Apply(modeFlags, mode3D, k3D);
    Apply(modeFlags, rollOffMode, kRollOff);
    Apply(modeFlags, loopOffMode, kLoop);
}

// A negative value only marks the mode as unset; its bits in modeFlags stay as they were. The
// other two setters work the same way.
void qvChannelSettings::SetMode3D(std::int32_t value) {
    if (value < 0) mode3D = -1;
    else SetMode(modeFlags, mode3D, k3D, value);
}
void qvChannelSettings::SetRollOffMode(std::int32_t value) {
    if (value < 0) rollOffMode = -1;
    else SetMode(modeFlags, rollOffMode, kRollOff, value);
}
void qvChannelSettings::SetLoopOffMode(std::int32_t value) {
    if (value < 0) loopOffMode = -1;
    else SetMode(modeFlags, loopOffMode, kLoop, value);
}

// Values set in source replace those here, and unset ones change nothing. The modes go through the
// setters so that modeFlags follows; other bits of source.modeFlags are not carried over. For
// example, a source with only volume set changes volume and nothing else.
void qvChannelSettings::Combine(const qvChannelSettings& source) {
    if (source.mode3D != -1) SetMode3D(source.mode3D);
    if (source.rollOffMode != -1) SetRollOffMode(source.rollOffMode);
    if (source.loopOffMode != -1) SetLoopOffMode(source.loopOffMode);
    const auto take = [](auto& to, const auto& from) {
        if (from.has) to = from;
    };
    take(volume, source.volume);
    take(frequency, source.frequency);
    take(pitch, source.pitch);
    take(priority, source.priority);
    take(doppler, source.doppler);
    take(cutoff3dMin, source.cutoff3dMin);
    take(cutoff3dMax, source.cutoff3dMax);
    take(replay, source.replay);
}

qvSoundSettings::qvSoundSettings(std::uint32_t flags) : qvChannelSettings(flags) {}

bool qvChannelSettings::ReadKey(const QV::CLuaTableIterator& element) {
    // The chain stops at the first reader that recognises the key, so one element fills at most
    // one field.
    if (qvOptional::ReadFloat(volume, element, "volume") || qvOptional::ReadFloat(pitch, element, "pitch") ||
        ReadPriority(priority, element) || qvOptional::ReadFloat(doppler, element, "doppler") ||
        qvOptional::ReadFloat(cutoff3dMin, element, "cutoff3d_min") ||
        qvOptional::ReadFloat(cutoff3dMax, element, "cutoff3d_max") || qvOptional::ReadBool(replay, element, "replay")) {
        return true;
    }
    if (KeyIs(element, "isLooping") || KeyIs(element, "isLoop")) {
        // The stored mode is inverted against the key: looping true gives loopOffMode 0 and the
        // normal-loop bit, false gives 1 and the loop-off bit.
        SetMode(modeFlags, loopOffMode, kLoop, element.GetBool() ? 0 : 1);
        return true;
    }
    if (KeyIs(element, "is3D")) {
        SetMode(modeFlags, mode3D, k3D, element.GetBool() ? 1 : 0);
        return true;
    }
    if (KeyIs(element, "mode")) {
        const char* text = element.GetText();
        // Unlike the keys, the roll-off names must match in case. An unknown or missing text
        // leaves the mode unchanged, yet the key still counts as read.
        for (std::int32_t value = 0; value < 3; ++value) {
            if (text && std::strcmp(text, kRollOffNames[value]) == 0) SetMode(modeFlags, rollOffMode, kRollOff, value);
        }
        return true;
    }
    return false;
}

bool qvSoundSettings::ReadKey(const QV::CLuaTableIterator& element) {
    // "group" and "bus" fill the same field, so whichever element is read last wins, unless its
    // text is refused as too long. Keys not matched here go on to the channel settings.
    return qvOptional::ReadFloat(pitchVary, element, "pitchVary") || qvOptional::ReadFloat(volumeVary, element, "volumeVary") ||
           qvOptional::ReadFloat(panVary, element, "panVary") || qvOptional::ReadBool(isStream, element, "isStream") ||
           qvOptional::ReadBool(asynchronous, element, "asynchronous") || qvOptional::ReadBool(compress, element, "compress") ||
           qvOptional::ReadText64(group, element, "group") || qvOptional::ReadText64(group, element, "bus") ||
           qvOptional::ReadAsset(asset, element) || qvChannelSettings::ReadKey(element);
}

void qvChannelSettings::Write(QV::CLuaTable& table) const {
    WriteIfSet(table, "volume", volume);
    WriteIfSet(table, "pitch", pitch);
    WriteIfSet(table, "priority", priority);
    WriteIfSet(table, "doppler", doppler);
    WriteIfSet(table, "cutoff3d_min", cutoff3dMin);
    WriteIfSet(table, "cutoff3d_max", cutoff3dMax);
    // Unset modes are left out, so that a reader of the table can tell "not given" from false.
    if (loopOffMode != -1) table["isLooping"] = loopOffMode == 0;
    if (mode3D != -1) table["is3D"] = mode3D == 1;
    // The range check also guards the array index, since SetRollOffMode stores any non-negative
    // value.
    if (rollOffMode >= 0 && rollOffMode < 3) table["mode"] = kRollOffNames[rollOffMode];
}

void qvSoundSettings::Write(QV::CLuaTable& table) const {
    WriteIfSet(table, "pitchVary", pitchVary);
    WriteIfSet(table, "volumeVary", volumeVary);
    WriteIfSet(table, "panVary", panVary);
    WriteIfSet(table, "streamed", isStream);
    WriteIfSet(table, "asynchronous", asynchronous);
    WriteIfSet(table, "compress", compress);
    if (asset.has) table["asset"] = asset.text;
    if (group.has) table["group"] = group.text;
    // The channel's entries go into the same table, which is added to and not cleared first.
    qvChannelSettings::Write(table);
}
