# The web build (emscripten). The virtual board stops the firmware on a halt, a fault or a power
# cut by throwing through it, so everything but the firmware is built with WebAssembly
# exceptions; the firmware keeps its own -fno-exceptions (tipctl_add_firmware).
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)
