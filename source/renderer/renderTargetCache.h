// The render-target cache and the texture cache: intermediate render targets and 2-D textures of
// the passes, kept between frames and keyed by their creation parameters. A request hands out a
// cached object of the same key that nobody else uses (its count is the cache's one reference),
// or creates, caches and returns a new one. Requests add no reference for the caller: a caller
// that needs the object beyond its next request of the same key takes its own reference (or
// attaches the texture to a target, which references it).
//
// Render_PostFrame ages both caches once per frame: an entry nobody used for 60 (textures) or 80
// (render targets) ageing steps is freed. Both caches are emptied on "OnRestart". Main thread
// only (render commands and the post-frame step); no lock.
#pragma once

#include "framework/array.h"
#include "framework/delegate.h"
#include "framework/refCount.h"
#include "framework/types.h"
#include "rhi/rhi.h"

// The key base: the cached object and its remaining and full life in ageing steps.
template <typename T>
struct zadRTCacheKey {
    T* Object() const { return m_pObject; }

    T* m_pObject = nullptr;
    int32 life = 0;
    int32 maxLife = 0;
};

// The hash of a key's fields: each field mixed twice with ((v ^ (v >> 16)) * 0x45D9F3B), the
// mixes XORed into X, then X ^ (X >> 16).
uint32 RTCache_MixField(uint32 value);

struct zadRenderTargetCacheKey : zadRTCacheKey<zadRHIRenderTarget> {
    int32 width = 0;
    int32 height = 0;
    int32 samples = 1;
    uint8 clearFlags = 0;

    uint64 GetHash() const;
    bool SameFields(const zadRenderTargetCacheKey& other) const
    {
        return width == other.width && height == other.height && samples == other.samples &&
               clearFlags == other.clearFlags;
    }
};

struct zadTextureCacheKey : zadRTCacheKey<zadRHITexture> {
    int32 width = 0;
    int32 height = 0;
    int32 samples = 1;
    int32 mips = 1;
    int32 format = 0;
    int32 filter = 0;

    uint64 GetHash() const;
    bool SameFields(const zadTextureCacheKey& other) const
    {
        return width == other.width && height == other.height && samples == other.samples && mips == other.mips &&
               format == other.format && filter == other.filter;
    }
};

// Names the kind of object a cache holds.
template <typename T, typename Key>
struct zadRTCacheInfo {
    typedef T ObjectType;
    typedef Key KeyType;
};

template <typename Key, typename Info, typename T>
class zadRTCache {
public:
    // One cached object.
    struct Entry {
        Key key;
        zadRefCountPtr<T> reference;
        Entry* next = nullptr;
        Entry** link = nullptr;
        uint64 hash = 0;
    };

    explicit zadRTCache(int32 life);
    ~zadRTCache();
    zadRTCache(const zadRTCache&) = delete;
    zadRTCache& operator=(const zadRTCache&) = delete;

    // The first entry of the key's fields whose object only the cache references, with its life
    // renewed; null when there is none.
    T* Find(const Key& lookup);
    // Caches a new object under the lookup key (the cache takes one reference).
    void Insert(const Key& lookup, T* object);
    // The per-frame ageing step.
    void AgeEntries();
    // Releases every entry; the buckets stay ("OnRestart").
    void Flush();
    // Releases every entry and the buckets.
    void Clear();

    uint64 GetEntryCount() const { return m_entryCount; }
    uint64 GetBucketCount() const { return m_bucketCount; }
    float GetLoadFactor() const { return m_loadFactor; }
    int32 GetLife() const { return m_life; }
    // Calls fn(entry) for every entry, bucket by bucket and along each chain.
    template <typename F>
    void ForEach(const F& fn) const
    {
        for (uint64 b = 0; b < m_bucketCount; ++b) {
            for (Entry* entry = m_pBuckets[b]; entry != nullptr; entry = entry->next) {
                fn(*entry);
            }
        }
    }

private:
    void Rehash();
    // Unlinks and frees one entry.
    void Unlink(Entry* entry);
    void AllocateBuckets(uint64 count);

    Entry** m_pBuckets = nullptr;
    uint64 m_bucketCount = 0;
    uint64 m_entryCount = 0;
    float m_loadFactor = 0.0f;
    int32 m_life;
    zadArray<Entry*> m_removals{64};
    zadDelegateConnection m_restart;
};

typedef zadRTCache<zadRenderTargetCacheKey, zadRTCacheInfo<zadRHIRenderTarget, zadRenderTargetCacheKey>,
                   zadRHIRenderTarget>
    zadRenderTargetCache;
typedef zadRTCache<zadTextureCacheKey, zadRTCacheInfo<zadRHITexture, zadTextureCacheKey>, zadRHITexture>
    zadTextureCache;

// The two caches of the renderer.
zadTextureCache& RTCache_GetTextureCache();
zadRenderTargetCache& RTCache_GetRenderTargetCache();

// A 2-D texture of the texture cache; created (no pixel data, RTA_RENDERTARGET, samples and mips
// as given) when no free entry matches. The wrap mode is not part of the key.
zadRHITexture* RTCache_GetTexture(int32 width, int32 height, int32 samples, zadRHIPixelFormat format,
                                  zadRHITextureFilter filter, zadRHITextureWrap wrap, int32 mips);
// A one-sample target; a reused one comes back with its colour attachments detached.
zadRHIRenderTarget* RTCache_GetRenderTarget(int32 width, int32 height, uint8 clearFlags);
// A target with colour, depth and stencil and the given samples; a reused one keeps its attachments.
zadRHIRenderTarget* RTCache_GetMultisampleRenderTarget(int32 width, int32 height, int32 samples);
// RTCache_GetTexture of the current viewport's size.
zadRHITexture* RTCache_GetViewportTexture(int32 samples, zadRHIPixelFormat format, zadRHITextureFilter filter,
                                          zadRHITextureWrap wrap, int32 mips);
// RTCache_GetTexture of the target's size and samples, wrap RTW_CLAMP.
zadRHITexture* RTCache_GetTargetTexture(zadRHIRenderTarget* target, zadRHIPixelFormat format,
                                        zadRHITextureFilter filter, int32 mips);
// RTCache_GetRenderTarget of the current viewport's size, colour only.
zadRHIRenderTarget* RTCache_GetViewportRenderTarget();
template <typename Key, typename Info, typename T>
void RTCache_AgeEntries(zadRTCache<Key, Info, T>& cache)
{
    cache.AgeEntries();
}
// Ages the texture cache, then the render-target cache.
void RTCache_AgeAll();
