// The one list of the product's graphics back ends. Every back end reaches the registry through
// this list, never through a static initialiser of its own, so no back end can be dropped by the
// linker.
#include "rhi/rhiAdapter.h"

void RHID3D11_CreateBackend();
void RHIGL_CreateBackend();
void RHIVK_CreateServices();

namespace {

const zadRHIBackendEntry kBackends[] = {
    {"d3d11", &RHID3D11_CreateBackend},
    {"opengl", &RHIGL_CreateBackend},
    {"vulkan", &RHIVK_CreateServices},
};

} // namespace

const zadRHIBackendEntry* RHI_GetBackendList(int32& count)
{
    count = static_cast<int32>(sizeof(kBackends) / sizeof(kBackends[0]));
    return kBackends;
}
