// The shape, form and joint blocks of the dynamics descriptions, text form.
#include "engine/dynamics/descriptions/qv_DynBlocks.h"

#include "engine/dynamics/labels/qv_DynLabels.h"
#include "engine/dynamics/descriptions/qv_DynTextOut.h"
#include "engine/dynamics/failures/qv_InstanceLibrary.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/hull/qv_Hull.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsText.h"
#include "engine/system/objects/qv_CallbackRegistry.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Turns shape, form and joint blocks into objects and back again, as lines of text. The readers
// pull lines through the script's one cursor, build each form or shape behind an owning pointer or
// an explicit release, and hand out the bare pointer only once the whole block has parsed. The
// writers print into the caller's buffer through qvDynTextOut, whose Result becomes the answer.
// Shapes nest forms in both directions: the shape reader calls the form reader per form, and the
// shape writer lets the form writer work in the room that is left. A change to the order of lines
// in a writer needs the same change in its reader.
constexpr const char* kQvGroupsMarker = "form_collision_groups";
// Negative, so that neither value can be mistaken for an index into qv_FormKindNames. The rounded
// box needs a kind of its own while reading because its value lines differ; the form it makes is
// an ordinary QV_FORM_ROUNDED_POLYHEDRON.
constexpr int kQvKindRoundedAlignedCuboid = -2;
constexpr int kQvKindNone = -1;

// A failed block puts the cursor back where the block began: the number readers consume the line they
// refuse, which may be the next entry's tag, and a section reader goes on from the cursor.
class qvBlockStart {
public:
    // The position is taken at construction, so a guard has to be declared before the block's
    // first line is read.
    explicit qvBlockStart(qvScript* script) : m_script(script), m_position(qv_Scripting_GetPosition(script)) {}
    // Runs on each return path that did not go through Keep, which is why the readers can simply
    // return an error code.
    ~qvBlockStart() {
        if (!m_kept) qv_Scripting_SetPosition(m_script, m_position);
    }
    // A copy would carry its own m_kept and could rewind a block that the other guard had kept.
    qvBlockStart(const qvBlockStart&) = delete;
    qvBlockStart& operator=(const qvBlockStart&) = delete;
    // The block was read: the cursor stays after it. 0.
    int Keep() const {
        m_kept = true;
        return 0;
    }

private:
    qvScript* m_script;
    std::int32_t m_position;
    // Mutable because the readers declare their guards const and still call Keep on them.
    mutable bool m_kept = false;
};

// Forms are counted references: an early return drops the half-read form through Release, not
// delete.
struct qvFormRelease {
    void operator()(qvForm* form) const { form->Release(); }
};
using qvFormPtr = std::unique_ptr<qvForm, qvFormRelease>;

// The index in qv_FormKindNames is the kind value itself, so the table must stay in the order of
// the kind constants. Case is ignored. The two names that are read but never written are tried
// after the table.
int QvKindOf(const char* name) {
    for (int kind = 0; kind < kQvFormKinds; ++kind) {
        if (strcasecmp(name, qv_FormKindNames[kind]) == 0) return kind;
    }
    if (strcasecmp(name, "RoundedPolyhedronCrushableCuboid") == 0) return QV_FORM_ROUNDED_POLYHEDRON;
    if (strcasecmp(name, "RoundedAlignedCuboid") == 0) return kQvKindRoundedAlignedCuboid;
    return kQvKindNone;
}

bool QvReadV3(qvScript* script, qvV3* v) { return qv_Scripting_ReadVector3(script, v->x, v->y, v->z); }

// A count line within 0..limit.
bool QvReadCount(qvScript* script, int limit, int* out) {
    std::int32_t n = 0;
    // The limit itself is allowed, and *out is left untouched on failure.
    if (!qv_Scripting_ReadInt(script, n) || n < 0 || n > limit) return false;
    *out = n;
    return true;
}

// A polyhedral form of n points read from n vector lines; null when a line is missing.
qvFormPtr QvReadPoints(qvScript* script, int kind, int n) {
    qvFormPtr form(qv_Form_New(kind, n, 0, 0));
    if (!form) return nullptr;
    for (int i = 0; i < n; ++i) {
        // The form already holds the points read so far; returning null lets qvFormPtr release it.
        if (!QvReadV3(script, &form->poly.points[i])) return nullptr;
    }
    return form;
}

// Shared by polyhedra, polygons and, after their radius, rounded polyhedra. A count of 0 is
// refused here although QvReadCount accepts it, so no such form is read without points.
qvFormPtr QvReadPolyhedral(qvScript* script, int kind) {
    int n = 0;
    if (!QvReadCount(script, kQvHullMaxCount, &n) || n == 0) return nullptr;
    return QvReadPoints(script, kind, n);
}

// Points, then the edge count and the edges. A missing edge count (the next line is an entry or header)
// leaves the frame without edges.
qvFormPtr QvReadWireFrame(qvScript* script) {
    int n = 0;
    if (!QvReadCount(script, kQvHullMaxCount, &n) || n == 0) return nullptr;
    // The points wait in a vector because qv_Form_New needs the edge count as well, and that comes
    // after the points in the text.
    std::vector<qvV3> points(static_cast<std::size_t>(n));
    for (qvV3& p : points) {
        if (!QvReadV3(script, &p)) return nullptr;
    }
    // Remembered because a failed integer read consumes the line, which may belong to whatever
    // follows the frame.
    const std::int32_t before = qv_Scripting_GetPosition(script);
    std::int32_t m = 0;
    if (!qv_Scripting_ReadInt(script, m)) {
        qv_Scripting_SetPosition(script, before);
        m = 0;
    } else if (m < 0 || m > kQvHullMaxCount) {
        // A number that is present but out of range is an error, unlike a missing one.
        return nullptr;
    }
    // A frame without edges still asks for room for one; num_edges is set from m below, so it
    // reports 0 all the same.
    qvFormPtr form(qv_Form_New(QV_FORM_WIREFRAME, n, m > 0 ? m : 1));
    if (!form) return nullptr;
    std::memcpy(form->poly.points, points.data(), sizeof(qvV3) * points.size());
    for (std::int32_t i = 0; i < m; ++i) {
        std::int32_t a = 0, b = 0;
        // Indices are checked before they are narrowed to 16 bits. With 4 points, 0 to 3 are
        // accepted and 4 refuses the whole frame.
        if (!qv_Scripting_ReadInt2(script, a, b) || a < 0 || b < 0 || a >= n || b >= n) return nullptr;
        form->poly.edges[i] = {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b)};
    }
    form->poly.num_edges = static_cast<std::int16_t>(m);
    return form;
}

// Builds the eight corners of a box pulled in by the radius on each side, so that rounding them by
// the radius reaches the given box again.
qvFormPtr QvReadRoundedBox(qvScript* script) {
    float r = 0.0f;
    qvBox box{};
    if (!qv_Scripting_ReadFloat(script, r) || !QvReadV3(script, &box.min) || !QvReadV3(script, &box.max)) return nullptr;
    qvFormPtr form(qv_Form_New(QV_FORM_ROUNDED_POLYHEDRON, 8, 0, 0));
    if (!form) return nullptr;
    // For a minimum of 0, a maximum of 10 and a radius of 1, the corner coordinates are 1 and 9.
    const float x[2] = {box.min.x + r, box.max.x - r};
    const float y[2] = {box.min.y + r, box.max.y - r};
    const float z[2] = {box.min.z + r, box.max.z - r};
    // The bits of c choose the side on each axis: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5
    // (binary 101) is high x, low y, high z.
    for (int c = 0; c < 8; ++c) form->poly.points[c] = {x[c & 1], y[(c >> 1) & 1], z[(c >> 2) & 1]};
    form->poly.rounding = r;
    return form;
}

// The kind's value lines into a new form; null for a missing or malformed value.
qvFormPtr QvReadKind(qvScript* script, int kind) {
    // Each case must take exactly the lines that QvWriteKind prints for that kind, in the same
    // order, since nothing in the text marks where one value ends and the next begins.
    switch (kind) {
        case QV_FORM_ALIGNED_CUBOID: {
            qvFormPtr form(qv_Form_New(kind));
            if (!QvReadV3(script, &form->poly.bounds.min) || !QvReadV3(script, &form->poly.bounds.max)) return nullptr;
            return form;
        }
        case QV_FORM_POLYHEDRON:
        case QV_FORM_POLYGON:
            return QvReadPolyhedral(script, kind);
        case QV_FORM_WIREFRAME:
            return QvReadWireFrame(script);
        case QV_FORM_SPHERE: {
            qvFormPtr form(qv_Form_New(kind));
            if (!QvReadV3(script, &form->sphere.centre) || !qv_Scripting_ReadFloat(script, form->sphere.radius)) {
                return nullptr;
            }
            return form;
        }
        case QV_FORM_TICTAC: {
            qvFormPtr form(qv_Form_New(kind));
            if (!QvReadV3(script, &form->tictac.end0) || !QvReadV3(script, &form->tictac.end1) ||
                !qv_Scripting_ReadFloat(script, form->tictac.radius)) {
                return nullptr;
            }
            return form;
        }
        case QV_FORM_CUBOID: {
            qvFormPtr form(qv_Form_New(kind));
            qvFormCuboid& c = form->cuboid;
            if (!QvReadV3(script, &c.local_box.min) || !QvReadV3(script, &c.local_box.max)) return nullptr;
            // The placement follows the local box, one line of three numbers for each row of the
            // matrix.
            for (auto& row : c.matrix.m) {
                if (!qv_Scripting_ReadVector3(script, row)) return nullptr;
            }
            return form;
        }
        case QV_FORM_ALIGNED_HALF_SPACE: {
            // The axis is written as a name, not as a number; its place in qv_FormAxisNames is the
            // value stored in the form.
            const char* line = qv_Scripting_ReadValueLine(script);
            if (!line) return nullptr;
            int axis = -1;
            for (int a = 0; a < 6; ++a) {
                if (strcasecmp(line, qv_FormAxisNames[a]) == 0) axis = a;
            }
            qvFormPtr form(qv_Form_New(kind));
            // An unknown axis name leaves -1 and refuses the form before the offset is read.
            if (axis < 0 || !qv_Scripting_ReadFloat(script, form->aligned.offset)) return nullptr;
            form->aligned.axis = axis;
            return form;
        }
        case QV_FORM_HALF_SPACE: {
            qvFormPtr form(qv_Form_New(kind));
            qvPlane& p = form->half.plane;
            if (!qv_Scripting_ReadVector4(script, p.n.x, p.n.y, p.n.z, p.d)) return nullptr;
            return form;
        }
        case QV_FORM_ROUNDED_POLYHEDRON: {
            float r = 0.0f;
            // The radius stands before the point count, so it is held in r until QvReadPolyhedral
            // has made the form that takes it.
            if (!qv_Scripting_ReadFloat(script, r)) return nullptr;
            qvFormPtr form = QvReadPolyhedral(script, kind);
            if (form) form->poly.rounding = r;
            return form;
        }
        case kQvKindRoundedAlignedCuboid:
            return QvReadRoundedBox(script);
        default:
            return nullptr;
    }
}

// The optional group line after a form's values; the cursor goes back when it is something else.
bool QvReadGroups(qvScript* script, qvForm* form) {
    const std::int32_t before = qv_Scripting_GetPosition(script);
    const char* line = qv_Scripting_ReadValueLine(script);
    // The end of the script counts as "no group line" too, so a form may be the last thing in a
    // text.
    if (!line || strcasecmp(line, kQvGroupsMarker) != 0) {
        qv_Scripting_SetPosition(script, before);
        return true;
    }
    std::int32_t groups = 0;
    // Once the marker has been seen the number is required, and its absence refuses the form.
    if (!qv_Scripting_ReadInt(script, groups)) return false;
    // The number is consumed even when there is no form to hold it, so the cursor still ends after
    // the block. Only the low 16 bits are stored: 65537 becomes 1.
    if (form) form->collision_member_flags = static_cast<std::uint16_t>(groups);
    return true;
}

bool QvWriteV3(qvDynTextOut& out, const qvV3& v) { return out.Print("%f,%f,%f\r\n", v.x, v.y, v.z); }

// The count goes first because the reader sizes the form from it before it reads a point.
bool QvWritePoints(qvDynTextOut& out, const qvPolyhedron& poly) {
    if (!out.Print("%i\r\n", static_cast<int>(poly.num_points))) return false;
    for (int i = 0; i < poly.num_points; ++i) {
        if (!QvWriteV3(out, poly.points[i])) return false;
    }
    return true;
}

// Prints the value lines only; the kind name is the caller's. The cases mirror QvReadKind line for
// line.
bool QvWriteKind(qvDynTextOut& out, const qvForm& form) {
    switch (form.type) {
        case QV_FORM_ALIGNED_CUBOID:
            return QvWriteV3(out, form.poly.bounds.min) && QvWriteV3(out, form.poly.bounds.max);
        case QV_FORM_POLYHEDRON:
        case QV_FORM_POLYGON:
            return QvWritePoints(out, form.poly);
        case QV_FORM_WIREFRAME: {
            // The edge count is printed even when it is 0, so written frames do not rely on the
            // reader's allowance for a missing count.
            if (!QvWritePoints(out, form.poly) || !out.Print("%i\r\n", static_cast<int>(form.poly.num_edges))) return false;
            for (int i = 0; i < form.poly.num_edges; ++i) {
                if (!out.Print("%i,%i\r\n", form.poly.edges[i].a, form.poly.edges[i].b)) return false;
            }
            return true;
        }
        case QV_FORM_SPHERE:
            return QvWriteV3(out, form.sphere.centre) && out.Print("%f\r\n", form.sphere.radius);
        case QV_FORM_TICTAC:
            return QvWriteV3(out, form.tictac.end0) && QvWriteV3(out, form.tictac.end1) &&
                   out.Print("%f\r\n", form.tictac.radius);
        case QV_FORM_CUBOID: {
            if (!QvWriteV3(out, form.cuboid.local_box.min) || !QvWriteV3(out, form.cuboid.local_box.max)) return false;
            for (const auto& row : form.cuboid.matrix.m) {
                if (!out.Print("%f,%f,%f\r\n", row[0], row[1], row[2])) return false;
            }
            return true;
        }
        case QV_FORM_ALIGNED_HALF_SPACE: {
            // An axis outside 0 to 5 is written as entry 0, which keeps the name lookup inside its
            // table.
            const int axis = form.aligned.axis >= 0 && form.aligned.axis < 6 ? form.aligned.axis : 0;
            return out.Print("%s\r\n%f\r\n", qv_FormAxisNames[axis], form.aligned.offset);
        }
        case QV_FORM_HALF_SPACE: {
            const qvPlane& p = form.half.plane;
            return out.Print("%f,%f,%f,%f\r\n", p.n.x, p.n.y, p.n.z, p.d);
        }
        case QV_FORM_ROUNDED_POLYHEDRON:
            return out.Print("%f\r\n", form.poly.rounding) && QvWritePoints(out, form.poly);
        default:
            // Kinds without values print nothing, and that is a success.
            return true;
    }
}


// A missing name still fills its line, because each name has a fixed place in the joint record; it
// also keeps a null pointer away from "%s".
const char* QvOrNull(const char* name) { return name ? name : "(null)"; }

bool QvWriteLimit(qvDynTextOut& out, const qvPhysicsJointLimit& limit) {
    const char* callback = nullptr;
    // The name under which the callback is registered wins. The name stored in the limit is used
    // when there is no callback or the registry does not know it.
    if (limit.weakness) callback = qv_CallbackRegistry_FindName(reinterpret_cast<qvNamedCallback>(limit.weakness));
    if (!callback) callback = limit.name;
    return out.Print("%i\r\n%f\r\n%f\r\n", limit.kind, limit.value1, limit.value2) && QvWriteV3(out, limit.u) &&
           QvWriteV3(out, limit.w) && out.Print("%f\r\n%s\r\n", limit.weaknessThreshold, QvOrNull(callback)) &&
           QvWriteV3(out, limit.x1) && QvWriteV3(out, limit.x2);
}

// Asks the instance library for the name of the live object first and falls back to the name kept
// in the half.
const char* QvHandlerName(const qvJointWeaknessHalf& half) {
    const char* name = qv_InstanceLibrary_NameOfWeakness(half.weaknessObject);
    return QvOrNull(name ? name : half.name);
}

bool QvWriteWeakness(qvDynTextOut& out, const qvJointWeakness* weakness) {
    if (!weakness) return out.Append("(no_weakness)\r\n");
    const qvJointWeaknessHalf& force = weakness->linear;
    const qvJointWeaknessHalf& torque = weakness->angular;
    // The linear half is printed whole before the angular half. Only the angular half has a second
    // value, which shares the line of its limit.
    return out.Print("weakness\r\n%s\r\n", QvHandlerName(force)) && QvWriteV3(out, force.accumulated) &&
           out.Print("%f\r\n%s\r\n", force.limit, QvHandlerName(torque)) && QvWriteV3(out, torque.accumulated) &&
           out.Print("%f, %f\r\n", torque.limit, torque.secondValue);
}

}  // namespace

int qv_DynIO_ReadForm(qvScript* script, qvForm** out) {
    const qvBlockStart start(script);
    *out = nullptr;
    const char* line = qv_Scripting_ReadValueLine(script);
    if (!line) return kQvDynBlockBadFormat;
    const int kind = QvKindOf(line);
    qvFormPtr form;
    // The kinds that make no form, and unknown names, skip the value lines and succeed with a null
    // form. QvReadShape's caller-facing counterpart, qv_DynIO_ReadShape, treats that null as an
    // error.
    if (kind != kQvKindNone && kind != QV_FORM_NULL && kind != QV_FORM_CRUSHABLE_CUBOID) {
        form = QvReadKind(script, kind);
        if (!form) return kQvDynBlockBadFormat;
        // Has to follow the value lines, since the derived data is worked out from the points and
        // sizes just read.
        qv_Form_UpdateDerived(form.get());  // a hull that cannot be built keeps its points and bounds
    }
    if (!QvReadGroups(script, form.get())) return kQvDynBlockBadFormat;
    *out = form.release();
    return start.Keep();
}

int qv_DynIO_WriteForm(const qvForm* form, char* buffer, int room) {
    qvDynTextOut out(buffer, room);
    if (!form) {
        out.Append("(no_form)\r\n");
        return out.Result();
    }
    // A type outside the table is written under the name of the null kind; QvWriteKind then takes
    // its default case and adds no values.
    const int kind = form->type >= 0 && form->type < kQvFormKinds ? form->type : QV_FORM_NULL;
    // Group bits of 0 leave the marker out. When a print fails the chain just stops, and Result
    // reports it.
    if (out.Print("%s\r\n", qv_FormKindNames[kind]) && QvWriteKind(out, *form) && form->collision_member_flags != 0) {
        out.Print("\r\n%s\r\n%d\r\n", kQvGroupsMarker, static_cast<int>(form->collision_member_flags));
    }
    return out.Result();
}

int qv_DynIO_ReadShape(qvScript* script, qvShape** out) {
    const qvBlockStart start(script);
    *out = nullptr;
    const char* line = qv_Scripting_ReadValueLine(script);
    if (!line) return kQvDynBlockBadFormat;
    if (strcasecmp(line, "(no_shape)") == 0) return start.Keep();
    std::uint16_t label = 0;
    // Turns the name or number on the line into the 16-bit label that is stored in the shape.
    if (!qv_DynLabel_FromLine(line, &label)) return kQvDynBlockBadFormat;
    int count = 0;
    if (!QvReadCount(script, kQvDynBlockMaxForms, &count)) return kQvDynBlockBadFormat;
    qvShape* shape = qv_Shape_Create(0);
    if (!shape) return kQvDynBlockNoMemory;
    shape->label = label;
    for (int i = 0; i < count; ++i) {
        qvForm* form = nullptr;
        // The failed form's own guard rewinds to that form; the guard of this function then
        // rewinds further, to the label line.
        if (qv_DynIO_ReadForm(script, &form) != 0 || !form) {
            // Releases the new shape, and with it the forms pushed so far.
            shape->Release();
            return kQvDynBlockBadFormat;
        }
        shape->PushForm(form);
        form->Release();  // the shape's reference is the only one
    }
    // Once, after the last push, rather than for each form.
    shape->UpdateBounds(true);
    *out = shape;
    return start.Keep();
}

int qv_DynIO_WriteShape(char* buffer, int room, const qvShape* shape) {
    qvDynTextOut out(buffer, room);
    if (!shape) {
        out.Append("(no_shape)\r\n");
        return out.Result();
    }
    const char* name = qv_DynLabel_GetName(static_cast<std::uint16_t>(shape->label));
    int count = 0;
    // Counted from the list itself, so the printed count agrees with the blocks that follow.
    for (const qvForm* f = shape->forms; f; f = f->next) ++count;
    if (!out.Print("%s\r\n%i\r\n", name ? name : "unnamed_shape", count)) return -1;
    for (const qvForm* f = shape->forms; f; f = f->next) {
        // The form writer works directly in the rest of this buffer, and Took either takes up the
        // characters it wrote or passes on its failure.
        if (!out.Took(qv_DynIO_WriteForm(f, out.Cursor(), out.Left()))) return -1;
    }
    return out.Result();
}

void qv_DynIO_AppendShapeText(const qvShape* shape, std::string* out) {
    // Grown until the text fits: a shape's size is not known before it is written.
    for (int room = 4096; room <= (1 << 26); room *= 4) {
        std::string text(static_cast<std::size_t>(room), '\0');
        const int n = qv_DynIO_WriteShape(text.data(), room, shape);
        if (n >= 0) {
            out->append(text.data(), static_cast<std::size_t>(n));
            return;
        }
    }
}

int qv_DynIO_ReadJoint(qvScript* script, qvPhysicsJoint** out) {
    const qvBlockStart start(script);
    // The record reader does the parsing and fills *out; this wrapper adds the rewind on failure.
    const int code = qv_Joint_ReadText(script, out);
    return code == 0 ? start.Keep() : code;
}

int qv_DynIO_WriteJoint(char* buffer, int room, const qvPhysicsJoint* joint) {
    qvDynTextOut out(buffer, room);
    if (!joint) {
        out.Append("(no_joint)\r\n");
        return out.Result();
    }
    // The type passes through 16 unsigned bits, so it is printed as a number from 0 to 65535.
    if (!out.Print("joint\r\n%u\r\n%f\r\n", static_cast<unsigned>(static_cast<std::uint16_t>(joint->type)),
                   joint->jointValue)) {
        return -1;
    }
    // The order of this array is the order of the lines in the record.
    const qvV3* vectors[] = {&joint->anchorA,      &joint->anchorB,      &joint->linearAxis1, &joint->linearAxis2,
                             &joint->angularAxis1, &joint->angularAxis2, &joint->thirdAxisA,  &joint->thirdAxisB};
    for (const qvV3* v : vectors) {
        if (!QvWriteV3(out, *v)) return -1;
    }
    int count = 0;
    for (const qvPhysicsJointLimit* l = joint->limits; l; l = l->next) ++count;
    if (!out.Print("%i\r\n", count)) return -1;
    for (const qvPhysicsJointLimit* l = joint->limits; l; l = l->next) {
        if (!QvWriteLimit(out, *l)) return -1;
    }
    // Last in the record, so its answer needs no test of its own: Result covers it.
    QvWriteWeakness(out, joint->weakness);
    return out.Result();
}
