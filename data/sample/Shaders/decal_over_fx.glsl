// Marks laid over the ground into the G-buffer: the vertex colour as albedo, blended by its alpha over the
// ground's (the pass blends every image alike, so the normal written is the ground's own, straight up).
layout(location = 0) in vec4 colour;
layout(location = 0) out vec4 albedo;
layout(location = 1) out vec4 packedNormal;
layout(location = 2) out vec4 material;
layout(location = 3) out vec4 extra;
layout(location = 4) out vec4 velocity;
void main() {
    float a = colour.a;
    albedo = vec4(colour.rgb, a);
    packedNormal = vec4(0.5, 1.0, 0.5, a);
    material = vec4(0.0, 0.0, 0.0, a);
    extra = vec4(0.0, 0.0, 0.0, a);
    velocity = vec4(0.0, 0.0, 0.0, a);
}
