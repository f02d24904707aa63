// qvChannelSettings and qvSoundSettings: the playback parameters of a sound and of a sound buffer, as
// sound descriptions set them from their script tables. Each optional field says whether the table gave
// it (has) besides its value; the three playback modes (3D, roll-off, looping) are kept in step with the
// mixer's mode flag word.
//
// The table readers walk a description key by key and offer each key to the qvOptional readers, each of
// which recognises one key (letter case ignored) and stores the element's value.
//
// Threads: the thread that loads the descriptions; a record is touched only by its user.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QV {
class CLuaTable;
class CLuaTableIterator;
}

struct qvOptional {
    template <class T>
    struct Value {
        std::uint8_t has = 0;
        T value{};
        void Clear() { *this = Value{}; }
    };
    template <std::size_t N>
    struct Text {
        std::uint8_t has = 0;
        char text[N] = {};
        void Clear() { *this = Text{}; }
    };

    // Each takes the element when its string key equals key (letter case ignored): the value is read as
    // the reader's type (another type raises the script's parameter-mismatch error), stored, and true
    // returned. Other keys (and keys that are not strings) change nothing and give false. A text longer than
    // its field is consumed but refused whole (the field stays as it was), with a log line: a cut name
    // would hash differently from the name it was given under.
    static bool ReadFloat(Value<float>& out, const QV::CLuaTableIterator& element, const char* key);
    static bool ReadBool(Value<bool>& out, const QV::CLuaTableIterator& element, const char* key);
    static bool ReadText64(Text<64>& out, const QV::CLuaTableIterator& element, const char* key);
    // The key "asset".
    static bool ReadAsset(Text<256>& out, const QV::CLuaTableIterator& element);
};

// Mode flag bits of the mixer.
inline constexpr std::uint32_t kQvSoundMode_LoopOff = 0x1;
inline constexpr std::uint32_t kQvSoundMode_LoopNormal = 0x2;
inline constexpr std::uint32_t kQvSoundMode_2D = 0x8;
inline constexpr std::uint32_t kQvSoundMode_3D = 0x10;
inline constexpr std::uint32_t kQvSoundMode_RollOffInverse = 0x100000;
inline constexpr std::uint32_t kQvSoundMode_RollOffLinear = 0x200000;
inline constexpr std::uint32_t kQvSoundMode_RollOffLinearSquare = 0x400000;

struct qvChannelSettings {
    // The modes -1 (unset), the flags stored and applied (ApplyModeFlags), every optional value clear.
    explicit qvChannelSettings(std::uint32_t modeFlags);

    // Sets each mode from the flags: 0x8 gives 3D mode 0, 0x10 mode 1; 0x200000 roll-off 0 (linear),
    // 0x100000 1 (inverse), 0x400000 2 (linear square); 0x2 loop-off 0 (loops), 0x1 1 (plays once). The
    // bits are tested in that order and the flag word is rewritten after each change (the mode's other
    // bits cleared), so of two bits of one mode the first listed wins.
    void ApplyModeFlags();
    // Offers one key of a description table to the playback readers, in this order: "volume", "pitch",
    // "priority" (an integer), "doppler", "cutoff3d_min", "cutoff3d_max", "replay", then the modes:
    // "isLooping" or "isLoop" (true loops: loop-off 0; false: 1), "is3D" (3D mode 1 or 0) and "mode"
    // ("linear", "inverse" or "linear_square" roll-off; another text is taken and changes nothing). A mode
    // that is set brings its flag bits along. True when the key was taken; keys compare without case.
    bool ReadKey(const QV::CLuaTableIterator& element);

    // Each sets its mode and keeps the flag word in step (the value's bit set, the mode's other bits
    // clear); -1 makes the mode unset and leaves the bits as they are.
    void SetMode3D(std::int32_t value);
    void SetRollOffMode(std::int32_t value);
    void SetLoopOffMode(std::int32_t value);
    // Applies source onto this record: each mode that the source sets (not -1), with its bits; every
    // optional value the source has, with its value; the rest stays.
    void Combine(const qvChannelSettings& source);
    // Writes the set entries into table (to show or save them): "volume", "pitch", "priority", "doppler",
    // "cutoff3d_min", "cutoff3d_max", "isLooping" (true when it loops), "is3D" and "mode" ("linear",
    // "inverse" or "linear_square"). The replay entry is never written.
    void Write(QV::CLuaTable& table) const;

    std::int32_t mode3D;       // -1 unset, 0 two-dimensional, 1 three-dimensional
    std::int32_t rollOffMode;  // -1 unset, 0 linear, 1 inverse, 2 linear square
    std::int32_t loopOffMode;  // -1 unset, 1 plays once, 0 loops
    std::uint32_t modeFlags;
    qvOptional::Value<float> volume;
    qvOptional::Value<float> frequency;  // no table key fills it: a channel keeps its last frequency here
    qvOptional::Value<float> pitch;
    qvOptional::Value<std::int32_t> priority;
    qvOptional::Value<float> doppler;
    qvOptional::Value<float> cutoff3dMin;
    qvOptional::Value<float> cutoff3dMax;
    qvOptional::Value<bool> replay;
};

struct qvSoundSettings : qvChannelSettings {
    // The sound parameters, then every further optional value clear.
    explicit qvSoundSettings(std::uint32_t modeFlags);
    // The buffer's own keys first: "pitchVary", "volumeVary", "panVary", "isStream", "asynchronous",
    // "compress", "group", "bus", "asset"; then the playback keys as qvChannelSettings::ReadKey.
    bool ReadKey(const QV::CLuaTableIterator& element);
    // The set entries of the buffer's own, "pitchVary", "volumeVary", "panVary", "streamed" (read from
    // "isStream"), "asynchronous", "compress", "asset" and "group", then the playback entries as
    // qvChannelSettings::Write. The name is never written.
    void Write(QV::CLuaTable& table) const;

    qvOptional::Value<float> pitchVary;
    qvOptional::Value<float> volumeVary;
    qvOptional::Value<float> panVary;
    qvOptional::Text<64> name;          // the sound's name (no table key fills it; the loader sets it)
    qvOptional::Text<64> group;         // "group" or "bus"
    qvOptional::Text<256> asset;
    qvOptional::Value<bool> isStream;
    qvOptional::Value<bool> asynchronous;
    qvOptional::Value<bool> compress;
};
