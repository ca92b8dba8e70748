#include "shell/app.h"

int main(int argc, char** argv) { return tillane::shell::run_app(argc, argv); }
