// The default program of the Direct3D 11 back-end tests: position and colour, tinted.
#ifdef HLSL
#ifdef SHADER_VERTEX
cbuffer RenderView
{
    float4x4 viewProjection;
};
float4 tint;
struct VSIn
{
    float3 pos : ATTRIB0;
    float4 color : ATTRIB1;
};
struct VSOut
{
    float4 pos : SV_Position;
    float4 color : COLOR0;
};
VSOut main(VSIn i)
{
    VSOut o;
    o.pos = mul(float4(i.pos, 1.0), viewProjection);
    o.color = i.color * tint;
    return o;
}
#endif
#ifdef SHADER_PIXEL
float4 main(float4 pos : SV_Position, float4 color : COLOR0) : SV_Target
{
    return color;
}
#endif
#else
#ifdef SHADER_VERTEX
var_in vec3 attrib0;
var_in vec4 attrib1;
var_out vec4 vColor;
uniform vec4 tint;
void main()
{
    vColor = attrib1 * tint;
    gl_Position = vec4(attrib0, 1.0);
}
#endif
#ifdef SHADER_PIXEL
var_in vec4 vColor;
void main()
{
    outFragment0 = vColor;
}
#endif
#endif
