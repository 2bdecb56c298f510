// Test program: the vertex colour only, placed by attribute 0 as it is.
#ifdef HLSL
struct VertexInput
{
    float3 position : ATTRIB0;
    float4 color : ATTRIB2;
};
struct PixelInput
{
    float4 position : SV_POSITION;
    float4 color : COLOR0;
};
#ifdef SHADER_VERTEX
PixelInput main(VertexInput input)
{
    PixelInput output;
    output.position = float4(input.position, 1.0);
    output.color = input.color;
    return output;
}
#endif
#ifdef SHADER_PIXEL
float4 main(PixelInput input) : SV_TARGET
{
    return input.color;
}
#endif
#else
#ifdef SHADER_VERTEX
var_in vec3 attrib0;
var_in vec4 attrib2;
var_in vec2 attrib3;
var_out vec4 vColor;
void main()
{
    gl_Position = vec4(attrib0.xy + attrib3, attrib0.z, 1.0);
    vColor = attrib2;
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
