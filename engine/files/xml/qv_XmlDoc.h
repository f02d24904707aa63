// qvXmlDoc: the light XML document reader.
//
// A whole UTF-8 file is loaded and a tree of element nodes is built over it that only records positions
// in its text, counted in 16-bit characters (the text as UTF-16 would hold it); names, attribute values
// and element text are cut from the text, and decoded to 16-bit characters, when asked for. The file is
// kept as its bytes: the build decodes the few characters outside ASCII as it meets them, and a map of
// where they lie (none for ASCII text) turns a position back into its byte. It is no validating parser:
// end tags are not matched against start tags, an unterminated start tag ends at the end of the text, text
// outside the first element is ignored.
//
// Positions of one element (indexes of 16-bit characters of the decoded text):
//
//   <ss:Cell ss:Index="3">text<Data/>more</ss:Cell>
//   ^   ^   ^             ^               ^          ^
//   |   |   name end      content start   content end element end
//   |   name start (after the prefix "ss" and its ":")
//   element start
//
// An empty-element tag ("<a/>") has content start 0 and no text.
//
// The character reader behind every scan decodes the references &amp; &lt; &gt; &apos; &quot; and
// numeric references, drops other references, skips comments, processing instructions and
// declarations, and returns CDATA content as written. While a tag is read, a quoted run (an attribute
// value) is passed over whole, so a ">" inside it does not end the tag; in element text quotes are
// ordinary characters. The single-quote switch turns the apostrophe's run off for readers whose data
// holds apostrophes.
//
// Ownership: the document is one engine-memory block and everything it holds hangs off it as child
// blocks: its text and position map, the elements (carved from pages of many elements each, so that a
// large document pays one allocation per page rather than one per element), the attribute records (each
// holding its own strings), and the wide strings the document keeps (the names and prefixes). qv_XmlDoc_Free
// releases everything; nothing is released earlier. Strings returned by
// qv_XmlDoc_GetText, qv_XmlDoc_Substring and the text call-back of qv_XmlDoc_ForEachContent are pooled
// wide strings that belong to the caller (qv_WString_Delete).
//
// Limits: elements nested deeper than kQvXmlDocMaxDepth end the build with a logged error (the document
// keeps what was built); the tree is never deeper than that.
//
// Threads: the quote switches are process-wide; one document is read at a time, on one thread.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kQvXmlDocMaxDepth = 1024;

struct qvXmlNode;
struct qvXmlAttr;

// Where the characters outside ASCII lie: one mark after each, in order, and one on the second half of
// each surrogate pair. A position from a mark on lies the same number of bytes past the mark's byte,
// until the next mark; a mark for the second half of a pair names its character's first byte.
struct qvXmlUnitMark {
    std::int32_t unit;  // a character position
    std::int32_t byte;  // where it lies in the bytes
    std::int32_t low;   // 1: the position is the second half of the pair whose bytes start there
};

struct qvXmlUnitMap {
    std::int32_t count;
    qvXmlUnitMark* marks;  // count of them, by position
};

struct qvXmlDoc {
    const char* text;      // the whole file as read (UTF-8), a zero byte after it (released with the document)
    std::int32_t bytes;    // the file's size
    std::int32_t length;   // 16-bit characters the text decodes to
    qvXmlNode* root;       // the first top-level element; further top-level elements are its siblings
    std::int32_t node_count;  // elements in the document
    const qvXmlUnitMap* map;  // null when the text is ASCII only (a position is then its byte)
};

struct qvXmlNode {
    std::int32_t reserved;        // always 0
    std::int32_t element_start;   // the "<" of the start tag
    std::int32_t content_start;   // just after the start tag's ">"; 0 for an empty-element tag
    std::int32_t content_end;     // the "<" of the end tag
    std::int32_t element_end;     // just after the element's last ">"
    std::int32_t name_start;      // first character of the local name
    std::int32_t name_end;        // the character that ended the name
    std::int32_t prefix_start;    // first character of the prefix; 0 without one
    std::int32_t prefix_end;      // the ":" after the prefix
    std::u16string* name;         // cut on first request and kept
    std::u16string* prefix;       // cut on first request and kept
    qvXmlNode* next;              // next sibling
    qvXmlNode* first_child;
    qvXmlNode* parent;            // null for top-level elements
    qvXmlAttr* first_attribute;   // built on first request
};

struct qvXmlAttr {
    std::u16string* name;    // local name
    std::u16string* prefix;  // before ":" in the attribute name; null without one
    std::u16string* value;   // between the quotes, as written (references not decoded)
    qvXmlNode* owner;
    qvXmlAttr* next;
};

// Called for each child element / text run by qv_XmlDoc_ForEachContent; a non-zero result ends the
// walk. The text call-back owns the string it is given.
using qvXmlElementCallback = std::int32_t (*)(qvXmlDoc* doc, qvXmlNode* node, void* user);
using qvXmlTextCallback = std::int32_t (*)(qvXmlDoc* doc, std::u16string* text, void* user);

// ---- Loading and navigation ---------------------------------------------------------------------

// Loads "<path with its extension replaced by .XML>" through the file layer. Null when the file cannot
// be read or its text does not begin with "<?xml" (in any case) at its very first character.
qvXmlDoc* qv_XmlDoc_Load(const char* path);
// Releases the document and everything in it; null is ignored. Returns 0.
int qv_XmlDoc_Free(qvXmlDoc* doc);
// With a parent: current's next sibling, or the parent's first child when current is null. Without:
// the root when current is null, otherwise null.
qvXmlNode* qv_XmlDoc_NextChild(qvXmlDoc* doc, qvXmlNode* parent, qvXmlNode* current);
// The first element, in document order, among the parent's children (or the root when parent is null)
// and, when recursive, below them, whose prefix equals the prefix filter and whose local name equals
// the name filter (exact comparisons; a null filter accepts anything).
qvXmlNode* qv_XmlDoc_FindElement(qvXmlDoc* doc, qvXmlNode* parent, const std::u16string* prefix,
                                 const std::u16string* name, bool recursive);
// qv_XmlDoc_FindElement with the name widened, no prefix filter, recursive.
qvXmlNode* qv_XmlDoc_FindElementByName(qvXmlDoc* doc, qvXmlNode* parent, const char* name);
// The node's local name / prefix, cut on the first call and kept; null when it has none.
std::u16string* qv_XmlDoc_GetName(qvXmlDoc* doc, qvXmlNode* node);
std::u16string* qv_XmlDoc_GetPrefix(qvXmlDoc* doc, qvXmlNode* node);
// The local name narrowed (characters 255 and above become spaces), at most 31 characters and a
// terminator: the buffer holds 32.
void qv_XmlDoc_NameToBuffer(qvXmlDoc* doc, qvXmlNode* node, char* buffer);
// The prefix narrowed, at most capacity - 1 characters and a terminator.
void qv_XmlDoc_PrefixToBuffer(qvXmlDoc* doc, qvXmlNode* node, char* buffer, std::int32_t capacity);

// ---- Attributes ---------------------------------------------------------------------------------

// Builds the node's attribute list once.
void qv_XmlDoc_ParseAttributes(qvXmlDoc* doc, qvXmlNode* node);
// The first attribute (current null) or current's next.
qvXmlAttr* qv_XmlDoc_NextAttribute(qvXmlDoc* doc, qvXmlNode* node, qvXmlAttr* current);
// The first attribute named exactly name and, when a prefix is given, with exactly that prefix; without
// a prefix an attribute matches by name whatever its prefix.
qvXmlAttr* qv_XmlDoc_FindAttribute(qvXmlDoc* doc, qvXmlNode* node, const char* prefix, const char* name);
qvXmlAttr* qv_XmlDoc_FindAttributeW(qvXmlDoc* doc, qvXmlNode* node, const std::u16string* prefix,
                                    const std::u16string* name);
// The value of the attribute found by name (any prefix) converted with "%d" / "%f"; 0 when missing.
std::int32_t qv_XmlDoc_GetAttributeInt(qvXmlDoc* doc, qvXmlNode* node, const char* name);
float qv_XmlDoc_GetAttributeFloat(qvXmlDoc* doc, qvXmlNode* node, const char* name);
// The same for a given attribute; 0 for null.
std::int32_t qv_XmlDoc_AttributeInt(qvXmlDoc* doc, qvXmlAttr* attribute);
float qv_XmlDoc_AttributeFloat(qvXmlDoc* doc, qvXmlAttr* attribute);
// The record's strings; null for a null attribute.
std::u16string* qv_XmlDoc_AttributeName(qvXmlDoc* doc, qvXmlAttr* attribute);
std::u16string* qv_XmlDoc_AttributePrefix(qvXmlDoc* doc, qvXmlAttr* attribute);
std::u16string* qv_XmlDoc_AttributeValue(qvXmlDoc* doc, qvXmlAttr* attribute);
// The string narrowed into the buffer (characters 255 and above become spaces); an empty buffer when
// the attribute or the string is null. Return the buffer.
char* qv_XmlDoc_AttributeNameToBuffer(qvXmlDoc* doc, qvXmlAttr* attribute, char* buffer, std::int32_t capacity);
char* qv_XmlDoc_AttributePrefixToBuffer(qvXmlDoc* doc, qvXmlAttr* attribute, char* buffer, std::int32_t capacity);
char* qv_XmlDoc_AttributeValueToBuffer(qvXmlDoc* doc, qvXmlAttr* attribute, char* buffer, std::int32_t capacity);

// ---- Element text -------------------------------------------------------------------------------
// The text run of an element is the first non-empty stretch of its content before one of its child
// elements; when there is none, the stretch after the last child (or the whole content), possibly empty.

// Start and end of the text run; both 0 for an empty-element tag.
void qv_XmlDoc_TextRange(const qvXmlNode* node, std::int32_t& start, std::int32_t& end);
// The text run decoded into a new wide string; null for an empty-element tag.
std::u16string* qv_XmlDoc_GetText(qvXmlDoc* doc, qvXmlNode* node);
// The text run decoded and narrowed, at most capacity - 1 characters and a terminator; true when the
// whole run fit.
bool qv_XmlDoc_GetTextToBuffer(qvXmlDoc* doc, qvXmlNode* node, char* buffer, std::int32_t capacity);
// The text converted with "%d" / "%f"; true when exactly one value converted, else 0 and false.
bool qv_XmlDoc_GetTextInt(qvXmlDoc* doc, qvXmlNode* node, std::int32_t& value);
bool qv_XmlDoc_GetTextFloat(qvXmlDoc* doc, qvXmlNode* node, float& value);
// The characters from start up to end decoded by the character reader, at most 1024 of them.
std::u16string* qv_XmlDoc_Substring(qvXmlDoc* doc, std::int32_t start, std::int32_t end);
// Walks the element's content in order: each non-empty text run goes to on_text, each child element
// (only those whose prefix equals the filter, when one is given) to on_element. Returns the first
// non-zero call-back result, or 0.
std::int32_t qv_XmlDoc_ForEachContent(qvXmlDoc* doc, qvXmlNode* node, const std::u16string* prefix,
                                      qvXmlElementCallback on_element, qvXmlTextCallback on_text, void* user);

// ---- Switches -----------------------------------------------------------------------------------

// Both quote runs (double and single) on / off.
void qv_XmlDoc_QuoteRunsOn();
void qv_XmlDoc_QuoteRunsOff();
// The single-quote master switch: with it off, apostrophes are ordinary characters everywhere.
void qv_XmlDoc_SingleQuotesOn();
void qv_XmlDoc_SingleQuotesOff();
