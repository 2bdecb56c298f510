/*
 * Parses the text of a particle effect into a zadParticleEffect, which owns two arrays of equal
 * length: local definitions and their network twins. ParticleDefs_Read scans for fx blocks and
 * turns parser errors into a false result with a message. Each fx block sizes the arrays,
 * registers its typeID in two process-wide lists shared by all effects, then fills one definition
 * per inner block. Keys are looked up in tables that map a keyword to a member of
 * zadParticleDefinition, so most keys need a table entry and no parsing code. A block either fills
 * the local definition and is copied to its twin, or names its targets with [local] and [network].
 */
#include "game/particles/particleDefs.h"

#include "core/cvar.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "framework/exception.h"
#include "game/model/corvathMX.h"
#include "platform/platformApp.h"
#include "renderer/sprite.h"

#include <cstdlib>
#include <cstring>

namespace {

// Null selects the built-in dialog, ParticleDefsShowConflict. A handler returns true to let the
// new effect take over the id and false to end the run.
zadParticleConflictHandler sParticleDefsConflictHandler = nullptr;

// The conflict dialog: "Exit" (Return and Escape), and "Continue" while `developer` is on.
bool ParticleDefsShowConflict(int32 typeID, const char* name, const char* previous)
{
    // Held in a local because box.message only points at its characters, which must stay alive
    // until ShowMessageBox returns.
    const zadStr text =
        zadStr::Format("Particle ID conflict.\n\nTypeID: %d\nName: %s\nPrevious entry: %s", typeID, name, previous);
    // Exit has to stay first: with numButtons at 1 only the first entry is offered. The second
    // number of each entry is the id ShowMessageBox returns, so 1 means Continue.
    static const zadPlatformMessageBoxButton kButtons[2] = {
        {PLATFORM_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | PLATFORM_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Exit"},
        {0, 1, "Continue"},
    };
    zadPlatformMessageBox box;
    box.flags = PLATFORM_MESSAGEBOX_ERROR;
    box.title = "Particle Manager Load";
    box.message = text.c_str();
    box.numButtons = developer.GetBool() ? 2 : 1;
    box.buttons = kButtons;
    // Any result other than Continue's id counts as a refusal, including a failure code from the
    // message box.
    return zadPlatform::cApp->ShowMessageBox(box) == 1;
}

// Keys by the kind of value they take. Order within a kind does not matter: no two keys share a
// name.
struct ParticleDefsBoolKey {
    const char* name;
    bool zadParticleDefinition::*field;
};
// As with the other key types, a keyword is paired with a pointer to member, which
// ParticleDefsReadPairs applies to whichever definition it is filling.
struct ParticleDefsIntKey {
    const char* name;
    int32 zadParticleDefinition::*field;
};
// These values are read as full integers and cut down to eight bits when stored.
struct ParticleDefsByteKey {
    const char* name;
    int8 zadParticleDefinition::*field;
};
struct ParticleDefsFloatKey {
    const char* name;
    float zadParticleDefinition::*field;
};
struct ParticleDefsVec3Key {
    const char* name;
    zadVec3 zadParticleDefinition::*field;
};
struct ParticleDefsPairKey {
    const char* name;
    zadVec2 zadParticleDefinition::*field;
};
struct ParticleDefsStringKey {
    const char* name;
    zadStr zadParticleDefinition::*field;
};

// Builds the keyword from the member name itself: PD_KEY(gravity) becomes {"gravity",
// &zadParticleDefinition::gravity}. Renaming a member therefore also changes the keyword that
// effect files must use.
#define PD_KEY(k) {#k, &zadParticleDefinition::k}

const ParticleDefsBoolKey kParticleDefsBools[] = {
    PD_KEY(bFadeout),
    PD_KEY(bUserScale),
    PD_KEY(bAlignOnBottom),
    PD_KEY(bAddOffset),
    PD_KEY(bAddVelocity),
    PD_KEY(bNoHitSource),
    PD_KEY(bActorInstance),
    PD_KEY(bTextureWrapMirrorWidth),
    PD_KEY(bTextureWrapMirrorHeight),
    PD_KEY(bScaleLerp),
    PD_KEY(bDrawOnBottom),
    PD_KEY(bDepthBuffer),
    PD_KEY(bUseSourceOrientation),
    PD_KEY(bForwardPropSwoosh),
    PD_KEY(bDestroyOnWaterSurface),
    PD_KEY(bPropagateChildren),
    PD_KEY(bProjectile),
    PD_KEY(bLensFlares),
    PD_KEY(bNoSpawnNear),
    PD_KEY(bNoSpawnFar),
    PD_KEY(bNoDirection),
    PD_KEY(bReflectChildParticles),
    PD_KEY(bBlood),
    PD_KEY(bNoWallSpawn),
    PD_KEY(bNoGroundSpawn),
    PD_KEY(bSyncSourcePosition),
    PD_KEY(bScreenAlignSwoosh),
    PD_KEY(bSpawnLight),
    PD_KEY(bNoForcedRestart),
    PD_KEY(bNetSpawned),
    PD_KEY(bNetLatched),
    PD_KEY(bNetLatencyComp),
    PD_KEY(bPermanent),
    PD_KEY(bNoTriggerEvents),
    PD_KEY(bAdditive),
    PD_KEY(bCullInNonVisibleGroup),
    PD_KEY(bPropagateWeaponCharge),
    PD_KEY(bRedirectTargetAim),
    PD_KEY(bOffsetToCamera),
    PD_KEY(bGravityWave),
    PD_KEY(bScaleToOwner),
    PD_KEY(bCollideWater),
    PD_KEY(bDestroyOnWater),
    PD_KEY(bMakeBloodSplats),
    PD_KEY(bSetCamera),
    PD_KEY(bSineMoveModelOnly),
};
// Adding or removing a flag needs this count changed with it, so an entry cannot drop out of the
// table unnoticed.
static_assert(sizeof(kParticleDefsBools) / sizeof(kParticleDefsBools[0]) == 46, "every flag key");

// Stored as read, with no range check. pickupType is one of the members ParticleDefsResetTarget
// presets, so a block without that key ends up with -1.
const ParticleDefsIntKey kParticleDefsInts[] = {
    PD_KEY(onCollideActor), PD_KEY(onCollideWall),     PD_KEY(onCollideFloor),   PD_KEY(animtype),
    PD_KEY(visibilityType), PD_KEY(maxBounces),        PD_KEY(maxBouncesRandom), PD_KEY(frames),
    PD_KEY(framesRandom),   PD_KEY(instances),         PD_KEY(instancesRandom),  PD_KEY(activeDelay),
    PD_KEY(spawnSound),     PD_KEY(pickupType),        PD_KEY(primaryWeaponID),  PD_KEY(secondaryWeaponID),
};

const ParticleDefsByteKey kParticleDefsBytes[] = {
    PD_KEY(sineWaveFadeIn), PD_KEY(probability), PD_KEY(visibility), PD_KEY(fadeInTime), PD_KEY(fadeOutTime),
    PD_KEY(animSpeed),      PD_KEY(inBetweens),  PD_KEY(maxDelay),   PD_KEY(alignment),  PD_KEY(alert),
};

const ParticleDefsFloatKey kParticleDefsFloats[] = {
    PD_KEY(shadowScale),
    PD_KEY(nearScale),
    PD_KEY(farScale),
    PD_KEY(extraScale),
    PD_KEY(gravity),
    PD_KEY(gravityRandom),
    PD_KEY(velocity),
    PD_KEY(velocityRandom),
    PD_KEY(bounceEnergy),
    PD_KEY(bounceEnergyRandom),
    PD_KEY(groundFriction),
    PD_KEY(airFriction),
    PD_KEY(waterFriction),
    PD_KEY(acceleration),
    PD_KEY(minmaxVelocity),
    PD_KEY(minReflectLifeTime),
    PD_KEY(hueRandom),
    PD_KEY(saturationRandom),
    PD_KEY(brightnessRandom),
    PD_KEY(softness),
    PD_KEY(maxAngleChangePerFrame),
    PD_KEY(delayBeforeAiming),
    PD_KEY(light_falloff),
    PD_KEY(light_intensity),
    PD_KEY(light_scale),
    PD_KEY(light_minTime),
    PD_KEY(stickDepth),
};

// Each value is written as one braced group of three numbers, which the lexer reads in a single
// call.
const ParticleDefsVec3Key kParticleDefsVec3s[] = {
    PD_KEY(translation), PD_KEY(translationRandom), PD_KEY(rotation),    PD_KEY(rotationRandom),
    PD_KEY(rotationInc), PD_KEY(rotationIncRandom), PD_KEY(scale),       PD_KEY(scaleRandom),
    PD_KEY(scaleInc),    PD_KEY(scaleIncRandom),    PD_KEY(direction),   PD_KEY(directionRandom),
    PD_KEY(whiteColor1), PD_KEY(whiteColor2),       PD_KEY(blackColor1), PD_KEY(blackColor2),
    PD_KEY(light_color),
};

const ParticleDefsPairKey kParticleDefsPairs[] = {
    PD_KEY(amplitude), PD_KEY(amplitudeRandom), PD_KEY(frequency),
    PD_KEY(frequencyRandom), PD_KEY(phase), PD_KEY(phaseRandom),
};

const ParticleDefsStringKey kParticleDefsStrings[] = {
    PD_KEY(lensflare),
    PD_KEY(trail_1),
    PD_KEY(trail_2),
};

#undef PD_KEY

// Linear, case-sensitive search. N is deduced from the argument, so a table must be passed as a
// real array and not as a pointer. A null result lets the caller's if chain move on to the next
// table.
template <typename Key, size_t N>
const Key* ParticleDefsFindKey(const Key (&table)[N], const char* token)
{
    for (size_t i = 0; i < N; ++i) {
        if (std::strcmp(table[i].name, token) == 0) {
            return &table[i];
        }
    }
    return nullptr;
}

// A mismatch is reported by the lexer, so callers have no result to check and rely on control not
// coming back after an error.
void ParticleDefsExpect(zadLexer& lexer, int32 type)
{
    lexer.ExpectNextToken(type);
}

// Step R: what every block resets in its target before its keys.
void ParticleDefsResetTarget(zadParticleDefinition& d, int32 index)
{
    d.definitionIndex = uint8(index);
    d.extraScale = 1.0f;
    d.pickupType = -1;
    // Only eventID is cleared in each entry. Members not reset here keep what the target already
    // held, so a second [local] section in the same block adds to the first instead of starting
    // over.
    for (zadParticleImpactInfo& entry : d.onImpact) {
        entry.eventID = -1;
    }
}

// Step Y: the network twin of a plain block. Everything is copied but the placement, the lens
// flare, the trails, the weapon ids, the pivot depth and the impact table, which keep the
// twin's own values (a fresh definition's defaults).
void ParticleDefsCopyToNetwork(const zadParticleDefinition& local, zadParticleDefinition& net)
{
    // The twin's own values have to be saved before the whole-struct assignment below, which
    // overwrites them. A new member that must differ between the two needs both a save here and a
    // restore after it.
    const zadVec3 translation = net.translation;
    const zadVec3 translationRandom = net.translationRandom;
    const zadStr lensflare = net.lensflare;
    const zadStr trail1 = net.trail_1;
    const zadStr trail2 = net.trail_2;
    // Kept back as well: a twin filled by copying never went through ParticleDefsResetTarget, so
    // it retains its constructed pickupType and not the -1 given to the local definition.
    const int32 pickupType = net.pickupType;
    const int32 primary = net.primaryWeaponID;
    const int32 secondary = net.secondaryWeaponID;
    const float stickDepth = net.stickDepth;
    zadParticleImpactInfo impact[kParticleImpactEntries];
    for (int32 i = 0; i < kParticleImpactEntries; ++i) {
        impact[i] = net.onImpact[i];
    }
    // Copies everything in one go, so members added later reach the twin without a change here,
    // definitionIndex among them.
    net = local;
    net.translation = translation;
    net.translationRandom = translationRandom;
    net.lensflare = lensflare;
    net.trail_1 = trail1;
    net.trail_2 = trail2;
    net.pickupType = pickupType;
    net.primaryWeaponID = primary;
    net.secondaryWeaponID = secondary;
    net.stickDepth = stickDepth;
    for (int32 i = 0; i < kParticleImpactEntries; ++i) {
        net.onImpact[i] = impact[i];
    }
}

// Step K: key-value pairs up to the closing "}" (already past the opening "{").
void ParticleDefsReadPairs(zadParticleDefinition& d, zadLexer& lexer)
{
    for (;;) {
        lexer.NextToken();
        if (lexer.GetTokenType() == zadLexer::kTokenRightBrace) {
            return;
        }
        if (lexer.GetTokenType() == zadLexer::kTokenEnd || lexer.GetTokenType() == zadLexer::kTokenNone) {
            // The text ended inside the block.
            lexer.CheckTokenType(zadLexer::kTokenRightBrace);
        }
        const char* token = lexer.GetToken();
        // Handled ahead of the tables because its syntax differs: a braced block follows directly,
        // with no equals sign.
        if (std::strcmp(token, "onImpact") == 0) {
            ParticleDefs_ParseImpactInfo(d.onImpact, lexer);
            continue;
        }
        // The tables are tried in turn and the first match wins, which is why a keyword may appear
        // in only one of them.
        if (const ParticleDefsBoolKey* key = ParticleDefsFindKey(kParticleDefsBools, token)) {
            ParticleDefsExpect(lexer, zadLexer::kTokenEquals);
            // Any nonzero number sets the flag, so 2 or -1 work like 1.
            d.*(key->field) = lexer.GetNumber() != 0;
        } else if (const ParticleDefsIntKey* key = ParticleDefsFindKey(kParticleDefsInts, token)) {
            ParticleDefsExpect(lexer, zadLexer::kTokenEquals);
            d.*(key->field) = lexer.GetNumber();
        } else if (const ParticleDefsByteKey* key = ParticleDefsFindKey(kParticleDefsBytes, token)) {
            ParticleDefsExpect(lexer, zadLexer::kTokenEquals);
            // Keeps the low eight bits and reinterprets them as signed: 100 stays 100, 200 becomes
            // -56, 300 becomes 44 and -1 stays -1.
            d.*(key->field) = int8(uint8(uint32(lexer.GetNumber()) & 0xFFu));
        } else if (const ParticleDefsFloatKey* key = ParticleDefsFindKey(kParticleDefsFloats, token)) {
            ParticleDefsExpect(lexer, zadLexer::kTokenEquals);
            d.*(key->field) = lexer.GetFloat();
        } else if (const ParticleDefsVec3Key* key = ParticleDefsFindKey(kParticleDefsVec3s, token)) {
            ParticleDefsExpect(lexer, zadLexer::kTokenEquals);
            d.*(key->field) = lexer.GetBracedVec3();
        } else if (const ParticleDefsPairKey* key = ParticleDefsFindKey(kParticleDefsPairs, token)) {
            ParticleDefsExpect(lexer, zadLexer::kTokenEquals);
            ParticleDefsExpect(lexer, zadLexer::kTokenLeftBrace);
            // Collected in a temporary so that the member changes only after both numbers and the
            // closing brace have been read.
            zadVec2 pair;
            pair.x = lexer.GetFloat();
            pair.y = lexer.GetFloat();
            ParticleDefsExpect(lexer, zadLexer::kTokenRightBrace);
            d.*(key->field) = pair;
        } else if (const ParticleDefsStringKey* key = ParticleDefsFindKey(kParticleDefsStrings, token)) {
            ParticleDefsExpect(lexer, zadLexer::kTokenEquals);
            lexer.GetString();
            d.*(key->field) = lexer.GetStringValue();
        } else if (std::strcmp(token, "sprite") == 0 || std::strcmp(token, "laser") == 0) {
            // Decided before the lexer moves on, so the choice does not depend on what token
            // points to after further reads.
            const bool sprite = token[0] == 's';
            ParticleDefsExpect(lexer, zadLexer::kTokenEquals);
            lexer.GetString();
            const zadStr name = lexer.GetStringValue();
            sprite_s* sheet = Sprite_LoadSheet(name.c_str());
            // Name and sheet pointer are stored together so that the two always describe the same
            // sheet.
            if (sprite) {
                d.sprite = name;
                d.pSpriteSheet = sheet;
            } else {
                d.laser = name;
                d.pLaserSheet = sheet;
            }
        } else if (std::strcmp(token, "model") == 0) {
            ParticleDefsExpect(lexer, zadLexer::kTokenEquals);
            lexer.GetString();
            d.modelName = lexer.GetStringValue();
            // The definition takes hold of the new resource before its initialisation is started,
            // and modelName is set first because the resource is built from it.
            d.model.Assign(new zadCorvathMXRenderResource(d.modelName));
            d.model->BeginInitResource();
        } else {
            // An unknown key is not fatal. Reading resumes at the very next token, so the rest of
            // the unknown pair is looked up as keys too and can produce more warnings.
            zadPlatform::cApp->Warning("zadParticleManager::Load: Unknown token: %s\n", token);
        }
    }
}

// Steps 5-11 for one fx block (the word fx read).
void ParticleDefsReadFx(zadParticleEffect& effect, zadLexer& lexer)
{
    // The expected shape is fx [2] = { typeID = 5 { ... } { ... } }, with exactly as many inner
    // blocks as the number in brackets.
    ParticleDefsExpect(lexer, zadLexer::kTokenLeftBracket);
    const int32 count = lexer.GetNumber();
    ParticleDefsExpect(lexer, zadLexer::kTokenRightBracket);
    // Checked before anything is allocated, so a bad count leaves the effect's existing
    // definitions alone.
    if (count < 1 || count > kParticleMaxDefinitions) {
        lexer.GetParser()->Error("fx [%d]: the number of definitions must be 1 to %d", count,
                                 kParticleMaxDefinitions);
    }
    // Discards definitions from an earlier fx block, so when a text holds several, the last one
    // supplies the definitions.
    effect.ResetDefinitions(count);

    ParticleDefsExpect(lexer, zadLexer::kTokenEquals);
    ParticleDefsExpect(lexer, zadLexer::kTokenLeftBrace);
    lexer.NextToken();
    // Another identifier in this place is tolerated with warnings, and its value is still read
    // below to keep the lexer in step. A token that is no identifier at all is an error.
    const bool named = lexer.GetTokenType() == zadLexer::kTokenIdentifier && lexer.Matches("typeID");
    if (!named) {
        if (lexer.GetTokenType() != zadLexer::kTokenIdentifier) {
            lexer.CheckTokenType(zadLexer::kTokenIdentifier);
        }
        zadPlatform::cApp->Warning("zadParticleManager::Load: Expected token \"typeID\" but found %s\n",
                                   lexer.GetToken());
        zadPlatform::cApp->Warning("No type identifier will be given to this particle\n");
    }
    ParticleDefsExpect(lexer, zadLexer::kTokenEquals);
    const int32 typeID = lexer.GetNumber();
    if (named) {
        if (typeID > kParticleMaxTypeID) {
            zadPlatform::cApp->Warning("zadParticleManager::Load: %s: type id %d is above %d; it is not registered\n",
                                       effect.name.c_str(), typeID, kParticleMaxTypeID);
        } else {
            effect.typeID = typeID;
            // A negative id is stored in the effect but never registered, so it cannot conflict
            // with another. This check also keeps the uint32 conversions below from turning it
            // into a huge index.
            if (typeID >= 0) {
                zadArray<zadStr>& names = ParticleDefs_GetEffectNames();
                zadArray<uint8>& used = ParticleDefs_GetTypeIDUsed();
                // Both lists are indexed by typeID and grow to cover it. For id 5 and empty lists,
                // six entries are pushed, 0 to 5; the gaps hold an empty name and a zero mark.
                while (names.Length() < uint32(typeID) + 1) {
                    names.Push(zadStr());
                }
                while (used.Length() < uint32(typeID) + 1) {
                    used.Push(0);
                }
                if (used[uint32(typeID)] != 0) {
                    // Copied because the slot is overwritten further down. Marks are not cleared
                    // when an effect is read, so reading the same effect again also counts as a
                    // conflict with its own name.
                    const zadStr previous = names[uint32(typeID)];
                    zadParticleConflictHandler handler =
                        sParticleDefsConflictHandler ? sParticleDefsConflictHandler : ParticleDefsShowConflict;
                    if (!handler(typeID, effect.name.c_str(), previous.c_str())) {
                        // The end of the run is a fatal error (exit code 3) with the dialog's text.
                        zadPlatform::cApp->Error("Particle ID conflict.\n\nTypeID: %d\nName: %s\nPrevious entry: %s",
                                                 typeID, effect.name.c_str(), previous.c_str());
                    }
                }
                // Reached for a free id and also after a conflict the handler accepted, in which
                // case the newer effect replaces the earlier name.
                used[uint32(typeID)] = 1;
                names[uint32(typeID)] = effect.name;
            }
        }
    }

    // Too few blocks fail at the opening brace expected here; too many fail at the closing brace
    // expected after the loop.
    for (int32 i = 0; i < count; ++i) {
        ParticleDefsExpect(lexer, zadLexer::kTokenLeftBrace);
        lexer.NextToken();
        if (lexer.GetTokenType() != zadLexer::kTokenLeftBracket) {
            // A plain block: its first token is read again as a key.
            lexer.UnreadToken();
            // Putting the token back also covers an empty block: the pair reader then meets the
            // closing brace at once and the definition keeps its defaults.
            zadParticleDefinition& d = effect.particle[i];
            ParticleDefsResetTarget(d, i);
            ParticleDefsReadPairs(d, lexer);
            // Has to follow the pair reader, since the twin is a copy of the finished local
            // definition.
            ParticleDefsCopyToNetwork(d, effect.networkParticle[i]);
            continue;
        }
        // Reads sections such as [local] { ... } [network] { ... }, with the first bracket already
        // consumed. Nothing is copied between the two here: a target that is not named keeps its
        // constructed defaults.
        for (;;) {
            lexer.GetIdentifier();
            zadParticleDefinition* target = nullptr;
            if (lexer.Matches("local")) {
                target = &effect.particle[i];
            } else if (lexer.Matches("network")) {
                target = &effect.networkParticle[i];
            } else {
                // Must not return, because target is still null and is dereferenced below.
                // ParticleDefs_Read arranges this by making parser errors throw.
                lexer.GetParser()->Error("zadParticleManager::Load: Unknown game mode identifier: %s",
                                         lexer.GetToken());
            }
            ParticleDefsExpect(lexer, zadLexer::kTokenRightBracket);
            ParticleDefsExpect(lexer, zadLexer::kTokenLeftBrace);
            ParticleDefsResetTarget(*target, i);
            ParticleDefsReadPairs(*target, lexer);
            // Another opening bracket starts one more section, and the loop continues just past
            // it, as on the first pass.
            lexer.NextToken();
            if (lexer.GetTokenType() != zadLexer::kTokenLeftBracket) {
                // The block's closing brace.
                lexer.CheckTokenType(zadLexer::kTokenRightBrace);
                break;
            }
        }
    }
    ParticleDefsExpect(lexer, zadLexer::kTokenRightBrace);
}

} // namespace

// Gives 0 when no sheet is set, so callers need no null check of their own.
int32 zadParticleDefinition::GetSpriteFrameCount() const
{
    return pSpriteSheet != nullptr ? int32(pSpriteSheet->m_sprites.Length()) : 0;
}

// The effect owns both arrays. Either may be null, which delete[] accepts.
zadParticleEffect::~zadParticleEffect()
{
    delete[] particle;
    delete[] networkParticle;
}

// Frees both arrays, which invalidates every pointer handed out by GetDefinition, then allocates
// fresh ones of equal length. A count of zero or less simply leaves the effect empty.
void zadParticleEffect::ResetDefinitions(int32 count)
{
    delete[] particle;
    delete[] networkParticle;
    // Cleared before allocating, so that if new throws, the destructor does not free the old
    // arrays a second time.
    particle = nullptr;
    networkParticle = nullptr;
    m_nDefinitions = 0;
    if (count <= 0) {
        return;
    }
    particle = new zadParticleDefinition[size_t(count)];
    networkParticle = new zadParticleDefinition[size_t(count)];
    // Set only once both arrays exist, because GetDefinition relies on this count to index either
    // one.
    m_nDefinitions = count;
}

// One bounds check serves both arrays since their lengths match. With 3 definitions, indexes 0 to
// 2 are valid and anything else gives null. The result stays owned by the effect.
zadParticleDefinition* zadParticleEffect::GetDefinition(int32 index, bool network) const
{
    if (index < 0 || index >= m_nDefinitions) {
        return nullptr;
    }
    return network ? &networkParticle[index] : &particle[index];
}

// Entry n is the name of the effect that last registered typeID n. A function-local static is
// built on first use, so this works even when called during static initialisation elsewhere.
zadArray<zadStr>& ParticleDefs_GetEffectNames()
{
    static zadArray<zadStr> sNames(64);
    return sNames;
}

// Runs parallel to the name list. A separate mark is needed because an empty name may be either a
// gap or an effect registered without a name.
zadArray<uint8>& ParticleDefs_GetTypeIDUsed()
{
    static zadArray<uint8> sUsed(64);
    return sUsed;
}

// Passing null restores the built-in dialog.
void ParticleDefs_SetConflictHandler(zadParticleConflictHandler handler)
{
    sParticleDefsConflictHandler = handler;
}

void ParticleDefs_ParseImpactInfo(zadParticleImpactInfo table[kParticleImpactEntries], zadLexer& lexer)
{
    // Only entry 0 is reset here, as it is the one written when no index is given; the other
    // entries keep their values unless the text names them.
    table[0].eventID = -1;
    table[0].soundSfx = -1;
    ParticleDefsExpect(lexer, zadLexer::kTokenLeftBrace);
    // An index outside the table is read into this scratch entry and dropped.
    zadParticleImpactInfo scratch;
    // Two forms are accepted: { eventID = 3 } writes straight to entry 0, while { [0] { eventID =
    // 3 } } selects an entry first.
    zadParticleImpactInfo* current = &table[0];
    bool indexed = false;
    for (;;) {
        lexer.NextToken();
        const int32 type = lexer.GetTokenType();
        if (type == zadLexer::kTokenRightBrace) {
            // The same brace type closes an indexed entry and the whole table, and this flag tells
            // them apart: the first ends the entry, the next ends the table.
            if (indexed) {
                indexed = false;
                continue;
            }
            return;
        }
        if (type == zadLexer::kTokenLeftBracket) {
            const int32 index = lexer.GetNumber();
            ParticleDefsExpect(lexer, zadLexer::kTokenRightBracket);
            ParticleDefsExpect(lexer, zadLexer::kTokenLeftBrace);
            if (index < 0 || index >= kParticleImpactEntries) {
                zadPlatform::cApp->Warning("zadParticleManager::ParseImpactInfo: index %d is outside 0-%d; the "
                                           "entry is dropped\n",
                                           index, kParticleImpactEntries - 1);
                // The body of a dropped entry is still parsed in full, which keeps the braces
                // balanced for whatever follows.
                scratch = zadParticleImpactInfo();
                current = &scratch;
            } else {
                current = &table[index];
            }
            indexed = true;
            continue;
        }
        if (lexer.Matches("particle")) {
            ParticleDefsExpect(lexer, zadLexer::kTokenEquals);
            lexer.GetString();
            current->particle = lexer.GetStringValue();
        } else if (lexer.Matches("soundSfx")) {
            ParticleDefsExpect(lexer, zadLexer::kTokenEquals);
            current->soundSfx = lexer.GetNumber();
        } else if (lexer.Matches("eventID")) {
            ParticleDefsExpect(lexer, zadLexer::kTokenEquals);
            current->eventID = lexer.GetNumber();
        } else if (lexer.Matches("params")) {
            ParticleDefsExpect(lexer, zadLexer::kTokenEquals);
            ParticleDefsExpect(lexer, zadLexer::kTokenLeftBrace);
            // Needs exactly as many numbers as params has elements, because the closing brace is
            // expected right after the last one.
            for (float& p : current->params) {
                p = lexer.GetFloat();
            }
            ParticleDefsExpect(lexer, zadLexer::kTokenRightBrace);
        } else {
            // Stricter than the outer block, where an unknown key only causes a warning.
            lexer.GetParser()->Error("zadParticleManager::ParseImpactInfo: Unknown token: %s", lexer.GetToken());
        }
    }
}

// The caller sets effect.name beforehand, since nothing here assigns it and the messages and name
// list use it. The error string is written only on failure.
bool ParticleDefs_Read(zadParticleEffect& effect, zadLexer* lexer, zadStr& error)
{
    zadParser* parser = lexer->GetParser();
    // Makes parser errors arrive as zadException, so that one bad effect can be reported through
    // the return value.
    parser->SetThrowErrors(true);
    bool ok = true;
    try {
        // Tokens outside an fx block are skipped. A text with no fx block at all still succeeds
        // and marks the effect as loaded.
        while (lexer->ReadToken()) {
            if (lexer->GetTokenType() == zadLexer::kTokenIdentifier && lexer->Matches("fx")) {
                ParticleDefsReadFx(effect, *lexer);
            }
        }
    } catch (const zadException& e) {
        error = e.GetMessage();
        ok = false;
    }
    // Placed after the catch so that both the normal and the error path switch throwing off again.
    parser->SetThrowErrors(false);
    // After a failure loaded keeps its earlier value, and whatever was parsed before the error
    // stays in the effect, including a typeID already registered.
    if (ok) {
        effect.loaded = true;
    }
    return ok;
}
