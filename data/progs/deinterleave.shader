// Rebuilds a display-size picture from reduced frames of two alternating parities. Along the
// reduced axis (x when the width is reduced, else y) each output pixel falls on the first or the
// second half of an input pixel: the current frame (unit 0, parity uEventAtFrameN) supplies one
// half, the frame before it (unit 1, the other parity) the other. Where the current frame differs
// from the frame two before it (unit 2, the same parity) the scene moved and the previous frame
// is stale there: the current frame fills in. A static scene whose parities are rendered half an
// output pixel apart comes back exactly.
//
// The quad's texture coordinates give its clip position, so the program needs no matrices.

// The largest channel difference between the current frame and the same parity's previous one
// that still counts as a static scene.
#define MOTION_THRESHOLD 0.02

#ifdef HLSL

cbuffer PostProcess_Deinterleave : register(b1)
{
    int uEventAtFrameN;
    float uWidthFrac;
    float uHeightFrac;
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
Texture2D tCurrent : register(t0);
Texture2D tPrevious : register(t1);
Texture2D tOlder : register(t2);

float4 main(PixelInput input) : SV_TARGET
{
    uint w;
    uint h;
    tCurrent.GetDimensions(w, h);
    int2 p = int2(input.position.xy);
    float2 source = (float2(p) + 0.5) * float2(uWidthFrac, uHeightFrac);
    int2 s = clamp(int2(floor(source)), int2(0, 0), int2(int(w) - 1, int(h) - 1));
    float f = uWidthFrac < 1.0 ? frac(source.x) : frac(source.y);
    int phase = f < 0.5 ? 0 : 1;
    float4 current = tCurrent.Load(int3(s, 0));
    if (phase == uEventAtFrameN) {
        return current;
    }
    float4 older = tOlder.Load(int3(s, 0));
    float4 change = abs(current - older);
    if (max(max(change.r, change.g), change.b) > MOTION_THRESHOLD) {
        return current;
    }
    return tPrevious.Load(int3(s, 0));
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
uniform int uEventAtFrameN;
uniform float uWidthFrac;
uniform float uHeightFrac;
#else
UNIFORM_BLOCK PostProcess_Deinterleave
{
    int uEventAtFrameN;
    float uWidthFrac;
    float uHeightFrac;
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
UNIFORM_SAMPLER sampler2D uCurrent;
UNIFORM_SAMPLER sampler2D uPrevious;
UNIFORM_SAMPLER sampler2D uOlder;

var_in vec2 vTexCoord;

void main()
{
    ivec2 size = textureSize(uCurrent, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 source = (vec2(p) + 0.5) * vec2(uWidthFrac, uHeightFrac);
    ivec2 s = clamp(ivec2(floor(source)), ivec2(0, 0), size - ivec2(1, 1));
    float f = uWidthFrac < 1.0 ? fract(source.x) : fract(source.y);
    int phase = f < 0.5 ? 0 : 1;
    vec4 current = texelFetch(uCurrent, s, 0);
    if (phase == uEventAtFrameN) {
        outFragment0 = current;
        return;
    }
    vec4 older = texelFetch(uOlder, s, 0);
    vec4 change = abs(current - older);
    if (max(max(change.r, change.g), change.b) > MOTION_THRESHOLD) {
        outFragment0 = current;
        return;
    }
    outFragment0 = texelFetch(uPrevious, s, 0);
}
#endif

#endif
