// The movie player's file: a read-only stream over a loose ".ogv" file under the base path that
// hands the file to the Ogg layer in chunks of kTheoraChunkSize bytes. Movie files are not
// package members. One thread at a time (the decode task).
#pragma once

#include "framework/bufferStream.h"

#include <ogg/ogg.h>

constexpr uint32 kTheoraChunkSize = 4096;

class zadTheoraMovieFile : public zadBufferStreamFileRead {
public:
    zadTheoraMovieFile() = default;
    ~zadTheoraMovieFile() override = default;

    // Opens MakeBasePath(name). Warns "Could not open file '<name as passed>'" when it does not
    // open, "Bad data size" when it is empty; true when open and not empty.
    bool OpenTheoraFile(const char* name);
    // Reads exactly kTheoraChunkSize bytes at the stream position into buffer without moving the
    // position; false when the read fails or comes back short (the end of the file).
    bool ReadChunk(void* buffer);
    // Hands the next chunk to the sync state: 1 on success (the position advances), 0 at the end
    // of the file, -1 when the sync state gives no buffer or refuses the bytes. The final, shorter
    // part of a file is handed over too.
    int ReadOggChunk(ogg_sync_state* sync);
    // Drops the file (the handle closes with its last reference).
    void Close();

private:
    // Reads up to kTheoraChunkSize bytes at the position; the count read (0 at the end).
    uint32 ReadUpToChunk(void* buffer);
};
