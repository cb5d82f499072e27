// The shared object of zxcvbn's C library (Debian's libzxcvbn0), carried in
// the module as bytes: Debian ships its static archive built without -fPIC,
// which no shared object can link, and the module must need nothing that a
// user's machine lacks. audit.cpp loads these bytes when the first audit
// runs. The path comes from CMakeLists.txt.
#ifndef OMBRIX_ZXCVBN_LIBRARY_PATH
#error "OMBRIX_ZXCVBN_LIBRARY_PATH must name zxcvbn's shared object"
#endif

__asm__(
    ".pushsection .rodata.ombrix_zxcvbn, \"a\"\n"
    ".balign 64\n"
    ".globl ombrix_zxcvbn_library\n"
    ".hidden ombrix_zxcvbn_library\n"
    "ombrix_zxcvbn_library:\n"
    ".incbin \"" OMBRIX_ZXCVBN_LIBRARY_PATH "\"\n"
    ".globl ombrix_zxcvbn_library_end\n"
    ".hidden ombrix_zxcvbn_library_end\n"
    "ombrix_zxcvbn_library_end:\n"
    ".popsection\n");
