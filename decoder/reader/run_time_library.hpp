// Libraries the reader loads only when a stream first needs them, the
// resampler's and the loudness meter's: a process that never resamples or
// measures never loads them (nor the libraries they need), so it starts as
// fast as one built without them, and a statically linked converter needs
// no dynamic loader at its start.
#pragma once

#include <dlfcn.h>

// Points `call` at the library's function `name`; false where it has none.
template <typename Call>
bool look_up(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

// The calls `find` looks up in the library of run-time name `soname` (that
// of the version the build compiled against), `loaded` where it gave them
// all; the library then stays loaded to the process's end.
template <typename Calls, typename Find>
Calls load_calls(const char* soname, Find find) {
    Calls calls;
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return calls;
    calls.loaded = find(library, calls);
    if (!calls.loaded) dlclose(library);
    return calls;
}
