// The compact binary form of the shape and form blocks.
#include "engine/dynamics/descriptions/qv_DynBinaryBlocks.h"

#include "engine/dynamics/descriptions/qv_DynBlocks.h"
#include "engine/dynamics/labels/qv_DynLabels.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Stands in for the label when there is no shape; the reader takes it as a successful read of
// nothing, not as a label to look up.
constexpr const char* kQvNoShape = "(no_shape)";

// A byte sink over a caller's buffer: the first write that does not fit marks it overflowed.
class qvBoundedSink {
public:
    // A null buffer or a room of zero or less becomes room 0, so the first write with any bytes in
    // it overflows instead of touching the pointer.
    qvBoundedSink(char* buffer, int room) : m_buffer(buffer), m_room(buffer && room > 0 ? room : 0) {}
    void Write(const void* data, std::size_t size) {
        // Overflow sticks: without this test a later, smaller write could still fit and leave a
        // hole in the record.
        if (m_overflow) return;
        // m_used never exceeds m_room, so the difference cannot be negative and the cast is sound.
        // With room 10 and 8 bytes used, a 4-byte write finds 4 > 2: nothing is copied, m_used
        // stays 8 and Result gives -1.
        if (size > static_cast<std::size_t>(m_room - m_used)) {
            m_overflow = true;
            return;
        }
        std::memcpy(m_buffer + m_used, data, size);
        m_used += static_cast<int>(size);
    }
    // On -1 the buffer still holds the writes made before the overflow.
    int Result() const { return m_overflow ? -1 : m_used; }

private:
    // Borrowed from the caller, who must keep it alive while the sink is written to.
    char* m_buffer;
    int m_room;
    int m_used = 0;
    bool m_overflow = false;
};
using qvBinaryOut = QV::ByteWriter<qvBoundedSink>;

void QvPutV3(qvBinaryOut& out, const qvV3& v) {
    out.F32(v.x);
    out.F32(v.y);
    out.F32(v.z);
}

void QvPutPoints(qvBinaryOut& out, const qvPolyhedron& poly) {
    // A negative count is written as 0 with no points after it, so the count always matches what
    // follows.
    const int n = poly.num_points > 0 ? poly.num_points : 0;
    out.U32(static_cast<std::uint32_t>(n));
    for (int i = 0; i < n; ++i) QvPutV3(out, poly.points[i]);
}

// Writes only the fields that belong to the form's kind, with no length or tag of its own; a
// reader can find the end of this part only from the kind code that QvPutForm puts before it.
void QvPutKind(qvBinaryOut& out, const qvForm& form) {
    switch (form.type) {
        case QV_FORM_ALIGNED_CUBOID:
            QvPutV3(out, form.poly.bounds.min);
            QvPutV3(out, form.poly.bounds.max);
            break;
        // The two kinds share one layout, the points alone, and differ only in the kind code.
        case QV_FORM_POLYHEDRON:
        case QV_FORM_POLYGON:
            QvPutPoints(out, form.poly);
            break;
        case QV_FORM_WIREFRAME: {
            QvPutPoints(out, form.poly);
            // The edges follow the points with their own count, clamped in the same way; each is a
            // pair a, b.
            const int m = form.poly.num_edges > 0 ? form.poly.num_edges : 0;
            out.U32(static_cast<std::uint32_t>(m));
            for (int i = 0; i < m; ++i) {
                out.U16(form.poly.edges[i].a);
                out.U16(form.poly.edges[i].b);
            }
            break;
        }
        case QV_FORM_SPHERE:
            QvPutV3(out, form.sphere.centre);
            out.F32(form.sphere.radius);
            break;
        case QV_FORM_TICTAC:
            QvPutV3(out, form.tictac.end0);
            QvPutV3(out, form.tictac.end1);
            out.F32(form.tictac.radius);
            break;
        case QV_FORM_CUBOID:
            QvPutV3(out, form.cuboid.local_box.min);
            QvPutV3(out, form.cuboid.local_box.max);
            for (const auto& row : form.cuboid.matrix.m) {
                for (float value : row) out.F32(value);
            }
            break;
        case QV_FORM_ALIGNED_HALF_SPACE:
            out.U32(static_cast<std::uint32_t>(form.aligned.axis));
            out.F32(form.aligned.offset);
            break;
        case QV_FORM_HALF_SPACE:
            QvPutV3(out, form.half.plane.n);
            out.F32(form.half.plane.d);
            break;
        case QV_FORM_ROUNDED_POLYHEDRON:
            out.F32(form.poly.rounding);
            QvPutPoints(out, form.poly);
            break;
        default:
            break;
    }
}

// Kind code first, then the kind's own fields, then substance, the two flag words and the disabled
// byte. A null form keeps the same order with the null kind and zeros, so it still takes its place
// in the stream.
void QvPutForm(qvBinaryOut& out, const qvForm* form) {
    if (!form) {
        out.U32(QV_FORM_NULL);
        out.U32(0);
        out.U16(0);
        out.U16(0);
        out.U8(0);
        return;
    }
    // A type outside 0 to kQvFormKinds - 1 is written as the null kind, so no unknown code reaches
    // the data.
    const int kind = form->type >= 0 && form->type < kQvFormKinds ? form->type : QV_FORM_NULL;
    out.U32(static_cast<std::uint32_t>(kind));
    QvPutKind(out, *form);
    out.U32(static_cast<std::uint32_t>(form->substance));
    out.U16(form->collision_member_flags);
    out.U16(form->collision_exclusion_flags);
    out.U8(form->disabled);
}

}  // namespace

int qv_DynIO_WriteFormBinary(const qvForm* form, char* buffer, int room) {
    qvBoundedSink sink(buffer, room);
    qvBinaryOut out(sink);
    QvPutForm(out, form);
    return sink.Result();
}

// Layout: label text, form count, then the forms in list order; a null shape is the marker text
// alone, with no count. Returns the bytes written, or -1 if they did not fit.
int qv_DynIO_WriteShapeBinary(char* buffer, int room, const qvShape* shape) {
    qvBoundedSink sink(buffer, room);
    qvBinaryOut out(sink);
    if (!shape) {
        out.Text(kQvNoShape);
        return sink.Result();
    }
    const char* name = qv_DynLabel_GetName(static_cast<std::uint16_t>(shape->label));
    out.Text(name ? name : "unnamed_shape");
    // The list has to be walked twice, because the count goes ahead of the forms.
    int count = 0;
    for (const qvForm* f = shape->forms; f; f = f->next) ++count;
    out.U32(static_cast<std::uint32_t>(count));
    for (const qvForm* f = shape->forms; f; f = f->next) QvPutForm(out, f);
    return sink.Result();
}

// The text flag decides alone: with both flags set the result is text, with neither it is binary.
int qv_DynIO_WriteFormAs(const qvForm* form, int flags, char* buffer, int room) {
    return (flags & kQvDynIOText) ? qv_DynIO_WriteForm(form, buffer, room) : qv_DynIO_WriteFormBinary(form, buffer, room);
}

int qv_DynIO_WriteShapeAs(char* buffer, int room, const qvShape* shape, int flags) {
    return (flags & kQvDynIOText) ? qv_DynIO_WriteShape(buffer, room, shape) : qv_DynIO_WriteShapeBinary(buffer, room, shape);
}

// Returns 0 with *out set, or 0 with *out null for the no-shape marker. A null out or a missing
// binary flag gives -1, and the other failures give a block code. *used is written only on
// success.
int qv_DynIO_ReadShapeBinary(const void* data, std::size_t size, int flags, qvShape** out, std::size_t* used) {
    if (!out) return -1;
    *out = nullptr;
    if (!(flags & kQvDynIOBinary)) return -1;
    QV::ByteCursor cursor(data, size);
    std::string label_text;
    if (!cursor.Text(label_text)) return kQvDynBlockBadFormat;
    if (strcasecmp(label_text.c_str(), kQvNoShape) == 0) {
        // The marker has no count after it, so the position just past the text is the end of the
        // record.
        if (used) *used = cursor.Position();
        return 0;
    }
    std::uint32_t count = 0;
    if (!cursor.ReadU32(&count)) return kQvDynBlockBadFormat;
    // A shape that carries forms is not read back from this form.
    if (static_cast<std::int32_t>(count) >= 1) return kQvDynBlockBadFormat;
    std::uint16_t label = 0;
    // The label is resolved before the shape is created, so a failure here leaves nothing to
    // release.
    if (!qv_DynLabel_FromLine(label_text.c_str(), &label)) return kQvDynBlockBadFormat;
    qvShape* shape = qv_Shape_Create(0);
    if (!shape) return kQvDynBlockNoMemory;
    shape->label = label;
    shape->UpdateBounds(true);
    *out = shape;
    if (used) *used = cursor.Position();
    return 0;
}
