// The pages of the promise bench: five shapes whose changing value sits in the middle of the
// watched part or at one of its edges, with text outside the part that changes at every answer,
// and each page's value changing on a schedule of its own.
#pragma once

#include <string>
#include <vector>

namespace taluvo::bench {

struct SPageShape {
    const char* name;
    const char* start; // the start text
    const char* stop; // the stop text; empty: to the page's end
};

// The shapes, by number.
const std::vector<SPageShape>& PageShapes();

struct SScheduledPage {
    int id = 0; // its row's id, from 1
    int shape = 0;
    int intervalMinutes = 1;
    double changeSeconds = 60; // its value changes this often, on the simulated clock
    double phaseSeconds = 0;
};

// count pages: each shape with each of the intervals 1, 2, 5 and 10 minutes in turn, changing every
// one and a half intervals (so about one check in three sees no change), each at its own phase.
std::vector<SScheduledPage> SchedulePages(int count);

// The page's version at the simulated second since the start.
long long PageVersion(const SScheduledPage& page, double simulatedSeconds);

// The body of a page of shape whose value is of version, with noise (a number that differs at every
// answer) before the watched part and, with a stop text, after it.
std::string PageBody(int shape, long long version, long long noise);

// What the program watches of body: everything after the start text up to the stop text, or to the
// end without one; empty when either is missing.
std::string WatchedPart(const std::string& body, const SPageShape& shape);

} // namespace taluvo::bench
