# Turns a scene file into a C++ source that holds its bytes (each cast to char: UTF-8 text has
# bytes above 0x7f, which would not fit a char without the cast).
file(READ ${IN} bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "char(0x\\1)," bytes "${bytes}")
file(WRITE ${OUT} "// Generated from the default scene; do not edit.\n#include <string_view>\nnamespace platform::sim {\nstatic const char kBytes[] = {${bytes} 0};\nextern const std::string_view kDefaultScene(kBytes, sizeof(kBytes) - 1);\n}\n")
