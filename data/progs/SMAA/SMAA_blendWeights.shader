// SMAA, pass 2 of 3: blending weights of the edges on unit 0, with the area texture on unit 1
// and the search texture on unit 2.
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
Texture2D uEdges : register(t0);
SamplerState uEdgesSampler : register(s0);
Texture2D uArea : register(t1);
SamplerState uAreaSampler : register(s1);
Texture2D uSearch : register(t2);
SamplerState uSearchSampler : register(s2);
// (1 / width, 1 / height, width, height) of the image.
float4 uRTSize;
#else
// Units in the order of declaration.
UNIFORM_SAMPLER sampler2D uEdges;
UNIFORM_SAMPLER sampler2D uArea;
UNIFORM_SAMPLER sampler2D uSearch;
uniform vec4 uRTSize;

var_in vec2 vTexCoord;
#endif

// Each walk along an edge reads at most this many two-pixel steps (edges up to 16 pixels each way
// are measured exactly, longer ones as that long).
#define SMAA_MAX_SEARCH_STEPS 8

// The pixels (0, 1 or 2) by which an edge goes on past the last fetch of a walk. The fetch mixed
// four edges of the walked channel and four crossing edges of the other one; 32 x each value
// names them, and the search texture holds the answer for every combination (walks towards -x
// or -y in its left half, towards +x or +y in its right half).
float SearchLength(float2 crossingAndEdge, int side)
{
    int2 code = int2(round(crossingAndEdge * 32.0));
    int column = min(code.x + 33 * side, 63);
    int row = min(32 - code.y, 15);
    return FETCH(uSearch, int2(column, row)).r * (255.0 / 127.0);
}

// The coverage of the rebuilt edge line over this pixel from the area texture: the crossing
// edges at both ends (0 none, 1 on the far side, 3 on this pixel's side, 4 both) pick a cell,
// the square roots of the distances to the two ends the texel in it.
float2 Area(float2 distances, float2 crossings)
{
    float2 texel = 16.0 * crossings + sqrt(distances);
    return SAMPLE(uArea, (texel + 0.5) / float2(160.0, 560.0)).rg;
}

// The blending weights of the pixel's two edges: red and green for the edge towards -y (how much
// this pixel takes of that neighbour, and that neighbour of this pixel), blue and alpha for the
// edge towards -x.
//
// Each edge is measured by two walks along it, one towards each end. A walk reads the edges
// texture with bilinear fetches placed a quarter pixel along and an eighth across, two pixels a
// step, while both pixels of a step carry the edge and no crossing edge interrupts it; the last
// fetch and the search texture give the end. The crossing edges at the end (three times the one
// on the edge's own row plus the one a row back) name the end's shape.
//
// The four walks run as the items of one loop, each pixel over the items of the edges it has: a
// software rasteriser runs a block of pixels in lock step and executes both sides of every
// branch, but leaves a loop as soon as no pixel of the block goes on, so a block without edges
// pays for one item instead of four.
float4 BlendWeights(float2 uv)
{
    float2 rt = uRTSize.xy;
    int2 last = int2(uRTSize.zw) - 1;
    int2 texel = int2(uv * uRTSize.zw);
    float2 own = FETCH(uEdges, texel).rg;
    // Items 0, 1: the edge towards -y, walked towards -x and +x; 2, 3: the edge towards -x,
    // walked towards -y and +y. The distances and crossings of item i go to component i.
    int item = own.g > 0.0 ? 0 : 2;
    int itemEnd = own.r > 0.0 ? 4 : 2;
    float4 distances = float4(0.0, 0.0, 0.0, 0.0);
    float4 crossings = float4(0.0, 0.0, 0.0, 0.0);
    for (; item < itemEnd; ++item) {
        bool vertical = item >= 2;
        bool forwards = (item & 1) != 0;
        float2 along = vertical ? float2(0.0, 1.0) : float2(1.0, 0.0);
        float2 across = along.yx;
        float2 step = (forwards ? 2.0 : -2.0) * along * rt;
        float2 position = uv + ((forwards ? 1.25 : -0.25) * along - 0.125 * across) * rt;
        // (crossing, edge) of each fetch.
        float2 e = float2(0.0, 1.0);
        for (int i = 0; i < SMAA_MAX_SEARCH_STEPS && e.y > 0.8281 && e.x == 0.0; ++i) {
            float2 fetched = SAMPLE(uEdges, position).rg;
            e = vertical ? fetched.yx : fetched;
            position += step;
        }
        // The end pixel: back from the position after the last fetch by 3.25 pixels less the
        // pixels the edge still goes on.
        float back = 3.25 - SearchLength(e, forwards ? 1 : 0);
        float endPixel = dot(position, along) * dot(uRTSize.zw, along) + (forwards ? -back : back);
        int end = int(floor(endPixel));
        int ownAlong = vertical ? texel.y : texel.x;
        int ownAcross = vertical ? texel.x : texel.y;
        // The crossing edges lie on the -x (-y) side of a pixel: the end pixel's own at the
        // -x end, the next pixel's at the +x end. A walk may run off the image, where the edges
        // texture clamps: the border pixel stands for what lies beyond it.
        int crossingAlong = clamp(end + (forwards ? 1 : 0), 0, vertical ? last.y : last.x);
        int rowBack = max(ownAcross - 1, 0);
        float2 near = FETCH(uEdges, vertical ? int2(ownAcross, crossingAlong) : int2(crossingAlong, ownAcross)).rg;
        float2 far = FETCH(uEdges, vertical ? int2(rowBack, crossingAlong) : int2(crossingAlong, rowBack)).rg;
        float crossing = vertical ? 3.0 * near.y + far.y : 3.0 * near.x + far.x;
        float4 slot = float4(item == 0 ? 1.0 : 0.0, item == 1 ? 1.0 : 0.0, item == 2 ? 1.0 : 0.0, item == 3 ? 1.0 : 0.0);
        distances += slot * float(abs(end - ownAlong));
        crossings += slot * crossing;
    }
    float4 weights = float4(0.0, 0.0, 0.0, 0.0);
    if (own.g > 0.0) {
        weights.rg = Area(distances.xy, crossings.xy);
    }
    if (own.r > 0.0) {
        weights.ba = Area(distances.zw, crossings.zw);
    }
    return weights;
}

#ifdef HLSL
float4 main(PixelInput input) : SV_TARGET
{
    return BlendWeights(input.texCoord);
}
#else
void main()
{
    outFragment0 = BlendWeights(vTexCoord);
}
#endif

#endif // SHADER_PIXEL
