// Temporary files removed when the program is stopped by SIGINT, SIGTERM or SIGHUP, before it
// dies of the signal. A signal the program was started with ignored stays ignored.
#pragma once

#include <string>

#include <signal.h>

namespace ostrelfiles {

// Blocks the three signals while it lives, so that a file created and registered in its scope is
// never left between the two steps.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

// Registers path (and the SQLite journal, log and index names beside it) for removal on those
// signals; installs the handlers on first use. Answers a slot for forgetTemporary, or -1 when all
// slots are taken (the file is then only removed by its owner).
int rememberTemporary(const std::string& path);
void forgetTemporary(int slot);

} // namespace ostrelfiles
