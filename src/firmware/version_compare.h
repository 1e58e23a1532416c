// Version texts as people read them, for the firmware match: runs of digits
// compare as numbers (1.10 is above 1.9, 2.0 above 1.9), every other byte
// compares by its value, and a text that ends first sorts first. Two texts
// compare equal only when they are the same bytes: when all runs agree in
// value, the first pair of runs that differ in leading zeros decides (the
// run with more of them sorts first, so 1.01 is below 1.1). The result is
// therefore a total order, and no two different texts each sort below the
// other.
//
// No state, no allocation; any run length is compared without overflow.
#pragma once

namespace durori {

// Negative when a sorts before b, zero when the texts are equal, positive
// when a sorts after b.
int gzf_compare_versions(const char* a, const char* b);

}  // namespace durori
