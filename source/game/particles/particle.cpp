#include "game/particles/particle.h"

ZAD_IMPLEMENT_CLASS(zadParticle, zadGameObject)
ZAD_IMPLEMENT_CLASS(zadCorvathParticleObject, zadCorvathObject)
