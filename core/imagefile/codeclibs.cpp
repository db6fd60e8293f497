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

// The library's calls with `bindAll` resolving them, once the library is
// loaded and all of them found; or none.
template <class Calls> struct Loaded {
    Calls calls{};
    bool whole = false;
};
template <class Calls, class F> Loaded<Calls> load(const char *soname, F bindAll) {
    Loaded<Calls> loaded;
    Loader lib(soname);
    bindAll(lib, loaded.calls);
    loaded.whole = lib.whole();
    return loaded;
}

} // namespace

// Each is made once, by the first caller (thread-safe static set-up).
const LzmaCalls *lzmaCalls() {
    static const auto lib = load<LzmaCalls>(lzmaLibrary, [](Loader &l, LzmaCalls &c) {
        l.bind(c.aloneDecoder, "lzma_alone_decoder");
        l.bind(c.streamDecoder, "lzma_stream_decoder");
        l.bind(c.code, "lzma_code");
        l.bind(c.end, "lzma_end");
    });
    return lib.whole ? &lib.calls : nullptr;
}

const LzoCalls *lzoCalls() {
    static const auto lib = load<LzoCalls>(lzoLibrary, [](Loader &l, LzoCalls &c) {
        l.bind(c.initV2, "__lzo_init_v2");
        l.bind(c.decompressSafe, "lzo1x_decompress_safe");
    });
    return lib.whole ? &lib.calls : nullptr;
}

const Lz4Calls *lz4Calls() {
    static const auto lib = load<Lz4Calls>(lz4Library, [](Loader &l, Lz4Calls &c) {
        l.bind(c.decompressSafe, "LZ4_decompress_safe");
    });
    return lib.whole ? &lib.calls : nullptr;
}

const ZstdCalls *zstdCalls() {
    static const auto lib = load<ZstdCalls>(zstdLibrary, [](Loader &l, ZstdCalls &c) {
        l.bind(c.decompress, "ZSTD_decompress");
        l.bind(c.isError, "ZSTD_isError");
    });
    return lib.whole ? &lib.calls : nullptr;
}
