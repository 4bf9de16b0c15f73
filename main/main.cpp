#include "main/tavrin-mac.h"

int main(int argc, char** argv) { tavrin::start(argc, argv); }
