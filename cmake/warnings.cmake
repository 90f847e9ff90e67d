# Warnings are errors everywhere, host and target.
add_compile_options(-Wall -Wextra -Werror)
