/* The window module's bytes, placed in the program's read-only data by the assembler. */
__asm__(
    ".section .rodata.zx_window_module,\"a\",@progbits\n"
    ".balign 64\n"
    ".globl zx_window_module_begin\n"
    ".hidden zx_window_module_begin\n"
    "zx_window_module_begin:\n"
    ".incbin \"" ZX_WINDOW_BLOB
    "\"\n"
    ".globl zx_window_module_end\n"
    ".hidden zx_window_module_end\n"
    "zx_window_module_end:\n"
    ".previous\n");
