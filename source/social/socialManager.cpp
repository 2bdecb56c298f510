#include "social/socialManager.h"

namespace {
constinit zadSocialManager sSocial;
} // namespace

namespace zad {
constinit zadSocialManager* cSocial = &sSocial;
} // namespace zad
