// The model-file writer: version 0x0603 images of models, and saving them to files.
#include "engine/graphics/data/qv_ModelFile.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/graphics/data/qv_ModelStrips.h"
#include "engine/graphics/data/qv_SkeletonBlock.h"
#include "engine/maths/vector/qv_DirectionPack.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/platform/qv_ByteWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace {

// The engine's byte writer over the image being built, with the model file's own composite fields.
class Out : public QV::ByteWriter<std::vector<std::uint8_t>> {
public:
    // The base writer and m_bytes refer to the same caller-owned vector, which must outlive this
    // object.
    explicit Out(std::vector<std::uint8_t>& bytes) : ByteWriter(bytes), m_bytes(bytes) {}
    void V3(const qvV3& v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    // The length, the characters (at most 255) and zeros to the next multiple of four.
    void CountedString(const std::string& text) {
        const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), 255));
        U32(length);
        Bytes(text.data(), length);
        // In unsigned arithmetic -length & 3 is the distance to the next multiple of four: a
        // length of 5 gives 3 zeros, a length of 8 gives none.
        for (std::uint32_t i = 0; i < (-length & 3u); ++i) U8(0);
    }
    std::size_t Size() const { return m_bytes.size(); }
    // The image itself, for blocks that have writers of their own.
    std::vector<std::uint8_t>& Image() { return m_bytes; }
    // Fills in a word written earlier as a place holder (a size known only at the end).
    void PatchU32(std::size_t at, std::uint32_t v) {
        // Subtracting from the size, not adding 4 to the offset, keeps the check from wrapping
        // when the offset is huge.
        QV_ASSERT(at <= m_bytes.size() && m_bytes.size() - at >= 4);
        QV::LittleEndian::WriteU32(m_bytes.data() + at, v);
    }

private:
    std::vector<std::uint8_t>& m_bytes;
};

// Maps lo..hi linearly onto 0..65534, so 65535 is never produced. With a range of 0 to 10, the
// value 5 scales to 32767.5 and is stored as 32767, while 10 is stored as 65534.
std::uint16_t Quantise(float value, float lo, float hi) {
    // Written as a negated comparison so that a not-a-number bound is caught along with an empty
    // range, which would otherwise divide by zero.
    if (!(hi > lo)) return 0;
    const float clamped = value < lo ? lo : (value > hi ? hi : value);
    const float scaled = (clamped - lo) * (1.0f / (hi - lo)) * 65534.0f + 0.5f;
    // Not-a-number values (and ranges too wide for a float) quantise to the minimum.
    if (!(scaled >= 0.0f)) return 0;
    // The half added for rounding can push the top value to 65534.5, so it is capped before the
    // cast.
    return static_cast<std::uint16_t>(scaled > 65534.0f ? 65534.0f : scaled);
}

// Moves flag bits 5 to 7 down to bits 0 to 2, and bits 1 to 3 up to bits 3 to 5; other bits are
// dropped. Flags 0x22 become 0x09.
std::uint8_t EdgeByte(std::uint16_t flags) {
    std::uint8_t byte = 0;
    if (flags & 0x20) byte |= 0x01;
    if (flags & 0x40) byte |= 0x02;
    if (flags & 0x80) byte |= 0x04;
    if (flags & 0x02) byte |= 0x08;
    if (flags & 0x04) byte |= 0x10;
    if (flags & 0x08) byte |= 0x20;
    return byte;
}

// Plain vertices take 44 bytes each. Packed ones take 21, after 32 bytes of ranges that are needed
// to turn the 16-bit values back into floats. Positions are read without a bounds check, so there
// must be at least VertexCount() of them.
void WriteRenderVertices(Out& out, const QV::ModelGeometry& g, bool packed) {
    const std::uint32_t count = g.VertexCount();
    out.U32(count);
    // Normals, colours and both texture sets may be shorter than the vertex count or empty;
    // missing entries are written as zero, so the vertex layout stays fixed.
    const auto normal = [&](std::uint32_t i) { return i < g.normals.size() ? g.normals[i] : qvV3{}; };
    const auto colour = [&](std::uint32_t i) { return i < g.colours.size() ? g.colours[i] : 0u; };
    const auto uv0 = [&](std::uint32_t i) { return i < g.uv0.size() ? g.uv0[i] : qvV2{}; };
    const auto uv1 = [&](std::uint32_t i) { return i < g.uv1.size() ? g.uv1[i] : qvV2{}; };
    if (!packed) {
        for (std::uint32_t i = 0; i < count; ++i) {
            out.V3(g.positions[i]);
            out.V3(normal(i));
            out.F32(uv0(i).x);
            out.F32(uv0(i).y);
            out.F32(uv1(i).x);
            out.F32(uv1(i).y);
            out.U32(colour(i));
        }
        return;
    }
    qvV3 lo{}, hi{};
    float texLo = 0.0f, texHi = 0.0f;
    // The ranges must be complete before the first vertex is quantised, hence a pass of its own.
    // One texture range serves both coordinates of both sets.
    for (std::uint32_t i = 0; i < count; ++i) {
        const qvV3& p = g.positions[i];
        const float t[4] = {uv0(i).x, uv0(i).y, uv1(i).x, uv1(i).y};
        // Seeding from the first vertex keeps the origin out of the ranges unless the mesh really
        // reaches it. With no vertices the ranges stay zero.
        if (i == 0) {
            lo = hi = p;
            texLo = texHi = t[0];
        }
        // fmin and fmax return the other operand when one is not a number, so a bad coordinate
        // does not spoil the range for the rest.
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        for (float each : t) {
            texLo = std::fmin(texLo, each);
            texHi = std::fmax(texHi, each);
        }
    }
    out.V3(lo);
    out.V3(hi);
    out.F32(texLo);
    out.F32(texHi);
    for (std::uint32_t i = 0; i < count; ++i) {
        const qvV3& p = g.positions[i];
        out.U16(Quantise(p.x, lo.x, hi.x));
        out.U16(Quantise(p.y, lo.y, hi.y));
        out.U16(Quantise(p.z, lo.z, hi.z));
        std::uint8_t packedNormal[3];
        qv_V3_PackDirection(normal(i), packedNormal);
        out.Bytes(packedNormal, 3);
        out.U16(Quantise(uv0(i).x, texLo, texHi));
        out.U16(Quantise(uv0(i).y, texLo, texHi));
        out.U16(Quantise(uv1(i).x, texLo, texHi));
        out.U16(Quantise(uv1(i).y, texLo, texHi));
        out.U32(colour(i));
    }
}

void WriteIndexRange(Out& out, const QV::ModelIndexRange& range, bool strip) {
    out.U32(range.baseVertex);
    out.U32(range.vertexSpan);
    out.U32(static_cast<std::uint32_t>(range.indices.size()));
    for (std::size_t i = 0; i < range.indices.size(); ++i) {
        std::uint32_t word = range.indices[i];
        // A strip entry that closes a triangle repeating one of its two predecessors is marked.
        if (strip && i >= 2) {
            const std::uint16_t a = range.indices[i - 2], b = range.indices[i - 1], c = range.indices[i];
            // Entries are compared as 16-bit values, which leaves the top bit of the word free for
            // the mark. In the strip 4, 5, 5, 6 the third and fourth words become 0x80000005 and
            // 0x80000006, since both close a triangle with a repeated index.
            if (a == b || b == c || a == c) word |= 0x80000000u;
        }
        out.U32(word);
    }
}

void WriteParts(Out& out, const QV::ModelGeometry& g) {
    // The part count is a 16-bit field, so a geometry must have no more than 65535 parts.
    out.U16(static_cast<std::uint16_t>(g.parts.size()));
    for (const QV::ModelPart& part : g.parts) {
        out.V3(part.centre);
        out.F32(part.radius);
        out.V3(part.box.min);
        out.V3(part.box.max);
        WriteIndexRange(out, part.strip, true);
        WriteIndexRange(out, part.list, false);
    }
}


void WriteSkin(Out& out, const QV::ModelSkinData& skin) {
    out.U16(static_cast<std::uint16_t>(skin.bones.size()));
    for (const QV::ModelSkinBone& bone : skin.bones) {
        char name[32] = {};
        // At most 31 characters are copied into a zeroed buffer, so the stored name is always
        // terminated and its padding is always zero.
        std::memcpy(name, bone.name, strnlen(bone.name, 31));
        out.Bytes(name, 32);
        // The signed offset is stored as its 16-bit two's complement pattern; -1 becomes 0xFFFF.
        out.U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(bone.parentOffset)));
        for (int row = 0; row < 4; ++row) {
            // Only three columns of each of the four rows are written, 12 floats per bone.
            for (int column = 0; column < 3; ++column) out.F32(bone.matrix.m[row][column]);
        }
    }
    out.U32(static_cast<std::uint32_t>(skin.vertices.size()));
    for (const QV::ModelSkinVertex& vertex : skin.vertices) {
        // The clamped count is both written and used as the loop limit, so the file agrees with
        // itself and the influence arrays are not read past their end.
        const int n = std::clamp<int>(vertex.influenceCount, 0, QV::ModelSkinVertex::kMaxInfluences);
        out.U16(static_cast<std::uint16_t>(n));
        for (int k = 0; k < n; ++k) {
            out.U16(vertex.bones[k]);
            out.F32(vertex.weights[k]);
            out.V3(vertex.offsets[k]);
        }
    }
}

std::uint32_t Rotl(std::uint32_t v) { return (v << 1) | (v >> 31); }

std::uint32_t WriteModel(QV::Model* model, Out& out, bool writeAppData, bool writeGeometry);

}  // namespace

// Starts from the vertex count and folds in the raw bits of each position, so 0.0 and -0.0 give
// different results. Returns 0 when there is no geometry. It also changes the model, clearing the
// geometry's busy flag before returning.
std::uint32_t qv_Model_ComputeGeometrySignature(QV::Model* model, bool includeFaces, bool rotate) {
    if (!model || !model->geometry) return 0;
    QV::ModelGeometry& g = *model->geometry;
    std::uint32_t h = g.VertexCount();
    for (const qvV3& p : g.positions) {
        std::uint32_t x, y, z;
        std::memcpy(&x, &p.x, 4);
        std::memcpy(&y, &p.y, 4);
        std::memcpy(&z, &p.z, 4);
        h ^= x ^ y ^ z;
        // Exclusive or alone ignores order; rotating after each item makes the result depend on
        // the order of vertices and faces.
        if (rotate) h = Rotl(h);
    }
    if (includeFaces) {
        h ^= g.FaceCount();
        for (const QV::ModelRenderFace& face : g.faces) {
            // Vertices 1, 2, 3 combine to 0x030201; indices above 255 overlap their neighbours'
            // bits.
            h ^= (((face.vertices[2] << 8) ^ face.vertices[1]) << 8) ^ face.vertices[0];
            if (rotate) h = Rotl(h);
        }
    }
    g.flags &= ~QV::kModelGeometry_Busy;
    return h;
}

namespace {

// Writes a header (magic, version, signature, flags, size) and then a body of counts, bounds,
// materials, render geometry, levels of detail and source geometry. It calls itself for each level
// of detail. The model is changed on the way: its signature and its materials' table indices are
// updated.
std::uint32_t WriteModel(QV::Model* model, Out& out, bool writeAppData, bool writeGeometry) {
    // From here on a null app or g means either absent or not asked for, so one pointer test
    // decides both the counts and the blocks.
    QV::ModelAppData* app = writeAppData ? model->appData : nullptr;
    QV::ModelGeometry* g = writeGeometry ? model->geometry : nullptr;
    out.U16(kModelFileMagic);
    out.U16(kModelFileVersion);
    // Taken from the model's own geometry, even when that geometry is not being written.
    model->geometrySignature = qv_Model_ComputeGeometrySignature(model, true, true);
    out.U32(model->geometrySignature);
    std::uint32_t flags = app ? kModelFile_AppData : 0;
    flags |= model->modelFlags & 0x1E;
    // Set only if a skeleton will really be written; the same bit later decides whether the block
    // follows the parts.
    if ((model->modelFlags & QV::kModelFlag_Skinned) && g && g->skeleton) flags |= kModelFile_Skeleton;
    if (model->modelFlags2 & QV::kModelFlag2_Packed) flags |= kModelFile_Packed;
    if (model->modelFlags2 & QV::kModelFlag2_Thin) flags |= kModelFile_Thin;
    if (model->modelFlags2 & 0x10) flags |= kModelFile_Flags2Bit10;
    if (model->modelFlags2 & QV::kModelFlag2_LevelOfDetail) flags |= kModelFile_Lods;
    out.U32(flags);
    // Kept as an offset, because a pointer into the vector would go stale when the image grows.
    const std::size_t sizeAt = out.Size();
    out.U32(0);
    const std::size_t bodyStart = out.Size();
    std::size_t lodBytes = 0;

    out.U32(app ? static_cast<std::uint32_t>(app->faces.size()) : 0);
    out.U32(app ? static_cast<std::uint32_t>(app->vertices.size()) : 0);
    out.U32(g ? 1 : 0);
    if (g) {
        out.F32(model->boundRadius);
        out.V3(model->boundMin);
        out.V3(model->boundMax);
        out.V3(model->boundCentre);
    }

    // Part i owns entry i (duplicates kept); then the faces' other materials, and one "Default" entry
    // when a face has none and no entry stands for none yet.
    std::vector<QV::Material*> table;
    if (g) {
        for (const QV::ModelPart& part : g->parts) table.push_back(part.material);
    }
    if (app) {
        for (const QV::ModelAppFace& face : app->faces) {
            if (std::find(table.begin(), table.end(), face.material) == table.end()) table.push_back(face.material);
        }
    }
    std::map<const QV::Material*, std::uint32_t> entryOf;  // the later entry of a material listed twice
    for (std::size_t i = 0; i < table.size(); ++i) {
        // With part materials A, B, A the map and the material's own index both end at 2 for A,
        // while part 0 still has its entry 0.
        entryOf[table[i]] = static_cast<std::uint32_t>(i);
        if (table[i]) table[i]->mTableIndex = static_cast<std::int32_t>(i);
    }
    out.U16(static_cast<std::uint16_t>(table.size()));
    for (QV::Material* material : table) {
        out.CountedString(material ? material->GetName() : std::string("Default"));
        out.U32(0);
    }

    if (g) {
        const bool packed = (model->modelFlags2 & QV::kModelFlag2_Packed) != 0;
        out.U32(g->FaceCount());
        if (packed) {
            std::uint32_t previous = 0;
            for (const QV::ModelRenderFace& face : g->faces) {
                for (std::uint32_t v : face.vertices) {
                    // The running value carries over from face to face. Faces (5, 6, 7) and (6, 5,
                    // 8) are written as 5, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF, 3; adding them up with
                    // the same wrapping restores the indices.
                    out.U32(v - previous);  // 32-bit wrapping difference
                    previous = v;
                }
            }
            for (const QV::ModelRenderFace& face : g->faces) {
                out.U16(face.part);
                out.U16(face.flags);
            }
        } else {
            for (const QV::ModelRenderFace& face : g->faces) {
                out.U16(face.part);
                out.U16(face.flags);
                for (std::uint32_t v : face.vertices) out.U32(v);
            }
        }
        WriteRenderVertices(out, *g, packed);
        WriteParts(out, *g);
        if (flags & kModelFile_Skeleton) qv_Skeleton_Write(*g->skeleton, out.Image());
    }

    if (flags & kModelFile_Lods) {
        for (int i = 0; i < QV::Model::kLodCount; ++i) {
            out.U16(static_cast<std::uint16_t>(i));
            QV::Model* lod = model->lodModels[i];
            if (!lod) {
                // A zero word stands where the name length would be, and marks the slot as empty.
                out.U32(0);
                continue;
            }
            // An entry needs a name to be an entry: a nameless model is written under a made-up one.
            const std::string lodName = lod->name && *lod->name ? lod->name : "LOD" + std::to_string(i);
            out.CountedString(lodName);
            out.F32(model->lodThresholds[i]);
            const std::size_t nestedStart = out.Size();
            WriteModel(lod, out, writeAppData, writeGeometry);
            // Counts the whole nested image, header included. The slot number, name and threshold
            // before it remain part of this model's body.
            lodBytes += out.Size() - nestedStart;
        }
    }

    if (app) {
        // The skinned bit follows the presence of skin data, the same test that decides whether
        // the skin block is written at the end.
        const std::uint32_t appFlags = (app->flags & ~0x6u) | (app->skin ? QV::kModelApp_Skinned : 0u);
        out.U32(appFlags);
        for (const QV::ModelAppVertex& v : app->vertices) {
            out.V3(v.position);
            out.U32(static_cast<std::uint32_t>(v.renderCount < 0 ? 0 : v.renderCount));
        }
        for (const QV::ModelAppFace& face : app->faces) {
            out.F32(face.planeDistance);
            out.V3(face.normal);
            for (const qvV3& n : face.cornerNormals) out.V3(n);
            // The table took in every source face's material, null included, so this lookup finds
            // an entry.
            out.U32(entryOf.count(face.material) ? entryOf[face.material] : 0);
            out.U32(face.smoothing & 0xFFFF);
            for (std::int32_t v : face.vertices) out.U32(static_cast<std::uint32_t>(v));
            for (std::uint32_t c : face.colours) out.U32(c);
            for (float uv : face.uv) out.F32(uv);
            out.U8(EdgeByte(face.flags));
            out.U32(face.spare);
        }
        if (g) {
            for (std::uint32_t t = 0; t < g->FaceCount(); ++t) out.U32(t < app->derivedA.size() ? app->derivedA[t] : 0);
            // This list is written whole or not at all: unless it has exactly one entry per render
            // vertex, only a zero count goes out. The list before it is instead padded with zeros
            // to the face count.
            const bool mapped = app->derivedC.size() == g->VertexCount() && !app->derivedC.empty();
            out.U32(mapped ? static_cast<std::uint32_t>(app->derivedC.size()) : 0);
            if (mapped) {
                for (std::uint32_t v : app->derivedC) out.U32(v);
            }
        }
        if (app->skin) WriteSkin(out, *app->skin);
    }
    // Saving with the strips-to-lists request turns the parts' strips into rebased lists in memory; the
    // file keeps what was written above. The source geometry carries the request even when it is not
    // written; the engine-wide word asks for it only of a save that writes the source geometry.
    const bool listsRequested = model->appData && (model->appData->flags & QV::kModelApp_Requested);
    if (listsRequested || (app && (QV::ModelContext().GetModelFlags().low & 0x1000000u))) qv_Model_BuildIndexLists(model);

    // Nested images carry sizes of their own and are left out: 1000 bytes of body with 300 of them
    // nested are recorded as 700.
    const std::uint32_t bodySize = static_cast<std::uint32_t>(out.Size() - bodyStart - lodBytes);
    out.PatchU32(sizeAt, bodySize);
    // Never 0, which lets qv_Model_Write keep 0 for a null model.
    return app ? 1 : (bodySize ? bodySize : 1);
}

}  // namespace

std::uint32_t qv_Model_Write(QV::Model* model, std::vector<std::uint8_t>& bytes, bool writeAppData, bool writeGeometry) {
    if (!model) return 0;
    Out out(bytes);
    return WriteModel(model, out, writeAppData, writeGeometry);
}

// Writes just the vertices and parts, with no header or faces, and returns the number of bytes
// added.
std::uint32_t qv_Model_WriteRenderMesh(const QV::ModelGeometry& geometry, std::vector<std::uint8_t>& bytes, bool packed) {
    Out out(bytes);
    const std::size_t start = out.Size();
    WriteRenderVertices(out, geometry, packed);
    WriteParts(out, geometry);
    return static_cast<std::uint32_t>(out.Size() - start);
}

void qv_Model_WriteSkeletonOf(const QV::ModelGeometry& geometry, std::vector<std::uint8_t>& bytes) {
    if (geometry.skeleton) qv_Skeleton_Write(*geometry.skeleton, bytes);
}

int qv_Model_SaveToPath(QV::Model* model, const char* path, bool writeAppData, bool writeGeometry) {
    if (!model || !path) return 20;
    std::vector<std::uint8_t> image;
    // The image is built completely in memory before the file is opened for writing.
    const std::uint32_t written = qv_Model_Write(model, image, writeAppData, writeGeometry);
    qvFileHandle* file = qv_FOpen(path, "wb");
    if (!file) return 20;
    // The file is closed before the result is looked at, so a short write does not leave the
    // handle open.
    const bool ok = qv_FWrite(file, image.data(), image.size()) == image.size();
    qv_FClose(file);
    if (!ok) return qv_Error_Set(20);
    return written ? 0 : qv_LastError();
}

int qv_Model_Save(QV::Model* model, const char* path, bool writeAppData, bool writeGeometry) {
    if (!model || !path) return 20;
    std::string target = path;
    // Cutting comes before the extension is replaced, so even a shortened path ends in a whole
    // ".MDL".
    if (target.size() > 511) target.resize(511);
    const std::size_t slash = target.find_last_of("\\/");
    const std::size_t dot = target.find_last_of('.');
    // A dot counts as an extension only after the last separator: "v1.2\crate" becomes
    // "v1.2\crate.MDL", and "v1.2\crate.tmp" gives the same.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) target.erase(dot);
    target += ".MDL";
    return qv_Model_SaveToPath(model, target.c_str(), writeAppData, writeGeometry);
}

// Walks the subtree under root and saves each named model under its object's name in the folder. A
// folder path of 512 characters or more is refused with error 30; a null root saves nothing and
// returns 0.
int qv_Model_SaveLumpTree(QV::Lump* root, const char* folder, bool writeAppData, bool writeGeometry) {
    if (!folder || std::strlen(folder) >= 512) return qv_Error_Set(30);
    std::string prefix = folder;
    // An empty folder gets no separator, so the names stay relative to the current directory.
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/') prefix += '\\';
    for (QV::Lump* lump = root; lump; lump = lump->NextInSubtree(root)) {
        QV::LumpObject* object = lump->object;
        if (!object || !(object->AsModel() || object->AsSkinnedModel())) continue;
        QV::Model* model = object->GetModel();
        if (!model) continue;
        // Faces without material take the lump's override for the save.
        std::vector<QV::ModelAppFace*> lent;
        // The override must be in place before saving, because the material table is built from
        // the faces' materials. The pointers kept in lent need the face list to stay unresized
        // until the loop below restores it.
        if (lump->material && model->appData) {
            for (QV::ModelAppFace& face : model->appData->faces) {
                if (!face.material) {
                    face.material = lump->material;
                    lent.push_back(&face);
                }
            }
        }
        const char* name = object->GetName();
        if (name && *name) qv_Model_Save(model, (prefix + name).c_str(), writeAppData, writeGeometry);
        // Only faces that had no material are reset, and this also runs when the object has no
        // name and nothing was saved.
        for (QV::ModelAppFace* face : lent) face->material = nullptr;
    }
    return 0;
}
