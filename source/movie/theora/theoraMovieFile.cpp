// The movie file stream.
#include "movie/theora/theoraMovieFile.h"

#include "framework/fileHandle.h"
#include "framework/kstring.h"
#include "platform/platformApp.h"

#include <ogg/ogg.h>

bool zadTheoraMovieFile::OpenTheoraFile(const char* name)
{
    // A null name becomes an empty one, so the path building and both warnings get a valid string;
    // an empty name is then refused before Open is tried.
    const char* shown = name != nullptr ? name : "";
    const zadStr path = MakeBasePath(shown);
    if (shown[0] == '\0' || !Open(path.c_str())) {
        zadPlatform::cApp->Warning("zadTheoraMovieFile::OpenTheoraFile: Could not open file '%s'\n", shown);
        return false;
    }
    if (m_dwSize == 0) {
        zadPlatform::cApp->Warning("zadTheoraMovieFile::OpenTheoraFile: Bad data size\n");
        Close();
        return false;
    }
    m_dwReadOffset = 0;
    return true;
}

bool zadTheoraMovieFile::ReadChunk(void* buffer)
{
    // The offset is compared first, so the subtraction cannot wrap when the position is at or past
    // the end.
    return m_dwReadOffset < m_dwSize && m_dwSize - m_dwReadOffset >= kTheoraChunkSize &&
           ReadUpToChunk(buffer) == kTheoraChunkSize;
}

uint32 zadTheoraMovieFile::ReadUpToChunk(void* buffer)
{
    if (!m_pHandle.IsValid() || m_dwReadOffset >= m_dwSize) {
        return 0;
    }
    const uint64 left = m_dwSize - m_dwReadOffset;
    const uint32 n = left < kTheoraChunkSize ? uint32(left) : kTheoraChunkSize;
    zadFileHandle* file = m_pHandle.Get();
    // Seeking before each read makes the result depend on m_dwReadOffset alone, which is why
    // ReadChunk can return the same bytes again. A failed seek or read gives 0, which ReadOggChunk
    // reports like the end of the file.
    if (!file->Seek(int64(m_dwReadOffset)) || !file->Read(buffer, n)) {
        return 0;
    }
    return n;
}

int zadTheoraMovieFile::ReadOggChunk(ogg_sync_state* sync)
{
    char* buffer = ogg_sync_buffer(sync, kTheoraChunkSize);
    if (buffer == nullptr) {
        return -1;
    }
    // The final part of a file, shorter than a chunk, is handed over as well.
    const uint32 count = ReadUpToChunk(buffer);
    if (count == 0) {
        return 0;
    }
    // A 10000-byte file is handed over as 4096, 4096 and 1808 bytes; the next call returns 0.
    m_dwReadOffset += count;
    if (ogg_sync_wrote(sync, long(count)) != 0) {
        return -1;
    }
    return 1;
}

void zadTheoraMovieFile::Close()
{
    m_pHandle.Reset();
    m_dwSize = 0;
    m_dwReadOffset = 0;
}
