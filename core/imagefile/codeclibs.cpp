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

// Resolves each of the calls' members by its name from `lib`.
template <class Calls> void bindAll(Loader &, Calls &) {}
template <class Calls, class F, class... Rest>
void bindAll(Loader &lib, Calls &calls, F Calls::*member, const char *name, Rest... rest) {
    lib.bind(calls.*member, name);
    bindAll(lib, calls, rest...);
}

// The library's calls, once it is loaded and all of them found; or none.
template <class Calls> struct Loaded {
    Calls calls{};
    bool whole = false;
    const Calls *get() const { return whole ? &calls : nullptr; }
};
template <class Calls, class... Members>
Loaded<Calls> load(const char *soname, Members... members) {
    Loaded<Calls> loaded;
    Loader lib(soname);
    bindAll(lib, loaded.calls, members...);
    loaded.whole = lib.whole();
    return loaded;
}

} // namespace

// Each is made once, by the first caller (thread-safe static set-up).
const LzmaCalls *lzmaCalls() {
    static const auto lib = load<LzmaCalls>(
        lzmaLibrary, &LzmaCalls::aloneDecoder, "lzma_alone_decoder", &LzmaCalls::streamDecoder,
        "lzma_stream_decoder", &LzmaCalls::code, "lzma_code", &LzmaCalls::end, "lzma_end");
    return lib.get();
}

const LzoCalls *lzoCalls() {
    static const auto lib = load<LzoCalls>(lzoLibrary, &LzoCalls::initV2, "__lzo_init_v2",
                                           &LzoCalls::decompressSafe, "lzo1x_decompress_safe");
    return lib.get();
}

const Lz4Calls *lz4Calls() {
    static const auto lib =
        load<Lz4Calls>(lz4Library, &Lz4Calls::decompressSafe, "LZ4_decompress_safe");
    return lib.get();
}

const ZstdCalls *zstdCalls() {
    static const auto lib = load<ZstdCalls>(zstdLibrary, &ZstdCalls::decompress, "ZSTD_decompress",
                                            &ZstdCalls::isError, "ZSTD_isError");
    return lib.get();
}
