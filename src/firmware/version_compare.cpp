/*
 * Compares two zero-terminated texts by walking both at once. Where both pointers sit on a digit,
 * the whole digit runs are compared as numbers; otherwise single bytes are compared. A difference
 * in leading zeros is only kept, to break a tie once both texts end.
 */
#include "firmware/version_compare.h"

namespace durori {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

int gzf_compare_versions(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  int zeros_decide = 0;  // first difference in leading zeros between equal runs
  for (;;) {
    if (is_digit(*p) && is_digit(*q)) {
      const unsigned char* p_start = p;
      const unsigned char* q_start = q;
      while (*p == '0') ++p;
      while (*q == '0') ++q;
      const long p_zeros = p - p_start;
      const long q_zeros = q - q_start;
      const unsigned char* p_digits = p;
      const unsigned char* q_digits = q;
      while (is_digit(*p)) ++p;
      while (is_digit(*q)) ++q;
      // Without leading zeros, the longer run is the larger number.
      const long p_length = p - p_digits;
      const long q_length = q - q_digits;
      // For "1.10" against "1.9" the runs are "10" and "9"; length 2 beats 1, so the result is 1.
      if (p_length != q_length) return p_length < q_length ? -1 : 1;
      for (long i = 0; i < p_length; ++i) {
        if (p_digits[i] != q_digits[i]) return p_digits[i] < q_digits[i] ? -1 : 1;
      }
      // Only the first such difference is kept; a later one cannot override it.
      if (zeros_decide == 0 && p_zeros != q_zeros) zeros_decide = p_zeros > q_zeros ? -1 : 1;
      continue;
    }
    if (*p != *q) return sign(static_cast<int>(*p) - static_cast<int>(*q));
    if (*p == '\0') return zeros_decide;
    ++p;
    ++q;
  }
}

}  // namespace durori
