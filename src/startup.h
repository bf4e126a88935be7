// The viewer's start-up, from the command line to the end of the event loop.
#pragma once

#include <functional>

class MainWindow;

// The application-wide style sheet that draws the splitter handles.
extern const char* const splitterHandleStyle;

// Builds the application and the window, opens the first argument left after Qt's own options,
// shows the window and runs the event loop; answers the loop's value. onShown, when given, runs
// once the window is shown and before the loop starts (the tests look at the window there).
int runViewer(int& argc, char** argv, const std::function<void(MainWindow&)>& onShown = {});
