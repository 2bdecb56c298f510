#include "game/bgObject/bgObject.h"

ZAD_IMPLEMENT_CLASS(zadCorvathBGObject, zadCorvathObject)
