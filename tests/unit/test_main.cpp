// The test program's entry point: the thread that runs the tests is the main
// thread of the dispatcher, as the program's own main thread is.
#include <gtest/gtest.h>

#include "MainLoop.h"

int main(int argc, char** argv) {
  tk::InitMainThread();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
