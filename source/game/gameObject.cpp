#include "game/gameObject.h"

#include "core/archive.h"
#include "core/engine.h"
#include "core/taggedMemory.h"
#include "framework/array.h"
#include "game/gameObjectHelper.h"
#include "game/refCountLookup.h"
#include "math/scalarMath.h"
#include "math/matrix.h"
#include "network/network.h"

#include <cmath>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define ZAD_OBJECT_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAD_OBJECT_POISONING 1
#endif
#endif
#if defined(ZAD_OBJECT_POISONING)
#include <sanitizer/asan_interface.h>
#define ZAD_POISON_OBJECT_MEMORY(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ZAD_UNPOISON_OBJECT_MEMORY(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ZAD_POISON_OBJECT_MEMORY(p, n) ((void)(p), (void)(n))
#define ZAD_UNPOISON_OBJECT_MEMORY(p, n) ((void)(p), (void)(n))
#endif

ZAD_IMPLEMENT_ABSTRACT_CLASS(zadGameObject, zadObject)

namespace {
// The last object id handed out.
uint32 sObjectCounter = 0;

constexpr float kPi = 3.14159265358979323846f;
} // namespace

// Game object memory

namespace {
// One slab: this record, then the objects, each behind a zadObjectBlock.
struct zadObjectSlab {
    uint32 m_dwUsed; // bytes handed out, this record included
    int32 m_iLive;   // objects not yet deleted
    uint64 m_qwPad;
};

// In front of every game object: its slab (null for an object too big for one) and its length.
struct zadObjectBlock {
    zadObjectSlab* m_pSlab;
    uint64 m_qwSize;
};

static_assert(sizeof(zadObjectSlab) == 16 && sizeof(zadObjectBlock) == 16, "keeps objects 16-byte aligned");

constexpr uint32 kSlabSize = 16384;
// Bigger objects take a block of the heap of their own.
constexpr size_t kLargestSlabObject = 2048;

zadObjectSlab* sCurrentSlab = nullptr; // where objects are made
zadObjectSlab* sSpareSlab = nullptr;   // an empty slab kept for the next one

zadObjectSlab* NewSlab()
{
    zadObjectSlab* slab = sSpareSlab;
    sSpareSlab = nullptr;
    if (!slab) {
        slab = static_cast<zadObjectSlab*>(ZAD_CALLOC(kSlabSize, zadTaggedMemory::ObjectHeap));
        ZAD_POISON_OBJECT_MEMORY(slab + 1, kSlabSize - sizeof(zadObjectSlab));
    }
    slab->m_dwUsed = sizeof(zadObjectSlab);
    slab->m_iLive = 0;
    return slab;
}

void ReleaseSlab(zadObjectSlab* slab)
{
    if (!sSpareSlab) {
        sSpareSlab = slab;
        return;
    }
    ZAD_UNPOISON_OBJECT_MEMORY(slab, kSlabSize);
    ZAD_FREE(slab);
}
} // namespace

void* zadGameObject::operator new(size_t size)
{
    const size_t bytes = (size + 15) & ~size_t(15);
    if (bytes > kLargestSlabObject) {
        zadObjectBlock* block =
            static_cast<zadObjectBlock*>(ZAD_CALLOC(sizeof(zadObjectBlock) + bytes, zadTaggedMemory::ObjectHeap));
        block->m_pSlab = nullptr;
        return block + 1;
    }
    const uint32 need = uint32(sizeof(zadObjectBlock) + bytes);
    if (!sCurrentSlab || sCurrentSlab->m_dwUsed + need > kSlabSize) {
        // The slab left behind goes when its last object does.
        sCurrentSlab = NewSlab();
    }
    zadObjectSlab* slab = sCurrentSlab;
    uint8* at = reinterpret_cast<uint8*>(slab) + slab->m_dwUsed;
    slab->m_dwUsed += need;
    ++slab->m_iLive;
    ZAD_UNPOISON_OBJECT_MEMORY(at, need);
    zadObjectBlock* block = reinterpret_cast<zadObjectBlock*>(at);
    block->m_pSlab = slab;
    block->m_qwSize = bytes;
    std::memset(block + 1, 0, bytes);
    return block + 1;
}

void zadGameObject::operator delete(void* ptr)
{
    if (!ptr) {
        return;
    }
    zadObjectBlock* block = static_cast<zadObjectBlock*>(ptr) - 1;
    zadObjectSlab* slab = block->m_pSlab;
    if (!slab) {
        ZAD_FREE(block);
        return;
    }
    // What is left of the object may not be read any more.
    ZAD_POISON_OBJECT_MEMORY(block, sizeof(zadObjectBlock) + block->m_qwSize);
    if (--slab->m_iLive != 0) {
        return;
    }
    if (slab == sCurrentSlab) {
        // Empty: new objects start again at its beginning.
        slab->m_dwUsed = sizeof(zadObjectSlab);
        ZAD_POISON_OBJECT_MEMORY(slab + 1, kSlabSize - sizeof(zadObjectSlab));
        return;
    }
    ZAD_POISON_OBJECT_MEMORY(slab + 1, kSlabSize - sizeof(zadObjectSlab));
    ReleaseSlab(slab);
}

// zadGameObjectRef

zadGameObjectRef::~zadGameObjectRef()
{
    Release();
    if (zadRefCountLookupBase::AnyPending()) {
        zadRefCountLookupBase::ForgetSlot(this);
    }
}

void zadGameObjectRef::Assign(zadGameObject* object)
{
    if (object == m_pObject) {
        return;
    }
    if (m_pObject && !GameObject_IsDeletedAtLevelEnd(m_pObject)) {
        m_pObject->ReleaseRef();
    }
    m_pObject = object;
    if (object) {
        object->AddRef();
    }
}

void zadGameObjectRef::Release()
{
    zadGameObject* old = m_pObject;
    m_pObject = nullptr;
    if (old && !GameObject_IsDeletedAtLevelEnd(old)) {
        old->ReleaseRef();
    }
}

// zadGameObject

zadGameObject::zadGameObject()
    : m_origin(0.0f, 0.0f, 0.0f), m_scale(1.0f, 1.0f, 1.0f), m_yaw(0.0f), m_pitch(0.0f), m_roll(0.0f),
      m_spawnTime(EngineLocal().m_ticCount), m_netID(-1), m_refCount(0), m_objectID(++sObjectCounter), m_bRemoved(false),
      m_bTickOnly(false)
{
    m_link.SetOwner(this);
    if (zadLinkList<zadGameObject>* head = zadGame::cObjectHelper->GetObjectList()) {
        m_link.Add(*head);
    }
}

zadGameObject::~zadGameObject()
{
    m_pHeldObject.Release();
    // An object that dies while a save is being loaded (its own load failed) leaves the id table.
    zadGameObjectIdTable* table = zadGame::cObjectHelper->GetObjectIdTable();
    if (table && table->Count() != 0) {
        ForgetObjectId(*table, m_objectID, this);
    }
}

void zadGameObject::ForgetObjectId(zadGameObjectIdTable& table, uint32 objectId, const zadGameObject* object)
{
    zadGameObjectIdTable::Node* node = table.Find(objectId);
    if (!node) {
        return;
    }
    if (node->value == object) {
        table.Remove(objectId);
        return;
    }
    // Other objects under the same id (a damaged save) are newer: take the key's nodes off newest
    // first, drop this object's and put the others back oldest first, so their order stays.
    zadArray<zadGameObject*> others;
    bool found = false;
    for (; node; node = table.Find(objectId)) {
        if (node->value == object && !found) {
            found = true;
        } else {
            others.Push(node->value);
        }
        table.Remove(objectId);
    }
    for (uint32 i = others.Length(); i > 0; --i) {
        table.Add(objectId, others[i - 1]);
    }
}

void zadGameObject::ReleaseRef()
{
    // Never below 0: a drop on a count of 0 leaves it there, and no concurrent increment is lost
    // to a correction afterwards.
    int32 count = m_refCount.load(std::memory_order_seq_cst);
    while (count > 0 && !m_refCount.compare_exchange_weak(count, count - 1, std::memory_order_seq_cst)) {
    }
}

void zadGameObject::OnRemove()
{
    // The network object pool holds plain pointers: an object that goes takes its id along.
    if (m_netID >= 0) {
        zad::cNetwork->NetObjReleaseID(this);
    }
    m_link.Remove();
    m_pHeldObject.Release();
}

void zadGameObject::Save(zadArchive& archive)
{
    zadObject::Save(archive);
    archive << m_origin << m_scale << m_yaw << m_pitch << m_roll << m_spawnTime << m_netID << GetRefCount()
            << m_objectID << int32(m_bRemoved ? 1 : 0);
    Archive_WriteObjectRef(archive, m_pHeldObject);
}

void zadGameObject::Load(zadArchive& archive)
{
    zadObject::Load(archive);
    int32 savedCount = 0;
    int32 removed = 0;
    const char* name = GetClassName();
    archive.ReadFinite(m_origin, "zadGameObject::Load: the %s's origin", name)
        .ReadFinite(m_scale, "zadGameObject::Load: the %s's scale", name)
        .ReadFinite(m_yaw, "zadGameObject::Load: the %s's yaw", name)
        .ReadFinite(m_pitch, "zadGameObject::Load: the %s's pitch", name)
        .ReadFinite(m_roll, "zadGameObject::Load: the %s's roll", name);
    archive >> m_spawnTime >> m_netID >> savedCount >> m_objectID >> removed;
    // Counts are rebuilt by the references that the fix-up restores.
    m_refCount.store(0, std::memory_order_seq_cst);
    m_bRemoved = removed == 1;
    uint32 heldId = 0;
    archive >> heldId;
    if (archive.HasFailed()) {
        return;
    }
    if (heldId != 0) {
        zadRefCountLookup<zadGameObject>::Get().AddPending(
            static_cast<zadGameObjectRefT<zadGameObject>*>(&m_pHeldObject), heldId);
    }
    if (zadGameObjectIdTable* table = zadGame::cObjectHelper->GetObjectIdTable()) {
        table->Add(m_objectID, this);
    }
}

zadQuat zadGameObject::GetRotation() const
{
    float p = -m_pitch;
    if (p > kPi) {
        p -= 2.0f * kPi;
    } else if (p < -kPi) {
        p += 2.0f * kPi;
    }
    const float sy = std::sin(m_yaw * 0.5f), cy = std::cos(m_yaw * 0.5f);
    const float sp = std::sin(p * 0.5f), cp = std::cos(p * 0.5f);
    const float sr = std::sin(m_roll * 0.5f), cr = std::cos(m_roll * 0.5f);
    zadQuat q = zadQuat::FromComponents(cr * sp * cy - sr * cp * sy, sr * cp * cy - cr * sp * sy,
                                        cr * cp * sy - sr * sp * cy, sr * sp * sy + cr * cp * cy);
    q.Normalize();
    return q;
}

zadVec3 zadGameObject::LocalToWorld(const zadVec3& point) const
{
    return (point * m_scale) * GetRotation() + m_origin;
}

zadVec3 zadGameObject::GetForward() const
{
    const float cp = std::cos(m_pitch);
    return zadVec3(std::sin(m_yaw) * cp, std::cos(m_yaw) * cp, std::sin(m_pitch));
}

float zadGameObject::YawToPoint2D(const zadVec3& point) const
{
    const float dx = point.x - m_origin.x;
    const float dy = point.y - m_origin.y;
    const float lengthSq = dx * dx + dy * dy;
    if (lengthSq == 0.0f) {
        return 0.0f;
    }
    const float inv = zadMath::InvSqrt(lengthSq);
    const float fx = std::sin(m_yaw);
    const float fy = std::cos(m_yaw);
    float cosine = (fx * dx + fy * dy) * inv;
    cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
    const float angle = zadMath::ACos(cosine);
    // Clockwise seen from above (+Z) is the negative side of facing x direction.
    return fx * dy - fy * dx < 0.0f ? angle : -angle;
}

uint32 zadGameObject::GetObjectCounter()
{
    return sObjectCounter;
}

void zadGameObject::SetObjectCounter(uint32 counter)
{
    sObjectCounter = counter;
}

void zadGameObject::RenewObjectId()
{
    m_objectID = ++sObjectCounter;
}
