#include "game/enemy/corvathEnemy.h"

ZAD_IMPLEMENT_CLASS(zadCorvathEnemy, zadCorvathObject)
