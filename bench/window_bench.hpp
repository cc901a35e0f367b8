// Frame measurement helpers of the window benchmark (bench/window_frame_bench.cpp), shared by the
// files that measure single pages. Run on the UI thread of the benchmark, inside its ImGui context.
#pragma once

#include "gui/app.hpp"

#include <vector>

struct GLFWwindow;

namespace trv {
struct SharedState;
class PresentedFrame;
}

// Process CPU time in milliseconds.
double cpu_ms();
// One whole frame (update_window, render, optional glFinish, swap); its CPU ms. `update_ms` gets the
// CPU spent up to ImGui::Render. With `presented`, a frame equal to the last presented one is neither
// rendered nor swapped, as the window does.
double frame(trv::GuiApp& app, GLFWwindow* window, bool finish, double* update_ms = nullptr, trv::PresentedFrame* presented = nullptr);
double percentile(std::vector<double> values, double p);
// 100 frames of the app's current page: update and whole-frame CPU p50/p95, printed under `name`.
void measure(const char* name, trv::GuiApp& app, GLFWwindow* window);
// The CPU the shown window uses over 10 s at its own repaint schedule, leaving repeated frames undrawn as
// the window does, beside 10 s drawing every repaint.
void idle(const char* name, trv::GuiApp& app, GLFWwindow* window);

// A page measurement in its own file registers itself with a static WindowPageBench; main runs each
// once, in name order, after the shared measurements, and returns to the overview after each.
using WindowPageRun = void (*)(trv::SharedState& state, trv::GuiApp& app, GLFWwindow* window);
struct WindowPageBench {
    WindowPageBench(const char* name, WindowPageRun run);
};
