// QV::Metrics::Metric: one measured value reported to the metrics service, and CombineMetric, which merges
// a repeated report into the collected record of the same identity.
//
// The type word holds the combine mode in bits 28-31, the value type in bits 24-27 and the metric id in
// bits 0-23. Value types: 0 Int (signed 64-bit), 1 Float (bytes 0-3), 2 String (a text the record owns),
// 3 Packed 64, 4 Packed 32,32, 5 Packed 32,16,16, 6 Packed 16,16,16,16, 7 Packed 32,16,8,8, 8 Packed 8x8;
// the packed values are unsigned little-endian fields of the eight value bytes. Combine modes: 0 Duplicate
// (kept separately), 1 Replace, 2 Accumulate, 3 Min, 4 Max, 5 Create (a different value is a different
// record; the same one only counts).
//
// Identity and order: the type word (unsigned), then the label (none first, then byte by byte as unsigned
// characters), and in mode Create the value too. An empty label or text is stored as none.
//
// Combining, by the new report's mode: Replace takes the new type word and value; Accumulate, Min and Max
// need equal value types and combine per type (integers wrapping, packed fields each within its own width
// with no carry, texts joined or compared byte by byte, the record keeping its own on a tie); Create
// changes nothing. Type 7 combines by the layout its builder stores (32, 16, 8, 8). Failures log at level 1
// and leave the record unchanged.
//
// Threads: a record is a plain value of its owner's thread.
#pragma once

#include <cstdint>
#include <string>

namespace QV::Metrics {

inline constexpr int kModeDuplicate = 0;
inline constexpr int kModeReplace = 1;
inline constexpr int kModeAccumulate = 2;
inline constexpr int kModeMin = 3;
inline constexpr int kModeMax = 4;
inline constexpr int kModeCreate = 5;
inline constexpr int kModeCount = 6;

inline constexpr int kTypeInt = 0;
inline constexpr int kTypeFloat = 1;
inline constexpr int kTypeString = 2;
inline constexpr int kTypePacked64 = 3;
inline constexpr int kTypePacked32x2 = 4;
inline constexpr int kTypePacked32x16x16 = 5;
inline constexpr int kTypePacked16x4 = 6;
inline constexpr int kTypePacked32x16x8x8 = 7;
inline constexpr int kTypePacked8x8 = 8;
inline constexpr int kTypeCount = 9;

// "Int", "Float", "String", "Packed 64", "Packed 32,32", "Packed 32,16,16", "Packed 16,16,16,16"; "[INVALID]"
// for the others.
const char* TypeName(int type);
// "Duplicate", "Replace", "Accumulate", "Min", "Max", "Create"; "[INVALID]" for the others.
const char* ModeName(int mode);

class Metric {
public:
    Metric() = default;
    Metric(const Metric& other) { Assign(other); }
    Metric& operator=(const Metric& other) {
        if (this != &other) Assign(other);
        return *this;
    }

    void SetInt(int mode, std::uint32_t id, std::uint32_t low, std::uint32_t high, const char* label);
    void SetFloat(int mode, std::uint32_t id, float value, const char* label);
    void SetString(int mode, std::uint32_t id, const char* text, const char* label);
    void SetPacked64(int mode, std::uint32_t id, std::uint32_t low, std::uint32_t high, const char* label);
    void SetPacked32x2(int mode, std::uint32_t id, std::uint32_t first, std::uint32_t second, const char* label);
    void SetPacked32x16x16(int mode, std::uint32_t id, std::uint32_t a, std::uint16_t b, std::uint16_t c,
                           const char* label);
    void SetPacked16x4(int mode, std::uint32_t id, std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d,
                       const char* label);
    void SetPacked32x16x8x8(int mode, std::uint32_t id, std::uint32_t a, std::uint16_t b, std::uint8_t c,
                            std::uint8_t d, const char* label);
    void SetPacked8x8(int mode, std::uint32_t id, const std::uint8_t bytes[8], const char* label);

    void Assign(const Metric& other);
    void Clear();
    // -1, 0 or 1 by the order above.
    int Compare(const Metric& other) const;
    // Type word 0 and all value bytes 0 (a string value counts as its text being present).
    bool IsEmpty() const;

    std::uint32_t TypeWord() const { return m_typeWord; }
    int Mode() const { return static_cast<int>(m_typeWord >> 28); }
    int Type() const { return static_cast<int>((m_typeWord >> 24) & 0xF); }
    std::uint32_t Id() const { return m_typeWord & 0xFFFFFF; }
    std::uint32_t Count() const { return m_count; }
    std::uint32_t Time() const { return m_time; }
    void SetCount(std::uint32_t count) { m_count = count; }
    void SetTime(std::uint32_t time) { m_time = time; }
    bool HasLabel() const { return !m_label.empty(); }
    const std::string& Label() const { return m_label; }
    bool HasText() const { return !m_text.empty(); }
    const std::string& Text() const { return m_text; }

    std::uint8_t GetByte(int index) const { return m_value[index & 7]; }
    void SetByte(int index, std::uint8_t value) { m_value[index & 7] = value; }
    std::uint16_t GetU16(int index) const;
    void SetU16(int index, std::uint16_t value);
    std::uint32_t GetU32(int index) const;
    void SetU32(int index, std::uint32_t value);
    std::uint64_t GetU64() const;
    void SetU64(std::uint64_t value);
    std::int64_t GetInt() const { return static_cast<std::int64_t>(GetU64()); }
    float GetFloat() const;
    void SetFloatValue(float value);

    // For CombineMetric.
    void SetTypeWord(std::uint32_t word) { m_typeWord = word; }
    void SetText(std::string text) { m_text = std::move(text); }

private:
    void Build(int mode, int type, std::uint32_t id, const char* label);

    std::uint8_t m_value[8] = {};
    std::uint32_t m_typeWord = 0;
    std::uint32_t m_count = 0;
    std::uint32_t m_time = 0;
    std::string m_label;
    std::string m_text;  // the value of a String record
};

// Merges the new report into the collected record; false (logged) when it cannot.
bool CombineMetric(Metric& record, const Metric& added);

}  // namespace QV::Metrics
