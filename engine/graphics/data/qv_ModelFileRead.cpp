// The model-file reader: the header, the body readers of every version, and the blocks they share.
#include "engine/graphics/data/qv_ModelFile.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelMeshTools.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/graphics/data/qv_ModelStrips.h"
#include "engine/graphics/data/qv_SkeletonBlock.h"
#include "engine/maths/vector/qv_DirectionPack.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locale/qv_LoadingProgress.h"
#include "engine/system/platform/qv_LittleEndian.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// The single-precision value nearest 1/65534: a quantised value q stands for min + q·K·(max − min).
constexpr float kQuantStep = 1.5259254723787308e-05f;
constexpr std::uint32_t kFinaliseEverything = 0x0FFFFFBFu;
constexpr int kMaxLodDepth = 4;
constexpr int kMaxInfluences = QV::ModelSkinVertex::kMaxInfluences;
constexpr const char* kModelSource = "SOURCE\\COMMON\\GRAPHICS\\DATA\\qv_Model_IO";

// Materials of one body read; the table's own references go when it does.
class MaterialTable {
public:
    ~MaterialTable() {
        for (QV::Material* material : m_entries) {
            if (material) material->Release();
        }
    }
    void Add(QV::Material* material) { m_entries.push_back(material); }
    QV::Material* At(std::uint32_t index) const { return index < m_entries.size() ? m_entries[index] : nullptr; }
    std::size_t Size() const { return m_entries.size(); }

private:
    std::vector<QV::Material*> m_entries;
};

// Releases a model being read unless the read hands it over.
struct ModelHold {
    QV::Model* model = nullptr;
    ~ModelHold() {
        if (model) model->Release();
    }
    QV::Model* Take() {
        QV::Model* taken = model;
        model = nullptr;
        return taken;
    }
};

struct BodyRead {
    QV::ByteCursor* cursor;
    const char* path;
    std::uint16_t version;
    std::uint32_t flags;       // header flags
    bool readAppData;          // as the header and the context decided
    bool keepTriangles;
    const QV::ModelContext* context;
    int depth;
};

bool Malformed(const char* path, const char* what) {
    qv_Log("model file %s: %s", path ? path : "(memory)", what);
    qv_Error_Set(30);
    return false;
}

// The model's name: the path's file name without folder and extension, at most 255 characters.
std::string ModelNameOf(const char* path) {
    std::string name = path ? path : "";
    const std::size_t slash = name.find_last_of("\\/:");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    if (name.size() > 255) name.resize(255);
    return name;
}

bool ReadV3(QV::ByteCursor& c, qvV3* out) { return c.ReadF32(&out->x) && c.ReadF32(&out->y) && c.ReadF32(&out->z); }

// A counted string: length (at most 255), text, padding to four.
bool ReadCountedString(QV::ByteCursor& c, std::string& out) {
    std::uint32_t length = 0;
    if (!c.ReadU32(&length) || length > 255 || length > c.Left()) return false;
    out.assign(reinterpret_cast<const char*>(c.Here()), length);
    return c.Skip(length) && c.Skip(-length & 3u);
}

bool ReadFixedName(QV::ByteCursor& c, std::size_t width, std::string& out) {
    if (width > c.Left()) return false;
    const char* text = reinterpret_cast<const char*>(c.Here());
    out.assign(text, strnlen(text, width));
    return c.Skip(width);
}

// Whether count records of size bytes each can still be in the image.
bool Fits(const QV::ByteCursor& c, std::uint64_t count, std::uint64_t size) { return count * size <= c.Left(); }

// ---- Streams from records ------------------------------------------------------------------------------
//
// A file's streams lie as records of a fixed size, one after another. Each of the geometry's streams is
// made from them by inserting a run of records through an iterator that decodes one field of each: the
// stream is sized once (its storage reserved beforehand) and written once, with no default values first
// and no capacity check per element. Records go in runs small enough to stay in the first-level cache
// while every stream of a run takes its field from them.

// Over the records from at, stride bytes apart; decode(record) is the element.
template <class T, class Decode>
class RecordField {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;

    RecordField(const std::uint8_t* at, std::size_t stride, Decode decode) : m_at(at), m_stride(stride), m_decode(decode) {}
    T operator*() const { return m_decode(m_at); }
    T operator[](difference_type n) const { return m_decode(m_at + n * static_cast<difference_type>(m_stride)); }
    RecordField& operator++() {
        m_at += m_stride;
        return *this;
    }
    RecordField operator++(int) {
        RecordField was = *this;
        m_at += m_stride;
        return was;
    }
    RecordField& operator--() {
        m_at -= m_stride;
        return *this;
    }
    RecordField operator--(int) {
        RecordField was = *this;
        m_at -= m_stride;
        return was;
    }
    RecordField& operator+=(difference_type n) {
        m_at += n * static_cast<difference_type>(m_stride);
        return *this;
    }
    RecordField& operator-=(difference_type n) { return *this += -n; }
    RecordField operator+(difference_type n) const { return RecordField(*this) += n; }
    RecordField operator-(difference_type n) const { return RecordField(*this) -= n; }
    difference_type operator-(const RecordField& other) const { return (m_at - other.m_at) / static_cast<difference_type>(m_stride); }
    bool operator==(const RecordField& other) const { return m_at == other.m_at; }
    bool operator!=(const RecordField& other) const { return m_at != other.m_at; }
    bool operator<(const RecordField& other) const { return m_at < other.m_at; }
    bool operator>(const RecordField& other) const { return m_at > other.m_at; }
    bool operator<=(const RecordField& other) const { return m_at <= other.m_at; }
    bool operator>=(const RecordField& other) const { return m_at >= other.m_at; }

private:
    const std::uint8_t* m_at;
    std::size_t m_stride;
    Decode m_decode;
};

// Records per run (a run of the largest records, 44 bytes, takes 11 KB).
constexpr std::size_t kRecordRun = 256;

// Appends to out the field decode takes from each of count records at at, stride bytes apart.
template <class T, class Decode>
void AppendField(std::vector<T>& out, const std::uint8_t* at, std::size_t count, std::size_t stride, Decode decode) {
    const RecordField<T, Decode> first(at, stride, decode);
    out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(count));
}

// Calls run(records, n) for each run of the count records at at, in order.
template <class Run>
void ForEachRun(const std::uint8_t* at, std::size_t count, std::size_t stride, Run&& run) {
    for (std::size_t done = 0; done < count; done += kRecordRun) {
        const std::size_t n = std::min(kRecordRun, count - done);
        run(at + done * stride, n);
    }
}

// ---- Materials --------------------------------------------------------------------------------------

void LogMissingMaterial(std::uint16_t version, const std::string& name, const BodyRead& read) {
    const unsigned label = version >= 0x0602 ? 0x0602 : version;
    char format[64];
    std::snprintf(format, sizeof format, "[%04X] Unable to locate material '%%s' for model '%%s'", label);
    qv_ContentContext_LogWithMacros(format, name.c_str(), read.path, read.context);
}

bool ReadMaterialTable(QV::ByteCursor& c, const BodyRead& read, MaterialTable& table) {
    std::uint16_t count = 0;
    if (!c.ReadU16(&count)) return false;
    const std::uint64_t least = read.version >= 0x0601 ? 8 : (read.version >= 0x0600 ? 4 : 32);
    if (!Fits(c, count, least)) return false;
    for (std::uint16_t i = 0; i < count; ++i) {
        std::string name;
        if (read.version >= 0x0600) {
            if (!ReadCountedString(c, name)) return false;
            std::string ignored;
            if (read.version >= 0x0601 && !ReadCountedString(c, ignored)) return false;
        } else if (!ReadFixedName(c, 32, name)) {
            return false;
        }
        if (strcasecmp(name.c_str(), "DEFAULT") == 0) {
            table.Add(nullptr);
            continue;
        }
        QV::Material* material = qv_ModelFile_LoadMaterial(name.c_str(), read.context);
        if (!material) {
            LogMissingMaterial(read.version, name, read);
        } else if (read.context) {
            // The table keeps its reference; the callback sees the material only while the read holds it.
            if (const QV::ModelMaterialFn told = read.context->GetModelMaterialCallback()) told(material);
        }
        table.Add(material);
    }
    return true;
}

// ---- Bounds -----------------------------------------------------------------------------------------

bool ReadBounds(QV::ByteCursor& c, QV::Model* model, const char* path, bool repair) {
    if (!c.ReadF32(&model->boundRadius) || !ReadV3(c, &model->boundMin) || !ReadV3(c, &model->boundMax)) return false;
    qvV3 storedCentre;
    if (!ReadV3(c, &storedCentre)) return false;
    if (repair) {
        float* lo[3] = {&model->boundMin.x, &model->boundMin.y, &model->boundMin.z};
        float* hi[3] = {&model->boundMax.x, &model->boundMax.y, &model->boundMax.z};
        for (int axis = 0; axis < 3; ++axis) {
            if (*lo[axis] > *hi[axis]) {
                std::swap(*lo[axis], *hi[axis]);
                std::printf("model has invalid %c bounding box, auto fixing! %s", "XYZ"[axis], path ? path : "");
            }
        }
    }
    model->boundCentre = {(model->boundMin.x + model->boundMax.x) * 0.5f, (model->boundMin.y + model->boundMax.y) * 0.5f,
                          (model->boundMin.z + model->boundMax.z) * 0.5f};
    return true;
}

// Thin: the radius beyond three times the box's extent on some axis.
void ElongationTest(QV::Model* model) {
    model->modelFlags2 &= static_cast<std::uint8_t>(~QV::kModelFlag2_Thin);
    const float extents[3] = {model->boundMax.x - model->boundMin.x, model->boundMax.y - model->boundMin.y,
                              model->boundMax.z - model->boundMin.z};
    for (float extent : extents) {
        if (model->boundRadius > 3.0f * extent) model->modelFlags2 |= QV::kModelFlag2_Thin;
    }
}

// ---- Render mesh ----------------------------------------------------------------------------------

enum class TriangleForm { Thirty, Sixteen, ThirtyTwo };

// The render triangles; *largest becomes the largest corner index of those kept (the index check made as
// they are read).
bool ReadTriangles(QV::ByteCursor& c, QV::ModelGeometry& g, std::uint32_t count, TriangleForm form, bool packed, bool keep,
                   std::uint32_t* largest) {
    *largest = 0;
    const std::uint64_t size = form == TriangleForm::Thirty ? 30 : (form == TriangleForm::ThirtyTwo ? 32 : 16);
    if (!Fits(c, count, size)) return false;
    if (!keep) return c.Skip(static_cast<std::size_t>(count * size));
    // Every record lies inside the image (Fits above): each is built once straight from the bytes, and
    // the cursor moves past them all at once.
    const std::uint8_t* at = c.Here();
    std::vector<QV::ModelRenderFace> faces;
    if (packed) {
        faces.reserve(count);
        std::uint32_t running = 0;
        for (std::uint32_t t = 0; t < count; ++t, at += 12) {
            QV::ModelRenderFace f{};
            for (int k = 0; k < 3; ++k) {
                running += QV::LittleEndian::ReadU32(at + 4 * k);  // 32-bit wrapping sum of the differences
                f.vertices[k] = running;
                *largest = std::max(*largest, running);
            }
            faces.push_back(f);
        }
        for (std::uint32_t t = 0; t < count; ++t, at += 4) {
            faces[t].part = QV::LittleEndian::ReadU16(at);
            faces[t].flags = QV::LittleEndian::ReadU16(at + 2);
        }
        g.faces = std::move(faces);
        return c.Skip(static_cast<std::size_t>(count) * 16);
    }
    if (form == TriangleForm::Sixteen) {
        std::uint32_t top = 0;
        AppendField(faces, at, count, 16, [&top](const std::uint8_t* r) {
            QV::ModelRenderFace f;
            f.part = QV::LittleEndian::ReadU16(r);
            f.flags = QV::LittleEndian::ReadU16(r + 2);
            for (int k = 0; k < 3; ++k) f.vertices[k] = QV::LittleEndian::ReadU32(r + 4 + 4 * k);
            top = std::max(top, std::max(f.vertices[0], std::max(f.vertices[1], f.vertices[2])));
            return f;
        });
        *largest = top;
        g.faces = std::move(faces);
        return c.Skip(static_cast<std::size_t>(count) * 16);
    }
    const bool thirty = form == TriangleForm::Thirty;
    std::uint32_t top = 0;
    AppendField(faces, at, count, static_cast<std::size_t>(size), [thirty, &top](const std::uint8_t* r) {
        QV::ModelRenderFace f;
        f.part = QV::LittleEndian::ReadU16(r);
        const std::uint8_t* corners = r + 2;
        if (thirty) {
            f.flags = 0;
            if (f.part >= 4096) f.part = 0;
        } else {
            f.flags = QV::LittleEndian::ReadU16(r + 2);
            corners = r + 4;
        }
        for (int k = 0; k < 3; ++k) f.vertices[k] = QV::LittleEndian::ReadU32(corners + 4 * k);
        top = std::max(top, std::max(f.vertices[0], std::max(f.vertices[1], f.vertices[2])));
        return f;
    });
    *largest = top;
    g.faces = std::move(faces);
    return c.Skip(static_cast<std::size_t>(count * size));
}

enum class VertexForm { Plain, PackedOneRange, PackedFull };

// The render vertices: a count, then (plain) eleven 32-bit values each, position, normal, the two texture
// pairs and the colour last, or (packed) their quantised forms over the stored ranges.
bool qv_Model_ReadVertices(QV::ByteCursor& c, QV::ModelGeometry& g, VertexForm form, bool halveColours, std::uint32_t* countOut) {
    std::uint32_t count = 0;
    if (!c.ReadU32(&count)) return false;
    *countOut = count;
    qvV3 lo{}, hi{};
    float texLo = 0.0f, texHi = 0.0f;
    if (form == VertexForm::PackedFull) {
        if (!ReadV3(c, &lo) || !ReadV3(c, &hi) || !c.ReadF32(&texLo) || !c.ReadF32(&texHi)) return false;
    } else if (form == VertexForm::PackedOneRange) {
        float low = 0, high = 0;
        if (!c.ReadF32(&low) || !c.ReadF32(&high)) return false;
        lo = {low, low, low};
        hi = {high, high, high};
        texLo = 0.0f;
        texHi = 1.0f;  // texture values carry no range: q·K
    }
    const std::size_t size = form == VertexForm::Plain ? 44 : 21;
    if (!Fits(c, count, size)) return false;
    // The geometry's vertex format and stride are set as for any vertices; its five streams are then made
    // straight from the bytes (every record lies inside the image: Fits above), run by run, each value
    // written once: filling the streams with defaults first costs a further pass over memory, and so does
    // walking all the records once per stream.
    qv_Model_SetupPartVertices(g, 0, nullptr);
    g.positions.reserve(count);
    g.normals.reserve(count);
    g.uv0.reserve(count);
    g.uv1.reserve(count);
    g.colours.reserve(count);
    const auto f32 = [](const std::uint8_t* p) { return QV::LittleEndian::ReadF32(p); };
    // Colours of old files hold twice the intensity: halved as they are read.
    const auto colour = [halveColours](const std::uint8_t* p) {
        const std::uint32_t value = QV::LittleEndian::ReadU32(p);
        return halveColours ? ((value >> 1) & 0x7F7F7Fu) | 0xFF000000u : value;
    };
    if (form == VertexForm::Plain) {
        ForEachRun(c.Here(), count, size, [&](const std::uint8_t* run, std::size_t n) {
            AppendField(g.positions, run, n, size, [&](const std::uint8_t* r) { return qvV3{f32(r), f32(r + 4), f32(r + 8)}; });
            AppendField(g.normals, run, n, size, [&](const std::uint8_t* r) { return qvV3{f32(r + 12), f32(r + 16), f32(r + 20)}; });
            AppendField(g.uv0, run, n, size, [&](const std::uint8_t* r) { return qvV2{f32(r + 24), f32(r + 28)}; });
            AppendField(g.uv1, run, n, size, [&](const std::uint8_t* r) { return qvV2{f32(r + 32), f32(r + 36)}; });
            AppendField(g.colours, run, n, size, [&](const std::uint8_t* r) { return colour(r + 40); });
        });
    } else {
        const float range = texHi - texLo;
        const qvV3 span{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
        const auto quantised = [](const std::uint8_t* p, float low, float width) { return QV::LittleEndian::ReadU16(p) * kQuantStep * width + low; };
        ForEachRun(c.Here(), count, size, [&](const std::uint8_t* run, std::size_t n) {
            AppendField(g.positions, run, n, size, [&](const std::uint8_t* r) {
                return qvV3{quantised(r, lo.x, span.x), quantised(r + 2, lo.y, span.y), quantised(r + 4, lo.z, span.z)};
            });
            AppendField(g.normals, run, n, size, [&](const std::uint8_t* r) { return qv_V3_UnpackDirection(r + 6); });
            AppendField(g.uv0, run, n, size, [&](const std::uint8_t* r) {
                return qvV2{quantised(r + 9, texLo, range), quantised(r + 11, texLo, range)};
            });
            AppendField(g.uv1, run, n, size, [&](const std::uint8_t* r) {
                return qvV2{quantised(r + 13, texLo, range), quantised(r + 15, texLo, range)};
            });
            AppendField(g.colours, run, n, size, [&](const std::uint8_t* r) { return colour(r + 17); });
        });
    }
    return c.Skip(static_cast<std::size_t>(count) * size);
}

// An index range; *largest becomes its largest offset (0 for none).
bool ReadIndexRange(QV::ByteCursor& c, QV::ModelIndexRange& range, std::uint16_t* largest) {
    std::uint32_t count = 0;
    *largest = 0;
    if (!c.ReadU32(&range.baseVertex) || !c.ReadU32(&range.vertexSpan) || !c.ReadU32(&count) || !Fits(c, count, 4)) return false;
    // Degenerate marks (bit 31) and the rest of each word dropped.
    range.indices.clear();
    std::uint16_t top = 0;
    AppendField(range.indices, c.Here(), count, 4, [&top](const std::uint8_t* r) {
        const auto index = static_cast<std::uint16_t>(QV::LittleEndian::ReadU32(r));
        top = std::max(top, index);
        return index;
    });
    *largest = top;
    return c.Skip(static_cast<std::size_t>(count) * 4);
}

// The face groups (mesh parts): a 16-bit count, then per group its centre, from 0x0509 its radius and box,
// and its strip and list index ranges; a group's material is the resolved one at its position. A range
// that names a vertex beyond the mesh's vertices clears *indicesValid (the check made as it is read).
bool qv_Model_ReadFaces(QV::ByteCursor& c, QV::ModelGeometry& g, const MaterialTable& table, bool withBounds,
                        std::uint64_t vertices, bool* indicesValid) {
    std::uint16_t count = 0;
    if (!c.ReadU16(&count) || !Fits(c, count, withBounds ? 64 : 36)) return false;
    g.parts.resize(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        QV::ModelPart& part = g.parts[i];
        if (QV::Material* material = table.At(i)) {
            material->AddRef();
            part.material = material;
        }
        if (!ReadV3(c, &part.centre)) return false;
        if (withBounds && (!c.ReadF32(&part.radius) || !ReadV3(c, &part.box.min) || !ReadV3(c, &part.box.max))) return false;
        for (QV::ModelIndexRange* range : {&part.strip, &part.list}) {
            std::uint16_t largest = 0;
            if (!ReadIndexRange(c, *range, &largest)) return false;
            if (!range->indices.empty() && std::uint64_t(range->baseVertex) + largest >= vertices) *indicesValid = false;
        }
    }
    return true;
}

bool ReadSkeleton(QV::ByteCursor& c, QV::ModelGeometry& g, std::uint32_t renderVertices) {
    std::unique_ptr<QV::ModelSkeleton> skeleton = qv_Skeleton_ReadFromMemory(c, renderVertices);
    if (!skeleton) return false;
    g.skeleton = std::move(skeleton);
    return true;
}

// ---- Source geometry --------------------------------------------------------------------------------

std::uint16_t FaceFlagsFromByte(std::uint8_t byte, bool allBits) {
    std::uint16_t flags = 0;
    if (byte & 0x01) flags |= 0x20;
    if (byte & 0x02) flags |= 0x40;
    if (byte & 0x04) flags |= 0x80;
    if (allBits) {
        if (byte & 0x08) flags |= 0x02;
        if (byte & 0x10) flags |= 0x04;
        if (byte & 0x20) flags |= 0x08;
    }
    return flags;
}

struct AppLayout {
    std::size_t vertexSize;     // 12 or 16
    std::size_t faceSize;       // 132, 133 or 137
    bool unreadWord;            // a word after the flags
    bool allFlagBits;           // six edge bits instead of three
    bool skinBlock;             // a skin block may follow
    std::uint32_t materialLimit;  // face material entries at or above it fail the read (0: none)
};

bool ReadSkin(QV::ByteCursor& c, QV::ModelAppData& app) {
    std::uint16_t raw = 0;
    if (!c.ReadU16(&raw)) return false;
    const auto boneCount = static_cast<std::int16_t>(raw);
    if (boneCount < 0 || !Fits(c, static_cast<std::uint64_t>(boneCount), 82)) return false;
    auto skin = std::make_unique<QV::ModelSkinData>();
    skin->bones.resize(static_cast<std::size_t>(boneCount));
    for (QV::ModelSkinBone& bone : skin->bones) {
        std::uint16_t parent = 0;
        if (!c.ReadBytes(bone.name, 32) || !c.ReadU16(&parent)) return false;
        bone.name[31] = 0;
        bone.parentOffset = static_cast<std::int8_t>(parent & 0xFF);
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 3; ++column) {
                if (!c.ReadF32(&bone.matrix.m[row][column])) return false;
            }
        }
    }
    std::uint32_t count = 0;
    if (!c.ReadU32(&count) || count != app.vertices.size() || !Fits(c, count, 2)) return false;
    skin->vertices.resize(count);
    for (QV::ModelSkinVertex& vertex : skin->vertices) {
        vertex = QV::ModelSkinVertex{};
        std::uint16_t n = 0;
        if (!c.ReadU16(&n)) return false;
        if (n > kMaxInfluences) return false;
        vertex.influenceCount = static_cast<std::int16_t>(n);
        for (std::uint16_t k = 0; k < n; ++k) {
            if (!c.ReadU16(&vertex.bones[k]) || vertex.bones[k] >= skin->bones.size() || !c.ReadF32(&vertex.weights[k]) ||
                !ReadV3(c, &vertex.offsets[k])) {
                return false;
            }
        }
    }
    delete app.skin;
    app.skin = skin.release();
    return true;
}

// Reads the source-geometry block into app (sized for the counts here). renderTriangles and
// renderVertices are the render mesh's counts; withRender says whether its maps follow.
bool ReadAppBlock(QV::ByteCursor& c, QV::ModelAppData& app, std::uint32_t faceCount, std::uint32_t vertexCount, const AppLayout& layout,
                  bool withRender, std::uint32_t renderTriangles, std::uint32_t renderVertices, const MaterialTable& table,
                  bool* skinned) {
    if (!c.ReadU32(&app.flags)) return false;
    if (layout.unreadWord && !c.Skip(4)) return false;
    if (!Fits(c, vertexCount, layout.vertexSize) || !Fits(c, std::uint64_t(vertexCount) * layout.vertexSize + std::uint64_t(faceCount) * layout.faceSize, 1)) {
        return false;
    }
    app.vertices.assign(vertexCount, QV::ModelAppVertex{});
    app.faces.assign(faceCount, QV::ModelAppFace{});
    for (QV::ModelAppVertex& v : app.vertices) {
        if (!ReadV3(c, &v.position)) return false;
        if (layout.vertexSize == 16) {
            std::uint32_t group = 0;
            if (!c.ReadU32(&group) || group > 0x7FFF) return false;
            v.renderCount = static_cast<std::int16_t>(group);
        }
    }
    // A face record: plane, normals, material entry, smoothing group (its low 16 bits kept), corners,
    // colours, texture coordinates, then (by version) the edge byte and a last word carried as stored.
    for (QV::ModelAppFace& face : app.faces) {
        std::uint32_t material = 0, smoothing = 0;
        if (!c.ReadF32(&face.planeDistance) || !ReadV3(c, &face.normal)) return false;
        for (qvV3& n : face.cornerNormals) {
            if (!ReadV3(c, &n)) return false;
        }
        if (!c.ReadU32(&material) || !c.ReadU32(&smoothing)) return false;
        if (layout.materialLimit && material >= layout.materialLimit) return false;
        face.material = table.At(material);  // faces hold no reference of their own
        face.smoothing = smoothing & 0xFFFF;
        for (std::int32_t& v : face.vertices) {
            std::uint32_t index = 0;
            if (!c.ReadU32(&index) || index >= vertexCount) return false;
            v = static_cast<std::int32_t>(index);
        }
        for (std::uint32_t& colour : face.colours) {
            if (!c.ReadU32(&colour)) return false;
        }
        for (float& uv : face.uv) {
            if (!c.ReadF32(&uv)) return false;
        }
        if (layout.faceSize >= 133) {
            std::uint8_t edges = 0;
            if (!c.ReadU8(&edges)) return false;
            face.flags = FaceFlagsFromByte(edges, layout.allFlagBits);
        }
        if (layout.faceSize == 137 && !c.ReadU32(&face.spare)) return false;
    }
    if (withRender) {
        if (!Fits(c, renderTriangles, 4)) return false;
        app.derivedA.assign(renderTriangles, 0);
        for (std::uint32_t& f : app.derivedA) {
            if (!c.ReadU32(&f) || f >= faceCount) return false;
        }
        std::uint32_t mapped = 0;
        if (!c.ReadU32(&mapped) || (mapped != 0 && mapped != renderVertices) || !Fits(c, mapped, 4)) return false;
        app.derivedC.assign(mapped, 0);
        for (std::uint32_t& v : app.derivedC) {
            if (!c.ReadU32(&v) || v >= renderVertices) return false;
        }
        if (mapped) {
            std::uint64_t start = 0;
            for (QV::ModelAppVertex& v : app.vertices) {
                if (start + static_cast<std::uint64_t>(v.renderCount) > mapped) return false;
                v.renderGroup = app.derivedC.data() + start;
                start += static_cast<std::uint64_t>(v.renderCount);
            }
        }
    }
    if (layout.skinBlock && (app.flags & QV::kModelApp_Skinned)) {
        if (!ReadSkin(c, app)) return false;
        *skinned = true;
    }
    return true;
}

AppLayout LayoutOf(std::uint16_t version) {
    AppLayout layout{};
    layout.vertexSize = 16;
    layout.faceSize = version <= 0x0504 ? 132 : (version <= 0x0507 ? 133 : 137);
    layout.unreadWord = version < 0x0509;
    layout.allFlagBits = version == 0x0509 || version == 0x0603;
    layout.skinBlock = version >= 0x0506;
    layout.materialLimit = version == 0x0509 ? 1024 : 0;
    return layout;
}

QV::Model* CreateNamed(const char* path, const QV::ModelContext* context) {
    QV::Model* model = qv_Model_Create(0, 0, context, ModelNameOf(path).c_str(), 0);
    if (model) qv_Model_SetSourcePath(model, path);
    return model;
}

QV::Model* ReadBodyGeneral(const BodyRead& read);

// The level-of-detail entries of version 0x0603.
bool ReadLods(QV::ByteCursor& c, QV::Model* model, const BodyRead& read) {
    if (read.depth >= kMaxLodDepth) return Malformed(read.path, "level-of-detail models nested too deep");
    QV::Model* models[QV::Model::kLodCount] = {};
    float thresholds[QV::Model::kLodCount] = {};
    bool ok = true;
    for (int i = 0; i < QV::Model::kLodCount && ok; ++i) {
        std::uint32_t length = 0;
        if (!c.Skip(2) || !c.ReadU32(&length)) {
            ok = false;
            break;
        }
        if (length == 0) continue;
        if (length >= 256 || length > c.Left()) {
            ok = false;
            break;
        }
        const std::string name(reinterpret_cast<const char*>(c.Here()), length);
        std::uint32_t nestedFlags = 0;
        if (!c.Skip(length) || !c.Skip(-length & 3u) || !c.ReadF32(&thresholds[i]) || !c.Skip(8) || !c.ReadU32(&nestedFlags) ||
            !c.Skip(4)) {
            ok = false;
            break;
        }
        BodyRead nested = read;
        nested.path = name.c_str();
        nested.flags = nestedFlags;
        nested.depth = read.depth + 1;
        models[i] = ReadBodyGeneral(nested);
        if (!models[i]) ok = false;
    }
    if (!ok) {
        for (QV::Model* each : models) {
            if (each) each->Release();
        }
        return false;
    }
    for (int i = 0; i < QV::Model::kLodCount; ++i) {
        if (model->lodModels[i]) model->lodModels[i]->Release();
        model->lodModels[i] = models[i];
        model->lodThresholds[i] = thresholds[i];
    }
    return true;
}

// Versions 0x0503 to 0x0603.
QV::Model* ReadBodyGeneral(const BodyRead& read) {
    QV::ByteCursor& c = *read.cursor;
    const std::uint16_t version = read.version;
    std::uint32_t faceCount = 0, vertexCount = 0, hasGeometry = 1;
    if (!c.ReadU32(&faceCount) || !c.ReadU32(&vertexCount)) return Malformed(read.path, "cut short"), nullptr;
    if (version >= 0x0506 && !c.ReadU32(&hasGeometry)) return Malformed(read.path, "cut short"), nullptr;
    bool readAppData = read.readAppData;
    if (version == 0x0603) readAppData = (read.flags & kModelFile_AppData) && (read.readAppData || hasGeometry == 0);

    ModelHold hold;
    hold.model = CreateNamed(read.path, read.context);
    QV::Model* model = hold.model;
    if (!model) return nullptr;
    if (version >= 0x0509) model->modelFlags |= static_cast<std::uint8_t>(read.flags & 0x1E);
    if (version >= 0x0601 && (read.flags & kModelFile_Packed)) model->modelFlags2 |= QV::kModelFlag2_Packed;
    if (version >= 0x0602) {
        if (read.flags & kModelFile_Thin) model->modelFlags2 |= QV::kModelFlag2_Thin;
        if (read.flags & kModelFile_Flags2Bit10) {
            model->modelFlags2 |= 0x10;
        } else {
            model->modelFlags2 &= static_cast<std::uint8_t>(~0x10u);
        }
    }
    if (version == 0x0603 && (read.flags & kModelFile_Lods)) model->modelFlags2 |= QV::kModelFlag2_LevelOfDetail;

    if (hasGeometry && !ReadBounds(c, model, read.path, true)) return Malformed(read.path, "bounds cut short"), nullptr;
    if (version >= 0x0602) ElongationTest(model);

    MaterialTable table;
    if (!ReadMaterialTable(c, read, table)) return Malformed(read.path, "material table malformed"), nullptr;

    std::uint32_t triangles = 0, renderVertices = 0;
    if (hasGeometry) {
        if (!c.ReadU32(&triangles)) return Malformed(read.path, "cut short"), nullptr;
        delete model->geometry;
        model->geometry = new QV::ModelGeometry();
        QV::ModelGeometry& g = *model->geometry;
        g.model = model;
        if (model->modelFlags & 0x80) {
            g.vertexFormat |= 0x180;
            g.vertexStride = qv_VertexFormat_GetStride(g.vertexFormat);
        }
        const TriangleForm form = version == 0x0503 ? TriangleForm::Thirty
                                  : version == 0x0506 ? TriangleForm::ThirtyTwo
                                                      : TriangleForm::Sixteen;
        const bool keep = read.keepTriangles || (model->modelFlags & 0x80);
        const bool packed = (model->modelFlags2 & QV::kModelFlag2_Packed) != 0;
        std::uint32_t largestCorner = 0;
        if (!ReadTriangles(c, g, triangles, form, packed, keep, &largestCorner)) return Malformed(read.path, "triangles malformed"), nullptr;
        VertexForm vertexForm = VertexForm::Plain;
        if (packed) vertexForm = version >= 0x0602 ? VertexForm::PackedFull : VertexForm::PackedOneRange;
        if (!qv_Model_ReadVertices(c, g, vertexForm, version <= 0x0506, &renderVertices)) return Malformed(read.path, "vertices malformed"), nullptr;
        // Every index of the render mesh must name a vertex that exists; the readers find their largest.
        bool indicesValid = g.faces.empty() || largestCorner < g.positions.size();
        if (!qv_Model_ReadFaces(c, g, table, version >= 0x0509, g.positions.size(), &indicesValid)) {
            return Malformed(read.path, "parts malformed"), nullptr;
        }
        if (!indicesValid) return Malformed(read.path, "an index names a vertex that does not exist"), nullptr;
        qv_Model_UpdateVertexFormat(g);
        qv_Model_CreateVertexBuffer(model);
        if (version >= 0x0509 && (read.flags & kModelFile_Skeleton)) {
            if (!ReadSkeleton(c, g, renderVertices)) return Malformed(read.path, "skeleton malformed"), nullptr;
            qv_Model_RefreshRenderData(model);
        }
    }

    if (version == 0x0603 && (read.flags & kModelFile_Lods)) {
        BodyRead forLods = read;
        forLods.readAppData = readAppData;
        if (!ReadLods(c, model, forLods)) return Malformed(read.path, "level-of-detail table malformed"), nullptr;
    }

    if (read.flags & kModelFile_AppData) {
        QV::ModelAppData app;
        bool skinned = false;
        if (!ReadAppBlock(c, app, faceCount, vertexCount, LayoutOf(version), hasGeometry != 0, triangles, renderVertices, table, &skinned)) {
            delete app.skin;
            return Malformed(read.path, "source geometry malformed"), nullptr;
        }
        if (readAppData) {
            qv_Model_FreeAppData(model);
            model->appData = new QV::ModelAppData(std::move(app));
            model->appData->model = model;
            // The groups point into the moved map; its storage moved with it.
            if (skinned) model->modelFlags |= QV::kModelFlag_Skinned;
        } else {
            delete app.skin;
            qv_Model_FreeAppData(model);
        }
    } else {
        readAppData = false;
    }
    if (version >= 0x0506 && version <= 0x0602 && !readAppData && !hasGeometry) {
        return Malformed(read.path, "neither source geometry to read nor a render mesh"), nullptr;
    }
    if (!hasGeometry && model->appData) {
        const QV::ModelContext fresh;
        qv_Model_Finalise(model, kFinaliseEverything, &fresh);
    }
    return hold.Take();
}

// Versions 0x0500 to 0x0502: bounds and the source mesh (0x0502 with names and triangles).
QV::Model* ReadBodyEarly(const BodyRead& read) {
    QV::ByteCursor& c = *read.cursor;
    std::uint32_t faceCount = 0, vertexCount = 0;
    if (!c.ReadU32(&faceCount) || !c.ReadU32(&vertexCount)) return Malformed(read.path, "cut short"), nullptr;
    ModelHold hold;
    hold.model = CreateNamed(read.path, read.context);
    QV::Model* model = hold.model;
    if (!model) return nullptr;
    if (!ReadBounds(c, model, read.path, false)) return Malformed(read.path, "bounds cut short"), nullptr;

    MaterialTable table;
    std::uint32_t triangles = 0;
    if (read.version == 0x0502) {
        std::uint16_t count = 0;
        if (!c.ReadU16(&count) || !Fits(c, count, 32)) return Malformed(read.path, "material table malformed"), nullptr;
        // Names beside the model's folder (without its drive), as old material files.
        std::string folder = read.path ? read.path : "";
        const std::size_t cut = folder.find_last_of("\\/");
        folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
        if (folder.size() >= 2 && folder[1] == ':') folder.erase(0, 2);
        for (std::uint16_t i = 0; i < count; ++i) {
            std::string name;
            if (!ReadFixedName(c, 32, name)) return Malformed(read.path, "material table malformed"), nullptr;
            table.Add(qv_ModelFile_LoadMaterial((folder + name + ".MTL").c_str(), read.context));
        }
        if (!c.ReadU32(&triangles)) return Malformed(read.path, "cut short"), nullptr;
        model->geometry = new QV::ModelGeometry();
        model->geometry->model = model;
        std::uint32_t largestCorner = 0;
        if (!ReadTriangles(c, *model->geometry, triangles, TriangleForm::Thirty, false, true, &largestCorner)) {
            return Malformed(read.path, "triangles malformed"), nullptr;
        }
    }
    // These versions keep their source mesh only when the context asks for it too.
    const bool keep = read.readAppData && read.context && (read.context->GetModelFlags().low & kModelLoad_KeepAppData);
    if (!keep) return hold.Take();
    AppLayout layout{};
    layout.vertexSize = 12;
    layout.faceSize = 132;
    layout.unreadWord = true;
    layout.materialLimit = read.version == 0x0502 ? 1024 : 0;
    QV::ModelAppData app;
    bool skinned = false;
    if (!ReadAppBlock(c, app, faceCount, vertexCount, layout, false, 0, 0, table, &skinned)) {
        return Malformed(read.path, "source geometry malformed"), nullptr;
    }
    if (read.version == 0x0502) {
        if (!Fits(c, triangles, 4)) return Malformed(read.path, "cut short"), nullptr;
        app.derivedA.assign(triangles, 0);
        for (std::uint32_t& f : app.derivedA) {
            if (!c.ReadU32(&f) || f >= faceCount) return Malformed(read.path, "triangle map malformed"), nullptr;
        }
    }
    qv_Model_FreeAppData(model);
    model->appData = new QV::ModelAppData(std::move(app));
    model->appData->model = model;
    return hold.Take();
}

// Versions 0x0402 and 0x0403: a face list rebuilt into a model.
QV::Model* ReadBodyLegacy(const BodyRead& read) {
    QV::ByteCursor& c = *read.cursor;
    std::uint16_t vertexCount = 0, faceCount = 0, materialCount = 0;
    std::uint32_t appFlags = 0;
    if (!c.Skip(4) || !c.ReadU16(&vertexCount) || !c.ReadU16(&faceCount) || !c.ReadU16(&materialCount) || !c.ReadU32(&appFlags) ||
        !c.Skip(4)) {
        return Malformed(read.path, "cut short"), nullptr;
    }
    if (materialCount > 1024) {
        qv_SetErrorLocation(kModelSource, __LINE__);
        qv_FatalError("VEZUDUR", "TOO MANY MATERIALS");
        materialCount = 1024;
    }
    const std::size_t vertexSize = read.version == 0x0402 ? 36 : 44;
    if (!Fits(c, std::uint64_t(vertexCount) * vertexSize + std::uint64_t(faceCount) * 20, 1)) return Malformed(read.path, "cut short"), nullptr;
    std::vector<qvV3> positions(vertexCount);
    std::vector<qvV2> uvs(vertexCount);
    for (std::uint16_t i = 0; i < vertexCount; ++i) {
        if (!ReadV3(c, &positions[i]) || !c.Skip(12) || !c.ReadF32(&uvs[i].x) || !c.ReadF32(&uvs[i].y) ||
            !c.Skip(vertexSize - 32)) {
            return Malformed(read.path, "cut short"), nullptr;
        }
    }
    struct LegacyFace {
        std::uint16_t v[3];
        std::uint16_t smoothing;
    };
    std::vector<LegacyFace> faces(faceCount);
    for (LegacyFace& face : faces) {
        for (std::uint16_t& v : face.v) {
            if (!c.ReadU16(&v) || v >= vertexCount) return Malformed(read.path, "face malformed"), nullptr;
        }
        if (!c.Skip(12) || !c.ReadU16(&face.smoothing)) return Malformed(read.path, "cut short"), nullptr;
    }
    // The names are looked up (so the materials are loaded) though the faces select none of them.
    std::string folder = read.path ? read.path : "";
    const std::size_t cut = folder.find_last_of("\\/");
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
    if (folder.size() >= 2 && folder[1] == ':') folder.erase(0, 2);
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    qv_Progress_PushSection(materialCount);
    qv_Progress_Message("Loading materials...");
    for (std::uint16_t i = 0; i < materialCount; ++i) {
        std::string name;
        if (!ReadFixedName(c, 17, name)) {
            qv_Progress_PopSection();
            return Malformed(read.path, "material names cut short"), nullptr;
        }
        if (QV::Material* material = qv_ModelFile_LoadMaterial((folder + name).c_str(), read.context)) material->Release();
        qv_Progress_Step();
    }
    qv_Progress_PopSection();

    std::string name = ModelNameOf(read.path);
    if (name.size() > 31) name.resize(31);
    ModelHold hold;
    hold.model = qv_Model_Create(vertexCount, faceCount, read.context, name.c_str(), 0);
    QV::Model* model = hold.model;
    if (!model) return nullptr;
    if (!model->appData) qv_Model_AllocAppData(model, 0, 0);
    QV::ModelAppData& app = *model->appData;
    app.flags = appFlags;
    for (std::uint16_t i = 0; i < vertexCount; ++i) app.vertices[i].position = positions[i];
    for (std::uint16_t f = 0; f < faceCount; ++f) {
        QV::ModelAppFace& face = app.faces[f];
        for (int k = 0; k < 3; ++k) {
            face.vertices[k] = faces[f].v[k];
            face.uv[k * 4] = uvs[faces[f].v[k]].x;
            face.uv[k * 4 + 1] = uvs[faces[f].v[k]].y;
            face.colours[k] = 0xFFFFFFFFu;
        }
        face.smoothing = faces[f].smoothing;
    }
    qv_Model_WeldVertices(model);
    // Degenerate faces go, then vertices no face uses (corners renumbered).
    std::vector<QV::ModelAppFace> kept;
    for (const QV::ModelAppFace& face : app.faces) {
        if (face.vertices[0] != face.vertices[1] && face.vertices[1] != face.vertices[2] && face.vertices[0] != face.vertices[2]) kept.push_back(face);
    }
    app.faces.swap(kept);
    std::vector<std::int32_t> renumber(app.vertices.size(), -1);
    std::vector<QV::ModelAppVertex> used;
    for (QV::ModelAppFace& face : app.faces) {
        for (std::int32_t& v : face.vertices) {
            if (renumber[static_cast<std::size_t>(v)] < 0) {
                renumber[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(used.size());
                used.push_back(app.vertices[static_cast<std::size_t>(v)]);
            }
            v = renumber[static_cast<std::size_t>(v)];
        }
    }
    app.vertices.swap(used);
    const QV::ModelContext fresh;
    qv_Model_Finalise(model, kFinaliseEverything, &fresh);
    return hold.Take();
}

QV::Model* Placeholder() {
    const qvBox box{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    return qv_Model_CreateBox("Box", box, 0, nullptr);
}

bool KnownVersion(std::uint16_t version) {
    return version == 0x0402 || version == 0x0403 || (version >= 0x0500 && version <= 0x0509) || (version >= 0x0600 && version <= 0x0603);
}

}  // namespace

QV::Model* qv_Model_ReadFromMemory(const char* path, const std::uint8_t* image, std::size_t size, std::uint32_t nameHash,
                                   const QV::ModelContext* context) {
    const QV::ModelContext fallback;
    QV::ModelContext local = context ? *context : fallback;
    const QV::ModelFlags modelFlags = local.GetModelFlags();
    if (!(modelFlags.high & kModelLoad_KeepMdlFolder)) {
        std::string folder = path ? path : "";
        const std::size_t cut = folder.find_last_of('\\');
        if (cut != std::string::npos) folder.erase(cut);
        local.SetCurrentMdlFolder(folder.c_str());
    }
    QV::ByteCursor cursor(image, image ? image + size : nullptr);
    std::uint16_t magic = 0, version = 0;
    std::uint32_t checksum = 0, flags = 0, bodySize = 0;
    if (!cursor.ReadU16(&magic) || !cursor.ReadU16(&version)) {
        qv_Error_Set(30);
        return nullptr;
    }
    if (version >= 0x0507 && !cursor.ReadU32(&checksum)) {
        qv_Error_Set(30);
        return nullptr;
    }
    std::size_t sizeToTest = 0;
    if (magic == kModelFileMagic) {
        std::uint32_t word = 0;
        if (!cursor.ReadU32(&word) || !cursor.ReadU32(&bodySize)) {
            qv_Error_Set(30);
            return nullptr;
        }
        flags = version >= 0x0509 ? word : (word ? kModelFile_AppData : 0);
        sizeToTest = (flags & kModelFile_AppData) ? (size >= 12 ? size - 12 : 0) : bodySize;
    } else if (magic == kModelFileLegacyMagic) {
        std::uint16_t unused = 0, subVersion = 0;
        if (!cursor.ReadU16(&unused) || !cursor.ReadU16(&subVersion)) {
            qv_Error_Set(30);
            return nullptr;
        }
        if (subVersion != 1) {
            qv_Error_Set(53);
            return nullptr;
        }
        sizeToTest = size >= 8 ? size - 8 : 0;
    } else {
        qv_Error_Set(30);
        return nullptr;
    }
    if (sizeToTest == 0) {
        qv_Error_Set(30);
        return nullptr;
    }

    const bool keepTriangles = !(version == 0x0603 && (modelFlags.low & kModelLoad_DropTriangles));
    const bool readAppData = version >= 0x0509 ? ((flags & kModelFile_AppData) && (modelFlags.low & kModelLoad_KeepAppData))
                                               : (flags & kModelFile_AppData) != 0;
    if (!KnownVersion(version)) {
        qv_Error_Set(59);
        return Placeholder();
    }
    const BodyRead read{&cursor, path, version, flags, readAppData, keepTriangles, &local, 0};
    QV::Model* model = nullptr;
    if (version == 0x0402 || version == 0x0403) {
        model = ReadBodyLegacy(read);
    } else if (version <= 0x0502) {
        model = ReadBodyEarly(read);
    } else {
        model = ReadBodyGeneral(read);
    }
    if (!model) return Placeholder();
    if (version < 0x0509) qv_Model_RecomputePartBounds(model);
    model->nameHash = nameHash;
    model->geometrySignature = checksum;
    if (version < 0x0507 && model->appData) {
        for (QV::ModelAppFace& face : model->appData->faces) {
            for (std::uint32_t& colour : face.colours) colour = ((colour >> 1) & 0x7F7F7Fu) | 0xFF000000u;
        }
    }
    if (model->appData && model->appData->skin && model->geometry && !model->geometry->skeleton) {
        const QV::ModelContext fresh;
        qv_Model_Finalise(model, kModelFinalise_SkinBinding, &fresh);
    }
    return model;
}
