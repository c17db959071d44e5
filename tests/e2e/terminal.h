// Runs one program on a pseudo-terminal of its own, as a person at a
// terminal would: the program's controlling terminal is a fresh pty, its
// standard input is that terminal, its standard output and standard error are
// pipes of their own. Once the prompt has shown on the terminal the typed
// bytes are written to it in one piece; everything the terminal shows and
// everything on the two pipes is collected until the program has ended.
#pragma once

#include <string>

enum class TerminalMode {
    // The terminal as a new pty comes: canonical, echo on, the usual special
    // characters (^D end of input, DEL erase, ^U kill, ^V literal next, ...).
    standard,
    // Every byte typed reaches the reader as it was typed: all special
    // characters disabled and no input translation (no CR to NL, no 8th bit
    // stripped, no flow control). The line end is still NL, since the reader
    // keeps canonical mode.
    literal,
};

struct Launch {
    std::string program;
    std::string prompt;         // typing starts once this has shown on the terminal
    std::string typed;          // written to the terminal as is, line end included
    TerminalMode mode = TerminalMode::standard;
    bool stdout_closed = false;  // the program starts with descriptor 1 closed
    std::string preload;         // LD_PRELOAD for the program; empty for none
    int timeout_ms = 5000;
};

struct Outcome {
    std::string failure;     // what went wrong in running the program; empty if nothing
    bool timed_out = false;  // killed because it did not end in time
    bool exited = false;     // ended through exit rather than by a signal
    int status = -1;         // its exit status when it exited
    bool typed = false;      // the prompt showed and the typed bytes were written
    std::string out;         // bytes on standard output
    std::string err;         // bytes on standard error
    std::string terminal;    // bytes the terminal showed (read from the master side)
};

Outcome run_on_terminal(const Launch &launch);
