// Test program: every uniform setter feeds one channel of the colour, so the read-back pixel
// shows which values arrived.
#ifdef HLSL
float uFloat;
float2 uVec2;
float3 uVec3;
float4 uVec4;
int uInt;
float4x4 uMatrix;
float uFloats[2];
struct PixelInput
{
    float4 position : SV_POSITION;
};
#ifdef SHADER_VERTEX
PixelInput main(float3 position : ATTRIB0)
{
    PixelInput output;
    output.position = mul(uMatrix, float4(position, 1.0));
    return output;
}
#endif
#ifdef SHADER_PIXEL
float4 main(PixelInput input) : SV_TARGET
{
    return float4(uFloat + uFloats[1], uVec2.y + uVec3.z, uVec4.w * float(uInt), 1.0);
}
#endif
#else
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
uniform mat4 uMatrix;
uniform float uFloat;
uniform vec2 uVec2;
uniform vec3 uVec3;
uniform vec4 uVec4;
uniform int uInt;
uniform float uFloats[2];
#ifdef SHADER_VERTEX
var_in vec3 attrib0;
void main()
{
    gl_Position = uMatrix * vec4(attrib0, 1.0);
    CLIP_DEPTH_TO_VULKAN
}
#endif
#ifdef SHADER_PIXEL
void main()
{
    outFragment0 = vec4(uFloat + uFloats[1], uVec2.y + uVec3.z, uVec4.w * float(uInt), 1.0);
}
#endif
#endif
