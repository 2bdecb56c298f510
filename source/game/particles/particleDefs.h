// Particle effect files: the records their definitions are read into and the reader.
//
// Every visual effect is one text file under "particles/" (named by its path, compared without
// regard to letter case). The file is run through the preprocessor, then read token by token:
//
//     fx [2] = {
//         typeID = 12
//         { probability = 100 instances = 3 frames = 30 sprite = "sprites/spark" }
//         { [local] { probability = 100 instances = 1 }
//           [network] { probability = 100 instances = 2 } }
//     }
//
// Each definition block is either plain (its keys fill the local definition, which is then
// copied into its network twin, except the placement, trails, lens flare, weapon ids and the
// impact table) or holds selectors, each of which fills the local or the network definition.
// A file may hold several fx blocks; each replaces the definitions before it and claims its type
// id in the process-wide type-id registry (the list of effect names by type id).
//
// Files come from mods, so nothing in them ends the process: a syntax error is one warning
// "file : message (line, pos)" and leaves the effect unloaded with what was read before it; a
// definition count outside 1-255, a type id above 65535 and an onImpact index outside 0-13 are
// refused with a warning (the block is read and dropped); a duplicate type id asks the conflict
// dialog, whose "Exit" ends the process with the fatal exit code.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "math/vector.h"
#include "renderer/renderResource.h"

class zadLexer;
class zadCorvathMXRenderResource;
struct sprite_s;

// Impact entries of a definition, one per event number.
constexpr int32 kParticleImpactEntries = 14;
// Definitions one fx block may hold, and the highest type id a file may claim.
constexpr int32 kParticleMaxDefinitions = 255;
constexpr int32 kParticleMaxTypeID = 65535;

// What a particle does when one of its events happens.
struct zadParticleImpactInfo {
    float params[8] = {};
    int32 eventID = -1;
    zadStr particle; // effect spawned, empty for none
    int32 soundSfx = -1;
};

// One kind of particle: how it looks, moves, lives and reacts. Fields bear their key's name.
struct zadParticleDefinition {
    bool bFadeout = false;
    bool bUserScale = false;
    bool bAlignOnBottom = false;
    bool bAddOffset = false;
    bool bAddVelocity = false;
    bool bNoHitSource = false;
    bool bActorInstance = false;
    bool bTextureWrapMirrorWidth = false;
    bool bTextureWrapMirrorHeight = false;
    bool bScaleLerp = false;
    bool bDrawOnBottom = false;
    bool bDepthBuffer = false;
    bool bUseSourceOrientation = false;
    bool bForwardPropSwoosh = false;
    bool bDestroyOnWaterSurface = false;
    bool bPropagateChildren = false;
    bool bProjectile = false;
    bool bLensFlares = false;
    bool bNoSpawnNear = false;
    bool bNoSpawnFar = false;
    bool bNoDirection = false;
    bool bReflectChildParticles = false;
    bool bBlood = false;
    bool bNoWallSpawn = false;
    bool bNoGroundSpawn = false;
    bool bSyncSourcePosition = false;
    bool bScreenAlignSwoosh = false;
    bool bSpawnLight = false;
    bool bNoForcedRestart = false;
    bool bNetSpawned = false;
    bool bNetLatched = false;
    bool bNetLatencyComp = false;
    bool bPermanent = false;
    bool bNoTriggerEvents = false;
    bool bAdditive = false;
    bool bCullInNonVisibleGroup = false;
    bool bPropagateWeaponCharge = false;
    bool bRedirectTargetAim = false;
    bool bOffsetToCamera = false;
    bool bGravityWave = false;
    bool bScaleToOwner = false;
    bool bCollideWater = false;
    bool bDestroyOnWater = false;
    bool bMakeBloodSplats = false;
    bool bSetCamera = false;
    bool bSineMoveModelOnly = false;
    int32 onCollideActor = 0;
    int32 onCollideWall = 0;
    int32 onCollideFloor = 0;
    int32 animtype = 0;
    int32 visibilityType = 2;
    // The sprite sheets by name and through the renderer's sheet cache (null when the sheet
    // cannot be read); the lens flare by name.
    zadStr sprite;
    sprite_s* pSpriteSheet = nullptr;
    zadStr laser;
    sprite_s* pLaserSheet = nullptr;
    zadStr lensflare;
    zadStr trail_1;
    zadStr trail_2;
    zadVec3 translation;
    zadVec3 translationRandom;
    zadVec3 rotation;
    zadVec3 rotationRandom;
    zadVec3 rotationInc;
    zadVec3 rotationIncRandom;
    zadVec3 scale;
    zadVec3 scaleRandom;
    zadVec3 scaleInc;
    zadVec3 scaleIncRandom;
    float shadowScale = 0.0f;
    float nearScale = 0.0f;
    float farScale = 0.0f;
    float extraScale = 1.0f;
    zadVec3 direction;
    zadVec3 directionRandom;
    zadVec2 amplitude;
    zadVec2 amplitudeRandom;
    zadVec2 frequency;
    zadVec2 frequencyRandom;
    zadVec2 phase;
    zadVec2 phaseRandom;
    int8 sineWaveFadeIn = 0;
    float gravity = 0.0f;
    float gravityRandom = 0.0f;
    float velocity = 0.0f;
    float velocityRandom = 0.0f;
    float bounceEnergy = 0.0f;
    float bounceEnergyRandom = 0.0f;
    int32 maxBounces = 0;
    int32 maxBouncesRandom = 0;
    float groundFriction = 0.0f;
    float airFriction = 0.0f;
    float waterFriction = 0.0f;
    float acceleration = 0.0f;
    float minmaxVelocity = 0.0f;
    float minReflectLifeTime = 0.0f;
    zadVec3 whiteColor1;
    zadVec3 whiteColor2;
    zadVec3 blackColor1;
    zadVec3 blackColor2;
    float hueRandom = 0.0f;
    float saturationRandom = 0.0f;
    float brightnessRandom = 0.0f;
    int32 frames = 0;
    int32 framesRandom = 0;
    int8 probability = 0;
    int8 visibility = 0;
    int32 instances = 0;
    int32 instancesRandom = 0;
    int8 fadeInTime = 0;
    int8 fadeOutTime = 0;
    int8 animSpeed = 0;
    int8 inBetweens = 0;
    int8 maxDelay = 0;
    int8 alignment = 0;
    int8 alert = 0;
    int32 activeDelay = 0;
    float softness = 0.0f;
    float maxAngleChangePerFrame = 0.0f;
    float delayBeforeAiming = 0.0f;
    zadVec3 light_color;
    float light_falloff = 0.0f;
    float light_intensity = 0.0f;
    float light_scale = 0.0f;
    float light_minTime = 0.0f;
    int32 spawnSound = -1;
    int32 pickupType = -1;
    int32 primaryWeaponID = -1;
    int32 secondaryWeaponID = -1;
    float stickDepth = 0.0f;
    zadStr modelName;
    zadRenderResourceRef<zadCorvathMXRenderResource> model;
    zadParticleImpactInfo onImpact[kParticleImpactEntries];

    // Particles of this definition now alive.
    int32 liveCount = 0;
    // The definition's position in its effect; 255 until set.
    uint8 definitionIndex = 255;

    // Frames of the sprite sheet; 0 without one.
    int32 GetSpriteFrameCount() const;
};

// One effect file: its local and network definitions (always as many of each), its type id and
// whether the whole file was read.
struct zadParticleEffect {
    zadParticleEffect() = default;
    ~zadParticleEffect();
    zadParticleEffect(const zadParticleEffect&) = delete;
    zadParticleEffect& operator=(const zadParticleEffect&) = delete;

    // Drops the definitions and makes count fresh ones of each kind.
    void ResetDefinitions(int32 count);
    int32 GetCount() const { return m_nDefinitions; }
    // The local or network definition index; null outside the effect.
    zadParticleDefinition* GetDefinition(int32 index, bool network) const;

    zadParticleDefinition* particle = nullptr;
    zadParticleDefinition* networkParticle = nullptr;
    int32 m_nDefinitions = 0;
    int32 typeID = -1;
    bool loaded = false;
    zadStr name;
};

// The process-wide type-id registry: the effect name of every claimed id (empty for ids no file
// claims) and whether each id is claimed.
zadArray<zadStr>& ParticleDefs_GetEffectNames();
zadArray<uint8>& ParticleDefs_GetTypeIDUsed();

// Asks what to do about a second file claiming typeID (the conflict dialog). True goes on with
// the load; false is the end of the process. The default shows the dialog through the
// application; tests and fuzz targets put in their own answer.
typedef bool (*zadParticleConflictHandler)(int32 typeID, const char* name, const char* previous);
void ParticleDefs_SetConflictHandler(zadParticleConflictHandler handler);

// Reads the text of lexer into effect (steps of the file grammar above). Errors of the text
// come back as a false answer with the message in error; the effect keeps what was read before
// the error and is not marked loaded.
bool ParticleDefs_Read(zadParticleEffect& effect, zadLexer* lexer, zadStr& error);

// Reads one onImpact block into the table. Parse errors go through the lexer's parser.
void ParticleDefs_ParseImpactInfo(zadParticleImpactInfo table[kParticleImpactEntries], zadLexer& lexer);
