/*
 * Turns icon file bytes into one picture of a requested size, writes a picture out as a one-image
 * file, and keeps pictures behind numeric handles. Reading checks the header and directory, picks
 * one entry, decodes that image at its own size and resamples it if the size differs; the other
 * images are not looked at beyond their directory entries. Writing uses the same row and header
 * sizes, so its result can be read back. The handle functions share one table under one mutex,
 * while the file functions touch no shared state.
 */
#include "platform/win32/qvWin_Icon.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

constexpr std::size_t kDirectoryHeaderSize = 6;
constexpr std::size_t kDirectoryEntrySize = 16;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint16_t kIconType = 1;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int32_t I32(const std::uint8_t* p) { return static_cast<std::int32_t>(U32(p)); }

void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutU16(out, v & 0xFFFFu);
    PutU16(out, v >> 16);
}

// A row of bits a pixel, padded to whole 32-bit words.
std::size_t RowBytes(std::int32_t width, std::uint32_t bits) {
    // Adding 31 before the division rounds up to a whole word. A row of 17 pixels at 24 bits is
    // 408 bits, (408 + 31) / 32 = 13 words, so 52 bytes; its mask row is (17 + 31) / 32 = 1 word,
    // 4 bytes.
    return ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
}

// One directory entry. Width, height and bits serve just to choose an image; the decoder takes the
// real values from the image's own header, while bytes and offset bound what it may read.
struct Entry {
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bits;
    std::uint32_t bytes;
    std::uint32_t offset;
};

std::int32_t Side(std::uint8_t stored) { return stored == 0 ? kQvWinIconLargestSide : stored; }

// The entry that fits best: the exact size with the most bits, else the nearest size (then most bits).
std::size_t BestEntry(const std::vector<Entry>& entries, std::int32_t width, std::int32_t height) {
    std::size_t best = 0;
    // Negative means no candidate yet, so the first entry is taken whatever its distance. Asked
    // for 32 x 32, a 16 x 16 and a 48 x 48 entry both lie at distance 32: the one with more bits
    // wins, and with equal bits the earlier stays.
    std::int64_t best_distance = -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::int64_t distance = std::llabs(static_cast<std::int64_t>(entries[i].width) - width) +
                                      std::llabs(static_cast<std::int64_t>(entries[i].height) - height);
        if (best_distance < 0 || distance < best_distance ||
            (distance == best_distance && entries[i].bits > entries[best].bits)) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

bool Fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

// Decodes one image (its bytes as the directory bounds them) at its own size.
bool DecodeImage(const std::uint8_t* p, std::size_t size, std::size_t index, qvWinIconImage* out, std::string* why) {
    const std::string name = "image " + std::to_string(index);
    // Tested before the header is parsed, since the first four PNG bytes would otherwise be read
    // as a header size of 0x474E5089 and be refused with a misleading reason.
    if (size >= sizeof kPngSignature && std::equal(kPngSignature, kPngSignature + sizeof kPngSignature, p))
        return Fail(why, name + " is stored as PNG, which is not read");
    if (size < kInfoHeaderSize) return Fail(why, "truncated: " + name + " ends inside its header");
    const std::uint32_t header_size = U32(p);
    const std::int32_t width = I32(p + 4);
    const std::int32_t double_height = I32(p + 8);
    const std::uint16_t planes = U16(p + 12);
    const std::uint16_t bits = U16(p + 14);
    const std::uint32_t compression = U32(p + 16);
    if (header_size < kInfoHeaderSize || header_size > size)
        return Fail(why, name + " has a header of " + std::to_string(header_size) + " bytes");
    // The stored height covers colour rows and mask rows together, so it must be even. Capping
    // both sides at 256 also bounds the sums below: at most (1024 + 32) * 256 = 270336 bytes of
    // pixels.
    if (width <= 0 || width > kQvWinIconLargestSide || double_height <= 0 || double_height % 2 != 0 ||
        double_height / 2 > kQvWinIconLargestSide)
        return Fail(why, name + " is " + std::to_string(width) + " x " + std::to_string(double_height) +
                             " (its height twice the picture's, at most 256 a side)");
    if (planes != 1 || compression != 0) return Fail(why, name + " is not an uncompressed bitmap of one plane");
    if (bits != 24 && bits != 32)
        return Fail(why, name + " has " + std::to_string(bits) + " bits a pixel (24 and 32 are read)");
    const std::int32_t height = double_height / 2;
    const std::size_t colour_row = RowBytes(width, bits);
    const std::size_t mask_row = RowBytes(width, 1);
    // A 32 x 32 image at 32 bits needs 40 + (128 + 4) * 32 = 4264 bytes. The mask is required even
    // where alpha makes it unnecessary, which lets the loops below read it without further checks.
    const std::size_t needed = header_size + (colour_row + mask_row) * static_cast<std::size_t>(height);
    if (needed > size) return Fail(why, "truncated: " + name + " ends inside its pixels");
    const std::uint8_t* colour = p + header_size;
    const std::uint8_t* mask = colour + colour_row * static_cast<std::size_t>(height);
    out->width = width;
    out->height = height;
    out->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    bool any_alpha = false;
    for (std::int32_t y = 0; y < height; ++y) {
        // Rows are stored bottom first.
        const std::uint8_t* row = colour + colour_row * static_cast<std::size_t>(height - 1 - y);
        const std::uint8_t* mask_bits = mask + mask_row * static_cast<std::size_t>(height - 1 - y);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* px = row + static_cast<std::size_t>(x) * (bits / 8);
            const bool transparent = (mask_bits[x / 8] >> (7 - x % 8)) & 1;
            std::uint32_t alpha = transparent ? 0u : 0xFFu;
            if (bits == 32) {
                alpha = px[3];
                any_alpha = any_alpha || alpha != 0;
            }
            // Stored blue first: the bytes 10 20 30 FF (hex) become 0xFF302010.
            out->pixels[static_cast<std::size_t>(y) * width + x] =
                (alpha << 24) | (static_cast<std::uint32_t>(px[2]) << 16) | (static_cast<std::uint32_t>(px[1]) << 8) | px[0];
        }
    }
    // A 32-bit image without any alpha takes its transparency from the mask.
    if (bits == 32 && !any_alpha) {
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t* mask_bits = mask + mask_row * static_cast<std::size_t>(height - 1 - y);
            for (std::int32_t x = 0; x < width; ++x) {
                const bool transparent = (mask_bits[x / 8] >> (7 - x % 8)) & 1;
                if (!transparent) out->pixels[static_cast<std::size_t>(y) * width + x] |= 0xFF000000u;
            }
        }
    }
    return true;
}

qvWinIconImage Scaled(const qvWinIconImage& image, std::int32_t width, std::int32_t height) {
    qvWinIconImage scaled;
    scaled.width = width;
    scaled.height = height;
    scaled.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        // Rounds down, so the source row stays below image.height: from 48 rows to 32, row 31
        // reads 31 * 48 / 32 = 46. The caller has made sure that both target sides are at least 1.
        const std::int32_t from_y = static_cast<std::int32_t>(static_cast<std::int64_t>(y) * image.height / height);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::int32_t from_x = static_cast<std::int32_t>(static_cast<std::int64_t>(x) * image.width / width);
            scaled.pixels[static_cast<std::size_t>(y) * width + x] = image.pixels[static_cast<std::size_t>(from_y) * image.width + from_x];
        }
    }
    return scaled;
}

// ---- Handles ----------------------------------------------------------------------------------------

struct Icons {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, qvWinIconImage> images;  // guarded by mutex
    // Counting from 1 keeps 0, the null handle, out of the table, and a number is not handed out
    // again after its icon is destroyed.
    std::uintptr_t next = 1;                                     // guarded by mutex
};

Icons& TheIcons() {
    static Icons* icons = new Icons();  // lives to process exit: a window may ask for its icon late
    return *icons;
}

std::uintptr_t ValueOf(qvWinHICON icon) { return reinterpret_cast<std::uintptr_t>(icon); }

}  // namespace

bool qvWin_ReadIconFile(const std::uint8_t* data, std::size_t size, std::int32_t width, std::int32_t height,
                        qvWinIconImage* out, std::string* why) {
    if (!out || width <= 0 || height <= 0 || width > kQvWinIconLargestSide || height > kQvWinIconLargestSide)
        return Fail(why, "no image size (1 to 256 a side) was asked for");
    if (!data || size < kDirectoryHeaderSize) return Fail(why, "truncated: the file ends inside its header");
    if (U16(data) != 0 || U16(data + 2) != kIconType) return Fail(why, "not an icon file");
    const std::size_t count = U16(data + 4);
    if (count == 0) return Fail(why, "the file holds no image");
    if (kDirectoryHeaderSize + count * kDirectoryEntrySize > size)
        return Fail(why, "truncated: the file ends inside its directory of " + std::to_string(count) + " images");
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = data + kDirectoryHeaderSize + i * kDirectoryEntrySize;
        entries.push_back({Side(e[0]), Side(e[1]), U16(e + 6), U32(e + 8), U32(e + 12)});
    }
    const std::size_t chosen = BestEntry(entries, width, height);
    const Entry& entry = entries[chosen];
    // Summed in 64 bits: offset 0xFFFFFFF0 plus 0x20 bytes would wrap to 0x10 in 32 bits and pass
    // the check.
    if (static_cast<std::uint64_t>(entry.offset) + entry.bytes > size)
        return Fail(why, "truncated: image " + std::to_string(chosen) + " runs past the end of the file");
    // Decoded into a local so that out changes on success alone. The comparison after it uses the
    // decoded size, not the directory's, so an entry that misstates its size still yields the
    // picture size asked for.
    qvWinIconImage image;
    if (!DecodeImage(data + entry.offset, entry.bytes, chosen, &image, why)) return false;
    *out = image.width == width && image.height == height ? std::move(image) : Scaled(image, width, height);
    return true;
}

std::vector<std::uint8_t> qvWin_WriteIconFile(const qvWinIconImage& image) {
    const std::int32_t w = image.width;
    const std::int32_t h = image.height;
    if (w <= 0 || h <= 0 || w > kQvWinIconLargestSide || h > kQvWinIconLargestSide ||
        image.pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        return {};
    const std::size_t colour_row = RowBytes(w, 32);
    const std::size_t mask_row = RowBytes(w, 1);
    const std::size_t image_bytes = kInfoHeaderSize + (colour_row + mask_row) * static_cast<std::size_t>(h);
    std::vector<std::uint8_t> out;
    PutU16(out, 0);
    PutU16(out, kIconType);
    PutU16(out, 1);
    out.push_back(static_cast<std::uint8_t>(w == kQvWinIconLargestSide ? 0 : w));
    out.push_back(static_cast<std::uint8_t>(h == kQvWinIconLargestSide ? 0 : h));
    out.push_back(0);  // no palette
    out.push_back(0);
    PutU16(out, 1);   // planes
    PutU16(out, 32);  // bits a pixel
    PutU32(out, static_cast<std::uint32_t>(image_bytes));
    PutU32(out, static_cast<std::uint32_t>(kDirectoryHeaderSize + kDirectoryEntrySize));
    PutU32(out, kInfoHeaderSize);
    PutU32(out, static_cast<std::uint32_t>(w));
    PutU32(out, static_cast<std::uint32_t>(2 * h));
    PutU16(out, 1);
    PutU16(out, 32);
    // The header fields before these took 16 bytes; six zero words of 4 bytes bring it to the 40
    // it declares.
    for (int field = 0; field < 6; ++field) PutU32(out, 0);  // compression, image size, resolution, colours
    for (std::int32_t y = h - 1; y >= 0; --y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint32_t argb = image.pixels[static_cast<std::size_t>(y) * w + x];
            out.push_back(static_cast<std::uint8_t>(argb));
            out.push_back(static_cast<std::uint8_t>(argb >> 8));
            out.push_back(static_cast<std::uint8_t>(argb >> 16));
            out.push_back(static_cast<std::uint8_t>(argb >> 24));
        }
    }
    for (std::int32_t y = h - 1; y >= 0; --y) {
        // Starts zeroed at the padded length, so padding bits stay 0. For x = 10 the bit set is
        // 0x80 >> 2 = 0x20 in byte 1.
        std::vector<std::uint8_t> row(mask_row, 0);
        for (std::int32_t x = 0; x < w; ++x) {
            if ((image.pixels[static_cast<std::size_t>(y) * w + x] >> 24) == 0)
                row[static_cast<std::size_t>(x) / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

qvWinHICON qvWin_CreateIcon(const qvWinIconImage& image) {
    // No upper limit applies to handles: an image of more than 256 a side is accepted here
    // although the file functions refuse it.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        return nullptr;
    Icons& icons = TheIcons();
    std::lock_guard<std::mutex> lock(icons.mutex);
    const std::uintptr_t value = icons.next++;
    icons.images.emplace(value, image);
    return reinterpret_cast<qvWinHICON>(value);
}

bool qvWin_DestroyIcon(qvWinHICON icon) {
    Icons& icons = TheIcons();
    std::lock_guard<std::mutex> lock(icons.mutex);
    // erase reports how many entries went, so a null handle or a second destroy gives 0 and false.
    return icons.images.erase(ValueOf(icon)) == 1;
}

bool qvWin_GetIconImage(qvWinHICON icon, qvWinIconImage* image) {
    Icons& icons = TheIcons();
    std::lock_guard<std::mutex> lock(icons.mutex);
    const auto found = icons.images.find(ValueOf(icon));
    if (found == icons.images.end()) return false;
    // Copied while the lock is held, so another thread destroying the icon cannot pull the pixels
    // away mid-copy. With a null image the call just tells whether the handle is known.
    if (image) *image = found->second;
    return true;
}
