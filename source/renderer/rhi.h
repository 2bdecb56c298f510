// The rendering hardware interface as the platform layer sees it: the cvar naming the back end
// ("d3d11", "opengl", "vulkan"). The platform application asks for an OpenGL 3.2 core context
// when it names "opengl".
#pragma once

struct zadCvar;

extern zadCvar r_rhirenderfamily;
