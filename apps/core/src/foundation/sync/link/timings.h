// The time limits of device sync's links and connections, in one record that the
// engine hands to every part; tests shorten them.
#pragma once

#include <chrono>

#include "runtime/time.h"

namespace foundation::sync::link {

struct Timings {
  runtime::Clock::duration admission = std::chrono::seconds(5);     // start of the task to the verdicts
  // Each of the peer's first two messages, its preamble and its Noise message, must come
  // within this of the moment it could be sent: a slow network still links (each is one
  // round trip), while a silent connection gives its place back long before the
  // admission limit.
  runtime::Clock::duration first_message = std::chrono::seconds(1);
  runtime::Clock::duration probe_period = std::chrono::seconds(10);  // between probes, first one after going up
  runtime::Clock::duration silence = std::chrono::seconds(30);       // after the last piece received
  runtime::Clock::duration probe_answer = std::chrono::seconds(2);   // after a probe the engine commanded
  runtime::Clock::duration connect = std::chrono::seconds(5);        // a LAN dial, from the start of the attempt
  runtime::Clock::duration accept_pause = std::chrono::milliseconds(200);  // after a failed accept
  // The engine's own: how long local changes gather before a push, how long a place that
  // failed rests, how soon after a lost link the remembered places are dialled again, and
  // how long the engine waits before trying transports that would not open.
  runtime::Clock::duration push_delay = std::chrono::milliseconds(300);
  runtime::Clock::duration rest = std::chrono::seconds(3);
  runtime::Clock::duration redial = std::chrono::seconds(3);
  runtime::Clock::duration reopen = std::chrono::seconds(30);
};

}  // namespace foundation::sync::link
