// SMAA, pass 1 of 3: luma edges of the colour image on unit 0, with local contrast adaptation.
//
// Both back ends read this file: the HLSL branch for Direct3D 11, the GLSL dialect for OpenGL
// (with or without uniform blocks). The vertex stage draws the viewport quad through the two
// matrices of the RenderView block; the pixel stage is written once, in the HLSL spelling, and
// the GLSL branch maps those names onto its own. Texture coordinates address the images
// directly, so the pass works the same whichever way up a back end stores its rows.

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
};

#ifdef SHADER_VERTEX
PixelInput main(VertexInput input)
{
    PixelInput output;
    output.position = mul(uProjectionMatrix, mul(uModelViewMatrix, float4(input.position, 1.0)));
    output.texCoord = input.texCoord;
    return output;
}
#endif

// Texture t is declared with the sampler tSampler on the same unit.
#define SAMPLE(t, uv) t.SampleLevel(t##Sampler, uv, 0.0)
#define FETCH(t, texel) t.Load(int3(texel, 0))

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

#ifdef SHADER_VERTEX
var_in vec3 attrib0;
var_in vec2 attrib1;

var_out vec2 vTexCoord;

void main()
{
    gl_Position = uProjectionMatrix * (uModelViewMatrix * vec4(attrib0, 1.0));
    CLIP_DEPTH_TO_VULKAN
    vTexCoord = attrib1;
}
#endif

#define float2 vec2
#define float3 vec3
#define float4 vec4
#define int2 ivec2
#define saturate(x) clamp(x, 0.0, 1.0)
#define SAMPLE(t, uv) textureLod(t, uv, 0.0)
#define FETCH(t, texel) texelFetch(t, texel, 0)

#endif

#ifdef SHADER_PIXEL
#ifdef HLSL
Texture2D uColor : register(t0);
SamplerState uColorSampler : register(s0);
// (1 / width, 1 / height, width, height) of the image.
float4 uRTSize;
#else
// Units in the order of declaration.
UNIFORM_SAMPLER sampler2D uColor;
uniform vec4 uRTSize;

var_in vec2 vTexCoord;
#endif

// An edge is a luma step of at least this much.
#define SMAA_THRESHOLD 0.1
// Local contrast adaptation: an edge is dropped when a step next to it is this many times larger.
#define SMAA_LOCAL_CONTRAST_ADAPTATION_FACTOR 2.0

float Luma(int2 texel)
{
    return dot(FETCH(uColor, texel).rgb, float3(0.2126, 0.7152, 0.0722));
}

// The edges of the pixel: red for the edge with its left neighbour (towards -x), green for the
// edge with the neighbour towards -y; each 0 or 1. Pixels without either are discarded (the
// target is cleared to no edges). Every read is a point read of one texel, which costs a
// software rasteriser much less than a filtered one.
float4 DetectEdges(float2 uv)
{
    int2 last = int2(uRTSize.zw) - 1;
    int2 texel = int2(uv * uRTSize.zw);
    int2 before = max(texel - 1, int2(0, 0));
    float luma = Luma(texel);
    float lumaLeft = Luma(int2(before.x, texel.y));
    float lumaTop = Luma(int2(texel.x, before.y));
    float2 delta = abs(luma - float2(lumaLeft, lumaTop));
    float2 edges = step(SMAA_THRESHOLD, delta);
    if (edges.x + edges.y == 0.0) {
        discard;
    }

    // The largest step around the two edges: the far sides of this pixel and of the neighbours.
    int2 after = min(texel + 1, last);
    int2 twoBefore = max(texel - 2, int2(0, 0));
    float lumaRight = Luma(int2(after.x, texel.y));
    float lumaBottom = Luma(int2(texel.x, after.y));
    float2 maxDelta = max(delta, abs(luma - float2(lumaRight, lumaBottom)));
    float lumaLeftLeft = Luma(int2(twoBefore.x, texel.y));
    float lumaTopTop = Luma(int2(texel.x, twoBefore.y));
    maxDelta = max(maxDelta, abs(float2(lumaLeft, lumaTop) - float2(lumaLeftLeft, lumaTopTop)));
    float finalDelta = max(maxDelta.x, maxDelta.y);
    edges *= step(finalDelta, SMAA_LOCAL_CONTRAST_ADAPTATION_FACTOR * delta);
    return float4(edges, 0.0, 0.0);
}

#ifdef HLSL
float4 main(PixelInput input) : SV_TARGET
{
    return DetectEdges(input.texCoord);
}
#else
void main()
{
    outFragment0 = DetectEdges(vTexCoord);
}
#endif

#endif // SHADER_PIXEL
