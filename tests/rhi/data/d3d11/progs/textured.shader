// A textured program with "$Globals" in both stages: a scalar, a vector, an array and a matrix
// in the vertex stage, and the tint shared by both.
#ifdef HLSL
#ifdef SHADER_VERTEX
float4 tint;
float scale;
float4 offsets[2];
float4x4 model;
struct VSIn
{
    float3 pos : ATTRIB0;
    float2 uv : ATTRIB2;
};
struct VSOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    float4 color : COLOR0;
};
VSOut main(VSIn i)
{
    VSOut o;
    o.pos = mul(float4(i.pos * scale, 1.0), model) + offsets[0] + offsets[1];
    o.uv = i.uv;
    o.color = tint;
    return o;
}
#endif
#ifdef SHADER_PIXEL
Texture2D tex : register(t0);
SamplerState smp : register(s0);
float4 tint;
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0, float4 color : COLOR0) : SV_Target
{
    return tex.Sample(smp, uv) * color * tint;
}
#endif
#else
#ifdef SHADER_VERTEX
var_in vec3 attrib0;
var_in vec2 attrib2;
var_out vec2 vUV;
uniform float scale;
void main()
{
    vUV = attrib2;
    gl_Position = vec4(attrib0 * scale, 1.0);
}
#endif
#ifdef SHADER_PIXEL
var_in vec2 vUV;
uniform sampler2D tex;
uniform vec4 tint;
void main()
{
    outFragment0 = texture(tex, vUV) * tint;
}
#endif
#endif
