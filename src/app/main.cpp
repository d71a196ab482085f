// Entry point of zelvanor: the command line, then the show.
#include <SDL.h>

#include <cstdio>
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
            std::fprintf(stderr, "zelvanor: %s\n\n%s", parsed.error.c_str(),
                         zel::usageText("zelvanor").c_str());
            return zel::kExitUsage;
        case zel::CommandLineAction::Run:
            break;
    }
    int code = zel::runShow(parsed.line);
    SDL_Quit();
    return code;
}
