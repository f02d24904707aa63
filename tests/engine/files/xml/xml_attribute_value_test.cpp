// Attribute lookup by name without regard to case, and the narrowing of the value it hands back.
#include <gtest/gtest.h>

#include <string>

#include "engine/files/xml/qv_XMLAttributeValue.h"

namespace xml_attribute_value_test {

using Attributes = QV::SAX::Attributes<QV::XMLWString>;

void AddAttribute(Attributes& attributes, const char16_t* name, const char16_t* value) {
    Attributes::Entry& entry = attributes.Append();
    entry.qName = name;
    entry.localName = name;
    entry.value = value;
}

TEST(XmlAttributeValue, FindsTheNameWithoutRegardToCase) {
    Attributes attributes;
    AddAttribute(attributes, u"type", u"engine");
    AddAttribute(attributes, u"NAME", u"Bonnet");
    std::string out = "kept";
    EXPECT_TRUE(XML_FindAttributeValue(attributes, u"name", out));
    EXPECT_EQ(out, "Bonnet");
    // A longer or shorter name is another name: the end of the text takes part in the comparison.
    out = "kept";
    EXPECT_FALSE(XML_FindAttributeValue(attributes, u"nam", out));
    EXPECT_FALSE(XML_FindAttributeValue(attributes, u"names", out));
    EXPECT_EQ(out, "kept");
}

TEST(XmlAttributeValue, NarrowsUnitsAbove255ToTheReplacementByte) {
    Attributes attributes;
    AddAttribute(attributes, u"name", u"A\u00e9\u4e2dZ");
    std::string out;
    ASSERT_TRUE(XML_FindAttributeValue(attributes, u"NaMe", out));
    EXPECT_EQ(out, std::string("A\xe9\xa4Z"));
    XML_GetAttributeValue(attributes, 5, out);
    EXPECT_EQ(out, "");
}

TEST(XmlAttributeValue, NoAttributesFindNothing) {
    Attributes attributes;
    std::string out = "kept";
    EXPECT_FALSE(XML_FindAttributeValue(attributes, u"name", out));
    EXPECT_EQ(out, "kept");
}

}  // namespace xml_attribute_value_test
