#pragma once
// The X server's test extension (XTest), loaded at run time: only its shared library is needed, not its
// headers. It stays loaded: it registered hooks with the display that run when the display closes.
#include <dlfcn.h>

// Xlib's display, declared as Xlib does (its header's macros would clash with what follows it in a test).
typedef struct _XDisplay Display;

namespace movara::test {

struct XTestInput {
    using Motion = int (*)(Display*, int, int, int, unsigned long);
    using Button = int (*)(Display*, unsigned, int, unsigned long);
    using Key = int (*)(Display*, unsigned, int, unsigned long);
    Motion motion = nullptr;
    Button button = nullptr;
    Key key = nullptr;
    // Whether the extension's library and its three fake-event calls were found.
    bool load()
    {
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!xtst)
            return false;
        motion = reinterpret_cast<Motion>(dlsym(xtst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<Button>(dlsym(xtst, "XTestFakeButtonEvent"));
        key = reinterpret_cast<Key>(dlsym(xtst, "XTestFakeKeyEvent"));
        return motion && button && key;
    }
};

} // namespace movara::test
