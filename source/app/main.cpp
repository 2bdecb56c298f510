// Process entry of the game executable.
#include "platform/platformApp.h"

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    zadPlatform::cApp->Print("Corvath TQ: the engine's start-up and main loop are not built yet; "
                             "this executable only checks that the engine libraries link.\n");
    return 0;
}
