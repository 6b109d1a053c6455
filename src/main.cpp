// The till's entry. QPOS_VERSION is given by the build, from the VERSION
// file, so a second build of the same sources can report another one.
#include "app/run.hpp"

int main(int argc, char** argv) { return qpos::app::run(argc, argv, QPOS_VERSION); }
