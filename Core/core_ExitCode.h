#pragma once
// The exit codes of the process.

namespace exit_code {

constexpr int Normal = 0;
// Start-up failed before the window existed, a fatal error or fatal error kind, a crash when termination
// on exceptions is configured, and the run-time library's pure-call and abort handlers.
constexpr int Fatal = 13;
// The game window could not be created.
constexpr int NoWindow = -13;
// The user chose Abort in the assertion dialog.
constexpr int AssertAbort = 22;
// The stack-overflow reporting thread did not finish in time.
constexpr int StackOverflowReportTimeout = 119;

} // namespace exit_code
