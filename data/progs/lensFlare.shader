// Lens flares: screen-space squares from the immediate batch (position in pixels, texture
// coordinate, colour with the element's alpha) placed by the uniform "uTransform" (the view's
// orthographic pixel projection), the flare sheet's sprite times the colour. Blended onto the
// picture with the flare pass's additive blending.
//
// Both back ends read this file: the HLSL branch for Direct3D 11, the GLSL dialect for OpenGL and
// Vulkan. Matrices are stored row by row and applied as M * v in both languages.

#ifdef HLSL

#ifdef SHADER_VERTEX
float4x4 uTransform;
#endif

struct VertexInput
{
    float3 position : ATTRIB0;
    float2 texCoord : ATTRIB1;
    float4 color : ATTRIB2;
};

struct PixelInput
{
    float4 position : SV_POSITION;
    float2 texCoord : TEXCOORD0;
    float4 color : COLOR0;
};

#ifdef SHADER_VERTEX
PixelInput main(VertexInput input)
{
    PixelInput output;
    output.position = mul(uTransform, float4(input.position, 1.0));
    output.texCoord = input.texCoord;
    output.color = input.color;
    return output;
}
#endif

#ifdef SHADER_PIXEL
Texture2D tDiffuse : register(t0);
SamplerState sDiffuse : register(s0);

float4 main(PixelInput input) : SV_TARGET
{
    return tDiffuse.Sample(sDiffuse, input.texCoord) * input.color;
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

#ifdef SHADER_VERTEX
uniform mat4 uTransform;

var_in vec3 attrib0;
var_in vec2 attrib1;
var_in vec4 attrib2;

var_out vec2 vTexCoord;
var_out vec4 vColor;

void main()
{
    gl_Position = uTransform * vec4(attrib0, 1.0);
    vTexCoord = attrib1;
    vColor = attrib2;
    CLIP_DEPTH_TO_VULKAN
}
#endif

#ifdef SHADER_PIXEL
UNIFORM_SAMPLER sampler2D uDiffuse;

var_in vec2 vTexCoord;
var_in vec4 vColor;

void main()
{
    outFragment0 = texture(uDiffuse, vTexCoord) * vColor;
}
#endif

#endif
