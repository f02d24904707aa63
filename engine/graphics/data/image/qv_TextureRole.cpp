// The role of a texture from its name.
#include "engine/graphics/data/image/qv_TextureRole.h"

#include <cctype>
#include <cstring>

#include "engine/graphics/data/image/qv_Image.h"

int qv_Image_GetTextureRole(const qvImage* image) {
    if (!image || !image->name) return kQvTextureRoleNone;
    // Asked before the suffix, so a normal-map image named "rock_D" still counts as a normal map.
    if (image->format == QV_IMAGE_NORMALMAP) return kQvTextureRoleNormal;
    // Stored names have no extension already.
    const std::size_t length = std::strlen(image->name);
    // The length test must come first: it keeps length - 2 from wrapping on shorter names.
    if (length < 3 || image->name[length - 2] != '_') return kQvTextureRoleNone;
    // toupper needs a non-negative value, hence the cast.
    switch (std::toupper(static_cast<unsigned char>(image->name[length - 1]))) {
        case 'N': return kQvTextureRoleNormal;
        case 'D': return kQvTextureRoleDiffuse;
        case 'S': return kQvTextureRoleSpecular;
        default: return kQvTextureRoleNone;
    }
}
