// Surfaces of a group with water: as "progs/mxworld", and every fragment below uWaterLevel
// (world height) is tinted towards uWaterColor and rippled over time (uTimer, in game tics); a
// level of 1e30 puts the whole surface under water.
//
// Both back ends read this file: the HLSL branch for Direct3D 11, the GLSL dialect for OpenGL.
// Matrices are stored row by row and applied as M * v in both languages.
// The RenderView block is declared for the vertex stage only: the fragment stage reads none of
// it, and the model pass rewrites its matrices for every model.

#ifdef HLSL

#ifdef SHADER_VERTEX
cbuffer RenderView : register(b0)
{
    float4x4 uProjectionMatrix;
    float4x4 uModelViewMatrix;
    float4x4 uInverseProjectionMatrix;
    float4x4 uPrevProjection;
    float4x4 uInverseModelViewMatrix;
    float4x4 uPrevModelView;
    float4x4 uRotationMatrix;
    float4x4 uInverseRotationMatrix;
    float4x4 uTransposedRotationMatrix;
    float4x4 uClipMatrix;
    float4x4 uInverseClipMatrix;
    float4x4 uPrevClipMatrix;
    float4x4 uNormalMatrix;
    float3 uViewOrigin;
    float uViewWidth;
    float uViewHeight;
    float uZNear;
    float uZFar;
    float2 uInvFocalCoords;
    float4 uFrustumCorners[4];
};
#endif

cbuffer WorldColors : register(b1)
{
    float4 uAmbientColor;
    float4 uAdditiveColor;
    float4 uWaterColor;
    float uTimer;
    float uWaterLevel;
};

struct VertexInput
{
    float3 position : ATTRIB0;
    float2 texCoord : ATTRIB1;
    float4 color : ATTRIB2;
    float3 normal : ATTRIB3;
};

struct PixelInput
{
    float4 position : SV_POSITION;
    float2 texCoord : TEXCOORD0;
    float4 color : COLOR0;
    float4 clipNow : TEXCOORD1;
    float4 clipBefore : TEXCOORD2;
    float depth : TEXCOORD3;
    float3 world : TEXCOORD4;
};

struct PixelOutput
{
    float4 color : SV_TARGET0;
    float4 depth : SV_TARGET1;
    float4 velocity : SV_TARGET2;
};

#ifdef SHADER_VERTEX
PixelInput main(VertexInput input)
{
    PixelInput output;
    float4 eye = mul(uModelViewMatrix, float4(input.position, 1.0));
    output.position = mul(uProjectionMatrix, eye);
    output.clipNow = output.position;
    output.clipBefore = mul(uPrevProjection, mul(uPrevModelView, float4(input.position, 1.0)));
    output.depth = -eye.z;
    output.texCoord = input.texCoord;
    output.color = input.color;
    output.world = input.position;
    return output;
}
#endif

#ifdef SHADER_PIXEL
Texture2D tDiffuse : register(t0);
SamplerState sDiffuse : register(s0);

PixelOutput main(PixelInput input)
{
    PixelOutput output;
    float2 ripple = float2(sin(input.world.x * 0.05 + uTimer * 0.11), cos(input.world.y * 0.05 + uTimer * 0.07));
    float4 color = tDiffuse.Sample(sDiffuse, input.texCoord + ripple * 0.01) * input.color * uAmbientColor;
    if (input.world.z < uWaterLevel) {
        color.rgb = lerp(color.rgb, uWaterColor.rgb, 0.55);
    }
    output.color = color + float4(uAdditiveColor.rgb, 0.0);
    output.depth = float4(input.depth, 0.0, 0.0, 1.0);
    float2 now = input.clipNow.xy / input.clipNow.w;
    float2 before = input.clipBefore.xy / max(input.clipBefore.w, 0.0001);
    output.velocity = float4((now - before) * float2(0.5, -0.5), 0.0, 1.0);
    return output;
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
__out__ vec4 outFragment1;
__out__ vec4 outFragment2;
#endif
#else
#define UNIFORM_BLOCK layout(std140) uniform
#define UNIFORM_SAMPLER uniform
#define CLIP_DEPTH_TO_VULKAN
#endif

#ifdef SHADER_VERTEX
#ifdef EMULATE_UNIFORM_BUFFERS
uniform mat4 uProjectionMatrix;
uniform mat4 uModelViewMatrix;
uniform mat4 uPrevProjection;
uniform mat4 uPrevModelView;
#else
UNIFORM_BLOCK RenderView
{
    mat4 uProjectionMatrix;
    mat4 uModelViewMatrix;
    mat4 uInverseProjectionMatrix;
    mat4 uPrevProjection;
    mat4 uInverseModelViewMatrix;
    mat4 uPrevModelView;
    mat4 uRotationMatrix;
    mat4 uInverseRotationMatrix;
    mat4 uTransposedRotationMatrix;
    mat4 uClipMatrix;
    mat4 uInverseClipMatrix;
    mat4 uPrevClipMatrix;
    mat4 uNormalMatrix;
    vec3 uViewOrigin;
    float uViewWidth;
    float uViewHeight;
    float uZNear;
    float uZFar;
    vec2 uInvFocalCoords;
    vec4 uFrustumCorners[4];
};
#endif

var_in vec3 attrib0;
var_in vec2 attrib1;
var_in vec4 attrib2;
var_in vec3 attrib3;

var_out vec2 vTexCoord;
var_out vec4 vColor;
var_out vec4 vClipNow;
var_out vec4 vClipBefore;
var_out float vDepth;
var_out vec3 vWorld;

void main()
{
    vec4 eye = uModelViewMatrix * vec4(attrib0, 1.0);
    gl_Position = uProjectionMatrix * eye;
    vClipNow = gl_Position;
    vClipBefore = uPrevProjection * (uPrevModelView * vec4(attrib0, 1.0));
    vDepth = -eye.z;
    vTexCoord = attrib1;
    vColor = attrib2;
    vWorld = attrib0;
    CLIP_DEPTH_TO_VULKAN
}
#endif

#ifdef SHADER_PIXEL
UNIFORM_SAMPLER sampler2D uDiffuse;
uniform vec4 uAmbientColor;
uniform vec4 uAdditiveColor;
uniform vec4 uWaterColor;
uniform float uTimer;
uniform float uWaterLevel;

var_in vec2 vTexCoord;
var_in vec4 vColor;
var_in vec4 vClipNow;
var_in vec4 vClipBefore;
var_in float vDepth;
var_in vec3 vWorld;

void main()
{
    vec2 ripple = vec2(sin(vWorld.x * 0.05 + uTimer * 0.11), cos(vWorld.y * 0.05 + uTimer * 0.07));
    vec4 color = texture(uDiffuse, vTexCoord + ripple * 0.01) * vColor * uAmbientColor;
    if (vWorld.z < uWaterLevel) {
        color.rgb = mix(color.rgb, uWaterColor.rgb, 0.55);
    }
    outFragment0 = color + vec4(uAdditiveColor.rgb, 0.0);
    outFragment1 = vec4(vDepth, 0.0, 0.0, 1.0);
    vec2 now = vClipNow.xy / vClipNow.w;
    vec2 before = vClipBefore.xy / max(vClipBefore.w, 0.0001);
    outFragment2 = vec4((now - before) * 0.5, 0.0, 1.0);
}
#endif

#endif
