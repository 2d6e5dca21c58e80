// The progress line of a long run of --all: one line on standard error,
// from a second into the run, redrawn at most ten times a second — the
// input, the bytes read of its size, the pairs answered, the rate and the
// time left — and taken off again before any message and at the end, so
// that nothing of it stays in the terminal's text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rangestats {

// Starts a run, with the line (on) or without it.
void progress_begin(bool on);

// Whether this run shows the line.
bool progress_on();

// The next input: its name, and the bytes left of it (-1: not known).
void progress_input(const char* name, std::int64_t size);

// `bytes` more read of the input, and `pairs` answered in all so far:
// the line is redrawn when it is due.
void progress_read(std::size_t bytes, std::uint64_t pairs);

// Takes the line off, if it is shown.
void progress_clear();

}  // namespace rangestats
