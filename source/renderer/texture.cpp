// Texture resources, the texture manager and the built-in textures.
#include "renderer/texture.h"

#include "core/engine.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "platform/thread.h"
#include "renderer/image.h"
#include "renderer/renderCommandList.h"

#include <cstring>

namespace {
// Defined above the built-in textures further down, so it is constructed before them and destroyed
// after them: their destructors can still reach the tables through Forget.
zadTextureManagerLocal sTextureManager;

// False while there is no engine, so CreateOnRenderThread then creates at once instead of
// recording.
bool InGameThread()
{
    return zad::cEngine != nullptr && zad::cEngine->InGameThread();
}

bool InMainThread()
{
    return zadPlatform::cThread != nullptr && zadPlatform::cThread->IsInMainThread();
}

bool ShuttingDown()
{
    return zadPlatform::cApp != nullptr && zadPlatform::cApp->m_quitting;
}

// Whether work recorded now would be queued. When it would run at once anyway it is run
// directly: a command's own reference would otherwise be the texture's only one, and its end
// would destroy the texture before the caller could take a reference.
bool Queues()
{
    return Render_GetCommandList().IsRecording();
}

// Runs create on a texture made by name: from the game thread while commands are queued, as a
// command holding a reference to the texture (create then owns copies of all it reads);
// otherwise at once.
template <class Create>
void CreateOnRenderThread(zadTextureRenderResource* texture, Create create)
{
    // The queued command keeps its own copy of ref, so a texture just made, whose count was zero,
    // survives until the command has run. The caller has to take its own reference before then if
    // it wants to keep the texture.
    if (InGameThread() && Queues()) {
        zadTextureRef ref(texture);
        Render_GetCommandList().Record([ref, create]() { create(ref.Get()); });
    } else {
        create(texture);
    }
}
} // namespace

namespace zadRender {
// The address is a constant, so the pointer is set before any static constructor runs, though the
// manager it points to may not be constructed yet at that time.
zadTextureManagerLocal* cTextureManager = &sTextureManager;
}

//--------------------------------------------------------------------------------------------
// zadTextureRenderResource
//--------------------------------------------------------------------------------------------

zadTextureRenderResource::~zadTextureRenderResource()
{
    // A managed texture is in the tables whatever its name, the empty one included.
    if (!ShuttingDown() && (m_bManaged || !m_name.IsEmpty())) {
        sTextureManager.Forget(m_name, this);
    }
    // Names this class's version outright. An override in a derived class could not run here
    // anyway, since the derived part is already destroyed.
    zadTextureRenderResource::OnRHIRelease();
}

void zadTextureRenderResource::OnRHIRelease()
{
    m_pTexture.Reset();
}

void zadTextureRenderResource::SetDeviceTexture(zadRHITexture* texture)
{
    // The pointer is counted, so a texture standing in with the default's picture shares the
    // default's device texture, and dropping it in one leaves it alive for the other.
    if (texture != m_pTexture.RefType()) {
        m_pTexture = texture;
    }
}

void zadTextureRenderResource::ReleaseRef()
{
    // fetch_sub returns the count before the decrement: with three references it gives 3 and the
    // texture stays. Textures not made by the manager, such as the static built-in ones, are
    // counted but never deleted here.
    if (m_refCount.fetch_sub(1) != 1 || !m_bManaged) {
        return;
    }
    // The last reference: the resource goes on the thread that owns the device.
    zadTextureRenderResource* texture = this;
    Render_GetCommandList().Record([texture]() {
        // The count is read again because the texture stays in the tables until its destructor
        // runs, so it can be found and referenced between the last release and this command. It is
        // then kept.
        if (texture->m_refCount.load() == 0) {
            texture->ReleaseResource();
            delete texture;
        }
    });
}

void zadTextureRenderResource::Bind()
{
    if (zadRHI::cState == nullptr) {
        return;
    }
    if (m_pTexture.RefType() != nullptr) {
        zadRHI::cState->BindTexture(m_pTexture.RefType());
        return;
    }
    // When the default has no device texture either, nothing is bound and the unit keeps what it
    // had.
    zadTextureRenderResource* fallback = Render_GetDefaultTexture();
    if (fallback != nullptr && fallback != this && fallback->m_pTexture.RefType() != nullptr) {
        zadRHI::cState->BindTexture(fallback->m_pTexture.RefType());
    }
}

void zadTextureRenderResource::GetPublishedPicture(int32& width, int32& height, bool& made) const
{
    // All three values are read under one lock, so a width is never paired with the height of
    // another publication.
    std::lock_guard<std::mutex> lock(m_publishedMutex);
    width = m_publishedWidth;
    height = m_publishedHeight;
    made = m_bPublishedMade;
}

zadTextureRenderResource::zadPublishedSizes zadTextureRenderResource::GetPublishedSizes() const
{
    std::lock_guard<std::mutex> lock(m_publishedMutex);
    return m_published;
}

void zadTextureRenderResource::PublishPicture(bool made)
{
    std::lock_guard<std::mutex> lock(m_publishedMutex);
    // Width and height are chosen separately. A 100 x 60 picture in 128 x 64 storage publishes 100
    // x 60; with picture sizes of 0 it publishes 128 x 64. m_published keeps the unmixed values,
    // so a reader can still tell that no picture size was recorded.
    m_publishedWidth = m_pictureWidth > 0 ? m_pictureWidth : m_width;
    m_publishedHeight = m_pictureHeight > 0 ? m_pictureHeight : m_height;
    m_bPublishedMade = made;
    m_published.m_iPictureWidth = m_pictureWidth;
    m_published.m_iPictureHeight = m_pictureHeight;
    m_published.m_iWidth = m_width;
    m_published.m_iHeight = m_height;
}

void zadTextureRenderResource::CreateFromImage(const zadImage& image, int32 wrap, int32 filter)
{
    if (image.GetDataLength() == 0) {
        zadTextureRenderResource* fallback = Render_GetDefaultTexture();
        // The default texture cannot borrow from itself, so an empty image leaves it as it was and
        // publishes nothing.
        if (fallback == this) {
            return;
        }
        m_wrap = fallback->m_wrap;
        m_filter = fallback->m_filter;
        m_pictureWidth = fallback->m_pictureWidth;
        m_pictureHeight = fallback->m_pictureHeight;
        m_width = fallback->m_width;
        m_height = fallback->m_height;
        m_format = fallback->m_format;
        // The default may have no device texture yet. This one then has none either, and the
        // picture is published as made all the same.
        SetDeviceTexture(fallback->m_pTexture.RefType());
        PublishPicture(true);
        return;
    }
    m_wrap = wrap;
    m_filter = filter;
    m_pictureWidth = image.m_pictureWidth;
    m_pictureHeight = image.m_pictureHeight;
    m_width = image.m_width;
    m_height = image.m_height;
    m_format = image.m_bAlpha ? RPF_RGBA8 : RPF_RGB8;
    // Without a device state the sizes and format are still recorded and published; only the
    // device texture is left as it was.
    if (zadRHI::cState != nullptr) {
        SetDeviceTexture(
            zadRHI::cState->Create2DTexture(image.GetData(), wrap, filter, m_format, 0, m_width, m_height, 1, 1));
    }
    PublishPicture(true);
}

void zadTextureRenderResource::CreateFromPixels(const void* pixels, int32 width, int32 height, int32 format, int32 wrap,
                                                int32 filter)
{
    // Raw pixels carry no separate picture size, so picture and storage sizes are the same here. A
    // null pixels pointer is allowed and is passed on to the device as it is.
    m_pictureWidth = m_width = width;
    m_pictureHeight = m_height = height;
    m_wrap = wrap;
    m_filter = filter;
    m_format = format;
    if (zadRHI::cState != nullptr) {
        SetDeviceTexture(zadRHI::cState->Create2DTexture(pixels, wrap, filter, format, 0, width, height, 1, 1));
    }
    PublishPicture(true);
}

void zadTextureRenderResource::CreateEmpty(int32 width, int32 height, int32 format, int32 wrap, int32 filter)
{
    CreateFromPixels(nullptr, width, height, format, wrap, filter);
}

void zadTextureRenderResource::Register()
{
    // m_name itself is rewritten, so from here on it equals the key in the table. Registering
    // again under a name already present leaves the earlier entry in place.
    m_name = zadTextureManagerLocal::Key(m_name.c_str());
    sTextureManager.AddTexture(m_name.c_str(), this);
}

//--------------------------------------------------------------------------------------------
// zadTextureManagerLocal
//--------------------------------------------------------------------------------------------

zadStr zadTextureManagerLocal::Key(const char* name)
{
    zadStr key(name != nullptr ? name : "");
    char* text = key.Data();
    // Only the bytes 'a' to 'z' change, by 32: 'a' (97) becomes 'A' (65). Digits, slashes and
    // bytes above 127 stay, so "gfx/cursor.png" becomes "GFX/CURSOR.PNG".
    for (int32 i = 0; i < key.Length(); ++i) {
        if (text[i] >= 'a' && text[i] <= 'z') {
            text[i] = char(text[i] - 32);
        }
    }
    return key;
}

void zadTextureManagerLocal::AddTexture(const char* name, zadTextureRenderResource* texture)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The name is used as given, while Find and LoadTexture upper-case theirs: an entry made with
    // small letters would not be found by them.
    const zadStr key(name);
    if (m_textures.Find(key) == nullptr) {
        m_textures.Add(key, texture);
    }
}

void zadTextureManagerLocal::AddFileTexture(const char* name, zadTextureRenderResource* texture)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const zadStr key(name);
    if (m_textures.Find(key) == nullptr) {
        m_fileTextures.Add(key, texture);
    }
}

void zadTextureManagerLocal::RemoveTexture(const zadStr& name)
{
    if (ShuttingDown()) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Only the entries go. The texture lives on for those who hold references, and a later
    // LoadTexture of the name makes a new one.
    m_textures.Remove(name);
    m_fileTextures.Remove(name);
}

void zadTextureManagerLocal::Forget(const zadStr& name, zadTextureRenderResource* texture)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Only this texture's own entries: after a restart another texture may carry the same name.
    for (Table* table : {&m_textures, &m_fileTextures}) {
        // Both tables are walked in full and matched by pointer, so an entry goes even if it
        // stands under another name than the texture's present one.
        for (auto it = table->begin(); it != table->end();) {
            Table::Node* node = &*it;
            // Steps on before the removal, because the iterator must not stand on a node that is
            // taken out.
            ++it;
            if (node->value == texture) {
                table->RemoveNode(node);
            }
        }
    }
}

zadTextureRenderResource* zadTextureManagerLocal::Find(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The pointer handed out is not counted; a caller that keeps it has to take a reference.
    Table::Node* node = m_textures.Find(Key(name));
    return node != nullptr ? node->value : nullptr;
}

uint64 zadTextureManagerLocal::CountFileTextures()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    uint64 count = 0;
    for (auto it = m_fileTextures.begin(); it != m_fileTextures.end(); ++it) {
        ++count;
    }
    return count;
}

zadTextureRenderResource* zadTextureManagerLocal::NewTexture(const zadStr& key, bool fileTexture)
{
    // Both callers hold m_lock and have just looked the key up in the main table, so the key is
    // new there. The count starts at zero: nothing deletes the texture until a first reference has
    // been taken and dropped again.
    zadTextureRenderResource* texture = new zadTextureRenderResource();
    texture->m_name = key;
    texture->m_bManaged = true;
    m_textures.Add(key, texture);
    if (fileTexture) {
        m_fileTextures.Add(key, texture);
    }
    texture->BeginInitResource();
    return texture;
}

void zadTextureManagerLocal::ReloadTextures()
{
    ZAD_ASSERT(!zad::cEngine->InGameThread());
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_textures.Clear();
    for (auto it = m_fileTextures.begin(); it != m_fileTextures.end(); ++it) {
        // The textures are refilled in place, so pointers and references held elsewhere stay valid
        // across the restart.
        zadTextureRenderResource* texture = it->value;
        zadImage image;
        image.LoadFromFile(texture->m_name.c_str());
        // A file that cannot be read now leaves its texture with the sizes and settings it had,
        // instead of turning it into the default's picture.
        if (image.GetDataLength() != 0) {
            texture->CreateFromImage(image, texture->m_wrap, texture->m_filter);
        }
    }
}

zadTextureRenderResource* zadTextureManagerLocal::LoadTexture(const zadStr& name, int32 wrap, int32 filter)
{
    const zadStr key = Key(name.c_str());
    zadImage image;
    zadTextureRenderResource* texture = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // The first request decides: a later one for the same name gets this texture with its
        // first wrap and filter, whatever it asks for.
        if (Table::Node* node = m_textures.Find(key)) {
            return node->value;
        }
        // The file is read under the lock, so two threads asking for one name get one texture.
        image.LoadFromFile(name.c_str());
        texture = NewTexture(key, true);
        // Done while the lock is still held, so another thread that finds the name in the table
        // already sees the sizes.
        if (!InMainThread() && Queues()) {
            // The sizes are known at once; the device texture comes with the queued command.
            if (image.GetDataLength() != 0) {
                texture->m_wrap = wrap;
                texture->m_filter = filter;
                texture->m_pictureWidth = image.m_pictureWidth;
                texture->m_pictureHeight = image.m_pictureHeight;
                texture->m_width = image.m_width;
                texture->m_height = image.m_height;
                texture->m_format = image.m_bAlpha ? RPF_RGBA8 : RPF_RGB8;
            } else {
                zadTextureRenderResource* fallback = Render_GetDefaultTexture();
                texture->m_wrap = fallback->m_wrap;
                texture->m_filter = fallback->m_filter;
                texture->m_pictureWidth = fallback->m_pictureWidth;
                texture->m_pictureHeight = fallback->m_pictureHeight;
                texture->m_width = fallback->m_width;
                texture->m_height = fallback->m_height;
                texture->m_format = fallback->m_format;
            }
            // made stays false until the queued CreateFromImage publishes again with true.
            texture->PublishPicture(false);
        }
    }
    // The main thread creates at once even while commands are being recorded; other threads do so
    // only when nothing would be queued.
    if (InMainThread() || !Queues()) {
        texture->CreateFromImage(image, wrap, filter);
    } else {
        zadTextureRef ref(texture);
        // The image is handed over rather than copied, as it is not read again here. The shared
        // pointer lets the command be copied without copying the pixels.
        zadSharedPtr<zadImage> copy(new zadImage(static_cast<zadImage&&>(image)));
        Render_GetCommandList().Record([ref, copy, wrap, filter]() { ref->CreateFromImage(*copy, wrap, filter); });
    }
    return texture;
}

zadTextureRenderResource* zadTextureManagerLocal::FindOrAddNamed(const zadStr& name, bool& made)
{
    // Lookup and entry happen under one lock, so of two threads asking for the same new name only
    // one gets made as true, and only that one fills the texture.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const zadStr key = Key(name.c_str());
    if (Table::Node* node = m_textures.Find(key)) {
        made = false;
        return node->value;
    }
    made = true;
    return NewTexture(key, false);
}

zadTextureRenderResource* zadTextureManagerLocal::CreateTextureFromImage(const zadImage& image, const zadStr& name,
                                                                         int32 wrap, int32 filter)
{
    bool made = false;
    zadTextureRenderResource* texture = FindOrAddNamed(name, made);
    // An existing texture is returned untouched: the image, wrap and filter given here are
    // ignored.
    if (!made) {
        return texture;
    }
    if (InGameThread() && Queues()) {
        zadTextureRef ref(texture);
        // A real copy, unlike in LoadTexture, because the image belongs to the caller and may be
        // gone when the command runs.
        zadSharedPtr<zadImage> copy(new zadImage(image));
        Render_GetCommandList().Record([ref, copy, wrap, filter]() { ref->CreateFromImage(*copy, wrap, filter); });
    } else {
        texture->CreateFromImage(image, wrap, filter);
    }
    return texture;
}

zadTextureRenderResource* zadTextureManagerLocal::CreateTextureFromPixels(const zadPixelBuffer& pixels,
                                                                          const zadStr& name, int32 width, int32 height,
                                                                          int32 format, int32 wrap, int32 filter)
{
    bool made = false;
    zadTextureRenderResource* texture = FindOrAddNamed(name, made);
    if (made) {
        // Capturing pixels by value shares the bytes and keeps them alive until the command is
        // done. They are not duplicated, so a holder that writes to them before then changes what
        // is uploaded.
        CreateOnRenderThread(texture, [pixels, width, height, format, wrap, filter](zadTextureRenderResource* t) {
            t->CreateFromPixels(pixels.IsValid() ? pixels.Get() : nullptr, width, height, format, wrap, filter);
        });
    }
    return texture;
}

zadTextureRenderResource* zadTextureManagerLocal::CreateEmptyTexture(const zadStr& name, int32 width, int32 height,
                                                                     int32 format, int32 wrap, int32 filter)
{
    bool made = false;
    zadTextureRenderResource* texture = FindOrAddNamed(name, made);
    // Nothing is published when the creation is queued: until the command runs, a new texture
    // reports sizes of 0 and not made, where LoadTexture gives its sizes at once.
    if (made) {
        CreateOnRenderThread(texture, [width, height, format, wrap, filter](zadTextureRenderResource* t) {
            t->CreateEmpty(width, height, format, wrap, filter);
        });
    }
    return texture;
}

//--------------------------------------------------------------------------------------------
// Built-in textures
//--------------------------------------------------------------------------------------------

void zadDefaultTexture::OnRHIInit()
{
    uint8* pixels = new uint8[64 * 64 * 4];
    std::memset(pixels, 255, 64 * 64 * 4);
    for (int32 row = 0; row < 64; ++row) {
        // Rows 0 to 31 clear the red byte in columns 0 to 31, the later rows in columns 32 to 63.
        // For row 40 and column 32 that is byte (40 * 64 + 32) * 4 = 10368.
        const int32 first = row < 32 ? 0 : 32;
        for (int32 x = first; x < first + 32; ++x) {
            pixels[(row * 64 + x) * 4] = 0;
        }
    }
    // Set again at each initialisation; Register turns it into "_DEFAULT", the key it is found
    // under.
    m_name = "_default";
    Register();
    m_wrap = RTW_REPEAT;
    m_filter = RTF_NEAREST;
    m_pictureWidth = m_pictureHeight = m_width = m_height = 64;
    m_format = RPF_RGBA8;
    if (zadRHI::cState != nullptr) {
        SetDeviceTexture(zadRHI::cState->Create2DTexture(pixels, RTW_REPEAT, RTF_NEAREST, RPF_RGBA8, 0, 64, 64, 1, 1));
    }
    PublishPicture(true);
    // Freed straight after the creation, so Create2DTexture has to be finished with the pixels
    // when it returns.
    delete[] pixels;
}

void zadColorTexture::OnRHIInit()
{
    uint8 pixels[16 * 4];
    // Sixteen pixels of four bytes fill the 4 x 4 texture; the fourth byte, 255, makes each
    // opaque.
    for (int32 i = 0; i < 16; ++i) {
        pixels[i * 4] = m_rgb[0];
        pixels[i * 4 + 1] = m_rgb[1];
        pixels[i * 4 + 2] = m_rgb[2];
        pixels[i * 4 + 3] = 255;
    }
    m_name = m_colorName;
    Register();
    m_wrap = RTW_CLAMP;
    m_filter = RTF_NEAREST;
    m_pictureWidth = m_pictureHeight = m_width = m_height = 4;
    m_format = RPF_RGBA8;
    if (zadRHI::cState != nullptr) {
        SetDeviceTexture(zadRHI::cState->Create2DTexture(pixels, RTW_CLAMP, RTF_NEAREST, RPF_RGBA8, 0, 4, 4, 1, 1));
    }
    PublishPicture(true);
}

void zadGlobalTexture::OnRHIInit()
{
    m_name = m_path;
    // Registered before the file is read, so the name is taken even if the file is missing, and
    // LoadTexture of this path returns this texture. It enters only the main table, so
    // ReloadTextures does not refill it; running this method again does.
    Register();
    zadImage image;
    // Reads from m_path, since Register has upper-cased m_name. With no image CreateFromImage is
    // not called, as it would copy the default's sizes and device texture and publish them as
    // made.
    image.LoadFromFile(m_path);
    if (image.GetDataLength() != 0) {
        CreateFromImage(image, m_globalWrap, m_globalFilter);
    }
}

namespace {
// Constructed in this order; each links itself at the front of the resource list.
zadGlobalRenderResource<zadDefaultTexture> sDefaultTexture;
// The textures keep the name or path as a bare pointer, so it has to last as long as they do;
// string literals last for the whole program.
zadGlobalRenderResource<zadColorTexture> sWhiteTexture("_white", 255, 255, 255);
zadGlobalRenderResource<zadColorTexture> sBlackTexture("_black", 0, 0, 0);
zadGlobalRenderResource<zadColorTexture> sWireframeMeshTexture("_wireframeMesh", 0, 128, 128);
zadGlobalRenderResource<zadColorTexture> sWireframeMeshSelectedTexture("_wireframeMeshSelected", 0, 255, 255);
zadGlobalRenderResource<zadGlobalTexture> sLoadingTexture("gfx/loading.png", RTW_CLAMP, RTF_LINEAR);
zadGlobalRenderResource<zadGlobalTexture> sCursorTexture("gfx/cursor.png", RTW_CLAMP, RTF_LINEAR);
} // namespace

// Never null, and CreateFromImage and LoadTexture rely on that by reading its fields unchecked.
// Its device texture can still be null before OnRHIInit has run.
zadTextureRenderResource* Render_GetDefaultTexture()
{
    return &sDefaultTexture;
}

zadTextureRenderResource* Render_GetWhiteTexture()
{
    return &sWhiteTexture;
}

zadTextureRenderResource* Render_GetBlackTexture()
{
    return &sBlackTexture;
}

// Returned as zadGlobalTexture, so that callers can reach GetPath and GetTexture.
zadGlobalTexture* Render_GetLoadingTexture()
{
    return &sLoadingTexture;
}

zadGlobalTexture* Render_GetCursorTexture()
{
    return &sCursorTexture;
}
