// The compiler's declaration reader: constant buffers with HLSL packing, resources with their registers,
// structs, "$Globals" and the entry point's input signature. Function bodies are skipped by brace
// matching; nothing of them is read.
#include "platform/d3dcompiler/qvD3DShaderSource.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

namespace qvD3DSource {
namespace {

// Length in bytes of one constant register; Pack and the rounding of buffer sizes both build on
// it.
constexpr std::uint32_t kRowBytes = 16;
// Register files of the stages; a register at or past these is refused.
constexpr std::uint32_t kTextureRegisters = 128;
constexpr std::uint32_t kSamplerRegisters = 16;
constexpr std::uint32_t kBufferRegisters = 14;
// Number refuses larger values, so an array count stays small enough that adding it to a register
// index cannot wrap and 16 bytes per element still fits the 64-bit sums in Pack.
constexpr std::uint32_t kMostArray = 65536;

// Thrown by Fail and by a few direct throws, and caught in ReadDeclarations; it must not leave
// this file, since it lives in the unnamed namespace.
struct DeclarationFailure {
    Error error;
};

// The line pointer refers to the vector given to Tokenise, so those lines must outlive the tokens.
// It is null only in the end token that Peek returns.
struct Token {
    enum Kind { kIdent, kNumber, kPunct, kString } kind;
    std::string text;
    const Line* line;
};

// Punctuation always becomes one-character tokens, so ">>" closes two template lists. Strings keep
// their quotes as part of the text, so a brace inside a string literal never matches a brace test.
std::vector<Token> Tokenise(const std::vector<Line>& lines) {
    std::vector<Token> out;
    for (const Line& line : lines) {
        const std::string& s = line.text;
        for (std::size_t i = 0; i < s.size();) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (std::isspace(c)) {
                ++i;
            } else if (std::isalpha(c) || c == '_') {
                std::size_t j = i;
                while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
                out.push_back({Token::kIdent, s.substr(i, j - i), &line});
                i = j;
            } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
                // Letters are taken along with the digits, so "0x1F" and "1.5f" are single tokens.
                // A sign is separate, and "1e-3" becomes "1e", "-", "3", which only matters in
                // text that is skipped anyway.
                std::size_t j = i;
                while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
                out.push_back({Token::kNumber, s.substr(i, j - i), &line});
                i = j;
            } else if (c == '"') {
                std::size_t j = s.find('"', i + 1);
                // A string left open ends with its line. Using the last index here makes the step
                // below land exactly on s.size(), which ends the loop.
                if (j == std::string::npos) j = s.size() - 1;
                out.push_back({Token::kString, s.substr(i, j + 1 - i), &line});
                i = j + 1;
            } else {
                out.push_back({Token::kPunct, std::string(1, static_cast<char>(c)), &line});
                ++i;
            }
        }
    }
    return out;
}

// A numeric type: base component type, rows and columns (1 x 1 scalar, 1 x n vector).
struct Numeric {
    std::uint32_t type = QVD3D_SVT_FLOAT;
    std::uint32_t rows = 1;
    std::uint32_t columns = 1;
    bool matrix = false;
};

// Writes *out only when the name matches. "float3" gives 1 row and 3 columns, and "float4x3" gives
// 4 rows, 3 columns and the matrix flag.
bool ParseNumeric(const std::string& name, Numeric* out) {
    static const std::pair<const char*, std::uint32_t> kBases[] = {
        {"float", QVD3D_SVT_FLOAT}, {"half", QVD3D_SVT_FLOAT}, {"double", QVD3D_SVT_FLOAT},
        {"min16float", QVD3D_SVT_FLOAT}, {"int", QVD3D_SVT_INT}, {"min16int", QVD3D_SVT_INT},
        {"uint", QVD3D_SVT_UINT}, {"dword", QVD3D_SVT_UINT}, {"min16uint", QVD3D_SVT_UINT}, {"bool", QVD3D_SVT_BOOL}};
    if (name == "matrix") {
        *out = {QVD3D_SVT_FLOAT, 4, 4, true};
        return true;
    }
    if (name == "vector") {
        *out = {QVD3D_SVT_FLOAT, 1, 4, false};
        return true;
    }
    for (const auto& [base, type] : kBases) {
        const std::size_t n = std::char_traits<char>::length(base);
        // This is a prefix test, so what follows the base decides. "integer" starts with "int" but
        // leaves "eger", which is no dimension, and the search goes on until it fails.
        if (name.compare(0, n, base) != 0) continue;
        const std::string rest = name.substr(n);
        const auto dim = [](char c) { return c >= '1' && c <= '4'; };
        if (rest.empty()) {
            *out = {type, 1, 1, false};
        } else if (rest.size() == 1 && dim(rest[0])) {
            *out = {type, 1, static_cast<std::uint32_t>(rest[0] - '0'), false};
        } else if (rest.size() == 3 && dim(rest[0]) && rest[1] == 'x' && dim(rest[2])) {
            *out = {type, static_cast<std::uint32_t>(rest[0] - '0'), static_cast<std::uint32_t>(rest[2] - '0'), true};
        } else {
            continue;
        }
        return true;
    }
    return false;
}

struct Member {
    std::string type;
    std::string name;
    std::string semantic;
};

// Member types are kept as text and looked up only when Pack or SignatureValue uses the struct, so
// an unknown type in a struct nobody uses raises no error.
struct Struct {
    std::vector<Member> members;
};

// The kind of register a resource type takes, '\0' for a type that is no resource.
char ResourceClass(const std::string& type, std::uint32_t* inputType) {
    static const char* const kTextures[] = {"Texture1D", "Texture1DArray", "Texture2D", "Texture2DArray", "Texture2DMS",
                                            "Texture2DMSArray", "Texture3D", "TextureCube", "TextureCubeArray", "Buffer"};
    for (const char* t : kTextures)
        if (type == t) {
            *inputType = QVD3D_SIT_TEXTURE;
            return 't';
        }
    if (type == "StructuredBuffer") {
        *inputType = QVD3D_SIT_STRUCTURED;
        return 't';
    }
    if (type == "SamplerState" || type == "SamplerComparisonState" || type == "sampler") {
        *inputType = QVD3D_SIT_SAMPLER;
        return 's';
    }
    return '\0';
}

// The geometry primitives are in the list so that "triangle V v[3]" is read with V as its type and
// v as its name.
bool IsModifier(const std::string& word) {
    static const char* const kModifiers[] = {"static", "const", "uniform", "extern", "row_major", "column_major",
                                             "nointerpolation", "precise", "shared", "groupshared", "volatile",
                                             "inline", "in", "out", "inout", "linear", "centroid", "noperspective",
                                             "sample", "point", "line", "triangle", "lineadj", "triangleadj"};
    return std::find_if(std::begin(kModifiers), std::end(kModifiers), [&](const char* m) { return word == m; }) !=
           std::end(kModifiers);
}

// A single forward pass over the tokens with the cursor m_at. Names must be declared before their
// use, because structs are looked up at the moment a variable or the entry point needs them. Only
// registers wait until the end, when every explicit one is known. An object serves one Run, since
// its state is not reset.
class Reader {
public:
    Reader(const std::vector<Line>& lines, const std::string& entry, qvShaderContainer* out)
        : m_tokens(Tokenise(lines)), m_entry(entry), m_out(out) {}

    void Run();

private:
    // ---- tokens
    bool AtEnd() const { return m_at >= m_tokens.size(); }
    // Past the end it returns a token with empty text, so Is and Take simply answer no and callers
    // need no bounds check. The references stay valid while m_at moves, because m_tokens does not
    // change after construction.
    const Token& Peek(std::size_t ahead = 0) const {
        static const Token kEnd{Token::kPunct, "", nullptr};
        return m_at + ahead < m_tokens.size() ? m_tokens[m_at + ahead] : kEnd;
    }
    bool Is(const char* text, std::size_t ahead = 0) const { return Peek(ahead).text == text; }
    bool Take(const char* text) {
        if (!Is(text)) return false;
        ++m_at;
        return true;
    }
    [[noreturn]] void Fail(const std::string& message, const Token* at = nullptr) const {
        const Token* t = at ? at : (AtEnd() ? (m_tokens.empty() ? nullptr : &m_tokens.back()) : &m_tokens[m_at]);
        throw DeclarationFailure{{t && t->line ? t->line->file : std::string("memory"), t && t->line ? t->line->number : 0, message}};
    }
    void Expect(const char* text) {
        if (!Take(text)) Fail(std::string("'") + text + "' expected" + (AtEnd() ? " at the end" : " before '" + Peek().text + "'"));
    }
    std::string Ident(const char* what) {
        if (Peek().kind != Token::kIdent) Fail(std::string(what) + " expected");
        return m_tokens[m_at++].text;
    }
    // Base 0 lets strtoul read decimal, hexadecimal and a leading-zero octal. Leftover characters
    // make the number bad, so "4.0" and "4u" are refused.
    std::uint32_t Number() {
        if (Peek().kind != Token::kNumber) Fail("number expected");
        char* end = nullptr;
        const unsigned long v = std::strtoul(m_tokens[m_at].text.c_str(), &end, 0);
        if (*end != '\0' || v > kMostArray) Fail("bad number '" + m_tokens[m_at].text + "'");
        ++m_at;
        return static_cast<std::uint32_t>(v);
    }
    // Skips a balanced group opened by the current token; the open token's text names what is left open.
    void SkipGroup(const char* open, const char* close, const std::string& what) {
        // Remembered so that an unterminated group is reported where it opens and not at the end
        // of the source.
        const Token* start = &Peek();
        Expect(open);
        int depth = 1;
        // Only this one kind of bracket is counted. For "{ a { b } c }" depth goes 1, 2, 1, 0, and
        // the cursor ends just past the last brace.
        while (depth > 0) {
            if (AtEnd()) Fail("unterminated " + what, start);
            if (Is(open)) ++depth;
            else if (Is(close)) --depth;
            ++m_at;
        }
    }
    // A type name with template arguments skipped ("Texture2D<float4>" -> "Texture2D").
    std::string TypeName() {
        std::string type = Ident("type");
        if (Is("<")) SkipGroup("<", ">", "template arguments");
        return type;
    }

    // ---- declarations
    void TopLevel();
    void ConstantBuffer();
    void StructDeclaration();
    void Declaration();
    void Resource(const std::string& type, std::uint32_t inputType, char registerClass, const Token& nameToken,
                  std::uint32_t count);
    // ": register(x)"; 0xFFFFFFFF when none. register class checked.
    std::uint32_t Register(char registerClass);
    std::uint32_t ArraySize();
    void Function(const std::string& name);
    void Signature(const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& params);
    void SignatureValue(const std::string& type, const std::string& name, const std::string& semantic, int depth);
    // Packs one value of the type; returns its offset, the variable it gives, and advances offset.
    qvShaderVariable Pack(const std::string& type, bool rowMajor, std::uint32_t count, std::uint32_t* offset,
                          int depth = 0);
    void AssignRegisters();

    std::vector<Token> m_tokens;
    std::size_t m_at = 0;
    std::string m_entry;
    qvShaderContainer* m_out;
    // Filled in source order by StructDeclaration; Pack and SignatureValue search it before they
    // give up on a type that is not numeric or not a struct.
    std::map<std::string, Struct> m_structs;
    qvShaderConstantBuffer m_globals{"$Globals", 0, {}};
    // The next free byte of "$Globals". It is kept across declarations, since globals may be
    // spread over the whole source.
    std::uint32_t m_globalsOffset = 0;
    // These are indices because m_out->resources still grows, which would invalidate pointers.
    std::vector<std::uint32_t> m_unassigned;  // resources without a register, in declaration order
    bool m_foundEntry = false;
};

void Reader::Run() {
    while (!AtEnd()) TopLevel();
    // Tested only after the whole source is read, so a syntax error anywhere is reported before a
    // missing entry point.
    if (!m_foundEntry) throw DeclarationFailure{{m_tokens.empty() || !m_tokens.back().line ? "memory" : m_tokens.back().line->file,
                                      m_tokens.empty() ? 0 : m_tokens.back().line->number,
                                      "entry point '" + m_entry + "' not found"}};
    if (!m_globals.variables.empty()) {
        // Rounds up to whole rows: 20 bytes used give (20 + 15) / 16 * 16 = 32.
        m_globals.size = (m_globalsOffset + kRowBytes - 1) / kRowBytes * kRowBytes;
        // The buffer goes first in constantBuffers but its resource goes last. The indices in
        // m_unassigned refer to resources, so inserting at the front here does not disturb them.
        m_out->constantBuffers.insert(m_out->constantBuffers.begin(), m_globals);
        m_out->resources.push_back({"$Globals", QVD3D_SIT_CBUFFER, 0xFFFFFFFFu, 1});
        // Queued last, so "$Globals" gets its register after the cbuffers that named none: with
        // one such cbuffer at b0, it becomes b1.
        m_unassigned.push_back(static_cast<std::uint32_t>(m_out->resources.size() - 1));
    }
    AssignRegisters();
}

void Reader::TopLevel() {
    if (Take(";")) return;
    // The attribute is dropped on its own, and the next call then reads the function it belongs
    // to.
    if (Is("[")) {  // attributes of the next function
        SkipGroup("[", "]", "attribute");
        return;
    }
    // Keywords are tested before Declaration, which would otherwise take them for type names.
    if (Is("cbuffer") || Is("tbuffer")) return ConstantBuffer();
    if (Is("struct")) return StructDeclaration();
    if (Is("typedef")) {
        while (!AtEnd() && !Take(";")) ++m_at;
        return;
    }
    Declaration();
}

std::uint32_t Reader::Register(char registerClass) {
    // Consumes nothing when the next tokens are not ": register", so a caller can still look at
    // the colon itself.
    if (!(Is(":") && Is("register", 1))) return 0xFFFFFFFFu;
    m_at += 2;
    Expect("(");
    const Token& token = Peek();
    const std::string reg = Ident("register");
    // The class letter may be in either case, and at least one digit must follow it: for 't', both
    // "t3" and "T3" pass while "t" and "s3" fail.
    if (reg.size() < 2 || std::tolower(static_cast<unsigned char>(reg[0])) != registerClass ||
        !std::all_of(reg.begin() + 1, reg.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        Fail("register '" + reg + "' is not a " + std::string(1, registerClass) + " register", &token);
    // strtoul saturates on overflow, so an absurdly long number still ends up past the limit below
    // and is refused.
    const unsigned long index = std::strtoul(reg.c_str() + 1, nullptr, 10);
    const std::uint32_t limit = registerClass == 't' ? kTextureRegisters : registerClass == 's' ? kSamplerRegisters : kBufferRegisters;
    if (index >= limit) Fail("register '" + reg + "' is past the stage's registers", &token);
    // A register space, as in "register(t0, space1)", is accepted and dropped.
    if (Take(",")) Ident("register space");
    Expect(")");
    return static_cast<std::uint32_t>(index);
}

std::uint32_t Reader::ArraySize() {
    // Returns 1 both for a plain name and for "[1]", so callers cannot tell these apart. Zero is
    // refused, because Pack subtracts one from the count.
    if (!Take("[")) return 1;
    const std::uint32_t n = Number();
    Expect("]");
    if (n == 0) Fail("array of no elements");
    return n;
}

void Reader::ConstantBuffer() {
    // Kept for the "unterminated" and "declared twice" errors, which should point at the keyword
    // and not at the place where reading stopped.
    const Token& start = Peek();
    ++m_at;
    qvShaderConstantBuffer buffer;
    buffer.name = Ident("constant buffer name");
    const std::uint32_t reg = Register('b');
    if (!Is("{")) Fail("'{' expected after cbuffer '" + buffer.name + "'");
    ++m_at;
    std::uint32_t offset = 0;
    for (;;) {
        if (AtEnd()) Fail("unterminated cbuffer '" + buffer.name + "'", &start);
        if (Take("}")) break;
        if (Take(";")) continue;
        bool rowMajor = false;
        while (Peek().kind == Token::kIdent && IsModifier(Peek().text)) rowMajor = m_tokens[m_at++].text == "row_major" || rowMajor;
        const std::string type = TypeName();
        // One type may serve several names, as in "float a, b;". Each name has its own array size
        // and is packed in turn from the running offset.
        for (;;) {
            const std::string name = Ident("member name");
            const std::uint32_t count = ArraySize();
            qvShaderVariable v = Pack(type, rowMajor, count, &offset);
            if (Is(":") && Is("packoffset", 1)) {
                m_at += 2;
                Expect("(");
                const std::string where = Ident("packoffset");
                std::uint32_t component = 0;
                if (Take(".")) {
                    const std::string c = Ident("component");
                    component = c == "y" ? 1 : c == "z" ? 2 : c == "w" ? 3 : 0;
                }
                Expect(")");
                if (where.size() < 2 || where[0] != 'c') Fail("bad packoffset '" + where + "'");
                v.offset = static_cast<std::uint32_t>(std::strtoul(where.c_str() + 1, nullptr, 10)) * kRowBytes + component * 4;
                offset = std::max(offset, v.offset + v.size);
            }
            if (Take("=")) {
                while (!AtEnd() && !Is(";") && !Is(",")) ++m_at;
            }
            v.name = name;
            buffer.variables.push_back(v);
            if (!Take(",")) break;
        }
        if (AtEnd()) Fail("unterminated cbuffer '" + buffer.name + "'", &start);
        Expect(";");
    }
    buffer.size = (offset + kRowBytes - 1) / kRowBytes * kRowBytes;
    // The search runs before the push; otherwise the buffer would find itself and every cbuffer
    // would count as declared twice.
    for (const qvShaderConstantBuffer& b : m_out->constantBuffers)
        if (b.name == buffer.name) Fail("cbuffer '" + buffer.name + "' declared twice", &start);
    m_out->constantBuffers.push_back(buffer);
    m_out->resources.push_back({buffer.name, QVD3D_SIT_CBUFFER, reg, 1});
    // The index is that of the resource just pushed, so this has to follow the push directly.
    if (reg == 0xFFFFFFFFu) m_unassigned.push_back(static_cast<std::uint32_t>(m_out->resources.size() - 1));
}

void Reader::StructDeclaration() {
    const Token& start = Peek();
    ++m_at;
    const std::string name = Ident("struct name");
    Struct s;
    if (!Take("{")) Fail("'{' expected after struct '" + name + "'");
    for (;;) {
        if (AtEnd()) Fail("unterminated struct '" + name + "'", &start);
        if (Take("}")) break;
        if (Take(";")) continue;
        while (Peek().kind == Token::kIdent && IsModifier(Peek().text)) ++m_at;
        // The type is not resolved here, so a struct can even name itself; the depth limits in
        // Pack and SignatureValue stop the recursion that follows.
        const std::string type = TypeName();
        Member m{type, Ident("member name"), {}};
        if (ArraySize() != 1) m.type += "[]";
        if (Take(":")) m.semantic = Ident("semantic");
        s.members.push_back(m);
        if (AtEnd()) Fail("unterminated struct '" + name + "'", &start);
        Expect(";");
    }
    m_structs[name] = s;
    while (!AtEnd() && !Take(";")) ++m_at;  // declarators after the struct are not variables we keep
}

void Reader::Declaration() {
    // Static and groupshared variables are not set by the application through constants, so they
    // are kept out of "$Globals". Their type is then not looked up either.
    bool isStatic = false, rowMajor = false;
    while (Peek().kind == Token::kIdent && IsModifier(Peek().text)) {
        isStatic = isStatic || Peek().text == "static" || Peek().text == "groupshared";
        rowMajor = rowMajor || Peek().text == "row_major";
        ++m_at;
    }
    const std::string type = TypeName();
    for (;;) {
        // Taken before Ident moves the cursor, so Resource can use both the name and its position
        // for errors.
        const Token& nameToken = Peek();
        const std::string name = Ident("name");
        // Only the parenthesis after the name tells a function from a variable. Function consumes
        // everything through its body or semicolon, so the Expect at the end must not run for it.
        if (Is("(")) return Function(name);
        const std::uint32_t count = ArraySize();
        std::uint32_t inputType = 0;
        // A resource type yields a nonzero letter and takes the first branch; '\0' means the type
        // is left for Pack.
        if (const char registerClass = ResourceClass(type, &inputType)) {
            Resource(type, inputType, registerClass, nameToken, count);
        } else {
            if (Is(":") && !Is("register", 1)) m_at += 2;  // a semantic on a global means nothing here
            if (Is(":")) Fail("a register on the global '" + name + "'");
            if (!isStatic) {
                qvShaderVariable v = Pack(type, rowMajor, count, &m_globalsOffset);
                v.name = name;
                m_globals.variables.push_back(v);
            }
        }
        if (Take("=")) {
            // Depth keeps commas inside an initialiser from ending it: in "float2 a = {1, 2}, b;"
            // only the comma after the brace leads on to b.
            int depth = 0;
            while (!AtEnd() && !(depth == 0 && (Is(";") || Is(",")))) {
                if (Is("{") || Is("(")) ++depth;
                if (Is("}") || Is(")")) --depth;
                ++m_at;
            }
        }
        if (!Take(",")) break;
    }
    Expect(";");
}

void Reader::Resource(const std::string& type, std::uint32_t inputType, char registerClass, const Token& nameToken,
                      std::uint32_t count) {
    (void)type;
    // An explicit index was already checked against the limit, but only for the first element; the
    // next test covers the whole array.
    const std::uint32_t reg = Register(registerClass);
    const std::uint32_t limit = registerClass == 't' ? kTextureRegisters : kSamplerRegisters;
    // Four textures from t126 would need t126 to t129, and 126 + 4 = 130 is over 128. Unplaced
    // resources are tested in AssignRegisters instead.
    if (reg != 0xFFFFFFFFu && reg + count > limit) Fail("'" + nameToken.text + "' runs past the stage's registers", &nameToken);
    for (const qvShaderResource& r : m_out->resources)
        if (r.name == nameToken.text) Fail("'" + nameToken.text + "' declared twice", &nameToken);
    // The register may still be 0xFFFFFFFF here, which marks the entry as waiting for
    // AssignRegisters.
    m_out->resources.push_back({nameToken.text, inputType, reg, count});
    if (reg == 0xFFFFFFFFu) m_unassigned.push_back(static_cast<std::uint32_t>(m_out->resources.size() - 1));
}

// Works out the size of one element, decides whether it must start a row, then places it. The name
// is left for the caller to fill in. For a struct it calls itself with a fresh inner offset, only
// to learn the size.
qvShaderVariable Reader::Pack(const std::string& type, bool rowMajor, std::uint32_t count, std::uint32_t* offset, int depth) {
    qvShaderVariable v;
    std::uint32_t element = 0;
    bool startsRow = count > 1;
    Numeric n;
    if (ParseNumeric(type, &n)) {
        v.type = n.type;
        v.rows = n.rows;
        v.columns = n.columns;
        if (n.matrix) {
            v.variableClass = rowMajor ? QVD3D_SVC_MATRIX_ROWS : QVD3D_SVC_MATRIX_COLUMNS;
            // Each register holds one column (one row when row-major).
            const std::uint32_t registers = rowMajor ? n.rows : n.columns;
            const std::uint32_t width = rowMajor ? n.columns : n.rows;
            // The last register counts only the components it uses. A float4x3 stored by columns
            // takes 3 registers of width 4, so 16 * 2 + 16 = 48 bytes; stored by rows it takes 4
            // registers of width 3, so 16 * 3 + 12 = 60.
            element = kRowBytes * (registers - 1) + 4 * width;
            startsRow = true;
        } else {
            v.variableClass = n.columns == 1 ? QVD3D_SVC_SCALAR : QVD3D_SVC_VECTOR;
            element = 4 * n.columns;
        }
    } else if (auto found = m_structs.find(type); found != m_structs.end()) {
        // The outermost struct has depth 0, so nine levels are accepted. This also ends the
        // recursion of a struct that contains itself.
        if (depth > 8) Fail("structs nested too deep");
        v.variableClass = QVD3D_SVC_STRUCT;
        v.type = 0;
        std::uint32_t inner = 0;
        for (const Member& m : found->second.members) {
            const bool array = m.type.size() > 2 && m.type.compare(m.type.size() - 2, 2, "[]") == 0;
            Pack(array ? m.type.substr(0, m.type.size() - 2) : m.type, false, array ? 2 : 1, &inner, depth + 1);
        }
        // A struct without members still gets 4 bytes, so its size is never zero.
        element = std::max<std::uint32_t>(inner, 4);
        startsRow = true;
    } else {
        Fail("unknown type '" + type + "'");
    }
    // Elements lie 16 bytes apart but the last is not padded: float a[3] takes 16 * 2 + 4 = 36
    // bytes, and a following float may use offset 36. The sum is 64-bit so that large counts reach
    // the check below without wrapping.
    const std::uint64_t total = std::uint64_t{kRowBytes} * (count - 1) + element;
    std::uint64_t at = *offset;
    // After a float3 at 0 a float stays at 12, because 12 + 4 is not over 16. A float3 at offset
    // 12 would need 24, so it moves to 16.
    if (startsRow || (at % kRowBytes) + element > kRowBytes) at = (at + kRowBytes - 1) / kRowBytes * kRowBytes;
    if (at + total > 65536) Fail("constants past 65536 bytes");
    v.offset = static_cast<std::uint32_t>(at);
    v.size = static_cast<std::uint32_t>(total);
    *offset = static_cast<std::uint32_t>(at + total);
    return v;
}

void Reader::Function(const std::string& name) {
    const Token& start = Peek();
    // Parameters: the tokens between commas of depth 0, each read as modifiers, type, name, an optional
    // array size and an optional semantic. Outputs and stream outputs (TriangleStream<T>) are no inputs.
    Expect("(");
    // Starts with one empty list, so "()" gives a single parameter without tokens, which the loop
    // further down passes over.
    std::vector<std::vector<const Token*>> params(1);
    int depth = 0;
    for (;;) {
        if (AtEnd()) Fail("unterminated parameter list of '" + name + "'", &start);
        const Token& t = m_tokens[m_at++];
        if (depth == 0 && t.text == ")") break;
        if (depth == 0 && t.text == ",") {
            params.emplace_back();
            continue;
        }
        // Brackets nest, so the comma in a type such as "A<B, C>" does not split the parameter.
        // The closing parenthesis of the list is caught above, at depth 0.
        if (t.text == "(" || t.text == "[" || t.text == "<") ++depth;
        else if (t.text == ")" || t.text == "]" || t.text == ">") --depth;
        params.back().push_back(&t);
    }
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> inputs;
    for (const std::vector<const Token*>& p : params) {
        std::size_t i = 0;
        bool output = false;
        while (i < p.size() && p[i]->kind == Token::kIdent && IsModifier(p[i]->text)) {
            output = output || p[i]->text == "out" || p[i]->text == "inout";
            ++i;
        }
        if (i >= p.size()) continue;  // "()" or "(void)"-like empty lists
        if (output || (i + 1 < p.size() && p[i + 1]->text == "<")) continue;
        const std::string type = p[i]->text;
        if (type == "void" && p.size() == i + 1) continue;
        if (i + 1 >= p.size() || p[i + 1]->kind != Token::kIdent) Fail("parameter name expected in '" + name + "'", p[i]);
        const std::string paramName = p[i + 1]->text;
        std::string semantic;
        // Starts after the name and steps over an array size to find the colon. The size itself is
        // ignored, so "triangle V v[3]" adds the members of V once to the signature.
        for (std::size_t k = i + 2; k + 1 < p.size(); ++k)
            if (p[k]->text == ":" && p[k + 1]->kind == Token::kIdent) semantic = p[k + 1]->text;
        inputs.push_back({type, {paramName, semantic}});
    }
    if (Take(":")) Ident("semantic");
    // A prototype ends here without counting as the entry point, so a later definition is not
    // taken for a second one.
    if (Take(";")) return;
    if (!Is("{")) Fail("'{' expected after the parameters of '" + name + "'");
    SkipGroup("{", "}", "body of '" + name + "'");
    // Parameters were parsed for every function, but only those of the entry point reach the
    // signature. Other names may repeat, which allows overloads.
    if (name == m_entry) {
        if (m_foundEntry) Fail("entry point '" + name + "' defined twice", &start);
        m_foundEntry = true;
        Signature(inputs);
    }
}

void Reader::Signature(const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& params) {
    // Parameter order, and member order within structs, becomes the order of the signature.
    for (const auto& [type, rest] : params) SignatureValue(type, rest.first, rest.second, 0);
}

void Reader::SignatureValue(const std::string& type, const std::string& name, const std::string& semantic, int depth) {
    // A semantic written on a struct parameter is not used; the members bring their own, and a
    // member that is itself a struct is opened in the same way.
    if (auto found = m_structs.find(type); found != m_structs.end()) {
        if (depth > 8) Fail("input structs nested too deep");
        for (const Member& m : found->second.members) SignatureValue(m.type, m.name, m.semantic, depth + 1);
        return;
    }
    if (semantic.empty()) Fail("input '" + name + "' of '" + m_entry + "' has no semantic");
    Numeric n;
    if (!ParseNumeric(type, &n)) Fail("input '" + name + "' has the type '" + type + "'");
    qvShaderInput input;
    // Splits the trailing digits off: "TEXCOORD12" becomes "TEXCOORD" with index 12, and
    // "POSITION" has no digits and gets index 0.
    std::size_t digits = semantic.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1]))) --digits;
    input.semantic = semantic.substr(0, digits);
    input.index = digits < semantic.size() ? static_cast<std::uint32_t>(std::strtoul(semantic.c_str() + digits, nullptr, 10)) : 0;
    // Bool falls in with uint here, since only float and int are singled out.
    input.componentType = n.type == QVD3D_SVT_FLOAT ? 3 : n.type == QVD3D_SVT_INT ? 2 : 1;
    input.components = n.columns;
    // A matrix input takes one entry per row with rising indices: float4x4 WORLD gives WORLD 0 to
    // 3, each with 4 components. Scalars and vectors have one row and give one entry.
    for (std::uint32_t row = 0; row < n.rows; ++row) {
        m_out->inputs.push_back(input);
        ++input.index;
    }
}

void Reader::AssignRegisters() {
    // The registers each kind uses, explicit ones first; then the lowest free run for the others.
    std::map<char, std::set<std::uint32_t>> used;
    const auto kindOf = [](const qvShaderResource& r) {
        return r.type == QVD3D_SIT_CBUFFER ? 'b' : r.type == QVD3D_SIT_SAMPLER ? 's' : 't';
    };
    // Every explicit register must be in the sets before the first search; otherwise an early
    // resource could take a register that a later one names.
    for (const qvShaderResource& r : m_out->resources)
        if (r.bindPoint != 0xFFFFFFFFu)
            for (std::uint32_t i = 0; i < r.bindCount; ++i) used[kindOf(r)].insert(r.bindPoint + i);
    // Goes in declaration order, so adding a resource without a register can shift those declared
    // after it.
    for (std::uint32_t index : m_unassigned) {
        qvShaderResource& r = m_out->resources[index];
        const char kind = kindOf(r);
        const std::uint32_t limit = kind == 't' ? kTextureRegisters : kind == 's' ? kSamplerRegisters : kBufferRegisters;
        std::uint32_t at = 0;
        // Tries each start in turn. With t0 and t2 taken, an array of two fails at 0, 1 and 2 and
        // lands on t3. An array longer than the limit never enters the loop and fails below.
        for (; at + r.bindCount <= limit; ++at) {
            bool free = true;
            for (std::uint32_t i = 0; i < r.bindCount && free; ++i) free = used[kind].count(at + i) == 0;
            if (free) break;
        }
        if (at + r.bindCount > limit)
            throw DeclarationFailure{{"memory", 0, "no free register for '" + r.name + "'"}};
        r.bindPoint = at;
        // Marks the run as used, so the next resource of the same kind does not receive it again.
        for (std::uint32_t i = 0; i < r.bindCount; ++i) used[kind].insert(at + i);
    }
}

}  // namespace

// Turns the thrown failure into a false result. *error is written only on failure and *out only on
// success.
bool ReadDeclarations(const std::vector<Line>& lines, const std::string& entry, qvShaderContainer* out, Error* error) {
    try {
        // Works on a copy so that a failure half way leaves *out untouched. The three lists are
        // rebuilt from nothing, while the other fields keep what the caller put there.
        qvShaderContainer c = *out;
        c.inputs.clear();
        c.resources.clear();
        c.constantBuffers.clear();
        Reader reader(lines, entry, &c);
        reader.Run();
        *out = std::move(c);
        return true;
    } catch (const DeclarationFailure& f) {
        *error = f.error;
        return false;
    }
}

}  // namespace qvD3DSource
