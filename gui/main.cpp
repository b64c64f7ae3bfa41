#include "KT3DConfig.h"

int main(int argc, char** argv) { return kt3gui::RunConsole(argc, argv); }
