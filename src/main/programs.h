#pragma once

// The programs' entries. Each has an executable of its own; where the
// container image's size counts, one executable holds both and answers to
// the name it was started by (src/container/one_program.cc).

// The daemon (src/main/main.cc).
int daemonMain(int argc, char** argv);

// The container image's entry and health check (src/container/entry_main.cc).
int containerMain(int argc, char** argv);
