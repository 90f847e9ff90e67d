# The web build (emscripten). Float-to-integer conversions that saturate instead of trapping, and
# sign extension in one instruction (both WebAssembly 2.0, in every browser since 2021): without
# them each conversion of the board's nanosecond arithmetic is a guarded branch.
add_compile_options(-mnontrapping-fptoint -msign-ext)
add_link_options(-mnontrapping-fptoint -msign-ext)
