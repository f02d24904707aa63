// What a texture is for, read from its name's suffix: "_D" diffuse, "_S" specular, "_N" normal map; the
// normal-map pixel format says normal map whatever the name. Loads use it for placeholders and
// finalisation for normal-map compression.
#pragma once

class qvImage;

inline constexpr int kQvTextureRoleDiffuse = 0;
inline constexpr int kQvTextureRoleSpecular = 1;
inline constexpr int kQvTextureRoleNormal = 2;
inline constexpr int kQvTextureRoleNone = 3;

// No name gives none; QV_IMAGE_NORMALMAP gives normal; otherwise the last two characters of a name of at
// least three (without extension, any case) decide.
int qv_Image_GetTextureRole(const qvImage* image);
