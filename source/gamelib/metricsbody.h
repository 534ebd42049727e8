#pragma once

// The bodies the game posts to the metrics service, built with a JSON
// library: script texts are parsed as JSON and embedded as values, never
// pasted into the body, so a script cannot change the body's other members.

#include <string>

// {"clientKey": key, "metricData": data}, data being any JSON value. False
// (out cleared, logged) when data is not valid JSON.
bool BuildMetricsBody(const std::string& clientKey, const std::string& metricData, std::string& out);

// {"user": user, "sysinfo": survey}: the hardware report's metric data. False
// when the survey text is not valid JSON.
bool BuildHardwareStatsData(const std::string& user, const std::string& surveyJson, std::string& out);
