#pragma once
// The platform half of LogUtil: the crash writer's file, the handlers of the termination signals.

#include <string>

namespace LogUtilPlatform {

// Fixes the path the crash writer appends to; called once during set-up, before any handler exists.
void SetDumpFilePath(const std::string& path);
std::string DumpFilePath();

// Takes SIGTERM and SIGINT back from glog's failure handler (which would treat them as crashes), and
// ignores SIGPIPE: a closed reader of standard output or standard error (`vidmora | head`) makes such
// a write fail instead of ending the program.
void InstallTerminationSignals();

} // namespace LogUtilPlatform
