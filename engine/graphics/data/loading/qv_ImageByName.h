// Loading images by name: what materials, models, scripts and menus call to turn a texture name into a
// ready image.
//
// A name is resolved under the content system's texture folders ("[#TEXTURE]\name" unless it brings a
// folder macro of its own): a TDX file wins over an IMG file, which wins over a DDS file; an IMG file may
// be replaced by a newer converted copy in the TDX cache, and an atlas entry becomes a view of its page.
// Two requests for the same resolved name share one load: the second waits for the first (through the
// content system's manual load handler) and takes its image; the fresh-load flag loads separately.
// Whatever could not be loaded goes to the context's fallback loader. Images whose sides are not powers
// of two, and names that found nothing, are reported on the texture diagnostics output "pot_log".
//
// The context may be null: the content system's default image-load settings then apply alone.
//
// Threads: any thread may load. Waits for another thread's load of the same name are condition waits;
// on the device thread the deferred graphics work runs meanwhile, so a wait there always progresses.
#pragma once

#include <cstdint>
#include <string>

class qvImage;
namespace QV {
class ContentFileInfo;
class ImageContext;
struct ContentNode;
}  // namespace QV

// Resolution codes of qv_Image_ResolveName and qv_Image_PrepareLoad.
inline constexpr int kQvImageResolve_Unusable = -1;   // unusable name, or the name-override hook answered
inline constexpr int kQvImageResolve_NotFound = 0;
inline constexpr int kQvImageResolve_Img = 1;
inline constexpr int kQvImageResolve_Tdx = 2;
inline constexpr int kQvImageResolve_TdxCache = 3;    // an IMG file with a newer converted copy
inline constexpr int kQvImageResolve_WorkingImg = 4;  // an IMG file of the working texture folder
inline constexpr int kQvImageResolve_Dds = 5;
inline constexpr int kQvImageResolve_Atlas = 6;       // an atlas entry: a view of its page

// Load flags read here (own flags OR the default settings' flags); the CPU-only (0x20), checker-only
// (0x200000) and hook switches are the readers' and the context's own constants.
inline constexpr std::uint32_t kQvImageLoad_NonPowerOfTwoOk = 0x400000;
inline constexpr std::uint32_t kQvImageLoad_Async = 0x1000000;
inline constexpr std::uint32_t kQvImageLoad_Fresh = 0x20000000;  // no TDX cache, no shared load

// The source tag of the working texture folder, whose IMG files are never taken from the TDX cache.
inline constexpr const char* kQvWorkingTextureTag = "workingtex";
// The diagnostics output of the texture loads.
inline constexpr const char* kQvImagePotLogName = "pot_log";

// Resolves the name (see above). resolvedName receives the found entry's content path without its
// extension, resolvedPath the file to read (with its extension), record the found entry.
int qv_Image_ResolveName(const char* name, std::string* resolvedName, std::string* resolvedPath,
                         QV::ContentFileInfo* record, const QV::ImageContext* context);
// Clears the outputs, refuses unusable names (null, empty, ending in a separator: -1 without an image),
// asks the name-override hook (-1 with its image when it supplied one; it may change the name used),
// then resolves.
int qv_Image_PrepareLoad(const QV::ImageContext* context, const char* name, std::string* resolvedName,
                         std::string* resolvedPath, qvImage** image, QV::ContentFileInfo* record);

// The image of the name with one reference for the caller, or null.
qvImage* qv_Image_Load(const char* name, const QV::ImageContext* context);
// The image of a path the content system resolves as it stands (no texture folder): ".TDX" files through
// the TDX file loader, ".IMG" files through the IMG loader, atlas entries as views; null otherwise.
qvImage* qv_Image_LoadByPath(const char* path, const QV::ImageContext* context);

// What a request for a member of an image atlas needs of its entry (qv_Image_GetAtlasMember).
struct qvAtlasMember {
    std::string pagePath;                  // the page file to read; empty when it is nowhere to be found
    std::uint32_t kind = 0;                // the atlas's mount kind (QV::kMountKind_Atlas: an image atlas)
    int x = 0, y = 0, width = 0, height = 0;  // the member's rectangle in the page
    const QV::ContentNode* entry = nullptr;   // the member's index entry
};
// Describes an atlas entry (record from a look-up); false for a record that is no atlas entry.
bool qv_Image_GetAtlasMember(const QV::ContentFileInfo& record, const QV::ImageContext* context, qvAtlasMember* out);

// A view of an atlas entry (record from a look-up): the page is loaded by name, and its extra block's
// atlas kind decides the view (1 a plain view, 2-4 an atlas view). Null for a record that is no atlas
// entry, a page without an extra block of at least 4 bytes, or another kind; the page's load reference
// is dropped either way (the view keeps its own).
qvImage* qv_Image_LoadMetaImage(const QV::ContentFileInfo& record, const QV::ImageContext* context, const char* name);
// The member image cut out of a loaded atlas page (the rectangle x to x + width, y to y + height), named
// memberName, with its own reference for the caller; it waits until the page is ready first. The page's
// extra block's atlas kind decides the view (1 a plain view, 2-4 an atlas view); a page without an extra
// block of at least 4 bytes, or of another kind, gives null. path names the page (the request's file).
qvImage* qv_Image_CreateAtlasMember(qvImage* page, const char* path, const char* memberName, int x, int y, int width,
                                    int height);
// A view into a virtual-texture atlas page: the page's format, D 0x20, the atlas rectangle. Without the
// virtual-texturing manager (the renderer registers it) the view has no parent, tile units of 0 and the
// page rectangle 0, 0, 1, 1.
qvImage* qv_Image_CreateAtlasView(qvImage* page, int kind, int x0, int y0, int x1, int y1, const char* name);

// Formats the text (at most 2047 characters) and writes it at level 2 to the "pot_log" output when the
// texture diagnostics are switched on and that output is open; otherwise the text is dropped.
void qv_Image_PotLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Switches the texture diagnostics on or off (off at start: the developer setting
// "debugging.potlog.enabled" turns them on). Switching on opens the "pot_log" output of the log manager
// when it is not open yet.
void qv_Image_SetPotLog(bool on);
bool qv_Image_IsPotLogOn();
