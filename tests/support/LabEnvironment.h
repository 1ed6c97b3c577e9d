// Whether this process runs in the host namespace of a namespace lab
// (tests/lab/lab.sh). Tests that send multicast refuse to run anywhere else,
// so that nothing they send can leave through an interface of the machine.
#pragma once

#include <string>

namespace tfmtest {

// Empty inside a lab's host namespace; otherwise the reason why not.
std::string WhyNotInsideTheLab();

// True inside a lab; otherwise tells on standard error how the program is
// run through the lab, and returns false.
bool InsideTheLabOrExplain(const char* program);

}  // namespace tfmtest
