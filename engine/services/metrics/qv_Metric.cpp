/*
 * Builds, orders and merges measurement records made of a 32-bit type word, eight value bytes or a
 * text, and an optional label. Typed builders such as SetInt go through Build, which wipes the
 * record and packs the type word, and then store their value. Integer and packed fields are read
 * and written byte by byte through ReadField and WriteField, which serve both the accessors and
 * the merge. Compare gives the order by which a sorted table finds a record of the same identity,
 * and CombineMetric then folds the new report into that record.
 */
#include "engine/services/metrics/qv_Metric.h"

#include <algorithm>
#include <cstring>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_ServicesLog.h"

namespace QV::Metrics {
namespace {

constexpr int kMetricLog = 1;

// string::compare may return a number of any size, so its result is cut down to -1, 0 or 1 before
// Compare hands it on.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
// Uses only <, since a subtraction could overflow on 64-bit values.
template <class T>
int Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Field layout per packed type: the widths in bytes of its fields from byte 0.
struct Layout {
    // Only the first count widths are used, and in each layout below they add up to 8.
    int count;
    int widths[8];
};
// The default would also accept types that have no packed fields, so CombineMetric deals with Int,
// Float and String and rejects types past the last one before it asks for a layout.
Layout PackedLayout(int type) {
    switch (type) {
        case kTypePacked32x2: return {2, {4, 4}};
        case kTypePacked32x16x16: return {3, {4, 2, 2}};
        case kTypePacked16x4: return {4, {2, 2, 2, 2}};
        case kTypePacked32x16x8x8: return {4, {4, 2, 1, 1}};
        case kTypePacked8x8: return {8, {1, 1, 1, 1, 1, 1, 1, 1}};
        default: return {1, {8}};  // Packed 64
    }
}

// The byte at offset is the lowest: bytes 34 12 (hex) read with width 2 give 0x1234, whatever the
// byte order of the host.
std::uint64_t ReadField(const Metric& m, int offset, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(m.GetByte(offset + i)) << (8 * i);
    return v;
}
// Stores the low width bytes of v and drops the rest, so a value too large for its field never
// spills into the next one.
void WriteField(Metric& m, int offset, int width, std::uint64_t v) {
    for (int i = 0; i < width; ++i) m.SetByte(offset + i, static_cast<std::uint8_t>(v >> (8 * i)));
}

const char* CombineTag(int mode) { return mode == kModeAccumulate ? "ACC" : (mode == kModeMin ? "MIN" : "MAX"); }

}  // namespace

const char* TypeName(int type) {
    static const char* const kNames[] = {"Int",          "Float",           "String", "Packed 64",
                                         "Packed 32,32", "Packed 32,16,16", "Packed 16,16,16,16"};
    return type >= 0 && type < 7 ? kNames[type] : "[INVALID]";
}

const char* ModeName(int mode) {
    static const char* const kNames[] = {"Duplicate", "Replace", "Accumulate", "Min", "Max", "Create"};
    return mode >= 0 && mode < kModeCount ? kNames[mode] : "[INVALID]";
}

// Must run before the value is stored, because Clear wipes the value bytes, text, count and time
// along with the old identity.
void Metric::Build(int mode, int type, std::uint32_t id, const char* label) {
    // The type word packs the mode in 4 bits, the type in 4 and the id in 24: a value outside its field would
    // land in the next and the collector would file the metric under another mode, type or id.
    QV_ASSERT_MSG(mode >= 0 && mode < kModeCount, "a metric's mode is one of the collector's modes");
    QV_ASSERT_MSG(type >= 0 && type < kTypeCount, "a metric's type is one of the collector's types");
    QV_ASSERT_MSG(id <= 0xFFFFFFu, "a metric's id fits the type word's 24 bits");
    Clear();
    // Mode 2, type 1 and id 5 give 0x21000005. With the mode in the top bits, records sort by mode
    // first, then by type, then by id.
    m_typeWord = (static_cast<std::uint32_t>(mode) << 28) | (static_cast<std::uint32_t>(type & 0xF) << 24) |
                 (id & 0xFFFFFF);
    if (label) m_label = label;
}

// The two halves form one two's complement number: low and high both 0xFFFFFFFF read back as -1
// through GetInt.
void Metric::SetInt(int mode, std::uint32_t id, std::uint32_t low, std::uint32_t high, const char* label) {
    Build(mode, kTypeInt, id, label);
    SetU32(0, low);
    SetU32(1, high);
}

// Only bytes 0-3 are written; bytes 4-7 stay zero from Build.
void Metric::SetFloat(int mode, std::uint32_t id, float value, const char* label) {
    Build(mode, kTypeFloat, id, label);
    std::memcpy(m_value, &value, sizeof value);
}

// A null text leaves the record without one, and the value bytes stay zero.
void Metric::SetString(int mode, std::uint32_t id, const char* text, const char* label) {
    Build(mode, kTypeString, id, label);
    if (text) m_text = text;
}

void Metric::SetPacked64(int mode, std::uint32_t id, std::uint32_t low, std::uint32_t high, const char* label) {
    Build(mode, kTypePacked64, id, label);
    SetU32(0, low);
    SetU32(1, high);
}

void Metric::SetPacked32x2(int mode, std::uint32_t id, std::uint32_t first, std::uint32_t second, const char* label) {
    Build(mode, kTypePacked32x2, id, label);
    SetU32(0, first);
    SetU32(1, second);
}

// SetU16 counts in 16-bit fields, so indexes 2 and 3 are bytes 4-5 and 6-7, just behind the 32-bit
// field.
void Metric::SetPacked32x16x16(int mode, std::uint32_t id, std::uint32_t a, std::uint16_t b, std::uint16_t c,
                               const char* label) {
    Build(mode, kTypePacked32x16x16, id, label);
    SetU32(0, a);
    SetU16(2, b);
    SetU16(3, c);
}

void Metric::SetPacked16x4(int mode, std::uint32_t id, std::uint16_t a, std::uint16_t b, std::uint16_t c,
                           std::uint16_t d, const char* label) {
    Build(mode, kTypePacked16x4, id, label);
    SetU16(0, a);
    SetU16(1, b);
    SetU16(2, c);
    SetU16(3, d);
}

// Bytes 6 and 7 follow the 16-bit field at bytes 4-5; PackedLayout must list the same widths or a
// merge would cut the fields in the wrong places.
void Metric::SetPacked32x16x8x8(int mode, std::uint32_t id, std::uint32_t a, std::uint16_t b, std::uint8_t c,
                                std::uint8_t d, const char* label) {
    Build(mode, kTypePacked32x16x8x8, id, label);
    SetU32(0, a);
    SetU16(2, b);
    SetByte(6, c);
    SetByte(7, d);
}

// The array must hold 8 bytes; null leaves all eight fields zero.
void Metric::SetPacked8x8(int mode, std::uint32_t id, const std::uint8_t bytes[8], const char* label) {
    Build(mode, kTypePacked8x8, id, label);
    if (bytes) std::memcpy(m_value, bytes, sizeof m_value);
}

// Copies count and time as well, so a caller that stores a new report has to set both afterwards,
// as AddMetric does.
void Metric::Assign(const Metric& other) {
    std::memcpy(m_value, other.m_value, sizeof m_value);
    m_typeWord = other.m_typeWord;
    m_count = other.m_count;
    m_time = other.m_time;
    m_label = other.m_label;
    m_text = other.m_text;
}

void Metric::Clear() {
    std::memset(m_value, 0, sizeof m_value);
    m_typeWord = m_count = m_time = 0;
    m_label.clear();
    m_text.clear();
}

// Label, count and time play no part here.
bool Metric::IsEmpty() const {
    if (m_typeWord != 0 || !m_text.empty()) return false;
    return std::all_of(std::begin(m_value), std::end(m_value), [](std::uint8_t b) { return b == 0; });
}

int Metric::Compare(const Metric& other) const {
    if (m_typeWord != other.m_typeWord) return m_typeWord < other.m_typeWord ? -1 : 1;
    if (HasLabel() != other.HasLabel()) return HasLabel() ? 1 : -1;
    if (const int c = Sign(m_label.compare(other.m_label)); c != 0) return c;
    // Outside mode Create the value is not part of the identity: two Accumulate Ints with the same
    // id and label but values 3 and 4 compare equal and can merge into 7, while in mode Create
    // they are two records.
    if (Mode() != kModeCreate) return 0;
    switch (Type()) {
        case kTypeInt: return Order(GetInt(), other.GetInt());
        case kTypeFloat: return Order(GetFloat(), other.GetFloat());
        case kTypeString:
            if (HasText() != other.HasText()) return HasText() ? 1 : -1;
            return Sign(m_text.compare(other.m_text));
        // Packed values compare as one unsigned number, so the field in the highest bytes weighs
        // most.
        default: return Order(GetU64(), other.GetU64());
    }
}

// The index wraps instead of running past the value bytes: 5 & 3 selects field 1.
std::uint16_t Metric::GetU16(int index) const { return static_cast<std::uint16_t>(ReadField(*this, (index & 3) * 2, 2)); }
void Metric::SetU16(int index, std::uint16_t value) { WriteField(*this, (index & 3) * 2, 2, value); }
std::uint32_t Metric::GetU32(int index) const { return static_cast<std::uint32_t>(ReadField(*this, (index & 1) * 4, 4)); }
void Metric::SetU32(int index, std::uint32_t value) { WriteField(*this, (index & 1) * 4, 4, value); }
std::uint64_t Metric::GetU64() const { return ReadField(*this, 0, 8); }
void Metric::SetU64(std::uint64_t value) { WriteField(*this, 0, 8, value); }
void Metric::SetFloatValue(float value) { std::memcpy(m_value, &value, sizeof value); }
float Metric::GetFloat() const {
    float v = 0;
    std::memcpy(&v, m_value, sizeof v);
    return v;
}

// The new report's mode picks the rule. Count and time are left to the caller, which updates them
// only after a true result.
bool CombineMetric(Metric& record, const Metric& added) {
    if (record.IsEmpty() || added.IsEmpty()) {
        qv_Services_Log(1, kMetricLog, "Metrics::CombineMetric - Failed to combine metrics (invalid params).");
        return false;
    }
    const int mode = added.Mode();
    // Handled ahead of the type check, so a replacement may also change the value type. The record
    // keeps its label.
    if (mode == kModeReplace) {
        record.SetTypeWord(added.TypeWord());
        record.SetU64(added.GetU64());
        record.SetText(added.Text());
        return true;
    }
    // Equal Create reports carry equal values, so there is nothing to merge and the caller just
    // counts the repeat.
    if (mode == kModeCreate) return true;
    if (mode != kModeAccumulate && mode != kModeMin && mode != kModeMax) {
        qv_Services_Log(1, kMetricLog, "Metrics::CombineMetric - Failed to combine metrics (unsupported behaviour).");
        return false;
    }
    const int type = added.Type();
    if (record.Type() != type) {
        qv_Services_Log(1, kMetricLog, "Metrics::CombineMetric(%s) - Failed to combine metrics (different types).",
                        CombineTag(mode));
        return false;
    }
    if (type >= kTypeCount) {
        qv_Services_Log(1, kMetricLog, "Metrics::CombineMetric(%s) - Failed to combine metrics (unsupported type).",
                        CombineTag(mode));
        return false;
    }
    switch (type) {
        case kTypeInt: {
            const std::int64_t a = record.GetInt(), b = added.GetInt();
            // Added as unsigned because signed overflow is undefined; the largest Int plus 1 wraps
            // to the smallest.
            const std::uint64_t sum = static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b);
            record.SetU64(mode == kModeAccumulate ? sum
                                                  : static_cast<std::uint64_t>(mode == kModeMin ? std::min(a, b)
                                                                                                : std::max(a, b)));
            return true;
        }
        case kTypeFloat: {
            const float a = record.GetFloat(), b = added.GetFloat();
            float v = a;
            if (mode == kModeAccumulate) v = a + b;
            // A NaN makes both comparisons false, so Min and Max then keep the record's own value.
            if (mode == kModeMin && b < a) v = b;
            if (mode == kModeMax && b > a) v = b;
            record.SetFloatValue(v);
            return true;
        }
        case kTypeString: {
            const std::string& a = record.Text();
            const std::string& b = added.Text();
            if (mode == kModeAccumulate) {
                // The joined text is a new string, finished before SetText replaces the one that a
                // refers to.
                record.SetText(a + b);
            } else if ((mode == kModeMin && b.compare(a) < 0) || (mode == kModeMax && b.compare(a) > 0)) {
                record.SetText(b);
            }
            return true;
        }
        default: {
            const Layout layout = PackedLayout(type);
            int offset = 0;
            for (int f = 0; f < layout.count; ++f) {
                const int width = layout.widths[f];
                // Each field is widened to 64 bits, combined alone and cut back: in Packed 8x8,
                // 250 + 10 = 260 is stored as 4 and the next byte stays as it was.
                const std::uint64_t a = ReadField(record, offset, width), b = ReadField(added, offset, width);
                std::uint64_t v = mode == kModeAccumulate ? a + b : (mode == kModeMin ? std::min(a, b) : std::max(a, b));
                WriteField(record, offset, width, v);  // the field's own width drops the carry
                offset += width;
            }
            return true;
        }
    }
}

}  // namespace QV::Metrics
