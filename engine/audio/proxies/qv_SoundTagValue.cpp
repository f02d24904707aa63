// Sound tag records: copying texts into the fixed fields.
#include "engine/audio/proxies/qv_SoundTagValue.h"

namespace QV {

namespace {

// Copies a NUL-terminated text, cutting it to the field (sound files can carry tags longer than the record
// holds: the record keeps their start rather than dropping the tag).
template <class C, int N>
void CopyTerminated(C (&to)[N], const C* from) {
    int i = 0;
    if (from) {
        for (; i < N - 1 && from[i] != 0; ++i) to[i] = from[i];
    }
    to[i] = 0;
}

constexpr char16_t kByteOrderMark = 0xFEFF;

}  // namespace

SoundTagValue::SoundTagValue(std::int32_t integer) : kind(kInteger) { value.integer = integer; }
SoundTagValue::SoundTagValue(float real) : kind(kFloat) { value.real = real; }
SoundTagValue::SoundTagValue(const char* text) : kind(kText) { CopyTerminated(value.text, text); }
SoundTagValue::SoundTagValue(const char16_t* wide) : kind(kWideText) {
    // A leading byte-order mark says how the text was stored, not what it says; one anywhere else is kept.
    if (wide && wide[0] == kByteOrderMark) ++wide;
    CopyTerminated(value.wide, wide);
}

SoundTagValue::SoundTagValue(const char* name, std::int32_t integer) : SoundTagValue(integer) {
    CopyTerminated(this->name, name);
}
SoundTagValue::SoundTagValue(const char* name, float real) : SoundTagValue(real) { CopyTerminated(this->name, name); }
SoundTagValue::SoundTagValue(const char* name, const char* text) : SoundTagValue(text) {
    CopyTerminated(this->name, name);
}
SoundTagValue::SoundTagValue(const char* name, const char16_t* wide) : SoundTagValue(wide) {
    CopyTerminated(this->name, name);
}

}  // namespace QV
