# Writes a C++ source that defines a byte array with the contents of a file.
#   cmake -DIN=file -DOUT=file.cpp -DNAME=SYMBOL -DHEADER=dir/header.hpp -P embed.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
# Sixteen bytes a line (CMake regexes have no counted repeats).
string(REGEX REPLACE "(................................)" "\\1\n  " body "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${body}")
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN}; do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "extern const unsigned char ${NAME}[] = {\n  ${body}\n};\n"
  "extern const unsigned int ${NAME}_LEN = ${bytes};\n")
file(RENAME "${OUT}.tmp" "${OUT}")
