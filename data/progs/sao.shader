// Scalable ambient obscurance at the occlusion texture's size: each pixel's view-space position
// is rebuilt from the depth pyramid on unit 0 (level sizes in "PostProcess_SAO") and the focal
// tangents of "RenderView"; NUM_SAMPLES samples on a spiral inside a disc of RADIUS world units
// read the pyramid level that keeps them in the texture cache, and every sample that rises above
// the pixel's tangent plane within the radius darkens it. The output is the obscurance term in
// every channel: 1 for a pixel nothing occludes (a plane), less in creases and corners.
//
// Linear depth is the positive distance along the view direction; the handedness of the rebuilt
// space does not matter, since the normal is turned towards the eye.

#define NUM_SAMPLES 11
#define NUM_SPIRAL_TURNS 7.0
#define RADIUS 1.0
#define BIAS 0.012
#define INTENSITY 1.0
#define LOG_MAX_OFFSET 3
#define MAX_MIP_LEVEL 5
#define EPSILON 0.01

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

cbuffer PostProcess_SAO : register(b1)
{
    float4 uTextureSizes[6];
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
Texture2D<float> tPyramid : register(t0);

float3 ViewPosition(float2 pixel, float z)
{
    float2 ndc = (pixel + 0.5) / uTextureSizes[0].xy * 2.0 - 1.0;
    return float3(ndc * uInvFocalCoords * z, z);
}

float4 main(PixelInput input) : SV_TARGET
{
    int2 p = int2(input.position.xy);
    int2 size0 = int2(uTextureSizes[0].xy);
    float zc = tPyramid.Load(int3(p, 0));
    float3 c = ViewPosition(float2(p), zc);
    float3 n = normalize(cross(ddx(c), ddy(c)));
    if (dot(n, c) > 0.0) {
        n = -n;
    }
    float projScale = uTextureSizes[0].y / (2.0 * max(uInvFocalCoords.y, 0.0001));
    float discRadius = projScale * RADIUS / max(zc, 0.0001);
    if (!(zc > 0.0) || discRadius < 1.0) {
        return float4(1.0, 1.0, 1.0, 1.0);
    }
    float randomAngle = float((3 * p.x ^ p.y) + p.x * p.y) * 10.0;
    float sum = 0.0;
    [loop]
    for (int i = 0; i < NUM_SAMPLES; ++i) {
        float alpha = (float(i) + 0.5) / float(NUM_SAMPLES);
        float angle = alpha * (NUM_SPIRAL_TURNS * 6.2831853) + randomAngle;
        float r = alpha * discRadius;
        int2 sp = clamp(p + int2(r * float2(cos(angle), sin(angle))), int2(0, 0), size0 - int2(1, 1));
        int mip = clamp(int(floor(log2(max(r, 1.0)))) - LOG_MAX_OFFSET, 0, MAX_MIP_LEVEL);
        int2 mp = clamp(sp >> mip, int2(0, 0), int2(uTextureSizes[mip].xy) - int2(1, 1));
        float3 q = ViewPosition(float2(sp), tPyramid.Load(int3(mp, mip)));
        float3 v = q - c;
        float vv = dot(v, v);
        float vn = dot(v, n);
        float f = max(RADIUS * RADIUS - vv, 0.0);
        sum += f * f * f * max((vn - BIAS) / (EPSILON + vv), 0.0);
    }
    float a = max(0.0, 1.0 - sum * INTENSITY * 5.0 / (pow(RADIUS, 6.0) * float(NUM_SAMPLES)));
    return float4(a, a, a, 1.0);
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
uniform vec2 uInvFocalCoords;
uniform vec4 uTextureSizes[6];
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

UNIFORM_BLOCK PostProcess_SAO
{
    vec4 uTextureSizes[6];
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
UNIFORM_SAMPLER sampler2D uPyramid;

var_in vec2 vTexCoord;

vec3 ViewPosition(vec2 pixel, float z)
{
    vec2 ndc = (pixel + 0.5) / uTextureSizes[0].xy * 2.0 - 1.0;
    return vec3(ndc * uInvFocalCoords * z, z);
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 size0 = ivec2(uTextureSizes[0].xy);
    float zc = texelFetch(uPyramid, p, 0).r;
    vec3 c = ViewPosition(vec2(p), zc);
    vec3 n = normalize(cross(dFdx(c), dFdy(c)));
    if (dot(n, c) > 0.0) {
        n = -n;
    }
    float projScale = uTextureSizes[0].y / (2.0 * max(uInvFocalCoords.y, 0.0001));
    float discRadius = projScale * RADIUS / max(zc, 0.0001);
    if (!(zc > 0.0) || discRadius < 1.0) {
        outFragment0 = vec4(1.0, 1.0, 1.0, 1.0);
        return;
    }
    float randomAngle = float((3 * p.x ^ p.y) + p.x * p.y) * 10.0;
    float sum = 0.0;
    for (int i = 0; i < NUM_SAMPLES; ++i) {
        float alpha = (float(i) + 0.5) / float(NUM_SAMPLES);
        float angle = alpha * (NUM_SPIRAL_TURNS * 6.2831853) + randomAngle;
        float r = alpha * discRadius;
        ivec2 sp = clamp(p + ivec2(r * vec2(cos(angle), sin(angle))), ivec2(0, 0), size0 - ivec2(1, 1));
        int mip = clamp(int(floor(log2(max(r, 1.0)))) - LOG_MAX_OFFSET, 0, MAX_MIP_LEVEL);
        ivec2 mp = clamp(sp >> mip, ivec2(0, 0), ivec2(uTextureSizes[mip].xy) - ivec2(1, 1));
        vec3 q = ViewPosition(vec2(sp), texelFetch(uPyramid, mp, mip).r);
        vec3 v = q - c;
        float vv = dot(v, v);
        float vn = dot(v, n);
        float f = max(RADIUS * RADIUS - vv, 0.0);
        sum += f * f * f * max((vn - BIAS) / (EPSILON + vv), 0.0);
    }
    float a = max(0.0, 1.0 - sum * INTENSITY * 5.0 / (pow(RADIUS, 6.0) * float(NUM_SAMPLES)));
    outFragment0 = vec4(a, a, a, 1.0);
}
#endif

#endif
