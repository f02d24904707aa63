#include "engine/system/text/qv_Wildcard.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/text/qv_SystemTextState.h"

#include <atomic>
#include <cctype>
#include <cstring>

namespace {

enum class Kind { End, Star, Any, Repeat, Class, Escape, Char, Never };

constexpr int kRepeatAny = -1;

struct Element {
    Kind kind = Kind::End;
    int length = 0;                 // pattern characters
    char ch = 0;                    // Char, and Escape standing for one character
    char escapeClass = 0;           // Escape: 'w', 'd' or 'a' for the class escapes, else 0
    const char* members = nullptr;  // Class: first member and end of members
    const char* membersEnd = nullptr;
    bool negated = false;  // Class
    int repeat = 1;        // Repeat: the count, or kRepeatAny
};

inline char Fold(char c, bool fold) {
    return fold ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
}

inline bool IsEscapeLiteral(char c) {
    switch (c) {
        case '*':
        case '-':
        case '/':
        case ';':
        case '?':
        case '[':
        case ']':
        case '~':
            return true;
        default:
            return false;
    }
}

inline bool EscapeClassMatches(char cls, char c) {
    switch (cls) {
        case 'w':
            return c == '\n' || c == '\r' || c == '\t' || c == ' ';
        case 'd':
            return c >= '0' && c <= '9';
        case 'a':
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    return false;
}

// A pattern character that stands for itself (not the end, a separator, a wildcard, a class or an
// escape).
inline bool IsPlain(char c) {
    switch (c) {
        case 0:
        case ';':
        case '*':
        case '?':
        case '[':
        case '/':
            return false;
        default:
            return true;
    }
}

// End of a class's members: the first "]" not preceded by "/", or the end of the pattern.
inline const char* ClassEnd(const char* p) {
    while (*p && *p != ']') p += (p[0] == '/' && p[1]) ? 2 : 1;
    return p;
}

Element Parse(const char* p) {
    Element e;
    switch (*p) {
        case 0:
        case ';':
            e.kind = Kind::End;
            return e;
        case '*':
            e.kind = Kind::Star;
            e.length = 1;
            return e;
        case '?':
            e.kind = Kind::Any;
            e.length = 1;
            return e;
        case '[': {
            const char* m = p + 1;
            e.kind = Kind::Class;
            if (*m == '~') {
                e.negated = true;
                ++m;
            }
            e.members = m;
            e.membersEnd = ClassEnd(m);
            e.length = static_cast<int>(e.membersEnd - p) + (*e.membersEnd ? 1 : 0);
            return e;
        }
        case '/': {
            const char c = p[1];
            if (c >= '0' && c <= '9') {
                int n = 0, i = 1;
                for (; p[i] >= '0' && p[i] <= '9'; ++i) n = n < 100000 ? n * 10 + (p[i] - '0') : n;
                e.kind = Kind::Repeat;
                e.repeat = n;
                e.length = i;
            } else if (c == '?') {
                e.kind = Kind::Repeat;
                e.repeat = kRepeatAny;
                e.length = 2;
            } else if (c == 'w' || c == 'd' || c == 'a') {
                e.kind = Kind::Escape;
                e.escapeClass = c;
                e.length = 2;
            } else if (c == 'n' || c == 'r' || c == 't' || IsEscapeLiteral(c)) {
                e.kind = Kind::Escape;
                e.ch = qv_Wildcard_Unescape(c);
                e.length = 2;
            } else {
                e.kind = Kind::Never;
                e.length = c ? 2 : 1;
            }
            return e;
        }
        default:
            e.kind = Kind::Char;
            e.ch = *p;
            e.length = 1;
            return e;
    }
}

// One class member at m (a character, an escape or a range); advances m past it.
bool MemberMatches(const char*& m, const char* end, char c, bool fold) {
    char lo;
    if (m[0] == '/' && m + 1 < end) {
        const char x = m[1];
        m += 2;
        if (x == 'w' || x == 'd' || x == 'a') return EscapeClassMatches(x, c);
        lo = qv_Wildcard_Unescape(x);
    } else {
        lo = *m++;
    }
    char hi = lo;
    if (m + 1 < end && m[0] == '-') {
        if (m[1] == '/' && m + 2 < end) {
            hi = qv_Wildcard_Unescape(m[2]);
            m += 3;
        } else {
            hi = m[1];
            m += 2;
        }
    }
    const signed char sc = static_cast<signed char>(Fold(c, fold));
    return sc >= static_cast<signed char>(Fold(lo, fold)) && sc <= static_cast<signed char>(Fold(hi, fold));
}

bool ClassMatches(const Element& e, char c, bool fold) {
    bool any = false;
    for (const char* m = e.members; m < e.membersEnd && !any;) any = MemberMatches(m, e.membersEnd, c, fold);
    return any != e.negated;
}

// Whether a single-character element matches c (c is not the terminator).
inline bool ElementMatches(const Element& e, char c, bool fold) {
    switch (e.kind) {
        case Kind::Any:
            return true;
        case Kind::Class:
            return ClassMatches(e, c, fold);
        case Kind::Escape:
            return e.escapeClass ? EscapeClassMatches(e.escapeClass, c) : Fold(e.ch, fold) == Fold(c, fold);
        case Kind::Char:
            return Fold(e.ch, fold) == Fold(c, fold);
        default:
            return false;
    }
}

// The first position from t at which the element matches, or null.
const char* SeekElement(const Element& e, const char* t, bool fold) {
    const bool single = e.kind == Kind::Char || (e.kind == Kind::Escape && !e.escapeClass);
    if (single && !fold) return e.ch ? std::strchr(t, e.ch) : nullptr;
    if (e.kind == Kind::Any) return *t ? t : nullptr;
    for (; *t; ++t)
        if (ElementMatches(e, *t, fold)) return t;
    return nullptr;
}

// How many characters from t a class or escape element takes under a repetition: exactly repeat
// (-1 when fewer match), or with kRepeatAny as many as match, also none.
int CountRepeated(const Element& e, const char* t, int repeat, bool fold) {
    int n = 0;
    if (repeat == kRepeatAny) {
        while (t[n] && ElementMatches(e, t[n], fold)) ++n;
        return n;
    }
    while (n < repeat && t[n] && ElementMatches(e, t[n], fold)) ++n;
    return n == repeat ? n : -1;
}

// The start of the alternative after the element boundary p, or null when there is none. It steps over
// what Parse reads as one element (an escape with the character after it, a whole class) without
// building the element.
const char* NextAlternative(const char* p) {
    for (;;) {
        switch (*p) {
            case 0:
                return nullptr;
            case ';':
                return p + 1;
            case '/':
                p += p[1] ? 2 : 1;
                break;
            case '[': {
                const char* end = ClassEnd(p + 1);
                p = *end ? end + 1 : end;
                break;
            }
            default:
                ++p;
                break;
        }
    }
}

// Matches one alternative (its "~" already skipped) against the whole text, with full backtracking
// of the last "*". On a miss, *reached is the furthest element boundary the match got to, from which
// the next alternative is found without reading this one again.
bool MatchAlternative(const char* pattern, const char* text, bool fold, const char** reached) {
    const char* p = pattern;
    const char* furthest = pattern;
    const char* t = text;
    const char* starPattern = nullptr;  // the element after the last "*" run
    const char* starText = nullptr;     // where that "*"'s current try ends
    int repeat = 1;
    for (;;) {
        // Runs of plain characters, the bulk of most patterns, are compared without building elements.
        if (!fold) {
            while (IsPlain(*p) && *p == *t) {
                ++p;
                ++t;
            }
        }
        const Element e = Parse(p);
        bool ok = true;
        switch (e.kind) {
            case Kind::End:
                if (!*t) return true;
                ok = false;
                break;
            case Kind::Star: {
                while (*p == '*') ++p;
                const Element next = Parse(p);
                if (next.kind == Kind::End) return true;
                // Skip straight to the first character that the next element can take, when it must
                // take one (a pending repetition may let it take none).
                if (next.kind != Kind::Repeat && next.kind != Kind::Never) {
                    t = SeekElement(next, t, fold);
                    if (!t) {
                        *reached = p;
                        return false;
                    }
                }
                starPattern = p;
                starText = t;
                repeat = 1;
                continue;
            }
            case Kind::Repeat:
                repeat = e.repeat;
                p += e.length;
                continue;
            case Kind::Any:
                if (*t) {
                    ++t;
                    p += e.length;
                } else {
                    ok = false;
                }
                break;
            case Kind::Class:
            case Kind::Escape: {
                const int n = CountRepeated(e, t, repeat, fold);
                ok = n >= 0;
                if (ok) {
                    t += n;
                    p += e.length;
                    repeat = 1;
                }
                break;
            }
            case Kind::Char:
                if (*t && ElementMatches(e, *t, fold)) {
                    ++t;
                    p += e.length;
                } else {
                    ok = false;
                }
                break;
            case Kind::Never:
                ok = false;
                break;
        }
        if (ok) continue;
        // Failure: let the last "*" take one more character and try again from there.
        if (p > furthest) furthest = p;
        if (!starPattern || !*starText) {
            *reached = furthest;
            return false;
        }
        t = starText + 1;
        const Element next = Parse(starPattern);
        if (next.kind != Kind::Repeat && next.kind != Kind::Never) {
            t = SeekElement(next, t, fold);
            if (!t) {
                *reached = furthest;
                return false;
            }
        }
        starText = t;
        p = starPattern;
        repeat = 1;
    }
}

// The older matcher (see the header).
bool MatchAlternativeSimple(const char* whole, const char* alternative, const char* text, bool fold, bool& negate) {
    const char* p = alternative;
    const char* t = text;
    int repeat = 1;
    bool plainMatched = false;
    for (;;) {
        const Element e = Parse(p);
        switch (e.kind) {
            case Kind::End:
                return !*t;
            case Kind::Star: {
                while (*p == '*') ++p;
                const Element next = Parse(p);
                if (next.kind == Kind::End) return true;
                t = SeekElement(next, t, fold);
                if (!t) return false;
                continue;
            }
            case Kind::Repeat:
                repeat = e.repeat;
                p += e.length;
                continue;
            case Kind::Any:
                if (!*t) return false;
                ++t;
                p += e.length;
                continue;
            case Kind::Class:
            case Kind::Escape: {
                const int n = CountRepeated(e, t, repeat, fold);
                if (n < 0) return false;
                t += n;
                p += e.length;
                repeat = 1;
                continue;
            }
            case Kind::Char:
                if (*t && ElementMatches(e, *t, fold)) {
                    ++t;
                    p += e.length;
                    plainMatched = true;
                    continue;
                }
                if (plainMatched && *t) {
                    // Start again from the whole pattern at the failing character.
                    plainMatched = false;
                    p = whole;
                    if (*p == '~') {
                        negate = true;
                        ++p;
                    }
                    continue;
                }
                return false;
            case Kind::Never:
                return false;
        }
    }
}

}  // namespace

void qv_Wildcard_ResetState() { qv_ProcessState_Reset(qv_SystemText_State().wildcard); }

char qv_Wildcard_Unescape(char c) {
    switch (c) {
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
    }
    return IsEscapeLiteral(c) ? c : 0;
}

int qv_Wildcard_MatchElement(const char* element, char c) {
    if (!element || !c) return 0;
    const Element e = Parse(element);
    return ElementMatches(e, c, false) ? e.length : 0;
}

bool qv_Wildcard_HasWildcards(const char* text) { return text && std::strpbrk(text, "*?[") != nullptr; }

bool qv_Wildcard_SetCaseInsensitive() {
    return !qv_SystemText_State().wildcard.caseInsensitive.exchange(true, std::memory_order_relaxed);
}

bool qv_Wildcard_IsCaseSensitive() {
    return !qv_SystemText_State().wildcard.caseInsensitive.load(std::memory_order_relaxed);
}

bool qv_WildcardMatch(const char* pattern, const char* text) {
    if (!pattern || !text) return false;
    const bool fold = qv_SystemText_State().wildcard.caseInsensitive.load(std::memory_order_relaxed);
    bool negate = false;
    bool matched = false;
    for (const char* alt = pattern; alt;) {
        if (*alt == '~') {
            negate = true;
            ++alt;
        }
        const char* reached = alt;
        if (MatchAlternative(alt, text, fold, &reached)) {
            matched = true;
            break;
        }
        // Without a ";" further on there is no other alternative (the quick test is exact in that
        // direction: a ";" found may still be escaped or inside a class).
        alt = std::strchr(reached, ';') ? NextAlternative(reached) : nullptr;
        if (alt && !*alt) break;  // nothing after the last ";"
    }
    return matched != negate;
}

bool qv_WildcardMatchSimple(const char* pattern, const char* text) {
    if (!pattern || !text) return false;
    char copy[256];
    std::strncpy(copy, pattern, sizeof copy - 1);
    copy[sizeof copy - 1] = 0;
    const bool fold = qv_SystemText_State().wildcard.caseInsensitive.load(std::memory_order_relaxed);
    bool negate = false;
    bool matched = false;
    for (const char* alt = copy; alt;) {
        if (*alt == '~') {
            negate = true;
            ++alt;
        }
        if (MatchAlternativeSimple(copy, alt, text, fold, negate)) {
            matched = true;
            break;
        }
        alt = NextAlternative(alt);
        if (alt && !*alt) break;
    }
    return matched != negate;
}
