/*
 * Reuses render textures and render targets instead of creating one per request. A request builds
 * a key from its parameters and takes a cached object with equal fields that only the cache still
 * references; failing that, it asks the device for a new one and inserts it. The cache holds one
 * counted reference per entry, so a count of 1 means free. Ageing counts down free entries and
 * drops them at zero, while a find or outside use restores the full life. The OnRestart delegate
 * empties a cache through Flush.
 */
#include "renderer/renderTargetCache.h"

#include "framework/assert.h"

namespace {

// The table sizes, smallest first.
const uint64 kBucketSizes[] = {53, 97, 193, 389, 769, 1543, 3079, 6151, 12289, 24593, 49157, 98317};

// Folds the high 16 bits into the low ones, so that both halves affect the choice of bucket.
uint64 FinishHash(uint32 x)
{
    const uint64 wide = x;
    return wide ^ (wide >> 16);
}

} // namespace

// The multiplication wraps modulo 2^32, as unsigned arithmetic defines. Zero stays zero, so a
// field of 0 adds nothing to the hash.
uint32 RTCache_MixField(uint32 value)
{
    for (int32 i = 0; i < 2; ++i) {
        value = (value ^ (value >> 16)) * 0x45D9F3Bu;
    }
    return value;
}

uint64 zadRenderTargetCacheKey::GetHash() const
{
    // Xor ignores order, so 512 x 256 and 256 x 512 hash alike, and equal width and height cancel
    // out. The hash only picks a bucket; Find relies on SameFields to tell keys apart.
    return FinishHash(RTCache_MixField(uint32(width)) ^ RTCache_MixField(uint32(height)) ^
                      RTCache_MixField(uint32(samples)) ^ RTCache_MixField(uint32(clearFlags)));
}

uint64 zadTextureCacheKey::GetHash() const
{
    return FinishHash(RTCache_MixField(uint32(width)) ^ RTCache_MixField(uint32(height)) ^
                      RTCache_MixField(uint32(samples)) ^ RTCache_MixField(uint32(mips)) ^
                      RTCache_MixField(uint32(format)) ^ RTCache_MixField(uint32(filter)));
}

// ---- the cache -------------------------------------------------------------------------------------------

template <typename Key, typename Info, typename T>
zadRTCache<Key, Info, T>::zadRTCache(int32 life)
    : m_life(life), m_restart(&zadDelegateTable::GetRender(), "OnRestart", this, &zadRTCache::Flush)
{
    AllocateBuckets(kBucketSizes[0]);
}

template <typename Key, typename Info, typename T>
zadRTCache<Key, Info, T>::~zadRTCache()
{
    Clear();
}

template <typename Key, typename Info, typename T>
void zadRTCache<Key, Info, T>::AllocateBuckets(uint64 count)
{
    // The empty parentheses set the slots to null. The previous array is not freed here, so Rehash
    // saves its pointer and deletes it.
    m_pBuckets = new Entry*[count]();
    m_bucketCount = count;
}

// Returns a bare pointer without adding a reference. Until the caller takes one, the count stays 1
// and an equal request can get the same object.
template <typename Key, typename Info, typename T>
T* zadRTCache<Key, Info, T>::Find(const Key& lookup)
{
    const uint64 hash = lookup.GetHash();
    for (Entry* entry = m_pBuckets[hash % m_bucketCount]; entry != nullptr; entry = entry->next) {
        ZAD_ASSERT_MSG(entry->key.Object(), "B.m_pObject");
        // Objects in use have a count above 1 and are passed over, which is why several entries
        // may have equal fields.
        if (entry->key.SameFields(lookup) && entry->key.Object() != nullptr &&
            entry->key.Object()->m_refCount.load() == 1) {
            entry->key.life = entry->key.maxLife;
            return entry->key.Object();
        }
    }
    return nullptr;
}

template <typename Key, typename Info, typename T>
void zadRTCache<Key, Info, T>::Rehash()
{
    // Tests the load left by the previous insertion: 39 of 53 is 0.736 and stays, 40 of 53 is
    // 0.755, so the next insertion grows the table to 97. At the largest size the chains just get
    // longer.
    if (m_loadFactor <= 0.75f || m_bucketCount >= kBucketSizes[sizeof(kBucketSizes) / sizeof(kBucketSizes[0]) - 1]) {
        return;
    }
    uint64 size = m_bucketCount;
    for (uint64 candidate : kBucketSizes) {
        if (candidate > m_bucketCount) {
            size = candidate;
            break;
        }
    }
    Entry** old = m_pBuckets;
    const uint64 oldCount = m_bucketCount;
    AllocateBuckets(size);
    // Relinked at the tails, so entries that share a bucket keep their order.
    zadArray<Entry**> tails(64);
    for (uint64 b = 0; b < size; ++b) {
        tails.Push(&m_pBuckets[b]);
    }
    for (uint64 b = 0; b < oldCount; ++b) {
        for (Entry* entry = old[b]; entry != nullptr;) {
            Entry* next = entry->next;
            // The slot address where this bucket's next entry is written. The stored hash is
            // reused: 150 sat in bucket 44 of 53 and moves to bucket 53 of 97.
            Entry**& tail = tails[uint32(entry->hash % size)];
            entry->next = nullptr;
            entry->link = tail;
            *tail = entry;
            tail = &entry->next;
            entry = next;
        }
    }
    delete[] old;
    m_loadFactor = float(double(m_entryCount) / double(m_bucketCount));
}

template <typename Key, typename Info, typename T>
void zadRTCache<Key, Info, T>::Insert(const Key& lookup, T* object)
{
    Entry* entry = new Entry();
    ZAD_ASSERT_MSG(entry, "pHashType");
    entry->key = lookup;
    entry->reference = object;
    entry->hash = lookup.GetHash();
    Rehash();
    // Picked after Rehash, which may have replaced the array and the bucket count.
    Entry** head = &m_pBuckets[entry->hash % m_bucketCount];
    entry->next = *head;
    if (entry->next != nullptr) {
        entry->next->link = &entry->next;
    }
    // link is the address of the pointer that leads to this entry, a bucket slot or the previous
    // entry's next, so Unlink needs no search.
    entry->link = head;
    *head = entry;
    ++m_entryCount;
    m_loadFactor = float(double(m_entryCount) / double(m_bucketCount));
    // Set after the key copy, which would otherwise overwrite these fields with the lookup's
    // values.
    entry->key.m_pObject = object;
    entry->key.life = m_life;
    entry->key.maxLife = m_life;
}

template <typename Key, typename Info, typename T>
void zadRTCache<Key, Info, T>::Unlink(Entry* entry)
{
    *entry->link = entry->next;
    if (entry->next != nullptr) {
        entry->next->link = entry->link;
    }
    --m_entryCount;
    m_loadFactor = float(double(m_entryCount) / double(m_bucketCount));
    delete entry; // releases the cache's reference
}

template <typename Key, typename Info, typename T>
void zadRTCache<Key, Info, T>::AgeEntries()
{
    m_removals.Clear();
    // The walk only collects entries, because Unlink deletes them and would pull the chain from
    // under it.
    ForEach([this](Entry& entry) {
        ZAD_ASSERT_MSG(entry.key.Object(), "pKey->Object()");
        if (entry.key.Object() == nullptr || entry.key.Object()->m_refCount.load() <= 1) {
            // With a life of 60, the 60th pass in a row without a find or outside use lists the
            // entry for removal.
            if (--entry.key.life <= 0) {
                m_removals.Push(&entry);
            }
        } else {
            entry.key.life = m_life;
        }
    });
    // Each listed entry is removed itself: removing "the first entry of equal fields" could pick
    // an entry still in its life and free the listed one's neighbour instead, or the same one twice.
    for (uint32 i = 0; i < m_removals.Length(); ++i) {
        Unlink(m_removals[i]);
    }
    m_removals.Clear();
}

template <typename Key, typename Info, typename T>
void zadRTCache<Key, Info, T>::Flush()
{
    for (uint64 b = 0; b < m_bucketCount; ++b) {
        Entry* entry = m_pBuckets[b];
        // Slots are cleared and the array keeps its size, so the cache can be filled again
        // afterwards. Objects referenced elsewhere live on, since only the cache's reference goes.
        m_pBuckets[b] = nullptr;
        while (entry != nullptr) {
            Entry* next = entry->next;
            delete entry;
            entry = next;
        }
    }
    m_entryCount = 0;
    m_loadFactor = 0.0f;
}

template <typename Key, typename Info, typename T>
void zadRTCache<Key, Info, T>::Clear()
{
    if (m_pBuckets == nullptr) {
        return;
    }
    Flush();
    delete[] m_pBuckets;
    m_pBuckets = nullptr;
    // Find and Insert take the hash modulo this count, so the cache must not be used after Clear.
    m_bucketCount = 0;
}

// The member bodies are in this source file, so other files can link only to the instantiations
// made here; a new key type needs its own line.
template class zadRTCache<zadRenderTargetCacheKey, zadRTCacheInfo<zadRHIRenderTarget, zadRenderTargetCacheKey>,
                          zadRHIRenderTarget>;
template class zadRTCache<zadTextureCacheKey, zadRTCacheInfo<zadRHITexture, zadTextureCacheKey>, zadRHITexture>;

// ---- the renderer's two caches -------------------------------------------------------------------------------

zadTextureCache& RTCache_GetTextureCache()
{
    static zadTextureCache cache(60);
    return cache;
}

zadRenderTargetCache& RTCache_GetRenderTargetCache()
{
    static zadRenderTargetCache cache(80);
    return cache;
}

namespace {
// Both caches exist before the program's entry point, the texture cache first.
[[maybe_unused]] const bool sCachesBuilt = (RTCache_GetTextureCache(), RTCache_GetRenderTargetCache(), true);
} // namespace

zadRHITexture* RTCache_GetTexture(int32 width, int32 height, int32 samples, zadRHIPixelFormat format,
                                  zadRHITextureFilter filter, zadRHITextureWrap wrap, int32 mips)
{
    zadTextureCacheKey key;
    key.width = width;
    key.height = height;
    // Counts below 1 become 1 in the key, so requests for 0 and 1 samples share an entry.
    key.samples = samples < 1 ? 1 : samples;
    key.mips = mips < 1 ? 1 : mips;
    key.format = format;
    key.filter = filter;
    zadTextureCache& cache = RTCache_GetTextureCache();
    if (zadRHITexture* found = cache.Find(key)) {
        return found;
    }
    if (zadRHI::cState == nullptr) {
        return nullptr;
    }
    zadRHITexture* texture =
        zadRHI::cState->Create2DTexture(nullptr, wrap, filter, format, RTA_RENDERTARGET, width, height, samples, mips);
    // A failed creation is not cached, so the next equal request tries again.
    if (texture != nullptr) {
        cache.Insert(key, texture);
    }
    return texture;
}

namespace {

zadRHIRenderTarget* GetTarget(int32 width, int32 height, uint8 clearFlags, int32 samples, bool detach)
{
    zadRenderTargetCacheKey key;
    key.width = width;
    key.height = height;
    key.samples = samples < 1 ? 1 : samples;
    key.clearFlags = clearFlags;
    zadRenderTargetCache& cache = RTCache_GetRenderTargetCache();
    if (zadRHIRenderTarget* found = cache.Find(key)) {
        // A reused target can still carry colour attachments from its last user. The multisample
        // path passes false and gets the target as it was left.
        if (detach) {
            for (int32 i = 0; i < RHI_MAX_COLORATTACHMENTS; ++i) {
                found->DetachColor(i);
            }
        }
        return found;
    }
    if (zadRHI::cState == nullptr) {
        return nullptr;
    }
    zadRHIRenderTarget* target = zadRHI::cState->CreateRenderTarget(width, height, clearFlags, samples);
    if (target != nullptr) {
        cache.Insert(key, target);
    }
    return target;
}

} // namespace

zadRHIRenderTarget* RTCache_GetRenderTarget(int32 width, int32 height, uint8 clearFlags)
{
    return GetTarget(width, height, clearFlags, 1, true);
}

zadRHIRenderTarget* RTCache_GetMultisampleRenderTarget(int32 width, int32 height, int32 samples)
{
    return GetTarget(width, height, RCLEAR_ALL, samples, false);
}

zadRHITexture* RTCache_GetViewportTexture(int32 samples, zadRHIPixelFormat format, zadRHITextureFilter filter,
                                          zadRHITextureWrap wrap, int32 mips)
{
    const zadRHIViewport* viewport = zadRHI::cState != nullptr ? zadRHI::cState->GetViewport() : nullptr;
    if (viewport == nullptr) {
        return nullptr;
    }
    return RTCache_GetTexture(viewport->width, viewport->height, samples, format, filter, wrap, mips);
}

zadRHITexture* RTCache_GetTargetTexture(zadRHIRenderTarget* target, zadRHIPixelFormat format,
                                        zadRHITextureFilter filter, int32 mips)
{
    if (target == nullptr) {
        return nullptr;
    }
    // Size and sample count come from the target, so the texture matches it.
    return RTCache_GetTexture(target->m_width, target->m_height, target->m_samples, format, filter, RTW_CLAMP, mips);
}

zadRHIRenderTarget* RTCache_GetViewportRenderTarget()
{
    const zadRHIViewport* viewport = zadRHI::cState != nullptr ? zadRHI::cState->GetViewport() : nullptr;
    if (viewport == nullptr) {
        return nullptr;
    }
    // The clear flags are part of the key, so a target of this size requested with other flags is
    // a separate entry.
    return RTCache_GetRenderTarget(viewport->width, viewport->height, RCLEAR_COLOR);
}

void RTCache_AgeAll()
{
    // Both caches age on the same call but have their own lives, 60 and 80 passes, so an idle
    // texture goes before an idle target.
    RTCache_AgeEntries(RTCache_GetTextureCache());
    RTCache_AgeEntries(RTCache_GetRenderTargetCache());
}
