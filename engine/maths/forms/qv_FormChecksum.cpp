// Checksums of collision forms and shapes, with their optional descriptions.
//
// Each value is hashed by its little-endian bytes (floats by their bits), written out field by field
// so the result does not depend on how the records are laid out in memory.
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>

#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/platform/qv_ByteWriter.h"

namespace {

// The running FNV-1 value over little-endian bytes.
class qvFormHasher {
public:
    explicit qvFormHasher(std::uint32_t seed) : m_hash(seed) {}
    std::uint32_t Value() const { return m_hash; }

    // Fields are hashed as the core's writer lays them out.
    void U8(std::uint8_t v) { QV::ByteWriter<qvFormHasher>(*this).U8(v); }
    void U16(std::uint16_t v) { QV::ByteWriter<qvFormHasher>(*this).U16(v); }
    void U32(std::uint32_t v) { QV::ByteWriter<qvFormHasher>(*this).U32(v); }
    void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void F32(float v) { QV::ByteWriter<qvFormHasher>(*this).F32(v); }
    void V3(const qvV3& v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Box(const qvBox& b) {
        V3(b.min);
        V3(b.max);
    }
    void Plane(const qvPlane& p) {
        V3(p.n);
        F32(p.d);
    }
    void Matrix(const qvM34& m) {
        for (const auto& row : m.m) {
            for (const float v : row) {
                F32(v);
            }
        }
    }
    void Counts(const qvPolyhedron& hull) {
        I16(hull.num_points);
        I16(hull.num_edges);
        I16(hull.num_planes);
    }
    void Points(const qvPolyhedron& hull) {
        for (int i = 0; i < hull.num_points; ++i) V3(hull.points[i]);
    }
    void Edges(const qvPolyhedron& hull) {
        for (int e = 0; e < hull.num_edges; ++e) {
            U16(hull.edges[e].a);
            U16(hull.edges[e].b);
        }
    }
    void Planes(const qvPolyhedron& hull) {
        for (int f = 0; f < hull.num_planes; ++f) Plane(hull.planes[f]);
    }

    // The writer's sink: the bytes continue the hash.
    void Write(const void* bytes, std::size_t count) {
        m_hash = qv_HashContinueBytes(static_cast<const std::uint8_t*>(bytes), count, m_hash);
    }

private:
    std::uint32_t m_hash;
};

// Writes " <key>=<value>" when describing.
template <class T>
void qv_FormChecksum_Put(std::ostream* stream, const char* key, const T& value) {
    if (stream != nullptr) {
        *stream << ' ' << key << '=' << value;
    }
}

void qv_FormChecksum_Hull(qvFormHasher* h, const qvForm& form) {
    const qvFormPoly& poly = form.poly;
    h->Box(poly.bounds);
    h->Counts(poly);
    h->F32(poly.rounding);
    h->Points(poly);
    h->Edges(poly);
    h->Planes(poly);
}

void qv_FormChecksum_Rounded(qvFormHasher* h, const qvForm& form, std::ostream* s) {
    const qvFormPoly& poly = form.poly;
    h->Box(poly.bounds);
    qv_FormChecksum_Put(s, "b", h->Value());
    h->Counts(poly);
    qv_FormChecksum_Put(s, "np", poly.num_points);
    qv_FormChecksum_Put(s, "ne", poly.num_edges);
    qv_FormChecksum_Put(s, "np", poly.num_planes);
    h->F32(poly.rounding);
    qv_FormChecksum_Put(s, "r", poly.rounding);
    h->Points(poly);
    qv_FormChecksum_Put(s, "pa", h->Value());
    h->Edges(poly);
    qv_FormChecksum_Put(s, "ea", h->Value());
    h->Planes(poly);
    qv_FormChecksum_Put(s, "pa", h->Value());
    // A form whose hull came from a merge has no edge data until it is given some.
    if (poly.edge_data != nullptr) {
        for (int e = 0; e < poly.num_edges; ++e) {
            h->U16(poly.edge_data[e].plane[0]);
            h->U16(poly.edge_data[e].plane[1]);
        }
    }
    qv_FormChecksum_Put(s, "ea", h->Value());
}

}  // namespace

std::uint32_t qv_Form_Checksum(const qvForm& form, std::ostream* s, std::uint32_t seed) {
    qvFormHasher h(seed);
    h.I32(form.type);
    h.I32(form.substance);
    h.U16(form.collision_member_flags);
    h.U16(form.collision_exclusion_flags);
    if (s != nullptr) {
        *s << 'F' << form.label;
    }
    qv_FormChecksum_Put(s, "t", form.type);
    qv_FormChecksum_Put(s, "d", form.substance);
    qv_FormChecksum_Put(s, "cmf", form.collision_member_flags);
    qv_FormChecksum_Put(s, "cef", form.collision_exclusion_flags);
    switch (form.type) {
        case QV_FORM_ALIGNED_CUBOID:
        case QV_FORM_POLYHEDRON:
        case QV_FORM_WIREFRAME:
        case QV_FORM_POLYGON:
            qv_FormChecksum_Hull(&h, form);
            break;
        case QV_FORM_SPHERE:
            h.Box(form.sphere.bounds);
            qv_FormChecksum_Put(s, "b", h.Value());
            h.F32(form.sphere.radius);
            qv_FormChecksum_Put(s, "r", h.Value());
            h.V3(form.sphere.centre);
            qv_FormChecksum_Put(s, "c", h.Value());
            break;
        case QV_FORM_TICTAC:
            h.Box(form.tictac.bounds);
            qv_FormChecksum_Put(s, "b", h.Value());
            h.F32(form.tictac.radius);
            qv_FormChecksum_Put(s, "r", h.Value());
            h.V3(form.tictac.end0);
            qv_FormChecksum_Put(s, "c0", h.Value());
            h.U8(form.tictac.flag_ds);
            qv_FormChecksum_Put(s, "ds", h.Value());
            if (form.tictac.flag_ds == 0) {
                h.V3(form.tictac.end1);
                qv_FormChecksum_Put(s, "c1", h.Value());
            }
            break;
        case QV_FORM_CUBOID: {
            const qvFormCuboid& c = form.cuboid;
            h.Box(c.bounds);
            qv_FormChecksum_Put(s, "ab", h.Value());
            h.Counts(c);
            qv_FormChecksum_Put(s, "np", c.num_points);
            qv_FormChecksum_Put(s, "ne", c.num_edges);
            qv_FormChecksum_Put(s, "np", c.num_planes);
            h.Box(c.local_box);
            qv_FormChecksum_Put(s, "b", h.Value());
            h.Matrix(c.matrix);
            qv_FormChecksum_Put(s, "m", h.Value());
            h.Points(c);
            h.Edges(c);
            h.Planes(c);
            break;
        }
        case QV_FORM_ALIGNED_HALF_SPACE:
            h.I32(form.aligned.axis);
            h.F32(form.aligned.offset);
            qv_FormChecksum_Put(s, "at", form.aligned.axis);
            qv_FormChecksum_Put(s, "d", form.aligned.offset);
            break;
        case QV_FORM_HALF_SPACE:
            h.Plane(form.half.plane);
            break;
        case QV_FORM_ROUNDED_POLYHEDRON:
            qv_FormChecksum_Rounded(&h, form, s);
            break;
        default:
            break;
    }
    if (s != nullptr) {
        *s << " FH:" << std::hex << h.Value() << ' ';
    }
    return h.Value();
}

std::uint32_t qv_Shape_Checksum(const qvShape* shape, QV::SStringTemplate<char>* out, std::uint32_t seed) {
    if (shape == nullptr) {
        return seed;
    }
    std::ostringstream text;
    std::uint32_t value = seed;
    for (const qvForm* form = shape->forms; form != nullptr; form = form->next) {
        value = qv_Form_Checksum(*form, &text, value);
    }
    text << "FFH:" << value;
    qvFormHasher h(value);
    h.Box(shape->bounds);
    text << " CB:" << h.Value();
    h.I32(shape->flags);
    text << " FLGS:" << shape->flags;
    if (out != nullptr) {
        const std::string written = text.str();
        *out += written.c_str();
    }
    return h.Value();
}
