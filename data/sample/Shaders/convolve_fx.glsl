// One filtered texel of a cube-map level: the face of the level above, sampled where the screen pass is.
layout(std140) uniform ConvolutionParam {
    vec4 LevelFace;
};
uniform samplerCube Envmap;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() {
    // The face's direction from (u, v) in -1 .. 1; the faces in the order +X, -X, +Y, -Y, +Z, -Z.
    vec2 p = uv * 2.0 - 1.0;
    int face = int(LevelFace.y);
    vec3 d = face == 0 ? vec3(1.0, -p.y, -p.x) : face == 1 ? vec3(-1.0, -p.y, p.x) : face == 2 ? vec3(p.x, 1.0, p.y)
           : face == 3 ? vec3(p.x, -1.0, -p.y) : face == 4 ? vec3(p.x, -p.y, 1.0) : vec3(-p.x, -p.y, -1.0);
    colour = textureLod(Envmap, d, max(LevelFace.x - 1.0, 0.0));
}
