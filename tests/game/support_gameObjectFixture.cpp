/*
 * Implements the fixture's three test classes, each paired with its parent class.
 */
#include "gameObjectFixture.h"

ZAD_IMPLEMENT_CLASS(zadTestThing, zadGameObject)
ZAD_IMPLEMENT_CLASS(zadTestShip, zadActor)
ZAD_IMPLEMENT_CLASS(zadTestShipMk2, zadTestShip)
