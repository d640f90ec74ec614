#pragma once

// Settings of the process that must be made before the application object
// exists. What the user set in the environment is left alone.
class ProcessDefaults
{
public:
    static const int kOwnMappingBytes = 256 * 1024;

    // The window draws with the raster engine and its pages need no OpenGL.
    // Qt's GLX integration would still load the system's OpenGL driver;
    // without a GPU that is Mesa's software renderer with LLVM, about 50 MB
    // resident for nothing. QT_XCB_GL_INTEGRATION=none keeps it out.
    // The allocator keeps two arenas (MALLOC_ARENA_MAX=2) and maps blocks
    // of kOwnMappingBytes and more on their own (MALLOC_MMAP_THRESHOLD_)
    // unless the environment names a number.
    // The pages' scripts run in the script engine's interpreter
    // (JSC_useJIT=false) unless the environment names JSC_useJIT.
    static void apply();

    // Once the application object and the window's web page exist, what
    // apply() put into the environment has been read. It leaves the
    // environment then, so that the programs started from here (the
    // applications, the browser, the mail program) get the session's own:
    // an application started with QT_XCB_GL_INTEGRATION=none would find no
    // OpenGL. Values the user set stay.
    static void releaseFromEnvironment();
};
