// One level of the ambient-occlusion depth pyramid: every level is taken straight from the
// full-size linear depth on unit 0, uImageSize full-size pixels per level pixel. Levels below the
// first take one sample of each 2 x 2 block on a rotated grid (uMipIndex is the level minus one,
// -1 for the first), so the pyramid keeps real depths instead of averages across edges.
//
// The quad's texture coordinates give its clip position, so the program needs no matrices.

#ifdef HLSL

int uMipIndex;
float2 uImageSize;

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
Texture2D<float> tDepth : register(t0);

float4 main(PixelInput input) : SV_TARGET
{
    uint width;
    uint height;
    tDepth.GetDimensions(width, height);
    int2 p = int2(input.position.xy);
    int2 source = int2(floor(float2(p) * uImageSize));
    if (uMipIndex >= 0) {
        source += int2(p.y & 1, p.x & 1);
    }
    source = clamp(source, int2(0, 0), int2(int(width) - 1, int(height) - 1));
    float z = tDepth.Load(int3(source, 0));
    return float4(z, z, z, z);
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

uniform int uMipIndex;
uniform vec2 uImageSize;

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
UNIFORM_SAMPLER sampler2D uDepth;

var_in vec2 vTexCoord;

void main()
{
    ivec2 size = textureSize(uDepth, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 source = ivec2(floor(vec2(p) * uImageSize));
    if (uMipIndex >= 0) {
        source += ivec2(p.y & 1, p.x & 1);
    }
    source = clamp(source, ivec2(0, 0), size - ivec2(1, 1));
    float z = texelFetch(uDepth, source, 0).r;
    outFragment0 = vec4(z, z, z, z);
}
#endif

#endif
