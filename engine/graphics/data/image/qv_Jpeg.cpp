// The library's calls run between a setjmp and the error manager's longjmp; nothing with a destructor
// lives in those functions, so the jump skips no clean-up.
#include "engine/graphics/data/image/qv_Jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "engine/system/memory/qv_Memory.h"

namespace {

// base has to stay the first member: the library only knows a jpeg_error_mgr pointer, and
// ErrorExit casts it back to the whole ErrorManager to reach recovery and message.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf recovery;
    char* message;
};

// The library expects this handler never to return. It formats the message while the library's
// state is still intact, then jumps to the setjmp at the top of DecodeInto or EncodeInto, so
// recovery must be set before any library call that can fail.
[[noreturn]] void ErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    // The library formats into a local buffer of its own maximum length; the copy is bounded by
    // the caller's buffer. A null message drops the text, and the call still fails.
    if (errors->message) std::snprintf(errors->message, kQvJpegMessageChars, "%s", text);
    std::longjmp(errors->recovery, 1);
}

// Traces are dropped. A warning means the library met corrupt data and made up what it lacked (grey
// for a cut entropy segment): the image is refused with the warning's text rather than handed on.
void EmitMessage(j_common_ptr info, int level) {
    if (level < 0) ErrorExit(info);
}

// Runs before the jpeg_create call, which can already report an error through info.err. The
// message is emptied here so that a successful call leaves an empty string.
void SetUpErrors(ErrorManager& errors, char* message) {
    jpeg_std_error(&errors.base);
    errors.base.error_exit = ErrorExit;
    errors.base.emit_message = EmitMessage;
    errors.message = message;
    if (message) message[0] = '\0';
}

void InitSource(j_decompress_ptr) {}
// The library asks for more input only when the one block is used up, so the data ended early.
// ERREXIT does not come back; the return only satisfies the signature.
boolean FillInput(j_decompress_ptr info) {
    ERREXIT(info, JERR_FILE_READ);
    return FALSE;
}
// The skip stops at the end of the block: skipping 500 bytes with 120 left moves 120 and leaves 0,
// and the library's next request for data then fails in FillInput. Without the limit
// bytes_in_buffer would wrap round to a huge count.
void SkipInput(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = info->src;
    const std::size_t skip = static_cast<std::size_t>(count) < source->bytes_in_buffer ? static_cast<std::size_t>(count)
                                                                                      : source->bytes_in_buffer;
    source->next_input_byte += skip;
    source->bytes_in_buffer -= skip;
}
void TermSource(j_decompress_ptr) {}

// As with ErrorManager, base must stay first, because the callbacks cast info->dest back to
// Destination. The block belongs to Encode, which frees it on failure or hands it to the caller.
struct Destination {
    jpeg_destination_mgr base;
    std::uint8_t* block;
    std::size_t capacity;
    bool grows;  // a full block is doubled instead of failing
};

void InitDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<Destination*>(info->dest);
    destination->base.next_output_byte = destination->block;
    destination->base.free_in_buffer = destination->capacity;
}
boolean EmptyOutput(j_compress_ptr info) {
    auto* destination = reinterpret_cast<Destination*>(info->dest);
    // The library hands over a full block: all of it is written.
    const std::size_t grown = destination->capacity * 2;
    // The second condition catches a doubling that wraps round, the third keeps the size within 32
    // bits. Any refusal leaves block null and ends in the library's write error.
    auto* block = destination->grows && grown > destination->capacity && grown <= 0xFFFFFFFFu
                      ? static_cast<std::uint8_t*>(qv_Mem_Realloc(destination->block, grown, 0))
                      : nullptr;
    if (!block) ERREXIT(info, JERR_FILE_WRITE);
    // Writing resumes where the old block ended: a full block of 48 bytes becomes 96, with the
    // next byte at offset 48 and 48 free. The pointers must be rebuilt from the new block because
    // the reallocation may have moved it.
    destination->base.next_output_byte = block + destination->capacity;
    destination->base.free_in_buffer = grown - destination->capacity;
    destination->block = block;
    destination->capacity = grown;
    return TRUE;
}
void TermDestination(j_compress_ptr) {}

// Sides a texture can have, and no more pixels than the bytes present can code: every 8 x 8 block of a
// Huffman-coded image costs at least one bit.
bool SizeBelievable(std::uint32_t width, std::uint32_t height, std::size_t bytes, char* message) {
    if (width > kQvJpegMaxSide || height > kQvJpegMaxSide) {
        if (message) std::snprintf(message, kQvJpegMessageChars, "Image of %ux%u is larger than %u on a side", width, height, kQvJpegMaxSide);
        return false;
    }
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // The division rounds down, so an image under 512 pixels passes with any size. One of 1024 x
    // 1024 has 1048576 pixels, which gives 2048, so the data must be at least 2048 bytes long.
    if (pixels / kQvJpegMaxPixelsPerByte > bytes) {
        if (message) std::snprintf(message, kQvJpegMessageChars, "A JPEG of %zu bytes cannot hold %ux%u pixels", bytes, width, height);
        return false;
    }
    return true;
}

// Everything that needs clean-up is owned by qv_Jpeg_Decode and passed in by reference or pointer,
// so it can still be released after a longjmp out of the middle of this function.
bool DecodeInto(jpeg_decompress_struct& info, ErrorManager& errors, jpeg_source_mgr& source, const void* data,
                std::size_t size, qvJpegImage* image) {
    // setjmp gives 0 on the first pass and 1 when ErrorExit jumps back. No local set after this
    // point is read on the way out, as its value could be lost in the jump.
    if (setjmp(errors.recovery)) return false;
    jpeg_create_decompress(&info);
    source.init_source = InitSource;
    source.fill_input_buffer = FillInput;
    source.skip_input_data = SkipInput;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = TermSource;
    source.next_input_byte = static_cast<const JOCTET*>(data);
    source.bytes_in_buffer = size;
    info.src = &source;
    jpeg_read_header(&info, TRUE);
    // The frame's size is a claim: checked before the library or this reader allocates for it (a
    // progressive image's coefficients at jpeg_start_decompress, the pixels below).
    if (!SizeBelievable(info.image_width, info.image_height, size, errors.message)) return false;
    // Must be set between the header and jpeg_start_decompress, which fixes the output layout.
    // Anything but a single component is requested as RGB; a colour model the library cannot
    // convert ends in ErrorExit.
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    const std::uint64_t row = static_cast<std::uint64_t>(info.output_width) * static_cast<std::uint64_t>(info.output_components);
    const std::uint64_t bytes = row * info.output_height;
    if (bytes == 0 || bytes > 0xFFFFFFFFu) ERREXIT(&info, JERR_WIDTH_OVERFLOW);
    // The block goes straight into the caller's image rather than a local, so that qv_Jpeg_Decode
    // can free it if a later row fails.
    image->pixels = static_cast<std::uint8_t*>(qv_Mem_Alloc(static_cast<std::size_t>(bytes), 0));
    if (!image->pixels) ERREXIT1(&info, JERR_OUT_OF_MEMORY, 0);
    image->width = info.output_width;
    image->height = info.output_height;
    image->components = static_cast<std::uint32_t>(info.output_components);
    // jpeg_read_scanlines advances output_scanline itself. Rows are packed without padding, and
    // all of them must be read before jpeg_finish_decompress.
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {image->pixels + row * info.output_scanline};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

bool EncodeInto(jpeg_compress_struct& info, ErrorManager& errors, Destination& destination, const qvJpegImage* image,
                int scale) {
    if (setjmp(errors.recovery)) return false;
    jpeg_create_compress(&info);
    destination.base.init_destination = InitDestination;
    destination.base.empty_output_buffer = EmptyOutput;
    destination.base.term_destination = TermDestination;
    info.dest = &destination.base;
    info.image_width = image->width;
    info.image_height = image->height;
    info.input_components = static_cast<int>(image->components);
    info.in_color_space = image->components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space and component count set above, and they reset
    // the quantisation tables, so the scale has to be applied afterwards.
    jpeg_set_defaults(&info);
    // The standard tables scaled, as jpeg_set_quality does once it has turned a quality into a scale.
    jpeg_set_linear_quality(&info, scale, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t row = static_cast<std::size_t>(image->width) * image->components;
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {image->pixels + row * info.next_scanline};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

}  // namespace

bool qv_Jpeg_Decode(const void* data, std::size_t size, qvJpegImage* image, char* message) {
    if (!data || !image) return false;
    *image = qvJpegImage{};
    // Zeroed before use, so that jpeg_destroy_decompress below is valid even when creating the
    // decompressor failed.
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    jpeg_source_mgr source{};
    SetUpErrors(errors, message);
    info.err = &errors.base;
    const bool ok = DecodeInto(info, errors, source, data, size, image);
    jpeg_destroy_decompress(&info);
    if (!ok) {
        qv_Mem_Free(image->pixels);
        *image = qvJpegImage{};
    }
    return ok;
}

namespace {

bool Encode(const qvJpegImage* image, int scale, bool grows, std::uint8_t** out, std::size_t* outSize, char* message) {
    if (message) message[0] = '\0';
    if (!image || !image->pixels || !out || !outSize || (image->components != 1 && image->components != 3)) return false;
    *out = nullptr;
    *outSize = 0;
    // The starting block has the size of the raw pixels: 64 x 32 in RGB gives 6144 bytes.
    const std::uint64_t capacity = static_cast<std::uint64_t>(image->width) * image->height * image->components;
    if (capacity == 0 || capacity > 0xFFFFFFFFu) {
        if (message) std::snprintf(message, kQvJpegMessageChars, "Image too large for its destination (%ux%u)", image->width, image->height);
        return false;
    }
    Destination destination{};
    destination.capacity = static_cast<std::size_t>(capacity);
    destination.grows = grows;
    destination.block = static_cast<std::uint8_t*>(qv_Mem_Alloc(destination.capacity, 0));
    if (!destination.block) return false;
    jpeg_compress_struct info{};
    ErrorManager errors{};
    SetUpErrors(errors, message);
    info.err = &errors.base;
    const bool ok = EncodeInto(info, errors, destination, image, scale);
    // The unused tail subtracted from the block's size, also after growth: 6144 bytes with 5000
    // free means a stream of 1144. After a failure the value is not used.
    const std::size_t used = destination.capacity - destination.base.free_in_buffer;
    jpeg_destroy_compress(&info);
    if (!ok) {
        qv_Mem_Free(destination.block);
        return false;
    }
    *out = destination.block;
    *outSize = used;
    return true;
}

}  // namespace

bool qv_Jpeg_Encode(const qvJpegImage* image, int quality, std::uint8_t** out, std::size_t* outSize, char* message) {
    // Clamping keeps the scale between 5000 (quality 1) and 0 (quality 100).
    const int clamped = quality < 1 ? 1 : quality > 100 ? 100 : quality;
    return Encode(image, qv_Jpeg_QualityScale(clamped), false, out, outSize, message);
}

bool qv_Jpeg_EncodeScaled(const qvJpegImage* image, int scale, std::uint8_t** out, std::size_t* outSize, char* message) {
    return Encode(image, scale, true, out, outSize, message);
}

int qv_Jpeg_QualityScale(int quality) {
    if (quality <= 0) return 5000;
    if (quality > 100) return 0;
    // The two formulas meet at 50, where both give 100, the standard tables unchanged. Quality 75
    // gives 50 and quality 25 gives 200.
    if (quality >= 50) return 200 - 2 * quality;
    return 5000 / quality;
}

void qv_Jpeg_Free(void* block) { qv_Mem_Free(block); }
