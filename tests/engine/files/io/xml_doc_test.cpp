// The light XML document reader: refusals, positions, the character reader, attributes, text runs,
// searches, ownership of its strings and its depth limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/xml/qv_XmlDoc.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_UTF8.h"
#include "engine/system/text/qv_WStringPool.h"
#include "files_test_support.h"

namespace xml_doc_test {

using qv_files_test::LogCapture;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

// Turns a null pointer into the visible text "<null>", so an expected value can tell "no string"
// from an empty one. It does not release the string, so it suits the strings that the document
// keeps.
std::string Utf8(const std::u16string* text) { return text ? qv_WStringToUTF8(*text) : std::string("<null>"); }

// Takes a string the reader handed out and releases it.
std::string Take(std::u16string* text) {
    // The copy has to be made first, because the string is gone after the delete below.
    const std::string utf8 = Utf8(text);
    qv_WString_Delete(text);
    return utf8;
}

// Holds one document at a time: each Load frees the previous one, so nodes and attributes taken
// from it must not be used afterwards.
class XmlDoc : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        // The reader's strings come from this pool, so it is set up before the first Load. A
        // failed ASSERT here also keeps the test body from running.
        ASSERT_EQ(qv_WString_PoolInit(), 0);
        ASSERT_FALSE(folder.Path().empty());
    }
    void TearDown() override {
        qv_XmlDoc_Free(doc);
        // The quote switch takes no document and outlasts the one it was used for. Turning it back
        // on keeps a test that switched it off from changing how later tests parse.
        qv_XmlDoc_SingleQuotesOn();
    }

    // Writes the text as name.xml and loads it (the loader replaces any extension by ".XML").
    qvXmlDoc* Load(const std::string& text, const std::string& name = "doc") {
        WriteBytes(folder / (name + ".xml"), text);
        qv_XmlDoc_Free(doc);
        // Asks for name.txt although the file on disk is name.xml, so each Load also exercises the
        // replaced extension. A refused text leaves doc null.
        doc = qv_XmlDoc_Load((folder / (name + ".txt")).c_str());
        return doc;
    }
    // With no parent the search covers the root and everything below it, and the first match in
    // document order is returned.
    qvXmlNode* Find(const char* name, qvXmlNode* parent = nullptr) {
        return qv_XmlDoc_FindElementByName(doc, parent, name);
    }
    // GetText hands its string over to the caller, hence Take. GetName and GetPrefix return
    // strings that the document keeps, and those go through Utf8 instead.
    std::string Text(qvXmlNode* node) { return Take(qv_XmlDoc_GetText(doc, node)); }
    std::string Name(qvXmlNode* node) {
        // NameToBuffer is given no size, so the caller must supply room for 32 characters: up to
        // 31 of the name and the closing zero.
        char buffer[32];
        qv_XmlDoc_NameToBuffer(doc, node, buffer);
        return buffer;
    }

    TempFolder folder;
    qvXmlDoc* doc = nullptr;
};

// The text must open with the five characters "<?xml", compared without case. Anything in front of
// them, even a byte-order mark or a blank, refuses the document, as does a text too short to hold
// them.
TEST_F(XmlDoc, OnlyTextsThatBeginWithTheDeclarationAreLoaded) {
    struct Case {
        const char* text;
        bool loads;
    } const cases[] = {
        {"<?xml version=\"1.0\"?><r/>", true},
        {"<?XmL version=\"1.0\"?><r/>", true},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><r/>", false},  // byte-order mark
        {" <?xml version=\"1.0\"?><r/>", false},
        {"\n<?xml version=\"1.0\"?><r/>", false},
        {"<r/>", false},
        {"<?xm", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Load(c.text) != nullptr, c.loads);
    }
    EXPECT_EQ(qv_XmlDoc_Load((folder / "missing.xml").c_str()), nullptr);
    EXPECT_EQ(qv_XmlDoc_Load(nullptr), nullptr);
    EXPECT_EQ(qv_XmlDoc_Free(nullptr), 0);
}

TEST_F(XmlDoc, NodesRecordPositionsOfTagsNamesAndContent) {
    // Positions count UTF-16 units from the start of the whole text. The declaration takes 21 and
    // the line break one, so "<root" starts at 22, its name runs from 23 to 27 and its content
    // starts at 34. End positions lie one past the last unit.
    const std::u16string text = u"<?xml version=\"1.0\"?>\n<root a=\"1\"><ss:Cell ss:Index=\"3\">t<Data/></ss:Cell></root>";
    ASSERT_NE(Load(qv_WStringToUTF8(text)), nullptr);
    EXPECT_EQ(doc->length, static_cast<std::int32_t>(text.size()));
    qvXmlNode* root = qv_XmlDoc_NextChild(doc, nullptr, nullptr);
    ASSERT_EQ(root, doc->root);
    // A null parent means the top level. The first call gives the root, and passing the root back
    // asks for its next sibling, which this text does not have.
    EXPECT_EQ(qv_XmlDoc_NextChild(doc, nullptr, root), nullptr);
    qvXmlNode* cell = qv_XmlDoc_NextChild(doc, root, nullptr);
    ASSERT_NE(cell, nullptr);
    qvXmlNode* data = cell->first_child;
    ASSERT_NE(data, nullptr);

    // Gives the first occurrence, so a piece must be chosen so that its first match is the place
    // meant.
    const auto at = [&](const char16_t* piece) { return static_cast<std::int32_t>(text.find(piece)); };
    EXPECT_EQ(root->element_start, at(u"<root"));
    EXPECT_EQ(root->content_start, at(u"<ss:Cell"));
    EXPECT_EQ(root->content_end, at(u"</root>"));
    EXPECT_EQ(root->element_end, static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(root->name_start, at(u"root"));
    EXPECT_EQ(root->name_end, at(u" a=\"1\""));
    // Zero stands for "no prefix". It cannot be mistaken for a real position, because the text
    // starts with the declaration there.
    EXPECT_EQ(root->prefix_start, 0);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(cell->parent, root);

    EXPECT_EQ(cell->prefix_start, at(u"ss:Cell"));
    EXPECT_EQ(cell->prefix_end, at(u":Cell"));
    EXPECT_EQ(cell->name_start, at(u"Cell "));
    EXPECT_EQ(Utf8(qv_XmlDoc_GetName(doc, cell)), "Cell");
    EXPECT_EQ(qv_XmlDoc_GetName(doc, cell), qv_XmlDoc_GetName(doc, cell));  // cut once and kept
    EXPECT_EQ(Utf8(qv_XmlDoc_GetPrefix(doc, cell)), "ss");
    EXPECT_EQ(qv_XmlDoc_GetPrefix(doc, root), nullptr);
    // Room for one character and the closing zero, so the prefix "ss" is cut to "s" and still
    // terminated.
    char prefix[2];
    qv_XmlDoc_PrefixToBuffer(doc, cell, prefix, sizeof prefix);
    EXPECT_STREQ(prefix, "s");

    // An empty-element tag: content start 0, no text, an empty buffer that fits.
    EXPECT_EQ(data->content_start, 0);
    // An empty-element tag ends right behind its "/>", which here is where the parent's end tag
    // starts.
    EXPECT_EQ(data->element_end, at(u"</ss:Cell>"));
    EXPECT_EQ(qv_XmlDoc_GetText(doc, data), nullptr);
    // Filled beforehand, so the empty result shows that the call wrote the terminator itself.
    char buffer[8] = "junk";
    EXPECT_TRUE(qv_XmlDoc_GetTextToBuffer(doc, data, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    // Starting at -1 shows that both ends are really set to 0 for an element without content.
    std::int32_t start = -1;
    std::int32_t end = -1;
    qv_XmlDoc_TextRange(data, start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
}

TEST_F(XmlDoc, CharacterReaderDecodesReferencesAndSkipsMarkup) {
    ASSERT_NE(Load("<?xml version=\"1.0\"?><r>"
                   "<a>a &lt; b &amp;&#65;</a>"
                   "<b>x&foo;y&#x42;&gt;&apos;&quot;</b>"
                   "<c><![CDATA[<raw> & \"]]>&amp;</c>"
                   "<d>one<!-- <no/> -->two<?pi data?>three</d>"
                   "<e>&#60;not/&#62;</e>"
                   "</r>"),
              nullptr);
    // &#65; is a decimal reference: 65 is "A".
    EXPECT_EQ(Text(Find("a")), "a < b &A");
    // The unknown reference &foo; vanishes from the text without ending it. &#x42; is hexadecimal,
    // 66 in decimal, which is "B".
    EXPECT_EQ(Text(Find("b")), "xyB>'\"");
    // Inside CDATA the "<", "&" and quote come through untouched. Decoding starts again behind
    // "]]>", so the following &amp; gives a single "&".
    EXPECT_EQ(Text(Find("c")), "<raw> & \"&");
    // Comments and processing instructions do not split a text run: the three pieces come back as
    // one string, and the <no/> in the comment is not an element.
    EXPECT_EQ(Text(Find("d")), "onetwothree");
    // A character reference to "<" is text, never a tag.
    EXPECT_EQ(Find("not"), nullptr);
    EXPECT_EQ(Text(Find("e")), "<not/>");
}

TEST_F(XmlDoc, QuotesHideMarkupInsideTagsButAreOrdinaryInText) {
    ASSERT_NE(Load("<?xml version=\"1.0\"?><r>"
                   "<a t=\"x>y\" u='it\"s' v=\"a&quot;b\" w=\"c:d\" s=\"Driver's\">He said \"hi\" and it's fine</a>"
                   "<after/></r>"),
              nullptr);
    qvXmlNode* a = Find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(Find("after"), nullptr);
    // The text of a has a lone apostrophe in "it's". If it opened a quoted run, the end tag </a>
    // would be hidden and after would no longer be a child of the root.
    EXPECT_EQ(Find("after")->parent, doc->root);
    const auto value = [&](const char* name) {
        return Utf8(qv_XmlDoc_AttributeValue(doc, qv_XmlDoc_FindAttribute(doc, a, nullptr, name)));
    };
    // The ">" between the quotes does not end the tag. Otherwise the value would be cut at "x" and
    // the later attributes would turn into text.
    EXPECT_EQ(value("t"), "x>y");
    // A run ends at the same kind of quote that began it, so the other kind inside it is plain
    // content.
    EXPECT_EQ(value("u"), "it\"s");
    EXPECT_EQ(value("v"), "a&quot;b");  // kept as written
    EXPECT_EQ(value("w"), "c:d");
    EXPECT_EQ(value("s"), "Driver's");
    // Reading attributes leaves text reading as it was: quotes in text stay ordinary.
    EXPECT_EQ(Text(a), "He said \"hi\" and it's fine");
}

TEST_F(XmlDoc, AttributesByNameAndPrefix) {
    ASSERT_NE(Load("<?xml version=\"1.0\"?><w ss:Name=\"Sheet\" Name=\"plain\" n=\"-12\" f=\"2.5\" bad=\"abc\" "
                   "x:Name=\"other\" e=\"\"/>"),
              nullptr);
    qvXmlNode* w = doc->root;
    std::vector<std::string> order;
    // Passing null starts at the first attribute, and passing the last result moves on by one. The
    // order is that of the tag.
    for (qvXmlAttr* attribute = qv_XmlDoc_NextAttribute(doc, w, nullptr); attribute;
         attribute = qv_XmlDoc_NextAttribute(doc, w, attribute)) {
        // Utf8 keeps missing and empty apart: an attribute without a prefix shows "<null>", while
        // e="" shows nothing behind the "=".
        order.push_back(Utf8(attribute->prefix) + "|" + Utf8(attribute->name) + "=" + Utf8(attribute->value));
        EXPECT_EQ(attribute->owner, w);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ss|Name=Sheet", "<null>|Name=plain", "<null>|n=-12", "<null>|f=2.5",
                                               "<null>|bad=abc", "x|Name=other", "<null>|e="}));

    // By name alone the first of any prefix; with a prefix only that prefix, skipping unprefixed ones.
    EXPECT_EQ(Utf8(qv_XmlDoc_FindAttribute(doc, w, nullptr, "Name")->value), "Sheet");
    EXPECT_EQ(Utf8(qv_XmlDoc_FindAttribute(doc, w, "ss", "Name")->value), "Sheet");
    EXPECT_EQ(Utf8(qv_XmlDoc_FindAttribute(doc, w, "x", "Name")->value), "other");
    EXPECT_EQ(qv_XmlDoc_FindAttribute(doc, w, "ss", "n"), nullptr);
    EXPECT_EQ(qv_XmlDoc_FindAttribute(doc, w, nullptr, "name"), nullptr);  // exact case
    // The name is required. Without one nothing is found, even though w has attributes.
    EXPECT_EQ(qv_XmlDoc_FindAttribute(doc, w, nullptr, nullptr), nullptr);
    const std::u16string x = u"x";
    const std::u16string name = u"Name";
    EXPECT_EQ(Utf8(qv_XmlDoc_FindAttributeW(doc, w, &x, &name)->value), "other");
    EXPECT_EQ(qv_XmlDoc_FindAttributeW(doc, w, &x, nullptr), nullptr);

    EXPECT_EQ(qv_XmlDoc_GetAttributeInt(doc, w, "n"), -12);
    EXPECT_FLOAT_EQ(qv_XmlDoc_GetAttributeFloat(doc, w, "f"), 2.5f);
    // A value that is no number gives 0, and so do a missing attribute and a null one. A caller
    // that must tell these from a real 0 has to look for the attribute first.
    EXPECT_EQ(qv_XmlDoc_GetAttributeInt(doc, w, "bad"), 0);
    EXPECT_EQ(qv_XmlDoc_GetAttributeInt(doc, w, "missing"), 0);
    EXPECT_EQ(qv_XmlDoc_AttributeInt(doc, nullptr), 0);

    char buffer[4];
    EXPECT_STREQ(qv_XmlDoc_AttributeValueToBuffer(doc, qv_XmlDoc_FindAttribute(doc, w, nullptr, "bad"), buffer, 4), "abc");
    // The size includes the closing zero, so four places keep three characters: "Sheet" becomes
    // "She", while "abc" above fits whole.
    EXPECT_STREQ(qv_XmlDoc_AttributeValueToBuffer(doc, qv_XmlDoc_FindAttribute(doc, w, "ss", "Name"), buffer, 4), "She");
    // Neither a missing prefix nor a null attribute gives a null pointer here; the result is an
    // empty string that can be used directly.
    EXPECT_STREQ(qv_XmlDoc_AttributePrefixToBuffer(doc, qv_XmlDoc_FindAttribute(doc, w, nullptr, "n"), buffer, 4), "");
    EXPECT_STREQ(qv_XmlDoc_AttributeNameToBuffer(doc, nullptr, buffer, 4), "");
}

TEST_F(XmlDoc, TextRunsAndContentWalk) {
    ASSERT_NE(Load("<?xml version=\"1.0\"?><r>"
                   "<a>text<child/>more</a>"
                   "<b><x/>mid<y/>end</b>"
                   "<c><x/><y/></c>"
                   "<d>  42 </d><f>1.5</f><n>abc</n>"
                   "<m>lead<p:one/>between<two/><p:three/>tail</m>"
                   "</r>"),
              nullptr);
    // Only the first text run is returned: "more" behind the child element is left out.
    EXPECT_EQ(Text(Find("a")), "text");
    // Child elements in front of the first text are passed over, so the run between x and y is
    // found.
    EXPECT_EQ(Text(Find("b")), "mid");
    // Content without text gives an empty string and not null, since Utf8 would show null as
    // "<null>". An empty-element tag, in contrast, does return null.
    EXPECT_EQ(Text(Find("c")), "");

    std::int32_t number = -1;
    // The blanks around the digits do not make the number fail.
    EXPECT_TRUE(qv_XmlDoc_GetTextInt(doc, Find("d"), number));
    EXPECT_EQ(number, 42);
    float real = -1.0f;
    EXPECT_TRUE(qv_XmlDoc_GetTextFloat(doc, Find("f"), real));
    EXPECT_FLOAT_EQ(real, 1.5f);
    // Set to 7 beforehand to show that a failed conversion stores 0 and does not leave the old
    // value.
    number = 7;
    EXPECT_FALSE(qv_XmlDoc_GetTextInt(doc, Find("n"), number));
    EXPECT_EQ(number, 0);

    char small[4];
    // "abc" needs four places with its zero. With three the call reports false but still leaves
    // the terminated start "ab".
    EXPECT_FALSE(qv_XmlDoc_GetTextToBuffer(doc, Find("n"), small, 3));
    EXPECT_STREQ(small, "ab");
    EXPECT_TRUE(qv_XmlDoc_GetTextToBuffer(doc, Find("n"), small, 4));
    EXPECT_STREQ(small, "abc");

    // The call-backs below are lambdas without captures, so their state travels through the user
    // pointer as this struct.
    struct Walk {
        std::vector<std::string> seen;
        std::string stop_at;
    } walk;
    const auto on_element = [](qvXmlDoc* d, qvXmlNode* node, void* user) -> std::int32_t {
        auto* w = static_cast<Walk*>(user);
        char name[32];
        qv_XmlDoc_NameToBuffer(d, node, name);
        w->seen.push_back(std::string("<") + name + ">");
        // Any answer other than 0 ends the walk and becomes the result of ForEachContent; the 5 is
        // an arbitrary marker that the last walk looks for.
        return w->stop_at == name ? 5 : 0;
    };
    const auto on_text = [](qvXmlDoc*, std::u16string* text, void* user) -> std::int32_t {
        // The call-back owns the text it is given, so it has to release it.
        static_cast<Walk*>(user)->seen.push_back(Take(text));
        return 0;
    };
    EXPECT_EQ(qv_XmlDoc_ForEachContent(doc, Find("m"), nullptr, on_element, on_text, &walk), 0);
    EXPECT_EQ(walk.seen, (std::vector<std::string>{"lead", "<one>", "between", "<two>", "<three>", "tail"}));

    walk.seen.clear();
    const std::u16string p = u"p";
    // The prefix filters elements and leaves text alone. <two/> has no prefix and is skipped, yet
    // "between" is still reported once.
    EXPECT_EQ(qv_XmlDoc_ForEachContent(doc, Find("m"), &p, on_element, on_text, &walk), 0);
    EXPECT_EQ(walk.seen, (std::vector<std::string>{"lead", "<one>", "between", "<three>", "tail"}));

    walk.seen.clear();
    walk.stop_at = "two";
    EXPECT_EQ(qv_XmlDoc_ForEachContent(doc, Find("m"), nullptr, on_element, on_text, &walk), 5);
    EXPECT_EQ(walk.seen.back(), "<two>");
    // The first x in the document is an empty element, so there is no content to walk and the
    // result is 0.
    EXPECT_EQ(qv_XmlDoc_ForEachContent(doc, Find("x"), nullptr, on_element, on_text, &walk), 0);
}

// A text run that ends in markup the character reader passes over must not take the end tag's "<".
TEST_F(XmlDoc, TextRunsEndingInCommentsCdataOrInstructionsEndAtTheirText) {
    ASSERT_NE(Load("<?xml version=\"1.0\"?><r>"
                   "<a>text<![CDATA[x]]></a><b>t<!-- c --></b><c>t<?pi x?></c>"
                   "<d>one<!-- c --><e/>two<![CDATA[]]></d></r>"),
              nullptr);
    // The CDATA part belongs to the same run as the text before it, giving one string of five
    // characters.
    EXPECT_EQ(Text(Find("a")), "textx");
    EXPECT_EQ(Text(Find("b")), "t");
    EXPECT_EQ(Text(Find("c")), "t");
    char buffer[6];
    // With a stray "<" the run would be six characters and would no longer fit, so this size
    // checks the end of the run exactly.
    EXPECT_TRUE(qv_XmlDoc_GetTextToBuffer(doc, Find("a"), buffer, sizeof buffer));  // five characters fit
    EXPECT_STREQ(buffer, "textx");
    std::int32_t start = 0;
    std::int32_t end = 0;
    qv_XmlDoc_TextRange(Find("b"), start, end);
    EXPECT_EQ(Take(qv_XmlDoc_Substring(doc, start, end)), "t");
    std::vector<std::string> texts;
    const auto on_text = [](qvXmlDoc*, std::u16string* text, void* user) -> std::int32_t {
        static_cast<std::vector<std::string>*>(user)->push_back(Take(text));
        return 0;
    };
    // A null element call-back is accepted. <e/> still separates the two runs although nobody is
    // told about it, and the empty CDATA at the end adds no text of its own.
    qv_XmlDoc_ForEachContent(doc, Find("d"), nullptr, nullptr, on_text, &texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
}

TEST_F(XmlDoc, SearchesRunDepthFirstInDocumentOrder) {
    ASSERT_NE(Load("<?xml version=\"1.0\"?><Workbook><a><Row id=\"deep\"/></a><Row id=\"shallow\"/>"
                   "<ss:Row id=\"prefixed\"/><x:Row id=\"other\"/></Workbook><Second/>"),
              nullptr);
    const auto id = [&](qvXmlNode* node) {
        return node ? Utf8(qv_XmlDoc_FindAttribute(doc, node, nullptr, "id")->value) : std::string("none");
    };
    const std::u16string row = u"Row";
    const std::u16string ss = u"ss";
    // The first child a is searched to the bottom before its sibling is looked at, so the nested
    // Row comes first.
    EXPECT_EQ(id(Find("Row")), "deep");
    // With false only the direct children of the parent are compared, which leaves out the Row
    // inside a.
    EXPECT_EQ(id(qv_XmlDoc_FindElement(doc, doc->root, nullptr, &row, false)), "shallow");
    EXPECT_EQ(id(qv_XmlDoc_FindElement(doc, doc->root, &ss, &row, true)), "prefixed");
    // A null name matches any name, so this finds the first element with the prefix.
    EXPECT_EQ(id(qv_XmlDoc_FindElement(doc, doc->root, &ss, nullptr, true)), "prefixed");
    EXPECT_EQ(Find("row"), nullptr);  // exact case
    // Without a parent only the root and what lies below it are searched; its siblings are not.
    EXPECT_EQ(Find("Second"), nullptr);
    // Second was built as a sibling of the root. This shows that Find missed it because of where
    // it searches and not because the reader dropped it.
    EXPECT_NE(doc->root->next, nullptr);
    EXPECT_EQ(Name(Find("Workbook")), "Workbook");
}

TEST_F(XmlDoc, NameBufferKeepsThirtyOneCharactersAndSubstringsAThousandTwentyFour) {
    const std::string long_name(40, 'n');
    std::string body(3000, 'b');
    ASSERT_NE(Load("<?xml version=\"1.0\"?><" + long_name + ">" + body + "</" + long_name + ">"), nullptr);
    // The name in the tag has 40 characters; 31 and the terminator fill the fixture's buffer of
    // 32.
    EXPECT_EQ(Name(doc->root), std::string(31, 'n'));
    EXPECT_EQ(Text(doc->root), body);
    // Substring stops after 1024 of the 3000 characters. Long text therefore has to be read with
    // GetText, which returns it whole.
    EXPECT_EQ(Take(qv_XmlDoc_Substring(doc, doc->root->content_start, doc->root->content_end)), std::string(1024, 'b'));
}

TEST_F(XmlDoc, SingleQuoteSwitchMakesApostrophesOrdinary) {
    // With the switch off an apostrophe in a tag does not start a run, so a ">" after it ends the tag.
    const std::string text = "<?xml version=\"1.0\"?><r><a t='x>y'/><b/></r>";
    ASSERT_NE(Load(text), nullptr);
    EXPECT_NE(Find("b"), nullptr);
    EXPECT_EQ(Find("y"), nullptr);
    // The switch acts while a text is being parsed, so it is thrown before the second Load.
    qv_XmlDoc_SingleQuotesOff();
    ASSERT_NE(Load(text, "again"), nullptr);
    // The tag now ends at the ">" inside the value. That ">" is at position 31, so the content of
    // a starts at 32, with the "y".
    EXPECT_EQ(doc->root->first_child->content_start, static_cast<std::int32_t>(text.find("y'/>")));
}

TEST_F(XmlDoc, DocumentReleasesEveryStringItKept) {
    const std::string text = "<?xml version=\"1.0\"?><p:r a=\"1\" q:b=\"2\"><p:c d=\"3\">t</p:c></p:r>";
    ASSERT_NE(Load(text), nullptr);  // the first load also fills the file layer's folder cache
    qv_XmlDoc_Free(doc);
    doc = nullptr;
    // The counts are taken after one load and free, so that what stays allocated from the first
    // use is already included.
    const int pool = qv_WString_PoolIndex();
    const int in_use = qv_MemPool_GetInUse(pool);
    const std::uint64_t blocks = qv_Mem_BlocksInUse();
    ASSERT_NE(Load(text), nullptr);
    // Names, prefixes and attributes are cut on demand and then kept by the document. Asking for
    // them on both nodes gives Free something to release.
    for (qvXmlNode* node : {doc->root, doc->root->first_child}) {
        qv_XmlDoc_GetName(doc, node);
        qv_XmlDoc_GetPrefix(doc, node);
        qv_XmlDoc_ParseAttributes(doc, node);
    }
    // The two nodes hold eleven strings: two names, two prefixes, five for the attributes of p:r
    // and two for d. The bound shows that they really were taken from the pool.
    EXPECT_GT(qv_MemPool_GetInUse(pool), in_use + 8);
    qv_XmlDoc_Free(doc);
    doc = nullptr;
    // The pool count covers the strings, the block count below the remaining memory of the
    // document.
    EXPECT_EQ(qv_MemPool_GetInUse(pool), in_use);
    EXPECT_EQ(qv_Mem_BlocksInUse(), blocks);
}

TEST_F(XmlDoc, DeepNestingEndsTheBuildWithALoggedError) {
    std::string text = "<?xml version=\"1.0\"?>";
    const int depth = 100000;
    // Each level adds seven characters, "<e>" and "</e>", so eight per level is enough to build
    // the text without growing it again.
    text.reserve(text.size() + depth * 8);
    for (int i = 0; i < depth; ++i) text += "<e>";
    for (int i = 0; i < depth; ++i) text += "</e>";
    LogCapture log;
    // Reaching the limit is no refusal: the elements built so far are kept and the document is
    // returned.
    ASSERT_NE(Load(text), nullptr);
    EXPECT_NE(log.Lines().find("qv_XmlDoc_Load : elements nested deeper than 1024 in "), std::string::npos);
    int levels = 0;
    // Each element has a single child, so following first_child counts the depth of the tree.
    for (qvXmlNode* node = doc->root; node; node = node->first_child) ++levels;
    EXPECT_EQ(levels, kQvXmlDocMaxDepth);
    const std::u16string e = u"missing";
    // A name that does not occur makes the search visit the whole tree, so this also covers a
    // search down to the deepest level allowed.
    EXPECT_EQ(qv_XmlDoc_FindElement(doc, nullptr, nullptr, &e, true), nullptr);
}

}  // namespace xml_doc_test
