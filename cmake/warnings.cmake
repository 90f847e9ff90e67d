# Warnings are errors everywhere, host and target.
add_compile_options(-Wall -Wextra -Werror)
# GCC 12 reports false -Wrestrict overlaps inside libstdc++'s string code at -O3 (GCC bug
# 105329), which breaks the Release (bench) build of code that is fine.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
# clang (the web and fuzz builds) calls a capture of a constexpr local needless where GCC wants
# it captured; the code builds warning-free with GCC, so that one warning is left to GCC.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-Wno-unused-lambda-capture)
endif()
