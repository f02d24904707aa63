// engine/system/text: the engine's text. String templates, narrow/wide/UTF-8 conversions and the UTF-8
// codec, case mapping, the two printf-style formatters, number and time texts, wildcards, Base64/Base32,
// text CRCs, key-value lookups, the wide-string pool and UTF-16 cursors.
//
#pragma once
// The engine's own string family for names, paths and short texts:
//
//   SStringRefTemplate<T>      a non-owning view of zero-terminated text (data, length)
//   SStringTemplate<T>         an owning string; its buffer lives on the engine heap
//   SStringNTemplate<T, N>     an owning string that keeps up to N characters inside the object and
//                              moves to the engine heap only when a longer text arrives
//
// for narrow text (char) and wide text (char16_t, one UTF-16 code unit per character). The only
// instances are SStringNTemplate with char and N = 3, 127, 255, 256, 260, 511, and with char16_t and
// N = 255, 256. Operations that return a new string return SStringNTemplate<T, 256>.
//
// Cost model: growth reserves exactly what is needed, no slack (memory over speed), so a heap string
// that grows one character at a time reallocates each time. A fixed-buffer string costs no heap
// allocation up to N characters; once on the heap it stays there. A string without a buffer (default
// construction of SStringTemplate) reserves on its first assignment, also of an empty text; its
// capacity then stays 0, so the next assignment reserves again.
//
// Positions are unsigned 32-bit; QV_STRING_NPOS (0xFFFFFFFF) means "not found" or "to the end".
// Invariants: length <= capacity whenever a buffer exists; data[length] == 0 whenever data is set.
// No operation writes past its buffer. A string is used by one thread at a time.
#include <cstdint>
#include <string>

inline constexpr uint32_t QV_STRING_NPOS = 0xFFFFFFFFu;

namespace QV {

template <class T, uint32_t N>
class SStringNTemplate;

// A view of zero-terminated text. It never writes through its pointer.
template <class T>
class SStringRefTemplate {
public:
    SStringRefTemplate() = default;
    // The text (null allowed: an empty view without data).
    SStringRefTemplate(const T* text);
    // A view of count characters at text (text[count] must be 0).
    SStringRefTemplate(const T* text, uint32_t count) : m_data(const_cast<T*>(text)), m_length(count) {}

    const T* Data() const { return m_data; }
    // The text, or an empty text when there is no buffer.
    const T* CStr() const;
    uint32_t Length() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    // Character access; the caller keeps the index inside the text.
    T operator[](uint32_t i) const { return m_data[i]; }
    T First() const { return m_data[0]; }
    T Last() const { return m_data[m_length - 1]; }

    // First position at or after start where all of text matches; an empty text gives start when
    // start <= length.
    uint32_t Find(const T* text, uint32_t start = 0) const;
    // First position at or after start holding c.
    uint32_t FindChar(T c, uint32_t start = 0) const;
    // Last position at or before pos holding c (pos QV_STRING_NPOS: from the last character).
    uint32_t ReverseFindChar(T c, uint32_t pos = QV_STRING_NPOS) const;

    // At most count characters from pos, stopping early at a zero character (empty beyond the end).
    SStringNTemplate<T, 256> Mid(uint32_t pos, uint32_t count) const;
    // A copy followed by text.
    SStringNTemplate<T, 256> operator+(const T* text) const;
    // A copy followed by one backslash.
    SStringNTemplate<T, 256> WithBackslash() const;

protected:
    T* m_data = nullptr;
    uint32_t m_length = 0;
};

// An owning string on the engine heap (qv_Mem_New, flags 0).
template <class T>
class SStringTemplate : public SStringRefTemplate<T> {
public:
    SStringTemplate() = default;
    SStringTemplate(const T* text) { *this = text; }
    SStringTemplate(const SStringRefTemplate<T>& view) { *this = view; }
    SStringTemplate(const SStringTemplate& other) : SStringRefTemplate<T>() { *this = other; }
    SStringTemplate(const std::basic_string<T>& text) { *this = text; }
    virtual ~SStringTemplate();

    // Makes room for at least n characters: exactly max(n, length), never shrinking the text.
    virtual void Reserve(uint32_t n);
    // Reserve (n) unless the capacity is at least n and not 0.
    void EnsureCapacity(uint32_t n);
    uint32_t Capacity() const { return m_capacity; }
    T* Buffer() { return this->m_data; }

    // Replaces the text (a text inside this string's own buffer is allowed).
    SStringTemplate& operator=(const T* text);
    // Copies exactly the view's length, zero characters included.
    SStringTemplate& operator=(const SStringRefTemplate<T>& view);
    SStringTemplate& operator=(const SStringTemplate& other) {
        return *this = static_cast<const SStringRefTemplate<T>&>(other);
    }
    SStringTemplate& operator=(const std::basic_string<T>& text);

    SStringTemplate& operator+=(const T* text);
    // Appends at most max characters of text (it still reserves for the whole text).
    void Append(const T* text, uint32_t max);
    void AppendBackslash();
    // Cuts the text to n characters; n above the length changes nothing.
    void SetLength(uint32_t n);
    // Removes count characters at pos (QV_STRING_NPOS, or a count past the end: everything from pos);
    // a position beyond the length changes nothing.
    void Erase(uint32_t pos, uint32_t count);
    // Length 0; the buffer stays. A string without a buffer is left as it is.
    void Clear();
    // Overwrites the character at pos (inside the text) with a backslash.
    void SetBackslashAt(uint32_t pos);

protected:
    // Frees the heap buffer (when there is one) and forgets it.
    void ReleaseBuffer();
    bool Holds(const T* p) const { return this->m_data && p >= this->m_data && p <= this->m_data + m_capacity; }
    // Assignment of count characters, stopping at a zero character when stopAtZero is set.
    void AssignChars(const T* text, uint32_t count, bool stopAtZero);

    uint32_t m_capacity = 0;
};

// An owning string with an inline buffer of N characters plus the terminator.
template <class T, uint32_t N>
class SStringNTemplate : public SStringTemplate<T> {
public:
    SStringNTemplate() { InitInline(); }
    SStringNTemplate(const T* text) {
        InitInline();
        *this = text;
    }
    SStringNTemplate(const SStringRefTemplate<T>& view) {
        InitInline();
        *this = view;
    }
    SStringNTemplate(const SStringNTemplate& other) : SStringTemplate<T>() {
        InitInline();
        *this = other;
    }
    SStringNTemplate(const std::basic_string<T>& text) {
        InitInline();
        *this = text;
    }
    ~SStringNTemplate() override;

    // Above N: moves to (or grows on) the heap. At most N while on the heap: moves back inline,
    // keeping at most n characters. At most N while inline: nothing.
    void Reserve(uint32_t n) override;
    bool IsInline() const { return this->m_data == m_inline; }

    using SStringTemplate<T>::operator=;
    SStringNTemplate& operator=(const SStringNTemplate& other) {
        SStringTemplate<T>::operator=(static_cast<const SStringRefTemplate<T>&>(other));
        return *this;
    }

private:
    void InitInline();

    T m_inline[N + 1];
};

extern template class SStringRefTemplate<char>;
extern template class SStringRefTemplate<char16_t>;
extern template class SStringTemplate<char>;
extern template class SStringTemplate<char16_t>;
extern template class SStringNTemplate<char, 3>;
extern template class SStringNTemplate<char, 127>;
extern template class SStringNTemplate<char, 255>;
extern template class SStringNTemplate<char, 256>;
extern template class SStringNTemplate<char, 260>;
extern template class SStringNTemplate<char, 511>;
extern template class SStringNTemplate<char16_t, 255>;
extern template class SStringNTemplate<char16_t, 256>;

}  // namespace QV
