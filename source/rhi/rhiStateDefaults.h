// The render state a back end starts with, shared by the back ends that set it at Init: alpha
// blending factors with blending off, depth writes on, stencil always/keep with masks 0xFF and
// reference -1, back-face culling, every colour channel written, no texture unit active.
#pragma once

class zadRHIState;

void RHI_ResetRenderState(zadRHIState& state);
