// Object files (".CNT"): the reader of the current and the old layout, the writer, and the loaders
// built on them.
//
// The whole file is read into one scratch block and parsed with a bounds-checked cursor. Every count and
// length is checked against the bytes left, so a truncated or lying file ends the read with 30 instead of
// reading past the block; nesting is limited so that a hostile file cannot exhaust the stack.
#include "engine/content/lump/qv_Lump.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_LumpValidate.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/curves/qv_Spline.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locale/qv_LoadingProgress.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// LoadFromMemory refuses data that opens with any other value with 15, before it looks at the
// version.
constexpr std::uint16_t kMagic = 0x2345;
// SaveFile stamps this version on what it writes. The reader branches on two bounds: below 0x0300
// goes to ReadOldFormat, and from there up to 0x03FF ReadRecord expects a fixed 16-byte name
// instead of a counted one.
constexpr std::uint16_t kWrittenVersion = 0x0400;
constexpr const char* kLumpSource = "SOURCE\\COMMON\\DATA_MANAGEMENT\\qv_Lump";

// Tags of the chunks that follow a record's children. The list is open-ended and has to be closed
// by this one, or ReadRecord goes on taking the next record's bytes as tags.
constexpr std::uint32_t kTagEnd = 0;
constexpr std::uint32_t kTagOctree = 1;
constexpr std::uint32_t kTagStoredScalar = 3;
// A chunk with its own byte length behind the tag, so ReadRecord can step over it without knowing
// what is in it.
constexpr std::uint32_t kTagSkip = 0xFFFFFFFFu;

// Deeper hierarchies than this are refused: each level is a native stack frame of the reader.
constexpr int kMaxDepth = 256;
// The fewest bytes a current-format child record can take (empty name, no flags, "NULL", no children,
// closing tag); a child count that cannot fit in the bytes left is refused before anything is made.
constexpr std::size_t kMinRecordBytes = 69;
// Old format: the parent stack, and the fixed part of a record.
constexpr std::size_t kOldParentStack = 64;
// 32 + 32 name bytes, 2 type, 2 skipped, 48 matrix, 2 flags, 2 depth and 4 skipped make 124. The
// user word that versions from 0x0207 add is not counted, so this stays a lower bound for every
// old version.
constexpr std::size_t kOldRecordBytes = 124;

// What stays the same for a whole current-format read, passed down the recursion by reference. The
// pointers are borrowed from LoadFromMemory's locals and arguments, so a ReadState must not
// outlive that call.
struct ReadState {
    std::uint16_t version;
    const char* folder;
    const QV::LumpContext* context;
    const char* file;  // named in the errors a bad byte of the file raises
};

// The folder of a path: everything up to and including its last separator ("" when it has none).
std::string LumpFolderOf(const char* path) {
    // A null path counts as an empty one and gives an empty folder. "DATA\A\B.CNT" gives
    // "DATA\A\"; the separator stays, so callers can append a file name directly.
    const std::string text = path ? path : "";
    const std::size_t cut = text.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
}

// The last part of a path, extension included: "DATA\B.MDL" gives "B.MDL". Unlike LumpFolderOf it
// also cuts at a colon, so "D:B.MDL" gives "B.MDL" too.
std::string FileNameOf(const char* path) {
    const std::string text = path ? path : "";
    const std::size_t cut = text.find_last_of("\\/:");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// Takes 12 floats, 48 bytes, row by row, in the order WriteRecord puts them out. A failure leaves
// the rows after the break unset, which is why callers read into a local matrix and copy it to the
// lump only on success.
bool ReadMatrix(QV::ByteCursor& cursor, qvM34* out) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (!cursor.ReadF32(&out->m[row][column])) return false;
        }
    }
    return true;
}

// Gives the lump an object that was just made, without taking a further reference; the caller must
// not release it afterwards. A null object leaves the lump's present one in place.
void AttachReadObject(QV::Lump* lump, QV::LumpObject* object) {
    if (!object) return;
    // The old object is told of the detach while the lump's reference still holds it; releasing
    // first could destroy it before the call.
    if (QV::LumpObject* old = lump->object) {
        old->OnDetach(lump);
        old->Release();
    }
    // The creator's reference becomes the lump's.
    lump->object = object;
    // Called after the pointer is stored, so the object finds itself on the lump during the
    // callback.
    object->OnAttach(lump);
}

// A flag byte of a current-format record: 0 ends the list. A retired or unknown byte is the data's fault,
// so the error names the byte and the file it is in.
void ApplyFlagByte(QV::Lump* lump, std::uint8_t flag, const char* file) {
    // The accepted bytes are the ones WriteRecord emits; a new saved flag needs a case here and an
    // entry in its table.
    switch (flag) {
        case 1:
            lump->flags |= QV::Lump::NO_RAY_CAST;
            return;
        case 7:
            lump->flags |= QV::Lump::MIRRORED;
            return;
        case 12:
            lump->flags |= QV::Lump::WORLD_ABSOLUTE;
            return;
        default:
            break;
    }
    // Bytes 1 and 7 have returned by now, so this covers the other values from 2 to 11; 13 and
    // above fall to the branch below.
    if (flag <= 11) {
        qv_SetErrorLocation(kLumpSource, 591);
        qv_FatalError("Lump_ReadFromMemory", "deprecated flags (byte %u) in object file '%s'", flag, file);
    } else {
        qv_SetErrorLocation(kLumpSource, 594);
        qv_FatalError("Lump_ReadFromMemory", "Invalid lump flag (byte %u) in object file '%s'", flag, file);
    }
}

// One current-format record into lump; false when the bytes end or lie (the read must stop).
// Gives the lump the octree read from its chunk; a stored octree that is out of date (none read, the
// chunk passed over whole) is built anew from the hierarchy rather than failing the file.
void TakeOctree(QV::Lump* lump, qvOctree* octree) {
    // Null means out of date here and nothing else: both callers have already turned an unreadable
    // octree into a failed load. They also call only once the children are linked, which the
    // rebuild from the hierarchy depends on.
    if (!octree) {
        qv_Log("object file: the stored octree of lump \"%s\" is out of date; it is built anew",
               lump->name ? lump->name : "");
        lump->BuildOctree();
        return;
    }
    // The lump's earlier octree goes before the pointer is overwritten. The flag set with the new
    // one matters for saving, as WriteRecord writes an octree only when both flag and pointer are
    // there.
    lump->ReleaseOctree();
    lump->octree = octree;
    lump->flags |= QV::Lump::HAS_OCTREE;
}

// Reads in a fixed order: name, flag bytes, user word, matrix, object, child count, children,
// tagged chunks. WriteRecord must keep the same order. A false return passes up through every
// level, and the lump keeps whatever was read until then.
bool ReadRecord(QV::Lump* lump, QV::ByteCursor& cursor, const ReadState& state, int depth) {
    if (depth > kMaxDepth) {
        qv_Log("object file: hierarchy deeper than %d levels refused", kMaxDepth);
        return false;
    }
    if (state.version < 0x0400) {
        // One byte more than is read, so a name that fills all 16 bytes still ends in a zero.
        char name[17] = {};
        if (!cursor.ReadBytes(name, 16)) return false;
        lump->SetName(name[0] ? name : nullptr);
    } else {
        std::uint32_t raw = 0;
        if (!cursor.ReadU32(&raw)) return false;
        // Taken as signed: a length with the top bit set becomes negative and ends up as "no
        // name", with no bytes consumed for it.
        const auto length = static_cast<std::int32_t>(raw);
        if (length >= 256) {
            qv_Log("object file: lump name of %d bytes refused", length);
            return false;
        }
        if (length > 0) {
            char name[256];
            if (!cursor.ReadBytes(name, static_cast<std::size_t>(length))) return false;
            name[length] = 0;
            // Names are padded to a multiple of four. For length 5, -5 & 3 is 3, so 8 bytes are
            // used in all; for length 8 it is 0.
            if (!cursor.Skip(static_cast<std::size_t>(-length & 3))) return false;
            lump->SetName(name);
        } else {
            lump->SetName(nullptr);
        }
    }
    // A list of single bytes closed by 0, so a record without flags still spends one byte here.
    for (;;) {
        std::uint8_t flag = 0;
        if (!cursor.ReadU8(&flag)) return false;
        if (flag == 0) break;
        ApplyFlagByte(lump, flag, state.file);
    }
    qvM34 matrix;
    if (!cursor.ReadU32(&lump->userWord) || !ReadMatrix(cursor, &matrix)) return false;
    lump->MarkMatrixDirty();
    lump->localMatrix = matrix;
    // Not linked yet: only the lump's own matrix decides.
    if (lump->flags & QV::Lump::MIRRORED) lump->UpdateMirrored();

    std::uint32_t saveType = 0;
    if (!cursor.ReadU32(&saveType)) return false;
    // The save type picks the object's reader, which continues on the same cursor and must leave
    // it at the child count.
    const qvLumpObjectResult made = AllocateUsingSaveType(cursor, state.folder, saveType, lump, state.version, *state.context,
                                                           state.file);
    // Attached before the stop test, so an object that came back together with a stop belongs to
    // the lump and is not lost.
    AttachReadObject(lump, made.object);
    if (made.stop) return false;

    std::uint32_t children = 0;
    if (!cursor.ReadU32(&children)) return false;
    // A record needs at least 4 (name length) + 1 (end of flags) + 4 (user word) + 48 (matrix) + 4
    // (save type) + 4 (child count) + 4 (end tag) = 69 bytes. With 200 bytes left, 200 / 69 allows
    // 2 children and a count of 3 is refused.
    if (children > cursor.Left() / kMinRecordBytes) {
        qv_Log("object file: %u children announced, the file cannot hold them", children);
        return false;
    }
    for (std::uint32_t i = 0; i < children; ++i) {
        auto* child = new QV::Lump();
        // Linked before it is read: if the read stops inside the child, the child already hangs in
        // the hierarchy and is not left without an owner.
        lump->AppendChild(child);
        if (!ReadRecord(child, cursor, state, depth + 1)) return false;
    }

    for (;;) {
        std::uint32_t tag = 0;
        if (!cursor.ReadU32(&tag)) return false;
        if (tag == kTagEnd) break;
        if (tag == kTagOctree) {
            const qvLumpHooks& hooks = qv_Lump_GetHooks();
            bool stale = false;
            // The -1 says the octree is in the current form; ReadOldFormat passes a version from
            // OctreeVersionOf instead. With no reader installed the octree is null and stale stays
            // false, so a file with an octree fails to load.
            qvOctree* octree = hooks.octreeRead ? hooks.octreeRead(cursor, lump, -1, &stale) : nullptr;
            if (!octree && !stale) {
                qv_Log("object file: the octree of lump \"%s\" could not be read%s", lump->name ? lump->name : "",
                       hooks.octreeRead ? "" : " (no octree reader is installed)");
                return false;
            }
            TakeOctree(lump, octree);
        } else if (tag == kTagStoredScalar) {
            if (!cursor.ReadF32(&lump->storedScalar)) return false;
        } else if (tag == kTagSkip) {
            std::uint32_t length = 0;
            if (!cursor.ReadU32(&length) || !cursor.Skip(length)) return false;
        }
    }
    return true;
}

// ---- Writing ---------------------------------------------------------------------------------------

class FileLumpWriter : public QV::LumpWriter {
public:
    explicit FileLumpWriter(qvFileHandle* file) : m_file(file) {}
    bool Write(const void* data, std::size_t size) override {
        // An empty write counts as done and never reaches the file layer.
        if (size == 0) return true;
        const bool written = qv_FWrite(m_file, data, size) == size;
        // Once a write has failed this stays false, so the save can ignore the single results and
        // ask Ok() once at the end.
        m_ok = m_ok && written;
        return written;
    }
    bool Ok() const { return m_ok; }

private:
    qvFileHandle* m_file;
    bool m_ok = true;
};

// Save flags: write the hierarchy's marked materials, its images and its lights beside the object file.
constexpr std::uint32_t kSaveMaterials = 4;
constexpr std::uint32_t kSaveImages = 8;
constexpr std::uint32_t kSaveLights = 16;
// Material flag of SaveFile: material files already there are kept.
constexpr std::uint32_t kSaveKeepExistingMaterials = 4;

void WriteWord(QV::LumpWriter& out, std::uint32_t value) { QV::ByteWriter<QV::LumpWriter>(out).U32(value); }
void WriteFloat(QV::LumpWriter& out, float value) { QV::ByteWriter<QV::LumpWriter>(out).F32(value); }

// ---- Old format --------------------------------------------------------------------------------------

struct OldEntry {
    QV::Lump* lump = nullptr;
    std::int16_t depth = 0;
};

// Old record types.
enum : std::uint16_t {
    kOldNull = 0,
    kOldModel = 1,
    kOldSpline = 2,
    kOldSkinnedModel = 3,
    // This and the next two must stay consecutive: ReadOldFormat hands type - 16 to the light
    // maker, so 16, 17 and 18 become 0, 1 and 2.
    kOldDirectionalLight = 16,
    kOldPointLight = 17,
    kOldSpotLight = 18,
    kOldRetiredLight = 20,
    kOldSkipped = 93,
};

// The lumps an old-format read made (never the lump being loaded) are destroyed when it stops early.
void DestroyMade(std::vector<OldEntry>& entries, const QV::Lump* loaded) {
    // Used only before the nesting pass, while the table is the sole owner of the lumps it made.
    // After linking, deleting entry by entry could hit a lump that its parent also holds.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->lump && it->lump != loaded) delete it->lump;
        it->lump = nullptr;
    }
}

// 0x0203 gives 0, 0x0204 gives 1, 0x0205 to 0x0207 give 2, and later versions give -1, the value
// ReadRecord uses for the current form. Versions below 0x0203 carry no octree and must not be
// passed: they would come out as 2.
int OctreeVersionOf(std::uint16_t fileVersion) {
    if (fileVersion == 0x0203) return 0;
    if (fileVersion == 0x0204) return 1;
    if (fileVersion <= 0x0207) return 2;
    return -1;
}

}  // namespace

namespace QV {

// Makes a new lump, fills it through LoadFile and checks the finished tree. Any non-zero code
// becomes null and the half-filled lump is destroyed; callers who need the code must use LoadFile.
Lump* Lump::LoadFromFile(const char* path, const LumpContext& context) {
    if (!path) return nullptr;
    std::string name = path;
    // A path that begins with the content root, in any letter case, is made relative to it. Other
    // paths pass unchanged.
    if (const char* root = qv_Content_GetRootPath(); root && *root && strncasecmp(name.c_str(), root, std::strlen(root)) == 0) {
        name.erase(0, std::strlen(root));
    }
    std::unique_ptr<Lump> lump(new Lump());
    if (lump->LoadFile(name.c_str(), context) != 0) return nullptr;
    qv_Lump_ValidateTree(lump.get());
    return lump.release();
}

// Fills this lump from a file. 57 means no usable path, file or memory block, 30 an empty or
// malformed file, 14 fewer bytes read than the file's size, 15 a wrong magic number; 0 is success.
int Lump::LoadFile(const char* path, const LumpContext& context) {
    if (!path || std::strlen(path) > 255) return 57;
    std::string resolved;
    if (!qv_Content_FindLump(path, resolved, &context)) return 57;
    // The file layer's open reaches archive members as well as loose files (the content system's entries
    // in its table), so the archives' own size and read (qv_ArchivedFile_GetSize, qv_ArchivedFile_Read)
    // are this same road.
    qvFileHandle* file = qv_FOpen(resolved.c_str(), "rb");
    if (!file) return 57;
    const std::uint64_t size = qv_FSize(file);
    if (size == 0) {
        qv_FClose(file);
        return 30;
    }
    CScratchBuffer block(static_cast<std::size_t>(size));
    if (!block.Data()) {
        qv_FClose(file);
        return 57;
    }
    const std::size_t read = qv_FRead(file, block.Data(), static_cast<std::size_t>(size), false);
    qv_FClose(file);
    if (read != size) return 14;
    const auto* bytes = static_cast<const std::uint8_t*>(block.Data());
    const int result = LoadFromMemory(bytes, static_cast<std::size_t>(size), resolved.c_str(), context);
    // The hook sees what followed the magic number, as an asynchronous load hands it: a file must look
    // the same to it however it was loaded.
    if (result != 0) return result;
    // The subtraction cannot wrap: a result of 0 means magic and version were both read, so size
    // is at least 4.
    if (const LumpPostParseFn parsed = context.GetLumpPostParse()) parsed(this, static_cast<std::uint32_t>(size - 2), bytes + 2);
    return result;
}

// Checks the magic number and sends the body to the reader for its version. The path need not
// exist: it supplies the folder for files named inside and the name used in messages.
int Lump::LoadFromMemory(const std::uint8_t* bytes, std::size_t size, const char* path, const LumpContext& context) {
    if (!bytes || size == 0) return 30;
    QV::ByteCursor cursor(bytes, bytes + size);
    std::uint16_t magic = 0;
    std::uint16_t version = 0;
    if (!cursor.ReadU16(&magic)) return 30;
    if (magic != kMagic) return 15;
    if (!cursor.ReadU16(&version)) return 30;
    if (version < 0x0300) return ReadOldFormat(cursor.Here(), cursor.Left(), path, version);

    std::string folder = LumpFolderOf(path);
    if (folder.size() > 256) folder.resize(256);
    // The folder is set on a copy, so the caller's context comes back unchanged and a nested load
    // cannot disturb it.
    LumpContext local = context;
    std::size_t skip = 0;
    while (skip < folder.size() && (folder[skip] == '\\' || folder[skip] == '/')) ++skip;
    // The context gets the folder without its leading separators ("\DATA\" becomes "DATA\"), while
    // the ReadState below keeps them.
    local.SetCurrentCntFolder(folder.c_str() + skip);
    const ReadState state{version, folder.c_str(), &local, path ? path : "(memory)"};
    if (!ReadRecord(this, cursor, state, 0)) {
        qv_Log("object file: %s is malformed or cut short", path ? path : "(memory)");
        return 30;
    }
    return 0;
}

// Works in two passes: the flat record list is read into a table first, then the depths in the
// table are turned into parent links. An octree, if present, comes last because it belongs to the
// finished hierarchy.
int Lump::ReadOldFormat(const std::uint8_t* body, std::size_t size, const char* path, std::uint16_t version) {
    QV::ByteCursor cursor(body, body + size);
    std::uint16_t count = 0;
    if (!cursor.Skip(4) || !cursor.ReadU16(&count) || count == 0) return 30;
    // Checked before the table is sized. With 1000 bytes left, 1000 / 124 allows 8 records.
    if (count > cursor.Left() / kOldRecordBytes) {
        qv_Log("object file: %u old records announced, the file cannot hold them", count);
        return 30;
    }
    std::vector<OldEntry> entries(count);
    // Record 0 describes the lump being loaded; later records get lumps of their own in the loop.
    // Cleanup code has to spare this entry, since the caller owns it.
    entries[0].lump = this;
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    const std::string folder = LumpFolderOf(path);

    // Every way out of the loop has to pop this section, including the early return for a missing
    // model.
    qv_Progress_PushSection(count);
    qv_Progress_Message("Loading objects...");
    bool malformed = false;
    for (std::uint16_t i = 0; i < count && !malformed; ++i) {
        char name[33] = {};
        char fileName[33] = {};
        std::uint16_t type = 0;
        std::uint16_t recordFlags = 0;
        std::uint16_t depthBits = 0;
        std::uint32_t userWord = 0;
        qvM34 matrix;
        // The user word is read only from version 0x0207 on; in older files it keeps its initial
        // 0.
        if (!cursor.ReadBytes(name, 32) || !cursor.ReadBytes(fileName, 32) || !cursor.ReadU16(&type) || !cursor.Skip(2) ||
            !ReadMatrix(cursor, &matrix) || !cursor.ReadU16(&recordFlags) || !cursor.ReadU16(&depthBits) || !cursor.Skip(4) ||
            (version >= 0x0207 && !cursor.ReadU32(&userWord))) {
            malformed = true;
            break;
        }
        // The last byte is overwritten, so at most 31 characters of each 32-byte field count.
        name[31] = 0;
        fileName[31] = 0;
        OldEntry& entry = entries[i];
        if (!entry.lump) entry.lump = new Lump(name);
        Lump* lump = entry.lump;
        // Stored unsigned, meant signed: 0xFFFF becomes -1, the mark of the root.
        entry.depth = static_cast<std::int16_t>(depthBits);

        switch (type) {
            // The record keeps its lump and its place in the table, because the nesting pass finds
            // parents by record index.
            case kOldSkipped:
                entry.depth = 0;
                break;
            case kOldNull:
                lump->flags |= (recordFlags & 1) ? NO_RAY_CAST : 0u;
                lump->userWord = userWord;
                lump->SetMatrix(matrix);
                break;
            case kOldModel:
            case kOldSkinnedModel: {
                // Version 0x0201 has four more bytes here; left unread, they would shift every
                // record after this one.
                if (version == 0x0201 && !cursor.Skip(4)) {
                    malformed = true;
                    break;
                }
                lump->flags |= (recordFlags & 1) ? NO_RAY_CAST : 0u;
                lump->userWord = userWord;
                lump->SetMatrix(matrix);
                std::string modelPath = folder;
                if (!modelPath.empty() && modelPath.back() != '\\' && modelPath.back() != '/') modelPath += '\\';
                modelPath += fileName;
                const ContentContext fresh;
                Model* model = hooks.modelLoad ? hooks.modelLoad(modelPath.c_str(), &fresh) : nullptr;
                if (!model) {
                    // A missing model ends the read; what it made goes, the lump being loaded stays.
                    qv_Log("object file: model %s of %s could not be loaded", modelPath.c_str(), path ? path : "");
                    DestroyMade(entries, this);
                    qv_Progress_PopSection();
                    return 0;
                }
                AttachReadObject(lump, model);
                lump->flags |= ACTIVE;
                // Runs after the model has been attached, so the hook finds it on the lump.
                if (type == kOldSkinnedModel && hooks.attachSkinnedModel) hooks.attachSkinnedModel(lump);
                break;
            }
            case kOldSpline: {
                // The spline reader works on a bare pointer. The cursor is moved to where it
                // stopped, so the next record starts in the right place.
                const std::uint8_t* at = cursor.Here();
                Spline* spline = qv_Spline_Read(&at, cursor.End());  // the spline chunk reader (qv_Spline_ReadChunk)
                cursor.MoveTo(at);
                if (!spline) {
                    malformed = true;
                    break;
                }
                lump->userWord = userWord;
                AttachReadObject(lump, spline);
                break;
            }
            case kOldDirectionalLight:
            case kOldPointLight:
            case kOldSpotLight:
            case kOldRetiredLight: {
                std::uint32_t colour = 0;
                float range = 0, inner = 0, outer = 0;
                // These fields are read for the retired light too, although no object is made from
                // it; otherwise the next record would start inside them.
                if (!cursor.Skip(4) || !cursor.ReadU32(&colour) || !cursor.ReadF32(&range) || !cursor.ReadF32(&inner) ||
                    !cursor.ReadF32(&outer)) {
                    malformed = true;
                    break;
                }
                lump->flags |= (recordFlags & 1) ? NO_RAY_CAST : 0u;
                lump->userWord = userWord;
                lump->SetMatrix(matrix);
                if (type != kOldRetiredLight && hooks.lightCreate) {
                    // The outer angle is capped at 179: 200 becomes 179, 45 stays 45.
                    AttachReadObject(lump, hooks.lightCreate(type - kOldDirectionalLight, colour, range, inner, outer > 179.0f ? 179.0f : outer));
                }
                break;
            }
            // A type without a case keeps its lump with user word and matrix but without an
            // object, and is made inactive. Its children can therefore still hang from it.
            default:
                lump->flags |= (recordFlags & 1) ? NO_RAY_CAST : 0u;
                lump->userWord = userWord;
                lump->flags &= ~ACTIVE;
                lump->MarkMatrixDirty();
                lump->localMatrix = matrix;
                break;
        }
        qv_Progress_Step();
    }
    qv_Progress_PopSection();
    if (malformed) {
        qv_Log("object file: %s is malformed or cut short", path ? path : "(memory)");
        DestroyMade(entries, this);
        return 30;
    }

    // Nesting: depth -1 is the root, 0 its children, and so on. The lump being loaded (record 0) is never
    // moved; a root record other than record 0 hangs below it so that nothing is left unowned.
    std::size_t root = 0;
    // The first record of depth -1 wins; if there is none, record 0 serves as the root.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].depth == -1) {
            root = i;
            break;
        }
    }
    if (root != 0) AppendChild(entries[root].lump);
    std::vector<std::size_t> stack;
    std::size_t parent = root;
    // The stack holds the parent of each open level. For depths -1, 0, 1, 0: record 1 pushes
    // parent 0, record 2 pushes parent 1, and record 3 drops back to level 0 and takes stack[0],
    // again record 0. A record at the same level as the one before keeps its parent.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == root || i == 0) continue;
        // A further record with a negative depth is treated as depth 0.
        const int level = entries[i].depth < 0 ? 0 : entries[i].depth;
        if (static_cast<std::size_t>(level) + 1 > stack.size()) {
            if (stack.size() >= kOldParentStack) {
                qv_Log("object file: %s nests deeper than %zu levels", path ? path : "(memory)", kOldParentStack);
                // Records not yet linked are still owned by the table.
                for (std::size_t j = i; j < entries.size(); ++j) {
                    if (j != root && j != 0 && !entries[j].lump->parent) delete entries[j].lump;
                }
                return 30;
            }
            // A deeper level always opens below the record just before this one, so the order of
            // records in the file carries the hierarchy.
            parent = i - 1;
            stack.push_back(parent);
        } else if (static_cast<std::size_t>(level) + 1 < stack.size()) {
            parent = stack[static_cast<std::size_t>(level)];
            stack.resize(static_cast<std::size_t>(level) + 1);
        }
        Lump* child = entries[i].lump;
        Lump* owner = entries[parent].lump;
        // A child its owner refuses is hung below the loaded lump, so that it still has an owner.
        if (child->parent != owner && owner->AppendChild(child) != 0) this->AppendChild(child);
    }

    if (version >= 0x0203) {
        std::uint16_t present = 0;
        if (!cursor.ReadU16(&present)) return 30;
        if (present) {
            bool stale = false;
            qvOctree* octree =
                hooks.octreeRead ? hooks.octreeRead(cursor, entries[root].lump, OctreeVersionOf(version), &stale) : nullptr;
            if (!octree && !stale) {
                qv_Log("object file: the octree of %s could not be read%s", path ? path : "(memory)",
                       hooks.octreeRead ? "" : " (no octree reader is installed)");
                return 30;
            }
            // By now the records are linked, so a rebuild sees the whole hierarchy below the root.
            TakeOctree(entries[root].lump, octree);
            cursor.Skip(8);
        }
    }
    return 0;
}

// Loads with a fresh context, so nothing set in a caller's context applies. Without a parent the
// lump is returned unattached and belongs to the caller; a failed load gives null and leaves the
// parent as it was.
Lump* Lump::LoadChildFile(Lump* parent, const char* path) {
    const LumpContext fresh;
    Lump* lump = LoadFromFile(path, fresh);
    if (lump && parent) parent->AttachChild(lump);
    return lump;
}

Lump* Lump::LoadChildFileIfAny(Lump* parent, const char* path) { return LoadChildFile(parent, path); }

// The lump is named after the model's file, extension included, and exists only if the model
// loads; otherwise it is deleted and null returned.
Lump* Lump::CreateFromModelFile(const char* path) {
    auto* lump = new Lump(FileNameOf(path).c_str());
    if (lump->LoadModel(path) != 0) {
        delete lump;
        return nullptr;
    }
    return lump;
}

int Lump::LoadModel(const char* modelName) {
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    const ContentContext fresh;
    Model* model = hooks.modelLoad && modelName ? hooks.modelLoad(modelName, &fresh) : nullptr;
    if (!model) return 57;
    SetObject(model);
    // Gives back the creator's reference after SetObject. AttachReadObject differs: there that
    // same reference becomes the lump's, and a release would be one too many.
    model->Release();
    return 0;
}

// The mirror of ReadRecord for version 0x0400, recursing through the children. A change to the
// order or size of a field here has to be made there as well, together with kMinRecordBytes if the
// smallest record changes.
void Lump::WriteRecord(LumpWriter& out) const {
    const std::uint32_t length = name ? static_cast<std::uint32_t>(std::strlen(name)) : 0;
    WriteWord(out, length);
    if (length) {
        out.Write(name, length);
        static const std::uint8_t kPadding[4] = {};
        // Zero bytes up to the next multiple of four: a 6-character name gets 2, an 8-character
        // one none.
        out.Write(kPadding, -length & 3u);
    }
    const struct {
        std::uint32_t flag;
        std::uint8_t byte;
    } flagBytes[] = {{NO_RAY_CAST, 1}, {MIRRORED, 7}, {WORLD_ABSOLUTE, 12}};
    // Only these three flags reach the file; other bits of the lump's flags are not saved.
    for (const auto& each : flagBytes) {
        if (flags & each.flag) out.Write(&each.byte, 1);
    }
    const std::uint8_t endOfFlags = 0;
    out.Write(&endOfFlags, 1);
    WriteWord(out, userWord);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) WriteFloat(out, localMatrix.m[row][column]);
    }
    // The reader takes the next word as the save type, so Serialise has to begin with its own.
    // "NULL" fills that place for a lump without an object.
    if (object) {
        object->Serialise(const_cast<Lump*>(this), out);
    } else {
        out.Write("NULL", 4);
    }
    std::uint32_t saved = 0;
    // Counted with the same test as the loop below uses. Were the two to differ, the reader would
    // take a chunk tag for a child or a child for a tag. A NO_SAVE child drops out with everything
    // under it.
    for (const Lump* child = firstChild; child; child = child->nextSibling) saved += (child->flags & NO_SAVE) ? 0 : 1;
    WriteWord(out, saved);
    for (const Lump* child = firstChild; child; child = child->nextSibling) {
        if (!(child->flags & NO_SAVE)) child->WriteRecord(out);
    }
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    if ((flags & HAS_OCTREE) && octree && hooks.octreeWrite) {
        WriteWord(out, kTagOctree);
        hooks.octreeWrite(octree, out);
    }
    // NaN is not 0.0 either: it is written.
    if (!(storedScalar == 0.0f)) {
        WriteWord(out, kTagStoredScalar);
        WriteFloat(out, storedScalar);
    }
    WriteWord(out, kTagEnd);
}

// Writes path + ".CNT" and then, by save flag, the models, materials, images and lights into the
// folder of that path. 20 means there was no path or the object file could not be opened, in which
// case nothing beside it is written either.
int Lump::SaveFile(const char* path, std::uint32_t saveFlags, std::uint32_t materialFlags) {
    if (!path) return 20;
    const std::string filePath = std::string(path) + ".CNT";
    qvFileHandle* file = qv_FOpen(filePath.c_str(), "wb");
    if (!file) return 20;
    FileLumpWriter out(file);
    QV::ByteWriter<FileLumpWriter> header(out);
    header.U16(kMagic);
    header.U16(kWrittenVersion);
    WriteRecord(out);
    qv_FClose(file);
    if (!out.Ok()) qv_Log("object file: writing %s failed", filePath.c_str());

    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    // Either of the two low bits starts the model pass; each is also handed to the hook as a
    // switch of its own.
    if ((saveFlags & 3) && hooks.modelSave) {
        const std::string folder = LumpFolderOf(path);
        std::vector<Model*> models;
        qv_Lump_CollectModels(this, models);
        qv_Progress_PushSection(static_cast<std::uint32_t>(models.size()));
        for (Model* model : models) {
            const std::string modelPath = folder + model->GetName() + ".MDL";
            hooks.modelSave(model, modelPath.c_str(), (saveFlags & 1) != 0, (saveFlags & 2) != 0);
            qv_Progress_Step();
        }
        qv_Progress_PopSection();
    }
    if ((saveFlags & kSaveMaterials) && hooks.materialSave) {
        const std::string folder = LumpFolderOf(path);
        std::vector<Material*> materials;
        qv_Lump_CollectMaterials(this, materials);
        // Only the materials a material pass marked for saving are written.
        for (Material* material : materials) {
            if (!material || !(material->mFlags & kMaterialFlag_Marked)) continue;
            const std::string materialPath = folder + material->GetShortName();
            hooks.materialSave(material, materialPath.c_str(), (materialFlags & kSaveKeepExistingMaterials) != 0);
        }
    }
    if ((saveFlags & kSaveImages) && hooks.imageSave) {
        const std::string folder = LumpFolderOf(path);
        std::vector<Graphics::GpuResource*> images;
        qv_Lump_CollectImages(this, images);
        for (Graphics::GpuResource* image : images) hooks.imageSave(image, folder.c_str());
    }
    if (saveFlags & kSaveLights) {
        const std::string folder = LumpFolderOf(path);
        // This lump is done by itself and the recursion starts at its children, so its own
        // siblings are never visited.
        SaveLight(folder.c_str(), this);
        for (Lump* child = firstChild; child; child = child->nextSibling) SaveLightsRecursive(folder.c_str(), child);
    }
    return 0;
}

// Does nothing for a lump without a light or when no light writer is installed, so the recursion
// can call it on every lump.
int Lump::SaveLight(const char* folder, Lump* lump) {
    QV_ASSERT_MSG(lump, "SaveLight needs its lump");
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    Light* light = GetLight(lump);
    if (!light || !hooks.lightSave) return 0;
    // The light answers its own name through the object interface.
    const char* lightName = lump->object->GetName();
    // The light's own name comes first and the lump's name stands in when that is missing or
    // empty: an unnamed light on lump "LAMP" goes to "LAMP.light" in the folder.
    const char* fileName = lightName && *lightName ? lightName : lump->name ? lump->name : "";
    const std::string path = std::string(folder ? folder : "") + fileName + ".light";
    hooks.lightSave(light, path.c_str());
    return 0;
}

// Saves the lump before its children, depth first; lights that share a file name therefore reach
// the writer in that order.
int Lump::SaveLightsRecursive(const char* folder, Lump* lump) {
    if (!lump) return 0;
    SaveLight(folder, lump);
    for (Lump* child = lump->firstChild; child; child = child->nextSibling) SaveLightsRecursive(folder, child);
    return 0;
}

}  // namespace QV
