// The model tools over arbitrary input: the first byte picks the OBJ reader (zadObjModel),
// importobj2mx, the exportmx2obj reader or the build's translucent mark (its texture group the
// first byte's upper six bits), the rest is the OBJ text (with a fixed MTL library beside it) or
// the MX model. Bad input is refused with a message, never a read outside the
// input, an endless loop or a crash. The tools write only into the target's temporary folder,
// which is the working directory during the run.
#include "levelTarget.h"
#include "tools/modelTools.h"
#include "tools/objModel.h"

#include <cstdint>
#include <string>
#include <vector>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 18)) {
        return 0;
    }
    static const bool sInFolder = chdir(fuzzSetup::MountTemporaryBase().c_str()) == 0;
    if (!sInFolder) {
        return 0;
    }
    fuzzLevel::BytesPak& pak = fuzzLevel::Begin();
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    pak.m_files["m/a.mtl"] = "newmtl red\nmap_Kd t/red.png\nnewmtl blue\nmap_Kd t/blue.png\n";
    switch (data[0] % 4) {
    case 0: {
        pak.m_files["m/a.obj"] = body;
        zadObjModel model("m/a.obj");
        (void)model.IsValid();
        break;
    }
    case 1:
        pak.m_files["m/a.obj"] = body;
        Tools_ImportObj2MX("m/a.obj", "models/");
        break;
    case 2:
        pak.m_files["m/a.mx"] = body;
        Tools_ExportMX2Obj("m/a.mx");
        break;
    default: {
        // The build's translucent mark, on a copy exactly as long as the model.
        std::vector<uint8> bytes(data + 1, data + size);
        Tools_MarkMXTranslucent(bytes.data(), bytes.size(), uint32(data[0] >> 2), 0x40);
        break;
    }
    }
    zadCorvathGame::DestroyLevel();
    return 0;
}
