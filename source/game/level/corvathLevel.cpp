#include "game/level/corvathLevel.h"

#include "core/archive.h"
#include "platform/platformApp.h"

#include <cstring>

namespace {
constinit zadLevelLoader sLevelLoader;
} // namespace

namespace zadGame {
constinit zadLevelLoader* cLevelLoader = &sLevelLoader;
} // namespace zadGame

zadCorvathLevel::zadCorvathLevel() : m_bBSPLoaded(false), m_levelCompleted(0) {}

zadCorvathLevel::~zadCorvathLevel() = default;

void zadCorvathLevel::Load(const zadStr& mapPath)
{
    m_mapPath = mapPath;
    const char* slash = std::strrchr(mapPath.c_str(), '/');
    m_mapName = slash != nullptr ? slash + 1 : mapPath.c_str();
    zadGame::cLevelLoader->Load(*this, mapPath);
}

void zadCorvathLevel::SaveState(zadArchive& archive)
{
    zadGame::cLevelLoader->SaveState(*this, archive);
}

void zadCorvathLevel::LoadState(zadArchive& archive)
{
    zadGame::cLevelLoader->LoadState(*this, archive);
}

void zadCorvathLevel::Tick()
{
    zadGame::cLevelLoader->Tick(*this);
}

void zadLevelLoader::Load(zadCorvathLevel& level, const zadStr& mapPath)
{
    zadPlatform::cApp->Print("zadCorvathLevel::Load: would load the level files %s.*\n", mapPath.c_str());
}

void zadLevelLoader::SaveState(zadCorvathLevel& level, zadArchive& archive)
{
    // One nested archive block holding the map path.
    zadArchive state;
    state.Create();
    state << level.m_mapPath;
    archive << state;
}

void zadLevelLoader::LoadState(zadCorvathLevel& level, zadArchive& archive)
{
    zadArchive state;
    archive >> state;
    state >> level.m_mapPath;
}
