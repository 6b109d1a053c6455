// The till's entry.
#include "app/run.hpp"

int main(int argc, char** argv) { return qpos::app::run(argc, argv); }
