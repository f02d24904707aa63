/*
 * Lists a weld joint's script properties in one table, hands it to the base class, and gives a new
 * joint a location that marks it as not yet placed.
 */
#include "game/tuning/structure/CWeldJointParameters.h"

#include <iterator>

#include "game/tuning/PropertyDeclare.h"

namespace {

#define QV_WJ CWeldJointParameters
constexpr PropertyRow kWeldJointRows[] = {
    QV_PROPERTY_BOOL(QV_WJ, Hinge, 0),
    QV_PROPERTY_BOOL(QV_WJ, BallJoint, 0),
    QV_PROPERTY_BOOL(QV_WJ, UJ, 0),
    QV_PROPERTY_FLOAT(QV_WJ, MinTwistLimit, 0),
    QV_PROPERTY_FLOAT(QV_WJ, MaxTwistLimit, 0),
    QV_PROPERTY_FLOAT(QV_WJ, MinLimit, 0),
    QV_PROPERTY_FLOAT(QV_WJ, MaxLimit, 0),
    QV_PROPERTY_FLOAT(QV_WJ, MinLimit2, 0),
    QV_PROPERTY_FLOAT(QV_WJ, MaxLimit2, 0),
    QV_PROPERTY_BOOL(QV_WJ, Slide, 0),
    QV_PROPERTY_CONTAINER(QV_WJ, FlapSpring, kGet, kQvParamMapCodec_S32_Float),
    QV_PROPERTY_FLOAT(QV_WJ, Weakness, 0),
    QV_PROPERTY_FLOAT(QV_WJ, TorqueWeakness, 0),
    QV_PROPERTY_V3(QV_WJ, JointAxis, 0, 0, 0),
    QV_PROPERTY_V3(QV_WJ, JointNormal, 0, 0, 0),
    QV_PROPERTY_V3(QV_WJ, JointLocation, 0, 0, 0),
};
#undef QV_WJ
static_assert(std::size(kWeldJointRows) == 16, "the weld joint parameters changed");

}  // namespace

const PropertyClassInfo CWeldJointParameters::kClassInfo =
    QV_PARAMETER_CLASS_INFO(CWeldJointParameters, false, kWeldJointRows);

CWeldJointParameters::CWeldJointParameters() : CParameterObject(kClassInfo) { Construct(); }

// A zero location could be a real place, so all three coordinates start at 10000 and an unplaced
// joint can be told from one at the origin. JointAxis and JointNormal stay zero vectors, which
// have no direction, until data fills them.
void CWeldJointParameters::SetDefaults() {
    Set(JointLocation, qvV3{kQvJointLocationUnset, kQvJointLocationUnset, kQvJointLocationUnset});
}
