#pragma once

#include <string>

// The test process's own threads.
namespace testsupport {

// How many threads of this process carry the name (as set with pthread_setname_np, at most 15
// characters).
int threadsNamed(const std::string& name);

} // namespace testsupport
