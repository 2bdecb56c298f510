// Motion blur along the scene's velocity: the colour on unit 0 is averaged over uSamples samples
// on a line through the pixel along its velocity (unit 2, texture units per frame, scaled by
// uDeltaTime so the smear covers the same time at any frame rate and limited to uMaxVelocity).
// A static surface in front of the pixel (depth on unit 1) does not smear into it. A smear shorter
// than uSamples pixels takes one sample per pixel it crosses: more would read the same texels.
//
// The quad's texture coordinates give its clip position, so the program needs no matrices.

// The most samples the loop takes; the renderer clamps uSamples to it.
#define MAX_SAMPLES 64
// A sample nearer than this fraction of the pixel's depth is in front of it.
#define FOREGROUND 0.95

#ifdef HLSL

cbuffer PostProcess_MB : register(b1)
{
    int uSamples;
    float uDeltaTime;
    float uMaxVelocity;
    float2 uTexelSize;
};

struct VertexInput
{
    float3 position : ATTRIB0;
    float2 texCoord : ATTRIB1;
};

struct PixelInput
{
    float4 position : SV_POSITION;
    float2 texCoord : TEXCOORD0;
};

#ifdef SHADER_VERTEX
PixelInput main(VertexInput input)
{
    PixelInput output;
    output.position = float4(input.texCoord.x * 2.0 - 1.0, 1.0 - input.texCoord.y * 2.0, 0.0, 1.0);
    output.texCoord = input.texCoord;
    return output;
}
#endif

#ifdef SHADER_PIXEL
Texture2D tColour : register(t0);
Texture2D<float> tDepth : register(t1);
Texture2D<float2> tVelocity : register(t2);

float4 main(PixelInput input) : SV_TARGET
{
    uint w;
    uint h;
    tColour.GetDimensions(w, h);
    int2 size = int2(int(w), int(h));
    int2 p = int2(input.position.xy);
    float2 uv = (float2(p) + 0.5) * uTexelSize;
    float2 velocity = tVelocity.Load(int3(p, 0)) * uDeltaTime;
    float speed = length(velocity);
    if (speed > uMaxVelocity) {
        velocity *= uMaxVelocity / speed;
    }
    float zc = tDepth.Load(int3(p, 0));
    float pixels = length(velocity / uTexelSize);
    int n = clamp(min(uSamples, int(ceil(pixels)) + 1), 1, MAX_SAMPLES);
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    float total = 0.0;
    [loop]
    for (int i = 0; i < MAX_SAMPLES; ++i) {
        if (i >= n) {
            break;
        }
        float t = n > 1 ? float(i) / float(n - 1) - 0.5 : 0.0;
        int2 s = clamp(int2(floor((uv + velocity * t) / uTexelSize)), int2(0, 0), size - int2(1, 1));
        float w = 1.0;
        if (tDepth.Load(int3(s, 0)) < zc * FOREGROUND) {
            float2 v = tVelocity.Load(int3(s, 0));
            if (dot(v, v) < 1e-10) {
                w = 0.0;
            }
        }
        sum += tColour.Load(int3(s, 0)) * w;
        total += w;
    }
    return total > 0.0 ? sum / total : tColour.Load(int3(p, 0));
}
#endif

#else // the OpenGL dialect
#ifdef VULKAN
// Vulkan: stage inputs and outputs take locations in declaration order, samplers and uniform
// blocks the bindings of the stage's set, and clip depth moves from -w..w to 0..w.
#define var_in __in__
#define var_out __out__
#define UNIFORM_BLOCK layout(__binding__) uniform
#define UNIFORM_SAMPLER layout(__binding__) uniform
#define CLIP_DEPTH_TO_VULKAN gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
#ifdef SHADER_PIXEL
__out__ vec4 outFragment0;
#endif
#else
#define UNIFORM_BLOCK layout(std140) uniform
#define UNIFORM_SAMPLER uniform
#define CLIP_DEPTH_TO_VULKAN
#endif

#ifdef EMULATE_UNIFORM_BUFFERS
uniform int uSamples;
uniform float uDeltaTime;
uniform float uMaxVelocity;
uniform vec2 uTexelSize;
#else
UNIFORM_BLOCK PostProcess_MB
{
    int uSamples;
    float uDeltaTime;
    float uMaxVelocity;
    vec2 uTexelSize;
};
#endif

#ifdef SHADER_VERTEX
var_in vec3 attrib0;
var_in vec2 attrib1;

var_out vec2 vTexCoord;

void main()
{
    gl_Position = vec4(attrib1.x * 2.0 - 1.0, attrib1.y * 2.0 - 1.0, 0.0, 1.0);
    CLIP_DEPTH_TO_VULKAN
    vTexCoord = attrib1;
}
#endif

#ifdef SHADER_PIXEL
UNIFORM_SAMPLER sampler2D uColour;
UNIFORM_SAMPLER sampler2D uDepth;
UNIFORM_SAMPLER sampler2D uVelocity;

var_in vec2 vTexCoord;

void main()
{
    ivec2 size = textureSize(uColour, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 uv = (vec2(p) + 0.5) * uTexelSize;
    vec2 velocity = texelFetch(uVelocity, p, 0).rg * uDeltaTime;
    float speed = length(velocity);
    if (speed > uMaxVelocity) {
        velocity *= uMaxVelocity / speed;
    }
    float zc = texelFetch(uDepth, p, 0).r;
    float pixels = length(velocity / uTexelSize);
    int n = clamp(min(uSamples, int(ceil(pixels)) + 1), 1, MAX_SAMPLES);
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int i = 0; i < MAX_SAMPLES; ++i) {
        if (i >= n) {
            break;
        }
        float t = n > 1 ? float(i) / float(n - 1) - 0.5 : 0.0;
        ivec2 s = clamp(ivec2(floor((uv + velocity * t) / uTexelSize)), ivec2(0, 0), size - ivec2(1, 1));
        float w = 1.0;
        if (texelFetch(uDepth, s, 0).r < zc * FOREGROUND) {
            vec2 v = texelFetch(uVelocity, s, 0).rg;
            if (dot(v, v) < 1e-10) {
                w = 0.0;
            }
        }
        sum += texelFetch(uColour, s, 0) * w;
        total += w;
    }
    outFragment0 = total > 0.0 ? sum / total : texelFetch(uColour, p, 0);
}
#endif

#endif
