// The MX model render resource: reading the file, the device buffers and the texture groups.
#include "game/model/corvathMX.h"

#include "core/cvar.h"
#include "core/engine.h"
#include "framework/containedName.h"
#include "framework/delegate.h"
#include "game/corvathGame.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/defs/spotFxDef.h"
#include "game/game.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace {
constexpr int32 kMXVersion = 2;
// Spot effect delays and on/off times are stored in seconds and multiplied by this during the
// read: 0.5 s becomes about 25.35 ticks.
constexpr float kTicksPerSecond = 50.704227f;
// Indices are 16-bit.
constexpr uint32 kMXMaxGroupVertices = 65536;
// Frame vertices of all frames of a model together (each is 40 bytes in memory).
constexpr uint64 kMaxFrameVertices = 1u << 20;

// Turns one vector of the file by the level's current axis matrix. Fire points and spot effects
// send their directions and up vectors through it as well as their positions.
zadVec3 ToWorld(const zadVec3& v)
{
    return Level_ToWorldPoint(v, zadCorvathGame::GetLevelAxisMatrix());
}

// Counts in the file are signed 16-bit. Zero and negative values mean no records, so -1 yields 0;
// a positive value goes to the reader's Count together with the smallest size one record can have,
// so a count the remaining bytes cannot hold is refused before anything is allocated for it.
uint32 MXCountOf(zadLevelReader& in, int16 value, uint64 minBytes, const char* what)
{
    return value <= 0 ? 0u : in.Count(uint32(value), minBytes, what);
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Used for textures loaded during a read. A change of the setting after that reaches the loaded
// textures through OnFilterChange.
int32 MXFilterOfSetting()
{
    return r_nearestFiltering.GetBool() ? RTF_NEAREST : RTF_ANISOTROPIC;
}
} // namespace

// BeginInitResource on the game thread only records the init, so code that needs the models read
// calls this to flush the recorded commands. Does nothing on other threads or when commands are
// not being recorded.
void Model_FinishInitForGame()
{
    zadRenderCommandList& commands = Render_GetCommandList();
    if (zad::cEngine->InGameThread() && commands.IsRecording()) {
        commands.FlushCommands();
    }
}

// Derives the texture folder from the model's path: "Data/Models/Ships/a.mx" splits into four
// parts, loses "a.mx" and then "Ships", and the loop removes "Models", which leaves
// "Data/textures/". The result is relative and ends in a slash, so a bare file name can be
// appended to it.
zadStr Model_TextureDirectory(const char* fileName)
{
    zadArray<zadStr> parts(16);
    const char* start = fileName;
    for (const char* p = fileName;; ++p) {
        if (*p == '\0' || IsSeparator(*p)) {
            // Empty components are skipped, so doubled separators count as one and a leading
            // separator is dropped.
            if (p != start) {
                zadStr part;
                part.Assign(start, int(p - start));
                parts.Push(part);
            }
            if (*p == '\0') {
                break;
            }
            start = p + 1;
        }
    }
    // The last component is the file itself unless the name has no '.'.
    if (std::strchr(fileName, '.') != nullptr && parts.Length() != 0) {
        parts.Pop();
    }
    if (parts.Length() != 0) {
        // Drops the folder that holds the file. For "Data/Models/a.mx" this is already "Models",
        // leaving one part, which the test below keeps.
        parts.Pop();
    }
    if (parts.Length() >= 2) {
        // Removes folders from the end up to and including the last "Models" or "models". When no
        // part has that name the list runs empty and the result is just "textures/".
        while (parts.Length() != 0) {
            // Copied rather than referenced, because the element is popped before its name is
            // compared.
            const zadStr removed = parts[parts.Length() - 1];
            parts.Pop();
            if (std::strcmp(removed.c_str(), "Models") == 0 || std::strcmp(removed.c_str(), "models") == 0) {
                break;
            }
        }
    }
    zadStr dir;
    for (uint32 i = 0; i < parts.Length(); ++i) {
        dir += parts[i];
        dir += "/";
    }
    dir += "textures/";
    return dir;
}

// ---- texture groups ------------------------------------------------------------------------------------

zadCorvathMXTextureGroup::zadCorvathMXTextureGroup()
{
    // The delegate table keeps this object's address, so a texture group must stay where it was
    // constructed until its destructor removes the entry.
    zadDelegateTable::GetRender().Add("OnFilterChange", this, &zadCorvathMXTextureGroup::OnFilterChange);
}

zadCorvathMXTextureGroup::~zadCorvathMXTextureGroup()
{
    // Removed before the texture is let go, so that no filter change reaches a group that is being
    // destroyed.
    zadDelegateTable::GetRender().Remove("OnFilterChange", this);
    m_texture.Reset();
}

// Stores the new sampling in the texture resource and applies it to the device texture if there is
// one. A group without a texture ignores the change.
void zadCorvathMXTextureGroup::OnFilterChange(bool& nearest)
{
    zadTextureRenderResource* texture = m_texture.Get();
    if (texture == nullptr) {
        return;
    }
    texture->m_wrap = RTW_CLAMP;
    texture->m_filter = nearest ? RTF_NEAREST : RTF_ANISOTROPIC;
    if (texture->m_pTexture.RefType() != nullptr) {
        texture->m_pTexture.RefType()->SetSampling(texture->m_wrap, texture->m_filter);
    }
}

// ---- the geometry --------------------------------------------------------------------------------------

namespace {
// The geometries that models of their file may take, under their mutex. Few (one per model file
// in use), so a list.
struct MXSharedGeometries {
    std::mutex mutex;
    zadArray<zadCorvathMXGeometry*> list{16};
};
MXSharedGeometries& MXShared()
{
    // Built at the first call; the language guarantees that this happens once even when several
    // threads arrive together.
    static MXSharedGeometries shared;
    return shared;
}
} // namespace

// Drops one reference and deletes the geometry with the last. A shared geometry is still in the
// list when its count reaches 0, so it must be taken out under the list's mutex before the delete;
// otherwise FindShared would look at freed memory.
void zadCorvathMXGeometry::ReleaseRef()
{
    if (m_iRefs.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    if (m_bShared) {
        // FindShared takes no reference of a count that has reached 0: the geometry is only taken
        // out of the list here.
        MXSharedGeometries& shared = MXShared();
        const std::lock_guard<std::mutex> lock(shared.mutex);
        for (uint32 i = 0; i < shared.list.Length(); ++i) {
            if (shared.list[i] == this) {
                // The last entry fills the gap, so the list keeps no order. When this geometry is
                // itself the last entry, the assignment changes nothing and the pop removes it.
                shared.list[i] = shared.list[shared.list.Length() - 1];
                shared.list.Pop();
                break;
            }
        }
    }
    delete this;
}

// Makes a shared geometry the caller's own if nobody else holds it. The count is checked under the
// mutex FindShared needs to hand out references, so a count of 1 cannot grow before the entry is
// removed. With a count of 2 or more it returns false and the geometry stays shared and unchanged.
bool zadCorvathMXGeometry::KeepAlone()
{
    MXSharedGeometries& shared = MXShared();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    if (m_iRefs.load(std::memory_order_acquire) != 1) {
        return false;
    }
    for (uint32 i = 0; i < shared.list.Length(); ++i) {
        if (shared.list[i] == this) {
            shared.list[i] = shared.list[shared.list.Length() - 1];
            shared.list.Pop();
            break;
        }
    }
    // From here on IsShared is false, and a later read may write into these groups again.
    m_bShared = false;
    return true;
}

// Puts the geometry on offer under its file name and axes. Everything in it must be filled in
// before, since another thread may take it as soon as the mutex is released. A second call does
// nothing and the first key stays.
void zadCorvathMXGeometry::Share(const zadStr& file, const zadMatrix& axes)
{
    MXSharedGeometries& shared = MXShared();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    if (m_bShared) {
        return;
    }
    m_sFile = file;
    m_axes = axes;
    m_bShared = true;
    // The list holds a plain pointer without a reference, so being listed does not keep a geometry
    // alive. Two models that read the same file at the same time may both add an entry; FindShared
    // takes the first one that is still held.
    shared.list.Push(this);
}

// Returns a geometry with one reference already added, which the caller must release or hand to
// zadCorvathMXGroupList::Reset, or null. The axes are part of the key because the vertices are
// stored already turned by them.
zadCorvathMXGeometry* zadCorvathMXGeometry::FindShared(const zadStr& file, const zadMatrix& axes)
{
    MXSharedGeometries& shared = MXShared();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    for (uint32 i = 0; i < shared.list.Length(); ++i) {
        zadCorvathMXGeometry* geometry = shared.list[i];
        // The file name must match exactly and the matrix bit for bit. Values that are equal but
        // differ in their bits, such as 0 and -0, count as a miss, which costs only another read
        // of the file.
        if (std::strcmp(geometry->m_sFile.c_str(), file.c_str()) != 0 ||
            std::memcmp(&geometry->m_axes.m[0][0], &axes.m[0][0], sizeof(axes.m)) != 0) {
            continue;
        }
        // A geometry whose last reference is going is no longer taken.
        int32 refs = geometry->m_iRefs.load(std::memory_order_relaxed);
        // Raises the count only from a positive value, for example 2 to 3. A failed exchange loads
        // the current count into refs and tries again; once it reads 0 the loop ends and the
        // search goes on with the next entry.
        while (refs > 0 && !geometry->m_iRefs.compare_exchange_weak(refs, refs + 1, std::memory_order_acq_rel)) {
        }
        if (refs > 0) {
            return geometry;
        }
    }
    return nullptr;
}

uint32 zadCorvathMXGeometry::SharedCount()
{
    MXSharedGeometries& shared = MXShared();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.list.Length();
}

// Gives the list a new, unshared geometry with count empty groups. The reference added here is the
// one Reset takes over.
void zadCorvathMXGroupList::Init(uint64 count)
{
    zadCorvathMXGeometry* geometry = new zadCorvathMXGeometry();
    geometry->AddRef();
    geometry->m_groups.Init(count);
    Reset(geometry);
}

// Takes over the caller's reference to geometry instead of adding one, and releases the one it
// held before. The new pointer is in place before the release, which may delete the old geometry.
void zadCorvathMXGroupList::Reset(zadCorvathMXGeometry* geometry)
{
    zadCorvathMXGeometry* previous = m_pGeometry;
    m_pGeometry = geometry;
    if (previous != nullptr) {
        previous->ReleaseRef();
    }
}

// ---- the resource ---------------------------------------------------------------------------------------

zadCorvathMXRenderResource::zadCorvathMXRenderResource(const zadStr& fileName) : m_sFileName(fileName)
{
    // Until a read publishes a box, GetBounds returns this cleared one.
    m_bounds.Clear();
}

zadCorvathMXRenderResource::~zadCorvathMXRenderResource()
{
    // The delegate table holds a plain pointer to the model, which must not outlive it.
    DisconnectTick();
}

// A model keeps two counts: its owners, and the references of the counted base that keep the
// memory alive. Keeping them apart lets the tick hand-over hold a model that has no owner any
// more.
void zadCorvathMXRenderResource::AddRef()
{
    m_iOwners.fetch_add(1, std::memory_order_relaxed);
    zadCountedMXBase::AddRef();
}

void zadCorvathMXRenderResource::ReleaseRef()
{
    // The owner count drops first and the base reference last, so the model is still alive while
    // OnLastOwnerReleased runs.
    if (m_iOwners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        OnLastOwnerReleased();
    }
    zadCountedMXBase::ReleaseRef();
}

namespace {
// Models whose last owner let go off the game thread while they were on "OnTick", each with one
// reference of the counted base that keeps it alive until the game thread has disconnected it.
// Left to the process's end (never freed) so that what it holds at exit stays reachable.
struct zadMXTickHandOver {
    std::mutex mutex;
    zadArray<zadCorvathMXRenderResource*> models{64};
};
zadMXTickHandOver& MXTickHandOver()
{
    static zadMXTickHandOver* handOver = new zadMXTickHandOver();
    return *handOver;
}
// Lets Model_DisconnectReleasedTicks find out without the mutex that nothing is waiting.
std::atomic<uint32> sMXTickHandOverCount{0};
} // namespace

// Ends the tick of a model nobody owns. A model that was never connected needs nothing, the thread
// that connected it disconnects it at once, and any other thread only queues it for
// Model_DisconnectReleasedTicks, because the delegate table is not to be changed from there.
void zadCorvathMXRenderResource::OnLastOwnerReleased()
{
    if (!m_bTickConnected.load(std::memory_order_acquire)) {
        return;
    }
    if (std::this_thread::get_id() == m_tickThread) {
        DisconnectTick();
        return;
    }
    // Taken before the caller drops its own reference, so the model cannot go meanwhile.
    zadCountedMXBase::AddRef();
    zadMXTickHandOver& handOver = MXTickHandOver();
    std::lock_guard<std::mutex> lock(handOver.mutex);
    handOver.models.Push(this);
    // Raised under the mutex together with the push, so the counter and the list agree whenever
    // the mutex is free.
    sMXTickHandOverCount.fetch_add(1, std::memory_order_release);
}

// Disconnects the models queued by OnLastOwnerReleased; to be called regularly on the game thread.
// A model queued just after the check of the counter is picked up by the next call.
void Model_DisconnectReleasedTicks()
{
    if (sMXTickHandOverCount.load(std::memory_order_acquire) == 0) {
        return;
    }
    zadMXTickHandOver& handOver = MXTickHandOver();
    zadArray<zadCorvathMXRenderResource*> released{64};
    {
        std::lock_guard<std::mutex> lock(handOver.mutex);
        // The list is copied and emptied under the lock and worked through without it, so other
        // threads can queue models while these are disconnected and possibly deleted.
        released = handOver.models;
        handOver.models.Clear();
        sMXTickHandOverCount.store(0, std::memory_order_relaxed);
    }
    for (uint32 i = 0; i < released.Length(); ++i) {
        zadCorvathMXRenderResource* model = released[i];
        // A model that has an owner again disconnects when that one lets go.
        if (model->m_iOwners.load(std::memory_order_acquire) == 0) {
            model->DisconnectTick();
        }
        // Gives back the reference taken at the hand-over. The call names the base class because
        // the model's own ReleaseRef would also lower the owner count, which the hand-over never
        // raised. It may delete the model, so nothing may use it afterwards.
        model->zadCountedMXBase::ReleaseRef();
    }
}

// Connects the model to "OnTick" once a read has given it texture-coordinate animations. Once
// connected it stays so until its last owner lets go, whatever later reads contain. A read without
// animations is remembered by its number, so its groups are searched only once.
void zadCorvathMXRenderResource::SyncOnGameThread()
{
    // A read that was looked at already gave no animations (reads count from 1).
    if (m_bTickConnected || m_readCount.load(std::memory_order_acquire) == m_tickCheckedRead || !IsReady()) {
        return;
    }
    // A model without texture-coordinate animations has nothing to step: it stays off the tic
    // (most models; each callback costs every tic) until a read gives it some.
    const std::unique_lock<std::mutex> animLock(m_polyAnimMutex, std::try_to_lock);
    // A read holds this mutex from start to end. Rather than wait for it, the game thread gives up
    // here and checks again at the next call.
    if (!animLock.owns_lock()) {
        return;
    }
    // The groups under the lock are those of this read.
    const uint32 read = m_readCount.load(std::memory_order_relaxed);
    bool animated = false;
    for (uint64 g = 0; g < m_groups.Length() && !animated; ++g) {
        const zadCorvathMXGroup& group = m_groups[g];
        for (uint64 l = 0; l < group.texGroupList.Length() && !animated; ++l) {
            animated = group.texGroupList[l].m_polyAnims.Length() != 0;
        }
    }
    if (animated) {
        zadDelegateTable::GetGlobal().Add("OnTick", this, &zadCorvathMXRenderResource::OnTick);
        // Written before the flag is set with release order, so a thread that sees the flag in
        // OnLastOwnerReleased also sees the right thread id.
        m_tickThread = std::this_thread::get_id();
        m_bTickConnected.store(true, std::memory_order_release);
    } else {
        m_tickCheckedRead = read;
    }
}

// Calling it again does nothing, so the destructor can call it after the last owner's release
// already has.
void zadCorvathMXRenderResource::DisconnectTick()
{
    if (m_bTickConnected.load(std::memory_order_acquire)) {
        zadDelegateTable::GetGlobal().Remove("OnTick", this);
        m_bTickConnected.store(false, std::memory_order_release);
    }
}

// Returns a copy under a mutex of its own, held only for the copy. Callers therefore do not wait
// for a read in progress, which holds m_polyAnimMutex instead.
zadBBox zadCorvathMXRenderResource::GetBounds() const
{
    std::lock_guard<std::mutex> lock(m_boundsMutex);
    return m_bounds;
}

void zadCorvathMXRenderResource::PublishBounds(const zadBBox& bounds)
{
    std::lock_guard<std::mutex> lock(m_boundsMutex);
    m_bounds = bounds;
}

// Empties the model after a damaged file, when the groups may be half filled. ReadFromMemory calls
// it with m_polyAnimMutex held. The read count is left as it was, since it counts only reads that
// succeeded.
void zadCorvathMXRenderResource::ResetContents()
{
    m_groups.Clear();
    m_groupStates.Clear();
    m_firePoints.Clear();
    m_spotFx.Clear();
    m_spotFxStates.Clear();
    m_animSequences.Clear();
    m_textureNames.Clear();
    zadBBox empty;
    empty.Clear();
    PublishBounds(empty);
    m_bLoaded = false;
    m_bReady.store(false, std::memory_order_release);
    m_bHasFrameAnimation = false;
}

// Off the game thread the init runs at once; on it, it is recorded as a render command.
void zadCorvathMXRenderResource::BeginInitResource()
{
    if (!zad::cEngine->InGameThread()) {
        InitResource();
        return;
    }
    // Captured by the command, so the model stays alive until the command has run even if everyone
    // else lets it go.
    const zadRenderResourceRef<zadCountedMXBase> held(this);
    Render_GetCommandList().Record([held] { held->InitResource(); });
}

void zadCorvathMXRenderResource::OnRHIInit()
{
    ReadModelFile();
    // Set whether the read succeeded or not, unlike m_bReady, so that a failed read can be told
    // from one still under way.
    m_bReadFinished.store(true, std::memory_order_release);
}

// Fills the model from a geometry another model has shared, or else from the file, and offers the
// result of a first read to other models. A model that still has groups after a release skips the
// sharing and reads into them again.
void zadCorvathMXRenderResource::ReadModelFile()
{
    if (m_groups.Length() == 0 && TakeSharedGeometry()) {
        return;
    }
    zadLevelFile file;
    if (!file.Read(m_sFileName.c_str())) {
        zadPlatform::cApp->Warning("zadCorvathMXRenderResource::OnRHIInit - Unable to open %s\n", m_sFileName.c_str());
        return;
    }
    // Taken before the read, because the read itself fills the groups.
    const bool first = m_groups.Length() == 0;
    if (!ReadFromMemory(file.m_pData, file.m_size) || !first) {
        return;
    }
    // A first read of the file is shared, unless its texture-coordinate animations (whose
    // running frames are each model's) are in the groups.
    zadCorvathMXGeometry* geometry = m_groups.Get();
    for (uint64 g = 0; g < geometry->m_groups.Length(); ++g) {
        const zadCorvathMXGroup& group = geometry->m_groups[g];
        for (uint64 l = 0; l < group.texGroupList.Length(); ++l) {
            if (group.texGroupList[l].m_polyAnims.Length() != 0) {
                return;
            }
        }
    }
    // What the model keeps outside the groups is copied into the geometry, so that
    // TakeSharedGeometry can set up another model without opening the file.
    geometry->m_firePoints = m_firePoints;
    {
        // The read is published: the game thread may be ticking the spot effects already.
        const std::lock_guard<std::mutex> animLock(m_polyAnimMutex);
        geometry->m_spotFx = m_spotFx;
    }
    geometry->m_textureNames = m_textureNames;
    geometry->m_bounds = GetBounds();
    geometry->m_bHasFrameAnimation = m_bHasFrameAnimation;
    // Comes last: once shared, the geometry may be in use by other models at any moment and is not
    // changed any more.
    geometry->Share(m_sFileName, zadCorvathGame::GetLevelAxisMatrix());
}

// Sets the model up from a shared geometry; false with nothing changed when there is none. The
// geometry is shared, while the lighting sums, vertex buffers and spot effect copies are the
// model's own.
bool zadCorvathMXRenderResource::TakeSharedGeometry()
{
    zadCorvathMXGeometry* geometry =
        zadCorvathMXGeometry::FindShared(m_sFileName, zadCorvathGame::GetLevelAxisMatrix());
    if (geometry == nullptr) {
        return false;
    }
    const std::lock_guard<std::mutex> animLock(m_polyAnimMutex);
    // The reference FindShared added passes to the group list here, so it is not released in this
    // method.
    m_groups.Reset(geometry);
    m_bHasFrameAnimation = geometry->m_bHasFrameAnimation;
    m_firePoints = geometry->m_firePoints;
    // The states stay the game's: they are rebuilt where they no longer fit the effects.
    m_spotFx = geometry->m_spotFx;
    m_textureNames = geometry->m_textureNames;
    m_animSequences.Clear();
    InitGroupStates();
    // Only vertex buffers are made: the index buffers belong to the shared groups and were created
    // by the model that read the file.
    CreateBuffers(false);
    m_bLoaded = true;
    PublishBounds(geometry->m_bounds);
    // Counted before the model is marked ready, so whoever sees it ready also sees the new read
    // number and looks at its animations and spot effects again.
    m_readCount.fetch_add(1, std::memory_order_release);
    m_bReady.store(true, std::memory_order_release);
    return true;
}

// Makes one state per group with a zeroed lighting sum for each vertex. It has to run after the
// groups are filled and before CreateBuffers, which stores the vertex buffers in these states and
// passes over groups without one.
void zadCorvathMXRenderResource::InitGroupStates()
{
    m_groupStates.Init(m_groups.Length());
    for (uint64 g = 0; g < m_groups.Length(); ++g) {
        for (zadFixedArray<zadCorvathVec3Record>& sums : m_groupStates[g].m_lighting) {
            sums.Init(m_groups[g].m_vertices.Length());
            std::memset(sums.Data(), 0, sums.Length() * sizeof(zadCorvathVec3Record));
        }
    }
}

// Lets the device buffers go and prepares the next read. If other models still hold the shared
// geometry, this model drops its groups and starts afresh next time. Otherwise it keeps them with
// their texture references, and the next read refills them.
void zadCorvathMXRenderResource::OnRHIRelease()
{
    const std::lock_guard<std::mutex> animLock(m_polyAnimMutex);
    for (uint64 g = 0; g < m_groupStates.Length(); ++g) {
        m_groupStates[g].m_pVertexBuffer.Reset();
        m_groupStates[g].m_pFrameVertexBuffer.Reset();
    }
    zadCorvathMXGeometry* geometry = m_groups.Get();
    // KeepAlone does more than test: when this model is the only holder it also ends the sharing,
    // which is what allows the else branch to change the groups.
    if (geometry != nullptr && geometry->IsShared() && !geometry->KeepAlone()) {
        // The other models of the file let it go too; the first to come back reads it again.
        m_groups.Reset();
        m_groupStates.Clear();
    } else {
        // A geometry of the model's own (now also one no other model held): read again into its
        // groups.
        for (uint64 g = 0; g < m_groups.Length(); ++g) {
            zadCorvathMXGroup& group = m_groups[g];
            group.m_pIndexBuffer.Reset();
            group.m_frames.Clear();
        }
    }
    m_firePoints.Clear();
    m_spotFx.Clear();
}

// Reads the whole file under m_polyAnimMutex, which keeps the game thread's tick and spot effects
// off the half-filled groups. A wrong header returns false and leaves the earlier contents alone;
// damage found after that empties the model, even if an earlier read had succeeded.
bool zadCorvathMXRenderResource::ReadFromMemory(const uint8* data, uint64 size)
{
    const std::lock_guard<std::mutex> animLock(m_polyAnimMutex);
    if (!zadLevelFile::HasHeader(data, size, kMXVersion)) {
        zadPlatform::cApp->Warning("zadCorvathMXRenderResource::OnRHIInit - Incompatible MX file %s\n",
                                   m_sFileName.c_str());
        return false;
    }
    const zadMatrix& axes = zadCorvathGame::GetLevelAxisMatrix();
    if (m_groups.Get() != nullptr && m_groups.Get()->IsShared()) {
        // Read into a geometry of the model's own: a shared one is never changed.
        m_groups.Reset();
        m_groupStates.Clear();
    }
    // Groups left from an earlier read are filled again: texture names and references are kept,
    // and the numbers of groups, lists and texture groups must be the same as before, or the file
    // is refused.
    const bool recreate = m_groups.Length() != 0;
    // Published once the whole file has been read.
    zadBBox bounds;
    zadLevelReader in(data, size);
    try {
        in.Skip(8);
        // Texture names.
        const int16 textureCount = in.S16();
        if (!recreate) {
            m_textureNames.Clear();
        }
        const zadStr dir = Model_TextureDirectory(m_sFileName.c_str());
        for (int32 t = 0; t < textureCount; ++t) {
            // The names are read even when they are not used, because the reader has to move past
            // them.
            const zadStr stored = in.String();
            if (recreate) {
                continue;
            }
            const char* name = stored.c_str();
            // Only the part after the last separator is kept, so "skins\hull.tga" becomes
            // "hull.tga" in the model's texture folder.
            for (const char* p = name; *p != '\0'; ++p) {
                if (IsSeparator(*p)) {
                    name = p + 1;
                }
            }
            m_textureNames.Push(dir + name);
        }
        // One entry is added for a file without textures, so that the clamp of the texture index
        // below has a last entry to fall back on.
        if (textureCount <= 0 && !recreate) {
            m_textureNames.Push(zadStr());
        }
        const uint32 nTextures = m_textureNames.Length();
        if (nTextures == 0) {
            zadLevelReader::Fail("has no texture names");
        }
        zadArray<zadTextureRenderResource*> loaded(16);
        for (uint32 t = 0; t < nTextures; ++t) {
            loaded.Push(nullptr);
        }
        const int32 filter = MXFilterOfSetting();

        // Groups.
        const int16 groupCountValue = in.S16();
        const uint32 nGroups = MXCountOf(in, groupCountValue, 2, "group");
        if (recreate) {
            if (m_groups.Length() != nGroups) {
                zadLevelReader::Fail("has %u groups, not %llu as before", nGroups,
                                     static_cast<unsigned long long>(m_groups.Length()));
            }
        } else {
            m_groups.Init(nGroups);
        }
        bounds.Clear();
        for (uint32 g = 0; g < nGroups; ++g) {
            zadCorvathMXGroup& group = m_groups[g];
            group.m_iIndex = int32(g);
            group.m_iGroupFlags = 0;
            group.m_vertices.Clear();
            group.m_indices.Clear();
            const uint32 nLists = MXCountOf(in, in.S16(), 6, "list");
            if (recreate) {
                if (group.texGroupList.Length() != nLists) {
                    zadLevelReader::Fail("group %u has %u lists, not %llu as before", g, nLists,
                                         static_cast<unsigned long long>(group.texGroupList.Length()));
                }
            } else {
                group.texGroupList.Init(nLists);
            }
            // The untouched u and v of every vertex of the group.
            zadArray<float> originalUV(128);
            uint32 base = 0;
            for (uint32 l = 0; l < nLists; ++l) {
                zadCorvathMXTexGroupList& list = group.texGroupList[l];
                in.Skip(2);
                // Each list overwrites the group's flags, so the last list's value remains. The
                // translucency test below uses the value of the list being read.
                group.m_iGroupFlags = in.S16();
                const uint32 nVerts = MXCountOf(in, in.S16(), 32, "vertex");
                list.m_dwFirstVertex = group.m_vertices.Length();
                // Checked before the vertices are stored. With at most 65536 vertices the highest
                // index is 65535, which still fits the 16-bit index buffer. The sum is made in 64
                // bits so that it cannot wrap.
                if (uint64(group.m_vertices.Length()) + nVerts > kMXMaxGroupVertices) {
                    zadLevelReader::Fail("group %u holds more than %u vertices", g, kMXMaxGroupVertices);
                }
                // One check covers all the records. In each 32 bytes the position is at 0, the
                // colour at 16 and the texture coordinates at 24 and 28.
                const uint8* records = in.Take(32ull * nVerts);
                for (uint32 v = 0; v < nVerts; ++v, records += 32) {
                    zadCorvathMXVertex vertex;
                    const zadVec3 p = Level_ToWorldPoint(zadLevelReader::LoadVec3(records), axes);
                    vertex.m_position[0] = p.x;
                    vertex.m_position[1] = p.y;
                    vertex.m_position[2] = p.z;
                    vertex.m_u = zadLevelReader::LoadF32(records + 24);
                    vertex.m_v = zadLevelReader::LoadF32(records + 28);
                    vertex.m_normal[0] = vertex.m_normal[1] = vertex.m_normal[2] = 0.0f;
                    // Red and blue are swapped: the file has blue first, at byte 16, then green,
                    // red and alpha.
                    vertex.m_rgba[0] = records[18];
                    vertex.m_rgba[1] = records[17];
                    vertex.m_rgba[2] = records[16];
                    vertex.m_rgba[3] = records[19];
                    // The model's box is made of these base vertices only; the vertices of
                    // animation frames do not widen it.
                    bounds.AddPoint(p);
                    group.m_vertices.Push(vertex);
                    // Pushed in step with m_vertices, so vertex i has its u at 2 * i and its v at
                    // 2 * i + 1.
                    originalUV.Push(vertex.m_u);
                    originalUV.Push(vertex.m_v);
                }
                // The smallest texture group takes 10 bytes: 6 skipped, 2 for the texture index
                // and 2 for the triangle count.
                const uint32 nTGroups = MXCountOf(in, in.S16(), 10, "texture group");
                if (recreate) {
                    if (list.textureGroup.Length() != nTGroups) {
                        zadLevelReader::Fail("group %u list %u has %u texture groups, not %llu as before", g, l,
                                             nTGroups, static_cast<unsigned long long>(list.textureGroup.Length()));
                    }
                } else {
                    list.textureGroup.Init(nTGroups);
                }
                int32 runningMax = 0;
                for (uint32 t = 0; t < nTGroups; ++t) {
                    zadCorvathMXTextureGroup& texGroup = list.textureGroup[t];
                    in.Skip(6);
                    uint32 textureIndex = in.U16();
                    // An index outside the list picks the last texture instead of refusing the
                    // file: with 3 textures, 7 becomes 2.
                    if (textureIndex >= nTextures) {
                        textureIndex = nTextures - 1;
                    }
                    if (!recreate) {
                        // Keeps what each index loaded during this read, so texture groups that
                        // name the same texture ask the texture manager for it only once.
                        zadTextureRenderResource*& texture = loaded[textureIndex];
                        if (texture == nullptr && zadRender::cTextureManager != nullptr) {
                            texture = zadRender::cTextureManager->LoadTexture(m_textureNames[textureIndex], RTW_CLAMP,
                                                                              filter);
                        }
                        texGroup.m_texture.Assign(texture);
                    }
                    const zadTextureRenderResource* tex = texGroup.m_texture.Get();
                    // Without a texture both sizes are 0 and are handed to
                    // Level_FixTriangleTexCoords as such.
                    const float width = tex != nullptr ? float(tex->m_width) : 0.0f;
                    const float height = tex != nullptr ? float(tex->m_height) : 0.0f;
                    const uint32 nTris = MXCountOf(in, in.S16(), 20, "triangle");
                    texGroup.m_dwFirstIndex = group.m_indices.Length();
                    texGroup.m_dwIndexCount = 3 * nTris;
                    texGroup.m_dwFlags = 0;
                    bool translucent = false;
                    const uint8* triangle = in.Take(20ull * nTris);
                    const uint32 nGroupVerts = group.m_vertices.Length();
                    for (uint32 tri = 0; tri < nTris; ++tri, triangle += 20) {
                        int32 index[3];
                        for (int32 k = 0; k < 3; ++k) {
                            // Stored indices are signed and count from the list's base, and the
                            // range is checked after the base is added. A stored 0xFFFF is -1:
                            // with base 4 it names vertex 3, with base 0 it refuses the file.
                            // Vertices of later lists cannot be named, as they have not been read
                            // yet.
                            index[k] = int32(int16(zadLevelReader::LoadU16(triangle + 2 * k))) + int32(base);
                            if (index[k] < 0 || uint32(index[k]) >= nGroupVerts) {
                                zadLevelReader::Fail("group %u list %u names vertex %d of %u", g, l, index[k],
                                                     nGroupVerts);
                            }
                            runningMax = index[k] > runningMax ? index[k] : runningMax;
                        }
                        const zadVec3 normal = Level_ToWorldPoint(zadLevelReader::LoadVec3(triangle + 8), axes);
                        // Reversed winding.
                        const int32 corners[3] = {index[2], index[1], index[0]};
                        zadCorvathMXVertex* v[3];
                        float original[3][2];
                        for (int32 k = 0; k < 3; ++k) {
                            group.m_indices.Push(uint16(corners[k]));
                            v[k] = &group.m_vertices[uint32(corners[k])];
                            // A vertex used by several triangles ends up with the normal of the
                            // last one.
                            v[k]->m_normal[0] = normal.x;
                            v[k]->m_normal[1] = normal.y;
                            v[k]->m_normal[2] = normal.z;
                            original[k][0] = originalUV[2 * uint32(corners[k])];
                            original[k][1] = originalUV[2 * uint32(corners[k]) + 1];
                            // One corner with an alpha other than 255 makes the whole texture
                            // group translucent, provided the list's flag bit 0 is set as well.
                            translucent = translucent || v[k]->m_rgba[3] != 255;
                        }
                        // Works from the untouched coordinates, because a corner shared with an
                        // earlier triangle may already have been changed in m_vertices.
                        Level_FixTriangleTexCoords(v, original, width, height);
                    }
                    if ((group.m_iGroupFlags & 1) != 0 && translucent) {
                        texGroup.m_dwFlags |= 1;
                    }
                }
                // The next list counts its indices from one past the highest vertex named here: if
                // the highest was 7, its base is 8.
                base = uint32(runningMax) + 1;
            }
            // Refusing empty groups means that CreateBuffers has at least one vertex and one index
            // for each group.
            if (group.m_indices.Length() == 0 || group.m_vertices.Length() == 0) {
                zadLevelReader::Fail("group %u has no triangles", g);
            }
        }

        // Poly animations.
        const int16 polyAnimFormat = in.S16();
        const int16 polyAnimCount = in.S16();
        // Format 2 stores whole vertex frames; any other format stores sequences and
        // texture-coordinate animations. A count of 0 or less means neither follows.
        if (polyAnimFormat == 2 && polyAnimCount > 0) {
            m_bHasFrameAnimation = true;
            const uint32 nFrames = uint32(polyAnimCount);
            uint64 total = 0;
            for (uint32 g = 0; g < nGroups; ++g) {
                total += uint64(m_groups[g].m_vertices.Length()) * nFrames;
            }
            // Checked before any frame is allocated, since a small file can ask for many: 2000
            // vertices with 524 frames make 1048000 and pass, while 525 frames make 1050000 and
            // exceed the limit of 1048576.
            if (total > kMaxFrameVertices) {
                zadLevelReader::Fail("has %llu frame vertices, more than %llu", static_cast<unsigned long long>(total),
                                     static_cast<unsigned long long>(kMaxFrameVertices));
            }
            for (uint32 g = 0; g < nGroups; ++g) {
                m_groups[g].m_frames.Init(nFrames);
            }
            for (uint32 f = 0; f < nFrames; ++f) {
                for (uint32 g = 0; g < nGroups; ++g) {
                    zadCorvathMXGroup& group = m_groups[g];
                    zadArray<zadCorvathMXFrameVertex>& frame = group.m_frames[f];
                    frame.Clear();
                    // Each frame starts as a copy of the base vertices, so a vertex without a
                    // record in the frame keeps its base position, colour and coordinates.
                    for (uint32 v = 0; v < group.m_vertices.Length(); ++v) {
                        zadCorvathMXFrameVertex fv;
                        fv.m_vertex = group.m_vertices[v];
                        frame.Push(fv);
                    }
                    // Records fill the frame from vertex 8 on, and the position runs on through
                    // all lists and texture groups of the group. A group of 20 vertices therefore
                    // takes at most 12 records per frame.
                    uint32 next = 8;
                    for (uint64 l = 0; l < group.texGroupList.Length(); ++l) {
                        for (uint64 t = 0; t < group.texGroupList[l].textureGroup.Length(); ++t) {
                            const uint32 nRecords = MXCountOf(in, in.S16(), 32, "frame vertex");
                            const uint8* record = in.Take(32ull * nRecords);
                            for (uint32 k = 0; k < nRecords; ++k, record += 32, ++next) {
                                if (next >= frame.Length()) {
                                    zadLevelReader::Fail("frame %u of group %u writes vertex %u of %u", f, g, next,
                                                         frame.Length());
                                }
                                zadCorvathMXFrameVertex& fv = frame[next];
                                // Frame records are laid out differently from base vertices:
                                // position at 0, colour at 12, texture coordinates at 20 and 24,
                                // flags at 28. They have no alpha that is used, so it is set to
                                // 255.
                                const zadVec3 p = Level_ToWorldPoint(zadLevelReader::LoadVec3(record), axes);
                                fv.m_vertex.m_position[0] = p.x;
                                fv.m_vertex.m_position[1] = p.y;
                                fv.m_vertex.m_position[2] = p.z;
                                fv.m_vertex.m_rgba[0] = record[14];
                                fv.m_vertex.m_rgba[1] = record[13];
                                fv.m_vertex.m_rgba[2] = record[12];
                                fv.m_vertex.m_rgba[3] = 255;
                                fv.m_vertex.m_u = zadLevelReader::LoadF32(record + 20);
                                fv.m_vertex.m_v = zadLevelReader::LoadF32(record + 24);
                                fv.m_dwFlags = zadLevelReader::LoadU32(record + 28);
                            }
                        }
                    }
                }
            }
        } else if (polyAnimFormat != 2 && polyAnimCount > 0) {
            const uint32 nSequences = in.Count(uint32(polyAnimCount), 6, "sequence");
            m_animSequences.Init(nSequences);
            for (uint32 s = 0; s < nSequences; ++s) {
                in.Skip(4);
                const uint32 nWords = in.Count(in.U16(), 2, "sequence word");
                zadFixedArray<uint16>& words = m_animSequences[s];
                words.Init(nWords);
                for (uint32 w = 0; w < nWords; ++w) {
                    words[w] = in.U16();
                }
            }
            for (uint32 g = 0; g < nGroups; ++g) {
                zadCorvathMXGroup& group = m_groups[g];
                for (uint64 l = 0; l < group.texGroupList.Length(); ++l) {
                    zadCorvathMXTexGroupList& list = group.texGroupList[l];
                    // An animation takes at least 38 bytes: 32 skipped and three 16-bit values.
                    const uint32 nAnims = in.Count(in.U16(), 38, "poly animation");
                    if (nAnims == 0) {
                        continue;
                    }
                    list.m_polyAnims.Init(nAnims);
                    for (uint32 a = 0; a < nAnims; ++a) {
                        zadCorvathPolyAnim& anim = list.m_polyAnims[a];
                        in.Skip(32);
                        anim.m_firstValue = in.U16();
                        anim.m_nFrames = in.U16();
                        const uint32 nAnimVerts = in.Count(in.U16(), 2, "animated vertex");
                        anim.m_vertices.Init(nAnimVerts);
                        for (uint32 v = 0; v < nAnimVerts; ++v) {
                            anim.m_vertices[v] = in.U16();
                        }
                        // Two values per vertex and frame: 4 frames of 3 vertices give 24 values,
                        // or 96 bytes. The product is made in 64 bits, and Take refuses a length
                        // the file does not have before the array is allocated.
                        const uint64 nValues = 2ull * anim.m_nFrames * nAnimVerts;
                        const uint8* values = in.Take(4 * nValues);
                        anim.m_frameValues.Init(nValues);
                        for (uint64 i = 0; i < nValues; ++i) {
                            anim.m_frameValues[i] = zadLevelReader::LoadU32(values + 4 * i);
                        }
                        anim.m_running = 1;
                        // Records where the list's vertices begin in the group's vertex array.
                        anim.m_firstVertex = list.m_dwFirstVertex;
                        anim.m_iTriggerLink = -1;
                        ZAD_ASSERT(!anim.m_pAnimSequences);
                        // Points into this model, so the animation is valid only as long as the
                        // model is and cannot simply be copied to another one.
                        anim.m_pAnimSequences = &m_animSequences;
                    }
                }
            }
        }

        // Fire points and spot effects.
        if (in.U16() != 0) {
            const int16 firePointValue = in.S16();
            // A fire point is a 2-byte id and three vectors of 12 bytes, 38 in all. Models with
            // vertex frames put a 2-byte link in front, which makes 40; the others get the link
            // -1.
            const uint32 recordSize = m_bHasFrameAnimation ? 40 : 38;
            const uint32 nFirePoints = MXCountOf(in, firePointValue, recordSize, "fire point");
            if (nFirePoints != 0) {
                m_firePoints.Clear();
                for (uint32 i = 0; i < nFirePoints; ++i) {
                    zadCorvathMXFirePoint point;
                    point.m_link = m_bHasFrameAnimation ? in.S16() : int16(-1);
                    point.m_id = in.U16();
                    point.m_position = ToWorld(in.Vec3());
                    point.m_direction = ToWorld(in.Vec3());
                    point.m_up = ToWorld(in.Vec3());
                    m_firePoints.Push(point);
                }
            }
            // The fixed fields of a spot effect take 66 bytes and the sound name at least one
            // more, which makes 67.
            const uint32 nSpotFx = in.Count(in.U16(), 67, "spot effect");
            if (nSpotFx != 0) {
                m_spotFx.Clear();
                for (uint32 i = 0; i < nSpotFx; ++i) {
                    zadCorvathMXSpotFx fx;
                    fx.m_type = in.U16();
                    fx.m_position = ToWorld(in.Vec3());
                    fx.m_direction = ToWorld(in.Vec3());
                    fx.m_up = ToWorld(in.Vec3());
                    fx.m_fDelay = in.F32() * kTicksPerSecond;
                    fx.m_fOnTime = in.F32() * kTicksPerSecond;
                    fx.m_fOffTime = in.F32() * kTicksPerSecond;
                    // Only the low byte of each weapon id is kept. LookUpDefinitions reads it as
                    // signed, so 255 is looked up as -1.
                    fx.m_primaryWeaponId = uint8(in.U16());
                    fx.m_secondaryWeaponId = uint8(in.U16());
                    const uint8* colour = in.Take(4);
                    // The colour is stored blue first as in the vertices, but its fourth byte is
                    // ignored and alpha is always 255.
                    fx.m_colour[0] = colour[2];
                    fx.m_colour[1] = colour[1];
                    fx.m_colour[2] = colour[0];
                    fx.m_colour[3] = 255;
                    const zadStr sound = in.String();
                    // The name becomes part of a path, so one that would lead out of the sound
                    // folder refuses the whole file. A name such as "engine" becomes
                    // "sounds/shaders/engine.zsnd", and an empty one leaves the effect without a
                    // sound path.
                    if (sound.Length() != 0 && !Path_IsContainedName(sound.c_str())) {
                        zadLevelReader::Fail("spot effect %u names the sound '%s', which leaves its folder", i,
                                             sound.c_str());
                    }
                    if (sound.Length() != 0) {
                        fx.m_sSoundPath = zadStr("sounds/shaders/") + sound + ".zsnd";
                    }
                    fx.m_fSoundVolume = in.F32();
                    fx.m_fSoundParameter = in.F32();
                    // A stored 0 counts as 1.
                    if (fx.m_fSoundParameter == 0.0f) {
                        fx.m_fSoundParameter = 1.0f;
                    }
                    m_spotFx.Push(fx);
                }
            }
        }
    } catch (const zadLevelFormatError& error) {
        zadPlatform::cApp->Warning("zadCorvathMXRenderResource::OnRHIInit - Incompatible MX file %s\n",
                                   m_sFileName.c_str());
        zadPlatform::cApp->DevPrint("%s: %s\n", m_sFileName.c_str(), error.m_message.c_str());
        // Everything is dropped, not just the part being read, because groups, names and effects
        // from a broken file would not fit together.
        ResetContents();
        return false;
    }
    InitGroupStates();
    CreateBuffers(true);
    m_bLoaded = true;
    PublishBounds(bounds);
    m_readCount.fetch_add(1, std::memory_order_release);
    // Set last and with release order, so a thread that sees the model ready also sees its groups,
    // buffers, box and read number.
    m_bReady.store(true, std::memory_order_release);
    return true;
}

// Makes the device buffers of the groups. Without a device it does nothing and the model still
// counts as loaded. indexBuffers is true only for the model that read the file, as the index
// buffers are stored in the groups and shared with them.
void zadCorvathMXRenderResource::CreateBuffers(bool indexBuffers)
{
    if (zadRHI::cState == nullptr) {
        return;
    }
    for (uint64 g = 0; g < m_groups.Length() && g < m_groupStates.Length(); ++g) {
        zadCorvathMXGroupState& state = m_groupStates[g];
        const zadCorvathMXGroup& group = m_groups[g];
        const int32 nVerts = int32(group.m_vertices.Length());
        state.m_pVertexBuffer =
            zadRHI::cState->CreateVertexBuffer(group.m_vertices.Data(), nVerts, int32(sizeof(zadCorvathMXVertex)), 1);
        if (indexBuffers) {
            m_groups[g].m_pIndexBuffer =
                zadRHI::cState->CreateIndexBuffer(group.m_indices.Data(), int32(group.m_indices.Length()), 2, 1);
        }
        if (m_bHasFrameAnimation) {
            // A second buffer for the blended frames, filled with the base vertices so that it
            // holds a valid shape before the first blend.
            state.m_pFrameVertexBuffer = zadRHI::cState->CreateVertexBuffer(group.m_vertices.Data(), nVerts,
                                                                            int32(sizeof(zadCorvathMXVertex)), 1);
        }
    }
}

void zadCorvathMXSpotFx::LookUpDefinitions()
{
    m_pDefinition = zadCorvathSpotFXInfoDefinition::FindByType(m_type);
    m_pPrimaryWeapon = zadPrimaryWeaponDefinition::FindByWeaponID(int8(m_primaryWeaponId));
    m_pSecondaryWeapon = zadSecondaryWeaponDefinition::FindByWeaponID(int8(m_secondaryWeaponId));
}

// Waits for a read in progress, whereas the per-tick calls below give up when the mutex is taken.
void zadCorvathMXRenderResource::InitSpotFx()
{
    const std::lock_guard<std::mutex> readLock(m_polyAnimMutex);
    zadGame::cModelEffects->InitSpotFx(*this);
}

// Looks up the definitions of the spot effects once per read, as a read fills in only type and
// weapon ids. The caller must hold m_polyAnimMutex, or a read could replace m_spotFx during the
// loop.
void zadCorvathMXRenderResource::RefreshSpotFxDefinitions()
{
    const uint32 read = m_readCount.load(std::memory_order_acquire);
    if (read == m_spotFxRead) {
        return;
    }
    m_spotFxRead = read;
    for (uint64 i = 0; i < m_spotFx.Length(); ++i) {
        m_spotFx[i].LookUpDefinitions();
    }
}

// While a read holds the mutex this update is skipped rather than waited for, so the effects pause
// for that time.
void zadCorvathMXRenderResource::UpdateSpotFx(zadCorvathObject* owner, const zadMatrix& matrix, const zadVec3& position)
{
    const std::unique_lock<std::mutex> readLock(m_polyAnimMutex, std::try_to_lock);
    if (readLock.owns_lock()) {
        RefreshSpotFxDefinitions();
        zadGame::cModelEffects->UpdateSpotFx(*this, owner, matrix, position);
    }
}

// False also while a read is under way, so false does not prove that the model has no effects.
// Both the effects and their running states must exist.
bool zadCorvathMXRenderResource::HasSpotFx() const
{
    const std::unique_lock<std::mutex> readLock(m_polyAnimMutex, std::try_to_lock);
    return readLock.owns_lock() && m_spotFxStates.Length() != 0 && m_spotFx.Length() != 0;
}

void zadCorvathMXRenderResource::SpawnAfterBurnerFx(const zadMatrix& matrix, const zadVec3& position, int32 group)
{
    const std::unique_lock<std::mutex> readLock(m_polyAnimMutex, std::try_to_lock);
    if (readLock.owns_lock()) {
        RefreshSpotFxDefinitions();
        zadGame::cModelEffects->SpawnAfterBurnerFx(*this, matrix, position, group);
    }
}

// Takes no lock of its own, unlike the spot effect calls above.
void zadCorvathMXRenderResource::SetPolyAnimFrames(int32 frameA, int32 frameB, float blend)
{
    zadGame::cModelEffects->SetPolyAnimFrames(*this, frameA, frameB, blend);
}
