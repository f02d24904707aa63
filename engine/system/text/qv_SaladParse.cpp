// Reading salads from text: the tokens and the item state machine.
#include "engine/system/text/qv_Salad.h"
#include "engine/system/text/qv_SaladInternal.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace qv_salad_internal;

// Nested salads deeper than this are refused, so a text of many "{" cannot exhaust the stack.
constexpr int kMaxSaladDepth = 256;

enum class Token { kEnd, kNumber, kString, kOpen, kClose, kSeparator, kEquals, kUnrecognised, kError };

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == 8 || c == 11 || c == 12 || c == '\r'; }
bool IsEnd(unsigned char c) { return c == 0 || c > 127; }
bool IsNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.'; }
bool IsDecimalDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads tokens from a text; a string token's text is in `text` (at most 511 characters).
struct SaladLexer {
    const char* at;
    const char* tokenStart = nullptr;
    char text[kQvSaladTokenChars + 1] = {};
    std::size_t length = 0;
    float number = 0.0f;

    explicit SaladLexer(const char* start) : at(start) {}

    Token Next() {
        for (;;) {
            const auto c = static_cast<unsigned char>(*at);
            tokenStart = at;
            if (IsEnd(c)) return Token::kEnd;
            if (IsBlank(c)) {
                ++at;
                continue;
            }
            if (c == '/' && at[1] == '/') {
                // A comment takes its line feed with it.
                while (!IsEnd(static_cast<unsigned char>(*at)) && *at != '\n') ++at;
                if (*at == '\n') ++at;
                continue;
            }
            break;
        }
        const auto c = static_cast<unsigned char>(*at);
        if (c == '\n' || c == ',') {
            ++at;
            return Token::kSeparator;
        }
        if (c == '=' || c == '{' || c == '}') {
            ++at;
            return c == '=' ? Token::kEquals : c == '{' ? Token::kOpen : Token::kClose;
        }
        if (IsNameStart(c)) return Name();
        if (c == '"') return Quoted();
        if (c == '-' || c == '.' || IsDecimalDigit(c)) return Number();
        ++at;
        return Token::kUnrecognised;
    }

private:
    Token Name() {
        length = 0;
        while (IsNameChar(static_cast<unsigned char>(*at))) {
            if (length == kQvSaladTokenChars) {
                SetError("Reached end of line while scanning STRING token");
                return Token::kError;
            }
            text[length++] = *at++;
        }
        text[length] = '\0';
        return Token::kString;
    }

    Token Quoted() {
        ++at;
        length = 0;
        while (*at != '"') {
            if (*at == '\0') {
                SetError("Reached end of buffer while scanning STRING token");
                return Token::kError;
            }
            if (length == kQvSaladTokenChars) {
                SetError("Reached end of line while scanning STRING token");
                return Token::kError;
            }
            text[length++] = *at++;
        }
        ++at;
        text[length] = '\0';
        return Token::kString;
    }

    Token Number() {
        const char* digits = at;
        const bool negative = *digits == '-';
        if (negative) ++digits;
        if (!IsDecimalDigit(static_cast<unsigned char>(*digits)) && *digits != '.') {
            at = digits;
            return Token::kUnrecognised;
        }
        char* end = nullptr;
        const double value = std::strtod(digits, &end);
        if (end == digits) {
            at = digits + 1;
            return Token::kUnrecognised;
        }
        at = end;
        number = static_cast<float>(negative ? -value : value);
        return Token::kNumber;
    }
};

// Line and column of a position: lines count line feeds, a tab moves to the next column 4k + 1.
void RecordErrorPosition(const char* text_start, const char* position) {
    int line = 1;
    int column = 1;
    for (const char* at = text_start; at && at < position && *at; ++at) {
        if (*at == '\n') {
            ++line;
            column = 1;
        } else if (*at == '\t') {
            column = ((column - 1) / 4 + 1) * 4 + 1;
        } else {
            ++column;
        }
    }
    SetErrorPosition(line, column);
}

class SaladParser {
public:
    SaladParser(const char* text_start, const char*& cursor) : m_start(text_start), m_lexer(cursor), m_cursor(cursor) {}
    ~SaladParser() { m_cursor = m_lexer.at; }

    bool Body(qvSalad* salad, int depth) {
        if (depth > kMaxSaladDepth) return Fail("Salads nested too deeply");
        enum class State { kItem, kAfterValue, kAfterString, kAfterEquals } state = State::kItem;
        char remembered[kQvSaladTokenChars + 1] = {};
        std::size_t remembered_length = 0;
        qvSaladItem* named = nullptr;
        for (;;) {
            const Token token = m_lexer.Next();
            if (token == Token::kError) return Fail(nullptr);
            switch (state) {
                case State::kItem:
                    if (token == Token::kEnd || token == Token::kClose) return true;
                    if (token == Token::kSeparator) break;
                    if (token == Token::kNumber) {
                        SetNumber(AppendUnnamed(salad), m_lexer.number);
                        state = State::kAfterValue;
                    } else if (token == Token::kString) {
                        std::memcpy(remembered, m_lexer.text, m_lexer.length + 1);
                        remembered_length = m_lexer.length;
                        state = State::kAfterString;
                    } else if (token == Token::kOpen) {
                        if (!NestedSalad(AppendUnnamed(salad), salad->store, depth)) return false;
                        state = State::kAfterValue;
                    } else if (token == Token::kEquals) {
                        return Fail("Unexpected '='");
                    } else {
                        return Fail("Unrecognised token");
                    }
                    break;
                case State::kAfterValue:
                    if (token == Token::kEnd || token == Token::kClose) return true;
                    if (token != Token::kSeparator) return Fail("Expecting separator");
                    state = State::kItem;
                    break;
                case State::kAfterString:
                    if (token == Token::kEnd || token == Token::kClose || token == Token::kSeparator) {
                        if (!SetString(AppendUnnamed(salad), remembered, remembered_length)) return false;
                        if (token != Token::kSeparator) return true;
                        state = State::kItem;
                    } else if (token == Token::kEquals) {
                        named = qv_Salad_GetOrCreate(salad, remembered);
                        if (!named) return Fail(qv_Salad_GetLastError());
                        state = State::kAfterEquals;
                    } else {
                        return Fail("Expecting separator or '='");
                    }
                    break;
                case State::kAfterEquals:
                    if (token == Token::kSeparator) break;
                    if (token == Token::kNumber) {
                        SetNumber(named, m_lexer.number);
                        state = State::kAfterValue;
                    } else if (token == Token::kString) {
                        if (!SetString(named, m_lexer.text, m_lexer.length)) return false;
                        state = State::kAfterValue;
                    } else if (token == Token::kOpen) {
                        if (!NestedSalad(named, salad->store, depth)) return false;
                        state = State::kItem;  // a named salad needs no separator after it
                    } else if (token == Token::kUnrecognised) {
                        return Fail("Unrecognized token");
                    } else {
                        return Fail("Expecting string, number, or salad");
                    }
                    break;
            }
        }
    }

    bool SetString(qvSaladItem* item, const char* text, std::size_t length) {
        const char* copy = CopyString(item->store, text, length);
        if (!copy) return Fail("Out of salads or memory (or something)");
        item->kind = kQvSaladString;
        item->value.string = copy;
        return true;
    }

    static void SetNumber(qvSaladItem* item, float value) {
        item->kind = kQvSaladNumber;
        item->value.number = value;
    }

    // The item becomes a salad read from the text that follows its "{".
    bool NestedSalad(qvSaladItem* item, int store, int depth) {
        item->kind = kQvSaladSalad;
        item->value.salad = NewSalad(store);
        return Body(item->value.salad, depth + 1);
    }

    SaladLexer& Lexer() { return m_lexer; }

private:
    // Records the message (null keeps the one already set) and where the failing token began.
    bool Fail(const char* message) {
        if (message) SetError(message);
        RecordErrorPosition(m_start, m_lexer.tokenStart);
        return false;
    }

    const char* m_start;
    SaladLexer m_lexer;
    const char*& m_cursor;
};

}  // namespace

namespace qv_salad_internal {

bool ParseBody(qvSalad* salad, const char*& cursor, const char* text_start) {
    SaladParser parser(text_start, cursor);
    return parser.Body(salad, 0);
}

void SetItemFromText(qvSaladItem* item, const char* text) {
    const char* cursor = text;
    SaladParser parser(text, cursor);
    switch (parser.Lexer().Next()) {
        case Token::kNumber: {
            const float value = parser.Lexer().number;
            if (item->kind == kQvSaladBoundInt || item->kind == kQvSaladBoundInt2)
                *item->value.bound_int = static_cast<std::int32_t>(value);
            else if (item->kind == kQvSaladBoundFloat)
                *item->value.bound_float = value;
            else
                SaladParser::SetNumber(item, value);
            break;
        }
        case Token::kString:
            if (item->kind == kQvSaladBoundString) {
                if (const char* copy = CopyString(item->store, parser.Lexer().text, parser.Lexer().length))
                    *item->value.bound_string = copy;
            } else {
                parser.SetString(item, parser.Lexer().text, parser.Lexer().length);
            }
            break;
        case Token::kOpen:
            parser.NestedSalad(item, item->store, 0);
            break;
        default:
            break;
    }
}

}  // namespace qv_salad_internal

qvSalad* qv_Salad_ParseRange(const char* text, std::size_t length, const char* name) {
    using namespace qv_salad_internal;
    // The parser reads up to a NUL: a section of a larger text is parsed from its own copy.
    const std::string body(text ? text : "", text ? length : 0);
    qvSalad* root = ClaimStore(name);
    if (!root) return nullptr;
    const char* cursor = body.c_str();
    if (!ParseBody(root, cursor, body.c_str())) {
        ReleaseStore(root->store);
        return nullptr;
    }
    SetError(nullptr);
    return root;
}

qvSalad* qv_Salad_ParseText(const char* text) {
    return qv_Salad_ParseRange(text, text ? std::strlen(text) : 0, "");
}
