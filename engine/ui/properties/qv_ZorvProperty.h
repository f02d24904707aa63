// CZorvProperty: one typed, named value of the menu library's property store, with its own lock and two
// change flags; the way game code, menu scripts and the network layer share state.
//
// A property holds one value of eleven kinds (the type codes below) in a 520-byte store shared by all
// kinds: 64-bit integers use its first eight bytes, 32-bit integers and the float its first four, the
// bool its first byte, narrow text up to 519 characters and its zero, wide (UTF-16) text up to 259 code
// units and its zero, the container and pointer kinds a pointer. Longer texts are cut to those limits.
//
// Change flags: every effective write (clearValue) and markChanged set `changed` to the inverse of
// `notifying`, so a further change while the property's own change is being reported is not reported
// again. The notification loop latches changed properties into notifying (latchIfChanged), tells its
// listeners, then clears notified properties (clearIfNotified). A container property (type 9) has no
// flags of its own: the flag operations apply to every property of the container it refers to.
//
// Threads: every operation takes the property's reader-writer spin lock (readers shared, writers
// exclusive, re-entrant for the writing thread, so writers may call readers and clearValue).
#pragma once

#include <cstdint>
#include <string>

#include "engine/system/jobs/qv_RWSpinLock.h"

class CZorvProperties;
struct qvBitStream;

// The key of a property: the CRC-32 of its name (see qv_CrcKey); 0 for an empty name.
using CZorvPropertyIndex = std::uint32_t;

// Type codes.
inline constexpr std::int32_t kQvPropertyType_None = 0;
inline constexpr std::int32_t kQvPropertyType_U64 = 1;
inline constexpr std::int32_t kQvPropertyType_S64 = 2;
inline constexpr std::int32_t kQvPropertyType_U32 = 3;
inline constexpr std::int32_t kQvPropertyType_S32 = 4;
inline constexpr std::int32_t kQvPropertyType_Float = 5;
inline constexpr std::int32_t kQvPropertyType_Text = 6;
inline constexpr std::int32_t kQvPropertyType_WideText = 7;
inline constexpr std::int32_t kQvPropertyType_Bool = 8;
inline constexpr std::int32_t kQvPropertyType_Container = 9;  // refers to a CZorvProperties, never owns it
inline constexpr std::int32_t kQvPropertyType_Pointer = 10;

class CZorvProperty {
public:
    static constexpr std::size_t kValueBytes = 520;
    static constexpr std::size_t kMaxTextLength = kValueBytes - 1;                          // 519 characters
    static constexpr std::size_t kMaxWideTextLength = kValueBytes / sizeof(char16_t) - 1;  // 259 code units

    CZorvProperty() = default;
    explicit CZorvProperty(CZorvPropertyIndex index) : m_index(index) {}
    // A property of type none without index, then assigned the other's value.
    CZorvProperty(const CZorvProperty& other);
    CZorvProperty& operator=(const CZorvProperty& other);
    virtual ~CZorvProperty() = default;

    // ---- Writers: nothing when the type and value are already these; else clearValue, then store ----
    void setU64(std::uint64_t value);
    void setS64(std::int64_t value);
    void setU32(std::uint32_t value);
    void setS32(std::int32_t value);
    void setFloat(float value);
    void setString(const char* value);         // null stores ""
    void setWideString(const char16_t* value);  // null stores an empty text
    void setBool(bool value);
    void setContainer(CZorvProperties* container);  // always clears, stores and marks changed
    void setPointer(void* pointer);
    // Copies the other's value through the writer of its type; a none source makes this none; a
    // pointer-typed source is not copied.
    void assign(const CZorvProperty& other);
    // Zeroes the stored value and marks the property changed; the type stays.
    void clearValue();
    // Zeroes the value and makes the type none without marking a change (a script forgetting a value).
    void setTypeNone();

    // ---- Readers: the conversions of the type table; neutral values for kinds that do not convert ----
    std::uint64_t getU64() const;
    std::int64_t getS64() const;
    std::uint32_t getU32() const;
    std::int32_t getS32() const;
    std::uint16_t getU16() const { return static_cast<std::uint16_t>(getU32()); }
    std::int16_t getS16() const { return static_cast<std::int16_t>(getS32()); }
    std::uint8_t getU8() const { return static_cast<std::uint8_t>(getU32()); }
    std::int8_t getS8() const { return static_cast<std::int8_t>(getS32()); }
    float getFloat() const;
    double getDouble() const { return getFloat(); }
    bool getBool() const;
    // The stored text for type 6, "" otherwise (valid while the property is not written).
    const char* getString() const;
    const char* getText() const { return getString(); }
    // The stored wide text for type 7, an empty text otherwise.
    const char16_t* getWideString() const;
    // The stored pointer word, whatever the type.
    CZorvProperties* getContainer() const;
    // The pointer for type 10, null otherwise.
    void* getPointer() const;
    std::int32_t getType() const;
    CZorvPropertyIndex getIndex() const { return m_index; }

    // ---- Text description (diagnostic and debug listings) ----
    // Writes the type's name, padded to 14 characters ("qvScalar      "; the wide text's "QV::qvWText    "
    // to 15), then for types 1 to 8 the value ("%llu", "%lld", "%u", "%d", "%f", the text, the wide text
    // narrowed, "true"/"false") into out.
    void toText(std::string& out) const;
    // Appends the value alone, as toText writes it (nothing for the other types).
    void appendValueText(std::string& out) const;
    // The same as a new string.
    std::string describe() const;

    // Same type code and equal values: type none always; integers, the float and the bool by value (a NaN
    // equals nothing); texts by content, case-sensitive; containers and pointers never.
    bool equals(const CZorvProperty& other) const;

    // ---- Wire form (bits least significant first) ----
    // type 8 bits (types 0 to 8 only), then the value: 64 bits (1, 2), 32 bits (3, 4, 5: the float's
    // bits), a 16-bit length and 8 bits per character (6) or 16 bits per code unit (7), 1 bit (8).
    // Containers and pointers have no wire form: nothing at all is written for them. A field that does
    // not fit sets the stream's overflow flag and is not written.
    void writeToBitStream(qvBitStream& stream) const;
    // Clears the value (a change), then reads a type and its value. Fewer than 8 bits left: overflow,
    // the stream moves to its end and the type becomes none. A type code above 8 is consumed and keeps
    // the previous type with the cleared value. A length above what the property holds (519 characters,
    // 259 code units) is malformed: the type becomes none, the stream moves to its end and its overflow
    // flag is set. Values past the end read as 0.
    void readFromBitStream(qvBitStream& stream);

    // ---- Change flags ----
    bool isChanged() const;
    bool isNotifying() const;
    // A changed property becomes notifying too.
    void latchIfChanged();
    // A notifying property has both flags cleared.
    void clearIfNotified();
    // changed = !notifying (nothing for a container property).
    void setChangedFlag();
    // Forces a notification without changing the value.
    void markChanged() { setChangedFlag(); }

    qvRWSpinLock& GetLock() const { return m_lock; }

private:
    template <typename T>
    T Load() const;
    template <typename T>
    void Store(const T& value);
    template <typename T>
    void WriteScalar(std::int32_t type, T value);

    alignas(8) unsigned char m_value[kValueBytes] = {};
    CZorvPropertyIndex m_index = 0;
    std::int32_t m_type = kQvPropertyType_None;  // guarded by m_lock, as are the value and the flags
    std::uint8_t m_changed = 0;
    std::uint8_t m_notifying = 0;
    mutable qvRWSpinLock m_lock;
};
