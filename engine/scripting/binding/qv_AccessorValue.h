// qvAccessorValue: the small tagged value that property accessors pass between scripts and native getters
// and setters (the script layer calls it QV::PropertyValue).
//
// Tags: -1 empty, 1 bool (low byte of the payload), 2 unsigned, 3 int, 4 float: in the payload word; 5 text
// (the characters and their terminating zero), 6 qvV2 (8 bytes), 7 qvV3 (12 bytes), 8 qvV4 or qvColour (16
// bytes): in a reference-counted Buffer8 that copies of the value share. A value with tag 5 or above holds
// one reference to its buffer (a pointer-sized field, so the buffer reference survives 64-bit builds).
//
// Every operation that stores into a value (the setters, FromText, Copy, SetEmpty, assignment) releases the
// reference it held first, and the destructor releases it too, so a buffer is deleted exactly once, by its
// last holder.
//
// Threads: a value belongs to one thread at a time; buffers count their references without atomics.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/maths/vector/qv_MathsTypes.h"

class Buffer8;

class qvAccessorValue {
public:
    enum Tag : std::int32_t {
        kEmpty = -1,
        kBool = 1,
        kUnsigned = 2,
        kInt = 3,
        kFloat = 4,
        kText = 5,
        kBytes8 = 6,
        kBytes12 = 7,
        kBytes16 = 8,
    };

    qvAccessorValue() = default;
    qvAccessorValue(const qvAccessorValue& other) { Copy(other); }
    qvAccessorValue& operator=(const qvAccessorValue& other) { return Copy(other); }
    ~qvAccessorValue() { Release(); }

    // Tag -1 (the buffer released).
    qvAccessorValue& SetEmpty();
    // Tag 5 with a copy of the text and its terminating zero (null is the empty text).
    qvAccessorValue& FromText(const char* text);
    // The source's payload and tag, sharing its buffer (one more reference).
    qvAccessorValue& Copy(const qvAccessorValue& source);
    // Drops this value's reference to its buffer (deleting the buffer when it was the last); empty after.
    void Release();

    void SetBool(bool value);
    void SetUnsigned(std::uint32_t value);
    void SetInt(std::int32_t value);
    void SetFloat(float value);
    void SetString(std::string_view text);
    void SetVector2(const qvV2& value);
    void SetVector3(const qvV3& value);
    void SetVector4(const float (&value)[4]);
    void Clear() { Release(); }

    std::int32_t tag() const { return m_tag; }
    // The payload word (0 for tags 5 and above).
    std::uint32_t payload() const { return m_tag > kFloat ? 0u : m_word; }
    // The payload as a float for tag 4; 0 for buffer tags; else the payload as a signed integer converted.
    float AsFloat() const;
    // The buffer's characters for tag 5, else null.
    const char* GetText() const;
    // The buffer's bytes and size (null and 0 below tag 5).
    const void* GetData() const;
    std::uint32_t GetSize() const;
    // A copy of the text for tag 5, else empty.
    std::string GetString() const;
    // Assigns the text to target for tag 5; any other tag leaves it unchanged.
    template <class S>
    void CopyStringTo(S& target) const {
        if (m_tag == kText) target.assign(GetText(), TextSize());
    }
    // Copies the buffer's bytes to target when the tag is tag and they are at most max_size; false (target
    // unchanged) otherwise.
    bool CopyBytesTo(void* target, std::int32_t tag, std::uint32_t max_size) const;
    // The buffer (null below tag 5).
    const Buffer8* buffer() const { return m_tag > kFloat ? m_buffer : nullptr; }

private:
    void SetBytes(std::int32_t tag, const void* data, std::uint32_t size);
    std::size_t TextSize() const;

    union {
        std::uint32_t m_word = 0;
        Buffer8* m_buffer;
    };
    std::int32_t m_tag = kEmpty;
};

// The member Release as a free function (null does nothing).
void qv_Value_Release(qvAccessorValue* value);
// A new buffer of size bytes copied from data (zeros when data is null).
Buffer8* qv_Buffer8_Create(std::uint32_t size, const void* data);
