// zarnik1-render: the window's fractals, and those of IFS files, drawn without a window into PNG
// files. Exit status: 0 done, 1 failed at run time, 2 bad usage or input.

#include "options.h"
#include "picture.h"
#include "render.h"
#include "shards.h"
#include "stopsignals.h"
#include "systemfacts.h"

#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

int main(int argc, char *argv[])
{
    keepThreadsSmall();
    try {
        if (argc > 1 && std::string(argv[1]) == "merge")
            return runMerge(std::vector<std::string>(argv + 2, argv + argc), stdout, stderr);
        const ParsedCommandLine parsed = parseCommandLine(argc, argv);
        if (!parsed.options)
            return parsed.exitStatus;
        return run(*parsed.options, stdout, stderr);
    } catch (const Stopped &stopped) {
        // The picture's temporary file is gone with run()'s frame; the checkpoint stays.
        std::fprintf(stderr, "zarnik1-render: %s\n", stopped.what());
        StopSignals::endAsSignalled(stopped.signal());
    } catch (const RenderError &error) {
        std::fprintf(stderr, "zarnik1-render: %s\n", error.what());
        return error.status();
    } catch (const std::system_error &error) {
        // A thread the system would not start: the user can ask for fewer.
        if (error.code() == std::errc::resource_unavailable_try_again)
            std::fprintf(stderr,
                         "zarnik1-render: the system would not start another thread (%s): give fewer with --threads\n",
                         error.what());
        else
            std::fprintf(stderr, "zarnik1-render: %s\n", error.what());
        return RenderError::RunTime;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "zarnik1-render: %s\n", error.what());
        return RenderError::RunTime;
    }
}
