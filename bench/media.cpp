// The music player's buffered file stream and the asynchronous results beside the usual
// alternatives, in one run:
//  - reading a 50 MB file through RW_FromBufferedFile in the mixer's request sizes (vorbisfile's
//    2 KiB stream reads, 4 KiB, its 64 KiB seek chunks), against SDL's own stdio stream
//    (SDL_RWFromFP) over the same file; "freads" per pass are counted: this program defines fread,
//    counting each call (SDL's included) before passing it on to the C library's;
//  - the wake-up from zadPromise::SetValue on another thread to zadFuture::Get, against
//    std::promise/std::future; both threads hand over one value per iteration.
#include "audio/sdl/musicSDL.h"
#include "core/async.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <dlfcn.h>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Every fread of the process, SDL's stdio stream's included (the executable's definition comes
// first in the symbol lookup), counted and passed on.
static std::atomic<size_t> sMediaFreads{0};

extern "C" size_t fread(void* buffer, size_t size, size_t count, FILE* file)
{
    using freadFn = size_t (*)(void*, size_t, size_t, FILE*);
    static const freadFn sMediaRealFread = reinterpret_cast<freadFn>(dlsym(RTLD_NEXT, "fread"));
    sMediaFreads.fetch_add(1, std::memory_order_relaxed);
    return sMediaRealFread(buffer, size, count, file);
}

namespace {

constexpr size_t kMediaBenchFileSize = 50u * 1000u * 1000u;

// The 50 MB file, made once and removed at exit.
const std::string& MediaBenchFile()
{
    static std::string path;
    if (path.empty()) {
        char pattern[] = "/tmp/zadbench-media-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) {
            std::abort();
        }
        path = pattern;
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) {
            block[i] = char(i * 131u);
        }
        for (size_t done = 0; done < kMediaBenchFileSize; done += block.size()) {
            const size_t n = std::min(block.size(), kMediaBenchFileSize - done);
            if (write(fd, block.data(), n) != ssize_t(n)) {
                std::abort();
            }
        }
        close(fd);
        std::atexit([] { unlink(path.c_str()); });
    }
    return path;
}

void MediaReadAll(benchmark::State& state, bool buffered)
{
    const size_t request = size_t(state.range(0));
    std::vector<char> out(request);
    size_t requests = 0;
    size_t reads = 0;
    for (auto _ : state) {
        FILE* file = fopen(MediaBenchFile().c_str(), "rb");
        if (file == nullptr) {
            state.SkipWithError("cannot open the file");
            return;
        }
        const size_t freadsBefore = sMediaFreads.load(std::memory_order_relaxed);
        SDL_RWops* stream = buffered ? RW_FromBufferedFile(file, true) : SDL_RWFromFP(file, SDL_TRUE);
        size_t total = 0;
        while (const size_t n = SDL_RWread(stream, out.data(), 1, request)) {
            total += n;
            ++requests;
        }
        SDL_RWclose(stream);
        reads += sMediaFreads.load(std::memory_order_relaxed) - freadsBefore;
        if (total != kMediaBenchFileSize) {
            state.SkipWithError("short read");
        }
    }
    state.counters["requests"] = double(requests) / double(state.iterations());
    state.counters["freads"] = double(reads) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMediaBenchFileSize));
}

void BM_BufferedMusicStream(benchmark::State& state)
{
    MediaReadAll(state, true);
}
BENCHMARK(BM_BufferedMusicStream)->Arg(2048)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_SDLStdioStream(benchmark::State& state)
{
    MediaReadAll(state, false);
}
BENCHMARK(BM_SDLStdioStream)->Arg(2048)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

// One value per iteration from a worker thread: the worker waits for the request on a condition
// variable (the same for both), then sets the value; the benchmark thread blocks in Get, and the
// promise lives until the worker has left SetValue.
template <typename Promise, typename Future, typename MakeFuture>
void MediaWake(benchmark::State& state, MakeFuture makeFuture)
{
    std::mutex lock;
    std::condition_variable wake;
    Promise* request = nullptr;
    bool stop = false;
    int64_t done = 0;
    std::thread worker([&] {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            wake.wait(held, [&] { return request != nullptr || stop; });
            if (request == nullptr) {
                return;
            }
            Promise* promise = request;
            request = nullptr;
            held.unlock();
            promise->set_value_or(1);
            held.lock();
            ++done;
            wake.notify_all();
        }
    });
    int64_t handed = 0;
    for (auto _ : state) {
        Promise promise;
        Future future = makeFuture(promise);
        {
            std::lock_guard<std::mutex> held(lock);
            request = &promise;
        }
        wake.notify_all();
        benchmark::DoNotOptimize(future.get());
        ++handed;
        std::unique_lock<std::mutex> held(lock);
        wake.wait(held, [&] { return done == handed; });
    }
    {
        std::lock_guard<std::mutex> held(lock);
        stop = true;
    }
    wake.notify_all();
    worker.join();
}

struct MediaZadPromise {
    zadPromise<int> inner;
    void set_value_or(int v) { inner.SetValue(v); }
};
struct MediaZadFuture {
    zadFuture<int> inner;
    int get() { return inner.Get(); }
};
struct MediaStdPromise {
    std::promise<int> inner;
    void set_value_or(int v) { inner.set_value(v); }
};

void BM_PromiseWakeUp(benchmark::State& state)
{
    MediaWake<MediaZadPromise, MediaZadFuture>(state,
                                               [](MediaZadPromise& p) { return MediaZadFuture{p.inner.GetFuture()}; });
}
BENCHMARK(BM_PromiseWakeUp)->UseRealTime();

void BM_StdPromiseWakeUp(benchmark::State& state)
{
    MediaWake<MediaStdPromise, std::future<int>>(state, [](MediaStdPromise& p) { return p.inner.get_future(); });
}
BENCHMARK(BM_StdPromiseWakeUp)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
