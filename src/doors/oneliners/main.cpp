// The one-liners door's program: configuration [/L | IRQ [DROPFILE]], as every kit door.
#include "oneliners/oneliners_door.h"

int main(int argc, char** argv) { oneliners::oneLinersMain(argc, argv); }
