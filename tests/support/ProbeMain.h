// The start of every probe: a program a test runs on a real X server, which prints its steps for
// the test's log and says how it ended in its exit code.
#pragma once

#include "platform/ui/Application.h"

#include <cstdio>
#include <functional>

namespace taluvo::test {

// The exit code of a probe that found no X display: nobody could see its windows.
constexpr int kProbeNoDisplay = 3;

// Makes the application the probe's windows need and runs the probe in it: the probe's exit code,
// or kProbeNoDisplay, said on stdout, without running it.
inline int RunProbe(int& argc, char** argv, const std::function<int()>& probe)
{
    taluvo::ui::CUiApplication app(argc, argv);
    if (app.Headless()) {
        std::printf("no X display\n");
        return kProbeNoDisplay;
    }
    return probe();
}

} // namespace taluvo::test
