// A pause of the calling thread for a number of milliseconds: the pacing of
// the workers' datagrams and their polling while they start and stop.
// Thread-safe: it touches nothing but the calling thread.
#pragma once

#include <chrono>
#include <thread>

namespace durori {

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace durori
