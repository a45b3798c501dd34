#pragma once

// SIGINT, SIGTERM and SIGHUP as a request to stop, for a drawing that keeps a checkpoint: rather
// than end the program at once, they set a flag that the drawing reads between its blocks, so that
// it can save where it stands first. A signal the program was started with ignored (a hang-up
// under nohup) stays ignored.

class StopSignals
{
public:
    StopSignals();
    // Puts back what the signals did before.
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // The signal that asked the program to stop, or 0.
    static int received();

    // Ends the program as the signal would have ended it without a handler.
    [[noreturn]] static void endAsSignalled(int signal);
};
