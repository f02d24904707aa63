/*
 * Searches, replaces, trims, erases and splits standard strings, with most of the work in a few
 * shared templates. Replacement of a pattern goes through ReplaceCore, and trimming through TrimIf
 * with a test for the characters to drop. Searches that ignore case look through upper-cased
 * copies, and since that mapping keeps one unit per unit, the positions found are also valid in
 * the original text. Out-of-range positions are limited or ignored before they reach the standard
 * string calls that would throw on them.
 */
#include "engine/system/text/qv_StringUtil.h"

#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_StringConvert.h"

#include <cstring>
#include <limits>

namespace {

inline int ToPos(size_t p) { return p == std::string::npos ? -1 : static_cast<int>(p); }

template <class Str>
void ReplaceCore(Str& text, const Str& pattern, const Str& replacement, long count) {
    if (pattern.empty()) return;
    // Resuming at the inserted replacement would find it again for ever when it holds the pattern.
    const size_t step = replacement.find(pattern) == Str::npos ? 0 : replacement.size();
    // With step 0 the search looks again at what was just inserted: replacing "//" by "/" in
    // "a///b" gives "a//b", then "a/b", and uses two of count. Replacing "x" by "xx" in "axb" has
    // step 2, so the search goes on at 3, behind the new text.
    size_t pos = 0;
    for (long done = 0; done < count; ++done) {
        pos = text.find(pattern, pos);
        if (pos == Str::npos) break;
        text.replace(pos, pattern.size(), replacement);
        pos += step;
    }
}

// A fixed list, so trimming does not depend on the process locale as the case mapping does.
inline bool IsWhite(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

template <class Str, class Pred>
void TrimIf(Str& text, Pred isTrimmed) {
    size_t end = text.size();
    while (end > 0 && isTrimmed(text[end - 1])) --end;
    size_t start = 0;
    while (start < end && isTrimmed(text[start])) ++start;
    // The tail goes first because erasing the front would shift end. "  ab " has end 4 and start
    // 2; a text of nothing but trimmed characters has both at 0 and becomes empty.
    text.erase(end);
    text.erase(0, start);
}

}  // namespace

int qv_WString_IFind(const std::u16string& text, const std::u16string& pattern) {
    std::u16string t = text, p = pattern;
    qv_WString_ToUpper(t);
    qv_WString_ToUpper(p);
    return ToPos(t.find(p));
}

int qv_WString_FindNth(const std::u16string& text, const std::u16string& pattern, int count, int mode) {
    if (count <= 0) return -1;
    // The copies are declared outside the if because t and p may point to them until the function
    // returns. Exact mode searches the arguments directly and copies nothing.
    std::u16string upperText, upperPattern;
    const std::u16string* t = &text;
    const std::u16string* p = &pattern;
    if (mode != 1) {
        qv_WString_CopyToUpper(upperText, text);
        qv_WString_CopyToUpper(upperPattern, pattern);
        t = &upperText;
        p = &upperPattern;
    }
    size_t pos = 0;
    for (int i = 0;; ++i) {
        pos = t->find(*p, pos);
        if (pos == std::u16string::npos) return -1;
        if (i + 1 == count) return static_cast<int>(pos);
        // One unit on, not one pattern length: "aa" in "aaaa" is found at 0, 1 and 2. Stepping
        // past the end is harmless, as find then returns npos.
        ++pos;
    }
}

// A null pattern is widened to an empty one, which is found at every position, so count 1 gives 0
// and not -1.
int qv_WString_FindNthCStr(const std::u16string& text, const char* pattern, int count, int mode) {
    return qv_WString_FindNth(text, qv_CStrToWString(pattern), count, mode);
}

int qv_WString_FindNthChar(const std::u16string& text, char16_t c, int count) {
    if (count <= 0) return -1;
    size_t pos = 0;
    for (int i = 0;; ++i) {
        pos = text.find(c, pos);
        if (pos == std::u16string::npos) return -1;
        if (i + 1 == count) return static_cast<int>(pos);
        ++pos;
    }
}

int qv_WString_FindXMLHeader(const std::u16string& text) { return qv_WString_IFind(text, u"<?XML"); }

bool qv_String_EndsWith(const std::string& text, const char* suffix) {
    if (!suffix) return false;
    const size_t n = std::strlen(suffix);
    // The length test must come first: with a longer suffix the subtraction would wrap around and
    // compare would throw. An empty suffix matches every text.
    return n <= text.size() && text.compare(text.size() - n, n, suffix) == 0;
}

void qv_WString_Replace(std::u16string& text, const char16_t* pattern, const std::u16string& replacement, int count) {
    if (!pattern) return;
    ReplaceCore(text, std::u16string(pattern), replacement, count);
}

void qv_WString_ReplaceCStr(std::u16string& text, const char16_t* pattern, const char16_t* replacement, int count) {
    if (!pattern || !replacement) return;
    ReplaceCore(text, std::u16string(pattern), std::u16string(replacement), count);
}

void qv_WString_ReplaceFirst(std::u16string& text, const char* pattern, const std::u16string& replacement) {
    if (!pattern) return;
    ReplaceCore(text, qv_CStrToWString(pattern), replacement, 1);
}

void qv_WString_ReplaceBraces(std::u16string& text, const std::u16string& replacement) {
    ReplaceCore(text, std::u16string(u"{}"), replacement, std::numeric_limits<long>::max());
}

void qv_String_ReplaceAll(std::string& text, const char* pattern, const std::string& replacement) {
    if (!pattern) return;
    ReplaceCore(text, std::string(pattern), replacement, std::numeric_limits<long>::max());
}

void qv_String_ReplaceAllCStr(std::string& text, const char* pattern, const char* replacement) {
    if (!pattern || !replacement) return;
    ReplaceCore(text, std::string(pattern), std::string(replacement), std::numeric_limits<long>::max());
}

void qv_String_ReplaceChar(std::string& text, char from, char to) {
    for (char& c : text)
        if (c == from) c = to;
}

void qv_WString_EraseRange(std::u16string& text, int first, int end) {
    if (first < 0) first = 0;
    const size_t f = static_cast<size_t>(first);
    if (end <= first || f >= text.size()) return;
    // An end beyond the text needs no check, since erase stops at the last unit. On five units,
    // first 2 and end 100 removes units 2 to 4.
    text.erase(f, static_cast<size_t>(end) - f);
}

void qv_WString_EraseVisible(std::u16string& text, int first, int end) {
    if (first < 0 || end <= first) return;
    // unitsAfter[k]: the number of units up to and including visible character k.
    std::vector<size_t> unitsAfter;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (text[i] == u'@' && i + 2 < n && text[i + 1] == u'@' && text[i + 2] == u'(') {
            // Both "@" are consumed together. Taking only one would leave "@(" at the next
            // position, where it would be read as the start of a markup group.
            i += 2;  // an escaped "@": one visible character of two units
        } else if (text[i] == u'@' && i + 1 < n && text[i + 1] == u'(') {
            const size_t close = text.find(u')', i + 2);
            if (close != std::u16string::npos) {
                i = close + 1;  // a markup group: no visible width
                continue;
            }
            // No ")" follows, so the "@" counts as an ordinary visible character and the "(" is
            // handled on the next pass.
            i += 1;
        } else {
            i += 1;
        }
        unitsAfter.push_back(i);
    }
    const size_t visible = unitsAfter.size();
    // Unlike qv_WString_EraseRange, a range reaching past the last visible character leaves the
    // text unchanged.
    if (visible < static_cast<size_t>(first) || visible < static_cast<size_t>(end)) return;
    // In "a@(x)bc" unitsAfter is 1, 6, 7. Erasing from 1 to 2 gives u1 = 1 and u2 = 6, which
    // removes "@(x)b" and leaves "ac". With first 0 the cut starts at unit 0, so leading markup
    // goes as well.
    const size_t u1 = first == 0 ? 0 : unitsAfter[static_cast<size_t>(first) - 1];
    const size_t u2 = unitsAfter[static_cast<size_t>(end) - 1];
    if (u2 > u1) text.erase(u1, u2 - u1);
}

void qv_WString_Insert(std::u16string& text, int pos, const std::u16string& other) {
    size_t p = pos < 0 ? 0 : static_cast<size_t>(pos);
    if (p > text.size()) p = text.size();
    text.insert(p, other);
}

void qv_WString_Assign(std::u16string& text, const std::u16string& other) { text = other; }

// Swapping with an empty temporary hands the buffer to the temporary, which frees it. clear()
// would normally keep the capacity.
void qv_WString_Release(std::u16string& text) { std::u16string().swap(text); }

void qv_WString_TrimSpaces(std::u16string& text) {
    TrimIf(text, [](char16_t c) { return c == u' '; });
}

void qv_String_TrimSpaces(std::string& text) {
    TrimIf(text, [](char c) { return c == ' '; });
}

void qv_WString_TrimWhitespace(std::u16string& text) { TrimIf(text, IsWhite); }

void qv_String_Split(const std::string& text, const char* delimiters, std::vector<std::string>& pieces) {
    // The old pieces are destroyed before text is read, so text must not be one of them.
    pieces.clear();
    // Null delimiters act as an empty set, which makes a non-empty text a single piece.
    const char* delims = delimiters ? delimiters : "";
    size_t pos = text.find_first_not_of(delims);
    while (pos != std::string::npos) {
        const size_t stop = text.find_first_of(delims, pos);
        pieces.push_back(text.substr(pos, stop == std::string::npos ? std::string::npos : stop - pos));
        // Skipping the whole run of delimiters avoids empty pieces: "a,,b;" split at ",;" gives
        // "a" and "b".
        pos = stop == std::string::npos ? stop : text.find_first_not_of(delims, stop);
    }
}
