# Turns a scene file into a C++ source that holds its bytes.
file(READ ${IN} bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE ${OUT} "// Generated from the default scene; do not edit.\n#include <string_view>\nnamespace platform::sim {\nstatic const char kBytes[] = {${bytes} 0};\nextern const std::string_view kDefaultScene(kBytes, sizeof(kBytes) - 1);\n}\n")
