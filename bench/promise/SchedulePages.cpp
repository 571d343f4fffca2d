/*
 * Builds the simulated pages of the promise bench and cuts out the part a watcher compares.
 * SchedulePages gives each page a shape, a change period and a phase. PageVersion turns simulated
 * seconds into that page's version. PageBody renders the version inside noise that differs per
 * answer. WatchedPart keeps only the text between the shape's start and stop, so only version
 * changes show.
 */
#include "bench/promise/SchedulePages.h"

#include <cmath>

namespace taluvo::bench {

const std::vector<SPageShape>& PageShapes()
{
    static const std::vector<SPageShape> shapes = {
        { "middle", "Value:", "</p>" }, // the value inside the part, text on both sides
        { "before stop", "Price:", "EUR" }, // "Price: 41EUR"
        { "last digit", "Version ", "</span>" }, // "Version 3.2.1</span>"
        { "one char", "Stock: ", " left" }, // "Stock: 5 left"
        { "page end", "count=", "" }, // "count=1041", nothing after it
    };
    return shapes;
}

std::vector<SScheduledPage> SchedulePages(int count)
{
    static const int intervals[] = { 1, 2, 5, 10 };
    const int shapes = static_cast<int>(PageShapes().size());
    std::vector<SScheduledPage> pages;
    for (int i = 0; i < count; ++i) {
        SScheduledPage page;
        page.id = i + 1;
        page.shape = i % shapes;
        // Each interval is used for one full run of the five shapes; for example, i = 7 gets shape
        // 2, interval 2, changeSeconds 180 and phase fmod(259, 180) = 79.
        page.intervalMinutes = intervals[(i / shapes) % 4];
        page.changeSeconds = page.intervalMinutes * 90.0;
        page.phaseSeconds = std::fmod(i * 37.0, page.changeSeconds);
        pages.push_back(page);
    }
    return pages;
}

long long PageVersion(const SScheduledPage& page, double simulatedSeconds)
{
    // With phase 79 and period 180, version 0 lasts until second 101, and version 1 follows.
    return static_cast<long long>(std::floor((simulatedSeconds + page.phaseSeconds) / page.changeSeconds));
}

std::string PageBody(int shape, long long version, long long noise)
{
    const std::string before = "<html><body><!-- answer " + std::to_string(noise) + " -->\n";
    const std::string after = "<!-- answer " + std::to_string(noise) + " --></body></html>\n";
    switch (shape) {
    case 0:
        return before + "<p>Value: item " + std::to_string(version) + " of the list</p>" + after;
    case 1:
        return before + "Price: " + std::to_string(40 + version % 9) + "EUR" + after;
    case 2:
        return before + "<span>Version 3.2." + std::to_string(version % 10) + "</span>" + after;
    case 3:
        return before + "Stock: " + std::to_string(version % 10) + " left" + after;
    default:
        return before + "count=" + std::to_string(1000 + version);
    }
}

std::string WatchedPart(const std::string& body, const SPageShape& shape)
{
    const size_t start = body.find(shape.start);
    if (start == std::string::npos)
        return {};
    const size_t from = start + std::string(shape.start).size();
    // With an empty stop the part runs to the body's end, and only shape 4's body has no noise
    // after its value.
    if (!*shape.stop)
        return body.substr(from);
    const size_t stop = body.find(shape.stop, from);
    return stop == std::string::npos ? std::string() : body.substr(from, stop - from);
}

} // namespace taluvo::bench
