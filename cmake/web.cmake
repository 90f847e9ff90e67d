# The web build (emscripten). The virtual board stops the firmware on a halt, a fault or a power
# cut by throwing through it, so everything but the firmware is built with WebAssembly
# exceptions; the firmware keeps its own -fno-exceptions (tipctl_add_firmware).
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)
# Float-to-integer conversions that saturate instead of trapping, and sign extension in one
# instruction (both WebAssembly 2.0, in every browser since 2021): without them each conversion of
# the board's nanosecond arithmetic is a guarded branch.
add_compile_options(-mnontrapping-fptoint -msign-ext)
add_link_options(-mnontrapping-fptoint -msign-ext)
