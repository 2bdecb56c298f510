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

#ifdef EMULATE_UNIFORM_BUFFERS
uniform mat4 uProjectionMatrix;
uniform mat4 uModelViewMatrix;
#else
layout(std140) uniform RenderView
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
uniform sampler2D uEdges;
uniform sampler2D uArea;
uniform sampler2D uSearch;
uniform vec4 uRTSize;

var_in vec2 vTexCoord;
#endif

// Each walk along an edge reads at most this many two-pixel steps (edges up to 16 pixels each way
// are measured exactly, longer ones as that long).
#define SMAA_MAX_SEARCH_STEPS 8

float2 EdgesAt(float2 uv)
{
    return SAMPLE(uEdges, uv).rg;
}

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

// The walks: fetches placed a quarter pixel along and an eighth across, two pixels a step, while
// both pixels of a step carry the edge and no crossing edge interrupts it. Each returns the
// texture coordinate of the last pixel of the edge.
float SearchXLeft(float2 uv)
{
    float2 e = float2(0.0, 1.0);
    for (int i = 0; i < SMAA_MAX_SEARCH_STEPS; ++i) {
        if (!(e.g > 0.8281 && e.r == 0.0)) {
            break;
        }
        e = EdgesAt(uv);
        uv.x -= 2.0 * uRTSize.x;
    }
    return uv.x + (3.25 - SearchLength(e, 0)) * uRTSize.x;
}

float SearchXRight(float2 uv)
{
    float2 e = float2(0.0, 1.0);
    for (int i = 0; i < SMAA_MAX_SEARCH_STEPS; ++i) {
        if (!(e.g > 0.8281 && e.r == 0.0)) {
            break;
        }
        e = EdgesAt(uv);
        uv.x += 2.0 * uRTSize.x;
    }
    return uv.x - (3.25 - SearchLength(e, 1)) * uRTSize.x;
}

float SearchYUp(float2 uv)
{
    float2 e = float2(1.0, 0.0);
    for (int i = 0; i < SMAA_MAX_SEARCH_STEPS; ++i) {
        if (!(e.r > 0.8281 && e.g == 0.0)) {
            break;
        }
        e = EdgesAt(uv);
        uv.y -= 2.0 * uRTSize.y;
    }
    return uv.y + (3.25 - SearchLength(e.gr, 0)) * uRTSize.y;
}

float SearchYDown(float2 uv)
{
    float2 e = float2(1.0, 0.0);
    for (int i = 0; i < SMAA_MAX_SEARCH_STEPS; ++i) {
        if (!(e.r > 0.8281 && e.g == 0.0)) {
            break;
        }
        e = EdgesAt(uv);
        uv.y += 2.0 * uRTSize.y;
    }
    return uv.y - (3.25 - SearchLength(e.gr, 1)) * uRTSize.y;
}

// The coverage of the rebuilt edge line over this pixel from the area texture: the crossing
// edges at both ends (read a quarter pixel off the edge line, so 4 x value is 0 none, 1 on the
// far side, 3 on this pixel's side, 4 both) pick a cell, the square roots of the distances to
// the two ends the texel in it.
float2 Area(float2 sqrtDistance, float crossing1, float crossing2)
{
    float2 texel = 16.0 * round(4.0 * float2(crossing1, crossing2)) + sqrtDistance;
    return SAMPLE(uArea, (texel + 0.5) / float2(160.0, 560.0)).rg;
}

// The blending weights of the pixel's two edges: red and green for the edge towards -y (how much
// this pixel takes of that neighbour, and that neighbour of this pixel), blue and alpha for the
// edge towards -x.
float4 BlendWeights(float2 uv)
{
    float2 rt = uRTSize.xy;
    float2 pixel = uv * uRTSize.zw;
    float4 weights = float4(0.0, 0.0, 0.0, 0.0);
    float2 e = EdgesAt(uv);
    // Most pixels have no edge: nothing to walk.
    if (e.r + e.g == 0.0) {
        return weights;
    }
    if (e.g > 0.0) {
        float left = SearchXLeft(uv + float2(-0.25, -0.125) * rt);
        float right = SearchXRight(uv + float2(1.25, -0.125) * rt);
        float crossingY = uv.y - 0.25 * rt.y;
        float crossing1 = SAMPLE(uEdges, float2(left, crossingY)).r;
        float crossing2 = SAMPLE(uEdges, float2(right + rt.x, crossingY)).r;
        float2 distance = abs(round(float2(left, right) * uRTSize.z - pixel.x));
        float2 area = Area(sqrt(distance), crossing1, crossing2);
        weights.r = area.x;
        weights.g = area.y;
    }
    if (e.r > 0.0) {
        float up = SearchYUp(uv + float2(-0.125, -0.25) * rt);
        float down = SearchYDown(uv + float2(-0.125, 1.25) * rt);
        float crossingX = uv.x - 0.25 * rt.x;
        float crossing1 = SAMPLE(uEdges, float2(crossingX, up)).g;
        float crossing2 = SAMPLE(uEdges, float2(crossingX, down + rt.y)).g;
        float2 distance = abs(round(float2(up, down) * uRTSize.w - pixel.y));
        float2 area = Area(sqrt(distance), crossing1, crossing2);
        weights.b = area.x;
        weights.a = area.y;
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
