/*
 * Keeps zero-terminated text of narrow or UTF-16 characters in views, heap strings and strings
 * with inline room. Searches and cuts work from the view's pointer and length, and operations that
 * return new text build a string with 256 inline characters. Edits that can grow the text make
 * room through EnsureCapacity, then write the characters, the terminator and the length.
 * EnsureCapacity calls the virtual Reserve, so the same editing code serves both kinds of buffer,
 * and the override keeps the inline array from being freed as heap memory.
 */
#include "engine/system/text/qv_String.h"

#include "engine/system/memory/qv_Memory.h"

#include <cstring>

namespace QV {

namespace {

template <class T>
uint32_t TextLength(const T* text) {
    return text ? static_cast<uint32_t>(std::char_traits<T>::length(text)) : 0;
}

template <class T>
T* AllocChars(uint32_t capacity) {
    // Capacity leaves out the terminator, hence the extra character. Widening to size_t comes
    // before the addition so that the sum is not made in 32 bits.
    return static_cast<T*>(qv_Mem_New((static_cast<size_t>(capacity) + 1) * sizeof(T), 0));
}

// One terminator per character type, used in place of a null pointer so that readers and copy
// loops have a zero to stop at.
template <class T>
constexpr T kEmpty[1] = {0};

}  // namespace

// ---- SStringRefTemplate --------------------------------------------------------------------------------

template <class T>
SStringRefTemplate<T>::SStringRefTemplate(const T* text)
    : m_data(const_cast<T*>(text)), m_length(TextLength(text)) {}

template <class T>
const T* SStringRefTemplate<T>::CStr() const {
    return m_data ? m_data : kEmpty<T>;
}

template <class T>
uint32_t SStringRefTemplate<T>::Find(const T* text, uint32_t start) const {
    const uint32_t k = TextLength(text);
    if (start > m_length || k > m_length) return QV_STRING_NPOS;
    // In "abcabc" a search for "bc" from 2 tries 2 and 3 and returns 4, the last start where p + k
    // still fits in length 6. A null text counts as empty and gives start.
    for (uint32_t p = start; p + k <= m_length; ++p)
        if (std::char_traits<T>::compare(m_data + p, text, k) == 0) return p;
    return QV_STRING_NPOS;
}

template <class T>
uint32_t SStringRefTemplate<T>::FindChar(T c, uint32_t start) const {
    for (uint32_t p = start; p < m_length; ++p)
        if (m_data[p] == c) return p;
    return QV_STRING_NPOS;
}

template <class T>
uint32_t SStringRefTemplate<T>::ReverseFindChar(T c, uint32_t pos) const {
    if (m_length == 0) return QV_STRING_NPOS;
    uint32_t p = pos >= m_length ? m_length - 1 : pos;
    for (;; --p) {
        if (m_data[p] == c) return p;
        // The test for 0 comes before the decrement, because an unsigned p would wrap round and
        // index far outside the text.
        if (p == 0) return QV_STRING_NPOS;
    }
}

template <class T>
SStringNTemplate<T, 256> SStringRefTemplate<T>::Mid(uint32_t pos, uint32_t count) const {
    SStringNTemplate<T, 256> out;
    if (pos >= m_length) return out;
    uint32_t n = 0;
    // Comparing count with what is left avoids the sum pos + count, which would wrap for
    // QV_STRING_NPOS. From 2 in "engine", 6 - 2 = 4 characters remain, giving "gine".
    const uint32_t most = m_length - pos < count ? m_length - pos : count;
    while (n < most && m_data[pos + n]) ++n;
    out = SStringRefTemplate<T>(m_data + pos, n);
    return out;
}

template <class T>
SStringNTemplate<T, 256> SStringRefTemplate<T>::operator+(const T* text) const {
    SStringNTemplate<T, 256> out(*this);
    out += text;
    return out;
}

template <class T>
SStringNTemplate<T, 256> SStringRefTemplate<T>::WithBackslash() const {
    SStringNTemplate<T, 256> out(*this);
    out.AppendBackslash();
    return out;
}

// ---- SStringTemplate ------------------------------------------------------------------------------------

template <class T>
SStringTemplate<T>::~SStringTemplate() {
    ReleaseBuffer();
}

template <class T>
void SStringTemplate<T>::ReleaseBuffer() {
    if (this->m_data) qv_Mem_Free(this->m_data);
    this->m_data = nullptr;
}

template <class T>
void SStringTemplate<T>::Reserve(uint32_t n) {
    const uint32_t capacity = n > this->m_length ? n : this->m_length;
    T* buffer = AllocChars<T>(capacity);
    if (this->m_data) {
        // The extra character carries the terminator along. The old buffer is freed only after
        // this copy.
        std::memcpy(buffer, this->m_data, (static_cast<size_t>(this->m_length) + 1) * sizeof(T));
        qv_Mem_Free(this->m_data);
    } else {
        buffer[0] = 0;
    }
    this->m_data = buffer;
    m_capacity = capacity;
}

template <class T>
void SStringTemplate<T>::EnsureCapacity(uint32_t n) {
    // A capacity of 0 forces a Reserve even for n = 0, so that callers have a buffer to put the
    // terminator in.
    if (m_capacity < n || m_capacity == 0) Reserve(n);
}

template <class T>
void SStringTemplate<T>::AssignChars(const T* text, uint32_t count, bool stopAtZero) {
    if (Holds(text)) {
        // The text lives in this string's own buffer, which Reserve may replace: copy it first.
        const std::basic_string<T> copy(text, count);
        // The copy lies outside the buffer, so this call recurses only once.
        AssignChars(copy.c_str(), count, stopAtZero);
        return;
    }
    EnsureCapacity(count);
    const uint32_t n = count < m_capacity ? count : m_capacity;
    uint32_t i = 0;
    if (stopAtZero) {
        for (; i < n && text[i]; ++i) this->m_data[i] = text[i];
    } else {
        std::memmove(this->m_data, text, static_cast<size_t>(n) * sizeof(T));
        i = n;
    }
    this->m_data[i] = 0;
    this->m_length = i;
}

template <class T>
SStringTemplate<T>& SStringTemplate<T>::operator=(const T* text) {
    AssignChars(text ? text : kEmpty<T>, TextLength(text), true);
    return *this;
}

template <class T>
SStringTemplate<T>& SStringTemplate<T>::operator=(const SStringRefTemplate<T>& view) {
    // Compares objects, not text: a different view into this string's buffer goes on to
    // AssignChars, which copies it first.
    if (&view == static_cast<const SStringRefTemplate<T>*>(this)) return *this;
    AssignChars(view.Data() ? view.Data() : kEmpty<T>, view.Data() ? view.Length() : 0, false);
    return *this;
}

template <class T>
SStringTemplate<T>& SStringTemplate<T>::operator=(const std::basic_string<T>& text) {
    AssignChars(text.c_str(), static_cast<uint32_t>(text.size()), false);
    return *this;
}

template <class T>
SStringTemplate<T>& SStringTemplate<T>::operator+=(const T* text) {
    Append(text, QV_STRING_NPOS);
    return *this;
}

template <class T>
void SStringTemplate<T>::Append(const T* text, uint32_t max) {
    if (!text) return;
    if (Holds(text)) {
        const std::basic_string<T> copy(text);
        Append(copy.c_str(), max);
        return;
    }
    const uint32_t k = TextLength(text);
    EnsureCapacity(this->m_length + k);
    // Appending "defg" to "abc" with max 2 makes room for at least 7 characters, but m ends as 2
    // and the text becomes "abcde".
    uint32_t m = m_capacity - this->m_length;
    if (k < m) m = k;
    if (max < m) m = max;
    std::memcpy(this->m_data + this->m_length, text, static_cast<size_t>(m) * sizeof(T));
    this->m_length += m;
    this->m_data[this->m_length] = 0;
}

template <class T>
void SStringTemplate<T>::AppendBackslash() {
    EnsureCapacity(this->m_length + 1);
    if (this->m_length < m_capacity) this->m_data[this->m_length++] = T('\\');
    this->m_data[this->m_length] = 0;
}

template <class T>
void SStringTemplate<T>::SetLength(uint32_t n) {
    if (!this->m_data || n > this->m_length) return;
    this->m_length = n;
    this->m_data[n] = 0;
}

template <class T>
void SStringTemplate<T>::Erase(uint32_t pos, uint32_t count) {
    if (!this->m_data || pos > this->m_length) return;
    // The sum is made in 64 bits so that a large count cannot wrap and pass as being inside the
    // text.
    if (count == QV_STRING_NPOS || static_cast<uint64_t>(pos) + count > this->m_length) count = this->m_length - pos;
    T* d = this->m_data;
    uint32_t to = pos;
    // Erase(1, 2) on "abcdef" copies from index 3 to index 1 onwards and leaves "adef", length 4.
    // The move ends at the first zero character, which also sets the new length.
    for (uint32_t from = pos + count; d[from]; ++from, ++to) d[to] = d[from];
    d[to] = 0;
    this->m_length = to;
}

template <class T>
void SStringTemplate<T>::Clear() {
    if (!this->m_data) return;
    this->m_length = 0;
    this->m_data[0] = 0;
}

template <class T>
void SStringTemplate<T>::SetBackslashAt(uint32_t pos) {
    if (pos < this->m_length) this->m_data[pos] = T('\\');
}

// ---- SStringNTemplate -----------------------------------------------------------------------------------

template <class T, uint32_t N>
void SStringNTemplate<T, N>::InitInline() {
    // Constructors call this before assigning, because Reserve treats a string whose data is not
    // m_inline as one on the heap.
    m_inline[0] = 0;
    this->m_data = m_inline;
    this->m_length = 0;
    this->m_capacity = N;
}

template <class T, uint32_t N>
SStringNTemplate<T, N>::~SStringNTemplate() {
    // The inline buffer is not the heap's: forget it so that the base destructor frees nothing.
    if (IsInline()) {
        this->m_data = nullptr;
        this->m_capacity = 0;
    }
}

template <class T, uint32_t N>
void SStringNTemplate<T, N>::Reserve(uint32_t n) {
    // With N = 3, appending "d" to "abc" asks for 4: the three characters move to a heap buffer of
    // capacity 4, and m_inline is no longer used.
    if (n > N) {
        if (!IsInline()) {
            SStringTemplate<T>::Reserve(n);
            return;
        }
        T* buffer = AllocChars<T>(n);
        const uint32_t keep = this->m_length < n ? this->m_length : n;
        std::memcpy(buffer, m_inline, static_cast<size_t>(keep) * sizeof(T));
        buffer[keep] = 0;
        this->m_data = buffer;
        this->m_length = keep;
        this->m_capacity = n;
    } else if (!IsInline()) {
        const uint32_t keep = this->m_length < n ? this->m_length : n;
        // The text must be copied before its heap buffer is freed. EnsureCapacity does not lead
        // here, since a heap capacity is above N; only a direct Reserve brings the text back
        // inline, cut to n characters.
        std::memcpy(m_inline, this->m_data, static_cast<size_t>(keep) * sizeof(T));
        m_inline[keep] = 0;
        qv_Mem_Free(this->m_data);
        this->m_data = m_inline;
        this->m_length = keep;
        this->m_capacity = N;
    }
}

// The member bodies above are visible only in this source file, so a new character type or N needs
// a line here and a matching extern line in the header, or its users fail to link.
template class SStringRefTemplate<char>;
template class SStringRefTemplate<char16_t>;
template class SStringTemplate<char>;
template class SStringTemplate<char16_t>;
template class SStringNTemplate<char, 3>;
template class SStringNTemplate<char, 127>;
template class SStringNTemplate<char, 255>;
template class SStringNTemplate<char, 256>;
template class SStringNTemplate<char, 260>;
template class SStringNTemplate<char, 511>;
template class SStringNTemplate<char16_t, 255>;
template class SStringNTemplate<char16_t, 256>;

}  // namespace QV
