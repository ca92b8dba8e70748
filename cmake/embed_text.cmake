# Writes the text of IN as one C++ raw string literal into OUT.
file(READ "${IN}" text)
file(WRITE "${OUT}.tmp" "R\"tillane_text(${text})tillane_text\"\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
