// Entry point of zelvanor: the command line, then the show.
#include <SDL.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/CommandLine.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    zel::ParsedCommandLine parsed = zel::parseCommandLine(args);
    switch (parsed.action) {
        case zel::CommandLineAction::Help:
            std::fputs(zel::usageText("zelvanor").c_str(), stdout);
            return zel::kExitOk;
        case zel::CommandLineAction::Version:
            std::printf("zelvanor %s\n", ZEL_VERSION);
            return zel::kExitOk;
        case zel::CommandLineAction::Error:
            std::fprintf(stderr, "zelvanor: %s (zelvanor --help lists the options)\n",
                         parsed.error.c_str());
            return zel::kExitUsage;
        case zel::CommandLineAction::Run:
            break;
    }
    for (const std::string& warning : parsed.warnings)
        std::fprintf(stderr, "zelvanor: %s\n", warning.c_str());
    int code = zel::kExitFailure;
    // The last guard: every load and set-up fails on its own with a line naming what it was
    // doing; whatever still throws ends the run as a failure, never as an abort.
    try {
        code = zel::runShow(parsed.line);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zelvanor: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvanor: %s\n", e.what());
    }
    SDL_Quit();
    return code;
}
