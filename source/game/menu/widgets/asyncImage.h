// Pictures that menus show without stalling the game thread. A zadAsyncFileImage reads its file
// on a background thread ("async_anonymous") the first time it is drawn, shows the spinning
// "gfx/loading.png" meanwhile, and makes its texture on the game thread from the first draw that
// finds the load complete. At most four files load at once; further loads wait in a queue, and
// AsyncImage_WaitForLoads (run at shut-down, before the package file system closes) waits for
// every queued and running load. A zadAsyncSocialProfileImage turns a block of RGBA pixels into
// the texture "_userProfileImage_%02d".
//
// Draw runs on the game thread (or inline); its device steps follow the UI's render-side rule.
#pragma once

#include "core/async.h"
#include "framework/kstring.h"
#include "framework/sharedPtr.h"
#include "renderer/image.h"

class zadTextureRenderResource;

class zadAsyncImage {
public:
    zadAsyncImage() = default;
    virtual ~zadAsyncImage();
    zadAsyncImage(const zadAsyncImage&) = delete;
    zadAsyncImage& operator=(const zadAsyncImage&) = delete;

    virtual bool IsLoaded() = 0;
    virtual bool IsDrawable() = 0;
    virtual void Draw(float x, float y, float width, float height, const uint8 colour[4]) = 0;

    zadTextureRenderResource* GetTexture() const { return m_pTexture; }

protected:
    // Holds one reference on texture (releasing the old one).
    void SetTexture(zadTextureRenderResource* texture);
    // The textured quad (a texture of a zero side draws nothing) or the spinner centred in the
    // rectangle.
    void DrawPictureOrSpinner(bool picture, float x, float y, float width, float height, const uint8 colour[4]);

    zadTextureRenderResource* m_pTexture = nullptr;
};

class zadAsyncFileImage : public zadAsyncImage {
public:
    explicit zadAsyncFileImage(const char* file) : m_fileName(file != nullptr ? file : "") {}
    // Waits for a load still running.
    ~zadAsyncFileImage() override;

    static void Create(const char* file, zadSharedPtr<zadAsyncFileImage>& out);

    bool IsLoaded() override { return m_bLoaded; }
    bool IsDrawable() override { return m_bLoaded && m_pTexture != nullptr; }
    void Draw(float x, float y, float width, float height, const uint8 colour[4]) override;

    bool IsStarted() const { return m_bStarted; }
    const zadStr& GetFileName() const { return m_fileName; }

private:
    bool m_bLoaded = false;
    bool m_bStarted = false;
    zadFuture<zadImage> m_result;
    zadStr m_fileName;
};

class zadAsyncSocialProfileImage : public zadAsyncImage {
public:
    static void Create(zadSharedPtr<zadAsyncSocialProfileImage>& out);

    bool IsLoaded() override;
    // Active, with its texture or with pixels of a usable size that the next Draw makes into one.
    bool IsDrawable() override;
    void Draw(float x, float y, float width, float height, const uint8 colour[4]) override;
    // Takes a copy of the platform's picture (width and height 1-254, width x height RGBA pixels)
    // as the pending pixels of texture index and becomes active; false, changing nothing, for
    // another size.
    bool SetPixels(const uint8* rgba, int32 width, int32 height, int32 index);

    // Byte width, byte height, then width x height RGBA pixels.
    zadSharedPtr<uint8> m_pPixels;
    int32 m_iIndex = 0;
    bool m_bActive = false;
    bool m_bFirstDraw = true;
};

// Starts the background load of one image file (queued while four loads run). A file that
// cannot be read gives an empty image after the reader's warning.
zadFuture<zadImage> AsyncLoadImage(const zadStr& file);
// Waits until no load is queued or running.
void AsyncImage_WaitForLoads();
// Loads queued or running now (tests).
uint32 AsyncImage_PendingLoads();
// The most loads that ran at once since the start (tests).
uint32 AsyncImage_PeakRunning();
