// Accessor values: scalars in the payload, text and vectors in a shared buffer released exactly once.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/scripting/binding/qv_AccessorValue.h"
#include "engine/system/containers/qv_Buffer8.h"

namespace accessor_value_test {

TEST(AccessorValues, TextIsSharedByCopiesAndFreedByTheLastRelease) {
    qvAccessorValue text;
    text.FromText("cloud");
    qvAccessorValue copy;
    copy.Copy(text);
    EXPECT_EQ(copy.GetData(), text.GetData());  // one buffer
    text.Release();
    EXPECT_EQ(text.tag(), qvAccessorValue::kEmpty);
    EXPECT_STREQ(copy.GetText(), "cloud");  // still held by the copy
    qv_Value_Release(&copy);
    EXPECT_EQ(copy.GetText(), nullptr);
    qv_Value_Release(&copy);  // released values hold nothing: a second release does nothing

    // Storing into a value releases what it held; copying a value onto one sharing its buffer keeps it.
    qvAccessorValue a;
    a.FromText("a");
    qvAccessorValue b(a);
    b = a;
    a.SetFloat(2.0f);
    EXPECT_STREQ(b.GetText(), "a");
    EXPECT_EQ(a.AsFloat(), 2.0f);
}

TEST(AccessorValues, TagsAndTheirReads) {
    qvAccessorValue value;
    value.SetFloat(1.5f);
    EXPECT_EQ(value.tag(), qvAccessorValue::kFloat);
    EXPECT_EQ(value.GetText(), nullptr);
    EXPECT_EQ(value.GetData(), nullptr);
    value.SetInt(-3);
    EXPECT_EQ(value.AsFloat(), -3.0f);
    value.SetBool(true);
    EXPECT_EQ(value.payload() & 0xFF, 1u);

    value.FromText("");
    ASSERT_EQ(value.GetSize(), 1u);  // the terminating zero alone
    EXPECT_EQ(value.GetText()[0], '\0');
    value.FromText(nullptr);
    EXPECT_STREQ(value.GetText(), "");

    value.SetVector3({1, 2, 3});
    EXPECT_EQ(value.tag(), qvAccessorValue::kBytes12);
    qvV3 v{};
    EXPECT_TRUE(value.CopyBytesTo(&v, qvAccessorValue::kBytes12, sizeof v));
    EXPECT_EQ(v.z, 3.0f);
    qvV2 small{};
    EXPECT_FALSE(value.CopyBytesTo(&small, qvAccessorValue::kBytes8, sizeof small));
    value.SetEmpty();
    EXPECT_EQ(value.tag(), qvAccessorValue::kEmpty);
}

TEST(AccessorValues, BuffersAreCopiesOrZeros) {
    const char bytes[4] = {1, 2, 3, 4};
    Buffer8* copy = qv_Buffer8_Create(4, bytes);
    ASSERT_EQ(copy->GetSize(), 4u);
    EXPECT_EQ(std::memcmp(copy->GetData(), bytes, 4), 0);
    copy->Release();
    Buffer8* zeros = qv_Buffer8_Create(3, nullptr);
    EXPECT_EQ(zeros->GetData()[0] + zeros->GetData()[1] + zeros->GetData()[2], 0);
    zeros->Release();
}

}  // namespace accessor_value_test
