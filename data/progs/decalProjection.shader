// Deferred decals: each decal a quad over its own screen rectangle on the drawn level, its output
// multiplied into the scene colour; one draw holds up to 32 decals of one texture, each quad
// reading its decal's parameters from the arrays of the "DeferredDecalParams" block at the index
// its vertices carry (the red byte of their colour, 0..31), in the vertex stage, which hands them
// to the pixels as flat values. The pixel's
// surface position is rebuilt from the scene's linear depth on unit 1 (the distance along the
// view's forward axis) and the view's ray through the pixel, taken through the decal's volume
// matrix into its clip space: outside the box the pixel gives white (no change); inside, the decal
// texture on unit 0, turned by the decal's rotation about the box's axis and faded toward white by
// its fade alpha. Drawn straight into the window (OpenGL), unit 1 holds the window's depth buffer
// copied upside down instead, and uWindowDepth the projection's near and far planes that turn it
// into that distance; uWindowDepth is (0, 0) for the linear depth.
//
// The program runs for every pixel of the decal's rectangle, so it does the least it can there:
// uVolumeMatrix is the decal's clip matrix taken from the view's origin (the ray times the depth
// goes through it as it is, and the numbers stay small near the eye), the projector is
// orthographic (no divide by w), the turn comes as its cosine and sine, the depth is read once,
// and the decal texture, which has one level, is read at that level. It never discards a
// fragment: the decals' stencil pass counts on the multiply to put its marks back.
//
// The quads are drawn with the window's orthographic matrices in the block; a vertex's texture
// coordinate is its place in the viewport (0..1 from the top left), which picks its ray between
// the view's four corner rays (top left, top right, bottom left, bottom right). Per decal:
// uVolumeMatrix[i], uRotation[i] = (angle, cosine, sine, fade alpha), uDirection[i] = (direction,
// 1). 32 decals (3 088 bytes) fit the smallest block every back end takes, and with uniform
// blocks emulated the default block of the pixel stage (1 024 components).
//
// Both back ends read this file: the HLSL branch for Direct3D 11, the GLSL dialect for OpenGL and
// Vulkan. Matrices are stored row by row and applied as M * v in both languages.

#ifdef HLSL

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

cbuffer DeferredDecalParams : register(b1)
{
    float4x4 uVolumeMatrix[32];
    float4 uRotation[32];
    float4 uDirection[32];
    float2 uWindowDepth; // always (0, 0) here: this back end never draws into the window
};

struct VertexInput
{
    float3 position : ATTRIB0;
    float2 texCoord : ATTRIB1;
    float4 color : ATTRIB2;
};

struct PixelInput
{
    float4 position : SV_POSITION;
    float3 ray : TEXCOORD0;
    nointerpolation float4 volume0 : TEXCOORD1; // the decal's volume matrix, row by row
    nointerpolation float4 volume1 : TEXCOORD2;
    nointerpolation float4 volume2 : TEXCOORD3;
    nointerpolation float4 volume3 : TEXCOORD4;
    nointerpolation float4 turn : TEXCOORD5;
};

#ifdef SHADER_VERTEX
PixelInput main(VertexInput input)
{
    PixelInput output;
    output.position = mul(uProjectionMatrix, mul(uModelViewMatrix, float4(input.position, 1.0)));
    float2 at = input.texCoord;
    output.ray = lerp(lerp(uFrustumCorners[0], uFrustumCorners[1], at.x), lerp(uFrustumCorners[2], uFrustumCorners[3], at.x),
                      at.y).xyz;
    int i = int(input.color.r * 255.0 + 0.5);
    float4x4 volume = uVolumeMatrix[i];
    output.volume0 = volume[0];
    output.volume1 = volume[1];
    output.volume2 = volume[2];
    output.volume3 = volume[3];
    output.turn = uRotation[i];
    return output;
}
#endif

#ifdef SHADER_PIXEL
Texture2D tDecal : register(t0);
SamplerState sDecal : register(s0);
Texture2D<float> tDepth : register(t1);

float4 main(PixelInput input) : SV_TARGET
{
    float depth = tDepth.Load(int3(int2(input.position.xy), 0));
    float4x4 volume = float4x4(input.volume0, input.volume1, input.volume2, input.volume3);
    float3 p = mul(volume, float4(input.ray * depth, 1.0)).xyz;
    if (depth <= 0.0 || any(abs(p) > 1.0)) {
        return float4(1.0, 1.0, 1.0, 1.0);
    }
    float4 turn = input.turn;
    float2 d = p.xy * 0.5;
    float2 uv = float2(turn.y * d.x - turn.z * d.y, turn.z * d.x + turn.y * d.y) + 0.5;
    float3 texel = tDecal.SampleLevel(sDecal, uv, 0.0).rgb;
    return float4(lerp(float3(1.0, 1.0, 1.0), texel, saturate(turn.w)), 1.0);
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
uniform mat4 uProjectionMatrix;
uniform mat4 uModelViewMatrix;
uniform vec3 uViewOrigin;
uniform vec4 uFrustumCorners[4];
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

// The vertex stage reads a decal's parameters and hands them to its pixels unchanged (flat: a
// value per decal, not one gathered per pixel); the pixel stage reads only uWindowDepth, which
// Vulkan never needs.
#ifdef SHADER_PIXEL
#ifndef VULKAN
#define DECAL_PARAMS
#endif
#else
#define DECAL_PARAMS
#endif
#ifdef DECAL_PARAMS
#ifdef EMULATE_UNIFORM_BUFFERS
uniform mat4 uVolumeMatrix[32];
uniform vec4 uRotation[32];
uniform vec4 uDirection[32];
uniform vec2 uWindowDepth;
#else
UNIFORM_BLOCK DeferredDecalParams
{
    mat4 uVolumeMatrix[32];
    vec4 uRotation[32];
    vec4 uDirection[32];
    vec2 uWindowDepth;
};
#endif
#endif

#ifdef SHADER_VERTEX
var_in vec3 attrib0;
var_in vec2 attrib1;
var_in vec4 attrib2;

var_out vec3 vRay;
flat var_out vec4 vVolume0; // the decal's volume matrix, column by column
flat var_out vec4 vVolume1;
flat var_out vec4 vVolume2;
flat var_out vec4 vVolume3;
flat var_out vec4 vTurn;

void main()
{
    gl_Position = uProjectionMatrix * (uModelViewMatrix * vec4(attrib0, 1.0));
    vRay = mix(mix(uFrustumCorners[0], uFrustumCorners[1], attrib1.x), mix(uFrustumCorners[2], uFrustumCorners[3], attrib1.x),
               attrib1.y).xyz;
    int i = int(attrib2.x * 255.0 + 0.5);
    mat4 volume = uVolumeMatrix[i];
    vVolume0 = volume[0];
    vVolume1 = volume[1];
    vVolume2 = volume[2];
    vVolume3 = volume[3];
    vTurn = uRotation[i];
    CLIP_DEPTH_TO_VULKAN
}
#endif

#ifdef SHADER_PIXEL
UNIFORM_SAMPLER sampler2D uDecal;
UNIFORM_SAMPLER sampler2D uDepth;

var_in vec3 vRay;
flat var_in vec4 vVolume0;
flat var_in vec4 vVolume1;
flat var_in vec4 vVolume2;
flat var_in vec4 vVolume3;
flat var_in vec4 vTurn;

void main()
{
    ivec2 at = ivec2(gl_FragCoord.xy);
#ifndef VULKAN
    // (Vulkan never draws into the window, and lavapipe runs the program many times slower with
    // these branches in it.) The window's depth has its rows from the top.
    if (uWindowDepth.y > 0.0) {
        at.y = textureSize(uDepth, 0).y - 1 - at.y;
    }
#endif
    float depth = texelFetch(uDepth, at, 0).r;
#ifndef VULKAN
    if (uWindowDepth.y > 0.0) {
        // Where nothing was drawn 0, as the linear depth's clear.
        float n = uWindowDepth.x;
        float f = uWindowDepth.y;
        depth = depth < 1.0 ? n * f / (f - depth * (f - n)) : 0.0;
    }
#endif
    vec3 p = (mat4(vVolume0, vVolume1, vVolume2, vVolume3) * vec4(vRay * depth, 1.0)).xyz;
    if (depth <= 0.0 || any(greaterThan(abs(p), vec3(1.0)))) {
        outFragment0 = vec4(1.0);
        return;
    }
    vec4 turn = vTurn;
    vec2 d = p.xy * 0.5;
    vec2 uv = vec2(turn.y * d.x - turn.z * d.y, turn.z * d.x + turn.y * d.y) + 0.5;
    vec3 texel = textureLod(uDecal, uv, 0.0).rgb;
    outFragment0 = vec4(mix(vec3(1.0), texel, clamp(turn.w, 0.0, 1.0)), 1.0);
}
#endif

#endif
