/*
 * Turns image and format data into text: names for DXGI and Direct3D 9 format numbers, a running
 * trace file, and a CSV table of the loaded images sorted by memory use. The report runs in a
 * fixed order: collect the images with a reference on each, sort them, write one row per image,
 * then drop the references. Those references keep the images alive after the list's lock is gone,
 * so sorting and file output run without holding it. The trace shares one atomic flag in the
 * images state, which decides whether a message starts the file anew or is appended.
 */
#include "engine/graphics/data/image/qv_ImageReport.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_ImagesState.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_UniqueFileName.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_PlatformUtils.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace {

// Indexed directly by the DXGI format value, so position is meaning: entry 28 is R8G8B8A8_UNORM
// and entry 99 is BC7_UNORM_SRGB. Inserting or dropping a line shifts every later name, and with
// the size fixed at 100 a dropped one would leave a null pointer at the end.
constexpr const char* kQvDxgiNames[100] = {
    "DXGI_FORMAT_UNKNOWN",
    "DXGI_FORMAT_R32G32B32A32_TYPELESS",
    "DXGI_FORMAT_R32G32B32A32_FLOAT",
    "DXGI_FORMAT_R32G32B32A32_UINT",
    "DXGI_FORMAT_R32G32B32A32_SINT",
    "DXGI_FORMAT_R32G32B32_TYPELESS",
    "DXGI_FORMAT_R32G32B32_FLOAT",
    "DXGI_FORMAT_R32G32B32_UINT",
    "DXGI_FORMAT_R32G32B32_SINT",
    "DXGI_FORMAT_R16G16B16A16_TYPELESS",
    "DXGI_FORMAT_R16G16B16A16_FLOAT",
    "DXGI_FORMAT_R16G16B16A16_UNORM",
    "DXGI_FORMAT_R16G16B16A16_UINT",
    "DXGI_FORMAT_R16G16B16A16_SNORM",
    "DXGI_FORMAT_R16G16B16A16_SINT",
    "DXGI_FORMAT_R32G32_TYPELESS",
    "DXGI_FORMAT_R32G32_FLOAT",
    "DXGI_FORMAT_R32G32_UINT",
    "DXGI_FORMAT_R32G32_SINT",
    "DXGI_FORMAT_R32G8X24_TYPELESS",
    "DXGI_FORMAT_D32_FLOAT_S8X24_UINT",
    "DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS",
    "DXGI_FORMAT_X32_TYPELESS_G8X24_UINT",
    "DXGI_FORMAT_R10G10B10A2_TYPELESS",
    "DXGI_FORMAT_R10G10B10A2_UNORM",
    "DXGI_FORMAT_R10G10B10A2_UINT",
    "DXGI_FORMAT_R11G11B10_FLOAT",
    "DXGI_FORMAT_R8G8B8A8_TYPELESS",
    "DXGI_FORMAT_R8G8B8A8_UNORM",
    "DXGI_FORMAT_R8G8B8A8_UNORM_SRGB",
    "DXGI_FORMAT_R8G8B8A8_UINT",
    "DXGI_FORMAT_R8G8B8A8_SNORM",
    "DXGI_FORMAT_R8G8B8A8_SINT",
    "DXGI_FORMAT_R16G16_TYPELESS",
    "DXGI_FORMAT_R16G16_FLOAT",
    "DXGI_FORMAT_R16G16_UNORM",
    "DXGI_FORMAT_R16G16_UINT",
    "DXGI_FORMAT_R16G16_SNORM",
    "DXGI_FORMAT_R16G16_SINT",
    "DXGI_FORMAT_R32_TYPELESS",
    "DXGI_FORMAT_D32_FLOAT",
    "DXGI_FORMAT_R32_FLOAT",
    "DXGI_FORMAT_R32_UINT",
    "DXGI_FORMAT_R32_SINT",
    "DXGI_FORMAT_R24G8_TYPELESS",
    "DXGI_FORMAT_D24_UNORM_S8_UINT",
    "DXGI_FORMAT_R24_UNORM_X8_TYPELESS",
    "DXGI_FORMAT_X24_TYPELESS_G8_UINT",
    "DXGI_FORMAT_R8G8_TYPELESS",
    "DXGI_FORMAT_R8G8_UNORM",
    "DXGI_FORMAT_R8G8_UINT",
    "DXGI_FORMAT_R8G8_SNORM",
    "DXGI_FORMAT_R8G8_SINT",
    "DXGI_FORMAT_R16_TYPELESS",
    "DXGI_FORMAT_R16_FLOAT",
    "DXGI_FORMAT_D16_UNORM",
    "DXGI_FORMAT_R16_UNORM",
    "DXGI_FORMAT_R16_UINT",
    "DXGI_FORMAT_R16_SNORM",
    "DXGI_FORMAT_R16_SINT",
    "DXGI_FORMAT_R8_TYPELESS",
    "DXGI_FORMAT_R8_UNORM",
    "DXGI_FORMAT_R8_UINT",
    "DXGI_FORMAT_R8_SNORM",
    "DXGI_FORMAT_R8_SINT",
    "DXGI_FORMAT_A8_UNORM",
    "DXGI_FORMAT_R1_UNORM",
    "DXGI_FORMAT_R9G9B9E5_SHAREDEXP",
    "DXGI_FORMAT_R8G8_B8G8_UNORM",
    "DXGI_FORMAT_G8R8_G8B8_UNORM",
    "DXGI_FORMAT_BC1_TYPELESS",
    "DXGI_FORMAT_BC1_UNORM",
    "DXGI_FORMAT_BC1_UNORM_SRGB",
    "DXGI_FORMAT_BC2_TYPELESS",
    "DXGI_FORMAT_BC2_UNORM",
    "DXGI_FORMAT_BC2_UNORM_SRGB",
    "DXGI_FORMAT_BC3_TYPELESS",
    "DXGI_FORMAT_BC3_UNORM",
    "DXGI_FORMAT_BC3_UNORM_SRGB",
    "DXGI_FORMAT_BC4_TYPELESS",
    "DXGI_FORMAT_BC4_UNORM",
    "DXGI_FORMAT_BC4_SNORM",
    "DXGI_FORMAT_BC5_TYPELESS",
    "DXGI_FORMAT_BC5_UNORM",
    "DXGI_FORMAT_BC5_SNORM",
    "DXGI_FORMAT_B5G6R5_UNORM",
    "DXGI_FORMAT_B5G5R5A1_UNORM",
    "DXGI_FORMAT_B8G8R8A8_UNORM",
    "DXGI_FORMAT_B8G8R8X8_UNORM",
    "DXGI_FORMAT_R10G10B10_XR_BIAS_A2_UNORM",
    "DXGI_FORMAT_B8G8R8A8_TYPELESS",
    "DXGI_FORMAT_B8G8R8A8_UNORM_SRGB",
    "DXGI_FORMAT_B8G8R8X8_TYPELESS",
    "DXGI_FORMAT_B8G8R8X8_UNORM_SRGB",
    "DXGI_FORMAT_BC6H_TYPELESS",
    "DXGI_FORMAT_BC6H_UF16",
    "DXGI_FORMAT_BC6H_SF16",
    "DXGI_FORMAT_BC7_TYPELESS",
    "DXGI_FORMAT_BC7_UNORM",
    "DXGI_FORMAT_BC7_UNORM_SRGB",
};

// Carries its number with the name, because these values have gaps and include four-character
// codes far too large to index an array.
struct qvD3DName {
    std::uint32_t format;
    const char* name;
};

constexpr qvD3DName kQvD3DNames[] = {
    {0, "D3DFMT_UNKNOWN"},       {20, "D3DFMT_R8G8B8"},       {21, "D3DFMT_A8R8G8B8"},
    {22, "D3DFMT_X8R8G8B8"},     {23, "D3DFMT_R5G6B5"},       {24, "D3DFMT_X1R5G5B5"},
    {25, "D3DFMT_A1R5G5B5"},     {26, "D3DFMT_A4R4G4B4"},     {27, "D3DFMT_R3G3B2"},
    {28, "D3DFMT_A8"},           {41, "D3DFMT_P8"},           {50, "D3DFMT_L8"},
    {51, "D3DFMT_A8L8"},         {52, "D3DFMT_A4L4"},         {60, "D3DFMT_V8U8"},
    {61, "D3DFMT_L6V5U5"},       {63, "D3DFMT_Q8W8V8U8"},     {64, "D3DFMT_V16U16"},
    {67, "D3DFMT_A2W10V10U10"},  {70, "D3DFMT_D16_LOCKABLE"}, {71, "D3DFMT_D32"},
    {73, "D3DFMT_D15S1"},        {75, "D3DFMT_D24S8"},        {77, "D3DFMT_D24X8"},
    {79, "D3DFMT_D24X4S4"},      {80, "D3DFMT_D16"},          {100, "D3DFMT_VERTEXDATA"},
    {101, "D3DFMT_INDEX16"},     {102, "D3DFMT_INDEX32"},
    {qv_FourCC('D', 'X', 'T', '1'), "D3DFMT_DXT1"},
    {qv_FourCC('D', 'X', 'T', '2'), "D3DFMT_DXT2"},
    {qv_FourCC('D', 'X', 'T', '3'), "D3DFMT_DXT3"},
    {qv_FourCC('D', 'X', 'T', '4'), "D3DFMT_DXT4"},
    {qv_FourCC('D', 'X', 'T', '5'), "D3DFMT_DXT5"},
    {qv_FourCC('Y', 'U', 'Y', '2'), "D3DFMT_YUY2"},
    {qv_FourCC('U', 'Y', 'V', 'Y'), "D3DFMT_UYVY"},
};

// The collected images, each once and with one reference of the report's own.
struct qvReportImages {
    // Each entry here owes exactly one release.
    std::vector<qvImage*> images;
    // Also remembers images whose reference could not be taken, so this set can be larger than the
    // list.
    std::unordered_set<const qvImage*> seen;
};

// Callback for the walk over the image list; argument is the qvReportImages being filled.
qvImage* qvCollectImage(qvImage* image, void* argument) {
    auto& collected = *static_cast<qvReportImages*>(argument);
    // insert reports false in second for an image met before, so one listed twice gives a single
    // row and takes a single reference.
    if (!image || !collected.seen.insert(image).second) return nullptr;
    // An image is kept only if the reference was obtained; otherwise it is left out of the report
    // and must not be released later.
    if (qv_Image_TryAddRef(image)) collected.images.push_back(image);
    return nullptr;
}

// Asks the texture itself when there is one, as its description holds the level count it was
// really created with; the image's own field serves only when no texture exists.
int qvMipLevels(const qvImage* image) {
    if (image->texture) {
        qvD3D11Texture2DDesc desc{};
        image->texture->GetDesc(&desc);
        return static_cast<int>(desc.MipLevels);
    }
    return image->mipCount;
}

// The report's file: the name with ".csv", or the first free numbered name.
qvFileHandle* qvOpenReport(const char* fileName) {
    if (fileName && *fileName) return qv_FOpenWithExtension(fileName, ".csv", "wb");
    // The buffer is both pattern and result: the name chosen is written back into it and used for
    // the reopening below, hence the room beyond the pattern's length.
    char name[64] = "TextureReport%.csv";
    void* created = nullptr;
    if (!qv_File_CreateUniqueFile(name, sizeof name, &created) || !created) return nullptr;
    // The numbered file is ours now (made exclusively): it is written through the file layer.
    qv_Log_GetFileIO().close(created);
    return qv_FOpen(name, "wb");
}

}  // namespace

const char* qv_DxgiFormat_Name(std::uint32_t format) {
    // The bound matches the table's size, so 99 is the last value looked up and 100 falls through
    // to the tests below.
    if (format < 100) return kQvDxgiNames[format];
    if (format == 0xFFFFFFFFu) return "DXGI_FORMAT_FORCE_UINT";
    return "UNKNOWN";
}

const char* qv_Image_HardwareFormatName(const qvImage* image) {
    if (!image) return "NULL pointer";
    return qv_DxgiFormat_Name(image->hardwareFormat);
}

// Linear search over the table. A number that is not listed gives the same text as format 0, so
// callers cannot tell the two apart.
const char* qv_D3DFormat_Name(std::uint32_t format) {
    for (const qvD3DName& entry : kQvD3DNames)
        if (entry.format == format) return entry.name;
    return "D3DFMT_UNKNOWN";
}

// Formats in two passes, first to measure and then to write, so a message has no length limit. No
// line break is added; the caller's format must hold one.
void qv_ImageTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Formatting consumes an argument list, so the measuring pass works on a copy and args stays
    // fresh for the second pass.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative length means the format could not be processed; nothing is written, but args must
    // still be ended.
    if (length < 0) {
        va_end(args);
        return;
    }
    // A block of exactly the formatted length and its terminator.
    std::string message(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(message.data(), message.size(), format, args);
    va_end(args);
    // exchange returns the old value and sets the flag in one step, so of several threads tracing
    // at once only one sees false and truncates the file; the others append.
    const bool first = !qv_GraphicsData_ImagesState().traceStarted.exchange(true);
    qvFileHandle* file = qv_FOpen("Trace.txt", first ? "wb" : "a+b");
    if (!file) return;
    qv_FWrite(file, "IMAGE: ", 7);
    qv_FWrite(file, message.data(), static_cast<std::size_t>(length));
    qv_FClose(file);
}

// Makes the next trace message overwrite Trace.txt instead of adding to it; the file is not
// touched until then.
void qv_ImageTrace_Reset() { qv_GraphicsData_ImagesState().traceStarted.store(false); }

// Returns 0 whether or not a row was written. The size is in units of 1024 x 1024 bytes: 5,592,404
// bytes prints as 5.33.
int qv_TextureReport_WriteRow(const qvImage* image, qvFileHandle* file) {
    if (!image || !file) return 0;
    const float megabytes = static_cast<float>(image->textureBytes) / 1024.0f / 1024.0f;
    qv_FPrintf(file, "%.2f, %s, %d, %d, %d, %s\n", static_cast<double>(megabytes), image->name ? image->name : "",
               static_cast<int>(image->width.load()), static_cast<int>(image->height.load()), qvMipLevels(image),
               qv_Image_HardwareFormatName(image));
    return 0;
}

void qv_TextureReport_Write(const char* fileName) {
    qvReportImages report;
    // The count is clamped because a negative one would turn into a huge size_t. It only sizes the
    // first allocation, so a list that changes before the walk does no harm.
    report.images.reserve(static_cast<std::size_t>(std::max(qv_ImageMaps_GetCount(), 0)));
    // Under the list's shared lock: no image comes or goes while they are collected.
    qv_ImageMaps_ForEach(qvCollectImage, &report, false);
    std::vector<qvImage*>& collected = report.images;
    // Largest first; images of equal size keep the order in which they were collected.
    std::stable_sort(collected.begin(), collected.end(),
                     [](const qvImage* a, const qvImage* b) { return a->textureBytes > b->textureBytes; });
    // When no file can be opened the rows are skipped, but control still reaches the release loop,
    // so the references taken above are not leaked.
    if (qvFileHandle* file = qvOpenReport(fileName)) {
        static const char kHeader[] = "Size (MB), Name, Width, Height, Mips, Texture Format\n";
        // Leaves out the string's terminating zero, which would otherwise land in the CSV.
        qv_FWrite(file, kHeader, sizeof kHeader - 1);
        for (const qvImage* image : collected) qv_TextureReport_WriteRow(image, file);
        qv_FClose(file);
    }
    // Outside the list's lock: the last reference of an image takes its write lock.
    for (qvImage* image : collected) qv_Image_Release(image);
}

// A null or empty name selects a numbered file. The result is 0 even when no report could be
// opened.
int qv_TextureReport_ConsoleCommand(const char* fileName) {
    qv_TextureReport_Write(fileName);
    return 0;
}
