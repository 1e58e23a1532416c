// Counts the allocations of a test binary: linking this replaces the global
// operator new, so a test can show that a path allocates nothing.
#pragma once

namespace durori::testing {

// Allocations made through operator new since the program started.
long allocations_so_far();
// Those made by the calling thread.
long allocations_on_this_thread();

}  // namespace durori::testing
