#pragma once
// The service main routine: polls the monitoring metrics every 30 seconds,
// cleans up old files daily, runs the monthly automatic inspection, and
// leaves at the first poll of a new local day (or on a stop request) so that
// its successor starts fresh. Clock, sleep, poll interval and the steps
// themselves can be replaced, so a test runs days in milliseconds.
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace usorn {

class CCheckService;

struct ServiceHostOptions {
    std::string programDir;  // monitoring data, inspection files
    std::string serviceLog;  // empty: the program directory's
    std::function<std::time_t()> now;                         // default: the real clock
    std::function<void(std::chrono::milliseconds)> sleep;     // default: the real sleep
    std::chrono::milliseconds tick{1000};                      // one sleep step
    int ticksPerPoll = 30;                                     // steps between polls
    std::function<std::unique_ptr<CCheckService>()> makeEngine;  // default: the product engine
    std::function<void(CCheckService&)> poll;                  // default: monitoringPoll
    std::function<void(CCheckService&)> inspection;            // default: scheduledInspection
    std::function<void()> restart;                             // default: none
};

// The stop request; set by the signal handlers, polled by the loop.
std::atomic<bool>& serviceStopRequested();
// SIGTERM and SIGINT set the stop request. False when they cannot be set.
bool installServiceStopHandlers();

// Runs the routine until a stop request or a day change; returns 0.
int runServiceMain(ServiceHostOptions options);

// One monitoring poll: collectors configured and prepared, the daily clean-up
// when due, then "netstat", "TotalPDH", "Win32_LogicalDisk" and "logspace"
// recorded into today's monitoring data file of dir.
void monitoringPoll(CCheckService& engine, const std::string& dir, std::time_t now, const std::string& serviceLog);

// The automatic inspection: old inspection files deleted, a full check with
// its texts in the service log, the inspection file saved in dir.
void scheduledInspection(CCheckService& engine, const std::string& dir, const std::string& serviceLog);

}  // namespace usorn
