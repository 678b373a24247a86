// The screen's size: PLATFORM_SCREEN read, the display's usable area taken when the SDL presenter
// shows the screen, and the presenter's window for it, pixel for pixel where the screen follows
// the display and scaled only for a set size that does not fit.
#include <gtest/gtest.h>

#include <string>

#include "screen/screen_size.h"

using namespace platform::screen;

namespace {

// Puts both dimensions in one string, so a case compares width and height at once and prints them
// readably on failure.
std::string Text(SIZE size)
{
    return std::to_string(size.cx) + "x" + std::to_string(size.cy);
}

TEST(ScreenSize, ReadsPlatformScreen)
{
    // Accepted texts are two decimal numbers, each from 16 to 16384, joined by x or X. A sign, a
    // trailing space, another separator or a missing side is rejected.
    struct Case {
        const char* text;
        bool valid;
        SIZE size;
    } cases[] = {
        {"1280x800", true, {1280, 800}},
        {"64X48", true, {64, 48}},
        {"16x16", true, {16, 16}},
        {"16384x16384", true, {16384, 16384}},
        {nullptr, false, {}},
        {"", false, {}},
        {"1280", false, {}},
        {"1280x", false, {}},
        {"x800", false, {}},
        {"1280x800 ", false, {}},
        {"1280*800", false, {}},
        {"15x800", false, {}},
        {"1280x16385", false, {}},
        {"-1280x800", false, {}},
    };
    for (const Case& c : cases) {
        // Starting from 7x7 shows that a rejected text leaves the output untouched.
        SIZE size = {7, 7};
        const std::string name = c.text ? c.text : "(unset)";
        EXPECT_EQ(ParseScreenSize(c.text, &size), c.valid) << name;
        EXPECT_EQ(Text(size), Text(c.valid ? c.size : SIZE{7, 7})) << name;
    }
}

TEST(ScreenSize, TakesTheDisplaysUsableAreaOnlyWhenShownWithoutASetSize)
{
    // A valid setting wins without asking the display, and a bad one counts as unset. Headless
    // never asks and falls back to 1920x1080 unless a size is set. An unreadable display also
    // gives 1920x1080, not following. Measured sizes are clamped to 16..16384 per side: 10x5 gives
    // 16x16, and 20000x9000 gives 16384x9000.
    struct Case {
        const char* name;
        const char* setting;
        bool shown;
        bool measured;  // the display answers
        SIZE usable;
        SIZE size;
        bool follows;
        bool asked;  // the display is asked at all
    } cases[] = {
        {"a display, nothing set", nullptr, true, true, {1280, 800}, {1280, 800}, true, true},
        {"a display with panels", nullptr, true, true, {1920, 1040}, {1920, 1040}, true, true},
        {"a set size wins", "1024x768", true, true, {1280, 800}, {1024, 768}, false, false},
        {"a set size larger than the display",
         "1920x1080",
         true,
         true,
         {1280, 800},
         {1920, 1080},
         false,
         false},
        {"a bad setting counts as unset", "big", true, true, {1280, 800}, {1280, 800}, true, true},
        {"headless", nullptr, false, true, {1280, 800}, {1920, 1080}, false, false},
        {"headless with a set size", "640x480", false, true, {1280, 800}, {640, 480}, false, false},
        {"a display SDL cannot read", nullptr, true, false, {0, 0}, {1920, 1080}, false, true},
        {"a tiny display", nullptr, true, true, {10, 5}, {16, 16}, true, true},
        {"a huge display", nullptr, true, true, {20000, 9000}, {16384, 9000}, true, true},
    };
    for (const Case& c : cases) {
        bool asked = false;
        // The probe records that it was called, reports the case's usable area, and answers
        // whether the display was measured.
        ScreenStart start = ChooseScreenSize(c.setting, c.shown, [&](SIZE* usable) {
            asked = true;
            *usable = c.usable;
            return c.measured;
        });
        EXPECT_EQ(Text(start.size), Text(c.size)) << c.name;
        EXPECT_EQ(start.followsDisplay, c.follows) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

TEST(ScreenSize, PlansThePresentersWindow)
{
    // RoomFor takes the decorations from the usable area: a 30-pixel title bar and 2-pixel edges
    // turn 1280x800 into 1276x768. A set size larger than the room keeps its proportions under the
    // smaller factor. 1920x1080 in 1280x800 gives 2/3, so 1280x720. 800x1600 gives 1/2, so
    // 400x800. 1280x800 in 1280x780 gives 0.975, so 1248x780. An unknown 0x0 display never scales.
    struct Case {
        const char* name;
        SIZE screen;
        SIZE usable;
        Decorations decorations;
        bool follows;
        SIZE window;
        bool scaled;
    } cases[] = {
        {"the display's area, no window manager",
         {1280, 800},
         {1280, 800},
         {},
         true,
         {1280, 800},
         false},
        {"the display's area less a title bar",
         {1280, 800},
         {1280, 800},
         {30, 2, 2, 2},
         true,
         {1276, 768},
         false},
        {"a set size that fits", {1024, 768}, {1280, 800}, {}, false, {1024, 768}, false},
        {"a set size that fits with its decorations",
         {1024, 768},
         {1280, 800},
         {30, 0, 0, 0},
         false,
         {1024, 768},
         false},
        {"a set size too large, scaled to 2/3",
         {1920, 1080},
         {1280, 800},
         {},
         false,
         {1280, 720},
         true},
        {"a set size too tall", {800, 1600}, {1280, 800}, {}, false, {400, 800}, true},
        {"a set size and decorations that take the room",
         {1280, 800},
         {1280, 800},
         {20, 0, 0, 0},
         false,
         {1248, 780},
         true},
        {"an unknown display takes any size",
         {1920, 1080},
         {0, 0},
         {30, 0, 0, 0},
         false,
         {1920, 1080},
         false},
    };
    for (const Case& c : cases) {
        WindowPlan plan = PlanWindow(c.screen, RoomFor(c.usable, c.decorations), c.follows);
        EXPECT_EQ(Text(plan.window), Text(c.window)) << c.name;
        EXPECT_EQ(plan.scaled, c.scaled) << c.name;
    }
}

TEST(ScreenSize, FollowsTheWindowWithinBounds)
{
    // The screen follows the window's client size, clamped to 16..16384 per side: 0 and 1 become
    // 16, and 30000 becomes 16384.
    struct Case {
        SIZE client;
        SIZE screen;
    } cases[] = {
        {{1100, 700}, {1100, 700}},
        {{1, 1}, {16, 16}},
        {{0, 500}, {16, 500}},
        {{30000, 200}, {16384, 200}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(ScreenSizeForWindow(c.client)), Text(c.screen)) << Text(c.client);
}

}  // namespace
