// Process entry: everything happens in run_entry (entry.cpp).
#include "app/entry.h"

int main(int argc, char** argv) { return tavoln::ui::run_entry(argc, argv); }
