// A video frame with an alpha plane.
uniform sampler2D Ytex;
uniform sampler2D CrTex;
uniform sampler2D CbTex;
uniform sampler2D ATex;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 0) out vec4 colour;
vec3 yuv() {
    float y = texture(Ytex, uv0).a, cr = texture(CrTex, uv0).a, cb = texture(CbTex, uv0).a;
    return vec3(1.16412354 * y + 1.59579468 * cr - 0.87065506,
                1.16412354 * y - 0.813476562 * cr - 0.391448975 * cb + 0.529705048,
                1.16412354 * y + 2.01782227 * cb - 1.08166885);
}
void main() {
    colour = vec4(yuv(), texture(ATex, uv0).a);
}
