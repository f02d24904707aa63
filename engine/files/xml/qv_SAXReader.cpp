// The SAX reader over expat: one parse session per parse() call, which owns the expat parser, turns its
// call-backs into handler events and converts expat's UTF-8 into the reader's string type.
#include "engine/files/xml/qv_SAXReader.h"

#include <expat.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <type_traits>
#include <vector>

#include "engine/system/text/qv_UTF8.h"

namespace {

// Separates namespace URI, local name and prefix in expat's names. U+0001 is not allowed anywhere in an
// XML 1.0 document, so it can never be part of a URI or a name.
constexpr XML_Char kNamespaceSeparator = '\x01';
constexpr std::size_t kReadChunk = 64 * 1024;
// Content models nested deeper than this are shown as "(...)" to elementDecl.
constexpr int kMaxModelDepth = 256;

// ---- UTF-8 into the reader's string type ----

// Sized, then copied: cheaper than assign's general replace, which allows for overlapping text.
inline void AssignUtf8(QV::XMLString& out, const char* text, std::size_t length) {
    out.resize(length);
    if (length) std::memcpy(out.data(), text, length);
}

// Decodes into 16-bit units; a code point above U+FFFF becomes a surrogate pair. Never more units than
// bytes, so the string is sized once. Runs of ASCII, most of what documents hold, are widened sixteen
// bytes at a time.
inline void AssignUtf8(QV::XMLWString& out, const char* text, std::size_t length) {
    out.resize(length);
    char16_t* to = out.data();
    const char* from = text;
    const char* const end = text + length;
    while (from < end) {
#if defined(__SSE2__)
        while (end - from >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            if (_mm_movemask_epi8(bytes) != 0) break;  // a byte of 0x80 or above among them
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(bytes, zero));
            from += 16;
            to += 16;
        }
        if (from >= end) break;
#endif
        const auto byte = static_cast<unsigned char>(*from);
        if (byte < 0x80) {
            *to++ = byte;
            ++from;
            continue;
        }
        char32_t code = qv_UTF8_DecodeCharN(&from, end);
        if (code > 0xFFFF) {
            code -= 0x10000;
            *to++ = static_cast<char16_t>(0xD800 + (code >> 10));
            *to++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            *to++ = static_cast<char16_t>(code);
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
}

template <class S>
void AssignUtf8(S& out, const char* text) {
    if (!text) {
        out.clear();
        return;
    }
    AssignUtf8(out, text, std::strlen(text));
}

template <class S>
S FromUtf8(const char* text) {
    S converted;
    AssignUtf8(converted, text);
    return converted;
}

// True when raw holds the length bytes of text. Names in a namespace all begin with its URI and differ
// at their end: the last bytes are compared first, so that a different name costs one comparison.
inline bool SameText(const std::string& raw, const char* text, std::size_t length) {
    if (raw.size() != length) return false;
    if (length >= 8) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, raw.data() + length - 8, 8);
        std::memcpy(&b, text + length - 8, 8);
        if (a != b) return false;
    }
    return std::memcmp(raw.data(), text, length) == 0;
}

// ---- Content models as DTD text ----

void AppendQuantifier(std::string& out, XML_Content_Quant quant) {
    switch (quant) {
        case XML_CQUANT_OPT: out += '?'; break;
        case XML_CQUANT_REP: out += '*'; break;
        case XML_CQUANT_PLUS: out += '+'; break;
        default: break;
    }
}

void AppendModel(std::string& out, const XML_Content& model, int depth) {
    switch (model.type) {
        case XML_CTYPE_EMPTY: out += "EMPTY"; return;
        case XML_CTYPE_ANY: out += "ANY"; return;
        case XML_CTYPE_MIXED:
            out += "(#PCDATA";
            for (unsigned i = 0; i < model.numchildren; ++i) {
                out += '|';
                if (model.children[i].name) out += model.children[i].name;
            }
            out += ')';
            if (model.numchildren > 0) out += '*';
            return;
        case XML_CTYPE_NAME:
            if (model.name) out += model.name;
            break;
        case XML_CTYPE_CHOICE:
        case XML_CTYPE_SEQ:
            if (depth >= kMaxModelDepth) {
                out += "(...)";
                break;
            }
            out += '(';
            for (unsigned i = 0; i < model.numchildren; ++i) {
                if (i > 0) out += model.type == XML_CTYPE_CHOICE ? '|' : ',';
                AppendModel(out, model.children[i], depth + 1);
            }
            out += ')';
            break;
    }
    AppendQuantifier(out, model.quant);
}

// ---- One parse ----

template <class S>
class ExpatSession final : public QV::SAX::Locator<S> {
public:
    ExpatSession(const QV::SAX::XMLReader<S>& reader, const QV::SAX::InputSource<S>& source)
        : m_source(source),
          m_namespaces(reader.getFeature(QV::SAX::kFeatureNamespaces)),
          m_namespacePrefixes(reader.getFeature(QV::SAX::kFeatureNamespacePrefixes)),
          m_dtd(reader.getDTDHandler()),
          m_content(reader.getContentHandler()),
          m_errors(reader.getErrorHandler()),
          m_lexical(reader.getLexicalHandler()),
          m_decl(reader.getDeclHandler()) {
        m_attributes.SetDecoder([](S& out, const char* utf8) { AssignUtf8(out, utf8); });
    }
    ~ExpatSession() override {
        if (m_parser) XML_ParserFree(m_parser);
    }
    ExpatSession(const ExpatSession&) = delete;
    ExpatSession& operator=(const ExpatSession&) = delete;

    void Run();

    S getPublicId() const override { return m_source.getPublicId(); }
    S getSystemId() const override { return m_source.getSystemId(); }
    int getLineNumber() const override {
        return m_parser ? static_cast<int>(XML_GetCurrentLineNumber(m_parser)) : 0;
    }
    int getColumnNumber() const override {
        return m_parser ? static_cast<int>(XML_GetCurrentColumnNumber(m_parser)) + 1 : 0;
    }

private:
    struct ExternalEntity {
        std::string systemId;
        std::string publicId;
        S name;
    };

    void CreateParser();
    void ParseStream(std::istream& in);
    void ParseBytes(const char* bytes, std::size_t size);
    void ReportFatal(const std::string& message);
    void ReportExpatError();

    // Runs one event; an exception stops expat and is kept for parse() to raise after expat returned.
    template <class F>
    void Guard(F&& event) {
        if (m_failure) return;
        try {
            event();
        } catch (...) {
            m_failure = std::current_exception();
            XML_StopParser(m_parser, XML_FALSE);
        }
    }

    void SplitName(const char* name, S& uri, S& localName, S& qName);
    // SplitName, skipped when name is the same text as last time for these strings (raw holds it): an
    // attribute slot mostly holds the same attribute element after element.
    void SplitNameCached(const char* name, std::string& raw, S& uri, S& localName, S& qName);

    // expat call-backs: the user data is the session.
    static ExpatSession& Self(void* user) { return *static_cast<ExpatSession*>(user); }
    static void OnStartElement(void* user, const XML_Char* name, const XML_Char** attributes);
    static void OnEndElement(void* user, const XML_Char* name);
    static void OnCharacters(void* user, const XML_Char* text, int length);
    static void OnProcessingInstruction(void* user, const XML_Char* target, const XML_Char* data);
    static void OnComment(void* user, const XML_Char* text);
    static void OnStartCdata(void* user);
    static void OnEndCdata(void* user);
    static void OnStartNamespace(void* user, const XML_Char* prefix, const XML_Char* uri);
    static void OnEndNamespace(void* user, const XML_Char* prefix);
    static void OnStartDoctype(void* user, const XML_Char* name, const XML_Char* systemId, const XML_Char* publicId,
                               int hasInternalSubset);
    static void OnEndDoctype(void* user);
    static void OnElementDecl(void* user, const XML_Char* name, XML_Content* model);
    static void OnAttlistDecl(void* user, const XML_Char* elementName, const XML_Char* attributeName,
                              const XML_Char* type, const XML_Char* defaultValue, int isRequired);
    static void OnEntityDecl(void* user, const XML_Char* name, int isParameterEntity, const XML_Char* value,
                             int valueLength, const XML_Char* base, const XML_Char* systemId,
                             const XML_Char* publicId, const XML_Char* notationName);
    static void OnNotationDecl(void* user, const XML_Char* name, const XML_Char* base, const XML_Char* systemId,
                               const XML_Char* publicId);
    static void OnSkippedEntity(void* user, const XML_Char* name, int isParameterEntity);
    static int OnExternalEntityRef(XML_Parser parser, const XML_Char* context, const XML_Char* base,
                                   const XML_Char* systemId, const XML_Char* publicId);

    const QV::SAX::InputSource<S>& m_source;
    const bool m_namespaces;
    const bool m_namespacePrefixes;
    QV::SAX::DTDHandler<S>* const m_dtd;
    QV::SAX::ContentHandler<S>* const m_content;
    QV::SAX::ErrorHandler<S>* const m_errors;
    QV::SAX::LexicalHandler<S>* const m_lexical;
    QV::SAX::DeclHandler<S>* const m_decl;

    XML_Parser m_parser = nullptr;
    std::exception_ptr m_failure;
    QV::SAX::Attributes<S> m_attributes;
    // Namespace declarations of the coming start tag, reported among its attributes.
    std::vector<typename QV::SAX::Attributes<S>::Entry> m_declarations;
    std::vector<ExternalEntity> m_externalEntities;
    // Reused event strings, so that steady parsing allocates nothing per event.
    S m_text;
    S m_other;
    // The last namespace URI met: its bytes and its value.
    std::string m_uriBytes;
    S m_uriValue;
    // Element names as split lately, by expat's text of them: a document uses few element names, and an
    // end tag repeats its start tag's, so nearly every element finds its name here and hands the
    // handler these strings as they are. Replaced in turn; an empty raw text matches no name.
    struct SplitNames {
        std::string raw;
        S uri;
        S localName;
        S qName;
    };
    static constexpr int kElementNames = 8;
    SplitNames m_elementNames[kElementNames];
    int m_nextElementName = 0;
    const SplitNames& ElementNames(const char* name);
    // The expat name last split into each attribute slot (empty when the slot holds something else).
    std::vector<std::string> m_attributeRaw;
};

template <class S>
void ExpatSession<S>::SplitName(const char* name, S& uri, S& localName, S& qName) {
    if (!m_namespaces) {
        uri.clear();
        localName.clear();
        AssignUtf8(qName, name);
        return;
    }
    // "uri SEP local SEP prefix", "uri SEP local" or "local". The URI is the same for most names of a
    // document: it is compared before it is copied.
    const char* first = std::strchr(name, kNamespaceSeparator);
    if (!first) {
        uri.clear();
        AssignUtf8(localName, name);
        qName = localName;
        return;
    }
    // Most names of a document share one namespace URI: narrow, it is only compared with what the string
    // holds; wide, it is decoded once and copied after that.
    const auto uri_length = static_cast<std::size_t>(first - name);
    if constexpr (std::is_same_v<S, QV::XMLString>) {
        if (uri.size() != uri_length || std::memcmp(uri.data(), name, uri_length) != 0) uri.assign(name, uri_length);
    } else {
        if (m_uriBytes.size() != uri_length || std::memcmp(m_uriBytes.data(), name, uri_length) != 0) {
            m_uriBytes.assign(name, uri_length);
            AssignUtf8(m_uriValue, name, uri_length);
        }
        uri = m_uriValue;
    }
    // Local names are short: one pass finds the separator before a prefix, or the end.
    const char* local = first + 1;
    const char* second = local;
    while (*second && *second != kNamespaceSeparator) ++second;
    AssignUtf8(localName, local, static_cast<std::size_t>(second - local));
    if (!*second) {
        qName = localName;
        return;
    }
    AssignUtf8(qName, second + 1);
    qName.push_back(':');
    qName += localName;
}

template <class S>
void ExpatSession<S>::SplitNameCached(const char* name, std::string& raw, S& uri, S& localName, S& qName) {
    const std::size_t length = std::strlen(name);
    if (SameText(raw, name, length)) return;
    raw.assign(name, length);
    SplitName(name, uri, localName, qName);
}

template <class S>
const typename ExpatSession<S>::SplitNames& ExpatSession<S>::ElementNames(const char* name) {
    const std::size_t length = std::strlen(name);
    for (const SplitNames& names : m_elementNames)
        if (SameText(names.raw, name, length)) return names;
    SplitNames& names = m_elementNames[m_nextElementName];
    m_nextElementName = (m_nextElementName + 1) % kElementNames;
    names.raw.assign(name, length);
    SplitName(name, names.uri, names.localName, names.qName);
    return names;
}

template <class S>
void ExpatSession<S>::CreateParser() {
    const char* encoding = m_source.getEncoding().empty() ? nullptr : m_source.getEncoding().c_str();
    m_parser = m_namespaces ? XML_ParserCreateNS(encoding, kNamespaceSeparator) : XML_ParserCreate(encoding);
    if (!m_parser) throw std::bad_alloc();
    if (m_namespaces) XML_SetReturnNSTriplet(m_parser, 1);
    XML_SetUserData(m_parser, this);
    // Never read the external DTD subset or external parameter entities.
    XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(m_parser, OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(m_parser, OnCharacters);
    XML_SetProcessingInstructionHandler(m_parser, OnProcessingInstruction);
    XML_SetCommentHandler(m_parser, OnComment);
    XML_SetCdataSectionHandler(m_parser, OnStartCdata, OnEndCdata);
    if (m_namespaces) XML_SetNamespaceDeclHandler(m_parser, OnStartNamespace, OnEndNamespace);
    XML_SetDoctypeDeclHandler(m_parser, OnStartDoctype, OnEndDoctype);
    if (m_decl) {
        // With this handler set, every content model must be freed by the application.
        XML_SetElementDeclHandler(m_parser, OnElementDecl);
        XML_SetAttlistDeclHandler(m_parser, OnAttlistDecl);
    }
    XML_SetEntityDeclHandler(m_parser, OnEntityDecl);
    XML_SetNotationDeclHandler(m_parser, OnNotationDecl);
    XML_SetSkippedEntityHandler(m_parser, OnSkippedEntity);
    // An external entity is reported, never fetched.
    XML_SetExternalEntityRefHandler(m_parser, OnExternalEntityRef);
}

template <class S>
void ExpatSession<S>::Run() {
    CreateParser();
    if (m_content) {
        m_content->setDocumentLocator(*this);
        m_content->startDocument();
    }
    if (m_source.getBytes())
        ParseBytes(static_cast<const char*>(m_source.getBytes()), m_source.getByteCount());
    else if (std::istream* in = m_source.getByteStream())
        ParseStream(*in);
    else
        ReportFatal("no byte stream to parse");
    if (m_failure) std::rethrow_exception(m_failure);
    if (m_content) m_content->endDocument();
}

template <class S>
void ExpatSession<S>::ParseStream(std::istream& in) {
    for (;;) {
        void* buffer = XML_GetBuffer(m_parser, static_cast<int>(kReadChunk));
        if (!buffer) {
            ReportExpatError();
            return;
        }
        in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(kReadChunk));
        const auto got = static_cast<std::size_t>(in.gcount());
        const bool last = got < kReadChunk;
        if (XML_ParseBuffer(m_parser, static_cast<int>(got), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            // A handler's exception stopped the parse: it is raised, not reported as a document error.
            if (!m_failure) ReportExpatError();
            return;
        }
        if (last) return;
    }
}

template <class S>
void ExpatSession<S>::ParseBytes(const char* bytes, std::size_t size) {
    // expat counts in int: a block beyond that goes in pieces.
    constexpr std::size_t kPiece = 1u << 30;
    do {
        const std::size_t piece = size < kPiece ? size : kPiece;
        const bool last = piece == size;
        if (XML_Parse(m_parser, bytes, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            if (!m_failure) ReportExpatError();
            return;
        }
        bytes += piece;
        size -= piece;
    } while (size > 0);
}

template <class S>
void ExpatSession<S>::ReportExpatError() {
    const XML_Error code = XML_GetErrorCode(m_parser);
    const char* text = XML_ErrorString(code);
    char message[256];
    std::snprintf(message, sizeof message, "%s at line %d, column %d", text ? text : "parse error", getLineNumber(),
                  getColumnNumber());
    ReportFatal(message);
}

template <class S>
void ExpatSession<S>::ReportFatal(const std::string& message) {
    if (!m_errors) return;
    const QV::SAX::SAXParseException<S> problem(message, m_source.getPublicId(), m_source.getSystemId(),
                                                getLineNumber(), getColumnNumber());
    m_errors->fatalError(problem);
}

// ---- call-backs ----

template <class S>
void ExpatSession<S>::OnStartElement(void* user, const XML_Char* name, const XML_Char** attributes) {
    ExpatSession& self = Self(user);
    self.Guard([&] {
        self.m_attributes.Clear();
        std::size_t slot = 0;
        for (const auto& declaration : self.m_declarations) {
            self.m_attributes.Append() = declaration;  // decoded already (no raw value)
            if (slot < self.m_attributeRaw.size()) self.m_attributeRaw[slot].clear();
            ++slot;
        }
        self.m_declarations.clear();
        if (!self.m_content) return;
        for (const XML_Char** at = attributes; at[0]; at += 2, ++slot) {
            auto& entry = self.m_attributes.Append();
            if (slot >= self.m_attributeRaw.size()) self.m_attributeRaw.resize(slot + 1);
            self.SplitNameCached(at[0], self.m_attributeRaw[slot], entry.uri, entry.localName, entry.qName);
            // Decoded only if the handler reads it (expat's text lives while the tag is reported).
            entry.rawValue = at[1];
        }
        const SplitNames& names = self.ElementNames(name);
        self.m_content->startElement(names.uri, names.localName, names.qName, self.m_attributes);
    });
}

template <class S>
void ExpatSession<S>::OnEndElement(void* user, const XML_Char* name) {
    ExpatSession& self = Self(user);
    if (!self.m_content) return;
    self.Guard([&] {
        const SplitNames& names = self.ElementNames(name);
        self.m_content->endElement(names.uri, names.localName, names.qName);
    });
}

template <class S>
void ExpatSession<S>::OnCharacters(void* user, const XML_Char* text, int length) {
    ExpatSession& self = Self(user);
    if (!self.m_content) return;
    self.Guard([&] {
        AssignUtf8(self.m_text, text, static_cast<std::size_t>(length));
        self.m_content->characters(self.m_text);
    });
}

template <class S>
void ExpatSession<S>::OnProcessingInstruction(void* user, const XML_Char* target, const XML_Char* data) {
    ExpatSession& self = Self(user);
    if (!self.m_content) return;
    self.Guard([&] {
        AssignUtf8(self.m_other, target);
        AssignUtf8(self.m_text, data);
        self.m_content->processingInstruction(self.m_other, self.m_text);
    });
}

template <class S>
void ExpatSession<S>::OnComment(void* user, const XML_Char* text) {
    ExpatSession& self = Self(user);
    if (!self.m_lexical) return;
    self.Guard([&] {
        AssignUtf8(self.m_text, text);
        self.m_lexical->comment(self.m_text);
    });
}

template <class S>
void ExpatSession<S>::OnStartCdata(void* user) {
    ExpatSession& self = Self(user);
    if (self.m_lexical) self.Guard([&] { self.m_lexical->startCDATA(); });
}

template <class S>
void ExpatSession<S>::OnEndCdata(void* user) {
    ExpatSession& self = Self(user);
    if (self.m_lexical) self.Guard([&] { self.m_lexical->endCDATA(); });
}

template <class S>
void ExpatSession<S>::OnStartNamespace(void* user, const XML_Char* prefix, const XML_Char* uri) {
    ExpatSession& self = Self(user);
    self.Guard([&] {
        const S prefixText = FromUtf8<S>(prefix);
        const S uriText = FromUtf8<S>(uri);
        if (self.m_namespacePrefixes) {
            typename QV::SAX::Attributes<S>::Entry declaration;
            declaration.qName = FromUtf8<S>(prefix ? "xmlns:" : "xmlns");
            declaration.qName += prefixText;
            declaration.localName = prefixText;
            declaration.value = uriText;
            self.m_declarations.push_back(std::move(declaration));
        }
        if (self.m_content) self.m_content->startPrefixMapping(prefixText, uriText);
    });
}

template <class S>
void ExpatSession<S>::OnEndNamespace(void* user, const XML_Char* prefix) {
    ExpatSession& self = Self(user);
    if (!self.m_content) return;
    self.Guard([&] { self.m_content->endPrefixMapping(FromUtf8<S>(prefix)); });
}

template <class S>
void ExpatSession<S>::OnStartDoctype(void* user, const XML_Char* name, const XML_Char* systemId,
                                     const XML_Char* publicId, int) {
    ExpatSession& self = Self(user);
    if (!self.m_lexical) return;
    self.Guard([&] { self.m_lexical->startDTD(FromUtf8<S>(name), FromUtf8<S>(publicId), FromUtf8<S>(systemId)); });
}

template <class S>
void ExpatSession<S>::OnEndDoctype(void* user) {
    ExpatSession& self = Self(user);
    if (self.m_lexical) self.Guard([&] { self.m_lexical->endDTD(); });
}

template <class S>
void ExpatSession<S>::OnElementDecl(void* user, const XML_Char* name, XML_Content* model) {
    ExpatSession& self = Self(user);
    self.Guard([&] {
        std::string text;
        if (model) AppendModel(text, *model, 0);
        self.m_decl->elementDecl(FromUtf8<S>(name), FromUtf8<S>(text.c_str()));
    });
    if (model) XML_FreeContentModel(self.m_parser, model);
}

template <class S>
void ExpatSession<S>::OnAttlistDecl(void* user, const XML_Char* elementName, const XML_Char* attributeName,
                                    const XML_Char* type, const XML_Char* defaultValue, int isRequired) {
    ExpatSession& self = Self(user);
    self.Guard([&] {
        const char* mode = "";
        if (!defaultValue) mode = isRequired ? "#REQUIRED" : "#IMPLIED";
        else if (isRequired) mode = "#FIXED";
        self.m_decl->attributeDecl(FromUtf8<S>(elementName), FromUtf8<S>(attributeName), FromUtf8<S>(type),
                                   FromUtf8<S>(mode), FromUtf8<S>(defaultValue));
    });
}

template <class S>
void ExpatSession<S>::OnEntityDecl(void* user, const XML_Char* name, int isParameterEntity, const XML_Char* value,
                                   int valueLength, const XML_Char*, const XML_Char* systemId,
                                   const XML_Char* publicId, const XML_Char* notationName) {
    ExpatSession& self = Self(user);
    self.Guard([&] {
        S entityName = FromUtf8<S>(isParameterEntity ? "%" : "");
        entityName += FromUtf8<S>(name);
        if (value) {
            if (!self.m_decl) return;
            S text;
            AssignUtf8(text, value, static_cast<std::size_t>(valueLength));
            self.m_decl->internalEntityDecl(entityName, text);
            return;
        }
        if (notationName) {
            if (self.m_dtd)
                self.m_dtd->unparsedEntityDecl(entityName, FromUtf8<S>(publicId), FromUtf8<S>(systemId),
                                               FromUtf8<S>(notationName));
            return;
        }
        if (!isParameterEntity)
            self.m_externalEntities.push_back({systemId ? systemId : "", publicId ? publicId : "", entityName});
        if (self.m_decl) self.m_decl->externalEntityDecl(entityName, FromUtf8<S>(publicId), FromUtf8<S>(systemId));
    });
}

template <class S>
void ExpatSession<S>::OnNotationDecl(void* user, const XML_Char* name, const XML_Char*, const XML_Char* systemId,
                                     const XML_Char* publicId) {
    ExpatSession& self = Self(user);
    if (!self.m_dtd) return;
    self.Guard([&] { self.m_dtd->notationDecl(FromUtf8<S>(name), FromUtf8<S>(publicId), FromUtf8<S>(systemId)); });
}

template <class S>
void ExpatSession<S>::OnSkippedEntity(void* user, const XML_Char* name, int isParameterEntity) {
    ExpatSession& self = Self(user);
    if (!self.m_content) return;
    self.Guard([&] {
        S entityName = FromUtf8<S>(isParameterEntity ? "%" : "");
        entityName += FromUtf8<S>(name);
        self.m_content->skippedEntity(entityName);
    });
}

template <class S>
int ExpatSession<S>::OnExternalEntityRef(XML_Parser parser, const XML_Char*, const XML_Char*,
                                         const XML_Char* systemId, const XML_Char* publicId) {
    ExpatSession& self = Self(XML_GetUserData(parser));
    if (!self.m_content) return XML_STATUS_OK;
    self.Guard([&] {
        const std::string system = systemId ? systemId : "";
        const std::string pub = publicId ? publicId : "";
        for (const ExternalEntity& entity : self.m_externalEntities) {
            if (entity.systemId == system && entity.publicId == pub) {
                self.m_content->skippedEntity(entity.name);
                return;
            }
        }
        self.m_content->skippedEntity(FromUtf8<S>(systemId));
    });
    return XML_STATUS_OK;
}

}  // namespace

namespace QV::SAX {

template <class S>
S Attributes<S>::getType(int) const {
    return FromUtf8<S>("CDATA");
}

template <class S>
int Attributes<S>::getIndex(const S& qName) const {
    for (std::size_t i = 0; i < m_count; ++i)
        if (m_entries[i].qName == qName) return static_cast<int>(i);
    return -1;
}

template <class S>
typename Attributes<S>::Entry& Attributes<S>::Append() {
    if (m_count == m_entries.size()) m_entries.emplace_back();
    Entry& entry = m_entries[m_count++];
    entry.rawValue = nullptr;
    return entry;
}

template <class S>
XMLReader<S>::XMLReader() = default;

template <class S>
XMLReader<S>::~XMLReader() = default;

template <class S>
void XMLReader<S>::setFeature(const std::string& name, bool value) {
    if (m_parsing) throw SAXNotSupportedException("Cannot change feature " + name + " during a parse");
    if (name == kFeatureNamespaces) {
        m_namespaces = value;
    } else if (name == kFeatureNamespacePrefixes) {
        m_namespacePrefixes = value;
    } else if (name == kFeatureExternalGeneralEntities) {
        m_externalGeneral = value;
    } else if (name == kFeatureExternalParameterEntities) {
        m_externalParameter = value;
    } else if (name == kFeatureValidation) {
        if (value) throw SAXNotSupportedException("Feature not supported: " + name);
    } else {
        throw SAXNotRecognizedException("Feature not recognized: " + name);
    }
}

template <class S>
bool XMLReader<S>::getFeature(const std::string& name) const {
    if (name == kFeatureNamespaces) return m_namespaces;
    if (name == kFeatureNamespacePrefixes) return m_namespacePrefixes;
    if (name == kFeatureExternalGeneralEntities) return m_externalGeneral;
    if (name == kFeatureExternalParameterEntities) return m_externalParameter;
    if (name == kFeatureValidation) return false;
    throw SAXNotRecognizedException("Feature not recognized: " + name);
}

template <class S>
void XMLReader<S>::parse(InputSource<S>& source) {
    struct ParsingFlag {
        bool& flag;
        explicit ParsingFlag(bool& f) : flag(f) { flag = true; }
        ~ParsingFlag() { flag = false; }
    } parsing(m_parsing);
    ExpatSession<S> session(*this, source);
    session.Run();
}

template class Attributes<XMLString>;
template class Attributes<XMLWString>;
template class XMLReader<XMLString>;
template class XMLReader<XMLWString>;

}  // namespace QV::SAX
