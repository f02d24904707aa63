// The compiler's preprocessor: comments out, includes in, conditionals over the defines, object-like
// macros replaced in the remaining lines.
#include "platform/d3dcompiler/qvD3DShaderSource.h"

#include "platform/d3dcompiler/qvD3DCompiler.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace qvD3DSource {

std::string Error::Text() const { return file + "(" + std::to_string(line) + "): error: " + message; }

namespace {

// The main source runs at depth 0 and Include refuses depth + 1 >= 16, so the deepest file allowed
// runs at depth 15.
constexpr int kMostIncludeDepth = 16;
// A file may include another many times over; this bounds the whole, so no source can grow without end.
constexpr int kMostIncludes = 1024;
// Passes Expand makes over one line. A macro that names itself, such as A defined as A + 1, would
// otherwise expand for ever; after eight passes the rest is left as it stands.
constexpr int kMostExpansions = 8;
constexpr std::size_t kMostLineBytes = 1u << 16;

// Thrown by Fail from whatever depth of includes and caught in Preprocess, which turns it into a
// false return.
struct PreprocessFailure {
    Error error;
};

[[noreturn]] void Fail(const std::string& file, int line, const std::string& message) { throw PreprocessFailure{{file, line, message}}; }

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text with comments replaced by spaces, line ends kept, and continued lines joined (the joined
// lines leave empty lines behind so that numbers stay right).
std::vector<std::string> SplitLines(const std::string& text, const std::string& file) {
    std::vector<std::string> lines(1);
    bool block = false;
    int blockLine = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (block) {
            if (c == '*' && next == '/') {
                block = false;
                lines.back() += ' ';
                ++i;
            } else if (c == '\n') {
                lines.emplace_back();
            }
            continue;
        }
        if (c == '/' && next == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            // The loop stopped on the line end; stepping back lets the for loop's own ++i land on
            // it, so that it still starts a new line.
            --i;
            continue;
        }
        if (c == '/' && next == '*') {
            block = true;
            blockLine = static_cast<int>(lines.size());
            ++i;
            continue;
        }
        // Dropped so that in text with CRLF line ends a backslash is still the last character of
        // its line, which the joining below looks for.
        if (c == '\r') continue;
        if (c == '\n') {
            lines.emplace_back();
            continue;
        }
        lines.back() += c;
    }
    if (block) Fail(file, blockLine, "unterminated comment");
    // Continuations: a line ending in a backslash takes the next one.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        while (!lines[i].empty() && lines[i].back() == '\\' && i + 1 < lines.size()) {
            lines[i].pop_back();
            std::size_t j = i + 1;
            while (j < lines.size() && lines[j] == "\x01") ++j;
            if (j >= lines.size()) break;
            lines[i] += lines[j];
            lines[j] = "\x01";
        }
    }
    for (std::string& l : lines)
        if (l == "\x01") l.clear();
    return lines;
}

std::string Trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// One object serves a source and everything it includes: Run walks a file's lines, Directive
// handles those starting with #, and Include calls Run again for the included text. The defines,
// the output and the include count are shared by all of them, so a #define in an included file
// holds for the lines after the #include; the conditional stack is local to each Run.
class Preprocessor {
public:
    Preprocessor(std::map<std::string, std::string> defines, qvD3DInclude* include, std::vector<Line>* out)
        : m_defines(std::move(defines)), m_include(include), m_out(out) {}

    void Run(const std::string& text, const std::string& file, const void* parentData, int depth);

private:
    // One open #if group. Groups are pushed in skipped branches too, so that each #endif meets its
    // own #if.
    struct Conditional {
        bool parentActive;
        bool active;
        bool taken;  // a branch of this group was taken
        bool sawElse;
        int line;
    };

    void Directive(const std::string& body, const std::string& file, int line, std::vector<Conditional>& stack,
                   const void* parentData, int depth);
    void Include(const std::string& rest, const std::string& file, int line, const void* parentData, int depth);
    std::string Expand(const std::string& text, const std::string& file, int line, int depth = 0) const;
    long long Evaluate(const std::string& expression, const std::string& file, int line) const;
    // Looking at the innermost group is enough, since its active flag is set only when
    // parentActive is.
    static bool Active(const std::vector<Conditional>& stack) { return stack.empty() || stack.back().active; }

    std::map<std::string, std::string> m_defines;
    qvD3DInclude* m_include;
    std::vector<Line>* m_out;
    int m_includes = 0;
};

void Preprocessor::Run(const std::string& text, const std::string& file, const void* parentData, int depth) {
    const std::vector<std::string> lines = SplitLines(text, file);
    std::vector<Conditional> stack;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const std::string trimmed = Trim(lines[i]);
        if (!trimmed.empty() && trimmed[0] == '#') {
            // Directives in skipped branches are passed on as well, because Directive must see the
            // nested #if and #endif there.
            Directive(Trim(trimmed.substr(1)), file, number, stack, parentData, depth);
            continue;
        }
        if (Active(stack) && !trimmed.empty()) m_out->push_back({Expand(lines[i], file, number), file, number});
    }
    if (!stack.empty()) Fail(file, stack.back().line, "#if without #endif");
}

void Preprocessor::Directive(const std::string& body, const std::string& file, int line, std::vector<Conditional>& stack,
                             const void* parentData, int depth) {
    std::size_t n = 0;
    while (n < body.size() && IsIdent(body[n])) ++n;
    const std::string word = body.substr(0, n);
    const std::string rest = Trim(body.substr(n));
    const bool active = Active(stack);
    if (word == "if" || word == "ifdef" || word == "ifndef") {
        bool value = false;
        // A condition in a skipped branch is not evaluated, so a bad expression there is no error.
        if (active) {
            if (word == "if") value = Evaluate(rest, file, line) != 0;
            else value = (m_defines.count(rest) != 0) == (word == "ifdef");
        }
        stack.push_back({active, active && value, active && value, false, line});
    } else if (word == "elif") {
        if (stack.empty() || stack.back().sawElse) Fail(file, line, "#elif without #if");
        Conditional& c = stack.back();
        // After a taken branch the expression is not even read. In #if 0, #elif 1, #elif 2 the
        // second branch sets taken and the third stays inactive.
        const bool value = c.parentActive && !c.taken && Evaluate(rest, file, line) != 0;
        c.active = value;
        c.taken = c.taken || value;
    } else if (word == "else") {
        if (stack.empty() || stack.back().sawElse) Fail(file, line, "#else without #if");
        Conditional& c = stack.back();
        c.sawElse = true;
        // Reads taken before the next line sets it; the other way round no #else would ever be
        // active.
        c.active = c.parentActive && !c.taken;
        c.taken = true;
    } else if (word == "endif") {
        if (stack.empty()) Fail(file, line, "#endif without #if");
        stack.pop_back();
    } else if (!active) {
        return;  // other directives in a skipped branch are not looked at
    } else if (word == "define") {
        // N 4 stores "4" under N, F(x) x stores an empty value, and F (x), with a space before the
        // bracket, stores "(x)". A repeated #define replaces the earlier value.
        std::size_t k = 0;
        while (k < rest.size() && IsIdent(rest[k])) ++k;
        if (k == 0 || !IsIdentStart(rest[0])) Fail(file, line, "#define without a name");
        // A function-like macro is known for #ifdef but never expanded.
        m_defines[rest.substr(0, k)] = k < rest.size() && rest[k] == '(' ? std::string() : Trim(rest.substr(k));
    } else if (word == "undef") {
        m_defines.erase(rest);
    } else if (word == "include") {
        Include(rest, file, line, parentData, depth);
    } else if (word == "pragma" || word == "line") {
        return;
    } else if (word == "error") {
        Fail(file, line, "#error " + rest);
    } else {
        Fail(file, line, "unknown directive #" + word);
    }
}

void Preprocessor::Include(const std::string& rest, const std::string& file, int line, const void* parentData, int depth) {
    // The length test keeps a lone quote from serving as both ends. The rest is not
    // macro-expanded, so the name must be written out.
    if (rest.size() < 2 || !((rest.front() == '"' && rest.back() == '"') || (rest.front() == '<' && rest.back() == '>')))
        Fail(file, line, "#include needs a quoted file name");
    const std::string name = rest.substr(1, rest.size() - 2);
    if (depth + 1 >= kMostIncludeDepth) Fail(file, line, "includes nested too deep at '" + name + "'");
    if (++m_includes > kMostIncludes) Fail(file, line, "too many includes at '" + name + "'");
    const void* data = nullptr;
    std::uint32_t bytes = 0;
    if (!m_include || qvD3D_Failed(m_include->Open(rest.front() == '"' ? QVD3D_INCLUDE_LOCAL : QVD3D_INCLUDE_SYSTEM,
                                                    name.c_str(), parentData, &data, &bytes)))
        Fail(file, line, "cannot open include file '" + name + "'");
    const std::string text(static_cast<const char*>(data), data ? bytes : 0);
    try {
        // data goes along as the parent for nested Open calls, so it stays open until Run returns;
        // nested files are therefore closed before the one that includes them.
        Run(text, name, data, depth + 1);
    } catch (...) {
        // Fail leaves by exception, so this keeps the rule that a file opened here is closed once,
        // whichever way Run ends.
        m_include->Close(data);
        throw;
    }
    m_include->Close(data);
}

// Replaces one layer of macros per pass and calls itself until a pass changes nothing. With A as B
// and B as 4, "x = A;" becomes "x = B;", then "x = 4;", and a third pass finds nothing to replace.
std::string Preprocessor::Expand(const std::string& text, const std::string& file, int line, int depth) const {
    if (m_defines.empty() || depth >= kMostExpansions) return text;
    std::string out;
    bool changed = false;
    for (std::size_t i = 0; i < text.size();) {
        // The look back keeps the tail of a number whole: in 1.0f the f follows a digit and is not
        // looked up as a macro.
        if (IsIdentStart(text[i]) && (i == 0 || !IsIdent(text[i - 1]))) {
            std::size_t j = i;
            while (j < text.size() && IsIdent(text[j])) ++j;
            const std::string word = text.substr(i, j - i);
            auto found = m_defines.find(word);
            if (found != m_defines.end() && !found->second.empty()) {
                out += found->second;
                // Checked at each replacement, as a macro that doubles itself can grow the text
                // many times over within the eight passes.
                if (out.size() > kMostLineBytes) Fail(file, line, "line too long after its macros are replaced");
                changed = true;
            } else {
                out += word;
            }
            i = j;
        } else {
            out += text[i++];
        }
    }
    return changed ? Expand(out, file, line, depth + 1) : out;
}

// #if expressions: integers, defined(X) / defined X, names (their values, 0 when undefined or not a
// number), ! - ( ) * / % + - < <= > >= == != && ||.
class Expression {
public:
    Expression(const std::string& text, const std::string& file, int line) : m_text(text), m_file(file), m_line(line) {}
    // Each level calls the next tighter one: Or, And, Equality, Relation, Sum, Product, Unary,
    // Primary. In 1 + 2 * 3, Sum reads 1, gets 6 from Product and returns 7. Text left over, as in
    // 1 2, is an error.
    long long Parse() {
        const long long v = Or();
        Space();
        if (m_at != m_text.size()) Fail(m_file, m_line, "bad #if expression");
        return v;
    }

private:
    void Space() {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at]))) ++m_at;
    }
    bool Take(const char* op) {
        Space();
        const std::size_t n = std::char_traits<char>::length(op);
        if (m_text.compare(m_at, n, op) != 0) return false;
        // "<" must not take the first half of "<=", "!" not of "!=", "&" not alone.
        if (n == 1 && m_at + 1 < m_text.size() && m_text[m_at + 1] == '=' && (op[0] == '<' || op[0] == '>' || op[0] == '!'))
            return false;
        m_at += n;
        return true;
    }
    long long Or() {
        // The right side is called first in the line below so that its text is always consumed;
        // with v on the left, a true v would skip the call and leave the operand unread.
        long long v = And();
        while (Take("||")) v = (And() != 0) || v;
        return v;
    }
    long long And() {
        long long v = Equality();
        while (Take("&&")) v = (Equality() != 0) && v;
        return v;
    }
    long long Equality() {
        long long v = Relation();
        for (;;) {
            if (Take("==")) v = v == Relation();
            else if (Take("!=")) v = v != Relation();
            else return v;
        }
    }
    long long Relation() {
        long long v = Sum();
        for (;;) {
            if (Take("<=")) v = v <= Sum();
            else if (Take(">=")) v = v >= Sum();
            else if (Take("<")) v = v < Sum();
            else if (Take(">")) v = v > Sum();
            else return v;
        }
    }
    long long Sum() {
        long long v = Product();
        for (;;) {
            if (Take("+")) v = Add(v, Product());
            else if (Take("-")) v = Subtract(v, Product());
            else return v;
        }
    }
    long long Product() {
        long long v = Unary();
        for (;;) {
            if (Take("*")) {
                v = Multiply(v, Unary());
            } else if (Take("/") || Take("%")) {
                // Take has just moved past the operator, so it sits at m_at - 1; it must be read
                // before Unary moves on.
                const bool divide = m_text[m_at - 1] == '/';
                const long long d = Unary();
                if (d == 0) Fail(m_file, m_line, "division by zero in #if");
                // The one quotient past the range; its remainder traps on x86 as well.
                if (v == LLONG_MIN && d == -1) Overflow();
                v = divide ? v / d : v % d;
            } else {
                return v;
            }
        }
    }
    long long Unary() {
        // Brackets come back here through Or, so this one count bounds the recursion of both
        // brackets and chains of ! or -.
        if (++m_nesting > 64) Fail(m_file, m_line, "#if expression nested too deep");
        long long v;
        if (Take("!")) v = !Unary();
        else if (Take("-")) v = Subtract(0, Unary());
        else v = Primary();
        --m_nesting;
        return v;
    }
    long long Primary() {
        Space();
        if (Take("(")) {
            const long long v = Or();
            if (!Take(")")) Fail(m_file, m_line, "missing ) in #if");
            return v;
        }
        // The whole word is taken and strtoll picks the base: 0x10 is 16, 010 is 8, and the L of
        // 4L is consumed but ignored.
        if (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at]))) {
            std::size_t j = m_at;
            while (j < m_text.size() && IsIdent(m_text[j])) ++j;
            const std::string digits = m_text.substr(m_at, j - m_at);
            m_at = j;
            // strtoll sets errno only on failure, so an old ERANGE would be taken for this
            // literal's.
            errno = 0;
            const long long v = std::strtoll(digits.c_str(), nullptr, 0);
            if (errno == ERANGE) Overflow();  // a literal past the range is not taken as its nearest end
            return v;
        }
        Fail(m_file, m_line, "bad #if expression");
    }
    // Signed overflow is an error of the line, never a wrapped or undefined value.
    [[noreturn]] void Overflow() const { Fail(m_file, m_line, "integer overflow in #if"); }
    long long Add(long long a, long long b) const {
        long long r = 0;
        if (__builtin_add_overflow(a, b, &r)) Overflow();
        return r;
    }
    long long Subtract(long long a, long long b) const {
        long long r = 0;
        if (__builtin_sub_overflow(a, b, &r)) Overflow();
        return r;
    }
    long long Multiply(long long a, long long b) const {
        long long r = 0;
        if (__builtin_mul_overflow(a, b, &r)) Overflow();
        return r;
    }
    const std::string& m_text;
    const std::string& m_file;
    int m_line;
    std::size_t m_at = 0;
    int m_nesting = 0;
};

long long Preprocessor::Evaluate(const std::string& expression, const std::string& file, int line) const {
    // defined(X) and defined X first, then the names' values; a name that is not a number is 0.
    std::string text;
    for (std::size_t i = 0; i < expression.size();) {
        if (!IsIdentStart(expression[i]) || (i > 0 && IsIdent(expression[i - 1]))) {
            text += expression[i++];
            continue;
        }
        std::size_t j = i;
        while (j < expression.size() && IsIdent(expression[j])) ++j;
        std::string word = expression.substr(i, j - i);
        // Handled before any expansion, so that X is looked up by name and not by its value. With
        // X as 3, "defined(X) && X > 2" becomes "1 && 3 > 2".
        if (word == "defined") {
            std::size_t k = j;
            while (k < expression.size() && std::isspace(static_cast<unsigned char>(expression[k]))) ++k;
            const bool paren = k < expression.size() && expression[k] == '(';
            if (paren) ++k;
            while (k < expression.size() && std::isspace(static_cast<unsigned char>(expression[k]))) ++k;
            std::size_t e = k;
            while (e < expression.size() && IsIdent(expression[e])) ++e;
            if (e == k) Fail(file, line, "defined without a name");
            text += m_defines.count(expression.substr(k, e - k)) ? "1" : "0";
            if (paren) {
                while (e < expression.size() && std::isspace(static_cast<unsigned char>(expression[e]))) ++e;
                if (e >= expression.size() || expression[e] != ')') Fail(file, line, "missing ) after defined");
                ++e;
            }
            i = e;
            continue;
        }
        const std::string value = Trim(Expand(word, file, line));
        char* end = nullptr;
        const long long number = std::strtoll(value.c_str(), &end, 0);
        // The value must be a number to its last character. A negative one is pasted as is: with N
        // as -1, 2-N becomes 2--1, which the parser reads as 2 - (-1), so 3.
        text += value.empty() || *end != '\0' ? std::string("0") : std::to_string(number);
        i = j;
    }
    return Expression(text, file, line).Parse();
}

}  // namespace

bool Preprocess(const char* text, std::size_t size, const std::string& fileName,
                const std::map<std::string, std::string>& defines, qvD3DInclude* include, std::vector<Line>* out,
                Error* error) {
    // Lines go to out as they are read, so after a failure it holds those before the error. Only
    // PreprocessFailure is caught; other exceptions, such as std::bad_alloc, reach the caller.
    try {
        Preprocessor p(defines, include, out);
        p.Run(std::string(text ? text : "", text ? size : 0), fileName, nullptr, 0);
        return true;
    } catch (const PreprocessFailure& f) {
        *error = f.error;
        return false;
    }
}

}  // namespace qvD3DSource
