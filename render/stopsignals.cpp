/*
 * Swaps the handlers of three signals for one that only stores the signal's number, and keeps the
 * earlier actions so that the destructor can restore them; the caller polls the number and can
 * then end by that same signal.
 */
#include "stopsignals.h"

#include "outputfile.h"

#include <array>
#include <csignal>
#include <cstdlib>

namespace {

constexpr std::array StopSignalNumbers{SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_received = 0;
std::array<struct sigaction, StopSignalNumbers.size()> g_before{};
std::array<bool, StopSignalNumbers.size()> g_replaced{};

extern "C" void noteStop(int signal)
{
    g_received = signal;
}

} // namespace

StopSignals::StopSignals()
{
    // Output files set their handlers once, on the first temporary file: first, so that they do
    // not replace these later.
    OutputFile::catchTerminatingSignals();
    g_received = 0;
    for (std::size_t k = 0; k < StopSignalNumbers.size(); ++k) {
        g_replaced[k] = false;
        // A signal skipped here keeps its g_replaced flag false, so the destructor leaves it alone
        // too.
        if (sigaction(StopSignalNumbers[k], nullptr, &g_before[k]) != 0 || g_before[k].sa_handler == SIG_IGN)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = noteStop;
        sigemptyset(&action.sa_mask);
        g_replaced[k] = sigaction(StopSignalNumbers[k], &action, nullptr) == 0;
    }
}

StopSignals::~StopSignals()
{
    for (std::size_t k = 0; k < StopSignalNumbers.size(); ++k)
        if (g_replaced[k])
            sigaction(StopSignalNumbers[k], &g_before[k], nullptr);
}

int StopSignals::received()
{
    return g_received;
}

void StopSignals::endAsSignalled(int signal)
{
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // While blocked, a raised signal would only stay pending. The exit code below, 130 for SIGINT
    // (2), serves if the raise returns.
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}
