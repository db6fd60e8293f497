#include "codeclibs.h"

#include <dlfcn.h>

const char lzmaLibrary[] = "liblzma.so.5";
const char lzoLibrary[] = "liblzo2.so.2";
const char lz4Library[] = "liblz4.so.1";
const char zstdLibrary[] = "libzstd.so.1";

namespace {

// Opens the library and resolves names from it. A library with every name
// stays open for the life of the process: its functions stay in use.
class Loader {
  public:
    explicit Loader(const char *soname) {
        // RTLD_LOCAL: the library's names must not bind anything else the
        // host has loaded.
        handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    }
    template <class F> void bind(F &into, const char *name) {
        void *found = handle ? dlsym(handle, name) : nullptr;
        into = reinterpret_cast<F>(found);
        complete = complete && found;
    }
    bool whole() const { return handle && complete; }
    ~Loader() {
        if (handle && !complete) dlclose(handle);
    }

  private:
    void *handle = nullptr;
    bool complete = true;
};

} // namespace

// Each is made once, by the first caller (thread-safe static set-up).
const LzmaCalls *lzmaCalls() {
    static LzmaCalls calls;
    static const bool loaded = [] {
        Loader lib(lzmaLibrary);
        lib.bind(calls.aloneDecoder, "lzma_alone_decoder");
        lib.bind(calls.streamDecoder, "lzma_stream_decoder");
        lib.bind(calls.code, "lzma_code");
        lib.bind(calls.end, "lzma_end");
        return lib.whole();
    }();
    return loaded ? &calls : nullptr;
}

const LzoCalls *lzoCalls() {
    static LzoCalls calls;
    static const bool loaded = [] {
        Loader lib(lzoLibrary);
        lib.bind(calls.initV2, "__lzo_init_v2");
        lib.bind(calls.decompressSafe, "lzo1x_decompress_safe");
        return lib.whole();
    }();
    return loaded ? &calls : nullptr;
}

const Lz4Calls *lz4Calls() {
    static Lz4Calls calls;
    static const bool loaded = [] {
        Loader lib(lz4Library);
        lib.bind(calls.decompressSafe, "LZ4_decompress_safe");
        return lib.whole();
    }();
    return loaded ? &calls : nullptr;
}

const ZstdCalls *zstdCalls() {
    static ZstdCalls calls;
    static const bool loaded = [] {
        Loader lib(zstdLibrary);
        lib.bind(calls.decompress, "ZSTD_decompress");
        lib.bind(calls.isError, "ZSTD_isError");
        return lib.whole();
    }();
    return loaded ? &calls : nullptr;
}
