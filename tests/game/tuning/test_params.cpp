/*
 * Holds the property tables that connect the members of two small parameter classes to their
 * script methods, codecs and defaults. Each class info wraps one table, and the class's
 * constructor passes it to the base before calling Construct.
 */
#include "test_params.h"

namespace {

// A name's position is the number the property stores: "tic" is 0, the default, and "toe" is 3.
const char* const kModeNames[] = {"tic", "tac", "tic_tac_y", "toe"};

constexpr PropertyRow kTestRows[] = {
    QV_PROPERTY_FLOAT(CTestParams, Speed, 0),
    QV_PROPERTY_FLOAT(CTestParams, F, 0.25),
    QV_PROPERTY_S32(CTestParams, Count, 3),
    QV_PROPERTY_U32(CTestParams, Units, 7),
    QV_PROPERTY_BOOL(CTestParams, Enabled, 1),
    QV_PROPERTY_TEXT(CTestParams, Label, "none"),
    QV_PROPERTY_WIDE_TEXT(CTestParams, Title, u"wide"),
    QV_PROPERTY_V2(CTestParams, Offset, 1, 2),
    QV_PROPERTY_V3(CTestParams, COM, 0, 0, 0),
    QV_PROPERTY_V3_PAIR(CTestParams, Span, 1, 1, 1),
    QV_PROPERTY_COLOUR(CTestParams, Tint, 1, 1, 1, 1),
    QV_PROPERTY_FLOATS(CTestParams, Triple),
    QV_PROPERTY_NAMED(CTestParams, Mode, CTestParams::kModes, 0),
    QV_PROPERTY_CONTAINER(CTestParams, L, kGet, kQvParamListCodec_Float),
    QV_PROPERTY_CONTAINER(CTestParams, Names, kNameOnly, kQvParamListCodec_Text),
    QV_PROPERTY_CONTAINER(CTestParams, M, kGet, kQvParamMapCodec_S32_S32),
    QV_PROPERTY_CONTAINER(CTestParams, FM, kGet, kQvParamMapCodec_Float_Float),
    QV_PROPERTY_CONTAINER(CTestParams, T, kTest, kQvParamMapCodec_Text_Float),
    QV_PROPERTY_CONTAINER(CTestParams, S, kNone, kQvParamSetCodec_S32),
};

constexpr PropertyRow kOtherRows[] = {
    QV_PROPERTY_FLOAT(COtherParams, Speed, 0),
};

}  // namespace

// The count must match the array above, because the round-trip sweep takes count - 1 as the index
// of the last name.
const PropertyNameTable CTestParams::kModes = {kModeNames, 4};
const PropertyClassInfo CTestParams::kClassInfo = QV_PARAMETER_CLASS_INFO(CTestParams, true, kTestRows);
const PropertyClassInfo COtherParams::kClassInfo = QV_PARAMETER_CLASS_INFO(COtherParams, false, kOtherRows);
